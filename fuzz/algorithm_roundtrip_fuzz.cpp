// Any bytes named .vrl, loaded, saved and loaded again: the second load gives
// the very blocks of the first, so a save never loses or changes a block.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "algorithm/algorithm_file.h"

using namespace vertulan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const AlgorithmText first = readAlgorithm(bytes);
    const std::string saved = writeAlgorithm(first.blocks);
    const AlgorithmText second = readAlgorithm(saved);
    if (second.blocks != first.blocks) __builtin_trap();
    // What the program writes itself it writes the same way again.
    if (writeAlgorithm(second.blocks) != saved) __builtin_trap();
    return 0;
}
