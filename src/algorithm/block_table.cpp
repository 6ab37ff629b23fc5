#include "algorithm/block_table.h"

#include <algorithm>

#include "core/catalogue.h"
#include "core/cp1251.h"

namespace vertulan {

namespace {
Block freeSlot() { return Block{std::string(kFreeSlot), std::string()}; }
}  // namespace

BlockTable::BlockTable() : slots_(kTableSlots, freeSlot()) {}

int BlockTable::usedCount() const {
    int n = 0;
    while (n < kTableSlots && !slots_[n].isFree()) ++n;
    return n;
}

std::vector<Block> BlockTable::blocks() const {
    return std::vector<Block>(slots_.begin(), slots_.begin() + usedCount());
}

void BlockTable::vData_Cycle_Count() {
    const std::string& begin = typeCode(kTypeCycleBegin);
    const std::string& end = typeCode(kTypeCycleEnd);
    CycleCounters c;
    for (int i = 0; i < kTableSlots && !slots_[i].isFree(); ++i) {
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
    std::fill(slots_.begin(), slots_.end(), freeSlot());
    vData_Cycle_Count();
}

void BlockTable::assign(const std::vector<Block>& blocks) {
    clear();
    const std::size_t n = std::min<std::size_t>(blocks.size(), kTableSlots);
    std::copy_n(blocks.begin(), n, slots_.begin());
    vData_Cycle_Count();
}

bool BlockTable::insert(int position, Block block) {
    const int n = usedCount();
    if (n >= kTableSlots) return false;
    const int p = std::clamp(position, 0, n);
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

bool isStorable(const Block& block) { return !block.type.empty() && block.record != kSeparator; }

}  // namespace vertulan
