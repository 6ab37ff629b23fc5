// Random values of a text block ("Произвольно чисел/символов" of "String" or
// "AnsiString"): each value as a decimal text, with the terminator when the
// run asks for one.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/kernel_set.h"
#include "generator/fill.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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
        flatten();
        // How far the bounds lie from t * 255^m (both ways): values farther
        // than that from every multiple reduce to r / 255^m, truncated.
        for (int m = 1; m <= kProducts; ++m)
            for (int t = 1; t <= 255; ++t)
                if (least[m][t] <= top) {
                    const std::int64_t off = least[m][t] - t * power[m];
                    slack = std::max<std::int64_t>(slack, off < 0 ? -off : off);
                }
    }
    std::int64_t slack = 0;
    // least[][] as 32-bit words, [m * 257 + t] (the vector kernels gather them).
    std::uint32_t least32[(kProducts + 2) * 257];
    void flatten() {
        for (int m = 0; m <= kProducts + 1; ++m)
            for (int t = 0; t <= 256; ++t) least32[m * 257 + t] = m == 0 ? 0u : std::uint32_t(least[m][t]);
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

namespace {

// --- Texts many at a time, each in a slot (fill.h) ---
// The slot's four words: the length, a '-' for -2147483648 and the two
// highest digits; the next four digits; the last four; `last` (a NUL, or
// what the caller puts after the text). The digits are those of the value's
// magnitude u (at most 2^31), all ten of them, leading zeros too: the length
// says where the text begins. Every kernel finds the same words without a
// branch on the value (the sign of a random value is a toss):
//   u: the magnitude of a value up to 255 or below 0, else its reduction t,
//      found as in ReductionBounds::t: m from the first values of more
//      products, t from r / 255^m and one step either way against least[m]
//      (r / 255^m is off by one at most, only near a multiple: checked for
//      every value);
//   hi = u / 10^8, lo = u % 10^8, a = lo / 10^4, b = lo % 10^4 (products
//      with 2882303762 >> 58 and 3518437209 >> 45, exact for 32-bit values);
//   four digits of x < 10^4: c = x / 100 and x % 100, then the tens and the
//      units of each, a byte each, most significant first.
// The plain kernel below does it value by value; the vector kernel's own
// ways to the same words are told beside it.
constexpr std::uint32_t kAscii4 = 0x30303030u;
constexpr std::uint32_t kMinusWord = 1u + (std::uint32_t('-') << 8);  // 10 digits and the sign: 11

inline std::uint32_t fourDigits(std::uint32_t x) {
    const std::uint32_t c = (x * 10486u) >> 20;
    const std::uint32_t y = c | ((x - 100u * c) << 16);
    const std::uint32_t tens = ((y * 103u) >> 10) & 0x000F000Fu;
    return tens | ((y - 10u * tens) << 8);
}

void textSlotsPlain(const std::int32_t* r, std::size_t n, unsigned char* slots, std::uint32_t last) {
    const ReductionBounds& b = bounds();
    for (std::size_t i = 0; i < n; ++i, slots += kTextSlot) {
        const std::int32_t v = r[i];
        const bool big = v > 255;
        // The reduction of max(v, 256): the value's when it is above 255.
        const std::uint32_t rb = big ? std::uint32_t(v) : 256u;
        const int m = 1 + (rb >= b.least32[2 * 257]) + (rb >= b.least32[3 * 257]) + (rb >= b.least32[4 * 257]);
        int t = std::min(255, int(double(rb) * b.inverse[m]));
        const std::uint32_t* least = b.least32 + m * 257;
        t += int(t < 255 && rb >= least[t + 1]) - int(t > 0 && rb < least[t]);
        const std::uint32_t u = big ? std::uint32_t(t) : v < 0 ? 0u - std::uint32_t(v) : std::uint32_t(v);
        const std::uint32_t hi = std::uint32_t((std::uint64_t(u) * 2882303762u) >> 58);
        const std::uint32_t lo = u - hi * 100000000u;
        const std::uint32_t a = std::uint32_t((std::uint64_t(lo) * 3518437209u) >> 45);
        const std::uint32_t tens = (hi * 103u) >> 10;
        std::uint32_t length = 1;
        for (std::uint32_t p = 10; p <= 1000000000u; p *= 10) length += u >= p;
        const std::uint32_t words[4] = {
            length + (v == std::numeric_limits<std::int32_t>::min() ? kMinusWord : 0u) +
                ((tens | (hi - 10u * tens) << 8) + 0x3030u) * 65536u,
            fourDigits(a) + kAscii4, fourDigits(lo - 10000u * a) + kAscii4, last};
        std::memcpy(slots, words, sizeof words);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VERTULAN_TEXT_VECTORS 1
// GCC 12 takes the unset lanes its own 512-bit intrinsics start from for
// values that may be used before they are set.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// fourDigits of a and of b in every lane at once, in the halves of 16 bits
// of one vector (a below, b above): x / 100 = x * 5243 >> 19, c / 10 =
// c * 6554 >> 16, exact for x below 10^4 and c below 100.
// `ten` and `hundred` are 10 and 100 in every half the compiler cannot see
// (opaque()): it would make their products three and four shifts and adds.
__attribute__((target("avx512f,avx512bw"))) inline void fourDigitsOfHalves(__m512i a, __m512i b, __m512i ten,
                                                                           __m512i hundred, __m512i& digitsA,
                                                                           __m512i& digitsB) {
    const __m512i low = _mm512_set1_epi32(0xFFFF);
    const __m512i x = _mm512_or_si512(a, _mm512_slli_epi32(b, 16));
    const __m512i c = _mm512_srli_epi16(_mm512_mulhi_epu16(x, _mm512_set1_epi16(5243)), 3);
    const __m512i d = _mm512_sub_epi16(x, _mm512_mullo_epi16(c, hundred));
    const __m512i cTens = _mm512_mulhi_epu16(c, _mm512_set1_epi16(6554));
    const __m512i dTens = _mm512_mulhi_epu16(d, _mm512_set1_epi16(6554));
    // The first two digits and the last two, a byte each, of a and b.
    const __m512i first = _mm512_or_si512(cTens, _mm512_slli_epi16(_mm512_sub_epi16(c, _mm512_mullo_epi16(cTens, ten)), 8));
    const __m512i last = _mm512_or_si512(dTens, _mm512_slli_epi16(_mm512_sub_epi16(d, _mm512_mullo_epi16(dTens, ten)), 8));
    digitsA = _mm512_or_si512(_mm512_and_si512(first, low), _mm512_slli_epi32(last, 16));
    digitsB = _mm512_or_si512(_mm512_srli_epi32(first, 16), _mm512_andnot_si512(low, last));
}

// The vector as it is, its value hidden from the compiler.
__attribute__((target("avx512f"), always_inline)) inline __m512i opaque(__m512i x) {
    __asm__("" : "+v"(x));
    return x;
}

// floor(x * magic / 2^shift) in every lane, the products 64 bits wide.
template <int Shift>
__attribute__((target("avx512f"))) inline __m512i quotientOfVector(__m512i x, std::uint32_t magic) {
    const __m512i k = _mm512_set1_epi32(int(magic));
    const __m512i even = _mm512_srli_epi64(_mm512_mul_epu32(x, k), Shift);
    const __m512i odd = _mm512_srli_epi64(_mm512_mul_epu32(_mm512_srli_epi64(x, 32), k), Shift);
    return _mm512_or_si512(even, _mm512_slli_epi64(odd, 32));
}

// Sixteen slots at a time, the words of textSlotsPlain in the lanes of
// 32-bit values. The lanes take the values in the order 0 4 8 12 1 5 9 13 ...
// so that interleaving the four words of a slot puts the slots in order:
// each of the four vectors handed to `sink` holds four slots in order, one
// in each 128-bit lane, and `lengths` the sixteen lengths of the texts in the
// lanes' order. Returns the values done (a multiple of 16; 0 where the
// bounds would need a fourth product).
template <class Sink>
__attribute__((target("avx512f,avx512bw,popcnt,bmi2"), always_inline)) inline std::size_t sixteenSlotsAtATime(
    const std::int32_t* r, std::size_t n, std::uint32_t last, Sink& sink) {
    const ReductionBounds& b = bounds();
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m512 inverse1 = _mm512_set1_ps(float(b.inverse[1])), inverse2 = _mm512_set1_ps(float(b.inverse[2])),
                 inverse3 = _mm512_set1_ps(float(b.inverse[3]));
    const __m512i two = _mm512_set1_epi32(int(b.least32[2 * 257])), atThree = _mm512_set1_epi32(int(b.least32[3 * 257]));
    const __m512i one = _mm512_set1_epi32(1), c255 = _mm512_set1_epi32(255), c257 = _mm512_set1_epi32(257);
    const __m512i zero = _mm512_setzero_si512(), lastWord = _mm512_set1_epi32(int(last));
    // Four products take values above 255^4 > 2^31: m is 1, 2 or 3 (were a
    // value of four to occur, the plain kernel would take them all).
    if (b.least32[4 * 257] <= std::uint32_t(std::numeric_limits<std::int32_t>::max())) return 0;
    const __m512i power1 = _mm512_set1_epi32(255), power2 = _mm512_set1_epi32(255 * 255),
                  power3 = _mm512_set1_epi32(255 * 255 * 255);
    // The two highest digits of hi (0 .. 21) as the slot's first word has them.
    alignas(64) std::uint32_t pairs[32];
    for (std::uint32_t h = 0; h < 32; ++h) pairs[h] = ((h / 10 % 10) | (h % 10) << 8 | 0x3030u) << 16;
    const __m512i lowPairs = _mm512_load_si512(pairs), highPairs = _mm512_load_si512(pairs + 16);
    // e * 1233 >> 12 for each e = E - 126, E the float's biased exponent
    // (127 .. 158 for u | 1 from 1 to 2^31), at E modulo 32.
    alignas(64) std::uint32_t digitsOfPowers[32];
    for (std::uint32_t biased = 127; biased < 159; ++biased) digitsOfPowers[biased % 32] = (biased - 126) * 1233 >> 12;
    const __m512i lowDigits = _mm512_load_si512(digitsOfPowers), highDigits = _mm512_load_si512(digitsOfPowers + 16);
    const __m512i tens16 = _mm512_setr_epi32(1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
                                             1000000000, -1, -1, -1, -1, -1, -1);
    const __m512i slack = _mm512_set1_epi32(int(b.slack + 2)), twiceSlack = _mm512_set1_epi32(int(2 * (b.slack + 2)));
    const __m512i ten16 = opaque(_mm512_set1_epi16(10)), hundred16 = opaque(_mm512_set1_epi16(100));
    std::size_t done = 0;
    for (; done + 16 <= n; done += 16) {
        const __m512i v = _mm512_permutexvar_epi32(order, _mm512_loadu_si512(r + done));
        const __mmask16 big = _mm512_cmpgt_epi32_mask(v, c255);
        const __m512i rb = _mm512_mask_blend_epi32(big, _mm512_set1_epi32(256), v);
        // m is 1, 2 or 3: 1/255^m and 255^m chosen by two blends each.
        const __mmask16 twoOrMore = _mm512_cmpge_epu32_mask(rb, two), three = _mm512_cmpge_epu32_mask(rb, atThree);
        // In single precision r / 255^m is off by one at most too, and
        // only near a multiple: the lanes that look their bounds up.
        __m512i t = _mm512_cvttps_epi32(_mm512_mul_ps(
            _mm512_cvtepi32_ps(rb),
            _mm512_mask_blend_ps(three, _mm512_mask_blend_ps(twoOrMore, inverse1, inverse2), inverse3)));
        t = _mm512_min_epi32(t, c255);
        // Only a value near a multiple t * 255^m (or at t = 255) looks its bounds up.
        const __m512i power = _mm512_mask_blend_epi32(three, _mm512_mask_blend_epi32(twoOrMore, power1, power2), power3);
        const __m512i d = _mm512_sub_epi32(rb, _mm512_mullo_epi32(t, power));
        const __mmask16 near = _mm512_mask_cmple_epu32_mask(big, _mm512_add_epi32(d, slack), twiceSlack) |
                               _mm512_mask_cmpge_epu32_mask(big, d, _mm512_sub_epi32(power, slack)) |
                               _mm512_mask_cmpeq_epi32_mask(big, t, c255);
        if (near) {
            const __m512i m = _mm512_mask_add_epi32(_mm512_mask_add_epi32(one, twoOrMore, one, one), three,
                                                    _mm512_mask_add_epi32(one, twoOrMore, one, one), one);
            const __m512i at = _mm512_add_epi32(_mm512_mullo_epi32(m, c257), t);
            const __m512i below = _mm512_i32gather_epi32(at, b.least32, 4);
            const __m512i above = _mm512_i32gather_epi32(_mm512_add_epi32(at, one), b.least32, 4);
            const __mmask16 up = _mm512_mask_cmpge_epu32_mask(_mm512_cmplt_epi32_mask(t, c255), rb, above);
            const __mmask16 down = _mm512_mask_cmplt_epu32_mask(_mm512_cmpgt_epi32_mask(t, zero), rb, below);
            t = _mm512_mask_sub_epi32(_mm512_mask_add_epi32(t, up, t, one), down, t, one);
        }
        // abs(-2147483648) is 2147483648 as an unsigned lane.
        const __m512i u = _mm512_mask_blend_epi32(big, _mm512_abs_epi32(v), t);
        // x = u / 10^4 (at most 214748), then hi = x / 10^4 = (x >> 4) / 625
        // in 32 bits ((x >> 4) * 214749 >> 27, exact for every such x), a =
        // x % 10^4 and u % 10^4: the same words as lo's halves.
        const __m512i x = quotientOfVector<45>(u, 3518437209u);
        const __m512i hi = _mm512_srli_epi32(_mm512_mullo_epi32(_mm512_srli_epi32(x, 4), _mm512_set1_epi32(214749)), 27);
        const __m512i a = _mm512_sub_epi32(x, _mm512_mullo_epi32(hi, _mm512_set1_epi32(10000)));
        const __m512i lowFour = _mm512_sub_epi32(u, _mm512_mullo_epi32(x, _mm512_set1_epi32(10000)));
        // The length from the exponent of u | 1 as a float, e: the digits of
        // 2^e (e * 1233 >> 12), one more when u reaches the next power of ten.
        // A u that rounds up to 2^e has no power of ten between it and 2^e.
        const __m512i odd = _mm512_or_si512(u, one);  // as many digits as u, 0 one too
        const __m512i biased = _mm512_srli_epi32(_mm512_castps_si512(_mm512_cvtepu32_ps(odd)), 23);
        const __m512i guess = _mm512_permutex2var_epi32(lowDigits, biased, highDigits);  // its low 5 bits
        __m512i length =
            _mm512_mask_add_epi32(guess, _mm512_cmpge_epu32_mask(odd, _mm512_permutexvar_epi32(guess, tens16)), guess, one);
        length = _mm512_mask_add_epi32(length, _mm512_cmpeq_epi32_mask(v, _mm512_set1_epi32(std::numeric_limits<std::int32_t>::min())),
                                       length, _mm512_set1_epi32(int(kMinusWord)));
        const __m512i w0 = _mm512_add_epi32(length, _mm512_permutex2var_epi32(lowPairs, hi, highPairs));
        __m512i w1, w2;
        fourDigitsOfHalves(a, lowFour, ten16, hundred16, w1, w2);
        w1 = _mm512_add_epi32(w1, _mm512_set1_epi32(int(kAscii4)));
        w2 = _mm512_add_epi32(w2, _mm512_set1_epi32(int(kAscii4)));
        const __m512i t01lo = _mm512_unpacklo_epi32(w0, w1), t01hi = _mm512_unpackhi_epi32(w0, w1);
        const __m512i t23lo = _mm512_unpacklo_epi32(w2, lastWord), t23hi = _mm512_unpackhi_epi32(w2, lastWord);
        sink(_mm512_unpacklo_epi64(t01lo, t23lo), _mm512_unpackhi_epi64(t01lo, t23lo),
             _mm512_unpacklo_epi64(t01hi, t23hi), _mm512_unpackhi_epi64(t01hi, t23hi),
             _mm512_and_si512(length, _mm512_set1_epi32(0xFF)));
    }
    return done;
}

// The slots stored as they are.
struct StoreSlots {
    unsigned char* slots;
    __attribute__((target("avx512f"), always_inline)) void operator()(__m512i s0, __m512i s1, __m512i s2, __m512i s3,
                                                                      __m512i) {
        _mm512_storeu_si512(slots, s0);
        _mm512_storeu_si512(slots + 64, s1);
        _mm512_storeu_si512(slots + 128, s2);
        _mm512_storeu_si512(slots + 192, s3);
        slots += 16 * kTextSlot;
    }
};

// (Every processor with AVX-512 has popcnt and bmi2.)
__attribute__((target("avx512f,avx512bw,popcnt,bmi2"))) std::size_t textSlotsOfVectors(const std::int32_t* r,
                                                                                       std::size_t n,
                                                                                       unsigned char* slots,
                                                                                       std::uint32_t last) {
    StoreSlots sink{slots};
    return sixteenSlotsAtATime(r, n, last, sink);
}

// The passes of one text between a head and a tail (ShortTextPasses) put
// together from the slots in the registers, four at a time: in each 128-bit
// lane the head's bytes, then the slot's bytes from the text's first on
// (a shuffle by the slot's length), the lane's pass bytes gathered by one
// compress to the front, stored at once. Stores reach 64 bytes from a
// group's first pass only while `limit` leaves room; nearer it they write
// the group's bytes alone.
//
// With `HeadInSlots` the slots' last word holds the bytes after the text and
// then the next pass's head (at most four bytes in all): the stream of passes
// is the first head, then each pass's text and that word's bytes, so a pass is
// the slot's bytes from the text's first on, gathered by the compress alone.
template <bool HeadInSlots>
struct WritePasses {
    unsigned char* at;
    unsigned char* limit;
    std::uint32_t* lengths;
    __m512i headBytes, control, laneIndexLessMore, terminator;
    __mmask64 textBytes;  // HeadInSlots: the bytes up to the last word's own

    __attribute__((target("avx512f,avx512bw,popcnt,bmi2"), always_inline)) void one(__m512i slots) {
        const __m512i size = _mm512_shuffle_epi8(slots, _mm512_setzero_si512());  // byte 0 of each lane
        __m512i pass = slots;
        __mmask64 bytes;
        if constexpr (HeadInSlots) {
            // Byte i of a lane is the pass's from kTextSlotEnd - size on: size > kTextSlotEnd - 1 - i
            // (`control` holds kTextSlotEnd - 1 - i).
            bytes = _mm512_mask_cmpgt_epi8_mask(textBytes, size, control);
        } else {
            pass = _mm512_mask_shuffle_epi8(headBytes, textBytes, slots, _mm512_sub_epi8(control, size));
            // Byte i of a lane is the pass's when i - (headSize + terminator + tailSize) < size.
            bytes = _mm512_cmplt_epi8_mask(laneIndexLessMore, size);
        }
        // vpcompressb (AVX512_VBMI2) in assembly: the functions it is
        // inlined into also make the slots on processors without it.
        __m512i packed;
        __asm__("vpcompressb %1, %0%{%2%}%{z%}" : "=v"(packed) : "v"(pass), "Yk"(bytes));
        const unsigned count = unsigned(__builtin_popcountll(bytes));
        if (at + 64 <= limit)
            _mm512_storeu_si512(at, packed);
        else
            _mm512_mask_storeu_epi8(at, _bzhi_u64(~0ull, std::min<std::size_t>(count, std::size_t(limit - at))),
                                    packed);
        at += count;
    }
    __attribute__((target("avx512f,avx512bw,popcnt,bmi2"), always_inline)) void operator()(
        __m512i s0, __m512i s1, __m512i s2, __m512i s3, __m512i length) {
        // The lanes' lengths back in the values' order (the order is its own inverse).
        const __m512i inOrder = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        _mm512_storeu_si512(lengths, _mm512_add_epi32(_mm512_permutexvar_epi32(inOrder, length), terminator));
        lengths += 16;
        one(s0);
        one(s1);
        one(s2);
        one(s3);
    }
};

__attribute__((target("avx512f,avx512bw,popcnt,bmi2"))) std::size_t textPassesOfVectors(
    const std::int32_t* r, std::size_t n, std::uint32_t last, unsigned char*& at, unsigned char* limit,
    const unsigned char* head, std::size_t headSize, std::size_t terminator, std::size_t tailSize,
    std::uint32_t*& lengths) {
    const std::size_t after = terminator + tailSize;
    alignas(64) unsigned char headLanes[64] = {}, control[64], laneIndex[64];
    const bool headInSlots = after + headSize <= 4;
    __mmask64 textBytes = 0;
    for (std::size_t j = 0; j < 64; ++j) {
        const std::size_t i = j % 16;
        if (i < headSize) headLanes[j] = head[i];
        laneIndex[j] = static_cast<unsigned char>(i - (headSize + after));  // -16 .. 15
        if (headInSlots) {
            control[j] = static_cast<unsigned char>(kTextSlotEnd - 1 - i);  // -4 .. 11
            if (i < kTextSlotEnd + after + headSize) textBytes |= __mmask64(1) << j;
        } else {
            // Byte i of a pass of a text of n characters is byte i - headSize + kTextSlotEnd - n of its slot.
            control[j] = static_cast<unsigned char>(i + kTextSlotEnd - headSize);
            if (i >= headSize) textBytes |= __mmask64(1) << j;
        }
    }
    const __m512i headVector = _mm512_load_si512(headLanes), controlVector = _mm512_load_si512(control),
                  laneVector = _mm512_load_si512(laneIndex), terminatorVector = _mm512_set1_epi32(int(terminator));
    if (headInSlots) {
        // The first pass's head, then each pass up to the next one's head.
        std::uint32_t word = last;
        std::memcpy(reinterpret_cast<unsigned char*>(&word) + after, head, headSize);
        if (n < 16) return 0;
        WritePasses<true> sink{at, limit, lengths, headVector, controlVector, laneVector, terminatorVector, textBytes};
        std::memcpy(at, head, headSize);
        sink.at += headSize;
        const std::size_t done = sixteenSlotsAtATime(r, n, word, sink);
        // The head after the last pass is the next one's (not written at or past `limit`).
        at = sink.at - headSize;
        lengths = sink.lengths;
        return done;
    }
    WritePasses<false> sink{at, limit, lengths, headVector, controlVector, laneVector, terminatorVector, textBytes};
    const std::size_t done = sixteenSlotsAtATime(r, n, last, sink);
    at = sink.at;
    lengths = sink.lengths;
    return done;
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace

bool randomTextSlotsInVectors() {
#ifdef VERTULAN_TEXT_VECTORS
    return useAvx512Kernels();
#else
    return false;
#endif
}

bool randomTextPassesInVectors() {
#ifdef VERTULAN_TEXT_VECTORS
    static const bool compress = __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
    return compress && useAvx512Kernels();
#else
    return false;
#endif
}

std::size_t randomTextPasses(const std::int32_t* r, std::size_t n, unsigned char*& at, unsigned char* limit,
                             const unsigned char* head, std::size_t headSize, std::size_t terminator,
                             std::size_t tailSize, std::uint32_t last, std::uint32_t*& lengths) {
#ifdef VERTULAN_TEXT_VECTORS
    if (randomTextPassesInVectors())
        return textPassesOfVectors(r, n, last, at, limit, head, headSize, terminator, tailSize, lengths);
#endif
    return 0;
}

void randomTextSlots(const std::int32_t* r, std::size_t n, unsigned char* slots, std::uint32_t last) {
    std::size_t done = 0;
#ifdef VERTULAN_TEXT_VECTORS
    if (useAvx512Kernels()) done = textSlotsOfVectors(r, n, slots, last);
#endif
    textSlotsPlain(r + done, n - done, slots + done * kTextSlot, last);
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
