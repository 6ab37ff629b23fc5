// The signal ("Функция"): its own sine, logarithm and cosine against a
// reference of 113-bit precision, the shapes at their corners, exact phases
// over 10^12 runs, rounding at halves, the noise's statistics and draws, and
// the record's checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "core/cp1251.h"
#include "generator/function_signal.h"
#include "generator/random_sequence.h"
#include "output/value_codec.h"

#ifdef VERTULAN_HAVE_QUADMATH
extern "C" {
#include <quadmath.h>
}
#endif

namespace vertulan {
namespace {

using u128 = unsigned __int128;
using signal_math::roundHalfAway;

// The result of typeEntry is dereferenced unchecked, so the name must be one the catalogue holds.
// Callers here pass literal type names.
const TypeEntry& entryOf(std::string_view utf8Type) { return *typeEntry(W(utf8Type)); }

// A refused set of parameters is recorded as a failure but does not end the test: value_or then
// supplies a default kernel, so later calls never dereference an empty optional. The type name
// goes into the message, as the callers run through tables of types.
SignalKernel kernelOf(std::string_view type, SignalShape shape, Extended amplitude, Extended offset, Extended period,
                      Extended phase = 0, Extended noise = 0) {
    const SignalMade made = makeSignal(entryOf(type), {shape, amplitude, offset, period, phase, noise});
    EXPECT_EQ(made.fault, SignalFault::None) << type;
    return made.kernel.value_or(SignalKernel{});
}

#ifdef VERTULAN_HAVE_QUADMATH
// Computed in 113 bits, because an 80-bit literal of pi would carry its own rounding error into
// every reference value below.
const __float128 kPiQ = 4 * atanq(__float128(1));

// The distance of `got` from `want` in units of the last bit of an 80-bit
// value of want's size.
double ulps(Extended got, __float128 want) {
    // Equal values leave here, two zeros among them, so at most one of the numbers is zero when
    // the exponent is taken below.
    if (__float128(got) == want) return 0;
    // Zero has no usable exponent. When the reference is 0, the size of the unit comes from the
    // tested value, which cannot be 0 here.
    const int e = ilogbq(want == 0 ? __float128(got) : want);
    // An 80-bit value has 64 significant bits, so between 2^e and 2^(e+1) neighbours lie 2^(e-63)
    // apart. For a reference of 1, e is 0 and the unit is 2^-63.
    return double(fabsq(__float128(got) - want) / ldexpq(1, e - 63));
}

// sin(2 pi r / n) in 113 bits: from the quarter nearest to r / n, so that
// the small rest d is exact, sin(2 pi (m / 4 + d)).
__float128 sinTurnsQ(u128 r, u128 n) {
    // Adding n before dividing by 2n rounds to the nearest quarter. For r / n = 3 / 8 this gives
    // (24 + 8) / 16 = 2. With 64-bit arguments 8 r stays below 2^67, hence the 128-bit type.
    const u128 m = (8 * r + n) / (2 * n);  // round(4 r / n)
    // Both products become signed floating values before the subtraction, because m n may exceed 4
    // r and an unsigned difference would wrap. For 64-bit arguments they fit 113 bits, so only the
    // division rounds. With 3 / 8, d = (12 - 16) / 32 = -1/8.
    const __float128 d = (__float128(4 * r) - __float128(m * n)) / (4 * __float128(n));
    const __float128 a = 2 * kPiQ * d;
    // Each quarter turn moves sine to cosine and then changes the sign. For 3 / 8, m is 2 and
    // -sin(-pi / 4) gives +0.707. Close to a full turn m reaches 4, which the remainder brings
    // back to the first case.
    switch (unsigned(m % 4)) {
    case 0: return sinq(a);
    case 1: return cosq(a);
    case 2: return -sinq(a);
    default: return -cosq(a);
    }
}

// f(t) of each shape for the exact t = r / n, in 113 bits, its numerators
// exact integers.
__float128 shapeQ(SignalShape s, u128 r, u128 n) {
    using i128 = __int128;
    // Signed copies are needed because the falling and negative parts of the shapes subtract a
    // larger number: 2n - 4r drops below 0 once r passes half of n.
    const i128 ri = i128(r), ni = i128(n);
    const __float128 nq = __float128(n);
    switch (s) {
    case SignalShape::Sine: return sinTurnsQ(r, n);
    case SignalShape::Triangle:
        // The three parts are 4t up to a quarter, 2 - 4t up to three quarters and 4t - 4 after
        // that. At t = 5/8 the middle one gives 2 - 2.5 = -0.5. Subtracting in integers leaves the
        // final division as the only rounding.
        return __float128(4 * r < n ? 4 * ri : 4 * r < 3 * n ? 2 * ni - 4 * ri : 4 * ri - 4 * ni) / nq;
    case SignalShape::Square: return 2 * r < n ? 1 : -1;
    // The jump belongs to the second half: t = 1/2 gives (n - 2n) / n = -1, not 1. The square
    // above treats its middle the same way.
    case SignalShape::Saw: return __float128(2 * r < n ? 2 * ri : 2 * ri - 2 * ni) / nq;
    }
    return 0;
}
#endif

// ---------------------------------------------------------------- arithmetic

TEST(SignalMath, SineAgainstAPreciseReference) {
#ifndef VERTULAN_HAVE_QUADMATH
    // Without the 113-bit library there is nothing to compare with, so the test is reported as
    // skipped instead of passing without a check.
    GTEST_SKIP() << "no libquadmath";
#else
    // Every eighth of a period and the points either side of it, then
    // arguments spread over all quarters, for small and for 64-bit moduli.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> args;
    // Four of these moduli divide by 8, so their eighths are hit exactly. For 1000000007 the
    // division below rounds down and lands just beside them. The last two use the top bit of 64,
    // where careless products overflow.
    for (std::uint64_t n : {8ull, 360ull, 1000000007ull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFF8ull}) {
        for (std::uint64_t e = 0; e < 8; ++e) {
            // The product needs 128 bits: 7 times 2^63 does not fit 64, though the quotient does.
            const std::uint64_t r = std::uint64_t(u128(n) * e / 8);
            args.push_back({r, n});
            // These two guards keep r within 0 to n - 1: the point before 0 would wrap to a huge
            // number, and the one after n - 1 would be a whole turn.
            if (r > 0) args.push_back({r - 1, n});
            if (r + 1 < n) args.push_back({r + 1, n});
        }
    }
    // A fixed seed gives the same arguments on each run, so a failure can be repeated.
    std::mt19937_64 gen(12345);
    for (int i = 0; i < 1000000; ++i) {
        // Odd rounds take a modulus from the full 64-bit range, even rounds one from 1 to 100000.
        // Setting the last bit, or adding 1, keeps n from being 0, which the remainder on the next
        // line could not divide by.
        const std::uint64_t n = i % 2 ? (gen() | 1) : 1 + gen() % 100000;
        args.push_back({gen() % n, n});
    }
    double worst = 0;
    for (const auto& [r, n] : args) {
        const Extended got = signal_math::sinTurns(r, n);
        const __float128 want = sinTurnsQ(r, n);
        const double u = ulps(got, want);
        worst = std::max(worst, u);
        ASSERT_LE(u, 3.0) << r << " / " << n << ": " << double(got) << " vs " << double(want);
    }
    std::printf("worst sine error: %.3f units of the last bit\n", worst);
#endif
}

TEST(SignalMath, SineIsExactAtTheQuarters) {
    // All three moduli are multiples of 4, so n / 4 is a true quarter. The last is 2^64 - 4, the
    // largest such multiple in 64 bits.
    for (std::uint64_t n : {4ull, 100ull, 0xFFFFFFFFFFFFFFFCull}) {
        EXPECT_EQ(signal_math::sinTurns(0, n), 0);
        EXPECT_EQ(signal_math::sinTurns(n / 4, n), 1);
        const Extended half = signal_math::sinTurns(n / 2, n);
        EXPECT_EQ(half, 0);
        // Comparing with 0 accepts either zero, so the sign has to be looked at separately.
        EXPECT_FALSE(std::signbit(half));  // +0, never -0
        // Dividing before multiplying matters: 3 n would overflow for the largest modulus, while 3
        // (n / 4) stays below 2^64.
        EXPECT_EQ(signal_math::sinTurns(3 * (n / 4), n), -1);
    }
}

TEST(SignalMath, NoiseFunctionsAgainstAPreciseReference) {
#ifndef VERTULAN_HAVE_QUADMATH
    GTEST_SKIP() << "no libquadmath";
#else
    std::vector<std::uint32_t> xs = {1, 2, 3, 1u << 30, (1u << 31) - 1, 1u << 31, 46341, 46340, 3037000499u / 2};
    std::mt19937 gen(7);
    // The remainder runs from 0 to 2^31 - 1, so adding 1 covers 1 to 2^31 and avoids 0, which has
    // no logarithm.
    for (int i = 0; i < 200000; ++i) xs.push_back(1 + gen() % (1u << 31));
    for (std::uint32_t x : xs) {
        const double got = signal_math::logOfWhole(x);
        const double want = double(logq(__float128(x)));
        // Two units of the last bit of a double are allowed, measured at the size of the
        // reference. The logarithm of 1 is 0 and has no exponent, so 1 stands in for it and the
        // tolerance becomes 2^-51.
        ASSERT_LE(std::fabs(got - want), 2 * std::ldexp(1.0, std::ilogb(want == 0 ? 1 : want) - 52)) << x;
    }
    // The argument counts 2^-31 parts of a turn. The list holds 0, the smallest step, one, two and
    // three eighths, a half, three quarters and the last step before a whole turn.
    std::vector<std::uint32_t> rs = {0, 1, 1u << 28, 1u << 29, 3u << 28, 1u << 30, 3u << 29, (1u << 31) - 1};
    for (int i = 0; i < 200000; ++i) rs.push_back(gen() % (1u << 31));
    for (std::uint32_t r : rs) {
        const double got = signal_math::cosTurns31(r);
        const double want = double(cosq(2 * kPiQ * (__float128(r) / __float128(2147483648.0))));
        // Within 2 units of the last bit, relative to the value (and to
        // 2^-53 absolutely where the cosine passes 0).
        ASSERT_LE(std::fabs(got - want), 2 * std::ldexp(1.0, std::max(std::ilogb(want == 0 ? 1e-300 : want), -60) - 52))
            << r;
    }
    // The quarters exactly.
    EXPECT_EQ(signal_math::cosTurns31(0), 1);
    EXPECT_EQ(signal_math::cosTurns31(1u << 30), -1);
    EXPECT_EQ(signal_math::cosTurns31(1u << 29), 0);
    // The pair of rand() values that makes the largest value, and one that makes 0.
    EXPECT_NEAR(signal_math::standardNormal(0, 0), std::sqrt(62 * std::log(2.0)), 1e-14);
    // With the largest first value the result is 0 whatever the second one is. With a first value
    // of 0 it is sqrt(62 ln 2), about 6.56, which is sqrt(-2 ln 2^-31).
    EXPECT_EQ(signal_math::standardNormal(2147483647, 12345), 0);
#endif
}

TEST(SignalMath, RoundsHalvesAwayFromZero) {
    // This is the case that adding 0.5 and truncating gets wrong: 0.5 - 2^-65 plus 0.5 is a tie in
    // 80 bits and rounds to 1, where the right answer is 0.
    const Extended belowHalf = std::nextafter(0.5L, 0.0L);
    // The large cases sit where the format runs out of fractions. Below 2^63 neighbours are 0.5
    // apart, so 2^63 - 0.5 is the last value with a half, and it rounds to 2^63, one more than a
    // signed 64-bit integer holds.
    const struct {
        Extended in, out;
    } cases[] = {
        {0.5L, 1},     {-0.5L, -1},          {1.5L, 2},  {2.5L, 3},        {-2.5L, -3},       {2.4999L, 2},
        {-2.5001L, -3}, {belowHalf, 0},      {-belowHalf, 0}, {7, 7},      {-7, -7},          {0.3L, 0},
        {9223372036854775807.5L - 1, 9223372036854775807.0L},
        {9223372036854775807.5L, 9223372036854775808.0L},  // 2^63 - 0.5
        {-9223372036854775807.5L, -9223372036854775808.0L}, {1e30L, 1e30L},   {-1e30L, -1e30L},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(double(c.in));
        EXPECT_EQ(roundHalfAway(c.in), c.out);
    }
    EXPECT_FALSE(std::signbit(roundHalfAway(-0.3L)));  // whole numbers have no negative zero
    // NaN compares unequal even to itself, so it cannot stand in the table above and needs its own
    // check.
    EXPECT_TRUE(std::isnan(roundHalfAway(NAN)));
}

TEST(RandomSequence, BulkRandValuesAreThoseOfNext) {
    RandomSequence a(99), b(99);
    a.next();
    b.next();  // off the batch boundary
    std::vector<std::int32_t> bulk(10000);
    // The request is split in two unequal parts, so the second begins in the middle of what the
    // first left behind. Both parts together must continue the sequence without losing or
    // repeating a value.
    a.next(bulk.data(), 5);
    a.next(bulk.data() + 5, bulk.size() - 5);
    for (std::size_t i = 0; i < bulk.size(); ++i) ASSERT_EQ(bulk[i], b.next()) << i;
    // Equal values are not enough: each object has now given 10001 values, and a further draw
    // shows that both stopped at the same place.
    EXPECT_EQ(a.draw3(), b.draw3());
}

// ---------------------------------------------------------------- shapes

TEST(SignalKernel, EveryShapeAtItsCorners) {
    const struct {
        SignalShape shape;
        Extended at[8];  // t = 0, 1/8, ..., 7/8
    } cases[] = {
        {SignalShape::Triangle, {0, 0.5L, 1, 0.5L, 0, -0.5L, -1, -0.5L}},
        {SignalShape::Square, {1, 1, 1, 1, -1, -1, -1, -1}},
        {SignalShape::Saw, {0, 0.25L, 0.5L, 0.75L, -1, -0.75L, -0.5L, -0.25L}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.shape));
        const SignalKernel k = kernelOf("Long Double", c.shape, 1, 0, 8);
        for (std::uint64_t i = 0; i < 8; ++i) {
            EXPECT_EQ(k.value(i), c.at[i]) << i;
            // The added number is a multiple of the period 8, so the phase is the same 10^12
            // periods later. Exact equality shows that no error builds up with k.
            EXPECT_EQ(k.value(i + 8000000000000ull), c.at[i]) << i;
        }
    }
    // The sine stands apart from the table because its values at odd eighths, the root of 1/2,
    // have no exact binary form. Only the quarters are compared for equality.
    const SignalKernel sine = kernelOf("Long Double", SignalShape::Sine, 1, 0, 8);
#ifdef VERTULAN_HAVE_QUADMATH
    for (std::uint64_t i = 0; i < 8; ++i) EXPECT_LE(ulps(sine.value(i), sinTurnsQ(i, 8)), 3.0) << i;
#endif
    EXPECT_EQ(sine.value(0), 0);
    EXPECT_EQ(sine.value(2), 1);
    EXPECT_EQ(sine.value(4), 0);
    EXPECT_EQ(sine.value(6), -1);

    // Just before and after each jump: a period of 10^6 runs.
    const SignalKernel square = kernelOf("Double", SignalShape::Square, 1, 0, 1000000);
    // The jump falls between two neighbouring runs: 499999 is still in the first half and 500000
    // is exactly t = 1/2, which belongs to the second.
    EXPECT_EQ(square.value(499999), 1);
    EXPECT_EQ(square.value(500000), -1);
    EXPECT_EQ(square.value(999999), -1);
    EXPECT_EQ(square.value(1000000), 1);
    const SignalKernel saw = kernelOf("Long Double", SignalShape::Saw, 1, 0, 1000000);
    EXPECT_EQ(saw.value(499999), 0.999998L);
    EXPECT_EQ(saw.value(500000), -1);
    // Equality with the literal demands an exact numerator. Taking 2t - 2 from a t already rounded
    // to 80 bits would cancel the leading digits and leave an error far above the last bit of
    // -0.000002.
    EXPECT_EQ(saw.value(999999), -0.000002L);
}

TEST(SignalKernel, AmplitudeOffsetAndPhase) {
    // Each expected value is offset + amplitude f(t), with t the fraction of k / period + phase /
    // 360. In the first row t = 2/4, the square is -1 and 10 - 2.5 = 7.5. In the rows of period
    // 3.3 and 0.1, k is a whole number of periods, and a t even slightly short of the turn would
    // give -1.
    const struct {
        SignalShape shape;
        Extended amplitude, offset, period, phase;
        std::uint64_t k;
        Extended value;
    } cases[] = {
        {SignalShape::Square, 2.5L, 10, 4, 0, 2, 7.5L},
        {SignalShape::Triangle, -3, 1, 4, 0, 1, -2},     // a negative amplitude turns it over
        {SignalShape::Sine, 1, 0, 4, 90, 0, 1},          // a quarter ahead
        {SignalShape::Sine, 1, 0, 4, -90, 0, -1},
        {SignalShape::Sine, 1, 0, 4, 450, 1, 0},         // 450 degrees are 90
        {SignalShape::Saw, 1, 0, 4, 180, 0, -1},
        {SignalShape::Square, 1, 0, 3, 120, 2, 1},       // 2/3 + 1/3 is a whole turn, exactly
        {SignalShape::Square, 1, 0, 3, 240, 1, 1},
        {SignalShape::Square, 1, 0, 3, 240, 0, -1},
        {SignalShape::Triangle, 1, 0, 12.5L, 0, 25, 0},  // two whole periods
        {SignalShape::Saw, 1, 0, -4, 0, 1, -0.5L},       // a negative period falls: t = 3/4
        {SignalShape::Saw, 1, 0, -4, 0, 3, 0.5L},
        {SignalShape::Saw, 1, 0, 0.5L, 45, 7, 0.25L},    // under a run: t is the phase on every run
        {SignalShape::Triangle, 1, 0, 3.3L, 0, 33, 0},   // 3.3 runs as 33/10
        {SignalShape::Square, 1, 0, 3.3L, 0, 33000000033ull, 1},
        {SignalShape::Square, 1, 0, 0.1L, 0, 999999999999ull, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("period " + std::to_string(double(c.period)) + " phase " + std::to_string(double(c.phase)) +
                     " k " + std::to_string(c.k));
        EXPECT_EQ(kernelOf("Long Double", c.shape, c.amplitude, c.offset, c.period, c.phase).value(c.k), c.value);
    }
}

// t of run k is k q / p + b / c modulo 1 for a period p / q and a phase of
// b / c turns: phaseAt(k) / modulus() must be that fraction exactly.
TEST(SignalKernel, FractionalPeriodsAndPhasesAreExactOverManyRuns) {
    // The fractions are worked out by hand as the independent answer. A phase of 45.5 degrees is
    // 45.5 / 360 = 91 / 720, and -30 degrees becomes 11 / 12, since only the part modulo a turn
    // counts.
    const struct {
        Extended period;
        std::uint64_t p, q;  // the period as p / q runs
        Extended phase;
        std::uint64_t b, c;  // phase / 360 as b / c
    } cases[] = {
        {12.5L, 25, 2, 0, 0, 1},
        {12.5L, 25, 2, 45.5L, 91, 720},
        {3.3L, 33, 10, -30, 11, 12},
        {0.7L, 7, 10, 0.1L, 1, 3600},
        {1000.001L, 1000001, 1000, 359.999L, 359999, 360000},
        {2.54L, 127, 50, 1e-7L, 1, 3600000000ull},
        {7, 7, 1, 120, 1, 3},
        {123456789.123L, 123456789123ull, 1000, 0.5L, 1, 720},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(double(c.period)) + " " + std::to_string(double(c.phase)));
        for (SignalShape shape : {SignalShape::Sine, SignalShape::Triangle, SignalShape::Square, SignalShape::Saw}) {
            const SignalKernel k = kernelOf("Long Double", shape, 1, 0, c.period, c.phase);
            const std::uint64_t n = k.modulus();
            for (std::uint64_t run : {0ull, 1ull, 10ull, 999999999ull, 1000000000ull, 1000000000001ull,
                                      999999999999ull, 18446744073709551615ull}) {
                // frac(run q / p + b / c) = num / (p c)
                const u128 den = u128(c.p) * c.c;
                // Reducing the run modulo p first changes nothing, as p runs make q whole periods,
                // and it keeps the products within 128 bits. For period 25/2, phase 91/720 and run
                // 10: 20 * 720 + 91 * 25 = 16675 of 18000, which is 0.8 + 0.1264.
                const u128 num = ((u128(run % c.p) * c.q % c.p) * c.c + u128(c.b) * c.p) % den;
                const std::uint64_t r = k.phaseAt(run);
                // Cross-multiplying compares r / n with num / den in integers, so there is no
                // rounding to hide a small error, and the kernel may choose a modulus different
                // from this denominator.
                ASSERT_EQ(u128(r) * den, num * n) << "run " << run;
#ifdef VERTULAN_HAVE_QUADMATH
                const __float128 want = shapeQ(shape, num, den);
                ASSERT_LE(ulps(k.value(run), want), 3.0) << "run " << run;
#endif
                // The same value a whole number of periods later.
                if (run < 1000000000001ull) {
                    // The condition above leaves out the largest run, 2^64 - 1, for which the
                    // addition would wrap and reach an unrelated phase.
                    ASSERT_EQ(k.value(run + 1000 * c.p), k.value(run)) << "run " << run;
                }
            }
        }
    }
}

TEST(SignalKernel, PeriodsOfMoreDigitsStayOnTheirValue) {
    // 21 digits: the period's own binary value, and a phase of 19 decimals
    // rounded to 2^-63 of a period. t does not drift.
    const Extended period = 12.3456789012345678901L;
    const SignalKernel k = kernelOf("Long Double", SignalShape::Saw, 0.5L, 0, period, 0.1234567890123456789L);
    for (std::uint64_t run : {0ull, 1000ull, 1000000000ull, 1000000000000ull}) {
        const long double exact = std::fmod((long double)run / period + 0.1234567890123456789L / 360, 1.0L);
        // 1 / period in 80 bits is off by 2^-67 of it: that times the run.
        const long double tolerance = 1e-18L + (long double)run * 1e-20L;
        EXPECT_NEAR((long double)k.phaseAt(run) / (long double)k.modulus(), exact, tolerance) << run;
    }
    // Even a period that had to be rounded is held as a fraction, so the values must repeat
    // exactly after repeatRuns() runs, without any tolerance.
    EXPECT_EQ(k.value(7), k.value(7 + k.repeatRuns()));
}

TEST(SignalKernel, TablesAndBulkValuesAreTheSameAsSingleOnes) {
    // A short repeat (tabled), a long one, with and without noise.
    for (Extended period : {12.5L, 1000.001L}) {
        for (Extended noise : {0.0L, 0.75L}) {
            SCOPED_TRACE(std::to_string(double(period)) + " noise " + std::to_string(double(noise)));
            const SignalKernel k = kernelOf("Double", SignalShape::Sine, 3, 1, period, 30, noise);
            const std::size_t n = 5000, per = k.drawsPerValue();
            RandomSequence random(5);
            // The extra element keeps the array from being empty when there is no noise and per is
            // 0, so data() still points at an element.
            std::vector<std::int32_t> draws(n * per + 1);
            random.next(draws.data(), draws.size());
            const std::uint64_t first = 999999999999ull;
            std::vector<Extended> bulk(n);
            k.values(first, n, draws.data(), bulk.data());
            for (std::size_t i = 0; i < n; ++i) {
                // Value i reads its random numbers at i * per, the same place the bulk call must
                // take them from. A bulk path that used them in another order would differ here.
                const Extended single = k.value(first + i, draws.data() + i * per);
                // Only 10 of the bytes of an 80-bit value carry it. The rest is padding with no
                // defined content, so comparing the full size could fail on equal values.
                ASSERT_EQ(std::memcmp(&bulk[i], &single, 10), 0) << i;
                // Offset plus amplitude times the shape is computed here without any table or
                // noise. A Double kernel does not round to whole numbers, so the result can be
                // compared for equality.
                const Extended direct = 1 + 3 * k.shapeAt(k.phaseAt(first + i));
                ASSERT_EQ(k.clean(first + i), direct) << i;
            }
        }
    }
}

TEST(SignalWriter, WritesTheBytesOfEachValueInEitherByteOrder) {
    const struct {
        const char* type;
        Extended amplitude, offset, period, noise;
    } cases[] = {
        {"Byte", 100, 128, 12.5L, 0},          // kept as bytes
        {"Short Signed Int", 30000, 0, 1000.001L, 0},
        {"Signed Int", 1000, 0, 7, 50},
        {"Unsigned __Int64", 1e15L, 2e15L, 33.3L, 1e6L},
        {"Float", 1, 0, 12.5L, 0},
        {"Double", 2, 1, 100000.5L, 0.1L},
        {"Long Double", 1, 0, 4, 0},
        // Noisy values of the small integer types from a table: whole numbers
        // found in doubles, those near a half (all of them at 100.5 with
        // little noise) in 80 bits.
        {"Short Signed Int", 1000, 0, 100, 0.5L},
        {"Byte", 0, 100.5L, 7, 1e-12L},
        {"Signed Char", 60, -0.5L, 8, 0.3L},
        {"Unsigned Int", 1e9L, 2e9L, 64, 1000},
        {"Word", 100, 1000, 2.5L, 3},
    };
    for (const auto& c : cases) {
        for (bool bigEndian : {false, true}) {
            SCOPED_TRACE(std::string(c.type) + (bigEndian ? " big-endian" : ""));
            const SignalKernel k = kernelOf(c.type, SignalShape::Sine, c.amplitude, c.offset, c.period, 30, c.noise);
            // The check below expects all n values to be written, which holds only while no value
            // leaves the type. New cases must keep amplitude and noise within its range.
            EXPECT_TRUE(k.alwaysFits());
            const WriterRow& row = *writerRow(findType(W(c.type)), bigEndian);
            const SignalWriter writer(k, row);
            // Three spare bytes follow each value, as if other fields of a record stood there.
            // Writing one value with a store wider than the type would damage them.
            const std::size_t n = 3000, w = std::size_t(row.width), stride = w + 3, per = k.drawsPerValue();
            RandomSequence random(8);
            std::vector<std::int32_t> draws(n * per + 1);
            random.next(draws.data(), draws.size());
            std::vector<unsigned char> out(n * stride, 0xAB);
            const std::uint64_t first = 123456789012ull;
            ASSERT_EQ(writer.write(first, n, draws.data(), out.data(), stride), n);
            for (std::size_t i = 0; i < n; ++i) {
                unsigned char want[16];
                encodeValue(row, k.value(first + i, draws.data() + i * per), want);
                ASSERT_EQ(std::memcmp(out.data() + i * stride, want, w), 0) << i;
                ASSERT_EQ(out[i * stride + w], 0xAB) << i;  // nothing between the values
            }
        }
    }
}

TEST(SignalWriter, StopsBeforeAValueTheTypeCannotHold) {
    // A Byte square of 100 + -120: 220 for the first half of the period,
    // then -20, which a Byte cannot hold.
    for (Extended period : {8.0L, 100000.0L}) {
        // The two periods repeat after 8 and after 100000 runs, so stopping is tried on a short
        // repeat and on a long one.
        SCOPED_TRACE(double(period));
        const SignalKernel k = kernelOf("Byte", SignalShape::Square, 120, 100, period);
        EXPECT_FALSE(k.alwaysFits());
        const SignalWriter writer(k, *writerRow(findType(W("Byte"))));
        std::vector<unsigned char> out(20, 0xAB);
        // Starting two runs before the middle leaves two good values before the jump. For a period
        // of 8 that is run 2: runs 2 and 3 give 220, and run 4 gives -20.
        const std::uint64_t first = std::uint64_t(period) / 2 - 2;
        // The kernel has no noise and takes no random values, so a null pointer is passed for
        // them. The result counts the values written before the first that does not fit, which is
        // how a caller learns where to stop.
        EXPECT_EQ(writer.write(first, out.size(), nullptr, out.data(), 1), 2u);
        EXPECT_EQ(out[0], 220);
        EXPECT_EQ(out[1], 220);
        EXPECT_EQ(out[2], 0xAB);
        EXPECT_EQ(k.value(first + 2), -20);
        EXPECT_FALSE(k.fits(k.value(first + 2)));
    }
    // The range runs from 0 to 240 here, so touching the lower limit exactly still counts as
    // fitting.
    EXPECT_TRUE(kernelOf("Byte", SignalShape::Square, 120, 120, 8).alwaysFits());
    EXPECT_FALSE(kernelOf("Byte", SignalShape::Sine, 120, 120, 1e6L, 0, 1).alwaysFits());  // the noise may leave the range
    // The sine spans 20 to 220 and the noise adds at most about 6.56 deviations either way, so the
    // extremes are near 13 and 227, inside a Byte.
    EXPECT_TRUE(kernelOf("Byte", SignalShape::Sine, 100, 120, 1e6L, 0, 1).alwaysFits());
}

TEST(SignalKernel, IntegersRoundAtHalvesAwayFromZero) {
    // Saws of period 4: OFFSET + AMPLITUDE * (0, 1/2, -1, -1/2).
    const struct {
        const char* type;
        Extended amplitude, offset;
        Extended values[4];
    } cases[] = {
        {"Byte", 1, 100, {100, 101, 99, 100}},
        {"Signed Char", 3, 0, {0, 2, -3, -2}},
        {"Signed Int", -5, 0.25L, {0, -2, 5, 3}},
        {"Unsigned Long Long", 1, 1e18L, {1e18L, 1e18L + 1, 1e18L - 1, 1e18L}},
        {"Double", 3, 0, {0, 1.5L, -3, -1.5L}},  // floating types are not rounded
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const SignalKernel k = kernelOf(c.type, SignalShape::Saw, c.amplitude, c.offset, 4);
        for (std::uint64_t i = 0; i < 4; ++i) EXPECT_EQ(k.value(i), c.values[i]) << i;
    }
}

TEST(SignalKernel, ValuesBeyondTheTypeDoNotFit) {
    // Whether a value fits is decided after rounding, which is why 255.4 passes and 255.5 does
    // not. Floating types have a limit too: around 2^63 a Double is refused at 2^63 + 1 and
    // accepted at 2^63 - 1.
    const struct {
        const char* type;
        SignalShape shape;
        Extended amplitude, offset;
        std::uint64_t k;
        bool fits;
    } cases[] = {
        {"Byte", SignalShape::Sine, 10, 0, 0, true},
        {"Byte", SignalShape::Sine, 10, 0, 3, false},     // -10
        {"Byte", SignalShape::Square, 0.4L, 255, 0, true},  // 255.4 is written as 255
        {"Byte", SignalShape::Square, 0.5L, 255, 0, false}, // 255.5 as 256
        {"Byte", SignalShape::Square, 0.5L, 0, 2, false},   // -0.5 as -1
        {"Short Signed Int", SignalShape::Triangle, 32767, 0, 3, true},
        {"Short Signed Int", SignalShape::Triangle, 32768, 0, 1, false},
        {"Double", SignalShape::Square, 1, 9223372036854775808.0L, 0, false},
        {"Double", SignalShape::Square, 1, 9223372036854775808.0L, 2, true},
        {"Float", SignalShape::Square, 1e18L, 0, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.k));
        const SignalKernel k = kernelOf(c.type, c.shape, c.amplitude, c.offset, 4);
        const Extended v = k.value(c.k);
        EXPECT_EQ(k.fits(v), c.fits) << double(v);
    }
}

// ---------------------------------------------------------------- noise

TEST(SignalNoise, StatisticsOfTheStandardNormalValues) {
    // The seed is fixed, so these statistics come out the same every time and the test cannot fail
    // by chance.
    RandomSequence random(2024);
    const int n = 2000000;
    double sum = 0, squares = 0, fourth = 0;
    int withinOne = 0, withinTwo = 0, beyondThree = 0;
    double largest = 0;
    for (int i = 0; i < n; ++i) {
        std::int32_t d[2];
        random.next(d, 2);
        const double z = signal_math::standardNormal(d[0], d[1]);
        sum += z;
        squares += z * z;
        fourth += z * z * z * z;
        withinOne += std::fabs(z) < 1;
        withinTwo += std::fabs(z) < 2;
        beyondThree += std::fabs(z) > 3;
        largest = std::max(largest, std::fabs(z));
    }
    const double mean = sum / n, variance = squares / n - mean * mean;
    // The tolerances are about five standard errors: the mean of n values strays by 1 / sqrt(n),
    // the variance by sqrt(2 / n). For two million values that allows 0.0035 and 0.005.
    EXPECT_NEAR(mean, 0, 5 / std::sqrt(double(n)));
    EXPECT_NEAR(variance, 1, 5 * std::sqrt(2.0 / n));
    EXPECT_NEAR(fourth / n, 3, 0.03);  // the kurtosis of a normal distribution
    EXPECT_NEAR(double(withinOne) / n, 0.682689, 0.0017);
    EXPECT_NEAR(double(withinTwo) / n, 0.954500, 0.0008);
    EXPECT_NEAR(double(beyondThree) / n, 0.002700, 0.0002);
    // The bound is the value at the smallest first draw, about 6.56. The checks of whether noisy
    // values always fit a type rest on noise having such a limit.
    EXPECT_LE(largest, std::sqrt(62 * std::log(2.0)));
}

TEST(SignalNoise, NoisyValuesHaveTheirOffsetAndDeviation) {
    // An amplitude of 0 removes the signal and leaves the offset 5 with noise of deviation 2, so
    // the moments measured below are those of the noise alone.
    const SignalKernel k = kernelOf("Double", SignalShape::Square, 0, 5, 10, 0, 2);
    RandomSequence random(11);
    const int n = 400000;
    double sum = 0, squares = 0;
    for (int i = 0; i < n; ++i) {
        const double v = double(k.value(std::uint64_t(i), random));
        sum += v;
        // Squares are taken around the known offset and not the measured mean, so an error in
        // either the mean or the spread would show.
        squares += (v - 5) * (v - 5);
    }
    EXPECT_NEAR(sum / n, 5, 5 * 2 / std::sqrt(double(n)));
    EXPECT_NEAR(std::sqrt(squares / n), 2, 0.01);
}

TEST(SignalNoise, EachNoisyValueDrawsTwoRandValuesAndAFixedSeedRepeatsThem) {
    const SignalKernel noisy = kernelOf("Signed Int", SignalShape::Sine, 1000, 0, 12.5L, 0, 50);
    const SignalKernel clean = kernelOf("Signed Int", SignalShape::Sine, 1000, 0, 12.5L, 0, 0);
    EXPECT_EQ(noisy.drawsPerValue(), 2u);
    EXPECT_EQ(clean.drawsPerValue(), 0u);

    RandomSequence a(42), b(42), counted(42);
    std::vector<Extended> first, second;
    for (std::uint64_t k = 0; k < 1000; ++k) {
        first.push_back(noisy.value(k, a));
        // Clean values stand between the noisy ones on purpose: if they took anything from the
        // sequence, the count checked further down would not come out. Even places of the list
        // hold noisy values, odd places clean ones.
        first.push_back(clean.value(k, a));  // draws nothing
        second.push_back(noisy.value(k, b));
        second.push_back(clean.value(k, b));
    }
    EXPECT_EQ(first, second);
    // 1000 noisy values took 2000 rand() values: both go on from the same place.
    for (int i = 0; i < 2000; ++i) counted.next();
    EXPECT_EQ(a.next(), counted.next());
    // The noise is there, and rounded to whole numbers.
    int differ = 0;
    for (std::uint64_t k = 0; k < 1000; ++k) {
        // A noise of deviation 50 rounds to no change in roughly 8 of 1000 values, so the limit of
        // 900 below leaves ample room.
        differ += first[2 * k] != first[2 * k + 1];
        EXPECT_EQ(first[2 * k], roundHalfAway(first[2 * k]));
    }
    EXPECT_GT(differ, 900);
    // Another seed, other values.
    RandomSequence other(43);
    EXPECT_NE(noisy.value(0, other), first[0]);
}

// ---------------------------------------------------------------- records

std::vector<std::string> piecesOf(const std::vector<const char*>& utf8) {
    // The record reader is given text in the program's own encoding, so each UTF-8 literal goes
    // through W first, as the type names do.
    std::vector<std::string> p;
    for (const char* s : utf8) p.push_back(W(s));
    return p;
}

TEST(SignalRecord, ChecksTheRecord) {
    // A record ends in one of three ways: a kernel, a refusal with its message, or a number out of
    // limits with neither of them. Surplus pieces after the noise are ignored, as the third row
    // shows.
    const struct {
        const char* type;
        std::vector<const char*> pieces;
        const char* refusal;  // UTF-8; nullptr: none
        bool kernel;
        Extended outOfLimits;  // 0: none
    } cases[] = {
        {"Double", {"Функция", "синус", "1", "0", "12.5", "0"}, nullptr, true, 0},
        {"Byte", {"Функция", "пила", "100", "128", "100", "90", "2.5"}, nullptr, true, 0},
        {"Long Double", {"Функция", "меандр", "1", "0", "-4", "0", "0", "лишнее"}, nullptr, true, 0},
        {"Word", {"Функция", "треугольник", "1", "0", "4", "0"}, nullptr, true, 0},
        {"Bool", {"Функция", "синус", "1", "0", "4", "0"},
         "Способ заполнения (Функция) не подходит для типа данных (Bool), блок №3. Сохранение файла отменено.", false, 0},
        {"String", {"Функция", "синус", "1", "0", "4", "0"},
         "Способ заполнения (Функция) не подходит для типа данных (String), блок №3. Сохранение файла отменено.", false,
         0},
        {"AnsiString", {"Функция", "синус", "1", "0", "4", "0"},
         "Способ заполнения (Функция) не подходит для типа данных (AnsiString), блок №3. Сохранение файла отменено.",
         false, 0},
        {"NULL-терминатор (1Б)", {"Функция", "синус", "1", "0", "4", "0"},
         "Способ заполнения (Функция) не подходит для типа данных (NULL-терминатор (1Б)), блок №3. Сохранение файла "
         "отменено.",
         false, 0},
        {"Начало ЦИКЛа", {"Функция", "синус", "1", "0", "4", "0"},
         "Способ заполнения (Функция) не подходит для типа данных (Начало ЦИКЛа), блок №3. Сохранение файла отменено.",
         false, 0},
        {"Byte", {"Функция", "синус", "1", "0", "4"},
         "В записи блока №3 не хватает данных: нужно значений 5, есть 4. Сохранение файла отменено.", false, 0},
        {"Byte", {"Функция"}, "В записи блока №3 не хватает данных: нужно значений 5, есть 0. Сохранение файла отменено.",
         false, 0},
        {"Byte", {"Функция", "косинус", "1", "0", "4", "0"},
         "Форма функции (косинус), блок №3, неизвестна: возможны синус, треугольник, меандр и пила. Сохранение файла "
         "отменено.",
         false, 0},
        {"Byte", {"Функция", "Синус", "1", "0", "4", "0"},
         "Форма функции (Синус), блок №3, неизвестна: возможны синус, треугольник, меандр и пила. Сохранение файла "
         "отменено.",
         false, 0},
        {"Double", {"Функция", "синус", "1", "0", "0", "0"},
         "Период функции равен 0, блок №3. Сохранение файла отменено.", false, 0},
        {"Double", {"Функция", "синус", "1", "0", "x", "0"},  // no number reads as 0
         "Период функции равен 0, блок №3. Сохранение файла отменено.", false, 0},
        {"Double", {"Функция", "синус", "1", "0", "10", "0", "-0.5"},
         "Шум функции (-0.5), блок №3, не может быть меньше 0. Сохранение файла отменено.", false, 0},
        {"Double", {"Функция", "синус", "1e19", "0", "10", "0"}, nullptr, false, 1e19L},
        {"Double", {"Функция", "синус", "1", "0", "10", "-1e30"}, nullptr, false, -1e30L},
    };
    for (const auto& c : cases) {
        // The label shows the shape, but one record has only the method's name. The index is then
        // held at 0 instead of reading past the end.
        SCOPED_TRACE(std::string(c.type) + " " + c.pieces[std::min<std::size_t>(1, c.pieces.size() - 1)]);
        const SignalRecord r = readSignalRecord(3, W(c.type), piecesOf(c.pieces));
        EXPECT_EQ(r.kernel.has_value(), c.kernel);
        if (c.refusal) {
            ASSERT_TRUE(r.refusal.has_value());
            EXPECT_EQ(cp1251_to_utf8(r.refusal->text), c.refusal);
            EXPECT_EQ(r.refusal->icon, Icon::Error);
        } else {
            // The message after the check is built only when the check fails, which is just when a
            // refusal exists to be read.
            EXPECT_FALSE(r.refusal.has_value()) << cp1251_to_utf8(r.refusal->text);
        }
        // Zero stands for no value out of limits, so a record could not be listed here with 0 as
        // the offending number.
        EXPECT_EQ(r.outOfLimits.value_or(0), c.outOfLimits);
    }
    // What the record's numbers become.
    const SignalRecord r = readSignalRecord(0, W("Byte"), piecesOf({"Функция", "пила", "100", "128", "100", "90", "2.5"}));
    const SignalParameters& p = r.kernel->parameters();
    EXPECT_EQ(p.shape, SignalShape::Saw);
    EXPECT_EQ(p.amplitude, 100);
    EXPECT_EQ(p.offset, 128);
    EXPECT_EQ(p.period, 100);
    EXPECT_EQ(p.phase, 90);
    EXPECT_EQ(p.noise, 2.5L);
    EXPECT_TRUE(r.kernel->integer());
    // A noise written as 0 must behave like one left out: no random values are drawn, so the
    // blocks that follow in a run keep theirs.
    EXPECT_EQ(readSignalRecord(0, W("Byte"), piecesOf({"Функция", "пила", "1", "0", "4", "0", "0"})).kernel->drawsPerValue(),
              0u);
}

TEST(SignalRecord, ShapeNamesAreTheirWindows1251Bytes) {
    // The bytes are spelled out so that the check does not depend on the encoding of this source
    // or on the conversion used elsewhere in the tests.
    EXPECT_EQ(signalMethodCaption(), "\xD4\xF3\xED\xEA\xF6\xE8\xFF");  // "Функция"
    for (SignalShape s : {SignalShape::Sine, SignalShape::Triangle, SignalShape::Square, SignalShape::Saw})
        EXPECT_EQ(findSignalShape(signalShapeCaption(s)), s);
    EXPECT_EQ(cp1251_to_utf8(signalShapeCaption(SignalShape::Square)), "меандр");
    // Only the captions themselves are accepted as shape names; an English name finds nothing and
    // gives an empty result, not a default shape.
    EXPECT_FALSE(findSignalShape("sine").has_value());
}

}  // namespace
}  // namespace vertulan
