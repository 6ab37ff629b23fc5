#pragma once
// Windows-1251 is the one text encoding of the program: every text inside core,
// algorithm and generator is a std::string of 1251 bytes. These are the only
// conversions, used at the edges (terminal, window, file names).
#include <string>
#include <string_view>

namespace vertulan {

// The character a 1251 byte stands for; U+FFFD for 0x98, which has none.
char32_t cp1251_to_unicode(unsigned char byte);

// The 1251 byte of a character, or -1 when 1251 cannot hold it.
int unicode_to_cp1251(char32_t ch);

bool cp1251_can_encode(char32_t ch);

std::string cp1251_to_utf8(std::string_view text);

// Characters 1251 cannot hold (and malformed UTF-8) become '?'; `lossless`
// tells whether that happened.
std::string utf8_to_cp1251(std::string_view utf8, bool* lossless = nullptr);

// A fixed text of the program, written once in UTF-8 source: its 1251 bytes.
inline std::string W(std::string_view utf8) { return utf8_to_cp1251(utf8); }

}  // namespace vertulan
