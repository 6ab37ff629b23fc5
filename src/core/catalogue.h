#pragma once
// The 31 type choices: one table that the limits, the fill panel, the size
// estimate and the writer all read.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/number_text.h"

namespace vertulan {

enum class ValueKind : std::uint8_t {
    SignedInt,    // two's complement, truncated toward zero
    UnsignedInt,  // unsigned, truncated toward zero
    Single,       // IEEE 754 binary32
    Double,       // IEEE 754 binary64
    Extended,     // x87 80-bit, its own ten bytes
    Boolean,      // one byte, 0 or 1
    Text,         // "String" and "AnsiString"
    ZeroByte,     // "NULL-терминатор (1Б)"
    CycleBegin,
    CycleEnd,
};

// The fill methods, in the order of the fill panel; the counter ("Счётчик")
// is this program's own and comes after the four of the algorithm format, and
// so do the two fields computed from the bytes of other blocks: a checksum
// ("Контрольная сумма") and a length ("Длина"), and a signal ("Функция":
// sine, triangle, square or saw, with noise).
enum class FillMethod : std::uint8_t { Fixed, Iteration, Symbols, Random, Counter, Checksum, Length, Function };

// How many methods before the computed fields: the first five. The window's
// fill panel has a choice for every method (panelMethod).
inline constexpr int kPanelMethodCount = 5;

using MethodSet = std::uint8_t;
constexpr MethodSet methodBit(FillMethod m) { return MethodSet(1u << unsigned(m)); }
inline constexpr MethodSet kFIR = methodBit(FillMethod::Fixed) | methodBit(FillMethod::Iteration) |
                                  methodBit(FillMethod::Random);
// The number types that count and hold a signal: every integer and floating
// type ("Bool" holds only 0 and 1, which no counter or signal needs).
inline constexpr MethodSet kFIRC = kFIR | methodBit(FillMethod::Counter) | methodBit(FillMethod::Function);
// The integer types also hold a checksum or a length.
inline constexpr MethodSet kInteger = kFIRC | methodBit(FillMethod::Checksum) | methodBit(FillMethod::Length);
inline constexpr MethodSet kSR = methodBit(FillMethod::Symbols) | methodBit(FillMethod::Random);
inline constexpr MethodSet kR = methodBit(FillMethod::Random);

struct TypeEntry {
    std::string_view code_utf8;  // the caption of the radio button; the type's identity
    std::string_view radio;      // object name of the radio button
    int width;                   // bytes of one value (one character for texts)
    ValueKind kind;
    Extended minimum;
    Extended maximum;
    int group;                   // fill panel group 1..6
    MethodSet methods;
};

inline constexpr Extended kI32Min = -2147483648.0L, kI32Max = 2147483647.0L, kU32Max = 4294967295.0L;
inline constexpr Extended kI64Min = -9223372036854775808.0L, kI64Max = 9223372036854775807.0L;
inline constexpr Extended kU64Max = 9223372036854775808.0L;  // 2^63, not 2^64 - 1
inline constexpr Extended kFloatMin = -9223372036854775808.0L, kFloatMax = 9223372036854775808.0L;

using VK = ValueKind;
inline constexpr std::array<TypeEntry, 31> kTypes{{
    {"Signed Int", "RadioButton_Signed_Int", 4, VK::SignedInt, kI32Min, kI32Max, 1, kInteger},
    {"Unsigned Int", "RadioButton_Unsigned_Int", 4, VK::UnsignedInt, 0, kU32Max, 1, kInteger},
    {"Short Signed Int", "RadioButton_Short_Signed_Int", 2, VK::SignedInt, -32768, 32767, 1, kInteger},
    {"Short Unsigned Int", "RadioButton_Short_Unsigned_Int", 2, VK::UnsignedInt, 0, 65535, 1, kInteger},
    {"Long Signed Int", "RadioButton_Long_Signed_Int", 4, VK::SignedInt, kI32Min, kI32Max, 1, kInteger},
    {"Long Unsigned Int", "RadioButton_Long_Unsigned_Int", 4, VK::UnsignedInt, 0, kU32Max, 1, kInteger},
    {"Long Long Signed Int", "RadioButton_Long_Long_Signed_Int", 8, VK::SignedInt, kI64Min, kI64Max, 1, kInteger},
    {"Long Long Unsigned Int", "RadioButton_Long_Long_Unsigned_Int", 8, VK::UnsignedInt, 0, kU64Max, 1, kInteger},
    {"Signed Long", "RadioButton_Signed_Long", 4, VK::SignedInt, kI32Min, kI32Max, 1, kInteger},
    {"Unsigned Long", "RadioButton_Unsigned_Long", 4, VK::UnsignedInt, 0, kU32Max, 1, kInteger},
    {"Signed Long Long", "RadioButton_Signed_Long_Long", 8, VK::SignedInt, kI64Min, kI64Max, 1, kInteger},
    {"Unsigned Long Long", "RadioButton_Unsigned_Long_Long", 8, VK::UnsignedInt, 0, kU64Max, 1, kInteger},
    {"Float", "RadioButton_Float", 4, VK::Single, kFloatMin, kFloatMax, 1, kFIRC},
    {"Float Long", "RadioButton_Float_Long", 4, VK::Single, kFloatMin, kFloatMax, 1, kFIRC},
    {"Float Long Long", "RadioButton_Float_Long_Long", 4, VK::Single, kFloatMin, kFloatMax, 1, kFIRC},
    {"Double", "RadioButton_Double", 8, VK::Double, kFloatMin, kFloatMax, 1, kFIRC},
    {"Long Double", "RadioButton_Long_Double", 10, VK::Extended, kFloatMin, kFloatMax, 1, kFIRC},
    {"Single", "RadioButton_Single", 4, VK::Single, kFloatMin, kFloatMax, 4, kFIRC},
    {"Signed __Int64", "RadioButton_Signed_Int64", 8, VK::SignedInt, kI64Min, kI64Max, 1, kInteger},
    {"Unsigned __Int64", "RadioButton_Unsigned_Int64", 8, VK::UnsignedInt, 0, kU64Max, 1, kInteger},
    {"Word", "RadioButton_WORD", 2, VK::UnsignedInt, 0, 65535, 1, kInteger},
    {"DWord", "RadioButton_DWORD", 4, VK::UnsignedInt, 0, kU32Max, 1, kInteger},
    {"Bool", "RadioButton_Bool", 1, VK::Boolean, 0, 1, 4, kFIR},
    {"Byte", "RadioButton_BYTE", 1, VK::UnsignedInt, 0, 255, 4, kInteger},
    {"Signed Char", "RadioButton_Signed_Char", 1, VK::SignedInt, -128, 127, 5, kInteger},
    {"Unsigned Char", "RadioButton_Unsigned_Char", 1, VK::UnsignedInt, 0, 255, 5, kInteger},
    {"String", "RadioButton_String", 1, VK::Text, 0, 0, 2, kSR},
    {"AnsiString", "RadioButton_AnsiString", 1, VK::Text, 0, 0, 2, kSR},
    {"NULL-терминатор (1Б)", "RadioButton_NULL", 1, VK::ZeroByte, 0, 0, 6, kR},
    {"Начало ЦИКЛа", "RadioButton_Cycle_Begin", 0, VK::CycleBegin, 0, 0, 3, 0},
    {"Конец ЦИКЛа", "RadioButton_Cycle_End", 0, VK::CycleEnd, 0, 0, 3, 0},
}};

// Indexes of the rows that other code names.
inline constexpr int kTypeSignedInt = 0;
inline constexpr int kTypeString = 26;
inline constexpr int kTypeAnsiString = 27;
inline constexpr int kTypeNull = 28;
inline constexpr int kTypeCycleBegin = 29;
inline constexpr int kTypeCycleEnd = 30;
inline constexpr int kTypeCount = int(kTypes.size());

// The type code of row `index` in 1251 bytes.
const std::string& typeCode(int index);

// The row whose code equals `code` (1251, byte for byte), or -1.
int findType(std::string_view code);

// The row of `code` (its byte order's suffix apart), or nullptr for an
// unrecognised code.
const TypeEntry* typeEntry(std::string_view code);

// The byte order of a block: the file's (which --big-endian sets), or one of
// its own, named by " BE" or " LE" at the end of its type code ("Word BE",
// "Long Double LE"). Only the number types take one; a code of the catalogue
// without a suffix is the file's order, as it always was.
enum class ByteOrder : std::uint8_t { File, Big, Little };

struct TypeCodeParts {
    int index = -1;                  // catalogue row, -1 for an unrecognised code
    ByteOrder order = ByteOrder::File;
};

// The row and the order that `code` (1251) names.
TypeCodeParts splitTypeCode(std::string_view code);

// Whether blocks of row `index` may have an order of their own: the integer,
// floating and Bool types.
bool takesByteOrder(int index);

// " BE", " LE", or "" for the file's order.
std::string_view orderSuffix(ByteOrder order);

// The type's minimum (`maximum` false) or maximum as text; "0" for both when
// the code is unrecognised.
std::string asGet_Limit(std::string_view code, bool maximum);

// The caption of a fill method in 1251: "Фиксированное значение", ...
const std::string& methodCaption(FillMethod method);

// Whether the window's fill panel has a choice for the method: every one.
constexpr bool panelMethod(FillMethod) { return true; }

// The method whose caption equals `caption`, if any, among those the
// window's fill panel can show (panelMethod).
std::optional<FillMethod> findMethod(std::string_view caption);

// The method whose caption equals `caption`, if any, among all of them: the
// record's method as a run reads it.
std::optional<FillMethod> findRecordMethod(std::string_view caption);

// "(без метода)", the method field of the two cycle codes.
const std::string& noMethodCaption();

}  // namespace vertulan
