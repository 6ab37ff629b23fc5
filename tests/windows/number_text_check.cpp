// A Windows program, run under Wine by the tests: number texts read to the
// same 80-bit values in the "C" locale and under a locale whose decimal point
// is "," (Windows has no strtold_l to pin the locale). Exit status 0 when they do.
#include <clocale>
#include <cstdio>
#include <cstring>

#include "core/number_text.h"

namespace {

struct Case {
    const char* text;
    long double value;
};

// Values that need all 64 bits of the mantissa, and both ends of the exponent.
constexpr Case kCases[] = {
    {"1.5", 1.5L},
    {"-0.1", -0.1L},
    {"123456789012345678.25", 123456789012345678.25L},
    {"9223372036854775807", 9223372036854775807.0L},
    {"0.3333333333333333333333", 0.3333333333333333333333L},
    {"1.18973149535723176502e4932", 1.18973149535723176502e4932L},
    {"3.6e-4951", 3.6e-4951L},
};

int checkAll(const char* where) {
    int failures = 0;
    for (const Case& c : kCases) {
        const long double read = vertulan::dString_To_Number(c.text);
        if (std::memcmp(&read, &c.value, 10) != 0) {
            std::printf("%s: %s read as %.21Lg\n", where, c.text, read);
            ++failures;
        }
    }
    return failures;
}

}  // namespace

int main() {
    int failures = checkAll("C");
    const char* locale = std::setlocale(LC_ALL, "Russian_Russia.1251");
    if (!locale || std::strcmp(std::localeconv()->decimal_point, ",") != 0) {
        std::printf("no locale with a decimal comma\n");
        return 1;
    }
    failures += checkAll(locale);
    std::printf("%d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
