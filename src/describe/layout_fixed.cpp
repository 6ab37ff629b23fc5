// The fixed value in a layout (kFixedLayout, a row of layout_methods.h): one
// value, checked as written.
#include "describe/layout_checks.h"
#include "describe/layout_methods.h"
#include "describe/layout_values.h"

namespace vertulan::layout {
namespace {

void shape(Item& it, const PreparedBlock& b, const LayoutOptions&) {
    it.form = Item::Form::Numbers;
    it.count = 1;
    it.repeated = false;
    it.listed = {b.a};
}

void describe(BlockField& f, const Describing& d) {
    const PreparedBlock& b = *f.item.block;
    f.type = ksType(b);
    valueCheck(f, b.a, d);
}

}  // namespace

const MethodLayout kFixedLayout{shape, describe};

}  // namespace vertulan::layout
