#include "generator/checksum.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <utility>

namespace vertulan {
namespace {

// Slice-by-8 tables of a CRC: t[k][b] is the register after the byte b and k
// zero bytes, from a zero register. A reflected CRC keeps its register
// reflected in the low bits; the others keep it in the top bits of 32, so
// that one kernel serves every width.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr std::uint32_t reflect(std::uint32_t v, int bits) {
    std::uint32_t r = 0;
    for (int i = 0; i < bits; ++i, v >>= 1) r = (r << 1) | (v & 1u);
    return r;
}

constexpr Tables makeTables(const ChecksumAlgorithm& a) {
    Tables t{};
    if (a.kind != ChecksumKind::Crc) return t;
    if (a.refin) {
        const std::uint32_t poly = reflect(a.poly, a.bits);
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ poly : c >> 1;
            t[0][n] = c;
        }
        for (std::uint32_t n = 0; n < 256; ++n)
            for (int s = 1; s < 8; ++s) t[s][n] = (t[s - 1][n] >> 8) ^ t[0][t[s - 1][n] & 0xFFu];
    } else {
        const std::uint32_t poly = a.poly << (32 - a.bits);
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n << 24;
            for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ poly : c << 1;
            t[0][n] = c;
        }
        for (std::uint32_t n = 0; n < 256; ++n)
            for (int s = 1; s < 8; ++s) t[s][n] = (t[s - 1][n] << 8) ^ t[0][t[s - 1][n] >> 24];
    }
    return t;
}

// CRC-32 goes through the output's kernel; its row stays empty.
constexpr bool tableUsed(const ChecksumAlgorithm& a) { return a.kind == ChecksumKind::Crc && a.name != "CRC-32"; }

template <std::size_t... I>
constexpr std::array<Tables, sizeof...(I)> makeUsedTables(std::index_sequence<I...>) {
    return {(tableUsed(kChecksums[I]) ? makeTables(kChecksums[I]) : Tables{})...};
}

constexpr auto kTables = makeUsedTables(std::make_index_sequence<kChecksums.size()>{});

constexpr bool rowsAreSound() {
    for (const ChecksumAlgorithm& a : kChecksums) {
        if (a.width * 8 != a.bits) return false;
        if (a.kind == ChecksumKind::Crc && a.refin != a.refout) return false;
    }
    return true;
}
static_assert(rowsAreSound(), "every width is its bits, and every CRC reflects in and out alike");

inline std::uint32_t load32(const unsigned char* p, bool bigEndian) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if ((std::endian::native == std::endian::big) != bigEndian) v = __builtin_bswap32(v);
    return v;
}

std::uint32_t crcReflected(const Tables& t, std::uint32_t r, const unsigned char* p, std::size_t n) {
    for (; n >= 8; p += 8, n -= 8) {
        const std::uint32_t one = load32(p, false) ^ r, two = load32(p + 4, false);
        r = t[7][one & 0xFFu] ^ t[6][(one >> 8) & 0xFFu] ^ t[5][(one >> 16) & 0xFFu] ^ t[4][one >> 24] ^
            t[3][two & 0xFFu] ^ t[2][(two >> 8) & 0xFFu] ^ t[1][(two >> 16) & 0xFFu] ^ t[0][two >> 24];
    }
    for (; n; --n) r = (r >> 8) ^ t[0][(r ^ *p++) & 0xFFu];
    return r;
}

std::uint32_t crcShifted(const Tables& t, std::uint32_t r, const unsigned char* p, std::size_t n) {
    for (; n >= 8; p += 8, n -= 8) {
        const std::uint32_t one = load32(p, true) ^ r, two = load32(p + 4, true);
        r = t[7][one >> 24] ^ t[6][(one >> 16) & 0xFFu] ^ t[5][(one >> 8) & 0xFFu] ^ t[4][one & 0xFFu] ^
            t[3][two >> 24] ^ t[2][(two >> 16) & 0xFFu] ^ t[1][(two >> 8) & 0xFFu] ^ t[0][two & 0xFFu];
    }
    for (; n; --n) r = (r << 8) ^ t[0][(r >> 24) ^ *p++];
    return r;
}


// The end-around carries of a ones' complement sum, down to 16 bits.
inline std::uint32_t fold16(std::uint64_t s) {
    while (s >> 16) s = (s & 0xFFFFu) + (s >> 16);
    return std::uint32_t(s);
}

// The ones' complement sum of a piece read from its first byte as the high
// byte of a big-endian word, a lone last byte as a high byte; 16 bits.
std::uint32_t internetSum(const unsigned char* p, std::size_t n) {
    // Native 32-bit loads add up the native 16-bit words; the sum of
    // byte-swapped words is the byte-swapped sum, so it is turned round once.
    std::uint64_t wide = 0;
    std::size_t i = 0;
    while (n - i >= 8) {
        // 2^16 steps of two 32-bit words each stay far below 2^64.
        const std::size_t stop = i + std::min<std::size_t>((n - i) / 8, std::size_t(1) << 16) * 8;
        std::uint64_t block = 0;
        for (; i < stop; i += 8) {
            std::uint32_t a, b;
            std::memcpy(&a, p + i, 4);
            std::memcpy(&b, p + i + 4, 4);
            block += std::uint64_t(a) + b;
        }
        wide = fold16(wide + fold16(block));
    }
    std::uint32_t s = fold16(wide);
    if constexpr (std::endian::native == std::endian::little) s = ((s & 0xFFu) << 8) | (s >> 8);
    for (; n - i >= 2; i += 2) s += (std::uint32_t(p[i]) << 8) | p[i + 1];
    if (i < n) s += std::uint32_t(p[i]) << 8;
    return fold16(s);
}

// A CRC given by its parameters alone, bit by bit: for an algorithm that is
// not a row of the table.
std::uint32_t crcBitwise(const ChecksumAlgorithm& a, std::uint32_t r, const unsigned char* p, std::size_t n) {
    if (a.refin) {
        const std::uint32_t poly = reflect(a.poly, a.bits);
        for (; n; --n) {
            r ^= *p++;
            for (int k = 0; k < 8; ++k) r = (r & 1u) ? (r >> 1) ^ poly : r >> 1;
        }
    } else {
        const std::uint32_t poly = a.poly << (32 - a.bits);
        for (; n; --n) {
            r ^= std::uint32_t(*p++) << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ poly : r << 1;
        }
    }
    return r;
}

int rowOf(const ChecksumAlgorithm& a) {
    for (std::size_t i = 0; i < kChecksums.size(); ++i)
        if (&kChecksums[i] == &a) return int(i);
    return -1;
}

}  // namespace

const ChecksumAlgorithm* findChecksum(std::string_view name) {
    for (const ChecksumAlgorithm& a : kChecksums)
        if (a.name == name) return &a;
    return nullptr;
}

std::string_view checksumNames() {
    static const std::string names = [] {
        std::string s;
        for (const ChecksumAlgorithm& a : kChecksums) {
            if (!s.empty()) s += ", ";
            s += a.name;
        }
        return s;
    }();
    return names;
}

ChecksumState::ChecksumState(const ChecksumAlgorithm& algorithm) : algorithm_(&algorithm), row_(rowOf(algorithm)) {
    if (algorithm.kind != ChecksumKind::Crc) {
        path_ = Path::Other;
    } else if (row_ < 0) {
        path_ = Path::Bitwise;
    } else if (!tableUsed(algorithm)) {
        path_ = Path::Crc32;
    } else {
        path_ = algorithm.refin ? Path::Reflected : Path::Shifted;
    }
    reset();
}

void ChecksumState::reset() {
    const ChecksumAlgorithm& a = *algorithm_;
    sum_ = 0;
    odd_ = false;
    crc32_.reset();
    reg_ = 0;
    if (a.kind == ChecksumKind::Crc) reg_ = a.refin ? reflect(a.init, a.bits) : a.init << (32 - a.bits);
}

void ChecksumState::update(const void* data, std::size_t count) {
    if (count == 0) return;
    const auto* p = static_cast<const unsigned char*>(data);
    const ChecksumAlgorithm& a = *algorithm_;
    switch (a.kind) {
    case ChecksumKind::Crc:
        switch (path_) {
        case Path::Crc32: crc32_.update(p, count); return;
        case Path::Reflected: reg_ = crcReflected(kTables[std::size_t(row_)], reg_, p, count); return;
        case Path::Shifted: reg_ = crcShifted(kTables[std::size_t(row_)], reg_, p, count); return;
        default: reg_ = crcBitwise(a, reg_, p, count); return;
        }
    case ChecksumKind::Internet: {
        std::uint32_t s = internetSum(p, count);
        // A piece after an odd number of bytes begins with a low byte.
        if (odd_) s = ((s & 0xFFu) << 8) | (s >> 8);
        sum_ = fold16(sum_ + s);
        odd_ = odd_ != ((count & 1u) != 0);
        return;
    }
    case ChecksumKind::Sum8: {
        std::uint8_t s = std::uint8_t(reg_);
        for (std::size_t i = 0; i < count; ++i) s = std::uint8_t(s + p[i]);
        reg_ = s;
        return;
    }
    case ChecksumKind::Xor8: {
        std::uint8_t x = std::uint8_t(reg_);
        for (std::size_t i = 0; i < count; ++i) x ^= p[i];
        reg_ = x;
        return;
    }
    }
}

std::uint32_t ChecksumState::value() const {
    const ChecksumAlgorithm& a = *algorithm_;
    const std::uint32_t mask = a.bits == 32 ? 0xFFFFFFFFu : (1u << a.bits) - 1;
    switch (a.kind) {
    case ChecksumKind::Crc:
        if (path_ == Path::Crc32) return crc32_.result();
        return ((a.refin ? reg_ : reg_ >> (32 - a.bits)) ^ a.xorout) & mask;
    case ChecksumKind::Internet: return ~fold16(sum_) & 0xFFFFu;
    case ChecksumKind::Sum8:
    case ChecksumKind::Xor8: return reg_ & 0xFFu;
    }
    return 0;
}

std::uint32_t checksumOf(const ChecksumAlgorithm& algorithm, const void* data, std::size_t count) {
    ChecksumState s(algorithm);
    s.update(data, count);
    return s.value();
}

}  // namespace vertulan
