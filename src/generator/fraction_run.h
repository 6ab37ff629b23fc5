#pragma once
// The values of an iteration that is not on an integer grid: N, N + step,
// ... summed in extended precision, each bounded by the end, written as the
// row encodes them.
#include <cstddef>
#include <optional>

#include "output/value_codec.h"

namespace vertulan {

struct FractionRun {
    Extended n = 0;      // the next sum
    Extended step = 0;   // negative when counting down
    Extended end = 0;    // a value never passes it
    Extended bound = 0;  // the sums stop at it: the end plus (or minus) one step
    bool up = true;

    FractionRun(Extended begin, Extended s, Extended e, bool ascending)
        : n(begin), step(ascending ? s : -s), end(e), bound(ascending ? e + s : e - s), up(ascending) {}
    bool more() const { return up ? n < bound : n > bound; }
    Extended value() const { return up ? (n > end ? end : n) : (n < end ? end : n); }
};

// The sum at which the run's step is lost before the run reaches its bound:
// that sum plus the step rounds back to it, so the run writes its value again
// and again and never ends (until the file's size limit stops it). Nothing
// when every sum moves on to the bound.
std::optional<Extended> lostStep(FractionRun run);

// Encodes the run's next values from `out` while it has more, at most `max`
// of them; returns how many, `last` the value written last.
std::size_t writeFractions(const WriterRow& row, FractionRun& run, unsigned char* out, std::size_t max,
                           Extended& last);

}  // namespace vertulan
