// Large arrays: every byte of what allocateLarge gives can be written and
// read back, whatever its length around the sizes where its pages change
// (small pages below 1 MiB, whole 2 MiB pages above), and a vector that
// grows across those sizes keeps its values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/large_memory.h"

namespace vertulan {
namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

TEST(LargeMemory, EveryByteOfEverySizeIsWritable) {
    const std::size_t sizes[] = {1,           4096,         kMiB - 1,        kMiB,        kMiB + 1,
                                 2 * kMiB - 1, 2 * kMiB,    2 * kMiB + 1,    3 * kMiB - 1, 3 * kMiB,
                                 3 * kMiB + 1, 5 * kMiB + 4097};
    for (const std::size_t n : sizes) {
        SCOPED_TRACE(n);
        auto* p = static_cast<unsigned char*>(allocateLarge(n));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u);
        for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(i * 7 + n);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < n; ++i) wrong += p[i] != static_cast<unsigned char>(i * 7 + n);
        EXPECT_EQ(wrong, 0u);
        freeLarge(p, n);
    }
    freeLarge(nullptr, 3 * kMiB);  // nothing to give back
}

TEST(LargeMemory, AVectorGrowsAcrossTheSizesAndKeepsItsValues) {
    struct Item {
        std::uint64_t a, b, c;
        long double d;
    };
    std::vector<Item, LargeAllocator<Item>> v;
    const std::size_t n = 6 * kMiB / sizeof(Item);
    for (std::size_t i = 0; i < n; ++i) v.push_back({i, ~i, i * 3, static_cast<long double>(i)});
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < n; ++i)
        wrong += v[i].a != i || v[i].b != ~i || v[i].c != i * 3 || v[i].d != static_cast<long double>(i);
    EXPECT_EQ(wrong, 0u);
    std::vector<Item, LargeAllocator<Item>> copy = v;  // a copy of its own pages
    v.clear();
    v.shrink_to_fit();
    EXPECT_EQ(copy.size(), n);
    EXPECT_EQ(copy.back().c, (n - 1) * 3);
}

}  // namespace
}  // namespace vertulan
