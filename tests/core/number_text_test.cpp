/*
 * Checks how numbers are recognised, read from text and written back. Three readers differ in
 * strictness: iIs_Number accepts or refuses a whole text within a range, dString_To_Float returns
 * -1 and reports a message when it refuses, and dString_To_Number reads the longest numeric
 * beginning and gives 0 when there is none. Most tests walk a table of literal cases; others
 * compare with strtold or make a round trip through asNumber_To_String. Values are Extended, and
 * several cases depend on its 64-bit significand.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/cp1251.h"
#include "core/number_text.h"

using namespace vertulan;

namespace {

// A power of two, so it is held exactly. The neighbouring 9223372036854775809 is also distinct in
// a 64-bit significand, which lets the table below expect it to be refused as out of range.
constexpr Extended kTwo63 = 9223372036854775808.0L;

struct IsNumberCase {
    const char* text;
    Extended min, max;
    bool comma;   // accepted with "," as the system separator
    bool point;   // accepted with "."
};

// Either mark in the text is taken as the system separator. With ",", both "255,9" and "255.9"
// pass a maximum of 255 because only 255 is compared; with ".", the full 255.9 is compared and
// refused. A lone mark counts as 0, so "," fits the range 0 to 0.
const IsNumberCase kIsNumberCases[] = {
    {"12", 0, 255, true, true},
    {"255", 0, 255, true, true},
    {"256", 0, 255, false, false},
    {"-1", 0, 255, false, false},
    {"", 0, 255, false, false},
    {"+5", -kTwo63, kTwo63, false, false},
    {" 5", -kTwo63, kTwo63, false, false},
    {"5 ", -kTwo63, kTwo63, false, false},
    {"1e5", -kTwo63, kTwo63, false, false},
    {"1-2", -kTwo63, kTwo63, false, false},
    {"--1", -kTwo63, kTwo63, false, false},
    {"1,2,3", -kTwo63, kTwo63, false, false},
    {"1.2,3", -kTwo63, kTwo63, false, false},
    {"-", -kTwo63, kTwo63, false, false},
    {"12a", -kTwo63, kTwo63, false, false},
    {"0x1F", 0, 255, true, true},          // hex letters deleted: 01
    {"0xFF", 0, 0, true, true},            // 0
    {"0xG1", 0, 255, false, false},
    {",", 0, 0, true, true},
    {"-,", 0, 0, true, true},
    {"5,", 0, 5, true, true},
    {".5", 0, 1, true, true},
    {"255,9", 0, 255, true, false},        // "," checks only the digits before it
    {"255.9", 0, 255, true, false},
    {"-9223372036854775808", -kTwo63, kTwo63, true, true},
    {"9223372036854775809", -kTwo63, kTwo63, false, false},
    {"99999999999999999999999999999999", -kTwo63, kTwo63, false, false},
};

TEST(IIsNumber, Table) {
    for (const auto& c : kIsNumberCases) {
        EXPECT_EQ(iIs_Number(c.text, c.min, c.max, ','), c.comma) << "'" << c.text << "' with ,";
        EXPECT_EQ(iIs_Number(c.text, c.min, c.max, '.'), c.point) << "'" << c.text << "' with .";
    }
}

// Collects the reported messages in order, so that a test can check both their number and their
// content.
struct Recorder {
    std::vector<Message> messages;
    Reporter reporter() {
        // The callback holds a pointer to this Recorder, which therefore has to outlive it.
        return [this](const Message& m) { messages.push_back(m); };
    }
};

struct FloatCase {
    const char* text;
    Extended value;
    const char* reported;  // the text between the quotes of the message, or nullptr for none
};

// The refused texts all give -1, which is also a legitimate number, so only the message marks a
// failure. Blanks are trimmed before the report: three spaces are quoted as an empty text. The
// range ends at 2^63, so 10000000000000000000 is refused although it is all digits.
const FloatCase kFloatCases[] = {
    {" 12,5 ", 12.5L, nullptr},
    {"12.5", 12.5L, nullptr},
    {"-7", -7, nullptr},
    {",", 0, nullptr},
    {"-.", 0, nullptr},
    {"0x1F", 1, nullptr},      // valued as the digits its check saw
    {"0x1,5", 1.5L, nullptr},
    {"9223372036854775808", kTwo63, nullptr},
    {"abc", -1, "abc"},
    {"   ", -1, ""},
    {"10000000000000000000", -1, "10000000000000000000"},
    {"1e5", -1, "1e5"},
};

TEST(DStringToFloat, TableUnderBothSeparators) {
    for (char sep : {',', '.'}) {
        for (const auto& c : kFloatCases) {
            // A fresh recorder for each case keeps the message count below from including earlier
            // failures.
            Recorder r;
            EXPECT_EQ(dString_To_Float(c.text, sep, r.reporter()), c.value) << c.text << " sep " << sep;
            if (c.reported == nullptr) {
                EXPECT_TRUE(r.messages.empty()) << c.text;
                continue;
            }
            // This has to stop the test on failure, because messages[0] is read below.
            ASSERT_EQ(r.messages.size(), 1u) << c.text;
            // The message is expected to show decimal marks as the current separator, so "1,2"
            // would be looked for as "1.2" when sep is a point.
            std::string shown = c.reported;
            for (char& ch : shown)
                if (ch == ',' || ch == '.') ch = sep;
            EXPECT_EQ(r.messages[0], notANumberMessage(shown));
        }
    }
}

TEST(DStringToFloat, MessageText) {
    const Message m = notANumberMessage("abc");
    EXPECT_EQ(m.caption, W("Сообщение функции dString_To_Float."));
    EXPECT_EQ(m.text, W("Входные данные 'abc' не являются числом. Вместо него возвращено -1."));
    EXPECT_EQ(m.icon, Icon::Error);
}

TEST(DStringToFloat, IsNotFooledByTheProcessLocale) {
    // The window sets the user's locale; reading must still take "." only.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string that the pointer refers to.
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "ru_RU.UTF-8")) {
        // Build the locale into a private folder when the system has only its sources.
        const std::string dir = testing::TempDir() + "vertulan_locales";
        const std::string cmd = "mkdir -p " + dir + " && localedef -i ru_RU -f UTF-8 " + dir +
                                "/ru_RU.UTF-8 >/dev/null 2>&1";
        // LOCPATH makes glibc look for locales in the private folder, so the second setlocale call
        // can find the one just built.
        if (std::system(cmd.c_str()) == 0) setenv("LOCPATH", dir.c_str(), 1);
        if (!std::setlocale(LC_NUMERIC, "ru_RU.UTF-8")) GTEST_SKIP() << "no Russian locale can be had";
    }
    // Proves that the comma locale is really active; under a point locale the two checks below
    // would show nothing.
    ASSERT_EQ(*std::localeconv()->decimal_point, ',');
    // A reader that followed the locale would stop at the point and return 1.
    EXPECT_EQ(dString_To_Number("1.5"), 1.5L);
    EXPECT_EQ(asNumber_To_String(0.5L), "0.5");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

struct NumberCase {
    const char* text;
    Extended value;
    std::size_t length;  // how much of the text is read (numberLength)
};

// The length counts skipped blanks, so " 7" gives 2. An exponent without digits is left out: "1e+"
// is read as 1 with length 1. An exponent too large gives infinity and one too small gives 0, yet
// their whole text still counts as read.
const NumberCase kNumberCases[] = {
    {"1.5", 1.5L, 3}, {"1,5", 1, 1}, {"12abc", 12, 2}, {" 7", 7, 2}, {"0x1F", 0, 1}, {"", 0, 0}, {"x", 0, 0},
    {"+3", 3, 2}, {"-2.5e2", -250, 6}, {"1e", 1, 1}, {"1e+", 1, 1}, {".5", 0.5L, 2}, {"5.", 5, 2}, {"-", 0, 0},
    {".", 0, 0}, {"1.2.3", 1.2L, 3}, {"1e5000", HUGE_VALL, 6}, {"1e-5000", 0, 7},
    {"-9223372036854775808", -kTwo63, 20}, {"0,5", 0, 1}, {"7 ", 7, 1},
    // Only blanks are skipped before the number; a control character ends it.
    {"   7", 7, 4}, {"\t7", 0, 0}, {"\n7", 0, 0}, {"\r7", 0, 0}, {"\x01" "7", 0, 0}, {" \t7", 0, 0},
};

// Whole numbers of every length up to the longest text: the value strtold
// gives in the "C" locale, the sign of zero too.
TEST(DStringToNumber, WholeNumbersAreStrtoldsValues) {
    // The longer texts exceed 64 significant bits and so test rounding: 18446744073709551617 is
    // 2^64 + 1, which Extended cannot hold.
    const char* const texts[] = {
        "0", "-0", "+0", "007", "-007", "1", "255", "-128", "65535", "4294967295", "9007199254740993",
        "9223372036854775807", "-9223372036854775808", "9999999999999999999", "-9999999999999999999",
        "10000000000000000000", "18446744073709551615", "18446744073709551616", "-18446744073709551617",
        "123456789012345678901234567890", "99999999999999999999999999999999999999", "  42", "42abc", "42.",
        "+9999999999999999999",
    };
    for (const char* text : texts) {
        const std::string_view t(text);
        const std::size_t start = t.find_first_not_of(' ');
        const std::size_t n = numberLength(t);
        // numberLength counts from the start of the text, blanks included, so they are subtracted:
        // "  42" has start 2 and n 4, leaving two characters. The copy also gives strtold the
        // terminating zero it needs.
        const std::string number(t.substr(start, n - start));
        const Extended expected = std::strtold(number.c_str(), nullptr);
        const Extended value = dString_To_Number(text);
        EXPECT_EQ(value, expected) << text;
        // Equality treats -0 and 0 as the same, so the sign of "-0" needs its own check.
        EXPECT_EQ(std::signbit(value), std::signbit(expected)) << text;
    }
}

TEST(DStringToNumber, Table) {
    for (const auto& c : kNumberCases) {
        EXPECT_EQ(dString_To_Number(c.text), c.value) << c.text;
        EXPECT_EQ(numberLength(c.text), c.length) << c.text;
    }
}

struct ToStringCase {
    Extended value;
    const char* text;
};

// Fixed notation reaches down to 0.0001, and 0.00001 switches to "1E-5". Negative zero loses its
// sign here, although reading "-0" keeps it.
const ToStringCase kToStringCases[] = {
    {-kTwo63, "-9223372036854775808"},
    {kTwo63, "9223372036854775808"},
    {255, "255"},
    {0.5L, "0.5"},
    {-0.0L, "0"},
    {0, "0"},
    {0.25L, "0.25"},
    {0.0001L, "0.0001"},
    {0.00001L, "1E-5"},
    {-0.000015L, "-1.5E-5"},
    {0x1p100L, "1267650600228229401496703205376"},  // whole numbers keep every digit
    {18446744073709551615.0L, "18446744073709551615"},
    {HUGE_VALL, "INF"},
    {-HUGE_VALL, "-INF"},
};

TEST(AsNumberToString, Table) {
    for (const auto& c : kToStringCases) EXPECT_EQ(asNumber_To_String(c.value), c.text);
    EXPECT_EQ(asNumber_To_String(std::nanl("")), "NAN");
}

TEST(AsNumberToString, ShortestTextReadsBackExactly) {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> unit(-1, 1);
    for (int i = 0; i < 20000; ++i) {
        // Magnitudes run from about 1e-20 up to 1e19. The small second term disturbs the low bits,
        // so that the values are not just scaled doubles.
        Extended v = Extended(unit(rng)) * std::pow(10.0L, int(rng() % 40) - 20) + Extended(unit(rng)) * 1e-19L;
        const std::string text = asNumber_To_String(v);
        // Exact equality is intended: the text must carry enough digits to restore the last bit of
        // the significand.
        EXPECT_EQ(dString_To_Number(text), v) << text;
        // The same limit as in the table above; from here up to the largest values generated, no
        // exponent may appear.
        if (std::fabs(v) >= 0.0001L) {
            EXPECT_EQ(text.find('E'), std::string::npos) << text;
        }
    }
}

}  // namespace
