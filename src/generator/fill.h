#pragma once
// Writing a data block: writeBlock() checks what every method shares (a
// block without a method, a value out of its type's limits) and hands the
// block to the unit of its fill method, one unit per method:
//
//   fill_fixed.cpp           fixed value
//   fill_iteration.cpp       iteration: integer grids, sums of fractions
//   fill_random_numbers.cpp  random numbers, seeded or following the clock
//   fill_random_texts.cpp    random numbers written as decimal texts
//   fill_symbols.cpp         symbol strings, with record numbers
//   fill_counter.cpp         counter
//   fill_computed.cpp        checksum and length (their values put later, computed_run.h)
//   fill_signal.cpp          signal ("Функция"): sine, triangle, square, saw, noise
//
// Each writes the block's values for one run of the block through the
// RunWriter and returns how it came out; a stop (failure or cancel) is the
// writer's stopped().
#include "core/kernel_set.h"
#include "generator/program.h"
#include "generator/run_writer.h"

namespace vertulan {

// One run of a data block.
Outcome writeBlock(RunWriter& w, PreparedBlock& b);

Outcome fillFixed(RunWriter& w, PreparedBlock& b);
Outcome fillIteration(RunWriter& w, PreparedBlock& b);
Outcome fillRandomNumbers(RunWriter& w, PreparedBlock& b);
Outcome fillRandomTexts(RunWriter& w, PreparedBlock& b);
Outcome fillSymbols(RunWriter& w, PreparedBlock& b);
Outcome fillCounter(RunWriter& w, PreparedBlock& b);
Outcome fillComputed(RunWriter& w, PreparedBlock& b);
Outcome fillSignal(RunWriter& w, PreparedBlock& b);

// The decimal text of a random value of a text block into `out` (at most
// 11 characters, no terminator); its length. randomText may write up to
// kRandomTextRoom bytes from `out` (the ones past the text are not its). randomTextByProducts is its
// definition, value by value; randomText finds the same from tables.
std::size_t randomText(std::int32_t r, char* out);
std::size_t randomTextByProducts(std::int32_t r, char* out);
inline constexpr std::size_t kRandomTextMax = 11;
inline constexpr std::size_t kRandomTextRoom = 11;

// `n` values of an integer iteration from `out`: x, x + step, ... as wrapping
// 64-bit sums, each its low `width` bytes (1, 2, 4 or 8) in the byte order
// asked. The kernels of `set` store whole vectors of them (every set stores
// the same bytes); fill_iteration.cpp.
void storeGridValues(unsigned char* out, std::size_t n, std::uint64_t x, std::uint64_t step, int width,
                     bool bigEndian, KernelSet set);

// The texts of many random values at once, the same as randomText's: each in
// a slot of kTextSlot bytes, its length at byte 0, its characters ending at
// byte kTextSlotEnd, where the four bytes of `last` (little-endian) follow
// them: 0, a NUL. Copying kTextSlot bytes from slot + kTextSlotEnd - length
// gives the text and what follows it, and reaches past the slot: `slots` has
// room for n slots and kTextSlot bytes more (those are not written). The
// kernels of kernel_set.h write the same slots.
inline constexpr std::size_t kTextSlot = 16, kTextSlotEnd = 12;
void randomTextSlots(const std::int32_t* r, std::size_t n, unsigned char* slots, std::uint32_t last = 0);
// Whether randomTextSlots runs a vector kernel now (without one, texts made
// one by one where they go cost less than slots).
bool randomTextSlotsInVectors();
// Passes of one text between `headSize` bytes before it (`head`) and the
// bytes `last` holds after it (a terminator when `terminator` is 1, then
// `tailSize` bytes), at most 16 bytes a pass, written from `at` on for the
// values of `r` as randomTextSlots' slots give them, and the length of each
// pass's text (with its terminator) into `lengths`; both move past what was
// written. Only whole groups of 16 values, only where
// randomTextPassesInVectors(): returns the values done, 0 elsewhere. It
// writes nothing at or past `limit` and nothing past the passes but within
// 64 bytes of them.
std::size_t randomTextPasses(const std::int32_t* r, std::size_t n, unsigned char*& at, unsigned char* limit,
                             const unsigned char* head, std::size_t headSize, std::size_t terminator,
                             std::size_t tailSize, std::uint32_t last, std::uint32_t*& lengths);
bool randomTextPassesInVectors();

// A run of bit fields (bit_fields.h): the data steps first..last, every one
// a bit field, packed into bytes (fill_bits.cpp).
Outcome writeBitRun(RunWriter& w, Program& program, std::int64_t first, std::int64_t last);

// Random values that follow the clock look at it once within this many values.
inline constexpr std::uint64_t kClockEvery = 1024;

}  // namespace vertulan
