/*
 * Replaces substrings and cuts text into trimmed fields, each in one left-to-right pass that keeps
 * no state between calls.
 */
#include "core/text.h"

#include <cstring>

namespace vertulan {

std::string asStr_Replace(std::string_view source, std::string_view old_text, std::string_view new_text) {
    // An empty pattern would be found at `pos` without moving it on, so the loop below would never
    // end.
    if (old_text.empty()) return std::string(source);
    std::string out;
    out.reserve(source.size());
    std::size_t pos = 0;
    for (;;) {
        std::size_t hit = source.find(old_text, pos);
        if (hit == std::string_view::npos) break;
        out.append(source, pos, hit - pos);
        out.append(new_text);
        pos = hit + old_text.size();
    }
    out.append(source, pos);
    return out;
}

StringList slSplit(std::string_view text, std::string_view separators) {
    if (auto zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);
    StringList fields;
    if (separators.empty()) {
        if (!text.empty()) fields.emplace_back(trimmed(text));
        return fields;
    }
    bool isSep[256] = {};
    // The cast keeps bytes above 127, such as Cyrillic letters, from becoming negative indexes.
    for (char c : separators) isSep[static_cast<unsigned char>(c)] = true;
    std::size_t i = 0, n = text.size();
    while (i < n) {
        while (i < n && isSep[static_cast<unsigned char>(text[i])]) ++i;
        if (i == n) break;
        std::size_t start = i;
        while (i < n && !isSep[static_cast<unsigned char>(text[i])]) ++i;
        // Only zero-length fields are dropped, and trimming comes later: "a; ;b" split at ";"
        // gives "a", "" and "b".
        fields.emplace_back(trimmed(text.substr(start, i - start)));
    }
    return fields;
}

}  // namespace vertulan
