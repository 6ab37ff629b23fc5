#include "describe/layout_types.h"

#include "describe/layout_literals.h"

namespace vertulan::layout {

void LayoutTypes::add(const std::string& name, std::string body, bool numbered) {
    names_.insert(name);
    types_.push_back({name, std::move(body), numbered});
}

std::string LayoutTypes::render(bool bigEndian) const {
    bool anyLongDouble = false;
    for (int o = 0; o < 3; ++o) anyLongDouble = anyLongDouble || longDouble_[o] || longDoubleFixed_[o];
    if (!anyLongDouble && types_.empty()) return "";
    std::string y = "types:\n";
    // Big-endian: the ten bytes reversed, so sign and exponent come first.
    // The layout's order, or a block's own, which names its parts' order.
    const auto longDoubleSeq = [&](bool checked, ByteOrder order) {
        const std::string own = order == ByteOrder::Big ? "be" : order == ByteOrder::Little ? "le" : "";
        const bool big = order == ByteOrder::File ? bigEndian : order == ByteOrder::Big;
        const std::string significand = "      - id: significand\n        type: u8" + own + "\n" +
                                        (checked ? "        valid: expected_significand\n" : "");
        const std::string signExponent = "      - id: sign_exponent\n        type: u2" + own + "\n" +
                                         (checked ? "        valid: expected_sign_exponent\n" : "");
        return "    seq:\n" + (big ? signExponent + significand : significand + signExponent);
    };
    const std::string longDoubleDoc = "Long Double: x87 80 бит, 64-битная мантисса с явной целой единицей и 16 бит "
                                      "знака и порядка со смещением 16383";
    for (const ByteOrder order : {ByteOrder::File, ByteOrder::Big, ByteOrder::Little}) {
        const std::string suffix = order == ByteOrder::Big ? "_be" : order == ByteOrder::Little ? "_le" : "";
        const std::string orderDoc = order == ByteOrder::Big      ? "; старшим байтом вперёд"
                                     : order == ByteOrder::Little ? "; младшим байтом вперёд"
                                                                  : "";
        if (longDouble_[int(order)]) {
            y += "  long_double" + suffix + ":\n";
            y += "    doc: " + quoted(longDoubleDoc + orderDoc) + "\n";
            y += longDoubleSeq(false, order);
        }
        if (longDoubleFixed_[int(order)]) {
            y += "  long_double_fixed" + suffix + ":\n";
            y += "    doc: " +
                 quoted(longDoubleDoc + orderDoc + "; значение с ожидаемыми мантиссой и знаком с порядком") + "\n";
            y += "    params:\n";
            y += "      - id: expected_significand\n        type: u8\n";
            y += "      - id: expected_sign_exponent\n        type: u2\n";
            y += longDoubleSeq(true, order);
        }
    }
    for (const Type& t : types_) {
        y += "  " + t.name + ":\n";
        if (t.numbered) y += "    params:\n      - id: pass_no\n        type: u8\n";
        y += t.body.empty() ? "    seq: []\n" : "    seq:\n" + t.body;
    }
    return y;
}

}  // namespace vertulan::layout
