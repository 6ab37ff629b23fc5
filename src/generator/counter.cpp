#include "generator/counter.h"

#include <cmath>

#include "generator/program.h"
#include "output/value_codec.h"

namespace vertulan {

Extended CounterKernel::value(std::uint64_t k) const {
    if (!integer) return first + Extended(k) * delta;
    const std::uint64_t b = bits(k);
    if (!isSigned) return Extended(b);
    const int shift = 64 - 8 * width;
    return Extended(std::int64_t(b << shift) >> shift);
}

bool CounterKernel::fits(std::uint64_t k) const {
    if (integer) return true;
    const Extended v = value(k);
    return lo <= v && v <= hi;  // NaN fits nothing
}

CounterMade makeCounter(const TypeEntry& entry, Extended start, Extended step) {
    CounterMade made;
    const bool integer = entry.kind == ValueKind::SignedInt || entry.kind == ValueKind::UnsignedInt;
    const bool floating =
        entry.kind == ValueKind::Single || entry.kind == ValueKind::Double || entry.kind == ValueKind::Extended;
    if (!integer && !floating) {
        made.fault = CounterFault::NotCounting;
        return made;
    }
    CounterKernel k;
    k.width = entry.width;
    k.integer = integer;
    k.isSigned = entry.kind == ValueKind::SignedInt;
    if (integer && (!integral(start) || !integral(step))) {
        made.fault = CounterFault::NotWhole;
        return made;
    }
    if (!(entry.minimum <= start && start <= entry.maximum)) {
        made.fault = CounterFault::StartLimits;
        return made;
    }
    if (integer) {
        if (!(std::fabs(step) <= entry.maximum - entry.minimum)) {
            made.fault = CounterFault::StepLimits;
            return made;
        }
        k.start = truncatedBits(start);
        k.step = truncatedBits(step);
    } else {
        if (!(entry.minimum <= step && step <= entry.maximum)) {
            made.fault = CounterFault::StepLimits;
            return made;
        }
        k.first = start;
        k.delta = step;
        k.lo = entry.minimum;
        k.hi = entry.maximum;
    }
    made.kernel = k;
    return made;
}

}  // namespace vertulan
