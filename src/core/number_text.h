#pragma once
// Number texts: the check, the checked and the silent reading, and the writing.
// Every number is an 80-bit x87 extended value (long double).
#include <cfloat>
#include <functional>
#include <string>
#include <string_view>

#include "core/message.h"

static_assert(LDBL_MANT_DIG == 64, "Vertulan needs long double to be the 80-bit x87 extended format");

namespace vertulan {

using Extended = long double;

// Shows a message and returns when it is dismissed (the window's message box,
// the terminal, or a test's recorder).
using Reporter = std::function<void(const Message&)>;

// The widest range a number text may have: minus and plus 2 to the 63rd.
inline constexpr Extended kNumberMin = -9223372036854775808.0L;
inline constexpr Extended kNumberMax = 9223372036854775808.0L;

// Whether `text` is a number by the program's grammar (optional leading "-",
// digits, at most one decimal separator; a text holding "0x" has its hex
// letters deleted first) whose value lies in [minimum, maximum].
// `separator` is the system decimal separator, "," or ".".
bool iIs_Number(std::string_view text, Extended minimum, Extended maximum, char separator);

// The value of a checked number text. A text that is no number is reported
// through `report` and gives -1. A hex-form text ("0x1F") gives the value that
// iIs_Number checked: the digits left after the hex letters are deleted (1).
Extended dString_To_Float(std::string_view text, char separator, const Reporter& report);

// The number at the beginning of `text` after any leading blanks ("." is the
// decimal point, an exponent is allowed), or 0; a leading tab or other control
// character gives 0. Never reports anything.
Extended dString_To_Number(std::string_view text);

// How much of `text` dString_To_Number reads: the length of its number with
// the blanks before it, 0 when the text does not begin with a number. A text
// is read whole when this is its length ("12abc" is read as 12, "0x10" as 0).
std::size_t numberLength(std::string_view text);

// Whole numbers as their exact digits; other values as the shortest text that
// reads back to the same value, "." as the decimal point, an exponent only
// below 0.0001 in magnitude. NaN and infinities give "NAN", "INF", "-INF".
std::string asNumber_To_String(Extended value);

// The caption and the text dString_To_Float reports for a text that is no number.
Message notANumberMessage(std::string_view text);

}  // namespace vertulan
