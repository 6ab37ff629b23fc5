/*
 * Makes the texts that a layout puts into YAML and into Kaitai expressions, and tells which 64-bit
 * integers JavaScript handles exactly. The functions share no state. Escaping works byte by byte
 * and leaves bytes from 0x80 up alone, which keeps UTF-8 sequences whole.
 */
#include "describe/layout_literals.h"

#include <charconv>
#include <cstdio>

#include "core/cp1251.h"

namespace vertulan::layout {

std::string utf8(std::string_view cp1251) { return cp1251_to_utf8(cp1251); }

std::string quoted(std::string_view s) {
    // The runs of characters that need no escape go in whole.
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    std::size_t from = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // `from` marks the start of the pending plain run, which is copied only when an escape or
        // the end of the text is reached.
        if (c != '"' && c != '\\' && c >= 0x20 && c != 0x7F) continue;
        out.append(s.data() + from, i - from);
        from = i + 1;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
        }
    }
    out.append(s.data() + from, s.size() - from);
    out += '"';
    return out;
}

std::string ksString(std::string_view utf8Text) {
    std::string out = "\"";
    for (char ch : utf8Text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string ksBytes(std::string_view bytes) {
    std::string out = "[";
    for (char ch : bytes) {
        char buf[8];
        // The cast to unsigned char keeps byte FF as 0xff where char is signed. Empty input gives
        // `[]`.
        std::snprintf(buf, sizeof buf, "%s0x%02x", out.size() > 1 ? ", " : "", unsigned(static_cast<unsigned char>(ch)));
        out += buf;
    }
    return out + "]";
}

std::string floatLiteral(double v) {
    char buf[64];
    const char* end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    std::string s(buf, std::size_t(end - buf));
    // A whole value such as 3 comes out of to_chars without a point and becomes 3.0, so that it
    // stays a float literal.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

std::string int128Text(Int128 v) {
    const bool neg = v < 0;
    unsigned __int128 m = neg ? (unsigned __int128)(-v) : (unsigned __int128)v;
    std::string s;
    // The loop body runs before the test, so zero still gives "0".
    do s.insert(s.begin(), char('0' + int(m % 10))), m /= 10;
    while (m);
    return neg ? "-" + s : s;
}

// The runtime builds the value from two 32-bit halves in doubles, and for a
// negative value with a low half below 2^31 it is 2^32 too large.
bool javascriptReadsExactly(bool isSigned, std::uint64_t bits) {
    const auto high = std::uint32_t(bits >> 32), low = std::uint32_t(bits);
    double read;
    // For -1 both inverted halves are 0 and the result is -1, as it should be. For -2^32 the low
    // half is 0, its inverse becomes -1 as a signed number, and the result is 0, so the comparison
    // fails.
    if (isSigned && (high & 0x80000000u)) {
        const auto h = std::int32_t(high ^ 0xFFFFFFFFu), l = std::int32_t(low ^ 0xFFFFFFFFu);
        read = -(4294967296.0 * double(h) + double(l)) - 1;
    } else {
        read = 4294967296.0 * double(high) + double(low);
    }
    // Both sides are doubles and round alike, so a positive value above 2^53 can still pass.
    return read == (isSigned ? double(std::int64_t(bits)) : double(bits));
}

// From -2^31 up, a negative value has a low half of at least 2^31 and is read correctly; -2^31 - 1
// is the first that is not. The upper limit stays below 2^53, where doubles stop holding every
// integer.
bool javascriptExactRange(Int128 v) { return v >= -(Int128(1) << 31) && v <= (Int128(1) << 52); }

bool decodable(std::string_view cp1251) { return cp1251.find('\x98') == std::string_view::npos; }

}  // namespace vertulan::layout
