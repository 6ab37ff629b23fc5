#pragma once
// What a run reads from an algorithm without a word, for `check` to say: a
// number text read as the number at its beginning (or 0), fields after a
// record's values that nothing reads, a symbol string without the blanks at
// its ends, and an iteration whose step is lost in the precision of its sums,
// so that it never ends.
#include <string>
#include <vector>

#include "algorithm/block.h"
#include "generator/program.h"

namespace vertulan {

struct SilentReading {
    int block = 0;     // the block's index
    std::string text;  // 1251, "блок №N: ..." with what the run uses
};

// In block order, up to the first free slot; `prepared` is prepareAlgorithm(blocks).
// `lines`, when given, are the lines of the file the blocks were read from
// (AlgorithmText::lines), which still hold the blanks the reading trimmed.
std::vector<SilentReading> silentReadings(const std::vector<Block>& blocks, const Prepared& prepared,
                                          const std::vector<std::string>& lines = {});

}  // namespace vertulan
