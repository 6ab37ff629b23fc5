#include "generator/text_run.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

namespace vertulan {

namespace {
constexpr std::size_t kCopy = 32;  // records up to this long go out as one copy of this size
// A record's template of 10^m records stays within this many bytes (in the
// processor's first cache, beside the buffer it is copied to).
constexpr std::size_t kTemplateBytes = std::size_t(32) << 10;
// Numbers below have fewer digits than a group's last ones: one record at a time.
constexpr std::uint64_t kFirstGrouped = 1000;
}  // namespace

std::uint64_t repeatText(std::string_view text, std::uint64_t count, unsigned char* out, std::size_t room) {
    if (text.empty()) return 0;
    const std::uint64_t n = std::min<std::uint64_t>(count, room / text.size());
    if (n == 0) return 0;
    // The first copy, then the copies made so far doubled.
    std::memcpy(out, text.data(), text.size());
    const std::size_t total = std::size_t(n) * text.size();
    for (std::size_t filled = text.size(); filled < total;) {
        const std::size_t c = std::min(filled, total - filled);
        std::memcpy(out + filled, out, c);
        filled += c;
    }
    return n;
}

std::size_t numberedTexts(std::string_view stem, bool terminator, std::uint64_t& k, std::uint64_t end,
                          unsigned char* out, std::size_t room) {
    // The record of k, its digits counted on from one record to the next.
    const std::size_t longest = stem.size() + 21;  // 20 digits and the terminator
    if (k >= end || room < std::max(longest, kCopy)) return 0;
    std::string record(std::max(longest, kCopy), '\0');
    std::memcpy(record.data(), stem.data(), stem.size());
    char* digits = record.data() + stem.size();
    std::size_t count = std::size_t(std::to_chars(digits, digits + 20, k).ptr - digits);
    std::size_t size = stem.size() + count + (terminator ? 1 : 0);
    std::size_t used = 0;
    while (k < end && room - used >= std::max(longest, kCopy)) {
        std::memcpy(out + used, record.data(), size <= kCopy ? kCopy : size);
        used += size;
        ++k;
        std::size_t i = count;
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i > 0) {
            ++digits[i - 1];
        } else {  // 99..9 becomes 100..0
            digits[0] = '1';
            digits[count++] = '0';
            if (terminator) digits[count] = '\0';
            ++size;
        }
    }
    return used;
}

NumberedRecords::NumberedRecords(std::string_view stem, bool terminator)
    : stem_(stem), terminator_(terminator), reserve_(std::max(stem.size() + 21, kCopy)) {}

void NumberedRecords::rebuild(std::uint64_t k) {
    char digits[20];
    const std::size_t count = std::size_t(std::to_chars(digits, digits + sizeof digits, k).ptr - digits);
    size_ = stem_.size() + count + (terminator_ ? 1 : 0);
    // As many of the last digits as keep the template within its bytes
    // (none for records of over 3 KiB: a template of one record).
    low_ = 3;
    perGroup_ = 1000;
    while (low_ > 0 && std::size_t(perGroup_) * size_ > kTemplateBytes) {
        --low_;
        perGroup_ /= 10;
    }
    group_ = k / perGroup_;  // k >= 1000: at least 1
    highCount_ = count - low_;
    std::memcpy(high_, digits, highCount_);
    template_.resize(std::size_t(perGroup_) * size_);
    for (std::size_t j = 0; j < perGroup_; ++j) {
        unsigned char* r = template_.data() + j * size_;
        std::memcpy(r, stem_.data(), stem_.size());
        std::memcpy(r + stem_.size(), high_, highCount_);
        std::size_t v = j;
        unsigned char* low = r + stem_.size() + highCount_;
        for (std::size_t i = low_; i > 0; --i, v /= 10) low[i - 1] = (unsigned char)('0' + v % 10);
        if (terminator_) r[size_ - 1] = '\0';
    }
}

bool NumberedRecords::next() {
    std::size_t i = highCount_;
    while (i > 0 && high_[i - 1] == '9') high_[--i] = '0';
    if (i == 0) return false;  // 99..9 becomes 100..0: one digit more
    ++high_[--i];
    // Digits i and on changed, the same in every record. The bounds are
    // local: a byte stored could otherwise be one of this object's members,
    // read again after each store.
    unsigned char* at = template_.data() + stem_.size() + i;
    unsigned char* const end = at + std::size_t(perGroup_) * size_;
    const std::size_t size = size_, changed = highCount_ - i;
    if (changed == 1) {
        const unsigned char digit = (unsigned char)high_[i];
        for (; std::size_t(end - at) >= 4 * size; at += 4 * size) {
            at[0] = digit;
            at[size] = digit;
            at[2 * size] = digit;
            at[3 * size] = digit;
        }
        for (; at != end; at += size) *at = digit;
    } else {
        char digits[20];
        std::memcpy(digits, high_ + i, changed);
        for (; at != end; at += size) std::memcpy(at, digits, changed);
    }
    ++group_;
    return true;
}

std::size_t NumberedRecords::write(std::uint64_t& k, std::uint64_t end, unsigned char* out, std::size_t room) {
    std::size_t used = 0;
    if (k < kFirstGrouped && k < end) {
        const std::uint64_t last = std::min(end, kFirstGrouped);
        used = numberedTexts(stem_, terminator_, k, last, out, room);
        if (k < last) return used;  // the room is used up
    }
    while (k < end && room - used >= reserve_) {
        const std::uint64_t group = k / perGroup_;
        if (group_ == 0 || group != group_) {
            if (group_ == 0 || group != group_ + 1 || !next()) rebuild(k);
        }
        const std::uint64_t j = k - group_ * perGroup_;
        // Record i from here goes in while the room left before it holds
        // reserve_, as one record at a time would have it.
        std::uint64_t n = std::min(perGroup_ - j, end - k);
        n = std::min<std::uint64_t>(n, (room - used - reserve_) / size_ + 1);
        std::memcpy(out + used, template_.data() + std::size_t(j) * size_, std::size_t(n) * size_);
        used += std::size_t(n) * size_;
        k += n;
    }
    return used;
}

}  // namespace vertulan
