// The counter ("Счётчик"): its value kernel (wrap of every integer width,
// counting down, floating values computed from the run number) and whole runs
// with counters in and around cycles.
#include <gtest/gtest.h>

#include <cstring>

#include "generator/counter.h"
#include "generator/generation_run.h"
#include "generator/program.h"
#include "generator/run_support.h"

namespace vertulan {
namespace {

using namespace vertulan::testing;

// The lookup result is dereferenced without a check, so the name must be one that typeEntry knows,
// spelled exactly as in the tables below.
const TypeEntry& entryOf(std::string_view utf8Type) { return *typeEntry(W(utf8Type)); }

// Builds a wrapping or floating kernel for cases that must be accepted. The start and step have to
// be valid for the type, since any fault fails the calling test here.
CounterKernel kernelOf(std::string_view type, Extended start, Extended step) {
    const CounterMade made = makeCounter(entryOf(type), start, step);
    EXPECT_EQ(made.fault, CounterFault::None) << type;
    // EXPECT_EQ does not stop the test, so a refused counter still gets this far. The default
    // kernel avoids reading an empty optional, and the caller's own checks then run on it.
    return made.kernel.value_or(CounterKernel{});
}

// The value of run k is start + k * step brought back into the type's range modulo 2^width. Byte
// 250 + 2 * 3 = 256 gives 0, and Signed Char 127 + 1 = 128 gives -128. The 64-bit rows go past any
// 64-bit product: three steps of -9223372036854775807 come back as -9223372036854775805.
TEST(CounterKernel, IntegersWrapWithinTheirWidth) {
    const struct {
        const char* type;
        Extended start, step;
        std::uint64_t k;
        Extended value;
        std::uint64_t bits;
    } cases[] = {
        {"Byte", 250, 3, 0, 250, 0xFA},
        {"Byte", 250, 3, 2, 0, 0x00},
        {"Byte", 250, 3, 3, 3, 0x03},
        {"Byte", 0, 1, 1000, 232, 0xE8},
        {"Byte", 0, -1, 1, 255, 0xFF},
        {"Unsigned Char", 5, -255, 1, 6, 0x06},
        {"Signed Char", 127, 1, 1, -128, 0x80},
        {"Signed Char", -128, -1, 1, 127, 0x7F},
        {"Short Signed Int", 32767, 1, 1, -32768, 0x8000},
        {"Short Signed Int", 0, -3, 2, -6, 0xFFFA},
        {"Word", 65535, 1, 1, 0, 0x0000},
        {"Short Unsigned Int", 10, -10, 2, 65526, 0xFFF6},
        {"Signed Int", 2147483647, 1, 1, -2147483648.0L, 0x80000000},
        {"Unsigned Int", 0, -1, 1, 4294967295.0L, 0xFFFFFFFF},
        {"DWord", 4294967295.0L, 2, 1, 1, 0x00000001},
        {"Signed __Int64", 9223372036854775807.0L, 1, 1, -9223372036854775808.0L, 0x8000000000000000},
        {"Long Long Signed Int", 0, -9223372036854775807.0L, 3, -9223372036854775805.0L, 0x8000000000000003},
        {"Unsigned __Int64", 9223372036854775808.0L, 9223372036854775808.0L, 1, 0, 0},
        {"Unsigned Long Long", 0, -1, 1, 18446744073709551615.0L, 0xFFFFFFFFFFFFFFFF},
        {"Unsigned Long Long", 1, 1, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " k=" + std::to_string(c.k));
        const CounterKernel kernel = kernelOf(c.type, c.start, c.step);
        EXPECT_TRUE(kernel.integer);
        // The bits are those of the type's own width, with zeros above them and no sign extension:
        // -128 as Signed Char is 0x80, and -6 as Short Signed Int is 0xFFFA.
        EXPECT_EQ(kernel.bits(c.k), c.bits);
        EXPECT_EQ(kernel.value(c.k), c.value);
        // A wrapped value is in range by construction, so an integer kernel of this kind fits at
        // any k tested. Floating and carrying kernels do not wrap, and their fits can be false.
        EXPECT_TRUE(kernel.fits(c.k));
    }
}

TEST(CounterKernel, FloatingValuesAreComputedFromTheRunNotSummed) {
    // A time of step 0.001: over a million runs every value is the double
    // nearest to k / 1000, where a sum drifts away.
    const CounterKernel time = kernelOf("Double", 0, 0.001L);
    EXPECT_FALSE(time.integer);
    // The control for the kernel: a plain running sum of 0.001 in double, which collects a
    // rounding error with each addition.
    double summed = 0;
    bool sumDrifted = false;
    for (std::uint64_t k = 0; k <= 1000000; ++k) {
        const double expected = double(k) / 1000.0;
        // Exact equality is intended. The kernel's Extended result is rounded to double once, and
        // that has to land on the same double as k / 1000.
        ASSERT_EQ(double(time.value(k)), expected) << k;
        // Compared before the addition below, so that at run k the sum holds exactly k steps.
        if (summed != expected) sumDrifted = true;
        summed += 0.001;
    }
    EXPECT_TRUE(sumDrifted);  // what the kernel is for

    // Each value is start + k * step, as in 1 + 7 * 0.5 = 4.5. The Long Double row expects the
    // product 3 * 0.1L and not the literal 0.3L, because the two may differ in the last bit. A
    // step of 0 is allowed and repeats the start.
    const struct {
        const char* type;
        Extended start, step;
        std::uint64_t k;
        Extended value;
    } cases[] = {
        {"Float", 1, 0.5L, 7, 4.5L},
        {"Single", -2, 0.25L, 16, 2},
        {"Long Double", 0, 0.1L, 3, Extended(3) * 0.1L},
        {"Double", 100, -0.5L, 400, -100},
        {"Float Long", 5, 0, 1000, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(kernelOf(c.type, c.start, c.step).value(c.k), c.value);
    }
}

// Floating counters are held to the signed 64-bit range and do not wrap. 9223372036854775000 +
// 1000 lies above 2^63, and -2^63 - 1 is one below the lower end. The second case needs Extended
// to keep 64 significant bits: in a double the sum would round back to -2^63 and seem to fit.
TEST(CounterKernel, FloatingValuesBeyondTheLimitsDoNotFit) {
    const CounterKernel k = kernelOf("Double", 9223372036854775000.0L, 1000);
    EXPECT_TRUE(k.fits(0));
    EXPECT_FALSE(k.fits(1));
    const CounterKernel down = kernelOf("Float", -9223372036854775808.0L, -1);
    EXPECT_TRUE(down.fits(0));
    EXPECT_FALSE(down.fits(1));
}

// The start must be a value of the type, but the step may be as large as 2^width - 1 in either
// direction, even for a signed type. For Byte a step of 255 or -255 is accepted and 256 or -256 is
// not. Integer types also need a whole start and step, while floating types take fractions.
TEST(CounterKernel, RefusesWhatTheTypeCannotCount) {
    const struct {
        const char* type;
        Extended start, step;
        CounterFault fault;
    } cases[] = {
        {"Bool", 0, 1, CounterFault::NotCounting},
        {"AnsiString", 0, 1, CounterFault::NotCounting},
        {"Byte", 1.5L, 1, CounterFault::NotWhole},
        {"Signed Int", 0, 0.5L, CounterFault::NotWhole},
        {"Byte", 256, 1, CounterFault::StartLimits},
        {"Unsigned Int", -1, 1, CounterFault::StartLimits},
        {"Byte", 0, 256, CounterFault::StepLimits},
        {"Byte", 0, -256, CounterFault::StepLimits},
        {"Double", 0, 9223372036854775808.0L * 2, CounterFault::StepLimits},
        {"Double", 1e19L, 1, CounterFault::StartLimits},
        {"Byte", 0, 255, CounterFault::None},
        {"Byte", 0, -255, CounterFault::None},
        {"Signed __Int64", 0, 18446744073709551615.0L, CounterFault::None},
        {"Double", 0.5L, -0.001L, CounterFault::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const CounterMade made = makeCounter(entryOf(c.type), c.start, c.step);
        EXPECT_EQ(made.fault, c.fault);
        // A kernel is present exactly when there is no fault, so callers may test either one.
        EXPECT_EQ(made.kernel.has_value(), c.fault == CounterFault::None);
    }
}

// ---------------------------------------------------------------- carrying counters

CounterKernel carrying(std::string_view type, Extended start, Extended step, std::optional<Extended> mod,
                       std::optional<Extended> div) {
    // At least one of mod and div has to be given to get a carrying kernel; with both empty
    // makeCarryingCounter returns the wrapping one.
    const CounterMade made = makeCarryingCounter(entryOf(type), start, step, mod, div);
    EXPECT_EQ(made.fault, CounterFault::None) << type;
    return made.kernel.value_or(CounterKernel{});
}

// The value of run k is floor((start + k * step) / div), then taken modulo mod. One run after
// 1700000000999999 the time is 1700000001000000, so DIV 1000000 gives 1700000001 and MOD 1000000
// gives 0. Unlike the plain counter, the result is never wrapped to the type.
TEST(CarryingCounter, FloorOfTheQuotientModuloMod) {
    // An absent MOD and a MOD of 0 both leave the quotient whole, but a given 0 still selects the
    // carrying counter. That is why Byte 250 + 2 * 3 is 256 and does not fit, where the plain
    // counter would wrap to 0.
    constexpr std::optional<Extended> none;
    // The intermediate sum must not be cut to 64 bits. In the Byte row with MOD 255 it is 1001 *
    // (2^64 - 1), a multiple of 255, so the value is 0; reduced modulo 2^64 first, it would come
    // out as 20.
    const struct {
        const char* type;
        Extended start, step;
        std::optional<Extended> mod, div;
        std::uint64_t k;
        Extended value;
        bool fits;
    } cases[] = {
        // A time in microseconds: its seconds and its microseconds.
        {"Long Unsigned Int", 1700000000999999.0L, 1, none, 1000000, 0, 1700000000, true},
        {"Long Unsigned Int", 1700000000999999.0L, 1, none, 1000000, 1, 1700000001, true},
        {"Long Unsigned Int", 1700000000999999.0L, 1, 1000000, none, 0, 999999, true},
        {"Long Unsigned Int", 1700000000999999.0L, 1, 1000000, none, 1, 0, true},
        {"Long Unsigned Int", 1700000000999999.0L, 1, 1000000, 1, 2, 1, true},
        // MOD 0 is no modulo; DIV 1 no division.
        {"Byte", 250, 3, 0, none, 1, 253, true},
        {"Byte", 250, 3, 0, none, 2, 256, false},  // no wrap: 256 is out of the type's limits
        {"Byte", 1000, 1, 256, none, 0, 232, true},
        // Floor, not truncation, below zero; the modulo is never negative.
        {"Signed Char", -7, 0, none, 2, 0, -4, true},
        {"Signed Char", -1, 0, 10, none, 0, 9, true},
        {"Short Signed Int", 5, -3, none, 2, 3, -2, true},  // floor(-4 / 2)
        {"Short Signed Int", 5, -3, 7, 2, 4, 3, true},      // floor(-7 / 2) = -4, and -4 mod 7 = 3
        // Start and step of any 64 bits, the result fitting the type.
        {"Word", -9223372036854775808.0L, 1, 65536, none, 5, 5, true},
        {"Word", 18446744073709551615.0L, 1, none, 18446744073709551615.0L, 0, 1, true},
        {"Byte", 18446744073709551615.0L, 18446744073709551615.0L, 255, none, 1000, 0, true},
        {"Unsigned __Int64", 0, 1, 18446744073709551615.0L, none, 7, 7, true},
        {"Signed __Int64", -9223372036854775808.0L, -1, none, 1, 1, -9223372036854775809.0L, false},
        // A result beyond the type's limits is a value that does not fit.
        {"Signed Char", 0, 1, 200, none, 130, 130, false},
        {"Signed Char", 0, 1, 200, none, 127, 127, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + asNumber_To_String(c.start) + " k=" + std::to_string(c.k));
        const CounterKernel kernel = carrying(c.type, c.start, c.step, c.mod, c.div);
        EXPECT_TRUE(kernel.carrying);
        EXPECT_EQ(kernel.fits(c.k), c.fits);
        // For a value that does not fit only the refusal is checked. The number in such a row just
        // shows the quotient that went out of range.
        if (c.fits) {
            EXPECT_EQ(kernel.value(c.k), c.value);
        }
    }
}

// CarryCursor moves from one run to the next, while carried(k) computes a run directly from its
// number. The two must agree for rising and falling counts, across zero (-1000 + 7k turns positive
// at k = 143), and with steps and divisors close to the 64-bit limits.
TEST(CarryingCounter, TheCursorCarriesAsTheQuotientDoes) {
    constexpr std::optional<Extended> none;
    const struct {
        Extended start, step;
        std::optional<Extended> mod, div;
    } cases[] = {
        {1700000000999990.0L, 1, 1000000, none}, {1700000000999990.0L, 1, none, 1000000},
        {-1000, 7, 13, 3},                      {1000, -7, 13, 3},
        {0, 999999, 1000000, none},             {5, 18446744073709551615.0L, 1000, 9223372036854775807.0L},
        {-9223372036854775808.0L, -3, 65536, 5}, {123456789, 250000, none, 1000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(asNumber_To_String(c.start) + " + k * " + asNumber_To_String(c.step));
        const CounterKernel kernel = carrying("Signed __Int64", c.start, c.step, c.mod, c.div);
        // A cursor may begin at any run, not just the first, so its opening state has to be right
        // at 999 and at 2^40 as well as at 0.
        for (const std::uint64_t from : {std::uint64_t(0), std::uint64_t(999), std::uint64_t(1) << 40}) {
            CarryCursor at(kernel, from);
            // The cursor and k advance together in the loop header. An error in the cursor's state
            // would carry into later values, so ASSERT stops at the first run that differs.
            for (std::uint64_t k = from; k < from + 3000; ++k, at.next())
                ASSERT_EQ(at.value(), kernel.carried(k).value()) << k;
        }
    }
}

// Start and step may be any whole numbers from -2^63 to 2^64 - 1, whatever the type, and the rows
// try one past each end. MOD may be 0 but not negative, and DIV must be at least 1. Floating types
// are refused as not integer, and Bool as not counting at all.
TEST(CarryingCounter, RefusesWhatItCannotCarry) {
    constexpr std::optional<Extended> none;
    const struct {
        const char* type;
        Extended start, step;
        std::optional<Extended> mod, div;
        CounterFault fault;
    } cases[] = {
        {"Double", 0, 1, 1000, none, CounterFault::CarryNotInteger},
        {"Float", 0, 1, none, 2, CounterFault::CarryNotInteger},
        {"Bool", 0, 1, 2, none, CounterFault::NotCounting},
        {"Byte", 0.5L, 1, 10, none, CounterFault::CarryNotWhole},
        {"Byte", 0, 18446744073709551616.0L, 10, none, CounterFault::CarryNotWhole},
        {"Byte", -9223372036854775809.0L, 1, 10, none, CounterFault::CarryNotWhole},
        {"Byte", 0, 1, -1, none, CounterFault::ModulusRange},
        {"Byte", 0, 1, 0, 0, CounterFault::DivisorRange},
        {"Byte", 0, 1, 0, -1, CounterFault::DivisorRange},
        {"Byte", 0, 1, 0, 1, CounterFault::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const CounterMade made = makeCarryingCounter(entryOf(c.type), c.start, c.step, c.mod, c.div);
        EXPECT_EQ(made.fault, c.fault);
        EXPECT_EQ(made.kernel.has_value(), c.fault == CounterFault::None);
    }
    // Without MOD and DIV it is the counter that wraps.
    const CounterMade plain = makeCarryingCounter(entryOf("Byte"), 250, 10, none, none);
    // ASSERT, because the next lines dereference the kernel.
    ASSERT_TRUE(plain.kernel);
    EXPECT_FALSE(plain.kernel->carrying);
    // 250 + 10 = 260, which wraps to 4 in a Byte.
    EXPECT_EQ(plain.kernel->value(1), 4);
}

// ---------------------------------------------------------------- runs

class CounterRun : public ::testing::Test {
protected:
    // Has to stay declared above options: members are initialised in declaration order, and the
    // options take their path from this directory.
    ScratchDir dir;
    // Collects the texts of every run in a test, so the table tests reset it before each case to
    // find that case's message at index 0.
    RecordingHost host;
    RunOptions options = outBinOptions(dir.path());

    // Each call builds a new table and a new GenerationRun, so counters begin again at their
    // start. The options, the host and the output directory are shared between calls.
    RunResult run(const std::vector<Block>& blocks) {
        const BlockTable table = tableOf(blocks);
        GenerationRun r(table, options, host);
        return r.execute();
    }
    // Reads the file anew on each call, so it shows the latest run that wrote it.
    std::string out() const { return readBytes(dir.path() / "Out.bin"); }
};

// A counter's k is the number of times its own block has run, and a new pass of an outer cycle
// does not reset it. In the nested case the inner cycle writes 00 01 02 in the first outer pass
// and goes on with 03 04 05 in the second.
TEST_F(CounterRun, CountsEveryRunOfTheBlockAcrossAllPasses) {
    // The seconds and microseconds case uses two counters over one time, 1999998 + k. DIV 1000000
    // gives 1, 1, 2 and MOD 1000000 gives 999998, 999999, 0, so the seconds step up in the same
    // pass in which the microseconds return to 0.
    const struct {
        const char* what;
        std::vector<Block> blocks;
        std::string bytes;
        bool bigEndian = false;
    } cases[] = {
        {"outside cycles it writes its start", {counterBlk("Short Unsigned Int", "7", "5")}, "07 00"},
        {"one cycle", {beginBlk("4"), counterBlk("Byte", "1", "1"), endBlk()}, "01 02 03 04"},
        {"wraps as a device counter", {beginBlk("4"), counterBlk("Byte", "254", "1"), endBlk()}, "FE FF 00 01"},
        {"counts down through zero", {beginBlk("3"), counterBlk("Signed Char", "1", "-1"), endBlk()}, "01 00 FF"},
        {"an unsigned type counts down and wraps", {beginBlk("3"), counterBlk("Word", "1", "-1"), endBlk()},
         "01 00 00 00 FF FF"},
        {"nested cycles count across the outer passes",
         {beginBlk("2"), fixedBlk("Byte", "170"), beginBlk("3"), counterBlk("Byte", "0", "1"), endBlk(), endBlk()},
         "AA 00 01 02 AA 03 04 05"},
        {"two counters keep their own runs",
         {beginBlk("2"), counterBlk("Byte", "10", "1"), beginBlk("2"), counterBlk("Byte", "0", "2"), endBlk(),
          endBlk()},
         "0A 00 02 0B 04 06"},
        {"a cycle of count 0 runs it never",
         {beginBlk("0"), counterBlk("Byte", "9", "1"), endBlk(), beginBlk("2"), counterBlk("Byte", "0", "1"),
          endBlk()},
         "00 01"},
        {"frames: sync word, counter, time",
         {beginBlk("2"), fixedBlk("Word", "60304"), counterBlk("Unsigned Int", "4294967295", "1"),
          counterBlk("Float", "0", "0.5"), endBlk()},
         "90 EB FF FF FF FF 00 00 00 00 90 EB 00 00 00 00 00 00 00 3F"},
        {"big-endian", {beginBlk("2"), counterBlk("Short Signed Int", "32767", "1"), endBlk()}, "7F FF 80 00", true},
        {"big-endian 64-bit", {counterBlk("Unsigned __Int64", "258", "1")}, "00 00 00 00 00 00 01 02", true},
        {"seconds and microseconds of one time",
         {beginBlk("3"), blk("Long Unsigned Int", "Счётчик", {"1999998", "1", "0", "1000000"}),
          blk("Long Unsigned Int", "Счётчик", {"1999998", "1", "1000000"}), endBlk()},
         "01 00 00 00 3E 42 0F 00 01 00 00 00 3F 42 0F 00 02 00 00 00 00 00 00 00"},
        {"a carry big-endian", {beginBlk("2"), blk("Word", "Счётчик", {"-1", "1", "65536", "1"}), endBlk()},
         "FF FF 00 00", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host = {};
        // Set for each case, since options outlives the loop turn and a big-endian case would
        // otherwise affect the ones after it.
        options.bigEndian = c.bigEndian;
        const RunResult r = run(c.blocks);
        EXPECT_EQ(r.status, RunStatus::Completed);
        // Completed alone does not prove a clean run: a block can report an error and stop while
        // the run still completes.
        EXPECT_FALSE(r.errorReported) << (host.texts().empty() ? "" : host.texts()[0]);
        EXPECT_EQ(hex(out()), c.bytes);
    }
}

TEST_F(CounterRun, ATimeOverManyPassesIsStartPlusKTimesStep) {
    // Passes after a clean one are copied unless they differ: a counter's must not be.
    const std::uint64_t passes = 200000;
    const RunResult r = run({beginBlk(std::to_string(passes)), fixedBlk("Byte", "1"), counterBlk("Double", "-5", "0.001"),
                             endBlk()});
    ASSERT_EQ(r.status, RunStatus::Completed);
    const std::string bytes = out();
    // A pass is 1 fixed byte and 8 bytes of Double. The size is asserted first so that the reads
    // below stay inside the string.
    ASSERT_EQ(bytes.size(), passes * 9);
    for (std::uint64_t k = 0; k < passes; ++k) {
        double v;
        // Copied out with memcpy because the value lies at offset k * 9 + 1, which is mostly
        // unaligned for a double.
        std::memcpy(&v, bytes.data() + k * 9 + 1, 8);
        // The expectation is worked out in Extended and rounded to double once, at the end. Double
        // arithmetic would round at each operation and could miss by a bit.
        ASSERT_EQ(v, double(-5.0L + Extended(k) * 0.001L)) << k;
    }
}

TEST_F(CounterRun, ACarryOverManyCopiedPassesIsTheQuotientOfEachRun) {
    // Copied passes patch the counters: each must carry as a pass run on its own.
    const std::uint64_t passes = 300000;
    // Begins 1000 microseconds before a whole second, so the first carry comes at k = 143, where
    // 143 * 7 = 1001. Over all passes the time grows by about 2.1 seconds and crosses three second
    // boundaries.
    const std::int64_t start = 1700000000000000 - 1000;
    const RunResult r = run({beginBlk(std::to_string(passes)), fixedBlk("Byte", "1"),
                             blk("Unsigned Int", "Счётчик", {std::to_string(start), "7", "0", "1000000"}),
                             blk("Unsigned Int", "Счётчик", {std::to_string(start), "7", "1000000"}),
                             blk("Signed Char", "Счётчик", {"-5", "3", "100", "7"}), endBlk()});
    ASSERT_EQ(r.status, RunStatus::Completed);
    EXPECT_FALSE(r.errorReported);
    const std::string bytes = out();
    // A pass is 1 + 4 + 4 + 1 = 10 bytes: the fixed byte, the seconds, the microseconds and the
    // Signed Char.
    ASSERT_EQ(bytes.size(), passes * 10);
    for (std::uint64_t k = 0; k < passes; ++k) {
        std::uint32_t seconds, micros;
        std::memcpy(&seconds, bytes.data() + k * 10 + 1, 4);
        std::memcpy(&micros, bytes.data() + k * 10 + 5, 4);
        const std::int64_t t = start + std::int64_t(k) * 7;
        // The time is positive throughout, so plain / and % already agree with floor and modulo
        // here.
        ASSERT_EQ(seconds, std::uint32_t(t / 1000000)) << k;
        ASSERT_EQ(micros, std::uint32_t(t % 1000000)) << k;
        const std::int64_t n = -5 + std::int64_t(k) * 3;
        // C++ division truncates toward zero, so negative n needs its floor spelled out. For n =
        // -5 it is -((5 + 6) / 7) = -1, and adding 100 gives 99 modulo 100. From k = 2 on, n is
        // positive and n / 7 is enough.
        ASSERT_EQ(std::int8_t(bytes[k * 10 + 9]), std::int8_t((n >= 0 ? n / 7 : -((-n + 6) / 7) + 100) % 100)) << k;
    }
}

// The first pass writes the start, and the second would need 9223372036854776000, which is over
// the limit. From there the counter writes nothing, while the fixed byte before it goes on in the
// remaining passes.
TEST_F(CounterRun, AValueTheTypeCannotHoldIsReportedOnceAndTheBlockStops) {
    const RunResult r = run({beginBlk("4"), fixedBlk("Byte", "1"),
                             counterBlk("Single", "9223372036854775000", "1000"), endBlk()});
    EXPECT_EQ(r.status, RunStatus::Completed);
    EXPECT_TRUE(r.errorReported);
    float first;
    // 5 bytes from the full first pass and 1 from each of the three passes after it.
    ASSERT_EQ(out().size(), 8u);
    std::memcpy(&first, out().data() + 1, 4);
    // A float has 24 significant bits, so the start is stored rounded, and the expected value has
    // to go through the same conversion.
    EXPECT_EQ(first, float(9223372036854775000.0L));
    EXPECT_EQ(hex(out().substr(5)), "01 01 01");
    // Two texts in all, so the mismatch is not repeated for each of the three passes that lack the
    // value.
    ASSERT_EQ(host.texts().size(), 2u);
    // Blocks are numbered from 0 with the cycle's beginning counted, which makes the counter
    // number 2. The text names the value that failed, not the start.
    EXPECT_EQ(host.texts()[0], "Несоответствие типа данных (Single) и числа (9223372036854776000), блок №2.");
}

// Bad settings are told apart from values out of range. A fractional start, a wrong type, a
// missing value or a bad MOD or DIV refuses the whole run. A start, step or quotient the type
// cannot hold, such as 1000 / 2 = 500 for Byte, only drops that block.
TEST_F(CounterRun, RefusalsAndLimits) {
    const struct {
        Block block;
        const char* text;
        bool refused;
    } cases[] = {
        {counterBlk("Byte", "1.5", "1"),
         "Начало и шаг счётчика (1.5, 1), блок №1, должны быть целыми числами для целого типа данных. Сохранение "
         "файла отменено.",
         true},
        {counterBlk("Bool", "0", "1"),
         "Способ заполнения (Счётчик) не подходит для типа данных (Bool), блок №1. Сохранение файла отменено.", true},
        {blk("Byte", "Счётчик", {"1"}),
         "В записи блока №1 не хватает данных: нужно значений 2, есть 1. Сохранение файла отменено.", true},
        {counterBlk("Byte", "300", "1"), "Несоответствие типа данных (Byte) и числа (300), блок №1.", false},
        {counterBlk("Signed Char", "0", "-256"), "Несоответствие типа данных (Signed Char) и числа (-256), блок №1.",
         false},
        {blk("Double", "Счётчик", {"0", "1", "1000"}),
         "Модуль и делитель счётчика (1000), блок №1, задаются только для целого типа данных, а тип данных "
         "(Double) не целый. Сохранение файла отменено.",
         true},
        {blk("Byte", "Счётчик", {"0", "1.5", "10"}),
         "Начало и шаг счётчика (0, 1.5), блок №1, должны быть целыми числами от -9223372036854775808 до "
         "18446744073709551615. Сохранение файла отменено.",
         true},
        {blk("Byte", "Счётчик", {"0", "1", "-10"}),
         "Модуль счётчика (-10), блок №1, должен быть целым числом от 0 до 18446744073709551615 (0 - без модуля). "
         "Сохранение файла отменено.",
         true},
        {blk("Byte", "Счётчик", {"0", "1", "10", "0"}),
         "Делитель счётчика (0), блок №1, должен быть целым числом от 1 до 18446744073709551615. Сохранение файла "
         "отменено.",
         true},
        {blk("Byte", "Счётчик", {"1000", "1", "0", "2"}), "Несоответствие типа данных (Byte) и числа (500), блок №1.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        host = {};
        // The counter stands between two fixed bytes as block 1, so the output can show that the
        // blocks on both sides of it were still written.
        const RunResult r = run({fixedBlk("Byte", "1"), c.block, fixedBlk("Byte", "2")});
        EXPECT_EQ(r.status, c.refused ? RunStatus::Refused : RunStatus::Completed);
        ASSERT_FALSE(host.texts().empty());
        EXPECT_EQ(host.texts()[0], c.text);
        // The file is compared only for runs that went ahead; a refused case is judged by its
        // status and its text.
        if (!c.refused) {
            EXPECT_EQ(hex(out()), "01 02");
        }
    }
}

}  // namespace
}  // namespace vertulan
