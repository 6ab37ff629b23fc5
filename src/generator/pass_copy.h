#pragma once
// Passes of a cycle written by copying: after a pass that showed no message
// and whose bytes are all still in the buffer, the further passes are copies
// of it (VerifiedOutput::copyPasses), so a cycle costs what its bytes cost.
// Seeded random values are drawn into each copied pass by a patch (see
// PassPatch in verified_output.h: any block whose bytes change from pass to
// pass but keep their place can patch them in the same way), and runs of
// fixed values are written as one copy each. PassCopier does this for a run:
// the program walk tells it where passes begin and end.
//
// Cycles inside cycles: a pass of an outer cycle is copied as a whole when
// each inner cycle in it whose values change (a counter at any depth) wrote
// all its passes from one pattern, the first pass run and the others copied.
// The outer pattern then holds those passes as one region (PassRegion), and
// a patch of the outer pattern calls the inner pattern's patches again for
// every copied outer pass, at the inner pass size and with the inner ordinals
// region.ordinal + k * region.passes for the outer pass k. So a counter in
// an inner cycle advances by the inner count per outer pass. For that, a
// patch must:
//  - write, in every call, the values of the next `passes` passes of its
//    blocks, going on from where its previous call ended (its own count,
//    like a counter's runs), at whatever place and stride it is given;
//  - answer valueAt for every ordinal of every call so far in the pattern's
//    life; ordinals rise from call to call, not always contiguously;
//  - draw nothing from the run's random sequence (patterns with draws are
//    never regions: the draws would come in another order);
//  - be independent of the pattern's other patches, whose calls for the same
//    passes may come before or after its own.
// A new kind of such a block marks its cycles in cycleCopies as the counter
// does (patchedInInnermost), and the pass copier adds its patch where it adds
// the counters' ones.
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
    std::vector<int> bitCounted;     // counters of bit fields right inside it (program order)
    std::vector<int> signals;        // signal blocks right inside it (program order)
    // Their writers, made once for all the patterns captured (-> SignalFields).
    std::vector<std::shared_ptr<const SignalWriter>> signalWriters;
    bool computed = false;           // a computed field stands in it, at any depth
    std::vector<int> texts;          // seeded random text blocks right inside it (program order)
    std::int64_t passStart = 0;      // file position where the current pass began
    std::uint64_t reportsAtStart = 0;
    std::time_t second = 0;          // clock: the second the current pass began in
    std::shared_ptr<const Pattern> pattern;
    std::uint64_t ordinal = 0;       // passes copied from `pattern` so far
    // Cycles inside cycles.
    std::vector<int> inner;          // begin steps of the cycles right inside whose values change
    std::vector<int> nestedCounted;  // counter blocks inside those (their values must fit every copy)
    std::vector<std::uint64_t> runsAtStart;  // their runs when the current pass began
    bool nested = false;             // the cycle around it copies this one's passes as a region
    bool withCycles = false;         // a cycle inside it
    // As a region: where the cycle was entered last, the pattern captured from
    // its first pass then, and the passes copied from that pattern since.
    std::int64_t enteredAt = -1;
    std::shared_ptr<const Pattern> regionPattern;
    std::uint64_t regionCopies = 0;
};

// The copy states of a program's cycles, each at the index of its begin
// step (the other steps have none: a state for each of them would cost
// much in algorithms of thousands of blocks).
class CycleCopies {
public:
    explicit CycleCopies(const Program& program);
    CycleCopy& operator[](std::size_t beginStep) { return cycles_[slot_[beginStep]]; }
    const CycleCopy& operator[](std::size_t beginStep) const { return cycles_[slot_[beginStep]]; }
    std::vector<CycleCopy>::iterator begin() { return cycles_.begin(); }
    std::vector<CycleCopy>::iterator end() { return cycles_.end(); }
    // Every cycle's passes run.
    void reset() {
        for (CycleCopy& c : cycles_) c = CycleCopy{};
    }

private:
    std::vector<std::uint32_t> slot_;  // by step; 0 (a state never used) for the steps that begin no cycle
    std::vector<CycleCopy> cycles_;
};

// The cycles around the innermost open one (`open`: begin steps, outermost
// first) copy their passes only as whole regions of the cycle right inside
// each: a block whose values the innermost cycle patches stands in it.
void patchedInInnermost(CycleCopies& copies, const std::vector<std::size_t>& open, int block);

// The copy state of every cycle, at the index of its begin step. A cycle
// with seeded random values inside an inner cycle runs every pass; one with
// a counter inside an inner cycle copies its passes with that cycle's passes
// as a region. Seeded random texts change their length from pass to pass:
// the passes of a cycle that holds them and otherwise only values that stay
// the same (no cycle, counter or random number) are written in one go from
// the first pass's bytes with new texts (varying passes of VerifiedOutput);
// any other cycle around them runs every pass.
CycleCopies cycleCopies(const Program& program, bool seeded);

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

// The patches that write the bits of the cycle's bit-field counters into each
// copied pass, inside the segment of their run's bytes; false when a run is
// not one segment of its own in the pass.
bool addBitCounterPatches(Program& program, const CycleCopy& cycle, Pattern& pass);

// The patch that writes the values of the cycle's signals into each copied
// pass (advancing their runs, drawing the noise of the noisy ones pass by
// pass in their order from `random`), added to `pass`, whose signal segments
// become Patched ones; false when a signal's value is not one segment of its
// own in the pass, when a signal's values may leave its type (its passes are
// run, and the value is reported where it does), or when noisy signals share
// the cycle with seeded random blocks (their draws would interleave: the
// passes are run).
bool addSignalPatches(Program& program, CycleCopy& cycle, Pattern& pass, RandomSequence& random,
                      std::size_t bufferBytes);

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
// Where `hooks` (ComputedRun::hooks()) are given, a run begins at each step
// where a computed field's range begins and ends at each one where a range
// ends or a value is put.
std::vector<FixedRun> fixedRuns(Program& program, const std::vector<std::uint8_t>* hooks = nullptr);

// The copying of a run's passes and fixed runs, for the program walk. The
// cycles and runs are those of the program's steps, by step index.
class ComputedRun;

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
        if (c.nested) {
            const RunStep& step = program_.steps[std::size_t(begin)];
            if (step.value == step.count - 1) {  // the first pass of this entering
                c.enteredAt = c.passStart;
                c.regionPattern.reset();
                c.regionCopies = 0;
            }
        }
        if (c.allowed && !c.nestedCounted.empty()) {
            for (std::size_t k = 0; k < c.nestedCounted.size(); ++k)
                c.runsAtStart[k] = program_.blocks[std::size_t(c.nestedCounted[k])].runs;
        }
    }
    // A pass of that cycle ended with `remaining` passes still to run: when
    // it showed nothing and is the pattern of every later pass, as many of
    // them as can be are copied instead of run (`remaining` counts them off).
    Outcome passEnded(std::int64_t begin, std::int32_t& remaining);
    // The cycle that begins at step `begin` ran its last pass.
    void cycleEnded(std::int64_t begin) {
        if (copies_[std::size_t(begin)].nested) lastPassOfRegion(begin);
    }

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
    // The pattern of the pass of `c` that just ended, with its patches, for
    // `remaining` copies; nothing when it cannot be copied.
    std::shared_ptr<Pattern> makePattern(std::int64_t begin, CycleCopy& c, std::int32_t remaining);
    // A region of a single pass: its pattern, made for the cycle around it.
    void lastPassOfRegion(std::int64_t begin);
    // The passes of a cycle of seeded random texts after the one that just
    // ended, as many as can be written in one go (`remaining` counts them off).
    Outcome textPasses(CycleCopy& c, std::int32_t& remaining);
    std::vector<std::int32_t> textDraws_;
    std::vector<unsigned char> textSlots_;  // the texts of some of textDraws_ (randomTextSlots)

    RunWriter& writer_;
    Program& program_;
    ComputedRun* computed_;
    CycleCopies copies_;
    std::vector<FixedRun> runs_;
    std::uint64_t copied_ = 0;
};

}  // namespace vertulan
