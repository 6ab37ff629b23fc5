// Random values of a text block ("Произвольно чисел/символов" of "String" or
// "AnsiString"): each value as a decimal text, with the terminator when the
// run asks for one.
#include <charconv>
#include <cmath>
#include <limits>

#include "generator/fill.h"

namespace vertulan {
namespace {

// The extended value nearest to 1/255 (bytes 81 80 80 80 80 80 80 80 F7 3F).
const Extended kOneIn255 = 1.0L / 255.0L;

// A random value of a text block: reduced below 256 by repeated products
// with 1/255 when positive, then its 32-bit magnitude in decimal digits
// (-2147483648 keeps its sign).
std::size_t randomText(std::int32_t r, char* out) {
    Extended v = Extended(r);
    while (v > 255) v = v * kOneIn255;
    std::int32_t t = std::int32_t(std::trunc(v));
    if (t < 0 && t != std::numeric_limits<std::int32_t>::min()) t = -t;
    return std::size_t(std::to_chars(out, out + 16, t).ptr - out);
}

}  // namespace

Outcome fillRandomTexts(RunWriter& w, PreparedBlock& b) {
    RandomSource& random = w.random();
    const std::uint64_t count = loopCount(b.a);
    char text[16];  // at most 11 digits and sign, and the terminator
    std::int32_t r = 0;
    std::size_t n = 0;
    for (std::uint64_t k = 0; k < count; ++k) {
        if (random.seeded() || k % kClockEvery == 0) {
            const std::int32_t next = random.next();
            if (k == 0 || next != r) {
                n = randomText(next, text);
                if (w.terminated(b)) text[n++] = '\0';
            }
            r = next;
        }
        if (!w.writeText(b.index, text, n, true)) return w.stopped();
        // The bar is seen when the buffer goes out: only then is it worth its division.
        if (w.out().room() < sizeof text) w.blockBar = countBar(k, b.a);
    }
    return Outcome::Written;
}

}  // namespace vertulan
