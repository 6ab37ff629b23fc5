// The counter ("Счётчик"): one value a run of the block, start + k * step
// from the kernel of counter.h, k the block's earlier runs. Inside a cycle
// whose passes are copied, the copies' values are patched in by
// addCounterPatches (pass_copy.cpp), which advances the same count.
#include "generator/fill.h"

namespace vertulan {

Outcome fillCounter(RunWriter& w, PreparedBlock& b) {
    VerifiedOutput& out = w.out();
    const Extended v = b.counter->value(b.runs);
    const std::size_t width = std::size_t(b.row->width);
    if (w.makeRoom(width, b.index, v) == RunWriter::Put::Stop) return w.stopped();
    ++b.runs;
    out.beginSegment(b.index, b.row, ValueSource::constant(v));
    encodeValue(*b.row, v, out.cursor());
    w.advance(width);
    return Outcome::Written;
}

}  // namespace vertulan
