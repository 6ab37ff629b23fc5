// Random values in a layout (kRandomLayout, a row of layout_methods.h):
// numbers of the block's type (a NULL terminator's always 0, a Bool's at most
// 1), or random numbers written as texts.
#include "core/catalogue.h"
#include "describe/layout_checks.h"
#include "describe/layout_literals.h"
#include "describe/layout_methods.h"
#include "describe/layout_values.h"

namespace vertulan::layout {
namespace {

void shape(Item& it, const PreparedBlock& b, const LayoutOptions& o) {
    it.count = loopCount(b.a);
    if (b.row) {
        it.form = Item::Form::Numbers;
    } else {
        it.form = Item::Form::RandomTexts;
        it.terminated = writesTerminator(b, o.nullTerminator);
    }
}

void describe(BlockField& f, const Describing& d) {
    const PreparedBlock& b = *f.item.block;
    if (f.item.form == Item::Form::RandomTexts) {
        textForm(f, true);
        f.doc += "; случайные числа текстом";
        return;
    }
    f.type = ksType(b);
    if (b.typeIndex >= 0 && kTypes[std::size_t(b.typeIndex)].kind == ValueKind::ZeroByte) {
        valueCheck(f, 0, d);
        return;
    }
    f.doc += "; случайные значения";
    if (b.row->encoding == Encoding::Boolean) f.valid.push_back({"max", quoted("1")});
}

}  // namespace

const MethodLayout kRandomLayout{shape, describe};

}  // namespace vertulan::layout
