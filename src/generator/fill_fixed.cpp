// The fixed value ("Фиксированное значение"): one value, encoded once per
// run and copied on every later run of the block. Runs of consecutive fixed
// blocks are written as one copy by the program walk (FixedRun, pass_copy.h).
#include <cstring>

#include "generator/fill.h"

namespace vertulan {

Outcome fillFixed(RunWriter& w, PreparedBlock& b) {
    VerifiedOutput& out = w.out();
    const std::size_t width = std::size_t(b.row->width);
    if (w.makeRoom(width, b.index, b.a) == RunWriter::Put::Stop) return w.stopped();
    out.beginSegment(b.index, b.row, ValueSource::constant(b.a));
    if (!b.encoded) {
        encodeValue(*b.row, b.a, b.bytes);
        b.encoded = true;
    }
    std::memcpy(out.cursor(), b.bytes, width);
    w.advance(width);
    return Outcome::Written;
}

}  // namespace vertulan
