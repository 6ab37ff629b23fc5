// Computed fields in a layout (kComputedLayout, a row of layout_methods.h):
// one value of the block's integer type. A checksum is not an expression
// Kaitai Struct can compute, so its doc says what it covers and it is not
// checked. A length is checked where its range writes the same number of
// bytes in every run (no random texts in it): that number plus its addend.
#include <string>

#include "core/catalogue.h"
#include "describe/layout_checks.h"
#include "describe/layout_methods.h"
#include "describe/layout_values.h"
#include "generator/checksum.h"

namespace vertulan::layout {
namespace {

void shape(Item& it, const PreparedBlock&, const LayoutOptions&) {
    oneValue(it);
}

void describe(BlockField& f, const Describing& d) {
    const PreparedBlock& b = *f.item.block;
    const ComputedField* c = f.item.computed;
    f.type = ksType(b);
    if (!c) return;
    const std::string range = "блоков №" + std::to_string(c->firstStep) + "-№" + std::to_string(c->lastStep);
    const std::string where = c->body >= 0 ? " в том же проходе цикла" : "";
    if (c->method == FillMethod::Checksum) {
        f.doc += "; контрольная сумма " + std::string(c->algorithm->name) + " байтов " + range + where +
                 (c->inside ? " (её собственные байты считаются нулями)" : "") +
                 "; Kaitai Struct её не вычислит, она не проверяется";
        return;
    }
    f.doc += "; длина: число байтов " + range + where;
    if (c->add != 0) {
        // The magnitude of the addend, -2^63 too.
        const std::uint64_t magnitude = c->add < 0 ? std::uint64_t(-(c->add + 1)) + 1 : std::uint64_t(c->add);
        f.doc += (c->add < 0 ? " минус " : " плюс ") + std::to_string(magnitude);
    }
    if (f.item.rangeBytes < 0) {
        f.doc += "; число байтов диапазона меняется от записи к записи, длина не проверяется";
        return;
    }
    const __int128 v = __int128(f.item.rangeBytes) + c->add;
    const TypeEntry& type = kTypes[std::size_t(b.typeIndex)];
    if (Extended(v) < type.minimum || Extended(v) > type.maximum) return;  // the run stops there (limits)
    valueCheck(f, Extended(v), d);
}

}  // namespace

const MethodLayout kComputedLayout{shape, describe};

}  // namespace vertulan::layout
