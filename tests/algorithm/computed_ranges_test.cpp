// The ranges of computed blocks follow the table's edits as a spreadsheet's
// references do: inserted, deleted and swapped blocks, a range whose only
// block is deleted marked, every other byte of every record kept.
#include <gtest/gtest.h>

#include <functional>

#include "algorithm/block_table.h"
#include "algorithm/computed_ranges.h"
#include "core/cp1251.h"

namespace vertulan {
namespace {

Block block(const char* type, const char* record) { return {utf8_to_cp1251(type), utf8_to_cp1251(record)}; }

BlockTable table(const std::vector<Block>& blocks) {
    BlockTable t;
    t.assign(blocks);
    return t;
}

std::vector<std::string> records(const BlockTable& t) {
    std::vector<std::string> r;
    for (const Block& b : t.blocks()) r.push_back(cp1251_to_utf8(b.record));
    return r;
}

TEST(ComputedRanges, FollowTheEditsOfTheTable) {
    // Blocks: 0 length of 2..4, 1 fixed, 2..4 fixed, 5 checksum of 1..4,
    // 6 a length typed with odd spaces, of block 4 alone.
    const std::vector<Block> blocks = {
        block("Word", ";;;Длина;;;2;;;4;;;-1"),
        block("Byte", ";;;Фиксированное значение;;;2"),
        block("Byte", ";;;Фиксированное значение;;;3"),
        block("Byte", ";;;Фиксированное значение;;;4"),
        block("Byte", ";;;Фиксированное значение;;;5"),
        block("Word", ";;;Контрольная сумма;;;CRC-16/MODBUS;;;1;;;4"),
        block("Byte", ";;;Длина;;; 4 ;;;4;;;0"),
    };
    const struct {
        const char* name;
        std::function<void(BlockTable&)> edit;
        std::vector<std::string> expected;  // the records of blocks 0, then 5 and 6 as they are then numbered
        int at0, at5, at6;                  // where the three computed blocks are then
    } cases[] = {
        {"insert before every range", [](BlockTable& t) { t.insert(0, block("Byte", ";;;Фиксированное значение;;;9")); rangesAfterInsert(t, 0); },
         {";;;Длина;;;3;;;5;;;-1", ";;;Контрольная сумма;;;CRC-16/MODBUS;;;2;;;5", ";;;Длина;;;5;;;5;;;0"}, 1, 6, 7},
        {"insert at a range's first block (before it)", [](BlockTable& t) { t.insert(2, block("Byte", ";;;Фиксированное значение;;;9")); rangesAfterInsert(t, 2); },
         {";;;Длина;;;3;;;5;;;-1", ";;;Контрольная сумма;;;CRC-16/MODBUS;;;1;;;5", ";;;Длина;;;5;;;5;;;0"}, 0, 6, 7},
        {"insert inside: the range widens", [](BlockTable& t) { t.insert(4, block("Byte", ";;;Фиксированное значение;;;9")); rangesAfterInsert(t, 4); },
         {";;;Длина;;;2;;;5;;;-1", ";;;Контрольная сумма;;;CRC-16/MODBUS;;;1;;;5", ";;;Длина;;;5;;;5;;;0"}, 0, 6, 7},
        {"insert after the last block of a range", [](BlockTable& t) { t.insert(5, block("Byte", ";;;Фиксированное значение;;;9")); rangesAfterInsert(t, 5); },
         {";;;Длина;;;2;;;4;;;-1", ";;;Контрольная сумма;;;CRC-16/MODBUS;;;1;;;4", ";;;Длина;;; 4 ;;;4;;;0"}, 0, 6, 7},
        {"delete a range's first block: it narrows", [](BlockTable& t) { t.remove(2); rangesAfterRemove(t, 2); },
         {";;;Длина;;;2;;;3;;;-1", ";;;Контрольная сумма;;;CRC-16/MODBUS;;;1;;;3", ";;;Длина;;;3;;;3;;;0"}, 0, 4, 5},
        {"delete before the ranges", [](BlockTable& t) { t.remove(1); rangesAfterRemove(t, 1); },
         {";;;Длина;;;1;;;3;;;-1", ";;;Контрольная сумма;;;CRC-16/MODBUS;;;1;;;3", ";;;Длина;;;3;;;3;;;0"}, 0, 4, 5},
        {"delete a range's only block", [](BlockTable& t) { t.remove(4); rangesAfterRemove(t, 4); },
         {";;;Длина;;;2;;;3;;;-1", ";;;Контрольная сумма;;;CRC-16/MODBUS;;;1;;;3", ";;;Длина;;;удалён;;;удалён;;;0"}, 0, 4, 5},
        {"swap inside a range", [](BlockTable& t) { t.swap(2, 3); rangesAfterSwap(t, 2, 3); },
         {";;;Длина;;;3;;;4;;;-1", ";;;Контрольная сумма;;;CRC-16/MODBUS;;;1;;;4", ";;;Длина;;; 4 ;;;4;;;0"}, 0, 5, 6},
        {"swap a range's last block out of it", [](BlockTable& t) { t.swap(4, 5); rangesAfterSwap(t, 4, 5); },
         {";;;Длина;;;2;;;5;;;-1", ";;;Контрольная сумма;;;CRC-16/MODBUS;;;1;;;5", ";;;Длина;;;5;;;5;;;0"}, 0, 4, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BlockTable t = table(blocks);
        c.edit(t);
        const std::vector<std::string> r = records(t);
        ASSERT_GT(int(r.size()), c.at6);
        EXPECT_EQ(r[std::size_t(c.at0)], c.expected[0]);
        EXPECT_EQ(r[std::size_t(c.at5)], c.expected[1]);
        EXPECT_EQ(r[std::size_t(c.at6)], c.expected[2]);
    }
    // Records of other methods, and computed ones whose range is not two
    // block numbers, are never touched.
    BlockTable t = table({block("Word", ";;;Длина;;;a;;;4;;;0"), block("Byte", ";;;Счётчик;;;1;;;1"),
                          block("Word", ";;;Длина;;;удалён;;;удалён;;;0")});
    const std::vector<std::string> before = records(t);
    t.insert(0, block("Byte", ";;;Фиксированное значение;;;1"));
    rangesAfterInsert(t, 0);
    std::vector<std::string> after = records(t);
    after.erase(after.begin());
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace vertulan
