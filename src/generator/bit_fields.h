#pragma once
// Bit fields: the type "Биты N" (N from 1 to 64, code "Биты 11") holds whole
// numbers from 0 to 2^N - 1, filled with a fixed value, an iteration, a
// counter (which wraps at 2^N, or carries with MOD and DIV) or random values.
// A run of consecutive bit-field blocks in one body (no cycle marker and no
// other block between them) is packed most significant bit first into bytes,
// as CCSDS and PCM formats do, and must end on a byte boundary in every run
// of the body. " LE" is for a single bit-field block of whole bytes standing
// alone (its bytes reversed, as 24-bit PCM in a WAV file wants); " BE" names
// the packing's own order and changes nothing.
//
// This unit reads and checks their records and runs before anything is
// written, with the block's number; fill_bits.cpp writes them.
#include <optional>
#include <string_view>
#include <vector>

#include "algorithm/block.h"
#include "core/catalogue.h"
#include "generator/program.h"

namespace vertulan {

struct BitFieldCode {
    int width = 0;  // N as the code gives it; outside 1..64 the record is refused
    ByteOrder order = ByteOrder::File;
};

// The bit field that `code` (1251) names: "Биты N", "Биты N BE" or
// "Биты N LE" with N in decimal digits (no leading zero); nothing for any
// other code.
std::optional<BitFieldCode> bitFieldCode(std::string_view code);

// Reads the record of the bit-field block `pb` (whose type `code` names) into
// it: its values and counts, refusing what cannot be written with the
// block's number (`block`) into `out.problems`.
void prepareBitField(Prepared& out, PreparedBlock& pb, const BitFieldCode& code,
                     const std::vector<std::string_view>& pieces, int block);

// The checks of the runs of bit fields once the whole table is read (every
// run ends on a byte boundary; " LE" only standing alone); the first block of
// each run gets the step of its last (bitRunLast).
void prepareBitRuns(Prepared& out);

}  // namespace vertulan
