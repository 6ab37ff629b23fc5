// Texts written many at a time: whole ones only, the same bytes as one at a time.
#include <gtest/gtest.h>

#include <string>

#include "generator/text_run.h"

namespace vertulan {
namespace {

TEST(TextRun, RepeatsWholeTextsWithinTheRoomAndTheCount) {
    const struct {
        std::uint64_t count;
        std::size_t room;
        std::uint64_t written;
    } cases[] = {{1000, 95, 10}, {3, 95, 3}, {1000, 8, 0}, {0, 95, 0}, {1000, 4096, 455}};
    for (const auto& c : cases) {
        std::string out(c.room + 1, '#');
        const std::uint64_t n = repeatText("telemetry", c.count, reinterpret_cast<unsigned char*>(out.data()), c.room);
        EXPECT_EQ(n, c.written) << c.count << " in " << c.room;
        std::string want;
        for (std::uint64_t k = 0; k < n; ++k) want += "telemetry";
        EXPECT_EQ(out.substr(0, want.size()), want);
        EXPECT_EQ(out.find_first_not_of('#', want.size()), std::string::npos) << "a byte past the texts written";
    }
}

TEST(TextRun, NumbersRecordsAcrossTheirDigitsAndStopsAtTheRoom) {
    for (const bool terminator : {false, true}) {
        std::string want;
        for (std::uint64_t k = 7; k < 1003; ++k) want += "ab#" + std::to_string(k) + (terminator ? std::string(1, '\0') : "");
        std::string out(want.size() + 64, '#');
        std::uint64_t k = 7;
        std::size_t at = 0;
        // Rooms that cut the records anywhere: only whole ones go in.
        for (std::size_t room = 32; k < 1003; room += 7) {
            const std::uint64_t from = k;
            const std::size_t n = numberedTexts("ab#", terminator, k, 1003, reinterpret_cast<unsigned char*>(out.data() + at), room);
            EXPECT_LE(n, room);
            EXPECT_GT(k, from);
            at += n;
        }
        EXPECT_EQ(out.substr(0, at), want);
        // Where the longest record might not fit nothing is written; the
        // record of the largest number is whole.
        std::uint64_t big = 18446744073709551614u;
        EXPECT_EQ(numberedTexts("ab#", terminator, big, big + 1, reinterpret_cast<unsigned char*>(out.data()), 31), 0u);
        EXPECT_EQ(numberedTexts("ab#", terminator, big, big + 1, reinterpret_cast<unsigned char*>(out.data()), 32),
                  23u + terminator);
        EXPECT_EQ(out.substr(0, 23 + terminator), "ab#18446744073709551614" + std::string(terminator, '\0'));
    }
}

}  // namespace
}  // namespace vertulan
