#include "describe/float_text.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace vertulan {
namespace {

using U128 = unsigned __int128;

constexpr int kMostFractionDigits = 26;  // 4 * 2^64 * 5^26 stays below 2^128

constexpr std::array<std::uint64_t, kMostFractionDigits + 1> kPow5 = [] {
    std::array<std::uint64_t, kMostFractionDigits + 1> t{};
    std::uint64_t x = 1;
    for (auto& e : t) {
        e = x;
        x *= 5;
    }
    return t;
}();

constexpr std::array<char, 200> kPairs = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[std::size_t(2 * i)] = char('0' + i / 10);
        t[std::size_t(2 * i + 1)] = char('0' + i % 10);
    }
    return t;
}();

// The decimal digits of v ending at `end`; returns where they begin.
char* shortDigitsBefore(char* end, std::uint32_t v) {
    while (v >= 100) {
        end -= 2;
        std::memcpy(end, &kPairs[std::size_t(v % 100) * 2], 2);
        v /= 100;
    }
    if (v >= 10) {
        end -= 2;
        std::memcpy(end, &kPairs[std::size_t(v) * 2], 2);
    } else {
        *--end = char('0' + v);
    }
    return end;
}

// Exactly 8 digits of v < 10^8 at p, in pairs that do not wait on each other.
void put8(char* p, std::uint32_t v) {
    const std::uint32_t high = v / 10000, low = v % 10000;
    std::memcpy(p, &kPairs[std::size_t(high / 100) * 2], 2);
    std::memcpy(p + 2, &kPairs[std::size_t(high % 100) * 2], 2);
    std::memcpy(p + 4, &kPairs[std::size_t(low / 100) * 2], 2);
    std::memcpy(p + 6, &kPairs[std::size_t(low % 100) * 2], 2);
}

// Exactly 16 digits of v < 10^16 ending at `end`.
char* put16Before(char* end, std::uint64_t v) {
    put8(end - 8, std::uint32_t(v % 100000000));
    put8(end - 16, std::uint32_t(v / 100000000));
    return end - 16;
}

char* digitsBefore(char* end, std::uint64_t v) {
    if (v < 100000000) return shortDigitsBefore(end, std::uint32_t(v));
    if (v < 10000000000000000ull) {
        put8(end - 8, std::uint32_t(v % 100000000));
        return shortDigitsBefore(end - 8, std::uint32_t(v / 100000000));
    }
    return shortDigitsBefore(put16Before(end, v % 10000000000000000ull), std::uint32_t(v / 10000000000000000ull));
}

// The same for a value below 10^22.
char* digitsBefore(char* end, U128 v) {
    if (v <= ~std::uint64_t(0)) return digitsBefore(end, std::uint64_t(v));
    // v / 10^16 and its remainder: v / 2^16 fits 64 bits, and 10^16 = 2^16 * 5^16.
    const std::uint64_t quotient = std::uint64_t(v >> 16) / 152587890625ull;
    const std::uint64_t remainder = std::uint64_t(v - U128(quotient) * 10000000000000000ull);
    return shortDigitsBefore(put16Before(end, remainder), std::uint32_t(quotient));
}

// Scientific form of `count` digits at d times 10^exponent of the last one:
// d[.ddd]e+XX as std::to_chars writes it.
char* putScientific(char* p, const char* d, int count, int exponent) {
    *p++ = d[0];
    if (count > 1) {
        *p++ = '.';
        std::memcpy(p, d + 1, std::size_t(count - 1));
        p += count - 1;
    }
    int e = exponent + count - 1;
    *p++ = 'e';
    *p++ = e < 0 ? '-' : '+';
    if (e < 0) e = -e;
    if (e >= 100) {
        char buf[8];
        char* const end = buf + sizeof buf;
        char* const from = digitsBefore(end, std::uint64_t(e));
        std::memcpy(p, from, std::size_t(end - from));
        return p + (end - from);
    }
    std::memcpy(p, &kPairs[std::size_t(e) * 2], 2);
    return p + 2;
}

// The text of a whole number below 2^64 (not 0): its shortest digits drop its
// trailing zeros, and the fixed form, its exact digits, is taken unless the
// scientific one is shorter.
char* putWhole(char* p, std::uint64_t v) {
    char buf[24];
    char* const end = buf + sizeof buf;
    const char* const d = digitsBefore(end, v);
    const int length = int(end - d);
    int zeros = 0;
    while (zeros < length - 1 && d[length - 1 - zeros] == '0') ++zeros;
    const int count = length - zeros;
    if (zeros <= (count == 1 ? 4 : 5)) {
        std::memcpy(p, d, std::size_t(length));
        return p + length;
    }
    return putScientific(p, d, count, zeros);
}

// The shortest text of m * 2^-s (m with its top bit set, 1 <= s <= 125, not
// a whole number), or nullptr where std::to_chars must make it.
//
// The value reads back from any text inside its rounding interval, which
// reaches half way to the values next to it on either side (a quarter of the
// way down at a power of two; both ends included for an even m, though no end
// is ever one of the multiples looked at here). The shortest text has the
// fewest digits n after the point for which a multiple of 10^-n lies in that
// interval; of those it is the one nearest the value, an exact tie going to
// the even one. (std::to_chars works from the value times a power of ten cut
// to a whole number and would take a cut-off half for a tie; twice such a
// value would be 1 more than a multiple of ten and a multiple of 5 at once,
// so that never happens and the two agree.)
char* putFraction(char* p, std::uint64_t m, int s, bool lowerGapHalf) {
    const bool even = (m & 1) == 0;
    // In units of 2^-(s - n + 2) of the value times 10^n: the value is
    // 4 m 5^n, the interval reaches 2 * 5^n up and 5^n or 2 * 5^n down, and
    // the multiples of 10^-n are the multiples of 2^(s - n + 2).
    struct Grid {
        U128 value, low, high;  // candidate multiples low..high
        int shift;
        bool any() const { return low <= high; }
    };
    auto grid = [&](int n) {
        const U128 f = U128(m) * kPow5[std::size_t(n)];
        Grid g;
        g.value = f << 2;
        g.shift = s - n + 2;
        const U128 mask = (U128(1) << g.shift) - 1;
        const U128 up = g.value + (U128(kPow5[std::size_t(n)]) << 1);
        const U128 down = g.value - (U128(kPow5[std::size_t(n)]) << (lowerGapHalf ? 0 : 1));
        g.high = (up >> g.shift) - (!even && (up & mask) == 0);
        g.low = (down >> g.shift) + ((down & mask) != 0) + (!even && (down & mask) == 0);
        return g;
    };
    // Every value times 10^s is whole, so s digits always do. Having
    // multiples goes on from some n on: the fewest digits lie between `none`
    // (no multiple) and `found`.
    const int most = s < kMostFractionDigits ? s : kMostFractionDigits;
    int n = 1;
    Grid g = grid(1);
    if (!g.any()) {
        int none = 1, found;
        Grid atFound;
        // Digits enough for the interval's width (3 * 10^n >= 2^(s + 2))
        // nearly always have a multiple, one digit fewer seldom has.
        int guess = int((std::uint32_t(s + 2) * 315653u - 500276u + (1u << 20) - 1) >> 20);
        guess = guess < 2 ? 2 : guess > most ? most : guess;
        const Grid atGuess = grid(guess);
        if (atGuess.any()) {
            found = guess;
            atFound = atGuess;
            // Counted down a digit or two: each has a multiple ten times
            // more seldom than the one after it.
            for (int tries = 0; tries < 2 && found - 1 > none; ++tries) {
                const Grid fewer = grid(found - 1);
                if (!fewer.any()) {
                    none = found - 1;
                    break;
                }
                --found;
                atFound = fewer;
            }
        } else {
            none = guess;
            found = most;
            atFound = grid(most);
            if (!atFound.any()) return nullptr;  // more digits than 128 bits hold
        }
        while (found - none > 1) {
            const int mid = (none + found) / 2;
            const Grid at = grid(mid);
            if (at.any()) {
                found = mid;
                atFound = at;
            } else {
                none = mid;
            }
        }
        n = found;
        g = atFound;
    }
    // The multiple nearest the value, inside the interval.
    const U128 below = g.value >> g.shift;
    const U128 rest = g.value & ((U128(1) << g.shift) - 1);
    const U128 half = U128(1) << (g.shift - 1);
    U128 digits = below + (rest > half || (rest == half && (below & 1)));
    if (digits < g.low) digits = g.low;
    if (digits > g.high) digits = g.high;

    char buf[48];
    char* const end = buf + sizeof buf;
    const char* const d = digitsBefore(end, digits);
    const int count = int(end - d);
    // Fixed unless the scientific form is shorter.
    if (n > (count == 1 ? 3 : count + 3)) return putScientific(p, d, count, -n);
    if (count <= n) {
        *p++ = '0';
        *p++ = '.';
        std::memset(p, '0', std::size_t(n - count));
        p += n - count;
        std::memcpy(p, d, std::size_t(count));
        return p + count;
    }
    std::memcpy(p, d, std::size_t(count - n));
    p += count - n;
    *p++ = '.';
    std::memcpy(p, d + count - n, std::size_t(n));
    return p + n;
}

}  // namespace

char* putShortestByLibrary(char* p, long double value) { return std::to_chars(p, p + 64, value).ptr; }

char* putShortest(char* p, long double value) {
    static_assert(sizeof(long double) >= 10 && sizeof(long double) <= 16);
    unsigned char bytes[16];
    std::memcpy(bytes, &value, sizeof value);
    std::uint64_t m;
    std::uint16_t signAndExponent;
    std::memcpy(&m, bytes, 8);
    std::memcpy(&signAndExponent, bytes + 8, 2);
    const int biased = signAndExponent & 0x7FFF;
    // Zeros, subnormals, infinities and the encodings without the top bit
    // are the library's.
    if (biased == 0 || biased == 0x7FFF || (m >> 63) == 0) return putShortestByLibrary(p, value);
    const int e = biased - 16383 - 63;  // value = m * 2^e
    if (e > 0 || e < -125) return putShortestByLibrary(p, value);
    char* const start = p;
    if (signAndExponent >> 15) *p++ = '-';
    if (e == 0) return putWhole(p, m);
    const int s = -e;
    if (s < 64 && (m & ((std::uint64_t(1) << s) - 1)) == 0) return putWhole(p, m >> s);
    char* const end = putFraction(p, m, s, m == (std::uint64_t(1) << 63));
    return end ? end : putShortestByLibrary(start, value);
}

}  // namespace vertulan
