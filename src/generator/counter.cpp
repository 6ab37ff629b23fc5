/*
 * Builds a checked counter kernel from a type, a start and a step, or names the fault that
 * prevents it, and computes the value of run k from k alone. A kernel works in one of three ways:
 * integers that wrap in 64 bits, floating values, or carrying integers divided and reduced exactly
 * in 128 bits. Limits are checked per run or over a range of runs; the range check steps a cursor
 * through the runs only where a modulo could leave the type's limits between two fitting ends.
 */
#include "generator/counter.h"

#include <cmath>
#include <limits>

#include "generator/program.h"
#include "output/value_codec.h"

namespace vertulan {

namespace {

using I128 = __int128;

// Floor division and the remainder that goes with it (0 <= r < d), d > 0.
void floorDivide(I128 n, I128 d, I128& q, I128& r) {
    q = n / d;
    r = n % d;
    // Division truncates towards zero, so -7 by 3 gives -2 and -1 here; the correction makes them
    // -3 and 2.
    if (r < 0) {
        r += d;
        --q;
    }
}

// n mod m in 0 .. m - 1, m > 0.
I128 floorModulo(I128 n, I128 m) {
    const I128 r = n % m;
    return r < 0 ? r + m : r;
}

// A whole number of 64 bits either way: -2^63 .. 2^64 - 1.
bool whole64(Extended v) { return integral(v) && v >= -9223372036854775808.0L && v <= 18446744073709551615.0L; }

}  // namespace

std::optional<__int128> CounterKernel::carried(std::uint64_t k) const {
    I128 n;
    // Both factors may need 64 bits, so the product can pass 2^127; signed overflow would be
    // undefined, hence the checked operations.
    if (__builtin_mul_overflow(I128(k), by, &n) || __builtin_add_overflow(n, from, &n)) return std::nullopt;
    I128 q, r;
    floorDivide(n, I128(divisor), q, r);
    // The division comes before the modulo: 61250000 with DIV 1000000 and MOD 60 gives 61, then 1.
    return modulus ? floorModulo(q, I128(modulus)) : q;
}

CarryCursor::CarryCursor(const CounterKernel& c, std::uint64_t k)
    : divisor_(I128(c.divisor)), modulus_(I128(c.modulus)) {
    // Runs near 2^63 never come: the numerator of run k is exact for any k
    // below 2^63 (|k * step| < 2^127 - 2^64).
    const I128 n = I128(k) * c.by + c.from;
    floorDivide(n, divisor_, quotient_, remainder_);
    // A negative step gets a negative quotient but a remainder from 0 up: -1 by 1000 is -1 and
    // 999. next() therefore only ever carries upwards.
    floorDivide(c.by, divisor_, stepQuotient_, stepRemainder_);
    if (modulus_) {
        value_ = floorModulo(quotient_, modulus_);
        stepModulo_ = floorModulo(stepQuotient_, modulus_);
    } else {
        value_ = quotient_;
    }
}

void CarryCursor::next() {
    // n + step = (q + sq) * d + (r + sr), with 0 <= r + sr < 2d.
    remainder_ += stepRemainder_;
    I128 carry = 0;
    // Both remainders are below the divisor, so one subtraction is enough. With DIV 10, remainder
    // 7 and step 5 make 12, which leaves 2 and carries 1.
    if (remainder_ >= divisor_) {
        remainder_ -= divisor_;
        carry = 1;
    }
    // With a modulo only value_ moves on; quotient_ keeps what the constructor gave it.
    if (modulus_) {
        value_ += stepModulo_ + carry;  // below 2 * modulus
        if (value_ >= modulus_) value_ -= modulus_;
    } else {
        quotient_ += stepQuotient_ + carry;
        value_ = quotient_;
    }
}

Extended CounterKernel::value(std::uint64_t k) const {
    if (!integer) return first + Extended(k) * delta;
    if (carrying) {
        const std::optional<I128> v = carried(k);
        // Every result that fits a type is exact in extended precision.
        return v ? Extended(*v) : std::numeric_limits<Extended>::quiet_NaN();
    }
    const std::uint64_t b = bits(k);
    if (!isSigned) return Extended(b);
    // Moves the value's sign bit up to bit 63, so that the signed shift back extends it: one byte
    // 0xFF becomes -1.
    const int shift = 64 - 8 * width;
    return Extended(std::int64_t(b << shift) >> shift);
}

bool CounterKernel::fits(std::uint64_t k) const {
    if (carrying) {
        const std::optional<I128> v = carried(k);
        return v && least <= *v && *v <= most;
    }
    if (integer) return true;
    const Extended v = value(k);
    return lo <= v && v <= hi;  // NaN fits nothing
}

bool CounterKernel::fitsAll(std::uint64_t firstRun, std::uint64_t lastRun) const {
    if (!carrying) return fits(firstRun) && fits(lastRun);  // wrapping integers fit; floating values are monotone
    if (!fits(firstRun) || !fits(lastRun)) return false;
    // Without a modulo the values are monotone in k; with one, every value
    // fits when 0 .. MOD - 1 does, and otherwise each is looked at.
    if (!modulus || (least <= 0 && I128(modulus) - 1 <= most)) return true;
    // Fitting ends prove nothing here: a Byte counter with step 1 and MOD 300 passes from 250
    // through 256 to 299 and back to 0. The walk takes time proportional to the number of runs.
    CarryCursor at(*this, firstRun);
    for (std::uint64_t k = firstRun; k < lastRun; ++k) {
        at.next();
        if (at.value() < least || at.value() > most) return false;
    }
    return true;
}

CounterMade makeCarryingCounter(const TypeEntry& entry, Extended start, Extended step,
                                std::optional<Extended> modulus, std::optional<Extended> divisor) {
    // A MOD of 0 or a DIV of 1 that is given still makes a carrying counter, whose results past
    // the type's limits do not fit instead of wrapping.
    if (!modulus && !divisor) return makeCounter(entry, start, step);
    CounterMade made;
    const bool integer = entry.kind == ValueKind::SignedInt || entry.kind == ValueKind::UnsignedInt;
    const bool floating =
        entry.kind == ValueKind::Single || entry.kind == ValueKind::Double || entry.kind == ValueKind::Extended;
    if (!integer) {
        made.fault = floating ? CounterFault::CarryNotInteger : CounterFault::NotCounting;
        return made;
    }
    // Must precede the conversions to integers below, which are undefined for values out of range.
    // The start is not held to the type's limits, as only results have to fit.
    if (!whole64(start) || !whole64(step)) {
        made.fault = CounterFault::CarryNotWhole;
        return made;
    }
    const Extended m = modulus.value_or(0), d = divisor.value_or(1);
    // Written as a negated condition so that NaN, which fails every comparison, is refused too.
    if (!(integral(m) && m >= 0 && m <= 18446744073709551615.0L)) {
        made.fault = CounterFault::ModulusRange;
        return made;
    }
    if (!(integral(d) && d >= 1 && d <= 18446744073709551615.0L)) {
        made.fault = CounterFault::DivisorRange;
        return made;
    }
    CounterKernel k;
    k.integer = true;
    k.carrying = true;
    k.width = entry.width;
    k.isSigned = entry.kind == ValueKind::SignedInt;
    k.from = I128(start);
    k.by = I128(step);
    k.modulus = std::uint64_t(m);
    k.divisor = std::uint64_t(d);
    k.least = I128(entry.minimum);
    k.most = I128(entry.maximum);
    made.kernel = k;
    return made;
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
        // For a type of 0 .. 255 the step may be -255 .. 255.
        if (!(std::fabs(step) <= entry.maximum - entry.minimum)) {
            made.fault = CounterFault::StepLimits;
            return made;
        }
        k.start = truncatedBits(start);
        // A negative step counts down through wrapping: start 3 and step -1 give 255 in one byte
        // on run 4.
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
