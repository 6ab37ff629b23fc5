#pragma once
// An algorithm prepared for writing: every data block parsed once into its
// numbers and texts, the cycles expanded into a run list, and everything a run
// must refuse found before a byte is written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "algorithm/block.h"
#include "algorithm/block_table.h"
#include "core/catalogue.h"
#include "core/large_memory.h"
#include "core/message.h"
#include "generator/counter.h"
#include "generator/function_signal.h"
#include "generator/out_of_line.h"
#include "output/value_codec.h"

namespace vertulan {

struct ChecksumAlgorithm;

enum class TextKind : std::uint8_t {
    Raw,     // texts of no block and blocks of other types: no terminator
    Ansi,    // "AnsiString": up to the first zero byte
    String,  // "String": zero bytes left out
};

// Laid out for long algorithms: 208 bytes without a gap, so 10000 blocks
// take less than 2 MiB; the parts few blocks have (a counter's or a signal's
// kernel, a value out of limits) are kept out of line, one pointer each.
struct PreparedBlock {
    Extended a = 0, b = 0, c = 0;        // fixed: a; iteration: begin, end, step; random/symbols: count in a;
                                         // counter: start in a, step in c
    const WriterRow* row = nullptr;      // numeric form, nullptr for texts; in the block's order
    std::uint64_t runs = 0;              // counter, function: how often the block has run in this run
    std::uint64_t bitValues = 0;         // bit fields: the values one run of the block writes
    // Bit fields: this field's first bit from the start of its run (of
    // consecutive bit fields), and the run's bits in one pass.
    std::uint64_t bitOffset = 0, bitRunBits = 0;
    SharedText type;                     // type code, 1251 (one text for all the blocks of a code)
    std::string text;                    // symbols: the string as the writer writes it (trimmed)
    OutOfLine<Extended> outOfLimits;     // the first value that does not fit the type
    OutOfLine<CounterKernel> counter;    // counter: its values
    OutOfLine<SignalKernel> signal;      // function: its values
    unsigned char bytes[16] = {};        // fixed: the value's binary form when `encoded`
    int index = 0;                       // position in the table
    int typeIndex = -1;                  // catalogue row, -1 when unrecognised
    int computed = -1;                   // checksum, length: index into Program::computed
    // Bit fields ("Биты N", bit_fields.h): N, or -1 for a refused record; 0
    // for every other type. A counter's kernel then counts in 64 bits and the
    // field holds its low N bits.
    int bits = 0;
    int bitRunLast = -1;                 // the first bit field of a run: the step of the run's last
    // Bit fields: the block whose segment holds the run's bytes (its first that writes).
    int bitRunBlock = -1;
    ByteOrder order = ByteOrder::File;   // " BE" / " LE" at the end of its type code
    TextKind textKind = TextKind::Raw;
    std::optional<FillMethod> method;    // none: the block writes nothing
    bool limitsReported = false;
    bool encoded = false;                // fixed: `bytes` holds the value's binary form
};

struct RunStep {
    enum class Kind : std::uint8_t { CycleBegin, CycleEnd, Data };
    Kind kind = Kind::Data;
    std::int32_t value = 0;  // begin: passes still to run; end: index of its begin step
    std::int32_t count = 0;  // begin: the cycle count
    std::int32_t match = 0;  // begin: index of its end step; data: index into blocks
};

// A field computed from the bytes other blocks write: "Контрольная сумма"
// (the checksum of those bytes) or "Длина" (their number plus `add`). Every
// step index below is one of Program::steps, which has one step per block of
// the table, so a step index is also the block's number ("Блок №").
//
// The range is steps firstStep..lastStep, both in the body of the field: the
// top level, or the cycle whose begin step is `body`. It holds whole cycles
// only, so one run of that body (one pass of the cycle `body`) writes the
// range's bytes in one piece, every pass of the cycles inside included. The
// value is that of the piece written in the same run of the body as the field.
struct ComputedField {
    FillMethod method = FillMethod::Checksum;  // Checksum or Length
    int block = -1;       // index into Program::blocks
    int step = -1;        // the field's own step (and block number)
    int body = -1;        // the begin step of the cycle around the field and its range; -1: the top level
    int firstStep = -1;   // the range, inclusive; the record's FROM
    int lastStep = -1;    // the record's TO
    const ChecksumAlgorithm* algorithm = nullptr;  // checksum: a row of kChecksums
    std::int64_t add = 0;  // length: added to the byte count (negative too)
    // The field stands in its own range: a checksum takes its own bytes as zeros.
    bool inside = false;
    // The computed fields (indexes into Program::computed) whose steps lie in
    // the range, at any depth. A checksum's value needs their values first; a
    // length needs only their widths, which are fixed.
    std::vector<int> inRange;
    // The step of the body after which, in each run of the body, every byte
    // the value depends on is final: lastStep, or later where a computed field
    // of the same body inside a checksum's range is itself final only later
    // (a header checksum over a total length that counts the payload).
    int readyStep = -1;
};

struct Program {
    std::vector<RunStep> steps;
    // From 5000 blocks or so in pages of 2 MiB where the system has them.
    std::vector<PreparedBlock, LargeAllocator<PreparedBlock>> blocks;
    // The computed fields in table order (each block of either method whose
    // type is an integer and whose record has its three values), and the
    // order to evaluate them in: every computed
    // field in a checksum's range comes before that checksum. A refused field
    // is not in the order; one whose record or range is at fault keeps
    // firstStep -1. The run gets a program only when nothing is refused.
    std::vector<ComputedField> computed;
    std::vector<int> computedOrder;
};

struct Problem {
    int block = -1;     // -1: the algorithm as a whole
    Message message;
    bool refuses = true;  // false: reported while writing, the run goes on (limits, empty string)
};

struct Prepared {
    Program program;
    std::vector<Problem> problems;  // in table order; refusals and run-time reports alike
    // The first problem that stops a run before it writes anything.
    const Problem* refusal() const;
};

// Puts the rows of the blocks without a byte order of their own into the
// file's order (most significant byte first when `bigEndian`); a block with
// " BE" or " LE" keeps its own.
void setFileOrder(Program& program, bool bigEndian);

// The two balance refusals of a run, or nothing when the counts match.
std::optional<Message> balanceRefusal(const CycleCounters& counters);

// Prepares the used slots of a table (blocks 0 .. first free slot).
Prepared prepareAlgorithm(const std::vector<Block>& blocks);

// How many values a record of the method holds after its method field.
int valuesNeeded(FillMethod method);

// The kind of text a block of `type` writes.
TextKind textKindOf(std::string_view type);

// The number of passes of a loop whose counter starts at 0, steps by 1 and
// runs while below `count`, as the block writer counts.
std::uint64_t loopCount(Extended count);

// A finite whole number.
bool integral(Extended v);

// A whole number from 0 to 2^64 - 1 in decimal digits (a leading "+"
// allowed), as an exact extended value; none for any other text.
std::optional<Extended> unsignedWhole(std::string_view text);

// What follows a repeated string before its record number ("№раза", 1251).
const std::string& recordSuffix();

// The end of every refusal of a prepared algorithm (" Сохранение файла
// отменено.", 1251), and a block's number as a refusal names it ("блок №N").
const std::string& cancelTail();
std::string blockNo(int index);

// The bytes of a text as its block's kind writes them (the terminator apart):
// "AnsiString" up to its first zero byte, the others without zero bytes.
std::string kindBytes(TextKind kind, std::string_view text);

// Whether the texts of the block end in a zero byte under the option for
// NULL-terminators (the char types' do not).
bool writesTerminator(const PreparedBlock& b, bool nullTerminator);

// An iteration of an integer type whose begin, end and step are whole
// numbers: the values begin, begin ± step, ... while they stay on this side
// of the end, then the end itself when it is off the grid. Every such sum is
// exact in extended precision, so the writer counts them in integers.
struct IntegerGrid {
    __int128 begin = 0, step = 0, end = 0;  // the step negative when counting down
    __int128 onGrid = 0;                     // values on the grid
    __int128 total = 0;                      // and the end when it is off the grid
    __int128 valueAt(__int128 k) const { return k < onGrid ? begin + k * step : end; }
};

// The grid of an iteration block; none where its values are sums in extended
// precision, or where it writes nothing (begin equal to end, or no step).
std::optional<IntegerGrid> integerGrid(const PreparedBlock& b);

// The same grid for an iteration of a floating type (Float, Double, Long
// Double) whose begin, end and step are whole numbers below 2^63 in
// magnitude: every sum up to the end and one step past it is a whole number
// below 2^64, exact in extended precision, so each value written is that
// whole number rounded once to the type's form. None for any other block.
std::optional<IntegerGrid> floatingGrid(const PreparedBlock& b);

}  // namespace vertulan
