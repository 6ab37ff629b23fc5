// The CRC-32 kernel, its text and the file form with offsets and failures.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <random>

#include <cstring>

#ifdef VERTULAN_HAVE_ZLIB
#include <zlib.h>
#endif

#include "core/kernel_set.h"
#include "output/crc32.h"
#include "output/file_support.h"

namespace vertulan {
namespace {

using testing::ScratchDir;

// The plain table-driven form, one byte at a time.
std::uint32_t referenceCrc(std::string_view s) {
    // Entry n is what eight bit steps make of the byte n, low bit first: the bit shifted out
    // decides whether the polynomial is XORed in.
    std::uint32_t table[256];
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[n] = c;
    }
    // Starts with all bits set and is inverted at the end, so an empty text gives 0, the 00000000
    // expected below.
    std::uint32_t r = 0xFFFFFFFFu;
    for (unsigned char b : s) r = table[(r ^ b) & 0xFF] ^ (r >> 8);
    return ~r;
}

TEST(Crc32, KnownValuesAndTextForm) {
    const struct {
        std::string data;
        const char* text;
    } cases[] = {
        {"123456789", "CBF43926"},
        {"A", "D3D99E8B"},
        {"", "00000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(crcText(crc32Of(c.data.data(), c.data.size())), c.text) << c.data;
    EXPECT_EQ(crcText(0x0000ABCDu), "0000ABCD");  // leading zeros kept
    EXPECT_EQ(crcText(0xFFFFFFFFu), "FFFFFFFF");
}

TEST(Crc32, BothKernelsMatchBytewiseForEveryLengthAndSplit) {
    // The fixed seed gives the same bytes in every run, so a length that fails will fail again.
    std::mt19937 gen(7);
    std::string data(300, '\0');
    for (char& c : data) c = char(gen());
    for (std::size_t len = 0; len <= data.size(); len += 7) {
        const std::string_view part(data.data(), len);
        Crc32 split;
        // The register must carry over between calls: a length of 7 goes in as 2 and 5 bytes here,
        // and as 1 and 6 for updateSliced below. Length 0 makes both pieces empty.
        split.update(part.data(), len / 3);
        split.update(part.data() + len / 3, len - len / 3);
        EXPECT_EQ(split.result(), referenceCrc(part)) << len;
        EXPECT_EQ(crc32Of(part.data(), len), referenceCrc(part)) << len;
        Crc32 sliced;
        sliced.updateSliced(part.data(), len / 5);
        sliced.updateSliced(part.data() + len / 5, len - len / 5);
        EXPECT_EQ(sliced.result(), referenceCrc(part)) << len;
    }
    // Long runs through the folding kernels of every kernel set (each where
    // the processor has it: 512, 256 and 128 bits, or none), from an address
    // off any alignment, of lengths around the wide kernels' least.
    std::string big(100003, '\0');
    for (char& c : big) c = char(gen());
    for (const KernelSet kernels : {KernelSet::Avx512, KernelSet::Avx2, KernelSet::Scalar}) {
        setKernelCeiling(kernels);
        for (const std::size_t from : {0u, 1u, 13u}) {
            for (const std::size_t length : {big.size() - from, std::size_t(255), std::size_t(256), std::size_t(383),
                                             std::size_t(511), std::size_t(512), std::size_t(1000)}) {
                // updateSliced is the reference here, having been held against the bytewise form
                // above.
                Crc32 whole, sliced;
                whole.update(big.data() + from, length);
                sliced.updateSliced(big.data() + from, length);
                EXPECT_EQ(whole.result(), sliced.result()) << from << " " << length << " kernels " << int(kernels);
            }
        }
    }
    // The loop ends with the ceiling at Scalar; raising it lets later tests in the process use the
    // wide kernels again. The checks above are EXPECT, so a mismatch doesn't skip this line.
    setKernelCeiling(KernelSet::Avx512);
}

TEST(Crc32, CombinedPartsGiveTheCrcOfTheWhole) {
    std::mt19937 gen(11);
    std::string data(1000, '\0');
    for (char& c : data) c = char(gen());
    // The first and last cuts leave one side empty, with a CRC of 0, and the result must then be
    // the other side's CRC unchanged.
    for (std::size_t cut : {std::size_t(0), std::size_t(1), std::size_t(500), std::size_t(999), data.size()}) {
        const std::string_view a(data.data(), cut), b(data.data() + cut, data.size() - cut);
        EXPECT_EQ(crc32Combine(referenceCrc(a), referenceCrc(b), b.size()), referenceCrc(data)) << cut;
    }
#ifdef VERTULAN_HAVE_ZLIB
    // Second parts past 2 and 4 GiB, where a 32-bit length would wrap: zlib's
    // 64-bit form (64 bits on Linux) is the reference.
    for (std::uint64_t length : {0x7FFFFFFFull, 0x80000000ull, 0xFFFFFFFFull, 0x100000000ull, 0x100000001ull,
                                 4400000000ull, 9000000000ull, (1ull << 40) + 3, ~0ull >> 1}) {
        // Combining takes just two CRC values and the second length, so random values will do and
        // no gigabytes are needed. The largest length, ~0ull >> 1, is the most a signed 64-bit
        // offset can hold.
        const std::uint32_t a = std::uint32_t(gen()), b = std::uint32_t(gen());
        EXPECT_EQ(crc32Combine(a, b, length), std::uint32_t(crc32_combine64(a, b, z_off64_t(length)))) << length;
    }
#endif
}

TEST(GetCrc32, ReadsTheFileFromTheOffset) {
    ScratchDir dir;
    const auto path = dir.path() / "f.bin";
    std::string big(3 * 1024 * 1024 + 5, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = char(i * 131 + 7);
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before it is read. Offset 8 skips the eight bytes in front.
    std::ofstream(path, std::ios::binary) << "xxxxxxxx" << big;
    EXPECT_EQ(sGet_CRC32(path, 8), crcText(referenceCrc(big)));
    EXPECT_EQ(sGet_CRC32(path, 0), crcText(referenceCrc("xxxxxxxx" + big)));
    EXPECT_EQ(sGet_CRC32(path, std::int64_t(big.size()) + 8), "00000000");  // at the end: empty range
    EXPECT_EQ(sGet_CRC32(path, 1 << 30), "00000000");                     // past it
}

TEST(GetCrc32, BigFilesReadInPartsGiveTheSameText) {
    ScratchDir dir;
    const auto path = dir.path() / "big.bin";
    std::string big((std::size_t(64) << 20) + 13, '\0');
    // Fills whole 8-byte words, so the last 5 of the 13 bytes past 64 MiB stay zero. The odd
    // factor makes all the words differ, so that parts combined in the wrong order would show.
    for (std::size_t i = 0; i + 8 <= big.size(); i += 8) {
        const std::uint64_t v = i * 0x9E3779B97F4A7C15ull;
        std::memcpy(&big[i], &v, 8);
    }
    std::ofstream(path, std::ios::binary) << big;
    for (std::size_t offset : {std::size_t(0), std::size_t(12345)})
        EXPECT_EQ(sGet_CRC32(path, std::int64_t(offset)), crcText(crc32Of(big.data() + offset, big.size() - offset)))
            << offset;
    // A read that fails in any part fails the whole.
    struct FailingRead : FileIo {
        std::atomic<int> calls{0};
        ssize_t pread(int fd, void* d, std::size_t n, std::int64_t off) override {
            // Just the fifth read fails and later ones go through, so the failure has to be
            // remembered until the end. The check relies on the file taking at least five reads;
            // the atomic count allows for reads from several threads.
            if (++calls == 5) {
                errno = EIO;
                return -1;
            }
            return FileIo::pread(fd, d, n, off);
        }
    } failing;
    EXPECT_FALSE(sGet_CRC32(path, 0, failing).has_value());
}

TEST(GetCrc32, GivesNothingWhenTheFileCannotBeRead) {
    ScratchDir dir;
    EXPECT_FALSE(sGet_CRC32(dir.path() / "missing.bin", 0).has_value());
    const auto path = dir.path() / "f.bin";
    std::ofstream(path, std::ios::binary) << "123456789";
    testing::FaultyIo io;
    io.failReadsFromCall = 1;
    EXPECT_FALSE(sGet_CRC32(path, 0, io).has_value());
    testing::FaultyIo closed;
    // Counts down with each read-only open, so the first call below fails and the second, on the
    // same object, gets the file.
    closed.failOpenReadOnly = 1;
    EXPECT_FALSE(sGet_CRC32(path, 0, closed).has_value());
    EXPECT_EQ(sGet_CRC32(path, 0, closed), "CBF43926");  // the next open works
}

}  // namespace
}  // namespace vertulan
