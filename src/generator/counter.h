#pragma once
// The value kernel of a counter block ("Счётчик"): on its k-th run (k from 0,
// counted over every pass of every cycle around it) the block writes
// start + k * step. Integer types wrap within their width as a device's
// counter does ("Byte" 255 is followed by 0, "Short Signed Int" 32767 by
// -32768); floating types compute the value from k, never by summing, so a
// time of step 0.001 does not drift.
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

    // The low `width` bytes of start + k * step (integers).
    std::uint64_t bits(std::uint64_t k) const {
        const std::uint64_t v = start + k * step;
        return width >= 8 ? v : v & ((std::uint64_t(1) << (8 * width)) - 1);
    }
    // The value of run k: for integers the wrapped value in the type's sign,
    // for floating types start + k * step rounded once to extended precision.
    Extended value(std::uint64_t k) const;
    // Whether run k's value is one the type holds (integers always are).
    bool fits(std::uint64_t k) const;
};

// Why a counter cannot be made from its start and step.
enum class CounterFault : std::uint8_t {
    None,
    NotCounting, // the type is no integer or floating type ("Bool", texts, the cycle markers)
    NotWhole,    // an integer type's start or step has a fraction
    StartLimits, // the start lies outside the type's limits
    StepLimits,  // the step is larger than the type's whole range, or outside a floating type's limits
};

struct CounterMade {
    std::optional<CounterKernel> kernel;
    CounterFault fault = CounterFault::None;
};

// The kernel of a counter of type `entry`. Integer steps may be negative for
// unsigned types too (they count down); their magnitude is at most the
// type's maximum minus its minimum.
CounterMade makeCounter(const TypeEntry& entry, Extended start, Extended step);

}  // namespace vertulan
