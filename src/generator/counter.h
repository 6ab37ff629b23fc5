#pragma once
// The value kernel of a counter block ("Счётчик"): on its k-th run (k from 0,
// counted over every pass of every cycle around it) the block writes
// start + k * step. Integer types wrap within their width as a device's
// counter does ("Byte" 255 is followed by 0, "Short Signed Int" 32767 by
// -32768); floating types compute the value from k, never by summing, so a
// time of step 0.001 does not drift.
//
// A carrying counter (an integer type whose record also gives MOD, DIV or
// both) writes floor((start + k * step) / DIV) mod MOD instead, computed
// exactly in 128 bits (MOD 0: no modulo; the result of mod lies in
// 0 .. MOD - 1). Its start and step may be any whole numbers of 64 bits;
// only the result must fit the type, and one that does not is a value out of
// the type's limits. Two carrying counters of one start and step then write
// the seconds (DIV 1000000) and the microseconds (MOD 1000000) of one time.
#include <cstdint>
#include <optional>

#include "core/catalogue.h"
#include "core/number_text.h"

namespace vertulan {

struct CounterKernel {
    bool integer = false;
    int width = 0;            // bytes of one value
    bool isSigned = false;    // integers: the wrapped bits read as two's complement
    std::uint64_t start = 0;  // integers: the bits of start and step, modulo 2^64
    std::uint64_t step = 0;
    Extended first = 0;       // floating: start and step as typed
    Extended delta = 0;
    Extended lo = 0, hi = 0;  // floating: the type's limits
    // Carrying integers: start and step exactly, MOD (0: none) and DIV (from
    // 1), and the type's limits.
    bool carrying = false;
    __int128 from = 0, by = 0;
    std::uint64_t modulus = 0, divisor = 1;
    __int128 least = 0, most = 0;

    // The low `width` bytes of start + k * step (integers), or of the
    // carrying counter's result in two's complement.
    std::uint64_t bits(std::uint64_t k) const {
        const std::uint64_t v = carrying ? std::uint64_t(carried(k).value_or(0)) : start + k * step;
        return width >= 8 ? v : v & ((std::uint64_t(1) << (8 * width)) - 1);
    }
    // A carrying counter's result of run k, exact; none when start + k * step
    // leaves 128 bits (no run comes near).
    std::optional<__int128> carried(std::uint64_t k) const;
    // The value of run k: for integers the wrapped value in the type's sign,
    // for floating types start + k * step rounded once to extended precision.
    Extended value(std::uint64_t k) const;
    // Whether run k's value is one the type holds (integers that wrap always
    // are).
    bool fits(std::uint64_t k) const;
    // Whether the values of runs first .. last (inclusive) all fit.
    bool fitsAll(std::uint64_t first, std::uint64_t last) const;
};

// The values of a carrying counter on runs k, k + 1, ... without a division
// per value: the quotient and remainder of start + k * step by DIV, and the
// quotient modulo MOD, carried from one run to the next.
class CarryCursor {
public:
    CarryCursor(const CounterKernel& c, std::uint64_t k);
    __int128 value() const { return value_; }
    void next();

private:
    __int128 quotient_ = 0, remainder_ = 0, value_ = 0;
    __int128 stepQuotient_ = 0, stepRemainder_ = 0, stepModulo_ = 0;
    __int128 divisor_ = 1, modulus_ = 0;
};

// Why a counter cannot be made from its start and step.
enum class CounterFault : std::uint8_t {
    None,
    NotCounting, // the type is no integer or floating type ("Bool", texts, the cycle markers)
    NotWhole,    // an integer type's start or step has a fraction
    StartLimits, // the start lies outside the type's limits
    StepLimits,  // the step is larger than the type's whole range, or outside a floating type's limits
    CarryNotInteger,  // MOD or DIV given for a floating type
    CarryNotWhole,    // with MOD or DIV: start or step not a whole number of 64 bits (-2^63 .. 2^64 - 1)
    ModulusRange,     // MOD not a whole number from 0 to 2^64 - 1
    DivisorRange,     // DIV not a whole number from 1 to 2^64 - 1
};

struct CounterMade {
    std::optional<CounterKernel> kernel;
    CounterFault fault = CounterFault::None;
};

// The kernel of a counter of type `entry`. Integer steps may be negative for
// unsigned types too (they count down); their magnitude is at most the
// type's maximum minus its minimum.
CounterMade makeCounter(const TypeEntry& entry, Extended start, Extended step);

// The kernel of a carrying counter: MOD and DIV as the record gives them
// (none for a value it leaves out: MOD 0, DIV 1).
CounterMade makeCarryingCounter(const TypeEntry& entry, Extended start, Extended step,
                                std::optional<Extended> modulus, std::optional<Extended> divisor);

}  // namespace vertulan
