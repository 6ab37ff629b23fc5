/*
 * Turns expected values into the checks of a BlockField. Both functions pass the value through
 * storedValue first, so the check compares what the block writes rather than the 80-bit input.
 * Where no exact check is possible `valid` stays empty.
 */
#include "describe/layout_checks.h"

#include <utility>

#include "describe/layout_docs.h"
#include "describe/layout_literals.h"
#include "describe/layout_types.h"
#include "describe/layout_values.h"

namespace vertulan::layout {

void valueCheck(BlockField& f, Extended v, const Describing& d) {
    const PreparedBlock& b = *f.item.block;
    const Stored s = storedValue(b, v);
    // The expected parts become parameters of the type, replacing the type the caller set, so
    // `valid` gets nothing here.
    if (b.row->encoding == Encoding::Extended) {
        d.types.useLongDoubleFixed();
        f.type = "long_double_fixed(" + std::to_string(s.significand) + ", " + std::to_string(s.signExponent) + ")";
    } else if (!s.finite) {
        d.docs.note(d.docs.block(b.index) + ": значение " + utf8(asNumber_To_String(v)) +
                    " не записать в выражении Kaitai Struct, проверки значения нет.");
    } else if (!s.javascriptExact) {
        d.docs.javascriptNote(b.index);
    } else {
        f.valid.push_back({"", quoted(s.literal)});
    }
}

void boundsCheck(BlockField& f, Extended x, Extended y) {
    const PreparedBlock& b = *f.item.block;
    Stored lo = storedValue(b, x), hi = storedValue(b, y);
    // The swap lets a falling run pass its first value as x: 5 and 2 give min 2, max 5.
    if (x > y) std::swap(lo, hi);
    if (lo.finite && hi.finite) {
        f.valid.push_back({"min", quoted(lo.literal)});
        f.valid.push_back({"max", quoted(hi.literal)});
    }
}

}  // namespace vertulan::layout
