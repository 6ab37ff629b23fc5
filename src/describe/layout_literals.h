#pragma once
// The text forms a layout writes values in: YAML double-quoted scalars, the
// literals of the Kaitai expression language (strings, byte arrays, integers
// of 128 bits, floats), and which 64-bit integers the JavaScript runtime of
// the Web IDE reads and sums exactly. Texts only: nothing here knows a block;
// a method that needs a new kind of literal adds it here.
#include <cstdint>
#include <string>
#include <string_view>

namespace vertulan::layout {

using Int128 = __int128;

// A 1251 text in UTF-8, as the .ksy is written.
std::string utf8(std::string_view cp1251);

// A YAML double-quoted scalar (JSON escapes, UTF-8 kept).
std::string quoted(std::string_view s);

// A string literal of the Kaitai expression language.
std::string ksString(std::string_view utf8Text);

// A byte array literal of the Kaitai expression language.
std::string ksBytes(std::string_view bytes);

// The Kaitai form of a floating value: the shortest text of the double it
// reads as, always with a point or an exponent.
std::string floatLiteral(double v);

// The decimal text of a 128-bit integer.
std::string int128Text(Int128 v);

// Whether the JavaScript runtime reads the 64-bit integer with these bytes as
// the double its literal stands for.
bool javascriptReadsExactly(bool isSigned, std::uint64_t bits);

// The 64-bit integers whose sums in an expression the JavaScript runtime
// computes and reads exactly.
bool javascriptExactRange(Int128 v);

// Whether every byte of a 1251 text has a character (0x98 has none, and the
// runtimes decode it differently or not at all).
bool decodable(std::string_view cp1251);

}  // namespace vertulan::layout
