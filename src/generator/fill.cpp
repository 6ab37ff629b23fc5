// writeBlock: what every fill method shares, and the one place that picks a
// block's method.
#include "generator/fill.h"

namespace vertulan {

Outcome writeBlock(RunWriter& w, PreparedBlock& b) {
    if (!b.method) return Outcome::Written;
    if (ManifestSink* manifest = w.manifest()) manifest->setBlock(b);
    // A counter's value that its type cannot hold stops it as a value out of
    // limits stops any block: reported once, skipped from then on.
    if (b.counter && !b.outOfLimits && !b.counter->fits(b.runs)) b.outOfLimits = b.counter->value(b.runs);
    if (b.outOfLimits) {
        // Reported once per run: a cycle around the block skips it silently
        // on its later passes instead of repeating the same message.
        if (!b.limitsReported) {
            // The values still buffered are checked first: a failure among
            // them ends the run before this block is reached.
            if (!w.out().flush()) {
                w.reportFailure(w.out().failure());
                return Outcome::Failed;
            }
            w.report(writeErrorMessage(WriteError::Limits, b.type, "", b.index, *b.outOfLimits));
        }
        b.limitsReported = true;
        return Outcome::Skipped;
    }
    // The fill methods, one case each. A new method is written by a unit of
    // its own, fill_NAME.cpp (its function declared in fill.h, the file listed
    // in CMakeLists.txt), and has one case here. Around the engine it is a
    // FillMethod with its caption (core/catalogue.*), prepareAlgorithm reads
    // its values into the PreparedBlock (program.cpp), cycleCopies
    // (pass_copy.cpp) says what its bytes do from pass to pass, so that no
    // copied pass differs from a pass that runs, and the layout describes its
    // field (describe/kaitai_layout.cpp); the compiler's switch warnings point
    // at each of those cases.
    switch (*b.method) {
    case FillMethod::Fixed: return fillFixed(w, b);
    case FillMethod::Iteration: return fillIteration(w, b);
    case FillMethod::Random: return b.row ? fillRandomNumbers(w, b) : fillRandomTexts(w, b);
    case FillMethod::Symbols: return fillSymbols(w, b);
    case FillMethod::Counter: return fillCounter(w, b);
    case FillMethod::Function: return fillSignal(w, b);
    }
    return Outcome::Written;
}

}  // namespace vertulan
