#include "core/number_text.h"

#include <charconv>
#include <cstdint>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "core/cp1251.h"
#include "core/text.h"

namespace vertulan {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// strtold in the "C" locale, whatever the process locale says: the callers hand
// it only texts that match the plain decimal grammar, never "inf", "nan" or hex.
Extended readDecimal(const std::string& text) {
#ifdef _WIN32
    // Windows has no strtold_l. mingw-w64's own strtold reads all 64 bits of the
    // mantissa but takes the decimal point of the current locale, so the text's
    // "." becomes that point.
    const char* point = std::localeconv()->decimal_point;
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos || !point || std::strcmp(point, ".") == 0)
        return std::strtold(text.c_str(), nullptr);
    std::string local = text;
    local.replace(dot, 1, point);
    return std::strtold(local.c_str(), nullptr);
#else
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return strtold_l(text.c_str(), nullptr, c_locale);
#endif
}

// The copy iIs_Number examines: hex letters deleted when the text holds "0x",
// then "," and "." mapped to the separator.
std::string checkedCopy(std::string_view text, char separator) {
    std::string copy(text);
    if (copy.find("0x") != std::string::npos || copy.find("0X") != std::string::npos) {
        for (const char* letter : {"x", "X", "a", "A", "b", "B", "c", "C", "d", "D", "e", "E", "f", "F"})
            copy = asStr_Replace(copy, letter, "");
    }
    const std::string sep(1, separator);
    copy = asStr_Replace(copy, ",", sep);
    copy = asStr_Replace(copy, ".", sep);
    return copy;
}

bool matchesGrammar(std::string_view copy, char separator) {
    bool seenSeparator = false;
    for (std::size_t i = 0; i < copy.size(); ++i) {
        char c = copy[i];
        if (isDigit(c)) continue;
        if (c == separator) {
            if (seenSeparator) return false;
            seenSeparator = true;
        } else if (c == '-') {
            if (i != 0) return false;
        } else {
            return false;
        }
    }
    return copy != "-";
}

}  // namespace

namespace {

// The beginning of `text` that dString_To_Number reads: where its number
// starts (after leading blanks) and where it ends; empty when there is none.
struct NumberSpan {
    std::size_t start = 0, end = 0;
    bool any = false;
};

NumberSpan numberSpan(std::string_view text) {
    std::size_t i = 0, n = text.size();
    while (i < n && text[i] == ' ') ++i;  // blanks only: a control character is no number
    const std::size_t start = i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < n && isDigit(text[i])) ++i, ++digits;
    if (i < n && text[i] == '.') {
        std::size_t j = i + 1, fraction = 0;
        while (j < n && isDigit(text[j])) ++j, ++fraction;
        if (digits + fraction > 0) {
            i = j;
            digits += fraction;
        }
    }
    if (digits == 0) return {};
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
        std::size_t expDigits = 0;
        while (j < n && isDigit(text[j])) ++j, ++expDigits;
        if (expDigits > 0) i = j;
    }
    return {start, i, true};
}

}  // namespace

Extended dString_To_Number(std::string_view text) {
    const NumberSpan span = numberSpan(text);
    if (!span.any) return 0;
    // A whole number of up to 19 digits is below 2^64, which the 64-bit
    // mantissa holds exactly: the value strtold reads, without its copy.
    std::string_view number = text.substr(span.start, span.end - span.start);
    const bool negative = number[0] == '-';
    std::string_view digits = number[0] == '-' || number[0] == '+' ? number.substr(1) : number;
    if (!digits.empty() && digits.size() <= 19) {
        std::uint64_t v = 0;
        std::size_t k = 0;
        while (k < digits.size() && isDigit(digits[k])) v = v * 10 + std::uint64_t(digits[k++] - '0');
        if (k == digits.size()) return negative ? -Extended(v) : Extended(v);
    }
    return readDecimal(std::string(number));
}

std::size_t numberLength(std::string_view text) {
    const NumberSpan span = numberSpan(text);
    return span.any ? span.end : 0;
}

bool iIs_Number(std::string_view text, Extended minimum, Extended maximum, char separator) {
    if (text.empty()) return false;
    const std::string copy = checkedCopy(text, separator);
    if (!matchesGrammar(copy, separator)) return false;
    const Extended value = dString_To_Number(copy);
    return !(value < minimum || value > maximum);
}

Message notANumberMessage(std::string_view text) {
    return {W("Сообщение функции dString_To_Float."),
            W("Входные данные '") + std::string(text) + W("' не являются числом. Вместо него возвращено -1."),
            Icon::Error};
}

Extended dString_To_Float(std::string_view text, char separator, const Reporter& report) {
    const std::string sep(1, separator);
    std::string t = asStr_Replace(asStr_Replace(trimmed(text), ",", sep), ".", sep);
    if (!t.empty() && iIs_Number(t, kNumberMin, kNumberMax, separator)) {
        // The checked copy holds only an optional "-", digits and one separator.
        std::string plain = asStr_Replace(checkedCopy(t, separator), sep, ".");
        bool anyDigit = false;
        for (char c : plain) anyDigit |= isDigit(c);
        if (!anyDigit) return 0;  // a lone separator, with or without "-"
        return readDecimal(plain);
    }
    if (report) report(notANumberMessage(t));
    return -1;
}

std::string asNumber_To_String(Extended value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return "0";  // also for -0
    char buf[6000];
    if (value == std::trunc(value)) {
        // Every whole number exactly, however many digits it has.
        auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 0);
        return std::string(buf, r.ptr);
    }
    // The shortest digits that read back to the same value.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, std::size_t(r.ptr - buf));
    const bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (isDigit(c)) digits += c;
    const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());

    std::string out = negative ? "-" : "";
    if (std::fabs(value) < 0.0001L) {
        out += digits[0];
        if (digits.size() > 1) out.append(".").append(digits, 1);
        out.append("E").append(std::to_string(exponent));
    } else if (exponent >= 0) {
        const std::size_t whole = std::size_t(exponent) + 1;
        if (digits.size() <= whole) {
            out += digits + std::string(whole - digits.size(), '0');
        } else {
            out.append(digits, 0, whole).append(".").append(digits, whole);
        }
    } else {
        out.append("0.").append(std::size_t(-exponent - 1), '0').append(digits);
    }
    return out;
}

}  // namespace vertulan
