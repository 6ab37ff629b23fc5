/*
 * Drives BlockTable through its editing calls and checks that used slots stay packed, which row an
 * edit names as current, and the cycle counters. Blocks are named by letters: tableOf() turns
 * "ABC" into three blocks through assign(), a test makes its edit, and names() turns the table
 * back into a string, so a whole table is compared as one word. A free slot has the type "-1", and
 * the walk over the table ends at the first one. Two tests call vData_Cycle_Count() themselves;
 * the others read the counters straight after an edit or assign().
 */
#include <gtest/gtest.h>

#include "algorithm/block_table.h"
#include "core/catalogue.h"
#include "core/cp1251.h"

using namespace vertulan;

namespace {

Block data(const std::string& name) { return {"Signed Int", ";;;" + name}; }
Block cycleBegin() { return {typeCode(kTypeCycleBegin), W(";;;(без метода);;;4")}; }
Block cycleEnd() { return {typeCode(kTypeCycleEnd), W(";;;(без метода);;;0")}; }

std::string names(const BlockTable& t) {
    std::string s;
    for (const Block& b : t.blocks()) s += b.record.substr(3);
    return s;
}

BlockTable tableOf(const std::string& letters) {
    BlockTable t;
    std::vector<Block> blocks;
    for (char c : letters) blocks.push_back(data(std::string(1, c)));
    t.assign(blocks);
    return t;
}

TEST(BlockTable, StartsFree) {
    BlockTable t;
    EXPECT_EQ(t.counters(), CycleCounters{});
    EXPECT_EQ(t.slot(0).type, "-1");
    EXPECT_EQ(t.slot(9999).type, "-1");
    EXPECT_EQ(t.slot(9999).record, "");
    EXPECT_THROW(t.slot(10000), std::out_of_range);
}

TEST(BlockTable, CountersIgnoreOrderAndUseContains) {
    // The expected numbers are blocks, cycle openings, cycle closings, and openings minus
    // closings. A lone closing gives {1, 0, 1, -1}; a closing placed before its opening still
    // gives a difference of 0.
    struct Case {
        std::vector<Block> blocks;
        CycleCounters expected;
    };
    const Case cases[] = {
        {{cycleBegin(), data("a"), cycleEnd()}, {3, 1, 1, 0}},
        {{cycleEnd(), data("a"), cycleBegin()}, {3, 1, 1, 0}},
        {{cycleBegin(), cycleBegin(), cycleEnd()}, {3, 2, 1, 1}},
        {{cycleEnd()}, {1, 0, 1, -1}},
        {{{"x" + typeCode(kTypeCycleBegin), ";;;"}}, {1, 1, 0, 1}},  // substring test
        {{}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        BlockTable t;
        t.assign(c.blocks);
        t.vData_Cycle_Count();
        EXPECT_EQ(t.counters(), c.expected);
    }
}

// Slot 0 stays free while slot 1 is filled, so the count ends before it reaches the block and
// gives 0.
TEST(BlockTable, WalkStopsAtFirstFreeSlot) {
    BlockTable t;
    t.setSlot(1, data("a"));
    t.vData_Cycle_Count();
    EXPECT_EQ(t.counters().iBlocks_Count, 0);
}

TEST(BlockTable, EditsKeepSlotsPackedAndGiveTheCurrentRow) {
    {
        BlockTable t = tableOf("AB");
        EXPECT_TRUE(t.insert(0, data("X")));
        EXPECT_EQ(names(t), "XAB");
        EXPECT_TRUE(t.insert(2, data("Y")));
        EXPECT_EQ(names(t), "XAYB");
        EXPECT_TRUE(t.insert(99, data("Z")));  // past the end: appended, no gap
        EXPECT_EQ(names(t), "XAYBZ");
        EXPECT_EQ(t.counters().iBlocks_Count, 5);
    }
    struct RemoveCase {
        const char* before;
        int position;
        const char* after;
        // The row to select after the removal: one above the removed row, but not below 0. "ABC"
        // without row 2 gives 1; for "AB" and position 5 nothing is removed, yet 5 - 1 = 4 comes
        // back.
        int current;
    };
    const RemoveCase removes[] = {
        {"A", 0, "", 0}, {"ABC", 0, "BC", 0}, {"ABC", 2, "AB", 1}, {"ABC", 1, "AC", 0}, {"", 0, "", 0},
        {"AB", 5, "AB", 4},
    };
    for (const auto& c : removes) {
        BlockTable t = tableOf(c.before);
        EXPECT_EQ(t.remove(c.position), c.current) << c.before << " " << c.position;
        EXPECT_EQ(names(t), c.after);
        EXPECT_TRUE(t.slot(t.usedCount()).isFree());
    }
    {
        BlockTable t = tableOf("ABC");
        EXPECT_TRUE(t.swap(1, 0));
        EXPECT_EQ(names(t), "BAC");
        // Slot 3 is the first free one after the three blocks; a swap with it would leave a gap,
        // so it is refused.
        EXPECT_FALSE(t.swap(2, 3));
        EXPECT_TRUE(t.replace(1, data("X")));
        EXPECT_EQ(names(t), "BXC");
        EXPECT_FALSE(t.replace(3, data("Y")));
        EXPECT_EQ(names(t), "BXC");
    }
}

TEST(BlockTable, FullTableRefusesInsertionInsteadOfLosingTheLastBlock) {
    BlockTable t;
    std::vector<Block> blocks(kTableSlots, data("a"));
    blocks.back() = data("last");
    t.assign(blocks);
    EXPECT_EQ(t.counters().iBlocks_Count, 10000);
    EXPECT_TRUE(t.isFull());
    EXPECT_FALSE(t.insert(0, data("X")));
    EXPECT_EQ(t.slot(0), data("a"));
    EXPECT_EQ(t.slot(9999), data("last"));
    EXPECT_FALSE(tableFullText().empty());
}

TEST(BlockTable, ClearFreesEverySlot) {
    BlockTable t = tableOf("ABC");
    t.clear();
    EXPECT_EQ(t.usedCount(), 0);
    EXPECT_EQ(t.counters(), CycleCounters{});
}

// A block needs a type and a record longer than the bare ";;;".
TEST(BlockTable, StorableBlocks) {
    EXPECT_TRUE(isStorable(data("a")));
    EXPECT_FALSE(isStorable({"", ";;;x"}));
    EXPECT_FALSE(isStorable({"Signed Int", ";;;"}));
}

}  // namespace
