#pragma once
// A block: the type code and the data record, both 1251 texts.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace vertulan {

// The record separator, kept as the three characters it is written as.
inline constexpr std::string_view kSeparator = ";;;";

// The type code of a free slot.
inline constexpr std::string_view kFreeSlot = "-1";

struct Block {
    std::string type;    // type code (catalogue caption), "-1" for a free slot
    std::string record;  // ";;;" method, then ";;;" before each value

    bool isFree() const { return type == kFreeSlot; }
    bool operator==(const Block&) const = default;
};

// The record of a method field and its values: ";;;method;;;v1;;;v2...".
std::string makeRecord(std::string_view method, std::initializer_list<std::string_view> values);

// The pieces of a record: method first, then the values, empty pieces dropped
// and every piece trimmed (the split of slSplit at the separator).
StringList recordPieces(std::string_view record);
// The same pieces into `pieces`, whose strings' memory is used again.
void recordPiecesInto(StringList& pieces, std::string_view record);
// The same pieces as views into `record`, without a copy of their text.
void recordViewsInto(std::vector<std::string_view>& pieces, std::string_view record);

// The block list line of a block: type code immediately followed by its record.
inline std::string blockLine(const Block& b) { return b.type + b.record; }

}  // namespace vertulan
