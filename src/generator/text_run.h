#pragma once
// Texts of a symbol block written many at a time: as many whole texts as
// the buffer holds go in at once; the one that meets its end is written by
// the run's text writer, across the flush.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vertulan {

// Copies of `text` from `out`, whole ones within `room` bytes, at most
// `count`; returns how many.
std::uint64_t repeatText(std::string_view text, std::uint64_t count, unsigned char* out, std::size_t room);

// Records `stem` followed by k in decimal digits (and a zero byte when
// `terminator`), for k from `k` on while k < `end` and the room left holds
// the longest record and at least 32 bytes (what a record is copied in);
// returns the bytes written, `k` the next record's number.
std::size_t numberedTexts(std::string_view stem, bool terminator, std::uint64_t& k, std::uint64_t end,
                          unsigned char* out, std::size_t room);

}  // namespace vertulan
