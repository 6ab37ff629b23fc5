#pragma once
// Texts of a symbol block written many at a time: as many whole texts as
// the buffer holds go in at once; the one that meets its end is written by
// the run's text writer, across the flush.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vertulan {

// Copies of `text` from `out`, whole ones within `room` bytes, at most
// `count`; returns how many.
std::uint64_t repeatText(std::string_view text, std::uint64_t count, unsigned char* out, std::size_t room);

// Records `stem` followed by k in decimal digits (and a zero byte when
// `terminator`), for k from `k` on while k < `end` and the room left holds
// the longest record and at least 32 bytes (what a record is copied in);
// returns the bytes written, `k` the next record's number. One record at a
// time, its digits counted on from one record to the next.
std::size_t numberedTexts(std::string_view stem, bool terminator, std::uint64_t& k, std::uint64_t end,
                          unsigned char* out, std::size_t room);

// The same records as numberedTexts, stopping at the same place, copied
// from a template of 10^m consecutive records: those whose numbers differ
// only in their last m digits (m up to 3, the template up to 32 KiB). The
// next group's template differs from it only in the digits above those,
// which are patched in place (one byte a record, mostly); the template is
// made anew when the number of digits grows. It is kept from one call to
// the next, so a run's buffers each cost one copy of their bytes and a
// patch a group.
class NumberedRecords {
public:
    NumberedRecords(std::string_view stem, bool terminator);
    std::size_t write(std::uint64_t& k, std::uint64_t end, unsigned char* out, std::size_t room);

private:
    // Makes the template of the group that holds k (k >= 1000).
    void rebuild(std::uint64_t k);
    // Moves the template on to the next group; false when its number of
    // digits grows (the template is to be made anew).
    bool next();

    std::string stem_;
    bool terminator_;
    std::size_t reserve_;            // what the room left must hold for a record to go in
    std::vector<unsigned char> template_;
    std::uint64_t group_ = 0;        // the template's numbers are group_ * perGroup_ + j; 0: none yet
    std::uint64_t perGroup_ = 1;     // 10^m
    std::size_t low_ = 0;            // m
    std::size_t size_ = 0;           // bytes of each record in the template
    char high_[20] = {};             // the digits of group_
    std::size_t highCount_ = 0;
};

}  // namespace vertulan
