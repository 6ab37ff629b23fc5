#pragma once
// The algorithm in memory: 10000 slots, used ones packed at the front.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "algorithm/block.h"

namespace vertulan {

inline constexpr int kTableSlots = 10000;

struct CycleCounters {
    int iBlocks_Count = 0;
    int iCycles_Begin = 0;
    int iCycles_End = 0;
    int iCycles_Open = 0;
    bool operator==(const CycleCounters&) const = default;
};

class BlockTable {
public:
    BlockTable();

    // A slot, 0 to kTableSlots - 1 (std::out_of_range past them).
    const Block& slot(int index) const;
    // Writes both texts of a slot; the caller keeps the used slots packed.
    void setSlot(int index, Block block);

    // Recounts the blocks and cycles from slot 0 to the first free slot.
    void vData_Cycle_Count();
    const CycleCounters& counters() const { return counters_; }

    // The used slots, 0 to the first free one (independent of the counters).
    int usedCount() const;
    std::vector<Block> blocks() const;
    // The slots as stored, without a copy: the used ones, then possibly free
    // ones (every slot past them is free too).
    const std::vector<Block>& storedSlots() const { return slots_; }

    // --- Edits. Each keeps the slots packed and recounts. ---

    // Every slot free.
    void clear();
    // Replaces the content with `blocks` (at most kTableSlots are taken).
    void assign(const std::vector<Block>& blocks);
    // The same, taking the blocks' memory instead of copying them.
    void assign(std::vector<Block>&& blocks);
    // Inserts at `position` (clamped to the number of blocks, so no gap can
    // appear). Refused, with nothing changed, when the table is full.
    bool insert(int position, Block block);
    // Overwrites a used slot; false (nothing changed) for a free or out-of-range one.
    bool replace(int position, Block block);
    // Removes a used slot; the blocks after it move down. Returns the position
    // the list shows afterwards: position - 1, or 0 for position 0.
    int remove(int position);
    // Swaps two used slots; false when either is free or out of range.
    bool swap(int a, int b);

    bool isFull() const { return usedCount() >= kTableSlots; }

private:
    // The slots from 0 up to the last one ever written; every slot past them
    // is free. An empty table (the window's start) holds no memory for its
    // 10000 slots.
    std::vector<Block> slots_;
    CycleCounters counters_;
};

// The refusal shown when a block is added to a full table.
std::string tableFullText();

// Whether the block of the panels may be stored: a type is chosen and the
// record is more than the bare separator.
bool isStorable(const Block& block);

}  // namespace vertulan
