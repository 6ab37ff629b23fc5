// Random values of a text block ("Произвольно чисел/символов" of "String" or
// "AnsiString"): each value as a decimal text, with the terminator when the
// run asks for one.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "generator/fill.h"

namespace vertulan {
namespace {

// The extended value nearest to 1/255 (bytes 81 80 80 80 80 80 80 80 F7 3F).
const Extended kOneIn255 = 1.0L / 255.0L;

}  // namespace

// A random value of a text block: reduced below 256 by repeated products
// with 1/255 when positive, then its 32-bit magnitude in decimal digits
// (-2147483648 keeps its sign).
std::size_t randomTextByProducts(std::int32_t r, char* out) {
    Extended v = Extended(r);
    while (v > 255) v = v * kOneIn255;
    std::int32_t t = std::int32_t(std::trunc(v));
    if (t < 0 && t != std::numeric_limits<std::int32_t>::min()) t = -t;
    return std::size_t(std::to_chars(out, out + 16, t).ptr - out);
}

namespace {

// The products of a value above 255 and what they leave: (products, trunc
// of the last one). Both only grow with the value, as every product rounds
// to the nearest.
struct Reduced {
    int products;
    int t;
};
Reduced reduce(std::int32_t r) {
    Extended v = Extended(r);
    int m = 0;
    for (; v > 255; ++m) v = v * kOneIn255;
    return {m, int(std::trunc(v))};
}

// Where the reduction of the values above 255 changes: for each number of
// products m (1..4, beyond 2^31 needs no fifth) and each t, the least value
// that reduces to (m, t) or more. A value's t is then found from r / 255^m,
// which is off by one at most, against these bounds.
struct ReductionBounds {
    static constexpr int kProducts = 4;
    std::int64_t least[kProducts + 2][257];  // [m][t]; least[m][256]: the first of m + 1 products
    std::int64_t power[kProducts + 1];
    double inverse[kProducts + 1];
    char small[256][4];  // the texts of 0 .. 255
    unsigned char smallLength[256];
    ReductionBounds() {
        for (int t = 0; t < 256; ++t) {
            char text[16];
            smallLength[t] = static_cast<unsigned char>(std::to_chars(text, text + 16, t).ptr - text);
            std::memcpy(small[t], text, 4);
        }
        power[0] = 1;
        for (int m = 1; m <= kProducts; ++m) power[m] = power[m - 1] * 255;
        for (int m = 0; m <= kProducts; ++m) inverse[m] = 1.0 / double(power[m]);
        auto atLeast = [](std::int64_t r, int m, int t) {
            const Reduced x = reduce(std::int32_t(r));
            return x.products > m || (x.products == m && x.t >= t);
        };
        const std::int64_t top = std::numeric_limits<std::int32_t>::max();
        for (int m = 1; m <= kProducts + 1; ++m)
            for (int t = 0; t <= 256; ++t) {
                // The least r in 256..top + 1 with reduce(r) >= (m, t) (top + 1: none).
                std::int64_t lo = 256, hi = top + 1;
                while (lo < hi) {
                    const std::int64_t mid = lo + (hi - lo) / 2;
                    if (atLeast(mid, m, t))
                        hi = mid;
                    else
                        lo = mid + 1;
                }
                least[m][t] = lo;
            }
    }
    int t(std::int32_t r, int& m) const {
        m = 1;
        while (m < kProducts && r >= least[m + 1][0]) ++m;
        // Near r / 255^m; the bounds settle it.
        int t = std::min(255, int(double(r) * inverse[m]));
        while (t < 255 && r >= least[m][t + 1]) ++t;
        while (t > 0 && r < least[m][t]) --t;
        return t;
    }
};

const ReductionBounds& bounds() {
    static const ReductionBounds b;
    return b;
}

// "00" .. "99", two characters each.
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of v: all ten written into `out` from the last n on, n
// returned, without a branch on the digits (random values have any length).
std::size_t tenDigits(std::uint32_t v, char* out) {
    char all[20];
    const std::uint32_t a = v / 100000000, b = v % 100000000;
    const std::uint32_t c = b / 10000, d = b % 10000;
    std::memcpy(all, kPairs + 2 * a, 2);
    std::memcpy(all + 2, kPairs + 2 * (c / 100), 2);
    std::memcpy(all + 4, kPairs + 2 * (c % 100), 2);
    std::memcpy(all + 6, kPairs + 2 * (d / 100), 2);
    std::memcpy(all + 8, kPairs + 2 * (d % 100), 2);
    const std::size_t n = 1 + (v >= 10) + (v >= 100) + (v >= 1000) + (v >= 10000) + (v >= 100000) +
                          (v >= 1000000) + (v >= 10000000) + (v >= 100000000) + (v >= 1000000000);
    std::memcpy(out, all + 10 - n, 10);
    return n;
}

}  // namespace

std::size_t randomText(std::int32_t r, char* out) {
    if (r > 255) {
        // 1 .. 255 after the products.
        int m = 0;
        const int t = bounds().t(r, m);
        std::memcpy(out, bounds().small[t], 4);
        return bounds().smallLength[t];
    }
    if (r == std::numeric_limits<std::int32_t>::min()) {
        std::memcpy(out, "-2147483648", 11);
        return 11;
    }
    return tenDigits(std::uint32_t(r < 0 ? -r : r), out);
}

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
