#pragma once
// The manifest's text of a floating value: the shortest text that reads back
// to the same bits of its width, in the form std::to_chars(first, last, value)
// gives (fixed or scientific, whichever is shorter; "e+dd" exponents).
//
// An 80-bit value whose magnitude lies between about 1e-6 and 2^64 is made
// here with exact 128-bit arithmetic; every other value is handed to
// std::to_chars. Either way the text is the one std::to_chars writes.
namespace vertulan {

// Writes the text of `value` (not a NaN) at p, at most 64 characters, and
// returns its end.
char* putShortest(char* p, long double value);

// The same through std::to_chars alone: what putShortest must write.
char* putShortestByLibrary(char* p, long double value);

}  // namespace vertulan
