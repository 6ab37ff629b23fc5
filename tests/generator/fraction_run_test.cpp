// A fractional iteration's values, in pieces of any length, are those of
// summing one value at a time and encoding each as the writer does; so are
// those of a floating iteration of whole numbers, which the run counts on a
// grid instead of summing.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/catalogue.h"
#include "core/cp1251.h"
#include "generator/fraction_run.h"
#include "generator/run_support.h"
#include "output/value_codec.h"

namespace vertulan {
namespace {

// The values of begin, begin ± step, ... encoded one by one.
std::vector<unsigned char> oneByOne(const WriterRow& row, Extended begin, Extended step, Extended end, bool up) {
    std::vector<unsigned char> out;
    const Extended s = up ? step : -step, bound = up ? end + step : end - step;
    unsigned char bytes[16];
    for (Extended n = begin; up ? n < bound : n > bound; n = n + s) {
        encodeValue(row, up ? (n > end ? end : n) : (n < end ? end : n), bytes);
        out.insert(out.end(), bytes, bytes + row.width);
    }
    return out;
}

TEST(FractionRun, WritesTheSumsOfOneValueAtATime) {
    const struct {
        Extended begin, end, step;
    } runs[] = {
        {0, 100, 0.1L}, {0, 50, 0.5L}, {10, -3, 0.3L}, {0.25L, 7, 0.7L}, {-1e-3L, 1e-3L, 1e-5L}, {-1, -90, 0.1L},
        // Sums whose step is a little over one unit of their last place, or rounds to a tie.
        {4611686018427387904.0L, 4611686018427388904.0L, 0.75L}, {4611686018427387904.0L, 4611686018427388904.0L, 1.2L},
        // Near the ends of the forms' ranges: tiny, and past the largest Float.
        {1e-40L, 3e-38L, 1e-41L}, {3e38L, 3.5e38L, 1e35L}, {1e-310L, 1e-306L, 1e-309L},
        // Whole steps across many binades, up and down, through zero.
        {0, 70000, 1}, {-3000, 2500, 1}, {0.5L, 9000.5L, 1}, {5000, -5000, 1}, {16777000, 16777300, 1},
    };
    // Double, Float and Long Double have loops of their own; the others go through the codec.
    const int types[] = {findType(W("Double")), findType(W("Float")), findType(W("Long Double")),
                         findType(W("Signed Int")), findType(W("Bool"))};
    for (const auto& r : runs)
        for (const int t : types)
            for (const bool big : {false, true}) {
                const WriterRow& row = *writerRow(t, big);
                SCOPED_TRACE(std::to_string(double(r.begin)) + ".." + std::to_string(double(r.end)) + " type " +
                             std::to_string(t) + (big ? " big-endian" : ""));
                const bool up = r.begin < r.end;
                const std::vector<unsigned char> want = oneByOne(row, r.begin, r.step, r.end, up);
                std::vector<unsigned char> got(want.size() + 16);
                FractionRun run(r.begin, r.step, r.end, up);
                std::size_t values = 0, piece = 1;
                Extended last = -7;
                // Pieces of growing length, as buffers of any room would take them.
                while (run.more()) {
                    const std::size_t k = writeFractions(row, run, got.data() + values * std::size_t(row.width), piece++, last);
                    ASSERT_GT(k, 0u);
                    values += k;
                }
                got.resize(values * std::size_t(row.width));
                EXPECT_EQ(got, want);
                EXPECT_EQ(writeFractions(row, run, got.data(), 5, last), 0u);
            }
}

// The sum a run stays at, summing one value at a time as the writer does;
// nothing when it reaches its bound; `decided` false when neither happens
// within `limit` sums.
std::optional<Extended> stallOneByOne(FractionRun r, bool& decided, long limit = 10000000) {
    decided = true;
    for (long k = 0; k < limit; ++k) {
        if (!r.more()) return std::nullopt;
        const Extended next = r.n + r.step;
        if (next == r.n) return r.n;
        r.n = next;
    }
    decided = false;
    return std::nullopt;
}

// Where a run's step is lost in the precision of its sums, so that it never
// ends: found without summing the run, at the sum where summing it stays.
TEST(FractionRun, FindsTheSumWhereTheStepIsLost) {
    const Extended two64 = 18446744073709551616.0L, two66 = 4 * two64;
    const std::optional<Extended> ends;
    const struct {
        Extended begin, end, step;
        std::optional<Extended> lost;
    } runs[] = {
        {0, 10, 1, ends},
        {0, 1, 0.1L, ends},
        {10, -10, 0.5L, ends},
        {-5, 5, 0.5L, ends},
        // Steps of one sum spacing up to 2^64, where 2^64 + 1 rounds back to 2^64.
        {two64 - 1000, two64 + 1000, 1, two64},
        {-two64 + 1000, -two64 - 1000, 1, -two64},
        // The bound at 2^64 or short of it: the run ends there.
        {two64 - 1000, two64 - 1, 1, ends},
        {two64 - 1000, two64, 1, ends},
        // A step of 3 is rounded up to 4 below 2^66 and lost at 2^66.
        {two66 - 3000, two66 + 100, 3, two66},
        // From beyond: lost at once, or after one sum to an even last bit.
        {two64 + 4, two64 + 1000, 1, two64 + 4},
        {two64 + 2, two64 + 1000, 1, two64 + 4},
        // Toward zero: lost at once, or moved into the finer spacing below 2^64.
        {two64 + 4, 0, 1, two64 + 4},
        {-two64 - 4, 0, 1, -two64 - 4},
        {two64 + 2, two64 - 1000, 1, ends},
        // A fractional step of an integer type near 2^63: half the spacing there.
        {9000000000000000000.0L, 9000000000000001000.0L, 0.25L, 9000000000000000000.0L},
        // Through zero and on to where the step is lost (too long to sum here).
        {-1, two64 + 10, 1, two64},
        {1, -two64 - 10, 1, -two64},
        {-100, 50, 1, ends},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(std::to_string(double(r.begin)) + ".." + std::to_string(double(r.end)) + " step " +
                     std::to_string(double(r.step)));
        const FractionRun run(r.begin, r.step, r.end, r.begin < r.end);
        EXPECT_EQ(lostStep(run), r.lost);
        bool decided = false;
        const std::optional<Extended> summed = stallOneByOne(run, decided);
        if (decided) {
            EXPECT_EQ(summed, r.lost);
        }
    }
}

// A Float, Double or Long Double iteration whose begin, end and step are
// whole numbers writes, through a whole run and across its buffer's flushes,
// the bytes of summing in extended precision and rounding each sum.
TEST(FractionRun, AFloatingIterationOfWholeNumbersWritesTheSums) {
    const struct {
        const char* type;
        const char *begin, *end, *step;
    } runs[] = {
        {"Float", "0", "127", "1"},
        {"Float", "16777200", "16777300", "1"},  // past 2^24: rounded to even
        {"Float", "-5000", "5000", "3"},          // the end off the grid
        {"Float", "3", "-3000", "7"},             // down through zero, the end off the grid
        {"Float", "0", "3000000000", "1000000000"},
        {"Double", "0", "63", "1"},
        {"Double", "9007199254740900", "9007199254741100", "1"},  // past 2^53
        {"Double", "100", "-100", "7"},
        {"Double", "-9223372036854775807", "-9223372036854770000", "999"},
        {"Long Double", "0", "50", "1"},
        {"Long Double", "-300", "300", "11"},
        // Long stretches inside one binade, up and down, of either sign.
        {"Long Double", "1048576", "1100000", "1"},
        {"Long Double", "-2000000", "-1048577", "7"},
        {"Long Double", "2000000", "1048576", "5"},
        {"Long Double", "-1048576", "-2097151", "3"},
        // Near 2^63: the last sum, one step past the end, lies beyond 2^63 (exact below 2^64).
        {"Long Double", "9223372036854775000", "9223372036854775807", "10"},
        {"Long Double", "-9223372036854775807", "-9223372036854775000", "3"},
    };
    testing::ScratchDir dir;
    for (const auto& r : runs)
        for (const bool big : {false, true})
            for (const std::size_t capacity : {std::size_t(512), std::size_t(4096)}) {
                SCOPED_TRACE(std::string(r.type) + " " + r.begin + ".." + r.end + " step " + r.step +
                             (big ? " big-endian" : "") + " buffer " + std::to_string(capacity));
                testing::RecordingHost host;
                RunOptions options = testing::outBinOptions(dir.path());
                options.bigEndian = big;
                const BlockTable table = testing::tableOf({testing::iterBlk(r.type, r.begin, r.end, r.step)});
                GenerationRun run(table, options, host);
                run.setBufferCapacity(capacity);
                ASSERT_EQ(run.execute().status, RunStatus::Completed) << ::testing::PrintToString(host.texts());
                const Extended begin = dString_To_Number(r.begin), end = dString_To_Number(r.end);
                const std::vector<unsigned char> want =
                    oneByOne(*writerRow(findType(W(r.type)), big), begin, dString_To_Number(r.step), end, begin < end);
                const std::string got = testing::readBytes(dir.path() / "Out.bin");
                EXPECT_EQ(got, std::string(want.begin(), want.end()));
            }
}

}  // namespace
}  // namespace vertulan
