// Iterations in a layout (kIterationLayout, a row of layout_methods.h): the
// values from the begin to the end by the step. On an integer grid they are
// checked as begin + _index * step (and the end where it is off the grid);
// other runs value by value up to kListedValues values, longer ones by their
// least and greatest value.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "describe/layout_checks.h"
#include "describe/layout_docs.h"
#include "describe/layout_literals.h"
#include "describe/layout_methods.h"
#include "describe/layout_values.h"

namespace vertulan::layout {
namespace {

void shape(Item& it, const PreparedBlock& b, const LayoutOptions& o) {
    it.form = Item::Form::Numbers;
    const Extended s = std::fabs(b.c);
    if (b.a == b.b || !(s > 0)) return;
    const bool up = b.a < b.b;
    if (const std::optional<IntegerGrid> g = integerGrid(b)) {
        it.grid = true;
        it.gridOnGrid = g->onGrid;
        it.count = std::uint64_t(g->total);
        it.gridBegin = g->begin;
        it.gridStep = g->step;
        it.gridEnd = g->end;
        return;
    }
    // The values as the writer makes them: repeated sums in extended
    // precision, the last one replaced by the end. Counted up to what any
    // file can hold.
    const Extended end = b.b, step = up ? s : -s, bound = up ? end + s : end - s;
    const std::uint64_t most = std::uint64_t(o.maxFileSize / b.row->width) + 1;
    // Sums that are whole numbers exact in extended precision: counted
    // without summing them.
    if (const std::optional<IntegerGrid> g = floatingGrid(b)) {
        it.count = std::uint64_t(std::min<__int128>(g->total, __int128(most)));
        it.first = Extended(g->valueAt(0));
        it.last = Extended(g->valueAt(__int128(it.count) - 1));
        return;
    }
    Extended n = b.a;
    while ((up ? n < bound : n > bound) && it.count < most) {
        const Extended v = up ? (n > end ? end : n) : (n < end ? end : n);
        if (it.count == 0) it.first = v;
        it.last = v;
        ++it.count;
        n = n + step;
    }
}

// Value k of a run that is summed, as shape() makes it (k below its count).
struct SummedValues {
    explicit SummedValues(const PreparedBlock& b)
        : up(b.a < b.b), end(b.b), step(up ? std::fabs(b.c) : -std::fabs(b.c)), n(b.a) {}
    Extended next() {
        const Extended v = up ? (n > end ? end : n) : (n < end ? end : n);
        n = n + step;
        return v;
    }
    bool up;
    Extended end, step, n;
};

// The check of the first `f.count` values.
void check(BlockField& f, const Describing& d) {
    const Item& it = f.item;
    const PreparedBlock& b = *it.block;
    const bool sixtyFour = b.row->width == 8 && b.row->encoding == Encoding::Integer;
    if (it.grid) {
        // begin + k * step while on the grid, then the end itself.
        if (sixtyFour && !(javascriptExactRange(it.gridBegin) && javascriptExactRange(it.gridEnd))) {
            d.docs.javascriptNote(b.index);
            return;
        }
        const Int128 step = it.gridStep;
        std::string term = int128Text(it.gridBegin) +
                           (step < 0 ? " - _index * " + int128Text(-step) : " + _index * " + int128Text(step));
        if (Int128(it.count) > it.gridOnGrid)
            term = "(_index < " + int128Text(it.gridOnGrid) + " ? " + term + " : " + int128Text(it.gridEnd) + ")";
        f.valid.push_back({"", quoted(term)});
    } else if (it.count <= kListedValues) {
        // The values by _index, as nested choices, summed again as shape()
        // summed them (a list of them for every block would weigh more).
        const std::size_t n = std::min<std::size_t>(std::size_t(it.count), std::size_t(f.count));
        std::vector<Stored> values;
        SummedValues sums(b);
        for (std::size_t k = 0; k < n; ++k) {
            values.push_back(storedValue(b, sums.next()));
            if (!values.back().finite) return;
            if (!values.back().javascriptExact) {
                d.docs.javascriptNote(b.index);
                return;
            }
        }
        std::string term = values.back().literal;
        for (std::size_t k = n - 1; k-- > 0;)
            term = "(_index == " + std::to_string(k) + " ? " + values[k].literal + " : " + term + ")";
        f.valid.push_back({"", quoted(term)});
    } else {
        f.doc += "; проверяются только пределы значений";
        if (sixtyFour && !(javascriptExactRange(Int128(it.first)) && javascriptExactRange(Int128(it.last)))) {
            d.docs.javascriptNote(b.index);
            return;
        }
        boundsCheck(f, it.first, it.last);
    }
}

void describe(BlockField& f, const Describing& d) {
    const PreparedBlock& b = *f.item.block;
    f.type = ksType(b);
    // A Long Double is read as its parts, which no expression computes.
    if (f.count > 0 && b.row->encoding != Encoding::Extended) check(f, d);
}

}  // namespace

const MethodLayout kIterationLayout{shape, describe};

}  // namespace vertulan::layout
