#pragma once
// Passes of a cycle written by copying: after a pass that showed no message
// and whose bytes are all still in the buffer, the further passes are copies
// of it (VerifiedOutput::copyPasses), so a cycle costs what its bytes cost.
// Seeded random values are drawn into each copied pass by a patch (see
// PassPatch in verified_output.h: any block whose bytes change from pass to
// pass but keep their place can patch them in the same way), and runs of
// fixed values are written as one copy each. PassCopier does this for a run:
// the program walk tells it where passes begin and end.
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "generator/program.h"
#include "generator/random_sequence.h"
#include "generator/run_writer.h"
#include "output/verified_output.h"

namespace vertulan {

// What a cycle's passes may be copied from.
struct CycleCopy {
    bool allowed = false;
    bool clock = false;              // a random block in it follows the clock's second
    std::vector<int> drawn;          // seeded random number blocks right inside it (program order)
    std::vector<int> counted;        // counter blocks right inside it (program order)
    std::int64_t passStart = 0;      // file position where the current pass began
    std::uint64_t reportsAtStart = 0;
    std::time_t second = 0;          // clock: the second the current pass began in
    std::shared_ptr<const Pattern> pattern;
    std::uint64_t ordinal = 0;       // passes copied from `pattern` so far
};

// The copy state of every cycle, at the index of its begin step. A cycle
// with seeded random values or a counter inside an inner cycle, or with
// seeded random texts (their length changes), runs every pass.
std::vector<CycleCopy> cycleCopies(const Program& program, bool seeded);

// The patch that draws the values of the cycle's seeded random blocks into
// each copied pass (appending them to the output's draws), or nothing when
// the captured pass does not hold each of them as one segment of its values.
std::shared_ptr<PassPatch> randomPatch(const Program& program, const CycleCopy& cycle, const Pattern& pass,
                                       RandomSequence& random, VerifiedOutput& out);

// The patches that write the values of the cycle's counters into each copied
// pass (one per counter, advancing its runs), added to `pass`, whose counter
// segments become Patched ones; false when a counter's value is not one
// segment of its own in the pass, or when one of the next `passes` values
// does not fit its type (those passes are run, and the value is reported).
bool addCounterPatches(Program& program, const CycleCopy& cycle, Pattern& pass, std::uint64_t passes);

// Consecutive steps of fixed numbers written as one copy of their bytes.
struct FixedRun {
    std::int64_t last = -1;                // the run's last step
    std::shared_ptr<const Pattern> bytes;  // the run's bytes and one segment per block
    std::vector<const PreparedBlock*> blocks;  // the blocks of those segments
};

// The run that begins at each step, up to the last step one begins at (none
// where no run of at least two fixed numbers begins): runs are cut every kFixedRunBytes, so one that meets a
// full buffer costs little to write block by block.
inline constexpr std::size_t kFixedRunBytes = 4096;
std::vector<FixedRun> fixedRuns(Program& program);

// The copying of a run's passes and fixed runs, for the program walk. The
// cycles and runs are those of the program's steps, by step index.
class PassCopier {
public:
    // `copying` off runs every pass and block (the file and the messages
    // are the same); a run with a manifest runs every pass, which it
    // describes with its pass numbers, but still writes fixed runs at once.
    PassCopier(RunWriter& writer, Program& program, bool copying);

    // A pass of the cycle that begins at step `begin` begins.
    // Where it began is kept in every mode: a pass that writes nothing ends
    // its cycle at once even where passes are never copied.
    void passBegins(std::int64_t begin) {
        CycleCopy& c = copies_[std::size_t(begin)];
        c.passStart = writer_.out().position();
        c.reportsAtStart = writer_.reports();
        if (c.allowed && c.clock) c.second = std::time(nullptr);
    }
    // A pass of that cycle ended with `remaining` passes still to run: when
    // it showed nothing and is the pattern of every later pass, as many of
    // them as can be are copied instead of run (`remaining` counts them off).
    Outcome passEnded(std::int64_t begin, std::int32_t& remaining);

    // Writes the run of fixed numbers that begins at `step` as one copy when
    // it fits the buffer as it is; `step` is then its last step. False when
    // its blocks are to be written one by one.
    bool fixedRun(std::int64_t& step) {
        if (std::size_t(step) >= runs_.size()) return false;
        const FixedRun& run = runs_[std::size_t(step)];
        if (!run.bytes || !writeFixedRun(run)) return false;
        step = run.last;
        return true;
    }

    // How many passes were copied so far.
    std::uint64_t copied() const { return copied_; }

private:
    bool writeFixedRun(const FixedRun& run);

    RunWriter& writer_;
    Program& program_;
    std::vector<CycleCopy> copies_;
    std::vector<FixedRun> runs_;
    std::uint64_t copied_ = 0;
};

}  // namespace vertulan
