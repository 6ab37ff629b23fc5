/*
 * Turns a number into the bytes its type has in the output, and judges whether bytes read back
 * stand for the same value. A table built at compile time gives a type index its encoding and
 * width; writerRow hands out a row of it, and encodeValue, fillReadBackStart and sameValue each
 * switch on that row, so a new encoding needs a case in all three. Integers pass through
 * truncatedBits, which wraps where a number is too large. The messages for failed writes are
 * composed here too.
 */
#include "generator/value_codec.h"

#include <array>
#include <cmath>
#include <cstring>

#include "core/cp1251.h"

namespace vertulan {
namespace {

constexpr Extended kTwo63 = 9223372036854775808.0L;
constexpr Extended kTwo64 = 18446744073709551616.0L;

// Both arrays run parallel to kTypes, so one type index addresses either.
struct RowTable {
    std::array<WriterRow, kTypes.size()> rows{};
    std::array<bool, kTypes.size()> present{};
};

constexpr RowTable makeRows() {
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
        case ValueKind::Text:
        case ValueKind::CycleBegin:
        // These kinds have no encoded value: their slot stays absent, and writerRow answers null
        // for them.
        case ValueKind::CycleEnd: continue;
        }
        t.rows[i] = {enc, e.width};
        t.present[i] = true;
    }
    return t;
}

constexpr RowTable kRows = makeRows();

// Low byte first, whatever the machine's own order; bits above the width are dropped. 300 gives 2C
// 01 in two bytes and 2C alone in one.
void storeLow(std::uint64_t bits, int width, unsigned char* out) {
    for (int i = 0; i < width; ++i, bits >>= 8) out[i] = static_cast<unsigned char>(bits & 0xFFu);
}

std::string digits(Extended v) { return asNumber_To_String(v); }

}  // namespace

// Null for an index outside the table too. The row lives as long as the program, so callers may
// keep the pointer and compare rows by address.
const WriterRow* writerRow(int typeIndex) {
    if (typeIndex < 0 || typeIndex >= int(kRows.rows.size()) || !kRows.present[std::size_t(typeIndex)])
        return nullptr;
    return &kRows.rows[std::size_t(typeIndex)];
}

// The integer part modulo 2^64, in two's complement: -1.5 gives all ones, 2^64 + 6 gives 6, NaN
// and the infinities give 0.
std::uint64_t truncatedBits(Extended value) {
    // Only what truncates into the signed 64-bit range may be cast directly, as the cast is
    // undefined outside it. NaN fails both comparisons and falls through to the next test.
    if (value > -kTwo63 - 1 && value < kTwo63) return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    if (std::isnan(value) || std::isinf(value)) return 0;
    Extended m = std::fmod(std::trunc(value), kTwo64);  // exact
    if (m < 0) m += kTwo64;
    // The upper half does not fit a signed cast: 2^63 is taken off first and put back as the top
    // bit.
    if (m >= kTwo63) return static_cast<std::uint64_t>(static_cast<std::int64_t>(m - kTwo63)) + (1ull << 63);
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(m));
}

void encodeValue(const WriterRow& row, Extended value, unsigned char* out) {
    switch (row.encoding) {
    case Encoding::Integer: storeLow(truncatedBits(value), row.width, out); return;
    case Encoding::Single: {
        const float f = static_cast<float>(value);
        std::memcpy(out, &f, 4);
        return;
    }
    case Encoding::Double: {
        const double d = static_cast<double>(value);
        std::memcpy(out, &d, 8);
        return;
    }
    // The value proper is ten bytes; the padding a long double has in memory stays out of the
    // file.
    case Encoding::Extended: std::memcpy(out, &value, 10); return;
    case Encoding::Boolean: out[0] = value != 0 ? 1 : 0; return;
    }
}

// What a value's bytes count as where reading back delivered nothing: -1 for numbers, false for a
// Boolean. findMismatch fills the unread bytes from here.
void fillReadBackStart(const WriterRow& row, unsigned char* out) {
    switch (row.encoding) {
    case Encoding::Integer: std::memset(out, 0xFF, std::size_t(row.width)); return;
    case Encoding::Boolean: out[0] = 0; return;
    case Encoding::Single:
    case Encoding::Double:
    case Encoding::Extended: encodeValue(row, -1.0L, out); return;
    }
}

// Floating types compare as numbers, not bytes: 0.0 equals -0.0, and NaN equals nothing, itself
// included.
bool sameValue(const WriterRow& row, const unsigned char* written, const unsigned char* readBack) {
    switch (row.encoding) {
    case Encoding::Integer:
    case Encoding::Boolean: return std::memcmp(written, readBack, std::size_t(row.width)) == 0;
    case Encoding::Single: {
        float a, b;
        std::memcpy(&a, written, 4);
        std::memcpy(&b, readBack, 4);
        return a == b;
    }
    case Encoding::Double: {
        double a, b;
        std::memcpy(&a, written, 8);
        std::memcpy(&b, readBack, 8);
        return a == b;
    }
    case Encoding::Extended: {
        Extended a = 0, b = 0;
        std::memcpy(&a, written, 10);
        std::memcpy(&b, readBack, 10);
        return a == b;
    }
    }
    return false;
}

// `type` is used only by Limits and `text` only by the two CRC codes, which in turn name no block.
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
