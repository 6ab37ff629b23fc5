// The walk of a run's program: cycles and their passes, data steps, the
// manifest's pass numbers, the host's service and the file bar.
#include "generator/program_walk.h"

#include <cstdint>
#include <vector>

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

    writer.service(true);
    for (std::int64_t i = 0; i < std::int64_t(program.steps.size()); ++i) {
        if (cancel.load()) return WalkEnd::Cancelled;
        RunStep& step = program.steps[std::size_t(i)];
        switch (step.kind) {
        case RunStep::Kind::CycleBegin:
            if (step.count == 0) {
                i = step.match;  // a count of 0 runs its body never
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
            if (manifest && passesMoved) {
                passes.clear();
                for (const std::int64_t b : openCycles) {
                    const RunStep& begin = program.steps[std::size_t(b)];
                    passes.push_back(begin.count - begin.value);
                }
                manifest->setPasses(passes);
                passesMoved = false;
            }
            Outcome o = Outcome::Written;
            PreparedBlock& block = program.blocks[std::size_t(step.match)];
            if (block.bits != 0) {
                // A run of bit fields, packed into bytes in one piece.
                o = writeBitRun(writer, program, i, block.bitRunLast);
                i = block.bitRunLast;
            } else if (!copier.fixedRun(i)) {
                o = writeBlock(writer, block);
            }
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
                const Outcome o = copier.passEnded(step.value, begin.value);
                if (o == Outcome::Failed && !out.interrupted()) return WalkEnd::Failed;
                if (o == Outcome::Cancelled || o == Outcome::Failed) return WalkEnd::Cancelled;
            }
            if (begin.value != 0) {
                i = step.value - 1;
                if (writer.service(false)) return WalkEnd::Cancelled;
            } else {
                copier.cycleEnded(step.value);
                if (manifest && !openCycles.empty()) openCycles.pop_back();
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
