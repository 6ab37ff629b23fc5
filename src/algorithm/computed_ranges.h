#pragma once
// The ranges of the computed blocks ("Контрольная сумма", "Длина") follow
// their blocks as the table is edited, as a spreadsheet's references follow
// their cells: a block inserted before a range moves it, one inserted inside
// it widens it, a deleted one narrows it, two blocks swapped swap their
// numbers in every range. A range whose only block is deleted shows the mark
// deletedBlockMark() in place of its numbers, which every check refuses.
// Only the block numbers of a record change; every other byte stays.
#include <string>

#include "algorithm/block_table.h"

namespace vertulan {

// "удалён" (1251).
const std::string& deletedBlockMark();

// After a block was inserted at `at` (the blocks from `at` on moved down by
// one); the range of the block inserted is its own, as typed.
void rangesAfterInsert(BlockTable& table, int at);
// After block `at` was removed (the blocks after it moved up by one).
void rangesAfterRemove(BlockTable& table, int at);
// After blocks `a` and `b` changed places.
void rangesAfterSwap(BlockTable& table, int a, int b);

}  // namespace vertulan
