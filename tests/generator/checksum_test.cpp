// The checksums of "Контрольная сумма": every algorithm against the check
// value of the catalogue over "123456789", and the fast kernels against a
// plain reference, bit by bit, over random bytes fed in random pieces.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "generator/checksum.h"

namespace vertulan {
namespace {

// The catalogue's model taken literally: each input byte reflected when refin,
// shifted in from the top bit by bit, the register reflected when refout.
std::uint32_t referenceCrc(const ChecksumAlgorithm& a, const std::vector<unsigned char>& data) {
    auto reflect = [](std::uint64_t v, int bits) {
        std::uint64_t r = 0;
        for (int i = 0; i < bits; ++i) r |= ((v >> i) & 1u) << (bits - 1 - i);
        return r;
    };
    const std::uint64_t top = std::uint64_t(1) << (a.bits - 1), mask = (top << 1) - 1;
    std::uint64_t reg = a.init;
    for (unsigned char byte : data) {
        const std::uint64_t in = a.refin ? reflect(byte, 8) : byte;
        for (int k = 7; k >= 0; --k) {
            const bool bit = ((reg & top) != 0) != (((in >> k) & 1u) != 0);
            reg = (reg << 1) & mask;
            if (bit) reg ^= a.poly;
        }
    }
    if (a.refout) reg = reflect(reg, a.bits);
    return std::uint32_t((reg ^ a.xorout) & mask);
}

// RFC 1071 as it is written: big-endian words, a zero byte after an odd
// range, the sum with its carries added back, complemented.
std::uint32_t referenceInternet(const std::vector<unsigned char>& data) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < data.size(); i += 2)
        sum += (std::uint32_t(data[i]) << 8) | (i + 1 < data.size() ? data[i + 1] : 0u);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return std::uint32_t(~sum & 0xFFFF);
}

std::uint32_t reference(const ChecksumAlgorithm& a, const std::vector<unsigned char>& data) {
    switch (a.kind) {
    case ChecksumKind::Crc: return referenceCrc(a, data);
    case ChecksumKind::Internet: return referenceInternet(data);
    case ChecksumKind::Sum8: {
        unsigned s = 0;
        for (unsigned char b : data) s += b;
        return s & 0xFF;
    }
    case ChecksumKind::Xor8: {
        unsigned x = 0;
        for (unsigned char b : data) x ^= b;
        return x;
    }
    }
    return 0;
}

std::vector<unsigned char> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Checksum, CatalogueCheckValues) {
    const std::vector<unsigned char> nine = bytesOf("123456789");
    for (const ChecksumAlgorithm& a : kChecksums) {
        EXPECT_EQ(checksumOf(a, nine.data(), nine.size()), a.check) << a.name;
        // The reference agrees with the catalogue too, so it can judge the kernels.
        EXPECT_EQ(reference(a, nine), a.check) << a.name;
    }
}

TEST(Checksum, TableNamesWidthsAndLookUp) {
    const struct {
        const char* name;
        int width;
    } expected[] = {
        {"CRC-16/CCITT-FALSE", 2}, {"CRC-16/MODBUS", 2}, {"CRC-16/X-25", 2}, {"CRC-16/XMODEM", 2},
        {"CRC-16/MCRF4XX", 2},     {"CRC-32", 4},        {"CRC-32C", 4},     {"IP", 2},
        {"SUM-8", 1},              {"XOR-8", 1},
    };
    ASSERT_EQ(std::size(expected), kChecksums.size());
    for (const auto& e : expected) {
        const ChecksumAlgorithm* a = findChecksum(e.name);
        ASSERT_NE(a, nullptr) << e.name;
        EXPECT_EQ(a->name, e.name);
        EXPECT_EQ(a->width, e.width) << e.name;
    }
    for (const char* unknown : {"", "crc-32", "CRC-32 ", "CRC-16", "CRC-32/ISO-HDLC", "SUM8"})
        EXPECT_EQ(findChecksum(unknown), nullptr) << unknown;
    EXPECT_EQ(checksumNames(),
              "CRC-16/CCITT-FALSE, CRC-16/MODBUS, CRC-16/X-25, CRC-16/XMODEM, CRC-16/MCRF4XX, CRC-32, CRC-32C, IP, "
              "SUM-8, XOR-8");
}

// Known frames: the IPv4 header of the usual worked example, whose checksum
// field (zero here) is B861, and RFC 1071's own example sum DDF2.
TEST(Checksum, InternetChecksumOfKnownHeaders) {
    const std::vector<unsigned char> header{0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
                                            0x00, 0x00, 0xC0, 0xA8, 0x00, 0x01, 0xC0, 0xA8, 0x00, 0xC7};
    const ChecksumAlgorithm& ip = *findChecksum("IP");
    EXPECT_EQ(checksumOf(ip, header.data(), header.size()), 0xB861u);
    std::vector<unsigned char> filled = header;
    filled[10] = 0xB8;
    filled[11] = 0x61;
    EXPECT_EQ(checksumOf(ip, filled.data(), filled.size()), 0u) << "a header with its checksum sums to FFFF";
    const std::vector<unsigned char> rfc{0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    EXPECT_EQ(checksumOf(ip, rfc.data(), rfc.size()), 0xFFFFu & ~0xDDF2u);
    EXPECT_EQ(checksumOf(ip, nullptr, 0), 0xFFFFu);
}

// Random bytes, whole and in random pieces (empty ones, single bytes, odd
// lengths, long runs through the wide kernels), against the reference.
TEST(Checksum, PiecesOfAnyLengthGiveTheWholeValue) {
    std::mt19937 random(20240);
    for (const ChecksumAlgorithm& a : kChecksums) {
        for (std::size_t size : {0u, 1u, 7u, 8u, 9u, 63u, 4096u, 100003u}) {
            std::vector<unsigned char> data(size);
            for (auto& b : data) b = static_cast<unsigned char>(random());
            const std::uint32_t expected = reference(a, data);
            EXPECT_EQ(checksumOf(a, data.data(), data.size()), expected) << a.name << " size " << size;
            for (int split = 0; split < 20; ++split) {
                ChecksumState state(a);
                std::size_t at = 0;
                const std::size_t longest = split % 2 ? 17 : 3000;
                while (at < size) {
                    const std::size_t piece = std::min<std::size_t>(random() % (longest + 1), size - at);
                    state.update(data.data() + at, piece);
                    at += piece;
                }
                ASSERT_EQ(state.value(), expected) << a.name << " size " << size << " split " << split;
            }
        }
    }
}

// The value is read without ending the run: more bytes go on from there, and
// a reset starts afresh.
TEST(Checksum, ValueLeavesTheStateAndResetStartsAgain) {
    const std::vector<unsigned char> nine = bytesOf("123456789");
    for (const ChecksumAlgorithm& a : kChecksums) {
        ChecksumState state(a);
        state.update(nine.data(), 4);
        const std::vector<unsigned char> four(nine.begin(), nine.begin() + 4);
        EXPECT_EQ(state.value(), reference(a, four)) << a.name;
        state.update(nine.data() + 4, 5);
        EXPECT_EQ(state.value(), a.check) << a.name;
        state.reset();
        state.update(nine.data(), nine.size());
        EXPECT_EQ(state.value(), a.check) << a.name;
    }
}

// A CRC of the catalogue that is not in the table runs bit by bit with the
// same result as the reference.
TEST(Checksum, OtherCatalogueCrcsByTheirParameters) {
    const ChecksumAlgorithm others[] = {
        {"CRC-16/KERMIT", 2, ChecksumKind::Crc, 16, 0x1021, 0x0000, true, true, 0x0000, 0x2189},
        {"CRC-16/UMTS", 2, ChecksumKind::Crc, 16, 0x8005, 0x0000, false, false, 0x0000, 0xFEE8},
        {"CRC-32/BZIP2", 4, ChecksumKind::Crc, 32, 0x04C11DB7, 0xFFFFFFFF, false, false, 0xFFFFFFFF, 0xFC891918},
        {"CRC-8/SMBUS", 1, ChecksumKind::Crc, 8, 0x07, 0x00, false, false, 0x00, 0xF4},
    };
    const std::vector<unsigned char> nine = bytesOf("123456789");
    for (const ChecksumAlgorithm& a : others) {
        EXPECT_EQ(checksumOf(a, nine.data(), nine.size()), a.check) << a.name;
        EXPECT_EQ(reference(a, nine), a.check) << a.name;
    }
}

}  // namespace
}  // namespace vertulan
