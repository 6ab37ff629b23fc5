#include "generator/program.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "algorithm/computed_ranges.h"
#include "core/cp1251.h"
#include "generator/bit_fields.h"
#include "generator/checksum.h"

namespace vertulan {
const std::string& cancelTail() {
    static const std::string tail = W(" Сохранение файла отменено.");
    return tail;
}

std::string blockNo(int index) { return W("блок №") + std::to_string(index); }

namespace {

// A cycle count or a block number: decimal digits only, at most 2147483647.
std::optional<std::int32_t> wholeNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        v = v * 10 + (ch - '0');
        if (v > 2147483647) return std::nullopt;
    }
    return std::int32_t(v);
}

// Without an entry only 0 fits. NaN fits nothing, as both comparisons fail.
bool fits(const TypeEntry* e, Extended v) {
    const Extended lo = e ? e->minimum : 0, hi = e ? e->maximum : 0;
    return lo <= v && v <= hi;
}

}  // namespace

// A whole number from 0 to 2^64 - 1 in decimal digits (a leading "+"
// allowed), as an exact extended value.
std::optional<Extended> unsignedWhole(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        const unsigned d = unsigned(ch - '0');
        if (v > (18446744073709551615ull - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return Extended(v);
}

int valuesNeeded(FillMethod m) {
    switch (m) {
    case FillMethod::Fixed: return 1;
    case FillMethod::Iteration: return 3;
    case FillMethod::Symbols: return 2;
    case FillMethod::Random: return 1;
    case FillMethod::Counter: return 2;
    case FillMethod::Checksum: return 3;
    case FillMethod::Length: return 3;
    case FillMethod::Function: return 5;
    }
    return 0;
}

namespace {

// A whole number with an optional sign, within 64 bits.
std::optional<std::int64_t> signedWhole(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    const std::uint64_t limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        const unsigned d = unsigned(ch - '0');
        if (v > (limit - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return negative ? std::int64_t(0 - v) : std::int64_t(v);
}

// "1 байт", "2 байта", "8 байтов".
std::string bytesText(int n) {
    const int tens = n % 100, ones = n % 10;
    const char* word = (tens >= 11 && tens <= 14) ? "байтов"
                       : ones == 1                ? "байт"
                       : (ones >= 2 && ones <= 4) ? "байта"
                                                  : "байтов";
    return std::to_string(n) + " " + W(word);
}

bool isComputed(FillMethod m) { return m == FillMethod::Checksum || m == FillMethod::Length; }

std::string rangeText(const ComputedField& f) { return std::to_string(f.firstStep) + "-" + std::to_string(f.lastStep); }

// The checks of the computed fields that need the whole table (their ranges,
// the cycles they lie in, the fields they depend on) and their evaluation
// order. `bodyOf` gives the begin step of the cycle around each step (-1 at
// the top level; a cycle's own begin and end stand in the body around it);
// `cyclesSound` is false when some cycle is not closed or not opened, where
// the run refuses anyway and bodies mean nothing.
void prepareComputed(Prepared& out, const std::vector<int>& bodyOf, bool cyclesSound) {
    Program& prog = out.program;
    std::vector<ComputedField>& fields = prog.computed;
    if (fields.empty()) return;
    const int used = int(prog.steps.size());
    auto refuse = [&](int block, std::string text) {
        out.problems.push_back({block, errorMessage(std::move(text)), true});
    };
    std::vector<bool> faulty(fields.size(), false);

    for (std::size_t k = 0; k < fields.size(); ++k) {
        ComputedField& f = fields[k];
        if (f.firstStep < 0) {  // its record was refused
            faulty[k] = true;
            continue;
        }
        const int i = f.step, a = f.firstStep, b = f.lastStep;
        const std::string range = W("Диапазон блоков (") + rangeText(f) + "), " + blockNo(i);
        std::string why;
        if (a > b) {
            why = W("Начало диапазона блоков (") + std::to_string(a) + W(") стоит после его конца (") +
                  std::to_string(b) + "), " + blockNo(i) + ".";
        } else if (b >= used) {
            why = range + W(", выходит за последний блок алгоритма (№") + std::to_string(used - 1) + ").";
        } else if (cyclesSound) {
            for (int s = a; s <= b && why.empty(); ++s) {
                const RunStep& step = prog.steps[std::size_t(s)];
                if (step.kind == RunStep::Kind::CycleBegin && step.match > b)
                    why = range + W(", разрезает цикл: в нём начало цикла (блок №") + std::to_string(s) +
                          W("), а его конец (блок №") + std::to_string(step.match) + W(") - вне диапазона.");
                else if (step.kind == RunStep::Kind::CycleEnd && step.value < a)
                    why = range + W(", разрезает цикл: в нём конец цикла (блок №") + std::to_string(s) +
                          W("), а его начало (блок №") + std::to_string(step.value) + W(") - вне диапазона.");
            }
            if (why.empty() && bodyOf[std::size_t(a)] != bodyOf[std::size_t(i)])
                why = range + W(", стоит не в том цикле, что сам блок: диапазон берётся из того же прохода "
                                "цикла, в котором пишется блок, и должен стоять в том же цикле (или вне циклов "
                                "вместе с блоком).");
        }
        if (!why.empty()) {
            refuse(i, why + cancelTail());
            f.firstStep = f.lastStep = -1;
            faulty[k] = true;
            continue;
        }
        f.body = bodyOf[std::size_t(i)];
        f.inside = a <= i && i <= b;
    }

    for (std::size_t k = 0; k < fields.size(); ++k) {
        ComputedField& f = fields[k];
        if (faulty[k]) continue;
        for (std::size_t j = 0; j < fields.size(); ++j)
            if (j != k && f.firstStep <= fields[j].step && fields[j].step <= f.lastStep) f.inRange.push_back(int(j));
    }
    // What a field's value waits for: for a checksum, the fields in its range.
    auto dependsOn = [&](std::size_t k) {
        std::vector<int> d;
        if (faulty[k] || fields[k].method != FillMethod::Checksum) return d;
        for (int j : fields[k].inRange)
            if (!faulty[std::size_t(j)]) d.push_back(j);
        return d;
    };

    // Fields that wait for each other, directly or round a longer circle
    // (the strongly connected parts of more than one field), are refused.
    {
        const int n = int(fields.size());
        std::vector<int> index(std::size_t(n), -1), low(std::size_t(n), 0), stack;
        std::vector<bool> onStack(std::size_t(n), false);
        int counter = 0;
        std::vector<std::vector<int>> knots;
        std::function<void(int)> connect = [&](int v) {
            index[std::size_t(v)] = low[std::size_t(v)] = counter++;
            stack.push_back(v);
            onStack[std::size_t(v)] = true;
            for (int w : dependsOn(std::size_t(v))) {
                if (index[std::size_t(w)] < 0) {
                    connect(w);
                    low[std::size_t(v)] = std::min(low[std::size_t(v)], low[std::size_t(w)]);
                } else if (onStack[std::size_t(w)]) {
                    low[std::size_t(v)] = std::min(low[std::size_t(v)], index[std::size_t(w)]);
                }
            }
            if (low[std::size_t(v)] != index[std::size_t(v)]) return;
            std::vector<int> part;
            int w;
            do {
                w = stack.back();
                stack.pop_back();
                onStack[std::size_t(w)] = false;
                part.push_back(w);
            } while (w != v);
            if (part.size() > 1) knots.push_back(std::move(part));
        };
        for (int v = 0; v < n; ++v)
            if (!faulty[std::size_t(v)] && index[std::size_t(v)] < 0) connect(v);
        for (std::vector<int>& part : knots) {
            std::sort(part.begin(), part.end());
            std::string text;
            if (part.size() == 2) {
                text = W("Контрольные суммы блоков №") + std::to_string(fields[std::size_t(part[0])].step) + W(" и №") +
                       std::to_string(fields[std::size_t(part[1])].step) +
                       W(" зависят друг от друга: каждая стоит в диапазоне другой.");
            } else {
                text = W("Контрольные суммы блоков");
                for (std::size_t m = 0; m < part.size(); ++m)
                    text += W(m ? ", №" : " №") + std::to_string(fields[std::size_t(part[m])].step);
                text += W(" зависят друг от друга по кругу: каждая ждёт значения другой из них.");
            }
            refuse(fields[std::size_t(part[0])].step, text + cancelTail());
            for (int v : part) faulty[std::size_t(v)] = true;
        }
    }

    // Dependencies first, in table order otherwise.
    std::vector<bool> placed(fields.size(), false);
    std::function<void(std::size_t)> place = [&](std::size_t k) {
        if (placed[k]) return;
        placed[k] = true;
        ComputedField& f = fields[k];
        f.readyStep = f.lastStep;
        for (int j : dependsOn(k)) {
            place(std::size_t(j));
            const ComputedField& g = fields[std::size_t(j)];
            if (g.body == f.body) f.readyStep = std::max(f.readyStep, g.readyStep);
        }
        prog.computedOrder.push_back(int(k));
    };
    for (std::size_t k = 0; k < fields.size(); ++k)
        if (!faulty[k]) place(k);

    std::stable_sort(out.problems.begin(), out.problems.end(),
                     [](const Problem& x, const Problem& y) { return x.block < y.block; });
}

}  // namespace

const Problem* Prepared::refusal() const {
    // The pointer leads into `problems` and holds only while that list is unchanged.
    for (const Problem& p : problems)
        if (p.refuses) return &p;
    return nullptr;
}

// Compares counts, not order: an end that stands before its begin passes here and is refused by
// prepareAlgorithm.
std::optional<Message> balanceRefusal(const CycleCounters& c) {
    if (c.iCycles_Begin > c.iCycles_End)
        return errorMessage(W("Количество ОТкрытий цикла больше количества ЗАкрытий цикла (на ") +
                            std::to_string(c.iCycles_Begin - c.iCycles_End) + W("). Сохранение файла отменено."));
    if (c.iCycles_End > c.iCycles_Begin)
        return errorMessage(W("Количество ЗАкрытий цикла больше количества ОТкрытий цикла (на ") +
                            std::to_string(c.iCycles_End - c.iCycles_Begin) + W("). Сохранение файла отменено."));
    return std::nullopt;
}

void setFileOrder(Program& program, bool bigEndian) {
    for (PreparedBlock& b : program.blocks)
        if (b.order == ByteOrder::File) b.row = writerRow(b.typeIndex, bigEndian);
}

TextKind textKindOf(std::string_view type) {
    if (type == typeCode(kTypeAnsiString)) return TextKind::Ansi;
    if (type == typeCode(kTypeString)) return TextKind::String;
    return TextKind::Raw;
}

namespace {

// What a type code says, worked out once for each distinct code of a table.
struct TypeFacts {
    SharedText codeText;                 // the code, for the blocks' messages
    bool isBegin = false, isEnd = false;  // the cycle markers (anywhere in the code)
    std::optional<BitFieldCode> bitField;
    TypeCodeParts code;
    TextKind textKind = TextKind::Raw;
};

class TypeFactsCache {
public:
    // The facts of `type`, whose text outlives the cache.
    const TypeFacts& of(std::string_view type) {
        if (const auto it = known_.find(type); it != known_.end()) return it->second;
        TypeFacts f;
        f.codeText = std::string(type);
        f.isBegin = type.find(typeCode(kTypeCycleBegin)) != std::string_view::npos;
        f.isEnd = !f.isBegin && type.find(typeCode(kTypeCycleEnd)) != std::string_view::npos;
        if (!f.isBegin && !f.isEnd) {
            f.bitField = bitFieldCode(type);
            if (!f.bitField) {
                f.code = splitTypeCode(type);
                f.textKind = textKindOf(type);
            }
        }
        // A table of ever new codes is looked up no further than this.
        if (known_.size() >= kMostKept) {
            last_ = f;
            return last_;
        }
        return known_.emplace(type, f).first->second;
    }

private:
    static constexpr std::size_t kMostKept = 256;
    std::unordered_map<std::string_view, TypeFacts> known_;
    TypeFacts last_;
};

// dString_To_Number of a record's value; one of decimal digits only (an
// iteration's usual begin, end and step) read here at once as the same exact
// value, as dString_To_Number reads up to 19 digits.
Extended numberOf(std::string_view text) {
    if (!text.empty() && text.size() <= 19) {
        std::uint64_t v = 0;
        std::size_t k = 0;
        for (; k < text.size(); ++k) {
            const unsigned d = unsigned(static_cast<unsigned char>(text[k])) - unsigned('0');
            if (d > 9) break;
            v = v * 10 + d;
        }
        if (k == text.size()) return Extended(v);
    }
    return dString_To_Number(text);
}

}  // namespace

Prepared prepareAlgorithm(const std::vector<Block>& blocks) {
    Prepared out;
    Program& prog = out.program;
    std::vector<int> open;  // begin steps waiting for their end
    std::vector<int> bodyOf;  // for each step, the begin step of the cycle around it, -1 at the top level
    bool cyclesSound = true;
    auto refuse = [&](int block, std::string text) {
        out.problems.push_back({block, errorMessage(std::move(text)), true});
    };

    prog.steps.reserve(blocks.size());
    prog.blocks.reserve(blocks.size());
    bodyOf.reserve(blocks.size());
    std::vector<std::string_view> pieces;  // each block's, into its record
    auto piece = [&](std::size_t k) { return std::string(pieces[k]); };  // for a message
    TypeFactsCache types;
    for (int i = 0; i < int(blocks.size()); ++i) {
        const Block& blk = blocks[std::size_t(i)];
        if (blk.isFree()) break;
        recordViewsInto(pieces, blk.record);
        const std::string& type = blk.type;
        const int stepIndex = int(prog.steps.size());
        const TypeFacts& facts = types.of(type);
        const bool isBegin = facts.isBegin;
        const bool isEnd = facts.isEnd;

        if (isBegin) {
            RunStep step{RunStep::Kind::CycleBegin, 0, 0, -1};
            if (pieces.size() < 2) {
                refuse(i, W("В записи блока №") + std::to_string(i) +
                              W(" нет количества повторов цикла.") + cancelTail());
            } else if (auto n = wholeNumber(pieces[1])) {
                step.value = step.count = *n;
            } else {
                refuse(i, W("Количество повторов цикла (") + piece(1) + "), " + blockNo(i) +
                              W(", должно быть целым числом от 0 до 2147483647.") + cancelTail());
            }
            bodyOf.push_back(open.empty() ? -1 : open.back());
            open.push_back(stepIndex);
            prog.steps.push_back(step);
            continue;
        }
        if (isEnd) {
            RunStep step{RunStep::Kind::CycleEnd, 0, 0, 0};
            if (open.empty()) {
                refuse(i, W("Конец цикла (") + blockNo(i) + W(") стоит раньше открытия цикла.") + cancelTail());
                cyclesSound = false;
            } else {
                step.value = open.back();
                prog.steps[std::size_t(open.back())].match = stepIndex;
                open.pop_back();
            }
            bodyOf.push_back(open.empty() ? -1 : open.back());
            prog.steps.push_back(step);
            continue;
        }

        // The block is made in its place in the list (reserved: no block moves).
        const int blockIndex = int(prog.blocks.size());
        prog.steps.push_back({RunStep::Kind::Data, 0, 0, blockIndex});
        bodyOf.push_back(open.empty() ? -1 : open.back());
        PreparedBlock& pb = prog.blocks.emplace_back();
        pb.index = i;
        pb.type = facts.codeText;
        if (facts.bitField) {
            prepareBitField(out, pb, *facts.bitField, pieces, i);
            continue;
        }

        pb.typeIndex = facts.code.index;
        pb.order = facts.code.order;
        pb.row = writerRow(pb.typeIndex, pb.order == ByteOrder::Big);
        pb.textKind = facts.textKind;
        const TypeEntry* entry = pb.typeIndex >= 0 ? &kTypes[std::size_t(pb.typeIndex)] : nullptr;
        if (!pieces.empty()) pb.method = findRecordMethod(pieces[0]);
        if (pb.method) {
            const FillMethod m = *pb.method;
            const int have = int(pieces.size()) - 1;
            // A hand-edited file may give a type a method its panel does not
            // offer. Symbol strings write their bytes for any type; a number
            // needs the type's binary form, and a random value of a type that
            // is neither a number nor a text has none.
            // A counter needs a type that counts, a checksum or a length an
            // integer type.
            const bool offered = entry && (entry->methods & methodBit(m)) != 0;
            const bool writable =
                m == FillMethod::Symbols ||
                (entry && (m == FillMethod::Counter || isComputed(m)
                               ? offered
                               : pb.row || (m == FillMethod::Random && pb.textKind != TextKind::Raw)));
            if (m == FillMethod::Function) {
                // The signal's record is read and checked by its kernel's unit.
                SignalRecord r = readSignalRecord(i, type, StringList(pieces.begin(), pieces.end()));
                if (r.refusal)
                    out.problems.push_back({i, std::move(*r.refusal), true});
                else if (r.outOfLimits)
                    pb.outOfLimits = r.outOfLimits;
                else
                    pb.signal = std::move(r.kernel);
                if (pb.outOfLimits)
                    out.problems.push_back(
                        {i, writeErrorMessage(WriteError::Limits, type, "", i, *pb.outOfLimits), false});
            } else if (!writable && isComputed(m)) {
                refuse(i, W("Способ заполнения (") + piece(0) + W(") пишет целое число, а тип данных (") + type +
                              "), " + blockNo(i) + W(", не целый.") + cancelTail());
            } else if (!writable) {
                refuse(i, W("Способ заполнения (") + piece(0) + W(") не подходит для типа данных (") + type +
                              "), " + blockNo(i) + "." + cancelTail());
            } else if (have < valuesNeeded(m)) {
                refuse(i, W("В записи блока №") + std::to_string(i) + W(" не хватает данных: нужно значений ") +
                              std::to_string(valuesNeeded(m)) + W(", есть ") + std::to_string(have) + "." +
                              cancelTail());
            } else {
                switch (m) {
                case FillMethod::Fixed:
                    pb.a = numberOf(pieces[1]);
                    if (!fits(entry, pb.a)) pb.outOfLimits = pb.a;
                    break;
                case FillMethod::Iteration:
                    pb.a = numberOf(pieces[1]);
                    pb.b = numberOf(pieces[2]);
                    pb.c = numberOf(pieces[3]);
                    if (pb.c == 0)
                        refuse(i, W("Шаг равен 0, ") + blockNo(i) + "." + cancelTail());
                    else if (!fits(entry, pb.a)) pb.outOfLimits = pb.a;
                    else if (!fits(entry, pb.b)) pb.outOfLimits = pb.b;
                    else if (!fits(entry, pb.c)) pb.outOfLimits = pb.c;
                    break;
                case FillMethod::Random: pb.a = numberOf(pieces[1]); break;
                case FillMethod::Symbols:
                    pb.text = pieces[1];
                    pb.a = numberOf(pieces[2]);
                    if (pb.text.empty())
                        out.problems.push_back({i, writeErrorMessage(WriteError::EmptyString, type, "", i, 0), false});
                    break;
                case FillMethod::Counter: {
                    pb.a = numberOf(pieces[1]);
                    pb.c = numberOf(pieces[2]);
                    // MOD and DIV, when the record goes on: a carrying counter.
                    std::optional<Extended> modulus, divisor;
                    if (have >= 3) modulus = unsignedWhole(pieces[3]).value_or(-1);
                    if (have >= 4) divisor = unsignedWhole(pieces[4]).value_or(-1);
                    const CounterMade made = makeCarryingCounter(*entry, pb.a, pb.c, modulus, divisor);
                    pb.counter = made.kernel;
                    const std::string tail = "), " + blockNo(i);
                    if (made.fault == CounterFault::CarryNotInteger)
                        refuse(i, W("Модуль и делитель счётчика (") + piece(3) + (have >= 4 ? ", " + piece(4) : "") +
                                      tail + W(", задаются только для целого типа данных, а тип данных (") + type +
                                      W(") не целый.") + cancelTail());
                    else if (made.fault == CounterFault::CarryNotWhole)
                        refuse(i, W("Начало и шаг счётчика (") + piece(1) + ", " + piece(2) + tail +
                                      W(", должны быть целыми числами от -9223372036854775808 до "
                                        "18446744073709551615.") +
                                      cancelTail());
                    else if (made.fault == CounterFault::ModulusRange)
                        refuse(i, W("Модуль счётчика (") + piece(3) + tail +
                                      W(", должен быть целым числом от 0 до 18446744073709551615 (0 - без модуля).") +
                                      cancelTail());
                    else if (made.fault == CounterFault::DivisorRange)
                        refuse(i, W("Делитель счётчика (") + piece(4) + tail +
                                      W(", должен быть целым числом от 1 до 18446744073709551615.") + cancelTail());
                    else if (pb.counter && pb.counter->carrying && !pb.counter->fits(0))
                        pb.outOfLimits = pb.counter->value(0);
                    else if (made.fault == CounterFault::NotWhole)
                        refuse(i, W("Начало и шаг счётчика (") + piece(1) + ", " + piece(2) + "), " + blockNo(i) +
                                      W(", должны быть целыми числами для целого типа данных.") + cancelTail());
                    else if (made.fault == CounterFault::StartLimits) pb.outOfLimits = pb.a;
                    else if (made.fault == CounterFault::StepLimits) pb.outOfLimits = pb.c;
                    break;
                }
                case FillMethod::Checksum:
                case FillMethod::Length: {
                    ComputedField f;
                    f.method = m;
                    f.block = blockIndex;
                    f.step = stepIndex;
                    const std::size_t at = m == FillMethod::Checksum ? 2 : 1;
                    const auto from = wholeNumber(pieces[at]), to = wholeNumber(pieces[at + 1]);
                    std::optional<std::int64_t> add;
                    if (m == FillMethod::Checksum) f.algorithm = findChecksum(pieces[1]);
                    else add = signedWhole(pieces[3]);
                    if (m == FillMethod::Checksum && !f.algorithm) {
                        refuse(i, W("Алгоритм контрольной суммы (") + piece(1) + "), " + blockNo(i) +
                                      W(", не известен. Известны: ") + std::string(checksumNames()) + "." +
                                      cancelTail());
                    } else if (m == FillMethod::Checksum && f.algorithm->width != entry->width) {
                        refuse(i, W("Алгоритм контрольной суммы ") + piece(1) + W(" даёт ") +
                                      bytesText(f.algorithm->width) + W(", а тип данных (") + type + "), " +
                                      blockNo(i) + W(", занимает ") + bytesText(entry->width) + "." + cancelTail());
                    } else if (pieces[at] == deletedBlockMark() || pieces[at + 1] == deletedBlockMark()) {
                        refuse(i, W("Диапазон блоков (") + piece(at) + ", " + piece(at + 1) + "), " + blockNo(i) +
                                      W(": его блоки удалены из алгоритма, диапазон нужно задать заново.") +
                                      cancelTail());
                    } else if (!from || !to) {
                        refuse(i, W("Диапазон блоков (") + piece(at) + ", " + piece(at + 1) + "), " + blockNo(i) +
                                      W(", задаётся номерами блоков: целыми числами от 0 до 2147483647.") +
                                      cancelTail());
                    } else if (m == FillMethod::Length && !add) {
                        refuse(i, W("Добавка к длине (") + piece(3) + "), " + blockNo(i) +
                                      W(", должна быть целым числом от -9223372036854775808 до "
                                        "9223372036854775807.") +
                                      cancelTail());
                    } else {
                        f.firstStep = *from;  // checked once the whole table is read
                        f.lastStep = *to;
                        f.add = add.value_or(0);
                    }
                    pb.computed = int(prog.computed.size());
                    prog.computed.push_back(std::move(f));
                    break;
                }
                case FillMethod::Function: break;  // read above
                }
                if (pb.outOfLimits)
                    out.problems.push_back(
                        {i, writeErrorMessage(WriteError::Limits, type, "", i, *pb.outOfLimits), false});
            }
        }
    }
    prepareComputed(out, bodyOf, cyclesSound && open.empty());
    prepareBitRuns(out);
    return out;
}

std::uint64_t loopCount(Extended count) {
    // Written as a negation so that NaN gives 0 too.
    if (!(count > 0)) return 0;
    // 2.5 gives 3, for the counter values 0, 1 and 2 are below it.
    const Extended c = std::ceil(count);
    // Converting a value beyond the range would be undefined, so infinity and huge counts stop at
    // the largest number.
    if (c >= 18446744073709551615.0L) return std::numeric_limits<std::uint64_t>::max();
    return std::uint64_t(c);
}

// The finite test is needed because trunc leaves an infinity equal to itself.
bool integral(Extended v) { return std::isfinite(v) && std::trunc(v) == v; }

const std::string& recordSuffix() {
    static const std::string suffix = W("№раза");
    return suffix;
}

// From the bytes a, b, zero, c the Ansi kind keeps "ab" and the other kinds "abc".
std::string kindBytes(TextKind kind, std::string_view text) {
    std::string s(text);
    if (kind == TextKind::Ansi) {
        const std::size_t zero = s.find('\0');
        if (zero != std::string::npos) s.resize(zero);
    } else {
        std::erase(s, '\0');
    }
    return s;
}

bool writesTerminator(const PreparedBlock& b, bool nullTerminator) {
    return nullTerminator && b.textKind != TextKind::Raw;
}

namespace {

// A finite whole number of magnitude below 2^63, read from the bits of the
// extended value: integral() and a conversion in the x87 unit change its
// rounding mode each, which costs more than the rest of a short block's start.
std::optional<std::int64_t> smallWhole(Extended v) {
    std::uint64_t mantissa = 0;
    std::uint16_t signExponent = 0;
    std::memcpy(&mantissa, &v, 8);
    std::memcpy(&signExponent, reinterpret_cast<const unsigned char*>(&v) + 8, 2);
    const int biased = signExponent & 0x7FFF;
    if (biased == 0 && mantissa == 0) return 0;  // either zero
    const int power = biased - 16383;
    // Below 1 (or not normal), or 2^63 and beyond, or no normal number.
    if (power < 0 || power > 62 || (mantissa >> 63) == 0) return std::nullopt;
    const int fraction = 63 - power;  // the mantissa's bits below the point
    if ((mantissa & ((std::uint64_t(1) << fraction) - 1)) != 0) return std::nullopt;
    const std::int64_t whole = std::int64_t(mantissa >> fraction);
    return (signExponent & 0x8000) ? -whole : whole;
}

// The grid of begin, end and step below 2^63 in magnitude, in 64-bit integers.
std::optional<IntegerGrid> smallGrid(const PreparedBlock& b) {
    const std::optional<std::int64_t> begin = smallWhole(b.a), end = smallWhole(b.b), step = smallWhole(std::fabs(b.c));
    if (!begin || !end || !step || *step <= 0 || *begin == *end) return std::nullopt;
    const bool up = *begin < *end;
    // Both ends lie within 2^63 of zero: their distance is below 2^64.
    const std::uint64_t distance =
        up ? std::uint64_t(*end) - std::uint64_t(*begin) : std::uint64_t(*begin) - std::uint64_t(*end);
    const std::uint64_t s = std::uint64_t(*step);
    IntegerGrid g;
    g.begin = *begin;
    g.end = *end;
    g.step = up ? __int128(s) : -__int128(s);
    g.onGrid = __int128(distance / s) + 1;
    g.total = g.onGrid + (distance % s != 0 ? 1 : 0);
    return g;
}

}  // namespace

std::optional<IntegerGrid> integerGrid(const PreparedBlock& b) {
    const Extended s = std::fabs(b.c);
    if (b.a == b.b || !(s > 0) || !b.row || b.row->encoding != Encoding::Integer) return std::nullopt;
    if (std::optional<IntegerGrid> g = smallGrid(b)) return g;
    if (!integral(b.a) || !integral(b.b) || !integral(s)) return std::nullopt;
    // Whole numbers inside 64 bits convert in hardware; the 128-bit
    // conversion (a library call) only for the others.
    auto whole = [](Extended v) {
        return v >= -9223372036854775808.0L && v < 9223372036854775808.0L ? __int128(std::int64_t(v)) : __int128(v);
    };
    IntegerGrid g;
    g.begin = whole(b.a);
    g.end = whole(b.b);
    const __int128 step = whole(s);
    const bool up = b.a < b.b;
    const __int128 distance = up ? g.end - g.begin : g.begin - g.end;
    g.step = up ? step : -step;
    // Both are positive; within 64 bits the division is the processor's.
    const bool narrow = distance < __int128(1) << 64 && step < __int128(1) << 64;
    const __int128 quotient = narrow ? __int128(std::uint64_t(distance) / std::uint64_t(step)) : distance / step;
    const __int128 rest = narrow ? __int128(std::uint64_t(distance) % std::uint64_t(step)) : distance % step;
    g.onGrid = quotient + 1;
    g.total = g.onGrid + (rest != 0 ? 1 : 0);
    return g;
}

std::optional<IntegerGrid> floatingGrid(const PreparedBlock& b) {
    if (!b.row || (b.row->encoding != Encoding::Single && b.row->encoding != Encoding::Double &&
                   b.row->encoding != Encoding::Extended))
        return std::nullopt;
    return smallGrid(b);
}

}  // namespace vertulan
