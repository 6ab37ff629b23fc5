// The signal ("Функция"): one value a run of the block, from the kernel of
// function_signal.h at k = the block's earlier runs. A noisy one draws its
// noise's two rand() values from the run's random sequence first, in the
// order of the blocks (without --seed that sequence is seeded once from the
// clock, see RandomSource). A value its type cannot hold stops the block as a
// value out of limits stops any block: its draws are spent, the block is
// reported once and writes and draws nothing from then on.
#include "generator/fill.h"

namespace vertulan {

Outcome fillSignal(RunWriter& w, PreparedBlock& b) {
    const SignalKernel& s = *b.signal;
    std::int32_t draws[SignalKernel::kDrawsPerNoisyValue];
    if (s.noisy()) w.random().sequence().next(draws, SignalKernel::kDrawsPerNoisyValue);
    const Extended v = s.value(b.runs, draws);
    ++b.runs;
    if (!s.fits(v)) {
        b.outOfLimits = v;
        return writeBlock(w, b);  // reports it and skips the block
    }
    VerifiedOutput& out = w.out();
    const std::size_t width = std::size_t(b.row->width);
    if (w.makeRoom(width, b.index, v) == RunWriter::Put::Stop) return w.stopped();
    out.beginSegment(b.index, b.row, ValueSource::constant(v));
    encodeValue(*b.row, v, out.cursor());
    w.advance(width);
    return Outcome::Written;
}

}  // namespace vertulan
