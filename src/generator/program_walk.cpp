// The walk of a run's program: cycles and their passes, data steps, the
// manifest's pass numbers, the host's service and the file bar.
#include "generator/program_walk.h"

#include <cstdint>
#include <vector>

#include "generator/computed_run.h"
#include "generator/fill.h"

namespace vertulan {

WalkEnd walkProgram(RunWriter& writer, Program& program, PassCopier& copier, const std::atomic<bool>& cancel,
                    int total) {
    VerifiedOutput& out = writer.out();
    ManifestSink* const manifest = writer.manifest();
    // The pass numbers of the cycles around a step, for the manifest: the
    // begin steps entered and not yet left, outermost first.
    std::vector<std::int64_t> openCycles;
    std::vector<std::int32_t> passes;
    bool passesMoved = true;  // a cycle step came since they were last given
    std::int64_t furthest = -1;  // the file bar follows the furthest step reached
    // The computed fields: where their ranges begin and end, where their values are put.
    ComputedRun* const computed = writer.computed();
    const std::uint8_t* const hooks = computed ? computed->hooks().data() : nullptr;
    auto givePasses = [&] {
        passes.clear();
        for (const std::int64_t b : openCycles) {
            const RunStep& begin = program.steps[std::size_t(b)];
            passes.push_back(begin.count - begin.value);
        }
        manifest->setPasses(passes);
        passesMoved = false;
    };
    // After step `s`: the ranges that end there, the values put there.
    auto finished = [&](std::int64_t s) {
        if (!hooks || !(hooks[s] & ComputedRun::kFinishes)) return Outcome::Written;
        if (manifest && computed->putsAt(s)) givePasses();
        const Outcome o = computed->finished(s);
        if (manifest) passesMoved = true;
        return o;
    };
    auto stops = [&](Outcome o) { return o == Outcome::Failed || o == Outcome::Cancelled; };
    // How the walk ends on a stop: a write interrupted by a cancel is a cancel.
    auto ending = [&](Outcome o) { return o == Outcome::Failed && !out.interrupted() ? WalkEnd::Failed : WalkEnd::Cancelled; };

    writer.service(true);
    for (std::int64_t i = 0; i < std::int64_t(program.steps.size()); ++i) {
        if (cancel.load()) return WalkEnd::Cancelled;
        RunStep& step = program.steps[std::size_t(i)];
        switch (step.kind) {
        case RunStep::Kind::CycleBegin:
            // A cycle begins afresh with all its passes to run (the count
            // itself before its first run, 0 after an earlier one).
            if (hooks && (step.value == 0 || step.value == step.count) && (hooks[i] & ComputedRun::kEnters))
                computed->entered(i);
            if (step.count == 0) {
                i = step.match;  // a count of 0 runs its body never
                if (const Outcome o = finished(i); stops(o)) return ending(o);
                break;
            }
            if (step.value == 0) {
                step.value = step.count - 1;
            } else {
                --step.value;
            }
            copier.passBegins(i);
            if (manifest && (openCycles.empty() || openCycles.back() != i)) openCycles.push_back(i);
            passesMoved = true;
            break;
        case RunStep::Kind::Data: {
            if (writer.service(false)) return WalkEnd::Cancelled;
            writer.blockBar = 0;
            if (manifest && passesMoved) givePasses();
            if (hooks && (hooks[i] & ComputedRun::kEnters)) computed->entered(i);
            Outcome o = Outcome::Written;
            PreparedBlock& block = program.blocks[std::size_t(step.match)];
            if (block.bits != 0) {
                // A run of bit fields, packed into bytes in one piece (no
                // computed field's range begins or ends inside it).
                o = writeBitRun(writer, program, i, block.bitRunLast);
                i = block.bitRunLast;
            } else if (!copier.fixedRun(i)) {
                o = writeBlock(writer, block);
            }
            if (!stops(o)) o = finished(i);
            if (o == Outcome::Failed && !out.interrupted()) return WalkEnd::Failed;
            if (manifest && manifest->failed()) {
                if (!out.flush()) writer.reportFailure(out.failure());
                return WalkEnd::Failed;
            }
            if (o == Outcome::Cancelled || o == Outcome::Failed) return WalkEnd::Cancelled;
            writer.blockBar = 100;
            break;
        }
        case RunStep::Kind::CycleEnd: {
            passesMoved = true;
            RunStep& begin = program.steps[std::size_t(step.value)];
            if (begin.value != 0) {
                if (const Outcome o = copier.passEnded(step.value, begin.value); stops(o)) return ending(o);
            }
            if (begin.value != 0) {
                i = step.value - 1;
                if (writer.service(false)) return WalkEnd::Cancelled;
            } else {
                copier.cycleEnded(step.value);
                if (manifest && !openCycles.empty()) openCycles.pop_back();
                if (const Outcome o = finished(i); stops(o)) return ending(o);
            }
            break;
        }
        }
        if (i > furthest) {
            furthest = i;
            const int v = int(i * 100 / total);
            if (v > writer.fileBar) writer.fileBar = v;
        }
    }
    return WalkEnd::Done;
}

}  // namespace vertulan
