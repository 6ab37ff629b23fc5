#pragma once
// The computed fields of a run ("Контрольная сумма", "Длина"): a field's
// bytes are written where it stands as a placeholder of zeros, and its value
// is put over them once every byte it depends on is final in the current run
// of its body: at the end of its ready step, or of its own step when it stands
// after its range. A checksum counts its own bytes as the zeros they are then.
// The bytes of a range are read from the buffer or, where they have gone to
// the file already, back from the file; a value whose placeholder has gone
// out is written there and verified at once (VerifiedOutput::fillField).
//
// The program walk tells it where each range begins (entered) and where the
// steps end (finished); the fill method's unit writes the placeholder
// (place); the pass copier asks it for the patch that gives each copied pass
// its own checksums (passPatch).
#include <cstdint>
#include <memory>
#include <vector>

#include "generator/program.h"
#include "generator/run_writer.h"
#include "output/verified_output.h"

namespace vertulan {

class ComputedRun {
public:
    ComputedRun(RunWriter& writer, Program& program);

    // What a step means to the computed fields (or'ed).
    enum : std::uint8_t {
        kEnters = 1,    // a range begins there: its position is taken before the step
        kFinishes = 2,  // a range ends or a value is put once the step is done
    };
    const std::vector<std::uint8_t>& hooks() const { return hooks_; }

    // Step `step` begins afresh (a data step, or the first pass of a cycle).
    void entered(std::int64_t step) {
        for (const int k : starts_[std::size_t(step)]) state_[std::size_t(k)].from = writer_.out().position();
    }
    // Step `step` is done (a data step written, a cycle's last pass ended):
    // the ranges that end there are closed and the values ready there are
    // put. Failed when the run stops there (reported).
    Outcome finished(std::int64_t step);
    // Whether finished(step) puts a value (the manifest's passes are given first).
    bool putsAt(std::int64_t step) const { return !fills_[std::size_t(step)].empty(); }

    // The placeholder of the computed block `b` at the cursor.
    Outcome place(PreparedBlock& b);

    // The patch that computes the checksums of the fields whose body is the
    // cycle beginning at `begin` in each pass copied from `pass` (which began
    // at file position `passStart`), run after its other patches; their
    // segments become Patched ones. Nothing when none is needed (their values
    // are the same in every copy); false when the pass cannot be copied.
    bool addPassPatch(std::int64_t begin, std::int64_t passStart, Pattern& pass);

private:
    struct State {
        std::int64_t from = -1;  // the range's first byte in the current run of the body
        std::int64_t to = -1;    // and its end
        std::int64_t at = -1;    // the placeholder's position
    };
    Outcome put(int k);

    RunWriter& writer_;
    Program& program_;
    std::vector<State> state_;                 // per Program::computed
    std::vector<std::uint8_t> hooks_;          // per step
    std::vector<std::vector<int>> starts_;     // per step: the fields whose range begins there
    std::vector<std::vector<int>> ends_;       // per step: whose range ends there
    std::vector<std::vector<int>> fills_;      // per step: whose value is put there, in evaluation order
    std::vector<std::vector<int>> bodies_;     // per cycle begin step: the fields of that body, in order
};

}  // namespace vertulan
