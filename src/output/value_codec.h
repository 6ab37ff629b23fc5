#pragma once
// The binary form of one value: one row per numeric type, derived from the
// catalogue's value kind and width, and the generator's error texts.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/catalogue.h"
#include "core/message.h"
#include "core/number_text.h"

namespace vertulan {

enum class Encoding : std::uint8_t {
    Integer,   // low bytes of the value truncated toward zero
    Single,    // IEEE 754 binary32, rounded to nearest
    Double,    // IEEE 754 binary64, rounded to nearest
    Extended,  // the x87 value's own ten bytes
    Boolean,   // 1 for any value but zero
};

struct WriterRow {
    Encoding encoding;
    int width;
    bool bigEndian = false;  // most significant byte first ("Long Double": its ten bytes reversed)
};

// The row of catalogue entry `typeIndex`, or nullptr for the text types, the
// cycle markers and indexes outside the catalogue (they are not numbers).
// Rows are little-endian unless `bigEndian` asks for the other byte order.
const WriterRow* writerRow(int typeIndex, bool bigEndian = false);

// A value truncated toward zero, as the low 64 bits of that integer: modulo
// 2^64, so -1 is 0xFFFF...FF and 2^63..2^64-1 stay exact. NaN and the
// infinities give 0.
std::uint64_t truncatedBits(Extended value);

// Writes the row's `width` bytes of `value` to `out`, in the row's byte order.
void encodeValue(const WriterRow& row, Extended value, unsigned char* out);

// The row's `width` bytes at `in` in little-endian order (copied as they are
// for little-endian rows, reversed for big-endian ones).
void littleEndianBytes(const WriterRow& row, const unsigned char* in, unsigned char* out);

// The comparison buffer's start value, which a failed read leaves in place:
// all bits set for integers, -1.0 for floating rows, 0 for Bool.
void fillReadBackStart(const WriterRow& row, unsigned char* out);

// Whether the bytes read back stand for the value written: integers and Bool
// byte for byte, floating rows numerically in the row's byte order (so -0
// equals 0, NaN nothing).
bool sameValue(const WriterRow& row, const unsigned char* written, const unsigned char* readBack);

// The failure codes of a run's writes.
enum class WriteError : int {
    Limits = 1,       // value outside the type's limits; the file stays open
    NotWritten = 2,   // a write that did not verify
    EmptyString = 3,  // a symbol block with an empty string
    Mismatch = 4,     // bytes read back differ from those written
    CrcBegin = 6,     // the CRC at the beginning could not be written
    CrcEnd = 7,       // the CRC at the end could not be written
};

// The message of a failure (1251). Which arguments a code uses: 1 type and
// value and block, 2 and 4 value and block, 3 block, 6 and 7 text.
Message writeErrorMessage(WriteError code, std::string_view type, std::string_view text, int block,
                          Extended value);

}  // namespace vertulan
