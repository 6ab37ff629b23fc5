// The prepared program: the parts of a block kept out of line (a counter's
// and a signal's kernel, a value out of limits) belong to that block alone,
// in a copy as in the original.
#include <gtest/gtest.h>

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
    const std::vector<PreparedBlock>& b = p.program.blocks;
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
    // The original is gone: the copy's kernels are its own.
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

}  // namespace
}  // namespace vertulan
