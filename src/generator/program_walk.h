#pragma once
// Walking a run's program: its steps in order, the passes of every cycle
// (a count of 0 runs its body never), each data step written by writeBlock
// or as part of a run of fixed numbers, passes copied where the pass copier
// can, the manifest told the pass numbers around each block, the host
// serviced between steps and the file bar moved to the furthest step reached.
#include <atomic>

#include "generator/pass_copy.h"
#include "generator/program.h"
#include "generator/run_writer.h"

namespace vertulan {

enum class WalkEnd {
    Done,       // every step ran; what is buffered is not flushed yet
    Cancelled,  // a cancel arrived (or a write was interrupted by one)
    Failed,     // the run failed there, reported
};

// Runs `program`'s steps; `total` is the number of blocks the file bar counts.
WalkEnd walkProgram(RunWriter& writer, Program& program, PassCopier& copier, const std::atomic<bool>& cancel,
                    int total);

}  // namespace vertulan
