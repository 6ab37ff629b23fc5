/*
 * Joins a method and its values into one record text and splits such a record back into pieces.
 * The readers give the same pieces and differ in storage: new strings, the caller's strings used
 * again, or views into the record itself. Method and values have no marks of their own, so their
 * order alone tells them apart.
 */
#include "algorithm/block.h"

#include <cstring>

namespace vertulan {

// Values go in unescaped, so a ";" inside one reads back as a separator: "a;b" comes back as two
// pieces.
std::string makeRecord(std::string_view method, std::initializer_list<std::string_view> values) {
    std::string record(kSeparator);
    record += method;
    for (std::string_view v : values) {
        record += kSeparator;
        record += v;
    }
    return record;
}

StringList recordPieces(std::string_view record) { return slSplit(record, kSeparator); }

void recordPiecesInto(StringList& pieces, std::string_view record) {
    // As slSplit: the text ends at a zero byte, every ";" separates, empty
    // pieces are dropped, each piece is trimmed.
    if (auto zero = record.find('\0'); zero != std::string_view::npos) record = record.substr(0, zero);
    std::size_t count = 0, i = 0;
    const std::size_t n = record.size();
    while (i < n) {
        while (i < n && record[i] == ';') ++i;
        if (i == n) break;
        const std::size_t start = i;
        const void* const next = std::memchr(record.data() + i, ';', n - i);
        i = next ? std::size_t(static_cast<const char*>(next) - record.data()) : n;
        const std::string_view piece = trimmed(record.substr(start, i - start));
        if (count < pieces.size())
            pieces[count].assign(piece);
        else
            pieces.emplace_back(piece);
        ++count;
    }
    // Drops strings left from a longer record: after five pieces, a record of two would otherwise
    // still show three old ones.
    pieces.resize(count);
}

// The views point into the caller's text and are valid only while that text lives unchanged.
void recordViewsInto(std::vector<std::string_view>& pieces, std::string_view record) {
    pieces.clear();
    if (auto zero = record.find('\0'); zero != std::string_view::npos) record = record.substr(0, zero);
    const char* p = record.data();
    const char* const end = p + record.size();
    while (p < end) {
        while (p < end && *p == ';') ++p;
        if (p == end) break;
        const char* first = p;
        p = findSemicolon(p, end);
        const char* last = p;
        while (first < last && static_cast<unsigned char>(*first) <= 32) ++first;
        while (last > first && static_cast<unsigned char>(last[-1]) <= 32) --last;
        // Blanks between separators trim to an empty view that still holds its place: ";;;a;;;
        // ;;;b" gives "a", "" and "b".
        pieces.emplace_back(first, std::size_t(last - first));
    }
}

}  // namespace vertulan
