/*
 * Gives the Kaitai type of a numeric block and the literal that its bytes read back as.
 * storedValue() encodes the number with the writer's row and decodes the bytes again, so what the
 * type does to the value shows in the literal.
 */
#include "describe/layout_values.h"

#include <cmath>
#include <cstring>

#include "core/catalogue.h"
#include "describe/layout_literals.h"
#include "output/value_codec.h"

namespace vertulan::layout {

bool isSignedType(const PreparedBlock& b) {
    return b.typeIndex >= 0 && kTypes[std::size_t(b.typeIndex)].kind == ValueKind::SignedInt;
}

// The block must have a writer row for its type, as the row is dereferenced at once.
Stored storedValue(const PreparedBlock& b, Extended v) {
    const WriterRow& row = *writerRow(b.typeIndex, false);
    unsigned char bytes[16] = {};
    encodeValue(row, v, bytes);
    Stored s;
    switch (row.encoding) {
    case Encoding::Integer:
    case Encoding::Boolean: {
        std::uint64_t bits = 0;
        std::memcpy(&bits, bytes, std::size_t(row.width));
        if (isSignedType(b)) {
            // The sign bit is moved to the top and back: a two-byte 0xFFFE shifts by 48 and reads
            // as -2.
            const int shift = 64 - 8 * row.width;
            s.literal = std::to_string(std::int64_t(bits << shift) >> shift);
        } else {
            s.literal = std::to_string(bits);
        }
        s.javascriptExact = row.width < 8 || javascriptReadsExactly(isSignedType(b), bits);
        break;
    }
    case Encoding::Single: {
        float f;
        std::memcpy(&f, bytes, 4);
        // An infinity or NaN leaves the literal empty, so finite must be looked at first.
        s.finite = std::isfinite(f);
        if (s.finite) s.literal = floatLiteral(double(f));
        break;
    }
    case Encoding::Double: {
        double d;
        std::memcpy(&d, bytes, 8);
        s.finite = std::isfinite(d);
        if (s.finite) s.literal = floatLiteral(d);
        break;
    }
    case Encoding::Extended:
        // A Long Double gets no literal; its two parts are handed over as integers.
        std::memcpy(&s.significand, bytes, 8);
        std::memcpy(&s.signExponent, bytes + 8, 2);
        break;
    }
    return s;
}

std::string ksType(const PreparedBlock& b) {
    const WriterRow& row = *b.row;
    switch (row.encoding) {
    // Signedness and width make the name, such as s4 or u2.
    case Encoding::Integer: {
        std::string type = isSignedType(b) ? "s" : "u";
        type += std::to_string(row.width);
        return type;
    }
    case Encoding::Boolean: return "u1";
    case Encoding::Single: return "f4";
    case Encoding::Double: return "f8";
    case Encoding::Extended: return "long_double";
    }
    return "u1";
}

}  // namespace vertulan::layout
