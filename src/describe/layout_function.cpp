// Signals in a layout (kFunctionLayout, a row of layout_methods.h): one
// value of the block's type a run. Its values are the program's own sine and
// noise in 80 bits, which no Kaitai Struct expression computes: the field is
// read, not checked, and its doc gives the formula. One whose values may
// leave the type (a clean signal beyond the type's limits, or noise that may
// reach them) stops at the first that does, and then the fields after it are
// not where the layout puts them: a note says so.
#include <string>

#include "describe/layout_docs.h"
#include "describe/layout_literals.h"
#include "describe/layout_methods.h"
#include "describe/layout_values.h"

namespace vertulan::layout {
namespace {

void shape(Item& it, const PreparedBlock&, const LayoutOptions&) {
    oneValue(it);
}

void describe(BlockField& f, const Describing& d) {
    const PreparedBlock& b = *f.item.block;
    f.type = ksType(b);
    if (!b.signal) return;
    const SignalKernel& s = *b.signal;
    const SignalParameters& p = s.parameters();
    f.doc += "; функция " + utf8(signalShapeCaption(p.shape)) + ": " + utf8(asNumber_To_String(p.offset)) + " + " +
             utf8(asNumber_To_String(p.amplitude)) + " * f(k / " + utf8(asNumber_To_String(p.period)) + " + " +
             utf8(asNumber_To_String(p.phase)) + " / 360)";
    if (s.noisy()) f.doc += " + шум (σ = " + utf8(asNumber_To_String(p.noise)) + ")";
    f.doc += "; значения вычисляются программой, Kaitai Struct не проверит их";
    if (!s.alwaysFits())
        d.docs.note(d.docs.block(b.index) +
                    ": значения функции могут выйти за пределы типа данных; на первом таком значении блок перестаёт "
                    "писать, и поля после него стоят не там, где их ждёт эта разметка.");
}

}  // namespace

const MethodLayout kFunctionLayout{shape, describe};

}  // namespace vertulan::layout
