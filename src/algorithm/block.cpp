/*
 * Builds and splits records; an empty value is built as two adjacent separators but dropped by the
 * split, so later values shift.
 */
#include "algorithm/block.h"

namespace vertulan {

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

}  // namespace vertulan
