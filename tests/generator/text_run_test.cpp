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

// The records copied from templates of 10^m records against the same
// records one at a time: where the number of digits grows (a new template),
// where the digits above a template's carry (several patched), stems that
// make templates of 1000, 100, 10 and one record, the last numbers of 64
// bits. The rooms cut the records anywhere; after each call the record
// that met the room's end is written by hand, as the run's text writer
// writes it across the flush, so a call may start inside a group, at the
// next one or beyond it.
TEST(TextRun, RecordTemplatesWriteWhatOneRecordAtATimeWrites) {
    const struct {
        std::size_t stem;  // bytes
        std::uint64_t from, to;
    } cases[] = {
        {3, 0, 2100},                                  // up to and past the first grouped number, 999 -> 1000
        {14, 9900, 10150},                             // 9999 -> 10000
        {14, 1998700, 2001300},                        // 1998 -> 1999 -> 2000 above the last three digits
        {3, 999999000, 1000001500},                    // nine digits to ten
        {40, 99990, 100300},                           // templates of 100 records
        {400, 99990, 100030},                          // of 10
        {3300, 9990, 10013},                           // of one
        {3300, 990, 1012},
        {5, 9999999999999998000u, 10000000000000001000u},  // 19 digits to 20
        {14, 18446744073709550000u, 18446744073709551615u},  // up to the largest number
    };
    const std::size_t rooms[] = {31, 35, 36, 64, 100, 333, 4096, 25000, 70001, 262144};
    for (const auto& c : cases)
        for (const bool terminator : {false, true}) {
            SCOPED_TRACE(std::to_string(c.stem) + "-byte stem, " + std::to_string(c.from) + " to " +
                         std::to_string(c.to) + (terminator ? ", terminated" : ""));
            std::string stem(c.stem, 'x');
            stem.back() = '#';
            const std::string zero = terminator ? std::string(1, '\0') : std::string();
            NumberedRecords records(stem, terminator);
            std::string fast, simple, want;
            std::string bufferFast(262144 + 64, '\0'), bufferSimple(bufferFast.size(), '\0');
            std::uint64_t k = c.from, kSimple = c.from;
            for (std::size_t call = 0; k < c.to; ++call) {
                const std::size_t room = rooms[(call * 7) % std::size(rooms)];
                const std::uint64_t from = k;
                const std::size_t n =
                    records.write(k, c.to, reinterpret_cast<unsigned char*>(bufferFast.data()), room);
                const std::size_t nSimple = numberedTexts(stem, terminator, kSimple, c.to,
                                                          reinterpret_cast<unsigned char*>(bufferSimple.data()), room);
                ASSERT_EQ(n, nSimple) << "call " << call << " from " << from << " in " << room;
                ASSERT_EQ(k, kSimple) << "call " << call << " from " << from << " in " << room;
                fast.append(bufferFast, 0, n);
                simple.append(bufferSimple, 0, nSimple);
                for (std::uint64_t r = from; r < k; ++r) want += stem + std::to_string(r) + zero;
                if (k < c.to) {  // the record across the flush
                    const std::string record = stem + std::to_string(k) + zero;
                    fast += record;
                    simple += record;
                    want += record;
                    kSimple = ++k;
                }
            }
            ASSERT_EQ(fast.size(), want.size());
            EXPECT_TRUE(fast == want);
            EXPECT_TRUE(simple == want);
        }
}

}  // namespace
}  // namespace vertulan
