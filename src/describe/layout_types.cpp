/*
 * Collects the user types while fields are being described and prints them as one section at the
 * end. render() reads what add() and the two use flags have left, so it has to come after the
 * walk.
 */
#include "describe/layout_types.h"

#include "describe/layout_literals.h"

namespace vertulan::layout {

// names_ answers has(), while types_ keeps the order of adding. A repeated name is not refused
// here; defineCycle() asks has() first.
void LayoutTypes::add(const std::string& name, std::string body, bool numbered) {
    names_.insert(name);
    types_.push_back({name, std::move(body), numbered});
}

std::string LayoutTypes::render(bool bigEndian) const {
    if (!longDouble_ && !longDoubleFixed_ && types_.empty()) return "";
    std::string y = "types:\n";
    // Big-endian: the ten bytes reversed, so sign and exponent come first.
    const auto longDoubleSeq = [&](bool checked) {
        const std::string significand = std::string("      - id: significand\n        type: u8\n") +
                                        (checked ? "        valid: expected_significand\n" : "");
        const std::string signExponent = std::string("      - id: sign_exponent\n        type: u2\n") +
                                         (checked ? "        valid: expected_sign_exponent\n" : "");
        // The parts are declared in file order: the significand in bytes 0 to 7 and then sign and
        // exponent, or the reverse.
        return "    seq:\n" + (bigEndian ? signExponent + significand : significand + signExponent);
    };
    const std::string longDoubleDoc = "Long Double: x87 80 бит, 64-битная мантисса с явной целой единицей и 16 бит "
                                      "знака и порядка со смещением 16383";
    if (longDouble_) {
        y += "  long_double:\n";
        y += "    doc: " + quoted(longDoubleDoc) + "\n";
        y += longDoubleSeq(false);
    }
    if (longDoubleFixed_) {
        y += "  long_double_fixed:\n";
        y += "    doc: " + quoted(longDoubleDoc + "; значение с ожидаемыми мантиссой и знаком с порядком") + "\n";
        y += "    params:\n";
        y += "      - id: expected_significand\n        type: u8\n";
        y += "      - id: expected_sign_exponent\n        type: u2\n";
        y += longDoubleSeq(true);
    }
    for (const Type& t : types_) {
        y += "  " + t.name + ":\n";
        // The parameter takes the argument that SeqWriter::typeOf() puts in brackets, so both
        // depend on the same flag of the node.
        if (t.numbered) y += "    params:\n      - id: pass_no\n        type: u8\n";
        // A bare seq key would be null in YAML, so an empty body gets an explicit empty list.
        y += t.body.empty() ? "    seq: []\n" : "    seq:\n" + t.body;
    }
    return y;
}

}  // namespace vertulan::layout
