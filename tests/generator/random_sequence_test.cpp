// The seeded sequence is the C library's srand/rand sequence, value for
// value, and its values are encoded as the writer encodes any value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/kernel_set.h"
#include "generator/random_sequence.h"
#include "output/value_codec.h"

namespace vertulan {
namespace {

// Every kernel set in turn (each as far as the processor runs it; the ones it
// lacks fall back to the narrower), the widest again at the end.
struct KernelSets {
    static constexpr KernelSet all[] = {KernelSet::Avx512, KernelSet::Avx2, KernelSet::Scalar};
    static const char* name(KernelSet k) {
        return k == KernelSet::Avx512 ? "AVX-512" : k == KernelSet::Avx2 ? "AVX2" : "scalar";
    }
    ~KernelSets() { setKernelCeiling(KernelSet::Avx512); }
};

TEST(KernelSet, TheEnvironmentNamesTheCeiling) {
    const struct {
        const char* text;
        KernelSet ceiling;
    } cases[] = {
        {nullptr, KernelSet::Avx512}, {"", KernelSet::Avx512},   {"0", KernelSet::Avx512},
        {"1", KernelSet::Avx2},       {"yes", KernelSet::Avx2},  {"scalar", KernelSet::Scalar},
    };
    for (const auto& c : cases) EXPECT_EQ(kernelCeilingOf(c.text), c.ceiling) << (c.text ? c.text : "unset");
    // Under a ceiling no wider kernel runs.
    KernelSets restore;
    setKernelCeiling(KernelSet::Avx2);
    EXPECT_FALSE(useAvx512Kernels());
    EXPECT_NE(randomKernels(), KernelSet::Avx512);
    setKernelCeiling(KernelSet::Scalar);
    EXPECT_FALSE(useAvx2Kernels());
    EXPECT_EQ(randomKernels(), KernelSet::Scalar);
}

TEST(RandomSequence, DrawsWhatSrandAndRandDraw) {
    // Past several batches, for seeds of every kind the seeding treats apart
    // (0 as 1, and the words its signed arithmetic sees as negative), with
    // every kernel set.
    KernelSets restore;
    for (const KernelSet kernels : KernelSets::all) {
        setKernelCeiling(kernels);
        for (const unsigned seed : {0u, 1u, 2u, 7u, 12345u, 2147483647u, 2147483648u, 4294967295u}) {
            SCOPED_TRACE(std::to_string(seed) + ", " + KernelSets::name(kernels) + " kernels");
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

TEST(RandomSequence, BytesDrawnAreTheNarrowedDraws) {
    // Counts around the bounds of the kernels: single values, within a
    // batch, just under and over the fewest drawn in stretches (1024), one
    // whole stretch of each lane (16 * 2080), and a buffer's room (262144)
    // with one value drawn before it; after each the sequence goes on where
    // draw3 would.
    const std::size_t counts[] = {1, 17, 255, 257, 1023, 1024, 1025, 1056, 16 * 2080, 16 * 2080 + 1, 262143, 262144};
    KernelSets restore;
    for (const KernelSet kernels : KernelSets::all) {
        setKernelCeiling(kernels);
        for (const unsigned seed : {0u, 1u, 4294967295u}) {
            for (const bool boolean : {false, true}) {
                SCOPED_TRACE(std::to_string(seed) + (boolean ? ", Bool, " : ", bytes, ") + KernelSets::name(kernels));
                RandomSequence bytes(seed), words(seed);
                for (const std::size_t n : counts) {
                    std::vector<unsigned char> got(n + 1, 0xA5);
                    std::vector<std::int32_t> want(n);
                    bytes.drawBytes(got.data(), n, boolean);
                    words.draw3(want.data(), n);
                    for (std::size_t i = 0; i < n; ++i) {
                        const unsigned char w = boolean ? (want[i] != 0 ? 1 : 0) : std::uint8_t(want[i]);
                        ASSERT_EQ(got[i], w) << n << " values, value " << i;
                    }
                    ASSERT_EQ(got[n], 0xA5) << n << " values: the byte after them";
                    ASSERT_EQ(bytes.draw3(), words.draw3()) << "after " << n << " values";
                }
            }
        }
    }
}

TEST(RandomSequence, DrawsAreDrawnAgainFromTheState) {
    // From the words the sequence goes on from, value k of draw3 comes again:
    // taken fresh, inside a batch, right after draws in stretches.
    RandomSequence s(77);
    std::vector<std::int32_t> skip(40000);
    for (const std::size_t before : {std::size_t(0), std::size_t(5), std::size_t(1100), std::size_t(40000)}) {
        SCOPED_TRACE(std::to_string(before) + " drawn before");
        s.draw3(skip.data(), before);
        std::uint32_t words[RandomSequence::kStateWords];
        s.state(words);
        std::vector<std::int32_t> next(3000);
        s.draw3(next.data(), next.size());
        for (const std::size_t k : {std::size_t(0), std::size_t(1), std::size_t(1023), std::size_t(1024),
                                    std::size_t(2999)})
            EXPECT_EQ(RandomSequence::drawnAfter(words, k), next[k]) << "value " << k;
    }
}

TEST(RandomSequence, DrawnValuesAreEncodedAsEveryOtherValue) {
    // The edges of every width and rounding (floats round integers above 2^24
    // to nearest, ties to even), then draws of the sequence; as many as fill
    // whole vectors and some more, in one run and in passes.
    std::vector<std::int32_t> values = {0,        1,         -1,        255,       256,        -129,
                                        16777217, -16777217, 16777219,  33554435,  2147483647, -2147483647 - 1,
                                        -2,       65535,     -32768,    2147483520, 2147483583, 1073741825};
    RandomSequence s(5);
    for (int i = 0; i < 1000; ++i) values.push_back(s.draw3());
    const std::size_t n = values.size();
    KernelSets restore;
    for (const KernelSet kernels : KernelSets::all) {
        setKernelCeiling(kernels);
        for (const bool bigEndian : {false, true}) {
            for (int t = 0; t < kTypeCount; ++t) {
                const WriterRow* row = writerRow(t, bigEndian);
                if (!row) continue;
                SCOPED_TRACE(std::to_string(t) + (bigEndian ? " big-endian, " : ", ") + KernelSets::name(kernels));
                const std::size_t w = std::size_t(row->width);
                std::vector<unsigned char> want(n * w);
                for (std::size_t i = 0; i < n; ++i) encodeValue(*row, Extended(values[i]), want.data() + i * w);
                // Around the kernels' four and eight values a step too.
                for (const std::size_t count : {n, std::size_t(37), std::size_t(1), std::size_t(4), std::size_t(5),
                                                std::size_t(7), std::size_t(8), std::size_t(9), std::size_t(16),
                                                std::size_t(17)}) {
                    std::vector<unsigned char> got(count * w);
                    encodeDrawn(*row, values.data(), count, got.data());
                    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin())) << count << " values";
                }
                // Passes of 19 of the values 23 apart, into frames of 19 * w + 5
                // bytes whose last 5 stay as they were; and passes of 8, 24
                // and 27 (the eights after the sixteens) 4 apart.
                for (const std::size_t perPass : {std::size_t(19), std::size_t(8), std::size_t(24), std::size_t(27)}) {
                    const std::size_t drawStride = perPass == 19 ? 23 : perPass + 4, passes = perPass == 19 ? 40 : 30;
                    const std::size_t frame = perPass * w + 5;
                    std::vector<unsigned char> frames(passes * frame, 0xA5);
                    encodeDrawnPasses(*row, values.data(), perPass, drawStride, frames.data(), frame, passes);
                    for (std::size_t q = 0; q < passes; ++q) {
                        const unsigned char* f = frames.data() + q * frame;
                        ASSERT_TRUE(std::equal(f, f + perPass * w, want.begin() + std::ptrdiff_t(q * drawStride * w)))
                            << perPass << " a pass, pass " << q;
                        ASSERT_EQ(std::count(f + perPass * w, f + frame, 0xA5), 5) << perPass << " a pass, pass " << q;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace vertulan
