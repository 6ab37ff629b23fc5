/*
 * Holds the algorithm's blocks in a vector that grows only as far as needed, while slots past its
 * end read as free. The used part ends at the first slot of type "-1", so a free slot in the
 * middle would hide the blocks behind it. Insert, replace, remove and swap take their limits from
 * that scan and then recount. setSlot does not recount, so its caller must run vData_Cycle_Count
 * once its writes are done.
 */
#include "algorithm/block_table.h"

#include <algorithm>
#include <stdexcept>

#include "core/catalogue.h"
#include "core/cp1251.h"

namespace vertulan {

namespace {
Block freeSlot() { return Block{std::string(kFreeSlot), std::string()}; }
}  // namespace

BlockTable::BlockTable() = default;

const Block& BlockTable::slot(int index) const {
    // One shared free block lets a reference be returned for a slot that has no storage.
    static const Block kFree = freeSlot();
    if (index < 0 || index >= kTableSlots) throw std::out_of_range("block table slot");
    return std::size_t(index) < slots_.size() ? slots_[std::size_t(index)] : kFree;
}

void BlockTable::setSlot(int index, Block block) {
    if (index < 0 || index >= kTableSlots) throw std::out_of_range("block table slot");
    if (std::size_t(index) >= slots_.size()) {
        // A free block past the stored slots is already what a reader sees there, so no memory is
        // taken for it.
        if (block == freeSlot()) return;
        slots_.resize(std::size_t(index) + 1, freeSlot());
    }
    slots_[std::size_t(index)] = std::move(block);
}

int BlockTable::usedCount() const {
    const int stored = int(slots_.size());
    int n = 0;
    while (n < stored && !slots_[std::size_t(n)].isFree()) ++n;
    return n;
}

std::vector<Block> BlockTable::blocks() const {
    return std::vector<Block>(slots_.begin(), slots_.begin() + usedCount());
}

// Compares totals, not order: one opening and two closings give iCycles_Open = -1. A type counts
// when it contains the caption anywhere, and one containing both counts as an opening.
void BlockTable::vData_Cycle_Count() {
    const std::string& begin = typeCode(kTypeCycleBegin);
    const std::string& end = typeCode(kTypeCycleEnd);
    CycleCounters c;
    for (std::size_t i = 0; i < slots_.size() && !slots_[i].isFree(); ++i) {
        const std::string& type = slots_[i].type;
        if (type.find(begin) != std::string::npos)
            ++c.iCycles_Begin;
        else if (type.find(end) != std::string::npos)
            ++c.iCycles_End;
        ++c.iBlocks_Count;
    }
    c.iCycles_Open = c.iCycles_Begin - c.iCycles_End;
    counters_ = c;
}

void BlockTable::clear() {
    slots_.clear();
    vData_Cycle_Count();
}

void BlockTable::assign(const std::vector<Block>& blocks) {
    const std::size_t n = std::min<std::size_t>(blocks.size(), kTableSlots);
    slots_.assign(blocks.begin(), blocks.begin() + std::ptrdiff_t(n));
    vData_Cycle_Count();
}

void BlockTable::assign(std::vector<Block>&& blocks) {
    if (blocks.size() > std::size_t(kTableSlots)) blocks.resize(kTableSlots);
    slots_ = std::move(blocks);
    vData_Cycle_Count();
}

bool BlockTable::insert(int position, Block block) {
    const int n = usedCount();
    if (n >= kTableSlots) return false;
    const int p = std::clamp(position, 0, n);
    // Slot n may already exist as a stored free slot, so the vector grows only when it does not.
    if (slots_.size() < std::size_t(n) + 1) slots_.resize(std::size_t(n) + 1, freeSlot());
    // The last block moves first because source and target overlap. With three blocks and position
    // 1, slot 2 goes to 3, slot 1 to 2, and slot 1 takes the new block.
    std::move_backward(slots_.begin() + p, slots_.begin() + n, slots_.begin() + n + 1);
    slots_[p] = std::move(block);
    vData_Cycle_Count();
    return true;
}

bool BlockTable::replace(int position, Block block) {
    if (position < 0 || position >= usedCount()) return false;
    slots_[position] = std::move(block);
    vData_Cycle_Count();
    return true;
}

int BlockTable::remove(int position) {
    const int n = usedCount();
    if (position >= 0 && position < n) {
        std::move(slots_.begin() + position + 1, slots_.begin() + n, slots_.begin() + position);
        // The last used slot has been moved from (or was the one removed), so it must be marked
        // free or the scan could still count it.
        slots_[n - 1] = freeSlot();
        vData_Cycle_Count();
    }
    return position > 0 ? position - 1 : 0;
}

bool BlockTable::swap(int a, int b) {
    const int n = usedCount();
    if (a < 0 || b < 0 || a >= n || b >= n) return false;
    std::swap(slots_[a], slots_[b]);
    vData_Cycle_Count();
    return true;
}

std::string tableFullText() {
    return W("Алгоритм уже содержит 10000 блоков - больше блоков добавить нельзя. Обработка блока отменена.");
}

// A record made from an empty method and no values is exactly the separator, which is what is
// refused here.
bool isStorable(const Block& block) { return !block.type.empty() && block.record != kSeparator; }

}  // namespace vertulan
