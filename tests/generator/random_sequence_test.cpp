// The seeded sequence is the C library's srand/rand sequence, value for
// value, and its values are encoded as the writer encodes any value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "generator/random_sequence.h"
#include "output/value_codec.h"

namespace vertulan {
namespace {

TEST(RandomSequence, DrawsWhatSrandAndRandDraw) {
    // Past several batches, for seeds of every kind the seeding treats apart
    // (0 as 1, and the words its signed arithmetic sees as negative), in the
    // vector form (where the processor has it) and the plain one.
    for (const bool vectors : {true, false}) {
        RandomSequence::useVectors(vectors);
        for (const unsigned seed : {0u, 1u, 2u, 7u, 12345u, 2147483647u, 2147483648u, 4294967295u}) {
            SCOPED_TRACE(std::to_string(seed) + (vectors ? "" : ", plain form"));
            RandomSequence s(seed);
            std::srand(seed);
            for (int i = 0; i < 20000; ++i) ASSERT_EQ(s.next(), std::rand()) << "value " << i;
            // And in bulk, three values a draw: within batches, then so many
            // that they are drawn in stretches side by side, and one by one
            // after them (stretches of several lengths).
            for (const std::size_t n : {7000u, 70000u, 1100u, 16u * 1024u + 5u}) {
                std::vector<std::int32_t> bulk(n);
                s.draw3(bulk.data(), bulk.size());
                for (std::size_t i = 0; i < bulk.size(); ++i) {
                    const std::uint32_t a = std::uint32_t(std::rand()), b = std::uint32_t(std::rand()),
                                        c = std::uint32_t(std::rand());
                    ASSERT_EQ(bulk[i], std::int32_t(a * b * c)) << n << " in bulk, draw " << i;
                }
            }
            for (int i = 0; i < 5000; ++i) ASSERT_EQ(s.next(), std::rand()) << "value " << i << " after the bulk";
        }
    }
    RandomSequence::useVectors(true);
}

TEST(RandomSequence, ValuesInBulkAreThoseDrawnOneByOne) {
    RandomSequence bulk(99), single(99);
    std::vector<std::int32_t> got(6000);
    // Lengths that end inside a batch and across its end, mixed with single draws.
    std::size_t at = 0;
    for (const std::size_t n : {1u, 1023u, 1u, 2000u, 1u, 1974u}) {
        bulk.draw3(got.data() + at, n);
        at += n;
        got[at++] = bulk.draw3();
    }
    for (std::size_t i = 0; i < at; ++i) {
        const std::uint32_t a = std::uint32_t(single.next()), b = std::uint32_t(single.next()),
                            c = std::uint32_t(single.next());
        ASSERT_EQ(got[i], std::int32_t(a * b * c)) << "value " << i;
    }
    // After a reseed the sequence starts over.
    bulk.reseed(99);
    RandomSequence fresh(99);
    EXPECT_EQ(bulk.draw3(), fresh.draw3());
}

TEST(RandomSequence, DrawnValuesAreEncodedAsEveryOtherValue) {
    const std::int32_t values[] = {0, 1, -1, 255, 256, -129, 16777217, -16777217, 2147483647, -2147483647 - 1};
    constexpr std::size_t n = sizeof values / sizeof values[0];
    for (const bool bigEndian : {false, true}) {
        for (int t = 0; t < kTypeCount; ++t) {
            const WriterRow* row = writerRow(t, bigEndian);
            if (!row) continue;
            SCOPED_TRACE(std::to_string(t) + (bigEndian ? " big-endian" : ""));
            const std::size_t w = std::size_t(row->width);
            std::vector<unsigned char> got(n * w), want(n * w);
            encodeDrawn(*row, values, n, got.data());
            for (std::size_t i = 0; i < n; ++i) encodeValue(*row, Extended(values[i]), want.data() + i * w);
            EXPECT_EQ(got, want);
        }
    }
}

}  // namespace
}  // namespace vertulan
