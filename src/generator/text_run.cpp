#include "generator/text_run.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

namespace vertulan {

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
    constexpr std::size_t kCopy = 32;  // records up to this long go out as one copy of this size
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

}  // namespace vertulan
