#include "generator/bit_fields.h"

#include <algorithm>
#include <cmath>

#include "core/cp1251.h"
#include "core/number_text.h"
#include "generator/counter.h"
#include "output/value_codec.h"

namespace vertulan {
namespace {

void refuse(Prepared& out, int block, std::string text) {
    out.problems.push_back({block, errorMessage(std::move(text) + cancelTail()), true});
}

// The largest value of N bits, exactly.
Extended bitMaximum(int width) {
    return width >= 64 ? 18446744073709551615.0L : Extended((std::uint64_t(1) << width) - 1);
}

// A counter's row: an unsigned integer of N bits (its limits 0 .. 2^N - 1).
TypeEntry bitEntry(int width) {
    TypeEntry e{"", "", 8, ValueKind::UnsignedInt, 0, bitMaximum(width), 1, kInteger};
    return e;
}

bool inBits(Extended v, int width) { return v >= 0 && v <= bitMaximum(width); }

}  // namespace

std::optional<BitFieldCode> bitFieldCode(std::string_view code) {
    static const std::string head = W("Биты ");
    if (code.substr(0, head.size()) != head) return std::nullopt;
    code.remove_prefix(head.size());
    BitFieldCode c;
    for (const ByteOrder order : {ByteOrder::Big, ByteOrder::Little}) {
        const std::string_view suffix = orderSuffix(order);
        if (code.size() > suffix.size() && code.substr(code.size() - suffix.size()) == suffix) {
            c.order = order;
            code.remove_suffix(suffix.size());
            break;
        }
    }
    if (code.empty() || code.size() > 6 || (code[0] == '0' && code.size() > 1)) return std::nullopt;
    int n = 0;
    for (char ch : code) {
        if (ch < '0' || ch > '9') return std::nullopt;
        n = n * 10 + (ch - '0');
    }
    c.width = n;
    return c;
}

void prepareBitField(Prepared& out, PreparedBlock& pb, const BitFieldCode& code,
                     const std::vector<std::string_view>& pieces, int i) {
    auto piece = [&](std::size_t k) { return std::string(pieces[k]); };  // for a message
    pb.bits = code.width;
    pb.order = code.order;
    const std::string& type = pb.type;
    if (code.width < 1 || code.width > 64) {
        refuse(out, i, W("Ширина битового поля (") + type + "), " + blockNo(i) + W(", должна быть от 1 до 64 бит."));
        pb.bits = -1;
        return;
    }
    if (pieces.empty()) return;  // no method: the block writes nothing
    pb.method = findRecordMethod(pieces[0]);
    if (!pb.method) return;
    const FillMethod m = *pb.method;
    const int have = int(pieces.size()) - 1;
    if (m != FillMethod::Fixed && m != FillMethod::Iteration && m != FillMethod::Counter && m != FillMethod::Random) {
        refuse(out, i, W("Способ заполнения (") + piece(0) + W(") не подходит для типа данных (") + type + "), " +
                           blockNo(i) + ".");
        pb.bits = -1;
        return;
    }
    if (have < valuesNeeded(m)) {
        refuse(out, i, W("В записи блока №") + std::to_string(i) + W(" не хватает данных: нужно значений ") +
                           std::to_string(valuesNeeded(m)) + W(", есть ") + std::to_string(have) + ".");
        pb.bits = -1;
        return;
    }
    const int n = code.width;
    switch (m) {
    case FillMethod::Fixed:
        pb.a = dString_To_Number(pieces[1]);
        pb.bitValues = 1;
        if (!integral(pb.a)) {
            refuse(out, i, W("Значение битового поля (") + piece(1) + "), " + blockNo(i) + W(", должно быть целым числом."));
            pb.bits = -1;
        } else if (!inBits(pb.a, n)) {
            pb.outOfLimits = pb.a;
        }
        break;
    case FillMethod::Iteration: {
        pb.a = dString_To_Number(pieces[1]);
        pb.b = dString_To_Number(pieces[2]);
        pb.c = dString_To_Number(pieces[3]);
        const Extended s = std::fabs(pb.c);
        if (pb.c == 0) {
            refuse(out, i, W("Шаг равен 0, ") + blockNo(i) + ".");
            pb.bits = -1;
        } else if (!integral(pb.a) || !integral(pb.b) || !integral(s)) {
            refuse(out, i, W("Начало, конец и шаг перебора битового поля (") + piece(1) + ", " + piece(2) + ", " +
                               piece(3) + "), " + blockNo(i) + W(", должны быть целыми числами."));
            pb.bits = -1;
        } else if (!inBits(pb.a, n)) {
            pb.outOfLimits = pb.a;
        } else if (!inBits(pb.b, n)) {
            pb.outOfLimits = pb.b;
        } else if (!(s <= bitMaximum(n))) {
            pb.outOfLimits = pb.c;
        } else {
            // The values on the grid from the begin towards the end, and the
            // end itself when it is off the grid, as the integer types write.
            const __int128 distance = pb.a < pb.b ? __int128(pb.b) - __int128(pb.a) : __int128(pb.a) - __int128(pb.b);
            const __int128 step = __int128(s);
            pb.bitValues = pb.a == pb.b ? 0 : std::uint64_t(distance / step + 1 + (distance % step != 0 ? 1 : 0));
        }
        break;
    }
    case FillMethod::Counter: {
        pb.a = dString_To_Number(pieces[1]);
        pb.c = dString_To_Number(pieces[2]);
        pb.bitValues = 1;
        std::optional<Extended> modulus, divisor;
        if (have >= 3) modulus = unsignedWhole(pieces[3]).value_or(-1);
        if (have >= 4) divisor = unsignedWhole(pieces[4]).value_or(-1);
        // The kernel counts in 64 bits; the field holds its low N bits (a
        // plain counter wraps at 2^N), or the carried result, which must fit.
        const CounterMade made = makeCarryingCounter(bitEntry(n), pb.a, pb.c, modulus, divisor);
        pb.counter = made.kernel;
        const std::string tail = "), " + blockNo(i);
        switch (made.fault) {
        case CounterFault::NotWhole:
            refuse(out, i, W("Начало и шаг счётчика (") + piece(1) + ", " + piece(2) + tail +
                               W(", должны быть целыми числами для целого типа данных."));
            pb.bits = -1;
            break;
        case CounterFault::CarryNotWhole:
            refuse(out, i, W("Начало и шаг счётчика (") + piece(1) + ", " + piece(2) + tail +
                               W(", должны быть целыми числами от -9223372036854775808 до 18446744073709551615."));
            pb.bits = -1;
            break;
        case CounterFault::ModulusRange:
            refuse(out, i, W("Модуль счётчика (") + piece(3) + tail +
                               W(", должен быть целым числом от 0 до 18446744073709551615 (0 - без модуля)."));
            pb.bits = -1;
            break;
        case CounterFault::DivisorRange:
            refuse(out, i, W("Делитель счётчика (") + piece(4) + tail +
                               W(", должен быть целым числом от 1 до 18446744073709551615."));
            pb.bits = -1;
            break;
        case CounterFault::StartLimits: pb.outOfLimits = pb.a; break;
        case CounterFault::StepLimits: pb.outOfLimits = pb.c; break;
        default:
            // A carry must stay within the field's bits on every run: MOD
            // from 1 to 2^N (a plain counter wraps at 2^N by itself).
            if (pb.counter && pb.counter->carrying && (pb.counter->modulus == 0 ||
                                                       (n < 64 && pb.counter->modulus > (std::uint64_t(1) << n)))) {
                refuse(out, i, W("Счётчик с модулем или делителем в битовом поле (") + type + "), " + blockNo(i) +
                                   W(", должен иметь модуль от 1 до 2^") + std::to_string(n) +
                                   W(": иначе его значения выходят за ширину поля."));
                pb.bits = -1;
            }
            break;
        }
        break;
    }
    case FillMethod::Random:
        pb.a = dString_To_Number(pieces[1]);
        pb.bitValues = loopCount(pb.a);
        break;
    default: break;
    }
    if (pb.outOfLimits)
        out.problems.push_back({i, writeErrorMessage(WriteError::Limits, type, "", i, *pb.outOfLimits), false});
}

void prepareBitRuns(Prepared& out) {
    Program& prog = out.program;
    const int used = int(prog.steps.size());
    auto bitBlock = [&](int s) -> PreparedBlock* {
        const RunStep& step = prog.steps[std::size_t(s)];
        if (step.kind != RunStep::Kind::Data) return nullptr;
        PreparedBlock& b = prog.blocks[std::size_t(step.match)];
        return b.bits != 0 ? &b : nullptr;
    };
    bool any = false;
    for (int s = 0; s < used && !any; ++s) any = bitBlock(s) != nullptr;
    if (!any) return;  // the problems of every other algorithm stay as they are
    for (int s = 0; s < used;) {
        if (!bitBlock(s)) {
            ++s;
            continue;
        }
        // A run: consecutive bit-field blocks of one body.
        const int first = s;
        bool sound = true;
        __int128 bits = 0;
        PreparedBlock* little = nullptr;
        for (; s < used && bitBlock(s); ++s) {
            const PreparedBlock& b = *bitBlock(s);
            if (b.bits < 0) {
                sound = false;  // refused already
                continue;
            }
            // A block out of its limits writes nothing, as any block does.
            if (b.method && !b.outOfLimits) bits += __int128(b.bitValues) * b.bits;
            if (b.order == ByteOrder::Little) little = bitBlock(s);
        }
        const int last = s - 1;
        const std::string blocks = first == last ? W("блок №") + std::to_string(first)
                                                 : W("блоки №") + std::to_string(first) + "-" + std::to_string(last);
        if (little && (first != last || little->bits % 8 != 0)) {
            refuse(out, little->index,
                   W("Порядок LE (") + little->type.str() + "), " + blockNo(little->index) +
                       W(", возможен только у битового поля целых байтов (ширина кратна 8), стоящего отдельно: "
                         "без других битовых полей рядом."));
            sound = false;
        }
        if (sound && bits % 8 != 0) {
            const long long total = (long long)bits;
            refuse(out, prog.blocks[std::size_t(prog.steps[std::size_t(last)].match)].index,
                   W("Ряд битовых полей (") + blocks + W(") за один проход пишет ") + std::to_string(total) +
                       W(" бит: это не целое число байтов. Ряд битовых полей должен кончаться на границе байта, ") +
                       blockNo(last) + ".");
            sound = false;
        }
        bitBlock(first)->bitRunLast = last;
        // A computed field's range takes a run of bit fields whole: its bytes
        // are the run's.
        for (const ComputedField& f : prog.computed) {
            if ((f.firstStep > first && f.firstStep <= last) || (f.lastStep >= first && f.lastStep < last))
                refuse(out, f.step,
                       W("Диапазон блоков (") + std::to_string(f.firstStep) + "-" + std::to_string(f.lastStep) +
                           "), " + blockNo(f.step) + W(", разрезает ряд битовых полей (") + blocks +
                           W("): он должен начинаться и кончаться на границе ряда."));
        }
        // Where each field's bits stand in the run's bytes, as writeBitRun
        // writes them: a block out of its limits writes nothing.
        int segmentBlock = -1;
        std::uint64_t offset = 0;
        for (int k = first; k <= last; ++k) {
            PreparedBlock& b = *bitBlock(k);
            if (b.bits <= 0 || !b.method || b.outOfLimits) continue;
            if (segmentBlock < 0) segmentBlock = b.index;
            b.bitRunBlock = segmentBlock;
            b.bitOffset = offset;
            offset += b.bitValues * std::uint64_t(b.bits);
        }
        for (int k = first; k <= last; ++k) bitBlock(k)->bitRunBits = offset;
    }
    std::stable_sort(out.problems.begin(), out.problems.end(),
                     [](const Problem& x, const Problem& y) { return x.block < y.block; });
}

}  // namespace vertulan
