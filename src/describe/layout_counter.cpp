// Counters in a layout (kCounterLayout, a row of layout_methods.h). A
// counter writes start + k * step on its k-th run, k being the number of the
// pass of the cycle around it over the whole run (pass_no, which the cycles'
// types then take), or 0 outside cycles. Integers are checked modulo their
// width (counted from the type's minimum, so a signed value comes out signed)
// where the sums stay exact in a reader's doubles (below 2^53); floating
// values against the first and the last value, as they are computed in 80
// bits.
#include <string>

#include "describe/layout_checks.h"
#include "describe/layout_docs.h"
#include "describe/layout_literals.h"
#include "describe/layout_methods.h"
#include "describe/layout_values.h"

namespace vertulan::layout {
namespace {

void shape(Item& it, const PreparedBlock& b, const LayoutOptions&) {
    it.form = Item::Form::Numbers;
    it.count = 1;
    it.repeated = false;
    it.followsPass = b.counter.has_value();
}

void check(BlockField& f, const Describing& d) {
    const Item& it = f.item;
    const PreparedBlock& b = *it.block;
    const CounterKernel& c = *b.counter;
    const std::string k = d.passNo.empty() ? "0" : d.passNo;
    const std::uint64_t last = it.runs == 0 ? 0 : it.runs - 1;
    f.doc += "; счётчик: значение номер k (с 0) равно " + utf8(asNumber_To_String(b.a)) + " + k * " +
             utf8(asNumber_To_String(b.c));
    using U128 = unsigned __int128;
    constexpr U128 kExact = U128(1) << 53;
    if (c.integer && c.width < 8) {
        const U128 modulus = U128(1) << (8 * c.width);
        const std::uint64_t half = c.isSigned ? std::uint64_t(modulus / 2) : 0;
        const std::uint64_t start = std::uint64_t((c.bits(0) + half) % modulus);
        const std::uint64_t step = std::uint64_t(c.step % std::uint64_t(modulus));
        if (U128(start) + U128(last) * step < kExact) {
            const std::string m = std::to_string(std::uint64_t(modulus));
            std::string term = std::string("(") + std::to_string(start) + " + " + k + " * " + std::to_string(step) + ") % " + m;
            if (half) term += " - " + std::to_string(half);
            f.valid.push_back({"", quoted(term)});
            f.doc += " по модулю " + m;
            return;
        }
    } else if (c.integer) {
        // 64 bits: only while no value wraps and the JavaScript runtime reads every value exactly.
        const Int128 start = c.isSigned ? Int128(std::int64_t(c.start)) : Int128(c.start);
        const Int128 step = Int128(std::int64_t(c.step));
        const Int128 end = start + Int128(last) * step;
        const Int128 lo = c.isSigned ? -(Int128(1) << 63) : 0;
        const Int128 hi = c.isSigned ? (Int128(1) << 63) - 1 : (Int128(1) << 64) - 1;
        if (end < lo || end > hi) {
            f.doc += "; Kaitai Struct не вычислит перенос 64-битного значения, оно не проверяется";
            return;
        }
        if (!(javascriptExactRange(start) && javascriptExactRange(end))) {
            d.docs.javascriptNote(b.index);
            return;
        }
        f.valid.push_back({"", quoted(int128Text(start) + (step < 0 ? " - " + k + " * " + int128Text(-step)
                                                                      : " + " + k + " * " + int128Text(step)))});
        return;
    } else if (b.row->encoding != Encoding::Extended) {
        boundsCheck(f, c.value(0), c.value(last));
        f.doc += "; значения вычисляются в 80 битах, проверяются только пределы";
        return;
    }
    f.doc += "; Kaitai Struct не вычислит это точно, значение не проверяется";
}

void describe(BlockField& f, const Describing& d) {
    f.type = ksType(*f.item.block);
    if (f.item.block->counter) check(f, d);
}

}  // namespace

const MethodLayout kCounterLayout{shape, describe};

}  // namespace vertulan::layout
