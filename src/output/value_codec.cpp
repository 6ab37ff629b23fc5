/*
 * Turns a number into the bytes of an output type and compares written bytes with those read back.
 * A caller gets a row from writerRow(), which picks from two tables built at compile time, one for
 * each byte order, and passes that row to the other functions. encodeValue() writes through it,
 * fillReadBackStart() sets a buffer's first contents, and sameValue() judges two buffers in the
 * row's own byte order. The code holds no changing state; writeErrorMessage() words the failures.
 */
#include "output/value_codec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/cp1251.h"

namespace vertulan {
namespace {

constexpr Extended kTwo63 = 9223372036854775808.0L;
constexpr Extended kTwo64 = 18446744073709551616.0L;

// Both arrays are indexed by the position in kTypes, so a type that has no row keeps its slot,
// with `present` false, and the indices of the others do not shift.
struct RowTable {
    std::array<WriterRow, kTypes.size()> rows{};
    std::array<bool, kTypes.size()> present{};
};

constexpr RowTable makeRows(bool bigEndian) {
    RowTable t{};
    for (std::size_t i = 0; i < kTypes.size(); ++i) {
        const TypeEntry& e = kTypes[i];
        Encoding enc{};
        switch (e.kind) {
        case ValueKind::SignedInt:
        case ValueKind::UnsignedInt:
        case ValueKind::ZeroByte: enc = Encoding::Integer; break;
        case ValueKind::Single: enc = Encoding::Single; break;
        case ValueKind::Double: enc = Encoding::Double; break;
        case ValueKind::Extended: enc = Encoding::Extended; break;
        case ValueKind::Boolean: enc = Encoding::Boolean; break;
        // These kinds hold no number to encode: skipping them leaves `present` false, and
        // writerRow() answers null.
        case ValueKind::Text:
        case ValueKind::CycleBegin:
        case ValueKind::CycleEnd: continue;
        }
        // A one-byte row is never marked big-endian, as it has no order to reverse.
        t.rows[i] = {enc, e.width, bigEndian && e.width > 1};
        t.present[i] = true;
    }
    return t;
}

constexpr RowTable kRows = makeRows(false);
constexpr RowTable kRowsBigEndian = makeRows(true);

// Keeps the low `width` bytes and drops the rest without a check: 300 (0x12C) in one byte becomes
// 0x2C, that is 44.
void storeLow(std::uint64_t bits, int width, unsigned char* out) {
    for (int i = 0; i < width; ++i, bits >>= 8) out[i] = static_cast<unsigned char>(bits & 0xFFu);
}

void storeLowBigEndian(std::uint64_t bits, int width, unsigned char* out) {
    for (int i = width - 1; i >= 0; --i, bits >>= 8) out[i] = static_cast<unsigned char>(bits & 0xFFu);
}

void reverseBytes(unsigned char* p, int width) { std::reverse(p, p + width); }

// The floating value of a row's bytes.
template <class T>
T floatingOf(const WriterRow& row, const unsigned char* bytes, int width) {
    // Sixteen bytes leave room for the widest floating row, the ten-byte one.
    unsigned char le[16];
    littleEndianBytes(row, bytes, le);
    T v{};
    std::memcpy(&v, le, std::size_t(width));
    return v;
}

std::string digits(Extended v) { return asNumber_To_String(v); }

}  // namespace

// Null for an index out of range or a type without a row. The row lives as long as the program, so
// callers may keep the pointer.
const WriterRow* writerRow(int typeIndex, bool bigEndian) {
    if (typeIndex < 0 || typeIndex >= int(kRows.rows.size()) || !kRows.present[std::size_t(typeIndex)])
        return nullptr;
    return bigEndian ? &kRowsBigEndian.rows[std::size_t(typeIndex)] : &kRows.rows[std::size_t(typeIndex)];
}

// Drops the fraction and wraps modulo 2^64 in two's complement: -1.5 gives all ones, 2^64 + 4096
// gives 4096. NaN and the infinities give 0.
std::uint64_t truncatedBits(Extended value) {
    // The lower bound is open at -2^63 - 1 because truncation brings anything above it to at least
    // -2^63, which still fits. NaN fails both comparisons and falls through.
    if (value > -kTwo63 - 1 && value < kTwo63) return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    if (std::isnan(value) || std::isinf(value)) return 0;
    Extended m = std::fmod(std::trunc(value), kTwo64);  // exact
    if (m < 0) m += kTwo64;
    // A signed cast can't hold 2^63 or more, so the top bit is taken off before the cast and put
    // back as an integer.
    if (m >= kTwo63) return static_cast<std::uint64_t>(static_cast<std::int64_t>(m - kTwo63)) + (1ull << 63);
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(m));
}

// `out` needs row.width bytes. Integers are stored in their final order at once; floating values
// are copied in memory order and reversed at the end. The copy sizes are fixed but the reversal
// goes by row.width, so the two must agree.
void encodeValue(const WriterRow& row, Extended value, unsigned char* out) {
    switch (row.encoding) {
    case Encoding::Integer:
        if (row.bigEndian)
            storeLowBigEndian(truncatedBits(value), row.width, out);
        else
            storeLow(truncatedBits(value), row.width, out);
        return;
    case Encoding::Single: {
        const float f = static_cast<float>(value);
        std::memcpy(out, &f, 4);
        break;
    }
    case Encoding::Double: {
        const double d = static_cast<double>(value);
        std::memcpy(out, &d, 8);
        break;
    }
    case Encoding::Extended: std::memcpy(out, &value, 10); break;
    // Any nonzero value counts as true, 0.5 and NaN included.
    case Encoding::Boolean: out[0] = value != 0 ? 1 : 0; return;
    }
    if (row.bigEndian) reverseBytes(out, row.width);
}

// `in` and `out` must not overlap, since the bytes are copied before they are turned round.
void littleEndianBytes(const WriterRow& row, const unsigned char* in, unsigned char* out) {
    std::memcpy(out, in, std::size_t(row.width));
    if (row.bigEndian) reverseBytes(out, row.width);
}

void fillReadBackStart(const WriterRow& row, unsigned char* out) {
    switch (row.encoding) {
    // All ones is -1 at any width and in either byte order.
    case Encoding::Integer: std::memset(out, 0xFF, std::size_t(row.width)); return;
    case Encoding::Boolean: out[0] = 0; return;
    case Encoding::Single:
    case Encoding::Double:
    case Encoding::Extended: encodeValue(row, -1.0L, out); return;
    }
}

// Floating rows compare by value, not by bytes: 0.0 equals -0.0, and a NaN equals nothing, itself
// included.
bool sameValue(const WriterRow& row, const unsigned char* written, const unsigned char* readBack) {
    switch (row.encoding) {
    case Encoding::Integer:
    case Encoding::Boolean: return std::memcmp(written, readBack, std::size_t(row.width)) == 0;
    case Encoding::Single: return floatingOf<float>(row, written, 4) == floatingOf<float>(row, readBack, 4);
    case Encoding::Double: return floatingOf<double>(row, written, 8) == floatingOf<double>(row, readBack, 8);
    case Encoding::Extended:
        return floatingOf<Extended>(row, written, 10) == floatingOf<Extended>(row, readBack, 10);
    }
    return false;
}

// Each code uses only some arguments: `type` serves Limits alone, `text` the two CRC codes, which
// ignore `block` and `value`. Both strings go in unconverted.
Message writeErrorMessage(WriteError code, std::string_view type, std::string_view text, int block,
                          Extended value) {
    const std::string n = std::to_string(block);
    std::string s;
    switch (code) {
    case WriteError::Limits:
        s = W("Несоответствие типа данных (") + std::string(type) + W(") и числа (") + digits(value) +
            W("), блок №") + n + ".";
        break;
    case WriteError::NotWritten:
        s = W("Поток не смог записать данные (") + digits(value) + W("), блок №") + n +
            W(". Возможно, нет места на диске.");
        break;
    case WriteError::EmptyString: s = W("Пустая строка, блок №") + n + "."; break;
    case WriteError::Mismatch:
        s = W("Поток смог записать данные, но они неправильные (") + digits(value) + W("), блок №") + n +
            W(". Причины неизвестны.");
        break;
    case WriteError::CrcBegin:
        s = W("Поток не смог записать CRC32 в начало файла (") + std::string(text) + W("). Причины неизвестны.");
        break;
    case WriteError::CrcEnd:
        s = W("Поток не смог записать CRC32 в конец файла (") + std::string(text) + W("). Причины неизвестны.");
        break;
    }
    return errorMessage(std::move(s));
}

}  // namespace vertulan
