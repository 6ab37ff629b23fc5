// The prepared program: the parts of a block kept out of line (a counter's
// and a signal's kernel, a value out of limits) belong to that block alone,
// in a copy as in the original.
#include <gtest/gtest.h>

#include <cmath>

#include "generator/program.h"
#include "generator/run_support.h"

namespace vertulan {
namespace {

using namespace vertulan::testing;

// A counter, a signal, a value out of limits, a symbols text and a plain
// block that has none of them.
std::vector<Block> blocksWithEveryPart() {
    return {counterBlk("Word", "7", "3"), blk("Short Signed Int", "Функция", {"синус", "100", "0", "8", "0"}),
            fixedBlk("Byte", "300"), symbolsBlk("AnsiString", "abc", "2"), iterBlk("Unsigned Int", "0", "9", "1")};
}

TEST(PreparedProgram, EachBlockHasOnlyItsOwnParts) {
    const Prepared p = prepareAlgorithm(blocksWithEveryPart());
    ASSERT_EQ(p.refusal(), nullptr);
    const auto& b = p.program.blocks;
    ASSERT_EQ(b.size(), 5u);
    const struct {
        bool counter, signal, outOfLimits;
    } expected[] = {{true, false, false}, {false, true, false}, {false, false, true}, {false, false, false},
                    {false, false, false}};
    for (std::size_t k = 0; k < b.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(b[k].counter.has_value(), expected[k].counter);
        EXPECT_EQ(b[k].signal.has_value(), expected[k].signal);
        EXPECT_EQ(b[k].outOfLimits.has_value(), expected[k].outOfLimits);
    }
    EXPECT_EQ(b[0].counter->value(2), 13);
    EXPECT_EQ(*b[2].outOfLimits, 300);
    EXPECT_EQ(b[3].text, "abc");
    EXPECT_EQ(b[1].signal->value(2), 100);  // a quarter of the period: the sine's top
    // The parts kept out of line keep a table's 10000 blocks within one page of 2 MiB.
    EXPECT_LE(10000 * sizeof(PreparedBlock), std::size_t(2) << 20);
}

TEST(PreparedProgram, ACopyKeepsItsPartsWhenTheOriginalChangesOrGoes) {
    Program copy;
    {
        Prepared p = prepareAlgorithm(blocksWithEveryPart());
        copy = p.program;
        // A run changes its own program: a counter's value found out of
        // limits, a value out of limits written over or taken back.
        p.program.blocks[0].outOfLimits = Extended(70000);
        p.program.blocks[2].outOfLimits = Extended(301);
        p.program.blocks[1].signal.reset();
        EXPECT_FALSE(copy.blocks[0].outOfLimits.has_value());
        EXPECT_EQ(*copy.blocks[2].outOfLimits, 300);
        EXPECT_TRUE(copy.blocks[1].signal.has_value());
        Program second = p.program;
        p.program.blocks[2].outOfLimits = std::nullopt;
        EXPECT_EQ(*second.blocks[0].outOfLimits, 70000);
        EXPECT_EQ(*second.blocks[2].outOfLimits, 301);
    }
    // The original is gone: the copy's kernels and type codes are its own.
    EXPECT_EQ(copy.blocks[0].type.str(), W("Word"));
    EXPECT_EQ(copy.blocks[3].type.str(), W("AnsiString"));
    EXPECT_EQ(copy.blocks[0].counter->value(1), 10);
    EXPECT_EQ(copy.blocks[1].signal->value(2), 100);
    // Assigning one block over another copies the parts it has and drops
    // those it lacks.
    copy.blocks[4] = copy.blocks[0];
    EXPECT_EQ(copy.blocks[4].counter->value(0), 7);
    copy.blocks[0] = copy.blocks[3];
    EXPECT_FALSE(copy.blocks[0].counter.has_value());
    EXPECT_EQ(copy.blocks[4].counter->value(1), 10);
}

// The blocks of one type code hold one text of it between them, as the
// messages of each give it.
TEST(PreparedProgram, BlocksOfOneTypeCodeShareItsText) {
    const Prepared p = prepareAlgorithm({iterBlk("Long Long Unsigned Int", "0", "9", "1"), fixedBlk("Word", "1"),
                                         fixedBlk("Long Long Unsigned Int", "5"), fixedBlk("Word", "2"),
                                         counterBlk("Long Long Unsigned Int", "0", "1")});
    const auto& b = p.program.blocks;
    ASSERT_EQ(b.size(), 5u);
    EXPECT_EQ(b[0].type.str(), W("Long Long Unsigned Int"));
    EXPECT_EQ(&b[0].type.str(), &b[2].type.str());
    EXPECT_EQ(&b[0].type.str(), &b[4].type.str());
    EXPECT_EQ(&b[1].type.str(), &b[3].type.str());
    EXPECT_NE(&b[0].type.str(), &b[1].type.str());
}

// The grid an iteration counts on instead of summing: integer types of any
// whole begin, end and step (64-bit integers within 2^63, 128 bits beyond),
// floating types only within 2^63, where every sum is exact.
TEST(PreparedProgram, AnIterationCountsOnItsGridWhereItsSumsAreWholeNumbers) {
    const struct {
        const char* type;
        const char *begin, *end, *step;
        bool integer, floating;      // integerGrid, floatingGrid
        long long first, last;       // the grid's first value and the last it writes
        long long onGrid, total;
    } cases[] = {
        {"Unsigned Int", "0", "127", "1", true, false, 0, 127, 128, 128},
        {"Signed Int", "10", "-10", "3", true, false, 10, -10, 7, 8},
        {"Signed Int", "-0", "5", "5", true, false, 0, 5, 2, 2},
        {"Long Long Signed Int", "-9223372036854775807", "9223372036854775807", "4611686018427387904", true, false,
         -9223372036854775807LL, 9223372036854775807LL, 4, 5},
        // -2^63 and a step of 2^63 lie past the 64-bit path: the 128-bit one counts them.
        {"Long Long Signed Int", "-9223372036854775808", "0", "4611686018427387904", true, false,
         -9223372036854775807LL - 1, 0, 3, 3},
        {"Long Long Unsigned Int", "0", "18446744073709551615", "9223372036854775808", true, false, 0, -1, 2, 3},
        {"Unsigned Int", "0.5", "10", "1", false, false, 0, 0, 0, 0},
        {"Unsigned Int", "0", "10", "0.25", false, false, 0, 0, 0, 0},
        {"Unsigned Int", "7", "7", "1", false, false, 0, 0, 0, 0},
        {"Float", "0", "127", "1", false, true, 0, 127, 128, 128},
        {"Double", "100", "-100", "7", false, true, 100, -100, 29, 30},
        {"Long Double", "9223372036854775000", "9223372036854775807", "10", false, true, 9223372036854775000LL,
         9223372036854775807LL, 81, 82},
        {"Long Double", "-9223372036854775808", "0", "1", false, false, 0, 0, 0, 0},
        {"Double", "0", "1", "0.5", false, false, 0, 0, 0, 0},
        {"Bool", "0", "1", "1", false, false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.begin + ".." + c.end + " step " + c.step);
        const Prepared p = prepareAlgorithm({iterBlk(c.type, c.begin, c.end, c.step)});
        ASSERT_EQ(p.refusal(), nullptr);
        const PreparedBlock& b = p.program.blocks[0];
        const std::optional<IntegerGrid> integer = integerGrid(b), floating = floatingGrid(b);
        EXPECT_EQ(integer.has_value(), c.integer);
        EXPECT_EQ(floating.has_value(), c.floating);
        const std::optional<IntegerGrid>& g = c.integer ? integer : floating;
        if (!g) continue;
        EXPECT_EQ(std::int64_t(g->valueAt(0)), c.first);
        EXPECT_EQ(std::int64_t(g->valueAt(g->total - 1)), c.last);
        EXPECT_EQ(std::int64_t(g->onGrid), c.onGrid);
        EXPECT_EQ(std::int64_t(g->total), c.total);
    }
}

// A record's values are read as the number texts read them, whatever their
// form: digits only (read by the preparation itself up to 19 of them), and
// every other form.
TEST(PreparedProgram, ValuesAreReadAsNumberTextsReadThem) {
    const char* const texts[] = {"0", "7", "007", "127", "4294967295", "9999999999999999999", "18446744073709551615",
                                 "99999999999999999999", "+5", "-5", "-0", "1.5", "1,5", "1e3", "12abc", "abc", "0x1F",
                                 "00000000000000000001", "-9223372036854775808"};
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        const Prepared p = prepareAlgorithm({iterBlk("Long Double", t, "1e30", t), fixedBlk("Long Double", t)});
        ASSERT_EQ(p.program.blocks.size(), 2u);
        const Extended want = dString_To_Number(W(t));
        const PreparedBlock& iteration = p.program.blocks[0];
        EXPECT_EQ(iteration.a, want);
        EXPECT_EQ(iteration.c, want);
        EXPECT_EQ(p.program.blocks[1].a, want);
        EXPECT_EQ(std::signbit(p.program.blocks[1].a), std::signbit(want));
    }
}

}  // namespace
}  // namespace vertulan
