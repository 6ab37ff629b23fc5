#include "generator/fraction_run.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vertulan {

namespace {

// An extended value's 64-bit mantissa and its sign and exponent word.
struct Parts {
    std::uint64_t mantissa = 0;
    std::uint16_t signExponent = 0;
    int exponent() const { return signExponent & 0x7FFF; }
    bool negative() const { return signExponent >> 15; }
    bool normal() const { return exponent() != 0 && exponent() != 0x7FFF && (mantissa >> 63) != 0; }
};

Parts partsOf(Extended v) {
    Parts p;
    std::memcpy(&p.mantissa, &v, 8);
    std::memcpy(&p.signExponent, reinterpret_cast<const unsigned char*>(&v) + 8, 2);
    return p;
}

Extended valueOf(std::uint64_t mantissa, std::uint16_t signExponent) {
    Extended v = 0;
    std::memcpy(&v, &mantissa, 8);
    std::memcpy(reinterpret_cast<unsigned char*>(&v) + 8, &signExponent, 2);
    return v;
}

// Values of the run that are a constant increment of the mantissa apart:
// while a sum moves away from zero within one binade and the step's part
// below the sum's last bit is not exactly one half of it, every rounded sum
// adds the same whole number to the mantissa.
struct Stride {
    std::uint64_t mantissa = 0, increment = 0;
    std::uint16_t signExponent = 0;
    std::size_t count = 0;  // values from the run's next one on, none clamped to the end
};

bool strideOf(const FractionRun& r, std::size_t max, Stride& out) {
    const Parts n = partsOf(r.n), s = partsOf(r.step), e = partsOf(r.end);
    if (!n.normal() || !s.normal() || n.negative() != s.negative()) return false;
    const int shift = n.exponent() - s.exponent();
    if (shift < 1 || shift > 63) return false;
    const std::uint64_t below = s.mantissa & ((std::uint64_t(1) << shift) - 1), half = std::uint64_t(1) << (shift - 1);
    if (below == half) return false;
    const std::uint64_t increment = (s.mantissa >> shift) + (below > half ? 1 : 0);
    if (increment == 0) return false;
    // No value past the end (the end on the sums' side of zero, no nearer to it).
    std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
    if (!e.normal() || e.negative() != n.negative() || e.exponent() < n.exponent()) return false;
    if (e.exponent() == n.exponent()) {
        // A sum equal to the end is written only when it is short of the bound.
        limit = r.bound == r.end ? e.mantissa - 1 : e.mantissa;
        if (e.mantissa == 0 || limit < n.mantissa) return false;
    }
    const std::uint64_t count = (limit - n.mantissa) / increment + 1;
    out = {n.mantissa, increment, n.signExponent, std::size_t(std::min<std::uint64_t>(count, max))};
    return true;
}

// A mantissa rounded to the form's width (to nearest, ties to even) and put
// under the form's sign and exponent bits, where the form holds every value
// of the binade as a normal number: the bits of static_cast<T>(value).
template <class T>
struct Narrowing;
template <>
struct Narrowing<double> {
    using Bits = std::uint64_t;
    static constexpr int kDropped = 11, kMantissa = 52, kBias = 1023, kMaxPower = 1022;
};
template <>
struct Narrowing<float> {
    using Bits = std::uint32_t;
    static constexpr int kDropped = 40, kMantissa = 23, kBias = 127, kMaxPower = 126;
};

template <class T>
bool baseOf(const Stride& s, typename Narrowing<T>::Bits& base) {
    using N = Narrowing<T>;
    const int power = int(s.signExponent & 0x7FFF) - 16383;
    if (power < 1 - N::kBias || power > N::kMaxPower) return false;
    // The rounded mantissa keeps its leading bit: a carry out of it raises the exponent.
    base = (typename N::Bits(power + N::kBias) << N::kMantissa) - (typename N::Bits(1) << N::kMantissa);
    if (s.signExponent >> 15) base |= typename N::Bits(1) << (sizeof(base) * 8 - 1);
    return true;
}

template <class T>
typename Narrowing<T>::Bits narrowed(std::uint64_t m) {
    using N = Narrowing<T>;
    const std::uint64_t kept = m >> N::kDropped, dropped = m & ((std::uint64_t(1) << N::kDropped) - 1);
    const std::uint64_t half = std::uint64_t(1) << (N::kDropped - 1);
    return typename N::Bits(kept + (dropped + (kept & 1) > half ? 1 : 0));
}

// Sums written one at a time in extended precision, at most `max`.
template <class Put>
std::size_t oneByOne(FractionRun& r, std::size_t max, Extended& last, Put put) {
    std::size_t k = 0;
    for (; k < max && r.more(); ++k, r.n = r.n + r.step) put(k, last = r.value());
    return k;
}

// Strides of the mantissa where there are, the sums one by one between them.
template <class Stride_, class Put>
std::size_t strides(FractionRun& r, std::size_t max, Extended& last, Stride_ stride, Put put) {
    constexpr std::size_t kBetween = 256;  // values summed one by one before a stride is looked for again
    std::size_t done = 0;
    while (done < max && r.more()) {
        Stride s;
        if (strideOf(r, max - done, s) && stride(done, s)) {
            done += s.count;
            last = valueOf(s.mantissa + (s.count - 1) * s.increment, s.signExponent);
            r.n = last + r.step;
            continue;
        }
        done += oneByOne(r, std::min(kBetween, max - done), last, [&](std::size_t k, Extended v) { put(done + k, v); });
    }
    return done;
}

// The bits of a value in the row's byte order.
template <bool BigEndian>
inline std::uint64_t ordered(std::uint64_t x) {
    if constexpr (BigEndian) return __builtin_bswap64(x);
    return x;
}
template <bool BigEndian>
inline std::uint32_t ordered(std::uint32_t x) {
    if constexpr (BigEndian) return __builtin_bswap32(x);
    return x;
}
template <bool BigEndian>
inline std::uint16_t ordered(std::uint16_t x) {
    if constexpr (BigEndian) return __builtin_bswap16(x);
    return x;
}

template <class T, bool BigEndian>
std::size_t writeAs(FractionRun& r, unsigned char* out, std::size_t max, Extended& last) {
    using Bits = typename Narrowing<T>::Bits;
    auto put = [&](std::size_t k, Extended v) {
        const T x = static_cast<T>(v);  // rounded to nearest, as encodeValue does
        Bits bits;
        std::memcpy(&bits, &x, sizeof(T));
        bits = ordered<BigEndian>(bits);
        std::memcpy(out + k * sizeof(T), &bits, sizeof(T));
    };
    auto stride = [&](std::size_t at, const Stride& s) {
        Bits base;
        if (!baseOf<T>(s, base)) return false;
        std::uint64_t m = s.mantissa;
        for (std::size_t k = 0; k < s.count; ++k, m += s.increment) {
            const Bits x = ordered<BigEndian>(Bits(base + narrowed<T>(m)));
            std::memcpy(out + (at + k) * sizeof(T), &x, sizeof(T));
        }
        return true;
    };
    return strides(r, max, last, stride, put);
}

// The ten bytes of an extended value from its mantissa and its sign and
// exponent word; big-endian: all ten reversed, the sign and exponent first.
template <bool BigEndian>
inline void storeExtended(unsigned char* p, std::uint64_t mantissa, std::uint16_t signExponent) {
    if constexpr (BigEndian) {
        const std::uint16_t high = ordered<true>(signExponent);
        const std::uint64_t low = ordered<true>(mantissa);
        std::memcpy(p, &high, 2);
        std::memcpy(p + 2, &low, 8);
    } else {
        std::memcpy(p, &mantissa, 8);
        std::memcpy(p + 8, &signExponent, 2);
    }
}

template <bool BigEndian>
std::size_t writeExtended(FractionRun& r, unsigned char* out, std::size_t max, Extended& last) {
    auto put = [&](std::size_t k, Extended v) {
        const Parts p = partsOf(v);
        storeExtended<BigEndian>(out + k * 10, p.mantissa, p.signExponent);
    };
    auto stride = [&](std::size_t at, const Stride& s) {
        std::uint64_t m = s.mantissa;
        for (unsigned char* p = out + at * 10; p < out + (at + s.count) * 10; p += 10, m += s.increment)
            storeExtended<BigEndian>(p, m, s.signExponent);
        return true;
    };
    return strides(r, max, last, stride, put);
}

// Whether the next sum moves toward zero (its magnitude shrinks).
bool towardZero(const FractionRun& r) { return r.n != 0 && (r.n < 0) == r.up; }

template <bool BigEndian>
std::size_t writeInOrder(const WriterRow& row, FractionRun& run, unsigned char* out, std::size_t max,
                         Extended& last) {
    switch (row.encoding) {
    case Encoding::Double: return writeAs<double, BigEndian>(run, out, max, last);
    case Encoding::Single: return writeAs<float, BigEndian>(run, out, max, last);
    case Encoding::Extended: return writeExtended<BigEndian>(run, out, max, last);
    default: break;
    }
    const std::size_t w = std::size_t(row.width);
    return oneByOne(run, max, last, [&](std::size_t k, Extended v) { encodeValue(row, v, out + k * w); });
}

}  // namespace

std::optional<Extended> lostStep(FractionRun r) {
    const Extended s = std::fabs(r.step);
    if (!(s > 0) || !std::isfinite(s)) return std::nullopt;
    // Toward zero the sums' spacing only narrows: a step that moves a sum there
    // moves every later one until zero. Where it is half the spacing, a sum
    // moves once (to an even last bit) and then stays, or steps into the finer
    // spacing below and moves on: three sums tell.
    for (int k = 0; k < 3 && towardZero(r); ++k) {
        if (!r.more()) return std::nullopt;
        const Extended next = r.n + r.step;
        if (next == r.n) return r.n;
        r.n = next;
    }
    if (!r.more()) return std::nullopt;
    if (towardZero(r)) {
        // The run ends on this side of zero, or passes it.
        if (r.up ? r.bound <= 0 : r.bound >= 0) return std::nullopt;
        r.n = 0;
    }
    // Away from zero: with a 64-bit mantissa a sum of magnitude in [2^k, 2^(k+1))
    // is spaced 2^(k-63), and the step is lost from the first power of two T with
    // spacing at least twice the step. The binade below T is spaced at least the
    // step and less than twice it, so every sum there moves on by exactly one
    // spacing and the run reaches T itself, where T + step rounds back to T.
    int e = 0;
    const Extended m = std::frexp(s, &e);  // s = m * 2^e, m in [0.5, 1)
    const Extended threshold = std::ldexp(Extended(1), 64 + (m == 0.5L ? e - 1 : e));
    if (std::fabs(r.n) < threshold) {
        const Extended t = r.up ? threshold : -threshold;
        return (r.up ? t < r.bound : t > r.bound) ? std::optional<Extended>(t) : std::nullopt;
    }
    // Already there: lost at once, or after one sum to an even last bit.
    for (int k = 0; k < 2 && r.more(); ++k) {
        const Extended next = r.n + r.step;
        if (next == r.n) return r.n;
        r.n = next;
    }
    return r.more() ? std::optional<Extended>(r.n) : std::nullopt;
}

std::size_t writeFractions(const WriterRow& row, FractionRun& run, unsigned char* out, std::size_t max,
                           Extended& last) {
    return row.bigEndian ? writeInOrder<true>(row, run, out, max, last) : writeInOrder<false>(row, run, out, max, last);
}

}  // namespace vertulan
