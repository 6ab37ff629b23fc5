#include "generator/program.h"

#include <cmath>
#include <limits>

#include "core/cp1251.h"

namespace vertulan {
namespace {

const std::string& cancelTail() {
    static const std::string tail = W(" Сохранение файла отменено.");
    return tail;
}

std::string blockNo(int index) { return W("блок №") + std::to_string(index); }

// A cycle count: decimal digits only, at most 2147483647.
std::optional<std::int32_t> cycleCount(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        v = v * 10 + (ch - '0');
        if (v > 2147483647) return std::nullopt;
    }
    return std::int32_t(v);
}

bool fits(const TypeEntry* e, Extended v) {
    const Extended lo = e ? e->minimum : 0, hi = e ? e->maximum : 0;
    return lo <= v && v <= hi;
}

}  // namespace

int valuesNeeded(FillMethod m) {
    switch (m) {
    case FillMethod::Fixed: return 1;
    case FillMethod::Iteration: return 3;
    case FillMethod::Symbols: return 2;
    case FillMethod::Random: return 1;
    case FillMethod::Counter: return 2;
    }
    return 0;
}

const Problem* Prepared::refusal() const {
    for (const Problem& p : problems)
        if (p.refuses) return &p;
    return nullptr;
}

std::optional<Message> balanceRefusal(const CycleCounters& c) {
    if (c.iCycles_Begin > c.iCycles_End)
        return errorMessage(W("Количество ОТкрытий цикла больше количества ЗАкрытий цикла (на ") +
                            std::to_string(c.iCycles_Begin - c.iCycles_End) + W("). Сохранение файла отменено."));
    if (c.iCycles_End > c.iCycles_Begin)
        return errorMessage(W("Количество ЗАкрытий цикла больше количества ОТкрытий цикла (на ") +
                            std::to_string(c.iCycles_End - c.iCycles_Begin) + W("). Сохранение файла отменено."));
    return std::nullopt;
}

TextKind textKindOf(std::string_view type) {
    if (type == typeCode(kTypeAnsiString)) return TextKind::Ansi;
    if (type == typeCode(kTypeString)) return TextKind::String;
    return TextKind::Raw;
}

Prepared prepareAlgorithm(const std::vector<Block>& blocks) {
    Prepared out;
    Program& prog = out.program;
    std::vector<int> open;  // begin steps waiting for their end
    auto refuse = [&](int block, std::string text) {
        out.problems.push_back({block, errorMessage(std::move(text)), true});
    };

    for (int i = 0; i < int(blocks.size()); ++i) {
        const Block& blk = blocks[std::size_t(i)];
        if (blk.isFree()) break;
        const StringList pieces = recordPieces(blk.record);
        const std::string& type = blk.type;
        const int stepIndex = int(prog.steps.size());
        const bool isBegin = type.find(typeCode(kTypeCycleBegin)) != std::string::npos;
        const bool isEnd = !isBegin && type.find(typeCode(kTypeCycleEnd)) != std::string::npos;

        if (isBegin) {
            RunStep step{RunStep::Kind::CycleBegin, 0, 0, -1};
            if (pieces.size() < 2) {
                refuse(i, W("В записи блока №") + std::to_string(i) +
                              W(" нет количества повторов цикла.") + cancelTail());
            } else if (auto n = cycleCount(pieces[1])) {
                step.value = step.count = *n;
            } else {
                refuse(i, W("Количество повторов цикла (") + pieces[1] + "), " + blockNo(i) +
                              W(", должно быть целым числом от 0 до 2147483647.") + cancelTail());
            }
            open.push_back(stepIndex);
            prog.steps.push_back(step);
            continue;
        }
        if (isEnd) {
            RunStep step{RunStep::Kind::CycleEnd, 0, 0, 0};
            if (open.empty()) {
                refuse(i, W("Конец цикла (") + blockNo(i) + W(") стоит раньше открытия цикла.") + cancelTail());
            } else {
                step.value = open.back();
                prog.steps[std::size_t(open.back())].match = stepIndex;
                open.pop_back();
            }
            prog.steps.push_back(step);
            continue;
        }

        PreparedBlock pb;
        pb.index = i;
        pb.type = type;
        pb.typeIndex = findType(type);
        pb.row = writerRow(pb.typeIndex);
        pb.textKind = textKindOf(type);
        const TypeEntry* entry = pb.typeIndex >= 0 ? &kTypes[std::size_t(pb.typeIndex)] : nullptr;
        if (!pieces.empty()) pb.method = findMethod(pieces[0]);
        if (pb.method) {
            const FillMethod m = *pb.method;
            const int have = int(pieces.size()) - 1;
            // A hand-edited file may give a type a method its panel does not
            // offer. Symbol strings write their bytes for any type; a number
            // needs the type's binary form, and a random value of a type that
            // is neither a number nor a text has none.
            // A counter needs a type that counts.
            const bool writable =
                m == FillMethod::Symbols ||
                (entry && (m == FillMethod::Counter ? (entry->methods & methodBit(m)) != 0
                                                    : pb.row || (m == FillMethod::Random && pb.textKind != TextKind::Raw)));
            if (!writable) {
                refuse(i, W("Способ заполнения (") + pieces[0] + W(") не подходит для типа данных (") + type +
                              "), " + blockNo(i) + "." + cancelTail());
            } else if (have < valuesNeeded(m)) {
                refuse(i, W("В записи блока №") + std::to_string(i) + W(" не хватает данных: нужно значений ") +
                              std::to_string(valuesNeeded(m)) + W(", есть ") + std::to_string(have) + "." +
                              cancelTail());
            } else {
                switch (m) {
                case FillMethod::Fixed:
                    pb.a = dString_To_Number(pieces[1]);
                    if (!fits(entry, pb.a)) pb.outOfLimits = pb.a;
                    break;
                case FillMethod::Iteration:
                    pb.a = dString_To_Number(pieces[1]);
                    pb.b = dString_To_Number(pieces[2]);
                    pb.c = dString_To_Number(pieces[3]);
                    if (pb.c == 0)
                        refuse(i, W("Шаг равен 0, ") + blockNo(i) + "." + cancelTail());
                    else if (!fits(entry, pb.a)) pb.outOfLimits = pb.a;
                    else if (!fits(entry, pb.b)) pb.outOfLimits = pb.b;
                    else if (!fits(entry, pb.c)) pb.outOfLimits = pb.c;
                    break;
                case FillMethod::Random: pb.a = dString_To_Number(pieces[1]); break;
                case FillMethod::Symbols:
                    pb.text = pieces[1];
                    pb.a = dString_To_Number(pieces[2]);
                    if (pb.text.empty())
                        out.problems.push_back({i, writeErrorMessage(WriteError::EmptyString, type, "", i, 0), false});
                    break;
                case FillMethod::Counter: {
                    pb.a = dString_To_Number(pieces[1]);
                    pb.c = dString_To_Number(pieces[2]);
                    const CounterMade made = makeCounter(*entry, pb.a, pb.c);
                    pb.counter = made.kernel;
                    if (made.fault == CounterFault::NotWhole)
                        refuse(i, W("Начало и шаг счётчика (") + pieces[1] + ", " + pieces[2] + "), " + blockNo(i) +
                                      W(", должны быть целыми числами для целого типа данных.") + cancelTail());
                    else if (made.fault == CounterFault::StartLimits) pb.outOfLimits = pb.a;
                    else if (made.fault == CounterFault::StepLimits) pb.outOfLimits = pb.c;
                    break;
                }
                }
                if (pb.outOfLimits)
                    out.problems.push_back(
                        {i, writeErrorMessage(WriteError::Limits, type, "", i, *pb.outOfLimits), false});
            }
        }
        prog.steps.push_back({RunStep::Kind::Data, 0, 0, int(prog.blocks.size())});
        prog.blocks.push_back(std::move(pb));
    }
    return out;
}

std::uint64_t loopCount(Extended count) {
    if (!(count > 0)) return 0;
    const Extended c = std::ceil(count);
    if (c >= 18446744073709551615.0L) return std::numeric_limits<std::uint64_t>::max();
    return std::uint64_t(c);
}

bool integral(Extended v) { return std::isfinite(v) && std::trunc(v) == v; }

const std::string& recordSuffix() {
    static const std::string suffix = W("№раза");
    return suffix;
}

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

std::optional<IntegerGrid> integerGrid(const PreparedBlock& b) {
    const Extended s = std::fabs(b.c);
    if (b.a == b.b || !(s > 0) || !b.row || b.row->encoding != Encoding::Integer || !integral(b.a) ||
        !integral(b.b) || !integral(s))
        return std::nullopt;
    IntegerGrid g;
    g.begin = __int128(b.a);
    g.end = __int128(b.b);
    const __int128 step = __int128(s);
    const bool up = b.a < b.b;
    const __int128 distance = up ? g.end - g.begin : g.begin - g.end;
    g.step = up ? step : -step;
    g.onGrid = distance / step + 1;
    g.total = g.onGrid + (distance % step != 0 ? 1 : 0);
    return g;
}

}  // namespace vertulan
