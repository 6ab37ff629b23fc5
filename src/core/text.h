#pragma once
// The two text operations the whole program shares.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vertulan {

using StringList = std::vector<std::string>;

// `source` with every occurrence of `old_text` replaced by `new_text`, scanning
// left to right without overlaps; the inserted text is never searched again.
// An empty `old_text` leaves the source unchanged.
std::string asStr_Replace(std::string_view source, std::string_view old_text, std::string_view new_text);

// The fields of `text`: every character of `separators` ends a field on its
// own, empty fields are dropped, each field is trimmed of bytes up to 32.
// Only the text before its first zero byte counts.
StringList slSplit(std::string_view text, std::string_view separators);

// The first ';' at or after `p` and before `end`, or `end`: eight bytes at
// a time (the loader and the reading of records look for the separator in
// every line).
inline const char* findSemicolon(const char* p, const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            const std::uint64_t x = word ^ (ones * std::uint64_t(';'));  // zero bytes where ';' stands
            // The lowest bit set marks the first zero byte (borrows only reach bytes above it).
            if (const std::uint64_t hit = (x - ones) & ~x & highs) return p + (std::countr_zero(hit) >> 3);
            p += 8;
        }
    }
    while (p < end && *p != ';') ++p;
    return p;
}

// Bytes with codes up to and including 32 removed from both ends (inline:
// the loader trims every field of every line).
inline std::string_view trimmed(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
    return text.substr(b, e - b);
}

}  // namespace vertulan
