/*
 * Rewrites the FROM and TO block numbers kept as text in checksum and length records after the
 * table has been edited. Each public function passes its edit's arithmetic to follow(), which
 * finds the two numbers in every used block and stores the changed record. Call the matching
 * function once, after the edit: the numbers are taken as those from before it, so a second call
 * would shift them again. Block numbers count from 0, as table slots do.
 */
#include "algorithm/computed_ranges.h"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/catalogue.h"
#include "core/cp1251.h"

namespace vertulan {
namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Takes plain digits only, so a sign, an empty text or the deleted mark gives nothing. Ten digits
// at most keep the sum within long long; "2147483648" passes that test but is refused by the int
// limit.
std::optional<int> number(std::string_view s) {
    if (s.empty() || s.size() > 10) return std::nullopt;
    long long v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v <= 2147483647LL ? std::optional<int>(int(v)) : std::nullopt;
}

// A range's new ends from its old ones; nothing when its blocks are gone.
using Follow = std::function<std::optional<std::pair<int, int>>(int from, int to)>;

// Replacing a block here changes its record and not its type, so usedCount() stays the same
// throughout the loop. `skip` is a slot whose record is left as it is.
void follow(BlockTable& table, const Follow& f, int skip = -1) {
    for (int i = 0; i < table.usedCount(); ++i) {
        if (i == skip) continue;
        Block block = table.slot(i);
        // The record's pieces as they stand, and those that hold a value
        // (as the record's reader keeps them: not empty once trimmed).
        std::vector<std::string> raw;
        std::string_view rest = block.record;
        // Splits at the exact ";;;" and keeps empty pieces, so that joining them again restores
        // the untouched bytes. ";;;M;;;1;;;2" gives "", "M", "1", "2", with values at 1, 2 and 3.
        for (std::size_t at; (at = rest.find(kSeparator)) != std::string_view::npos;) {
            raw.emplace_back(rest.substr(0, at));
            rest.remove_prefix(at + kSeparator.size());
        }
        raw.emplace_back(rest);
        std::vector<std::size_t> values;
        for (std::size_t k = 0; k < raw.size(); ++k)
            if (!trimmed(raw[k]).empty()) values.push_back(k);
        if (values.empty()) continue;
        const std::optional<FillMethod> method = findRecordMethod(trimmed(raw[values[0]]));
        if (method != FillMethod::Checksum && method != FillMethod::Length) continue;
        const std::size_t first = method == FillMethod::Checksum ? 2 : 1;  // FROM's place among the values
        if (values.size() < first + 2) continue;
        std::string& fromPiece = raw[values[first]];
        std::string& toPiece = raw[values[first + 1]];
        const std::optional<int> from = number(trimmed(fromPiece)), to = number(trimmed(toPiece));
        if (!from || !to) continue;
        const auto moved = f(*from, *to);
        const std::string a = moved ? std::to_string(moved->first) : deletedBlockMark();
        const std::string b = moved ? std::to_string(moved->second) : deletedBlockMark();
        // Numbers that stay the same leave the record alone, with any blanks around them, and save
        // a recount of the table.
        if (a == trimmed(fromPiece) && b == trimmed(toPiece)) continue;
        fromPiece = a;
        toPiece = b;
        std::string record;
        for (std::size_t k = 0; k < raw.size(); ++k) {
            if (k > 0) record += kSeparator;
            record += raw[k];
        }
        block.record = std::move(record);
        table.replace(i, std::move(block));
    }
}

}  // namespace

const std::string& deletedBlockMark() {
    static const std::string mark = utf8_to_cp1251("удалён");
    return mark;
}

// `at` must be the slot the block really landed in, after insert() has clamped the position. For
// the range 3-5, an insert at 3 gives 4-6, at 5 gives 3-6, and at 6 changes nothing.
void rangesAfterInsert(BlockTable& table, int at) {
    follow(table, [at](int from, int to) {
        return std::optional<std::pair<int, int>>({from >= at ? from + 1 : from, to >= at ? to + 1 : to});
    }, at);
}

// For the range 3-5, removing 2 gives 2-4, and removing 3, 4 or 5 gives 3-4, since the blocks
// behind the gap have moved up.
void rangesAfterRemove(BlockTable& table, int at) {
    follow(table, [at](int from, int to) -> std::optional<std::pair<int, int>> {
        if (at < from) return std::pair(from - 1, to - 1);
        if (at > to) return std::pair(from, to);
        if (from == to) return std::nullopt;  // its only block
        return std::pair(from, to - 1);        // narrowed by the block
    });
}

// Only the ends are renumbered, then put in order: swapping 2 and 7 turns 2-4 into 7-4, stored as
// 4-7. Swapping 3 and 7 leaves 2-4 as it is.
void rangesAfterSwap(BlockTable& table, int a, int b) {
    follow(table, [a, b](int from, int to) {
        const auto swapped = [a, b](int n) { return n == a ? b : n == b ? a : n; };
        const int x = swapped(from), y = swapped(to);
        return std::optional<std::pair<int, int>>({std::min(x, y), std::max(x, y)});
    });
}

}  // namespace vertulan
