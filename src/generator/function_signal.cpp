#include "generator/function_signal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/cp1251.h"
#include "generator/program.h"

// Every operation below is rounded on its own: the build compiles this file
// with -ffp-contract=off, since a fused multiply-add where the processor has
// one would change the noise's last bits from one machine to the next.

namespace vertulan {
namespace {

using u128 = unsigned __int128;
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
constexpr Extended kTwo63 = 9223372036854775808.0L;
constexpr Extended kTwo62 = 4611686018427387904.0L;
constexpr Extended kRoundingShift = 1.5L * kTwo63;
// sqrt(62 ln 2) and a little more: no standard normal value is larger.
constexpr Extended kLargestNormal = 6.5556L;
// Repeats up to this many runs keep a table of their values.
constexpr std::uint64_t kMostTabled = 4096;

// ------------------------------------------------------------ the sine

// sin(pi x / 2) = x S(x^2) and cos(pi x / 2) = 1 + x^2 C(x^2) for
// 0 <= x <= 1/2 (angles up to pi / 4): polynomials fitted to the two
// functions in 60 digits, within 10^-24 (S) and 10^-22 (C) of them, below
// 0.002 of the last bit of an 80-bit value.
constexpr Extended kSin[] = {
    1.57079632679489661923132042614L,      -0.645964097506246253654936511616L,
    0.0796926262461670450330292769175L,    -0.00468175413531868450801012693899L,
    0.000160441184787285904862743652151L,  -0.00000359884323435774267496671284148L,
    0.00000005692172341843131460688816289L, -6.68780546751221148006124452725e-10L,
    6.01788312404091124663618924065e-12L,
};
constexpr Extended kCos[] = {
    -1.23370055013616982735406643102L,       0.25366950790104801351115046396L,
    -0.0208634807633529503376863233673L,     0.000919260274839089406154319644435L,
    -0.0000252020423677610399696188203562L,  0.000000471087432643113146988312521516L,
    -0.00000000638638909690451652159762871929L, 6.51322272759281110666203705861e-11L,
};

// c[0] + z (c[1] + z (c[2] + ...)), written out (no loop, so that loops of
// it can become vector code).
template <std::size_t I = 0, class T, std::size_t K>
T horner(const T (&c)[K], T z) {
    if constexpr (I + 1 == K) return c[I];
    else return c[I] + z * horner<I + 1>(c, z);
}

// sin(pi / 2 * (j + w / n)) for quarter j (0 .. 3) and 0 <= w < n: the
// quarter's sine or cosine, taken from the nearer end of the quarter so
// that its argument is at most an eighth of a period.
Extended quarterSine(unsigned j, std::uint64_t w, std::uint64_t n) {
    bool cosine = (j & 1) != 0;  // sin(pi/2 + a) = cos(a)
    std::uint64_t v = w;
    if (w > n - w) {  // sin(pi/2 u) = cos(pi/2 (1 - u))
        v = n - w;
        cosine = !cosine;
    }
    const Extended x = Extended(v) / Extended(n);
    const Extended z = x * x;
    const Extended s = cosine ? 1 + z * horner(kCos, z) : x * horner(kSin, z);
    return j >= 2 ? 0 - s : s;  // 0 - s: the sine of t = 1/2 is +0
}

// ------------------------------------------------------------ the noise

// The noise's functions in double precision, written as straight-line
// arithmetic on doubles (selections instead of branches, bits instead of
// integer instructions), so that a loop of them becomes vector code: each
// lane does the same IEEE operations as the single value does, so the
// values are the same either way.

// sin(pi x / 2) = x S(x^2) (within 4 * 10^-18) and cos(pi x / 2) =
// 1 + x^2 C(x^2) (10^-19) for 0 <= x <= 1/2.
constexpr double kSinD[] = {
    1.57079632679489661428774792825,       -0.645964097506244315729923583443,
    0.0796926262460430031338548476612,     -0.00468175413234097599166139570378,
    0.000160441150742190910520102730793,   -0.00000359864335298230970202681619843,
    0.0000000563393378153785395382808059062,
};
constexpr double kCosD[] = {
    -1.23370055013616982686854867773,      0.253669507901047823213663755064,
    -0.0208634807633407725209407194704,    0.000919260274546844618729855495407,
    -0.0000252020390280291761050809436972, 0.000000471067840550522710629784931932,
    -0.00000000632939634496742351208096364964,
};

// ln 2 in two parts; the first has its low 21 bits clear, so its product
// with any exponent below 2^21 is exact.
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kSqrt2 = 1.414213562373095048801689;
// ln m = 2 atanh(s) = s A(s^2), s = (m - 1) / (m + 1), |s| <= 0.1716 for m
// within [sqrt(1/2), sqrt(2)]: A within 1.2 * 10^-18 of 2 atanh(s) / s.
constexpr double kAtanh2[] = {
    1.99999999999999999774806510756,  0.666666666666676456584807397462, 0.399999999993023381129138993327,
    0.285714287606416798826357874138, 0.222221970567260466082697768417, 0.181836316802293288037000002517,
    0.153125281483641909660987303614, 0.148097103606552766981774806774,
};

inline std::uint64_t bitsOf(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}
inline double doubleOf(std::uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// A whole x from 1 to 2^31 as 2^e m, m within [sqrt(1/2), sqrt(2)]: e, and ln m.
inline double splitLog(double x, double& e) {
    const std::uint64_t b = bitsOf(x);
    // The exponent field as the low bits of 2^52's mantissa, and the
    // mantissa under the exponent of 1.
    e = doubleOf((b >> 52) | 0x4330000000000000ull) - (4503599627370496.0 + 1023);
    double m = doubleOf((b & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);  // 1 <= m < 2
    // Both sides computed, one chosen (an operation under a condition would
    // keep the loop from becoming vector code).
    const bool above = m > kSqrt2;
    const double half = m * 0.5;  // exact
    m = above ? half : m;
    e += above ? 1.0 : 0.0;
    const double s = (m - 1) / (m + 1);  // m - 1 is exact
    return s * horner(kAtanh2, s * s);
}

// horner() of a or of b, as `first` says, choosing each coefficient.
template <std::size_t I, std::size_t K>
double hornerOf(const double (&a)[K], const double (&b)[K], bool first, double z) {
    const double c = first ? a[I] : b[I];
    if constexpr (I + 1 == K) return c;
    else return c + z * hornerOf<I + 1>(a, b, first, z);
}

// cos(2 pi r / 2^31) for a whole r from 0 to 2^31 - 1.
inline double cosTurns(double r) {
    // cos(pi/2 (j + u)) is cos, -sin, -cos, sin of pi/2 u in quarter j,
    // taken from the quarter's nearer end.
    const double q = r * (1.0 / 536870912);  // 2^-29, exact
    const double j = double(int(q));
    const double u = q - j;  // exact
    const bool folded = u > 0.5;
    const double other = 1 - u;  // exact
    const double v = folded ? other : u;
    const bool odd = (j == 1) | (j == 3);
    const bool cosine = odd == folded;
    const double z = v * v;
    const double p = hornerOf<0>(kCosD, kSinD, cosine, z);
    const double cosinePart = 1 + z * p, sinePart = v * p;
    const double c = cosine ? cosinePart : sinePart;
    const double minus = -c;
    const bool negative = (j == 1) | (j == 2);
    return negative ? minus : c;
}

inline double gaussian(std::int32_t first, std::int32_t second) {
    // -ln u1 = 31 ln 2 - ln(first + 1) = (31 - e) ln 2 - ln m, without the
    // cancellation of a difference near u1 = 1.
    double e = 0;
    const double lnm = splitLog(double(first) + 1, e);
    const double rest = 31 - e;
    const double minusLog = rest * kLn2Hi + (rest * kLn2Lo - lnm);
    return std::sqrt(2 * minusLog) * cosTurns(double(second));
}

// ------------------------------------------------------------ exact rationals

std::uint64_t gcd64(std::uint64_t a, std::uint64_t b) {
    while (b != 0) {
        const std::uint64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

std::uint64_t mulMod(std::uint64_t a, std::uint64_t b, std::uint64_t m) { return std::uint64_t(u128(a) * b % m); }

std::uint64_t powMod(std::uint64_t base, std::uint64_t e, std::uint64_t m) {
    std::uint64_t r = 1 % m;
    base %= m;
    for (; e > 0; e >>= 1) {
        if (e & 1) r = mulMod(r, base, m);
        base = mulMod(base, base, m);
    }
    return r;
}

bool whole(Extended v) { return v >= -kTwo63 && v <= kTwo63 && (v == kTwo63 || v == Extended(std::int64_t(v))); }

// The shortest decimal of a finite value that is no whole number (the one
// asNumber_To_String writes): |v| = digits * 10^-places, places > 0.
struct Decimal {
    u128 digits = 0;
    int places = 0;
};

Decimal shortestDecimal(Extended v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v < 0 ? -v : v, std::chars_format::scientific);
    Decimal d;
    const char* p = buf;
    int count = 0;
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') {
            d.digits = d.digits * 10 + unsigned(*p - '0');
            ++count;
        }
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, exponent);
    d.places = count - 1 - exponent;  // positive: the value is no whole number
    return d;
}

// A period |P| = p / q in lowest terms; only q mod p matters for frac(k q / p).
struct PeriodFraction {
    std::uint64_t p = 1;
    std::uint64_t qModP = 0;
};

PeriodFraction periodFraction(Extended period) {
    const Extended a = period < 0 ? -period : period;
    PeriodFraction f;
    if (whole(a)) {  // 1 .. 2^63
        f.p = a == kTwo63 ? std::uint64_t(1) << 63 : std::uint64_t(std::int64_t(a));
        f.qModP = 1 % f.p;
        return f;
    }
    // digits / 10^places without the factors 2 and 5 they share.
    const Decimal d = shortestDecimal(a);
    u128 p = d.digits;
    int twos = 0, fives = 0;
    while (twos < d.places && p % 2 == 0) p /= 2, ++twos;
    while (fives < d.places && p % 5 == 0) p /= 5, ++fives;
    if (p <= kMax64) {
        f.p = std::uint64_t(p);
        f.qModP = mulMod(powMod(2, std::uint64_t(d.places - twos), f.p), powMod(5, std::uint64_t(d.places - fives), f.p),
                         f.p);
        return f;
    }
    // More digits than 64 bits hold: the value's own binary fraction,
    // mantissa / 2^-exponent (an odd mantissa, since it is no whole number).
    unsigned char bytes[10];
    std::memcpy(bytes, &a, sizeof bytes);
    std::uint64_t mantissa = 0;
    std::memcpy(&mantissa, bytes, 8);
    const int biased = (bytes[8] | (bytes[9] << 8)) & 0x7FFF;
    int scale = (biased == 0 ? 1 : biased) - 16383 - 63;  // a = mantissa * 2^scale, scale < 0
    const int zeros = __builtin_ctzll(mantissa);
    mantissa >>= zeros;
    scale += zeros;
    f.p = mantissa;
    f.qModP = powMod(2, std::uint64_t(-scale), f.p);
    return f;
}

// PHASE / 360 modulo 1: b / c in lowest terms where c fits 64 bits,
// otherwise the nearest 80-bit value.
struct PhaseFraction {
    bool exact = true;
    std::uint64_t b = 0, c = 1;
    Extended approx = 0;
};

PhaseFraction phaseFraction(Extended phase) {
    PhaseFraction f;
    const bool negative = phase < 0;
    const Extended a = negative ? -phase : phase;
    if (a == 0) return f;
    std::uint64_t b = 0, c = 360;
    if (whole(a)) {
        b = (a == kTwo63 ? std::uint64_t(1) << 63 : std::uint64_t(std::int64_t(a))) % 360;
    } else {
        const Decimal d = shortestDecimal(a);
        if (d.places <= 16) {  // 360 * 10^16 < 2^64
            for (int i = 0; i < d.places; ++i) c *= 10;
            b = std::uint64_t(d.digits % c);
        } else {
            // Fewer than 5 whole digits are left: frac(|PHASE| / 360) is
            // within 2^-56 of a period.
            const Extended turns = a / 360;
            Extended fraction = turns - Extended(std::int64_t(turns));
            if (negative && fraction != 0) fraction = 1 - fraction;
            f.exact = false;
            f.approx = fraction;
            return f;
        }
    }
    if (negative && b != 0) b = c - b;
    const std::uint64_t g = gcd64(b, c);
    f.b = b / g;
    f.c = c / g;
    if (f.b == 0) f.c = 1;
    return f;
}

// ------------------------------------------------------------ texts

const std::array<std::string, 4>& shapeCaptions() {
    static const std::array<std::string, 4> captions{W("синус"), W("треугольник"), W("меандр"), W("пила")};
    return captions;
}

bool takesSignal(const TypeEntry& e) {
    switch (e.kind) {
    case ValueKind::SignedInt:
    case ValueKind::UnsignedInt:
    case ValueKind::Single:
    case ValueKind::Double:
    case ValueKind::Extended: return true;
    case ValueKind::Boolean:
    case ValueKind::Text:
    case ValueKind::ZeroByte:
    case ValueKind::CycleBegin:
    case ValueKind::CycleEnd: return false;
    }
    return false;
}

bool withinNumbers(Extended v) { return kNumberMin <= v && v <= kNumberMax; }  // NaN is not

}  // namespace

// ------------------------------------------------------------ signal_math

namespace signal_math {

Extended sinTurns(std::uint64_t r, std::uint64_t n) {
    // The quarter of r / n and 4r - jn, both found exactly in 128 bits.
    const u128 four = u128(r) * 4;
    const unsigned j = unsigned(four / n);
    return quarterSine(j, std::uint64_t(four - u128(j) * n), n);
}

Extended roundHalfAway(Extended v) {
    if (!(v > -kTwo63 && v < kTwo63)) return v;  // NaN, infinities, and values that are whole already
    // The nearest whole number, halves to even, in the processor's rounding
    // mode (the program never changes it): one instruction, where a
    // conversion toward zero changes the mode twice. A half it took toward
    // zero is taken away from it.
    const Extended t = __builtin_rintl(v);
    const Extended d = v - t;  // exact, within [-1/2, 1/2]
    if (d == 0.5L && v > 0) return t + 1;
    if (d == -0.5L && v < 0) return t - 1;
    return t + 0.0L;  // -0 (from -1/2 < v < 0) as 0
}

double logOfWhole(std::uint32_t x) {
    double e = 0;
    const double lnm = splitLog(double(x), e);
    return e * kLn2Hi + (e * kLn2Lo + lnm);
}

double cosTurns31(std::uint32_t r) { return cosTurns(double(r)); }

double standardNormal(std::int32_t first, std::int32_t second) { return gaussian(first, second); }

// Where the system picks a function's variant for the processor as the
// program starts (ELF), its wider vector forms are made too: each lane does
// the same IEEE operations as the scalar code (no fused ones: see
// CMakeLists.txt), so every variant gives the same values.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void standardNormals(const std::int32_t* draws, std::size_t n, double* out) {
    for (std::size_t i = 0; i < n; ++i) out[i] = gaussian(draws[2 * i], draws[2 * i + 1]);
}

}  // namespace signal_math

// ------------------------------------------------------------ the kernel

std::uint64_t SignalKernel::phaseAt(std::uint64_t k) const {
    return std::uint64_t((u128(k % n_) * step_ + start_) % n_);
}

Extended SignalKernel::shapeAt(std::uint64_t r) const {
    const Extended n = Extended(n_);
    switch (p_.shape) {
    case SignalShape::Square: return r < quarter_[1] ? 1 : -1;
    case SignalShape::Saw: {
        if (r < quarter_[1]) return Extended(2 * r) / n;  // 2t
        const std::uint64_t w = 2 * r - n_;                // 2t - 1, times n (exact modulo 2^64)
        return 0 - Extended(n_ - w) / n;                   // 2t - 2
    }
    case SignalShape::Triangle:
    case SignalShape::Sine: break;
    }
    const unsigned j = unsigned(r >= quarter_[0]) + unsigned(r >= quarter_[1]) + unsigned(r >= quarter_[2]);
    const std::uint64_t w = 4 * r - j * n_;  // 4t - j, times n (exact modulo 2^64)
    if (p_.shape == SignalShape::Sine) return quarterSine(j, w, n_);
    // 4t, 2 - 4t (from 1 down to -1 over the middle quarters), 4t - 4.
    const Extended up = Extended((j & 1) != 0 ? n_ - w : w) / n;
    return j >= 2 ? 0 - up : up;
}

Extended SignalKernel::clean(std::uint64_t k) const {
    if (!table_.empty()) return table_[std::size_t(k % repeat_)];
    return p_.offset + p_.amplitude * shapeAt(phaseAt(k));
}

Extended SignalKernel::finish(Extended v, const std::int32_t* draws) const {
    if (noisy()) v += p_.noise * Extended(signal_math::standardNormal(draws[0], draws[1]));
    return integer_ ? signal_math::roundHalfAway(v) : v;
}

Extended SignalKernel::value(std::uint64_t k, const std::int32_t* draws) const { return finish(clean(k), draws); }

Extended SignalKernel::value(std::uint64_t k, RandomSequence& random) const {
    std::int32_t draws[kDrawsPerNoisyValue] = {};
    if (noisy()) random.next(draws, kDrawsPerNoisyValue);
    return finish(clean(k), draws);
}

void SignalKernel::values(std::uint64_t first, std::size_t n, const std::int32_t* draws, Extended* out) const {
    // The clean values, then the noise in stretches: the operations of
    // finish(), in loops the compiler makes vector code of where it can.
    if (!table_.empty()) {
        const Extended* table = table_.data();
        std::size_t j = std::size_t(first % repeat_);
        for (std::size_t i = 0; i < n; ++i) {
            std::memcpy(out + i, table + j, sizeof(Extended));  // moved as bytes, not through the x87 stack
            if (++j == repeat_) j = 0;
        }
    } else {
        const Extended offset = p_.offset, amplitude = p_.amplitude;
        std::uint64_t r = phaseAt(first);
        const std::uint64_t step = step_, back = n_ - step_;  // R + step modulo n, without overflow
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = offset + amplitude * shapeAt(r);
            r = r >= back ? r - back : r + step;
        }
    }
    if (noisy()) {
        const Extended noise = p_.noise;
        constexpr std::size_t kStretch = 256;
        double z[kStretch];
        for (std::size_t at = 0; at < n; at += kStretch) {
            const std::size_t m = std::min(kStretch, n - at);
            signal_math::standardNormals(draws + at * kDrawsPerNoisyValue, m, z);
            Extended* o = out + at;
            for (std::size_t i = 0; i < m; ++i) o[i] += noise * Extended(z[i]);
        }
    }
    if (integer_)
        for (std::size_t i = 0; i < n; ++i) out[i] = signal_math::roundHalfAway(out[i]);
}

bool SignalKernel::fitsEveryRun() const {
    if (!noisy() && !table_.empty()) {
        for (std::uint64_t j = 0; j < repeat_; ++j)
            if (!fits(value(j))) return false;
        return true;
    }
    // Every value lies within OFFSET +- (|AMPLITUDE| + NOISE * 6.56), the
    // largest value of the noise's draws; a little more for the roundings.
    const Extended a = p_.amplitude < 0 ? -p_.amplitude : p_.amplitude;
    const Extended reach = (a + p_.noise * kLargestNormal) * (1 + 0x1p-56L) + 1;
    return fits(p_.offset - reach) && fits(p_.offset + reach);
}

// ------------------------------------------------------------ the writer

namespace {

// The low W bytes of a whole value within [-2^63, 2^63], in the row's byte
// order: the bytes encodeValue writes for it, without changing the
// rounding mode (a whole value converts exactly in any mode).
template <std::size_t W, bool BigEndian>
void storeWhole(const Extended* v, std::size_t n, unsigned char* out, std::size_t stride) {
    for (std::size_t i = 0; i < n; ++i, out += stride) {
        std::uint64_t x = v[i] >= kTwo63 ? std::uint64_t(1) << 63 : std::uint64_t(__builtin_llrintl(v[i]));
        if constexpr (BigEndian) x = __builtin_bswap64(x) >> (64 - 8 * W);
        std::memcpy(out, &x, W);
    }
}

template <bool BigEndian>
void storeWholeOfWidth(std::size_t w, const Extended* v, std::size_t n, unsigned char* out, std::size_t stride) {
    switch (w) {
    case 1: storeWhole<1, false>(v, n, out, stride); break;
    case 2: storeWhole<2, BigEndian>(v, n, out, stride); break;
    case 4: storeWhole<4, BigEndian>(v, n, out, stride); break;
    default: storeWhole<8, BigEndian>(v, n, out, stride); break;
    }
}

// One value that fits, put in the row's form: the bytes encodeValue writes.
template <std::size_t W, bool BigEndian>
struct PutWhole {
    void operator()(Extended v, unsigned char* out) const { storeWhole<W, BigEndian>(&v, 1, out, 0); }
};
template <class T, bool BigEndian>
struct PutFloating {
    void operator()(Extended v, unsigned char* out) const {
        if constexpr (sizeof(T) > 8) {
            std::memcpy(out, &v, 10);
            if constexpr (BigEndian) std::reverse(out, out + 10);
        } else {
            const T f = T(v);
            std::memcpy(out, &f, sizeof f);
            if constexpr (BigEndian) std::reverse(out, out + sizeof f);
        }
    }
};

// Calls f(put) with the PutWhole or PutFloating of the row (integers: whole values).
template <class F>
void withPut(const WriterRow& row, F&& f) {
    const bool be = row.bigEndian;
    switch (row.encoding) {
    case Encoding::Integer:
        switch (row.width) {
        case 1: return f(PutWhole<1, false>{});
        case 2: return be ? f(PutWhole<2, true>{}) : f(PutWhole<2, false>{});
        case 4: return be ? f(PutWhole<4, true>{}) : f(PutWhole<4, false>{});
        default: return be ? f(PutWhole<8, true>{}) : f(PutWhole<8, false>{});
        }
    case Encoding::Single: return be ? f(PutFloating<float, true>{}) : f(PutFloating<float, false>{});
    case Encoding::Double: return be ? f(PutFloating<double, true>{}) : f(PutFloating<double, false>{});
    default: return be ? f(PutFloating<Extended, true>{}) : f(PutFloating<Extended, false>{});
    }
}

enum class NoisyRounding { None, Small, Whole };

// The nearest whole numbers of noisy values of a type of up to 32 bits,
// computed in doubles where that gives the whole number of the 80-bit
// computation, which the others get. Every value of such a type, its clean
// value and its noise lie within 2^34 in magnitude: the double sum C + N * z
// (C the clean value nearest in doubles, N the noise's) is within
// 2^34 * (2^-53 + 2^-52 + 2^-52) < 2^-16 of the exact sum, and the 80-bit
// one within 2^-28 of it. Where the double sum is further than 2^-10 from a
// half, both round to the same whole number; the rest (about one value in
// 500) is computed in 80 bits. The low bits of the double sum plus 1.5 * 2^52
// are then the whole number in two's complement.
template <std::size_t W, bool BigEndian>
void noisySmall(const Extended* table, const double* clean, std::size_t repeat, std::size_t j, Extended noise,
                const std::int32_t* draws, std::size_t n, unsigned char* out, std::size_t stride) {
    constexpr std::size_t kStretch = 256;
    constexpr double kMagic = 6755399441055744.0;  // 1.5 * 2^52
    constexpr double kNearHalf = 0.5 - 1.0 / 1024;
    const double noiseD = double(noise);
    double z[kStretch], c[kStretch], t[kStretch], off[kStretch];
    for (std::size_t at = 0; at < n; at += kStretch) {
        const std::size_t m = std::min(kStretch, n - at);
        signal_math::standardNormals(draws + at * SignalKernel::kDrawsPerNoisyValue, m, z);
        const std::size_t j0 = j;
        for (std::size_t i = 0; i < m;) {
            const std::size_t run = std::min(m - i, repeat - j);
            std::memcpy(c + i, clean + j, run * sizeof(double));
            i += run;
            j += run;
            if (j == repeat) j = 0;
        }
        // In vector code: the sums, their whole numbers' bits and their distance from them.
        for (std::size_t i = 0; i < m; ++i) {
            const double y = c[i] + noiseD * z[i];
            const double shifted = y + kMagic;
            t[i] = shifted;
            off[i] = std::fabs(y - (shifted - kMagic));
        }
        std::size_t k = j0;
        for (std::size_t i = 0; i < m; ++i, out += stride) {
            std::uint64_t x;
            if (__builtin_expect(off[i] > kNearHalf, 0)) {
                const Extended v = signal_math::roundHalfAway(table[k] + noise * Extended(z[i]));
                x = std::uint64_t(__builtin_llrintl(v));
            } else {
                std::memcpy(&x, &t[i], sizeof x);
            }
            if constexpr (BigEndian) x = __builtin_bswap64(x) >> (64 - 8 * W);
            std::memcpy(out, &x, W);
            if (++k == repeat) k = 0;
        }
    }
}

// Values from a table of clean values and noise, put one by one: the
// operations of SignalKernel::values() and of encodeValue in one loop.
template <NoisyRounding R, class Put>
void noisyTabled(const Extended* table, std::size_t repeat, std::size_t j, Extended noise, const std::int32_t* draws,
                 std::size_t n, unsigned char* out, std::size_t stride, Put put) {
    constexpr std::size_t kStretch = 256;
    double z[kStretch];
    for (std::size_t at = 0; at < n; at += kStretch) {
        const std::size_t m = std::min(kStretch, n - at);
        signal_math::standardNormals(draws + at * SignalKernel::kDrawsPerNoisyValue, m, z);
        for (std::size_t i = 0; i < m; ++i, out += stride) {
            Extended v = table[j] + noise * Extended(z[i]);
            if constexpr (R == NoisyRounding::Small) {
                const Extended t = (v + kRoundingShift) - kRoundingShift;
                const Extended d = v - t;
                v = __builtin_expect(std::fabs(d) == 0.5L, 0) ? v + (v > 0 ? 0.5L : -0.5L) : t;
            } else if constexpr (R == NoisyRounding::Whole) {
                v = signal_math::roundHalfAway(v);
            }
            put(v, out);
            if (++j == repeat) j = 0;
        }
    }
}

template <std::size_t W>
void copyTabled(const unsigned char* bytes, std::size_t repeat, std::size_t j, std::size_t n, unsigned char* out,
                std::size_t stride) {
    // Up to the table's end at a time, with no test of its end in the loop.
    while (n > 0) {
        const std::size_t run = std::min(n, repeat - j);
        const unsigned char* from = bytes + j * W;
        for (std::size_t i = 0; i < run; ++i, out += stride, from += W) std::memcpy(out, from, W);
        n -= run;
        j += run;
        if (j == repeat) j = 0;
    }
}

}  // namespace

SignalWriter::SignalWriter(const SignalKernel& kernel, const WriterRow& row) : kernel_(kernel), row_(row) {
    const std::size_t repeat = std::size_t(kernel.repeatRuns());
    if (kernel.noisy() && !kernel.table_.empty() && kernel.alwaysFits() && kernel.integer() &&
        row.encoding == Encoding::Integer && row.width <= 4) {
        cleanDoubles_.resize(repeat);
        for (std::size_t j = 0; j < repeat; ++j) cleanDoubles_[j] = double(kernel.table_[j]);
    }
    if (kernel.noisy() || kernel.table_.empty() || !kernel.alwaysFits()) return;
    const std::size_t w = std::size_t(row.width);
    bytes_.resize(repeat * w);
    for (std::size_t j = 0; j < repeat; ++j) encodeValue(row, kernel.value(j), bytes_.data() + j * w);
}

std::size_t SignalWriter::write(std::uint64_t first, std::size_t n, const std::int32_t* draws, unsigned char* out,
                                std::size_t stride) const {
    const std::size_t w = std::size_t(row_.width);
    if (!bytes_.empty()) {
        const std::size_t repeat = std::size_t(kernel_.repeatRuns());
        const std::size_t j = std::size_t(first % repeat);
        switch (w) {
        case 1: copyTabled<1>(bytes_.data(), repeat, j, n, out, stride); break;
        case 2: copyTabled<2>(bytes_.data(), repeat, j, n, out, stride); break;
        case 4: copyTabled<4>(bytes_.data(), repeat, j, n, out, stride); break;
        case 8: copyTabled<8>(bytes_.data(), repeat, j, n, out, stride); break;
        default: copyTabled<10>(bytes_.data(), repeat, j, n, out, stride); break;
        }
        return n;
    }
    constexpr std::size_t kStretch = 256;
    const bool check = !kernel_.alwaysFits();
    const std::size_t per = kernel_.drawsPerValue();
    if (!check && kernel_.noisy() && !kernel_.table_.empty() &&
        (row_.encoding != Encoding::Integer || kernel_.integer())) {
        // Values that all fit, from a table and noise: the operations of
        // values() and of encodeValue in one loop, each value loaded once.
        const Extended* table = kernel_.table_.data();
        const std::size_t repeat = std::size_t(kernel_.repeatRuns());
        const Extended noise = kernel_.p_.noise;
        const bool integer = kernel_.integer();
        // Within 2^62 (the types of up to 32 bits), the nearest whole number
        // is that of adding and taking away 1.5 * 2^63, halves to even as
        // rint() rounds them, in two additions (the 64-bit significand of
        // the program's extended arithmetic); a half is then taken away
        // from zero, as roundHalfAway takes it.
        if (!cleanDoubles_.empty()) {
            const std::size_t j = std::size_t(first % repeat);
            const double* clean = cleanDoubles_.data();
            const bool be = row_.bigEndian;
            switch (row_.width) {
            case 1: noisySmall<1, false>(table, clean, repeat, j, noise, draws, n, out, stride); break;
            case 2:
                be ? noisySmall<2, true>(table, clean, repeat, j, noise, draws, n, out, stride)
                   : noisySmall<2, false>(table, clean, repeat, j, noise, draws, n, out, stride);
                break;
            default:
                be ? noisySmall<4, true>(table, clean, repeat, j, noise, draws, n, out, stride)
                   : noisySmall<4, false>(table, clean, repeat, j, noise, draws, n, out, stride);
                break;
            }
            return n;
        }
        const bool small = integer && kernel_.lo_ > -kTwo62 && kernel_.hi_ < kTwo62;
        const NoisyRounding rounding = small ? NoisyRounding::Small : integer ? NoisyRounding::Whole : NoisyRounding::None;
        const std::size_t j = std::size_t(first % repeat);
        withPut(row_, [&](auto put) {
            switch (rounding) {
            case NoisyRounding::Small: noisyTabled<NoisyRounding::Small>(table, repeat, j, noise, draws, n, out, stride, put); break;
            case NoisyRounding::Whole: noisyTabled<NoisyRounding::Whole>(table, repeat, j, noise, draws, n, out, stride, put); break;
            case NoisyRounding::None: noisyTabled<NoisyRounding::None>(table, repeat, j, noise, draws, n, out, stride, put); break;
            }
        });
        return n;
    }
    Extended v[kStretch];
    const bool whole = row_.encoding == Encoding::Integer && kernel_.integer();
    for (std::size_t at = 0; at < n; at += kStretch) {
        const std::size_t m = std::min(kStretch, n - at);
        kernel_.values(first + at, m, draws + at * per, v);
        if (whole && !check) {
            if (row_.bigEndian)
                storeWholeOfWidth<true>(w, v, m, out, stride);
            else
                storeWholeOfWidth<false>(w, v, m, out, stride);
            out += m * stride;
            continue;
        }
        for (std::size_t i = 0; i < m; ++i, out += stride) {
            if (check && !kernel_.fits(v[i])) return at + i;
            encodeValue(row_, v[i], out);
        }
    }
    return n;
}

SignalMade makeSignal(const TypeEntry& entry, const SignalParameters& p) {
    SignalMade made;
    if (!takesSignal(entry)) {
        made.fault = SignalFault::NotNumeric;
        return made;
    }
    if (p.period == 0) {
        made.fault = SignalFault::ZeroPeriod;
        return made;
    }
    if (p.noise < 0) {
        made.fault = SignalFault::NegativeNoise;
        return made;
    }
    for (const Extended v : {p.amplitude, p.offset, p.period, p.phase, p.noise})
        if (!withinNumbers(v)) {
            made.fault = SignalFault::NumberLimits;
            made.badNumber = v;
            return made;
        }

    SignalKernel k;
    k.p_ = p;
    k.p_.offset = p.offset + 0;  // -0 as 0, so no value is a negative zero
    k.integer_ = entry.kind == ValueKind::SignedInt || entry.kind == ValueKind::UnsignedInt;
    k.lo_ = entry.minimum;
    k.hi_ = entry.maximum;

    // t = frac(k q / p + b / c) = R / N, R = k S + B modulo N.
    const PeriodFraction period = periodFraction(p.period);
    const PhaseFraction phase = phaseFraction(p.phase);
    const std::uint64_t g = phase.exact ? gcd64(period.p, phase.c) : 1;
    const u128 common = phase.exact ? u128(period.p / g) * phase.c : u128(kMax64) + 1;
    if (common <= kMax64) {
        k.n_ = std::uint64_t(common);
        k.step_ = period.qModP * (k.n_ / period.p);  // below N
        k.start_ = phase.b * (k.n_ / phase.c);
    } else {
        // N a multiple of p near 2^64, the phase rounded to 1 / N.
        const std::uint64_t times = kMax64 / period.p;
        k.n_ = period.p * times;
        k.step_ = period.qModP * times;
        u128 start = 0;
        if (phase.exact) {
            start = (u128(phase.b) * k.n_ + phase.c / 2) / phase.c;
        } else {
            const Extended s = phase.approx * Extended(k.n_) + 0.5L;
            start = s >= 18446744073709551616.0L ? u128(k.n_) : u128(std::uint64_t(s));
        }
        k.start_ = std::uint64_t(start % k.n_);
    }
    if (p.period < 0 && k.step_ != 0) k.step_ = k.n_ - k.step_;
    // The step is q / p of a turn, q prime to p: the values repeat after p runs.
    k.repeat_ = period.p;
    for (unsigned i = 0; i < 3; ++i) k.quarter_[i] = std::uint64_t((u128(i + 1) * k.n_ + 3) / 4);

    if (k.repeat_ <= kMostTabled) {
        std::vector<Extended> table(std::size_t(k.repeat_));
        for (std::uint64_t j = 0; j < k.repeat_; ++j) table[std::size_t(j)] = k.clean(j);
        k.table_ = std::move(table);
    }
    k.alwaysFits_ = k.fitsEveryRun();
    made.kernel = std::move(k);
    return made;
}

// ------------------------------------------------------------ the record

const std::string& signalMethodCaption() {
    static const std::string caption = W("Функция");
    return caption;
}

const std::string& signalShapeCaption(SignalShape shape) { return shapeCaptions().at(std::size_t(shape)); }

std::optional<SignalShape> findSignalShape(std::string_view caption) {
    const auto& c = shapeCaptions();
    for (std::size_t i = 0; i < c.size(); ++i)
        if (c[i] == caption) return SignalShape(i);
    return std::nullopt;
}

SignalRecord readSignalRecord(int block, std::string_view type, const StringList& pieces) {
    SignalRecord out;
    const std::string method = pieces.empty() ? signalMethodCaption() : pieces[0];
    const TypeEntry* entry = typeEntry(type);
    if (!entry || !takesSignal(*entry)) {
        out.refusal = errorMessage(W("Способ заполнения (") + method + W(") не подходит для типа данных (") +
                                   std::string(type) + "), " + blockNo(block) + "." + cancelTail());
        return out;
    }
    constexpr int kNeeded = 5;  // the noise may be left out
    const int have = int(pieces.size()) - 1;
    if (have < kNeeded) {
        out.refusal = errorMessage(W("В записи блока №") + std::to_string(block) +
                                   W(" не хватает данных: нужно значений ") + std::to_string(kNeeded) + W(", есть ") +
                                   std::to_string(std::max(have, 0)) + "." + cancelTail());
        return out;
    }
    const std::optional<SignalShape> shape = findSignalShape(pieces[1]);
    if (!shape) {
        out.refusal = errorMessage(W("Форма функции (") + pieces[1] + "), " + blockNo(block) +
                                   W(", неизвестна: возможны синус, треугольник, меандр и пила.") + cancelTail());
        return out;
    }
    SignalParameters p;
    p.shape = *shape;
    p.amplitude = dString_To_Number(pieces[2]);
    p.offset = dString_To_Number(pieces[3]);
    p.period = dString_To_Number(pieces[4]);
    p.phase = dString_To_Number(pieces[5]);
    p.noise = have > kNeeded ? dString_To_Number(pieces[6]) : 0;
    SignalMade made = makeSignal(*entry, p);
    switch (made.fault) {
    case SignalFault::None: out.kernel = std::move(made.kernel); break;
    case SignalFault::NotNumeric: break;  // found above
    case SignalFault::ZeroPeriod:
        out.refusal = errorMessage(W("Период функции равен 0, ") + blockNo(block) + "." + cancelTail());
        break;
    case SignalFault::NegativeNoise:
        out.refusal = errorMessage(W("Шум функции (") + pieces[6] + "), " + blockNo(block) +
                                   W(", не может быть меньше 0.") + cancelTail());
        break;
    case SignalFault::NumberLimits: out.outOfLimits = made.badNumber; break;
    }
    return out;
}

}  // namespace vertulan
