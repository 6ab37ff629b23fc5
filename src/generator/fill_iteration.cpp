// The iteration ("Последовательный перебор"): begin, begin ± step, ... up to
// the end. An integer type whose begin, end and step are whole numbers counts
// on its grid in 64-bit integers, stored a buffer's room at a time, and so
// does a floating type whose sums are whole numbers exact in extended
// precision (each rounded once to its form); every other iteration sums in
// extended precision (fraction_run.h).
#include <cmath>
#include <cstring>
#include <type_traits>

#include "generator/fill.h"
#include "generator/fraction_run.h"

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

// The bytes of a grid's value (its low 64 bits, wrapping) in the row's form.
template <int W, bool BigEndian>
struct IntegerBits {
    static constexpr int kWidth = W;
    static void put(unsigned char* p, std::uint64_t x) { storeBits<W, BigEndian>(p, x); }
};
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
};
// The ten bytes of the extended value, exact; big-endian: all ten reversed.
template <bool BigEndian>
struct ExtendedBits {
    static constexpr int kWidth = 10;
    static void put(unsigned char* p, std::uint64_t x) {
        const Extended v = Extended(std::int64_t(x));
        std::uint64_t mantissa;
        std::uint16_t signExponent;
        std::memcpy(&mantissa, &v, 8);
        std::memcpy(&signExponent, reinterpret_cast<const unsigned char*>(&v) + 8, 2);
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
            std::uint64_t x = std::uint64_t(begin + k * step);
            unsigned char* p = sp.p;
            for (std::size_t i = 0; i < n; ++i, p += W, x += stepBits) Form::put(p, x);
            sp.p = p;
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

}  // namespace vertulan
