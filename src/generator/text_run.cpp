#include "generator/text_run.h"

#include <algorithm>
#include <charconv>
#include <cstring>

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
    // The longest record: 20 digits and the terminator.
    const std::size_t longest = stem.size() + 21;
    std::size_t used = 0;
    char* p = reinterpret_cast<char*>(out);
    while (k < end && room - used >= longest) {
        std::memcpy(p + used, stem.data(), stem.size());
        used += stem.size();
        used = std::size_t(std::to_chars(p + used, p + used + 20, k).ptr - p);
        if (terminator) p[used++] = '\0';
        ++k;
    }
    return used;
}

}  // namespace vertulan
