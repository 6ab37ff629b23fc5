/*
 * Checks the type table and the fill-method captions against literal expectations and against each
 * other. Lookups are tested in both directions: the code of a row must find that row, and the
 * caption of a method must find that method. Codes and captions are Windows-1251 text, so expected
 * Russian strings pass through W, which converts the UTF-8 of the source. The method mask of a row
 * is compared with its value kind, so a new row has to set the two consistently.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/catalogue.h"
#include "core/cp1251.h"

using namespace vertulan;

namespace {

struct LimitCase {
    const char* code;  // UTF-8
    const char* min;
    const char* max;
};

// A pair of "0" does not tell a known type from an unknown one: "AnsiString" is a real row and has
// the same limits as the unrecognised "signed int". The 64-bit unsigned rows and the floating rows
// share the upper limit 2^63.
const LimitCase kLimitCases[] = {
    {"Signed Int", "-2147483648", "2147483647"},
    {"Unsigned Int", "0", "4294967295"},
    {"Short Signed Int", "-32768", "32767"},
    {"Short Unsigned Int", "0", "65535"},
    {"Long Long Signed Int", "-9223372036854775808", "9223372036854775807"},
    {"Long Long Unsigned Int", "0", "9223372036854775808"},
    {"Unsigned Long Long", "0", "9223372036854775808"},
    {"Unsigned __Int64", "0", "9223372036854775808"},
    {"Float", "-9223372036854775808", "9223372036854775808"},
    {"Long Double", "-9223372036854775808", "9223372036854775808"},
    {"Single", "-9223372036854775808", "9223372036854775808"},
    {"Word", "0", "65535"},
    {"DWord", "0", "4294967295"},
    {"Bool", "0", "1"},
    {"Byte", "0", "255"},
    {"Signed Char", "-128", "127"},
    {"Unsigned Char", "0", "255"},
    {"AnsiString", "0", "0"},
    {"NULL-терминатор (1Б)", "0", "0"},
    {"Начало ЦИКЛа", "0", "0"},
    {"signed int", "0", "0"},   // letter case matters: unrecognised
    {"", "0", "0"},
};

TEST(AsGetLimit, Table) {
    for (const auto& c : kLimitCases) {
        EXPECT_EQ(asGet_Limit(W(c.code), false), c.min) << c.code;
        EXPECT_EQ(asGet_Limit(W(c.code), true), c.max) << c.code;
    }
}

TEST(Catalogue, EveryLimitReadsBackExactly) {
    for (int i = 0; i < kTypeCount; ++i) {
        const auto& code = typeCode(i);
        // The limits come as text, so they are parsed before the comparison, which is exact.
        // 9223372036854775807 needs 63 significant bits; a 53-bit double on the way would turn it
        // into 9223372036854775808.
        EXPECT_EQ(dString_To_Number(asGet_Limit(code, false)), kTypes[i].minimum) << i;
        EXPECT_EQ(dString_To_Number(asGet_Limit(code, true)), kTypes[i].maximum) << i;
    }
}

TEST(Catalogue, RowsAreDistinctAndConsistent) {
    std::set<std::string> codes, radios;
    for (int i = 0; i < kTypeCount; ++i) {
        const TypeEntry& t = kTypes[i];
        codes.insert(typeCode(i));
        radios.insert(std::string(t.radio));
        // A lookup gives one index for a code, so if two rows shared a code, at least one of them
        // would fail here.
        EXPECT_EQ(findType(typeCode(i)), i);
        EXPECT_GE(t.group, 1);
        EXPECT_LE(t.group, 6);
        switch (t.kind) {
            case ValueKind::SignedInt:
                // Two's complement range: a maximum of 127 requires a minimum of -128.
                EXPECT_EQ(t.minimum, -t.maximum - 1) << t.code_utf8;
                break;
            case ValueKind::UnsignedInt:
            case ValueKind::Boolean:
                EXPECT_EQ(t.minimum, 0) << t.code_utf8;
                break;
            default:
                break;
        }
    }
    // Adding a type means raising both counts. A radio name used twice would leave its set smaller
    // than the number of rows.
    EXPECT_EQ(codes.size(), 31u);
    EXPECT_EQ(radios.size(), 31u);
    EXPECT_EQ(typeCode(kTypeString), "String");
    EXPECT_EQ(typeCode(kTypeAnsiString), "AnsiString");
    EXPECT_EQ(typeCode(kTypeNull), W("NULL-терминатор (1Б)"));
    EXPECT_EQ(typeCode(kTypeCycleBegin), W("Начало ЦИКЛа"));
    EXPECT_EQ(typeCode(kTypeCycleEnd), W("Конец ЦИКЛа"));
    EXPECT_EQ(kTypes[kTypeCycleBegin].width, 0);
    EXPECT_EQ(typeEntry("Long Double")->width, 10);
    // The width belongs to the row and cannot be inferred from the words of the code.
    EXPECT_EQ(typeEntry("Float Long Long")->width, 4);
    // An unknown code gives a null pointer, so a caller must check before reading the entry.
    EXPECT_EQ(typeEntry("nope"), nullptr);
}

TEST(Catalogue, MethodCaptions) {
    EXPECT_EQ(methodCaption(FillMethod::Fixed), W("Фиксированное значение"));
    EXPECT_EQ(methodCaption(FillMethod::Iteration), W("Последовательный перебор"));
    EXPECT_EQ(methodCaption(FillMethod::Symbols), W("Строка символов"));
    EXPECT_EQ(methodCaption(FillMethod::Random), W("Произвольно чисел/символов"));
    EXPECT_EQ(noMethodCaption(), W("(без метода)"));
    for (auto m : {FillMethod::Fixed, FillMethod::Iteration, FillMethod::Symbols, FillMethod::Random})
        EXPECT_EQ(findMethod(methodCaption(m)), m);
    EXPECT_EQ(findMethod(noMethodCaption()), std::nullopt);
}

// The two computed fields are read from records, for the integer types only;
// the window's panel (findMethod) knows every method but them.
TEST(Catalogue, ComputedFieldMethods) {
    EXPECT_EQ(methodCaption(FillMethod::Checksum), W("Контрольная сумма"));
    EXPECT_EQ(methodCaption(FillMethod::Length), W("Длина"));
    // Relies on the methods being numbered from 0 without gaps and on Function being the last; a
    // method added after it is not covered until this bound moves.
    for (int m = 0; m <= int(FillMethod::Function); ++m) {
        const auto method = FillMethod(m);
        EXPECT_EQ(findRecordMethod(methodCaption(method)), method) << m;
        const bool computed = method == FillMethod::Checksum || method == FillMethod::Length;
        EXPECT_EQ(findMethod(methodCaption(method)), computed ? std::nullopt : std::optional<FillMethod>(method)) << m;
    }
    EXPECT_EQ(findRecordMethod(noMethodCaption()), std::nullopt);
    for (const TypeEntry& t : kTypes) {
        // Boolean is a separate kind, so a checksum or length bit on such a row fails the test.
        const bool integer = t.kind == ValueKind::SignedInt || t.kind == ValueKind::UnsignedInt;
        EXPECT_EQ((t.methods & methodBit(FillMethod::Checksum)) != 0, integer) << t.code_utf8;
        EXPECT_EQ((t.methods & methodBit(FillMethod::Length)) != 0, integer) << t.code_utf8;
    }
}

// The signal ("Функция") for every number type but "Bool", in records and in
// the window's panel; its caption is the one its kernel reads.
TEST(Catalogue, FunctionMethod) {
    EXPECT_EQ(methodCaption(FillMethod::Function), W("Функция"));
    EXPECT_EQ(findMethod(W("Функция")), FillMethod::Function);
    for (const TypeEntry& t : kTypes) {
        // A new numeric kind must be added to this list, or its rows will be expected to lack the
        // signal.
        const bool number = t.kind == ValueKind::SignedInt || t.kind == ValueKind::UnsignedInt ||
                            t.kind == ValueKind::Single || t.kind == ValueKind::Double || t.kind == ValueKind::Extended;
        EXPECT_EQ((t.methods & methodBit(FillMethod::Function)) != 0, number) << t.code_utf8;
    }
}

}  // namespace
