// Any bytes named .vrl: the loader keeps what it can read and never fails;
// what it keeps can be written and read again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "algorithm/algorithm_file.h"
#include "algorithm/block_table.h"

using namespace vertulan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const AlgorithmText text = readAlgorithm(bytes);
    if (text.blocks.size() > std::size_t(kTableSlots)) __builtin_trap();

    BlockTable table;
    table.assign(text.blocks);
    table.vData_Cycle_Count();
    if (table.counters().iBlocks_Count != int(text.blocks.size())) __builtin_trap();

    // (That a save and a second load give the same blocks is algorithm_roundtrip_fuzz.)
    return 0;
}
