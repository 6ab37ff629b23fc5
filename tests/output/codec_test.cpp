// The binary form of every numeric type row and the failure texts.
#include <gtest/gtest.h>

#include <cstring>

#include "output/file_support.h"
#include "output/value_codec.h"

namespace vertulan {
namespace {

using testing::hex;

// Pins how numeric values become bytes and what is said when writing them fails. A type name goes
// through findType to writerRow, and the row found there steers the rest: encodeValue,
// fillReadBackStart and sameValue all take it. Byte results are compared as spaced hex text, so a
// failure shows the byte order too. The tests share no state that one of them changes.
std::string encoded(std::string_view typeUtf8, Extended v) {
    const int index = findType(W(typeUtf8));
    // Types without a numeric form have no row. The words returned for them can't equal hex text,
    // so a misspelt name in a table fails as a readable mismatch.
    const WriterRow* row = writerRow(index);
    if (!row) return "no row";
    // Has room for the widest row, the 10 bytes of Long Double; bytes behind the row's width are
    // not looked at.
    unsigned char out[16];
    encodeValue(*row, v, out);
    return hex(std::string_view(reinterpret_cast<char*>(out), std::size_t(row->width)));
}

struct RowCase {
    const char* type;
    int width;
    Encoding encoding;
};

TEST(WriterRows, EveryNumericTypeHasItsWidthAndForm) {
    const RowCase rows[] = {
        {"Signed Int", 4, Encoding::Integer},         {"Unsigned Int", 4, Encoding::Integer},
        {"Short Signed Int", 2, Encoding::Integer},   {"Short Unsigned Int", 2, Encoding::Integer},
        {"Long Signed Int", 4, Encoding::Integer},    {"Long Unsigned Int", 4, Encoding::Integer},
        {"Long Long Signed Int", 8, Encoding::Integer}, {"Long Long Unsigned Int", 8, Encoding::Integer},
        {"Signed Long", 4, Encoding::Integer},        {"Unsigned Long", 4, Encoding::Integer},
        {"Signed Long Long", 8, Encoding::Integer},   {"Unsigned Long Long", 8, Encoding::Integer},
        {"Float", 4, Encoding::Single},               {"Float Long", 4, Encoding::Single},
        {"Float Long Long", 4, Encoding::Single},     {"Double", 8, Encoding::Double},
        {"Long Double", 10, Encoding::Extended},      {"Signed __Int64", 8, Encoding::Integer},
        {"Unsigned __Int64", 8, Encoding::Integer},   {"Word", 2, Encoding::Integer},
        {"DWord", 4, Encoding::Integer},              {"Bool", 1, Encoding::Boolean},
        {"Byte", 1, Encoding::Integer},               {"Single", 4, Encoding::Single},
        {"Signed Char", 1, Encoding::Integer},        {"Unsigned Char", 1, Encoding::Integer},
        {"NULL-терминатор (1Б)", 1, Encoding::Integer},
    };
    // 27 is also the number of entries in the table above. Counting over all indexes catches a
    // numeric type added without an entry here, which the loop over the table alone would miss.
    int numeric = 0;
    for (int i = 0; i < kTypeCount; ++i) numeric += writerRow(i) != nullptr;
    EXPECT_EQ(numeric, 27);
    for (const RowCase& c : rows) {
        SCOPED_TRACE(c.type);
        const WriterRow* row = writerRow(findType(W(c.type)));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->width, c.width);
        EXPECT_EQ(row->encoding, c.encoding);
    }
    for (const char* none : {"String", "AnsiString", "Начало ЦИКЛа", "Конец ЦИКЛа"})
        EXPECT_EQ(writerRow(findType(W(none))), nullptr) << none;
    // One below and one past the valid indexes must give null, since encoded passes on what
    // findType returns without a check of its own.
    EXPECT_EQ(writerRow(-1), nullptr);
    EXPECT_EQ(writerRow(kTypeCount), nullptr);
}

struct BytesCase {
    const char* type;
    Extended value;
    const char* bytes;
};

TEST(EncodeValue, WritesTheBytesOfEachConversion) {
    const BytesCase cases[] = {
        {"Long Double", -1, "00 00 00 00 00 00 00 80 FF BF"},
        {"Float", 16777217, "00 00 80 4B"},  // 2^24 + 1 rounds to 2^24
        {"Unsigned Long Long", 9223372036854775808.0L, "00 00 00 00 00 00 00 80"},
        {"Signed Long Long", -1, "FF FF FF FF FF FF FF FF"},
        {"Bool", 0.5L, "01"},
        {"Bool", 0, "00"},
        {"Signed Char", 200, "C8"},
        {"Short Unsigned Int", 1.9L, "01 00"},
        {"Short Unsigned Int", -1.9L, "FF FF"},
        {"Signed Int", 0x12345678, "78 56 34 12"},
        {"Double", 0.25L, "00 00 00 00 00 00 D0 3F"},
        {"Single", 1.5L, "00 00 C0 3F"},
        {"Byte", 256 + 7, "07"},
        // Negative values of the unsigned 64-bit types are taken modulo 2^64.
        {"Unsigned __Int64", -1, "FF FF FF FF FF FF FF FF"},
        {"Long Long Unsigned Int", -2, "FE FF FF FF FF FF FF FF"},
        {"Unsigned Long Long", 18446744073709551615.0L, "FF FF FF FF FF FF FF FF"},
        {"NULL-терминатор (1Б)", 0, "00"},
    };
    for (const BytesCase& c : cases) EXPECT_EQ(encoded(c.type, c.value), c.bytes) << c.type << " " << double(c.value);
}

// Converting a floating value outside the target's range to an integer is undefined in C++, so
// these cases pin what comes out there. -2^64 - 4096 taken modulo 2^64 is 2^64 - 4096, which ~0ull
// - 4095 spells; values that are not finite give 0.
TEST(TruncatedBits, IsTheValueModulo2To64AndNeverUndefined) {
    const struct {
        Extended v;
        std::uint64_t bits;
    } cases[] = {
        {0, 0},
        {-0.9L, 0},
        {1.9L, 1},
        {-9223372036854775808.0L, 0x8000000000000000ull},
        {9223372036854775808.0L, 0x8000000000000000ull},
        {18446744073709551616.0L, 0},                // 2^64
        {18446744073709551616.0L + 4096, 4096},      // beyond 2^64: low bits
        {-18446744073709551616.0L - 4096, ~0ull - 4095},
        {std::numeric_limits<Extended>::quiet_NaN(), 0},
        {std::numeric_limits<Extended>::infinity(), 0},
        {-std::numeric_limits<Extended>::infinity(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(truncatedBits(c.v), c.bits) << double(c.v);
}

TEST(ReadBack, StartValuesAndComparisonFollowTheRowsKind) {
    unsigned char buf[16];
    // The integer row starts as -1 with all bits set, Bool as 0 and Double as -1.0, which is
    // 0xBFF0000000000000. The buffer is reused, so only the bytes of the row just filled count.
    fillReadBackStart(*writerRow(findType(W("Signed Int"))), buf);
    EXPECT_EQ(hex({reinterpret_cast<char*>(buf), 4}), "FF FF FF FF");
    fillReadBackStart(*writerRow(findType(W("Bool"))), buf);
    EXPECT_EQ(buf[0], 0);
    fillReadBackStart(*writerRow(findType(W("Double"))), buf);
    EXPECT_EQ(hex({reinterpret_cast<char*>(buf), 8}), "00 00 00 00 00 00 F0 BF");

    // Floating rows compare as numbers: 0 and -0 are the same value.
    const WriterRow& dbl = *writerRow(findType(W("Double")));
    unsigned char plus[8], minus[8];
    encodeValue(dbl, 0.0L, plus);
    encodeValue(dbl, -0.0L, minus);
    EXPECT_TRUE(sameValue(dbl, plus, minus));
    const WriterRow& i64 = *writerRow(findType(W("Signed __Int64")));
    // Read as integers the same 8 bytes are 0 and 0x8000000000000000, because -0.0 differs from
    // 0.0 in its top bit, so an integer row must tell them apart.
    EXPECT_FALSE(sameValue(i64, plus, minus));
}

TEST(WriteErrorMessage, HasTheTextOfEachCode) {
    const struct {
        WriteError code;
        const char* text;
    } cases[] = {
        {WriteError::Limits, "Несоответствие типа данных (Signed Char) и числа (300), блок №5."},
        {WriteError::NotWritten, "Поток не смог записать данные (300), блок №5. Возможно, нет места на диске."},
        {WriteError::EmptyString, "Пустая строка, блок №5."},
        {WriteError::Mismatch, "Поток смог записать данные, но они неправильные (300), блок №5. Причины неизвестны."},
        {WriteError::CrcBegin, "Поток не смог записать CRC32 в начало файла (ABCD0123). Причины неизвестны."},
        {WriteError::CrcEnd, "Поток не смог записать CRC32 в конец файла (ABCD0123). Причины неизвестны."},
    };
    // Each call passes all the arguments, and the code decides which are printed: Limits shows
    // type, value and block, EmptyString the block alone, the two CRC codes just the CRC text.
    for (const auto& c : cases) {
        const Message m = writeErrorMessage(c.code, W("Signed Char"), "ABCD0123", 5, 300);
        EXPECT_EQ(cp1251_to_utf8(m.text), c.text);
        EXPECT_EQ(cp1251_to_utf8(m.caption), "Ошибка!");
        EXPECT_EQ(m.icon, Icon::Error);
    }
    EXPECT_EQ(cp1251_to_utf8(writeErrorMessage(WriteError::NotWritten, "", "", 0, 2.5L).text),
              "Поток не смог записать данные (2.5), блок №0. Возможно, нет места на диске.");
}

}  // namespace
}  // namespace vertulan
