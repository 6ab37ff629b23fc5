// The log of a buffer's draws: values kept, and ranges that are not kept but
// drawn again from a state when one of them is asked for.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "output/verified_output.h"

namespace vertulan {
namespace {

// A stand-in for drawing again: the range's first word plus three times the index.
std::int32_t replay(const std::uint32_t* state, std::size_t index) {
    return std::int32_t(state[0] + 3 * std::uint32_t(index));
}

TEST(DrawLog, ReplayedRangesAndKeptValuesKeepTheirIndexes) {
    // Kept values before, between and after ranges (two ranges side by side
    // too), so many kept ones that the log grows between them.
    DrawLog log;
    std::vector<std::int32_t> want;
    std::uint32_t state[DrawLog::kStateWords] = {};
    auto keep = [&](std::size_t n, std::int32_t from) {
        std::int32_t* at = log.append(n);
        for (std::size_t i = 0; i < n; ++i) want.push_back(at[i] = from + std::int32_t(i));
    };
    auto replayed = [&](std::size_t n, std::uint32_t first) {
        state[0] = first;
        log.appendReplayed(n, state, replay);
        for (std::size_t i = 0; i < n; ++i) want.push_back(replay(state, i));
    };
    keep(3, -100);
    replayed(5, 1000);
    replayed(4, 2000);
    keep(10000, 7);
    replayed(1, 3000);
    keep(1, 42);
    replayed(0, 4000);  // adds nothing
    replayed(6, 5000);
    ASSERT_EQ(log.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(log[i], want[i]) << "value " << i;
    // Cleared, it starts over with kept values only.
    log.clear();
    EXPECT_EQ(log.size(), 0u);
    want.clear();
    keep(4, 9);
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(log[i], want[i]) << "value " << i << " after clear";
}

}  // namespace
}  // namespace vertulan
