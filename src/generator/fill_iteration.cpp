// The iteration ("Последовательный перебор"): begin, begin ± step, ... up to
// the end. An integer type whose begin, end and step are whole numbers counts
// on its grid in 64-bit integers, stored a buffer's room at a time, and so
// does a floating type whose sums are whole numbers exact in extended
// precision (each rounded once to its form); every other iteration sums in
// extended precision (fraction_run.h).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "generator/fill.h"
#include "generator/fraction_run.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VERTULAN_GRID_VECTORS
#endif

namespace vertulan {
namespace {

using Int128 = __int128;

// The low W bytes of x in the byte order of the row.
template <int W, bool BigEndian>
inline void storeBits(unsigned char* p, std::uint64_t x) {
    if constexpr (BigEndian) {
        const std::uint64_t y = __builtin_bswap64(x);
        std::memcpy(p, reinterpret_cast<const unsigned char*>(&y) + (8 - W), W);
    } else {
        std::memcpy(p, &x, W);
    }
}

// The values one at a time: the definition the vector kernels follow, and
// their last values short of a vector.
template <int W, bool BigEndian>
inline void storeOneByOne(unsigned char* p, std::size_t n, std::uint64_t x, std::uint64_t step) {
    for (std::size_t i = 0; i < n; ++i, p += W, x += step) storeBits<W, BigEndian>(p, x);
}

#ifdef VERTULAN_GRID_VECTORS
// A vector of V bytes holds V / W values; the next vector's values are its
// own plus V / W steps in every lane (the low W bytes of wrapping sums are
// the wrapping sums of the low W bytes). The lanes count in little-endian
// order; a big-endian row reverses each lane's bytes as it stores it.

// Within every 16 bytes, the byte that goes to each place when the bytes of
// each W-byte lane are reversed.
template <int W>
inline void laneReversal(unsigned char* mask, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) mask[i] = (unsigned char)((i % 16) / W * W + (W - 1 - i % W));
}

// The first vector's values and the step of every lane, in little-endian lanes.
template <int W, std::size_t V>
inline void vectorStart(unsigned char* first, unsigned char* steps, std::uint64_t x, std::uint64_t step) {
    storeOneByOne<W, false>(first, V / W, x, step);
    storeOneByOne<W, false>(steps, V / W, std::uint64_t(V / W) * step, 0);
}

template <int W>
__attribute__((target("avx2"))) inline __m256i addLanes256(__m256i a, __m256i b) {
    if constexpr (W == 1) return _mm256_add_epi8(a, b);
    else if constexpr (W == 2) return _mm256_add_epi16(a, b);
    else if constexpr (W == 4) return _mm256_add_epi32(a, b);
    else return _mm256_add_epi64(a, b);
}

// The whole vectors of the n values; how many values they hold.
template <int W, bool BigEndian>
__attribute__((target("avx2"))) std::size_t storeVectors256(unsigned char* p, std::size_t n, std::uint64_t x,
                                                             std::uint64_t step) {
    constexpr std::size_t V = 32, perVector = V / W;
    const std::size_t vectors = n / perVector;
    if (vectors == 0) return 0;
    alignas(32) unsigned char first[V], steps[V], mask[V];
    vectorStart<W, V>(first, steps, x, step);
    laneReversal<W>(mask, V);
    __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(first));
    const __m256i d = _mm256_load_si256(reinterpret_cast<const __m256i*>(steps));
    const __m256i m = _mm256_load_si256(reinterpret_cast<const __m256i*>(mask));
    for (std::size_t k = 0; k < vectors; ++k, p += V) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), BigEndian ? _mm256_shuffle_epi8(v, m) : v);
        v = addLanes256<W>(v, d);
    }
    return vectors * perVector;
}

template <int W>
__attribute__((target("avx512f,avx512bw"))) inline __m512i addLanes512(__m512i a, __m512i b) {
    if constexpr (W == 1) return _mm512_add_epi8(a, b);
    else if constexpr (W == 2) return _mm512_add_epi16(a, b);
    else if constexpr (W == 4) return _mm512_add_epi32(a, b);
    else return _mm512_add_epi64(a, b);
}

template <int W, bool BigEndian>
__attribute__((target("avx512f,avx512bw"))) std::size_t storeVectors512(unsigned char* p, std::size_t n,
                                                                        std::uint64_t x, std::uint64_t step) {
    constexpr std::size_t V = 64, perVector = V / W;
    const std::size_t vectors = n / perVector;
    if (vectors == 0) return 0;
    alignas(64) unsigned char first[V], steps[V], mask[V];
    vectorStart<W, V>(first, steps, x, step);
    laneReversal<W>(mask, V);
    __m512i v = _mm512_load_si512(first);
    const __m512i d = _mm512_load_si512(steps);
    const __m512i m = _mm512_load_si512(mask);
    for (std::size_t k = 0; k < vectors; ++k, p += V) {
        _mm512_storeu_si512(p, BigEndian ? _mm512_shuffle_epi8(v, m) : v);
        v = addLanes512<W>(v, d);
    }
    return vectors * perVector;
}
#endif

// The plain kernel counts in the lane's own width, a loop the compiler
// turns into vector code of the baseline processor where it can.
template <int W, bool BigEndian>
void storePlain(unsigned char* p, std::size_t n, std::uint64_t x, std::uint64_t step) {
    using Lane = std::conditional_t<W == 1, std::uint8_t,
                                    std::conditional_t<W == 2, std::uint16_t,
                                                       std::conditional_t<W == 4, std::uint32_t, std::uint64_t>>>;
    Lane v = Lane(x);
    const Lane s = Lane(step);
    for (std::size_t i = 0; i < n; ++i, v = Lane(v + s)) {
        Lane y = v;
        if constexpr (BigEndian && W == 2) y = __builtin_bswap16(v);
        else if constexpr (BigEndian && W == 4) y = __builtin_bswap32(v);
        else if constexpr (BigEndian && W == 8) y = __builtin_bswap64(v);
        std::memcpy(p + i * W, &y, W);
    }
}

template <int W, bool BigEndian>
void storeGrid(unsigned char* p, std::size_t n, std::uint64_t x, std::uint64_t step, KernelSet set) {
    std::size_t done = 0;
#ifdef VERTULAN_GRID_VECTORS
    if (set == KernelSet::Avx512) done = storeVectors512<W, BigEndian>(p, n, x, step);
    else if (set == KernelSet::Avx2) done = storeVectors256<W, BigEndian>(p, n, x, step);
#else
    (void)set;
#endif
    storePlain<W, BigEndian>(p + done * W, n - done, x + std::uint64_t(done) * step, step);
}

// The bytes of a grid's value (its low 64 bits, wrapping) in the row's form.
template <int W, bool BigEndian>
struct IntegerBits {
    static constexpr int kWidth = W;
    static void put(unsigned char* p, std::uint64_t x) { storeBits<W, BigEndian>(p, x); }
    // n values from x on, whole vectors at a time where `set` has them.
    static void store(unsigned char* p, std::size_t n, std::uint64_t x, std::uint64_t step, KernelSet set) {
        storeGrid<W, BigEndian>(p, n, x, step, set);
    }
};
// The values of the other forms one at a time.
template <class Form>
void storeEach(unsigned char* p, std::size_t n, std::uint64_t x, std::uint64_t step) {
    for (std::size_t i = 0; i < n; ++i, p += Form::kWidth, x += step) Form::put(p, x);
}
// A whole number below 2^63 in magnitude rounded once to a Float or Double,
// as static_cast of its exact extended value rounds it.
template <class T, bool BigEndian>
struct FloatingBits {
    using Bits = std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>;
    static constexpr int kWidth = int(sizeof(T));
    static void put(unsigned char* p, std::uint64_t x) {
        const T v = static_cast<T>(std::int64_t(x));
        Bits bits;
        std::memcpy(&bits, &v, sizeof bits);
        if constexpr (BigEndian && sizeof(T) == 8) bits = Bits(__builtin_bswap64(bits));
        if constexpr (BigEndian && sizeof(T) == 4) bits = Bits(__builtin_bswap32(std::uint32_t(bits)));
        std::memcpy(p, &bits, sizeof bits);
    }
    static void store(unsigned char* p, std::size_t n, std::uint64_t x, std::uint64_t step, KernelSet) {
        storeEach<FloatingBits>(p, n, x, step);
    }
};
// The ten bytes of the extended value, exact; big-endian: all ten reversed.
template <bool BigEndian>
struct ExtendedBits {
    static constexpr int kWidth = 10;
    static void put(unsigned char* p, std::uint64_t x) {
        // The whole number's own bits: its magnitude shifted up to the
        // explicit integer bit, its highest bit's place in the exponent (no
        // conversion through the x87 unit, which costs ten times as much).
        const std::int64_t v = std::int64_t(x);
        const std::uint64_t magnitude = v < 0 ? 0 - x : x;
        std::uint64_t mantissa = 0;
        std::uint16_t signExponent = 0;
        if (magnitude != 0) {
            const int lead = __builtin_clzll(magnitude);
            mantissa = magnitude << lead;
            signExponent = std::uint16_t((v < 0 ? 0x8000 : 0) | (16383 + 63 - lead));
        }
        bytes(p, mantissa, signExponent);
    }
    // The ten bytes of a value in the row's order.
    static void bytes(unsigned char* p, std::uint64_t mantissa, std::uint16_t signExponent) {
        if constexpr (BigEndian) {
            signExponent = __builtin_bswap16(signExponent);
            mantissa = __builtin_bswap64(mantissa);
            std::memcpy(p, &signExponent, 2);
            std::memcpy(p + 2, &mantissa, 8);
        } else {
            std::memcpy(p, &mantissa, 8);
            std::memcpy(p + 8, &signExponent, 2);
        }
    }
    // Within one binade of one sign every value has the exponent of the
    // first and a mantissa a whole shifted step from the one before: the
    // values of such stretches go out without finding their exponents.
    static void store(unsigned char* p, std::size_t n, std::uint64_t x, std::uint64_t step, KernelSet) {
        constexpr std::size_t kStretch = 4096;
        while (n > 0) {
            const std::size_t m = std::min(n, kStretch);
            const std::uint64_t last = x + std::uint64_t(m - 1) * step;
            const std::int64_t a = std::int64_t(x), z = std::int64_t(last);
            // The sums run one way, so a stretch whose ends share a sign and
            // a highest bit shares them all through.
            const std::uint64_t ma = a < 0 ? 0 - x : x, mz = z < 0 ? 0 - last : last;
            if ((a < 0) == (z < 0) && ma != 0 && mz != 0 && __builtin_clzll(ma) == __builtin_clzll(mz)) {
                const int lead = __builtin_clzll(ma);
                const std::uint16_t signExponent = std::uint16_t((a < 0 ? 0x8000 : 0) | (16383 + 63 - lead));
                // The magnitude moves by the step the other way for negative values.
                const std::uint64_t stride = (a < 0 ? 0 - step : step) << lead;
                std::uint64_t mantissa = ma << lead;
                for (std::size_t i = 0; i < m; ++i, p += 10, mantissa += stride) bytes(p, mantissa, signExponent);
            } else {
                storeEach<ExtendedBits>(p, m, x, step);
                p += m * 10;
            }
            x = last + step;
            n -= m;
        }
    }
};

template <class Form>
Outcome grid(RunWriter& w, PreparedBlock& b, const IntegerGrid& g) {
    constexpr int W = Form::kWidth;
    VerifiedOutput& out = w.out();
    // The values' low bytes are those of the same sums in wrapping 64-bit
    // arithmetic.
    const Int128 begin = g.begin, step = g.step, end = g.end, onGrid = g.onGrid, total = g.total;
    const std::uint64_t stepBits = std::uint64_t(step);
    const Extended denominator = b.b + b.c;
    const KernelSet kernels = randomKernels();  // the widest the processor and the ceiling allow
    RunWriter::Span sp = w.span();
    bool segment = true;
    Int128 k = 0;
    while (k < total) {
        std::size_t room = std::size_t(sp.end - sp.p) / W;
        if (room == 0) {
            w.commit(sp);
            // The bar of the value written last.
            if (const int bar = percentOf(Extended(g.valueAt(k - 1)), denominator); k > 0 && bar >= 0)
                w.blockBar = bar;
            if (w.makeRoom(W, b.index, Extended(g.valueAt(k))) == RunWriter::Put::Stop) return w.stopped();
            sp = w.span();
            segment = true;
            continue;
        }
        if (segment) {
            w.commit(sp);
            out.beginSegment(b.index, b.row, ValueSource::sequence(Extended(g.valueAt(k)), Extended(step), Extended(end)));
            segment = false;
        }
        if (k < onGrid) {
            const std::size_t n = std::size_t(std::min<Int128>(Int128(room), onGrid - k));
            Form::store(sp.p, n, std::uint64_t(begin + k * step), stepBits, kernels);
            sp.p += n * W;
            k += Int128(n);
        } else {
            Form::put(sp.p, std::uint64_t(end));
            sp.p += W;
            ++k;
        }
    }
    w.commit(sp);
    return Outcome::Written;
}

template <bool BigEndian>
Outcome gridOfWidth(RunWriter& w, PreparedBlock& b, const IntegerGrid& g) {
    switch (b.row->encoding) {
    case Encoding::Single: return grid<FloatingBits<float, BigEndian>>(w, b, g);
    case Encoding::Double: return grid<FloatingBits<double, BigEndian>>(w, b, g);
    case Encoding::Extended: return grid<ExtendedBits<BigEndian>>(w, b, g);
    default: break;
    }
    switch (b.row->width) {
    case 1: return grid<IntegerBits<1, false>>(w, b, g);
    case 2: return grid<IntegerBits<2, BigEndian>>(w, b, g);
    case 4: return grid<IntegerBits<4, BigEndian>>(w, b, g);
    default: return grid<IntegerBits<8, BigEndian>>(w, b, g);
    }
}

Outcome sequence(RunWriter& w, PreparedBlock& b, Extended n, Extended s, bool up) {
    VerifiedOutput& out = w.out();
    FractionRun run(n, s, b.b, up);
    const Extended denominator = b.b + b.c;
    const std::size_t width = std::size_t(b.row->width);
    bool any = false;
    Extended last = 0;
    while (run.more()) {
        std::size_t room = out.room() / width;
        if (room == 0) {
            // The bar of the value written last.
            if (const int bar = percentOf(last, denominator); any && bar >= 0) w.blockBar = bar;
            if (w.makeRoom(width, b.index, run.value()) == RunWriter::Put::Stop) return w.stopped();
            room = out.room() / width;
        }
        out.beginSegment(b.index, b.row, ValueSource::sequence(run.n, run.step, run.end));
        const std::size_t k = writeFractions(*b.row, run, out.cursor(), room, last);
        w.advance(k * width);
        any = any || k > 0;
    }
    return Outcome::Written;
}

}  // namespace

Outcome fillIteration(RunWriter& w, PreparedBlock& b) {
    const Extended s = std::fabs(b.c);
    if (b.a == b.b || !(s > 0)) return Outcome::Written;
    std::optional<IntegerGrid> g = integerGrid(b);
    if (!g) g = floatingGrid(b);
    if (g) return b.row->bigEndian ? gridOfWidth<true>(w, b, *g) : gridOfWidth<false>(w, b, *g);
    return sequence(w, b, b.a, s, b.a < b.b);
}

void storeGridValues(unsigned char* out, std::size_t n, std::uint64_t x, std::uint64_t step, int width,
                     bool bigEndian, KernelSet set) {
    switch (width) {
    case 1: return storeGrid<1, false>(out, n, x, step, set);
    case 2: return bigEndian ? storeGrid<2, true>(out, n, x, step, set) : storeGrid<2, false>(out, n, x, step, set);
    case 4: return bigEndian ? storeGrid<4, true>(out, n, x, step, set) : storeGrid<4, false>(out, n, x, step, set);
    default: return bigEndian ? storeGrid<8, true>(out, n, x, step, set) : storeGrid<8, false>(out, n, x, step, set);
    }
}

}  // namespace vertulan
