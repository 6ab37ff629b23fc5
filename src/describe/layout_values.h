#pragma once
// One value of a numeric block as a layout reads it: its Kaitai type (u4, s8,
// f4, long_double, ...) and the literal of the bytes the writer makes of it.
// Methods take their values' types and literals from here; a new binary
// form of values (bit fields) adds its type here.
#include <cstdint>
#include <string>

#include "generator/program.h"

namespace vertulan::layout {

// What one value of a numeric block reads as in Kaitai.
struct Stored {
    bool finite = true;
    std::string literal;              // an expression literal of the value
    bool javascriptExact = true;      // the JavaScript runtime reads it as the literal
    std::uint64_t significand = 0;    // Long Double
    std::uint16_t signExponent = 0;
};

bool isSignedType(const PreparedBlock& b);

// The value `v` as block `b` writes it, read back.
Stored storedValue(const PreparedBlock& b, Extended v);

// The Kaitai type of the values of a numeric block.
std::string ksType(const PreparedBlock& b);

}  // namespace vertulan::layout
