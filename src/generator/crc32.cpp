#include "generator/crc32.h"

#include <fcntl.h>

#include <array>
#include <cstring>
#include <algorithm>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#ifdef VERTULAN_HAVE_ZLIB
#include <zlib.h>
#endif

namespace vertulan {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;

using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables makeTables() {
    Tables t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ kPolynomial : c >> 1;
        t[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n)
        for (int s = 1; s < 8; ++s) t[s][n] = (t[s - 1][n] >> 8) ^ t[0][t[s - 1][n] & 0xFFu];
    return t;
}

constexpr Tables kTables = makeTables();

// Polynomials over GF(2) modulo the CRC polynomial, bit-reflected as the
// register is: 0x80000000 is 1, 0x40000000 is x.
constexpr std::uint32_t multiplyModP(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (std::uint32_t m = 0x80000000u; m != 0; m >>= 1) {
        if (a & m) product ^= b;
        b = (b & 1u) ? (b >> 1) ^ kPolynomial : b >> 1;
    }
    return product;
}

// x to the power 2^k, for k = 0..31; x^(2^32) is x again, as x's order
// divides 2^32 - 1 for this polynomial.
constexpr std::array<std::uint32_t, 32> makePowers() {
    std::array<std::uint32_t, 32> p{};
    p[0] = 0x40000000u;
    for (std::size_t k = 1; k < p.size(); ++k) p[k] = multiplyModP(p[k - 1], p[k - 1]);
    return p;
}

constexpr std::array<std::uint32_t, 32> kPowers = makePowers();

}  // namespace

std::uint32_t crc32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength) {
    // Appending n bytes multiplies the first part's remainder by x^(8n).
    std::uint32_t shift = 0x80000000u;
    for (unsigned k = 3; secondLength != 0; secondLength >>= 1, ++k)
        if (secondLength & 1u) shift = multiplyModP(kPowers[k & 31u], shift);
    return multiplyModP(shift, first) ^ second;
}

void Crc32::update(const void* data, std::size_t count) {
#ifdef VERTULAN_HAVE_ZLIB
    // zlib's kernel is the same CRC, only faster; it keeps the register inverted.
    if (count > 0) reg_ = ~std::uint32_t(crc32_z(~reg_, static_cast<const Bytef*>(data), count));
#else
    updateSliced(data, count);
#endif
}

void Crc32::updateSliced(const void* data, std::size_t count) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint32_t c = reg_;
    while (count >= 8) {
        std::uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= c;
        c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
            kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
            kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
        p += 8;
        count -= 8;
    }
    while (count--) c = kTables[0][(c ^ *p++) & 0xFFu] ^ (c >> 8);
    reg_ = c;
}

std::uint32_t crc32Of(const void* data, std::size_t count) {
    Crc32 crc;
    crc.update(data, count);
    return crc.result();
}

std::string crcText(std::uint32_t crc) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i, crc >>= 4) text[std::size_t(i)] = kDigits[crc & 0xFu];
    return text;
}

namespace {

constexpr std::size_t kChunk = std::size_t(1) << 20;

// The CRC of [from, to) of an open file, or of [from, end of file) when `to`
// is negative; `shortRange` is set when the file ended before `to`.
std::optional<std::uint32_t> rangeCrc(FileIo& io, int fd, std::int64_t from, std::int64_t to, bool* shortRange,
                                      const std::atomic<bool>* stop) {
    // Where memory is short (ulimit -v), a small buffer on the stack does.
    std::unique_ptr<unsigned char[]> big(new (std::nothrow) unsigned char[kChunk]);
    unsigned char small[std::size_t(1) << 16];
    unsigned char* const buffer = big ? big.get() : small;
    const std::size_t chunk = big ? kChunk : sizeof small;
    Crc32 crc;
    std::int64_t at = from;
    while (to < 0 || at < to) {
        if (stop && stop->load()) return std::nullopt;
        const std::size_t want = to < 0 ? chunk : std::size_t(std::min<std::int64_t>(std::int64_t(chunk), to - at));
        const ssize_t n = readAt(io, fd, buffer, want, at);
        if (n < 0) return std::nullopt;
        if (n == 0) {
            if (shortRange && to >= 0) *shortRange = true;
            break;
        }
        crc.update(buffer, std::size_t(n));
        at += n;
    }
    return crc.result();
}

}  // namespace

std::optional<std::uint32_t> fileCrc(FileIo& io, int fd, std::int64_t offset, const std::atomic<bool>* stop) {
    const std::int64_t from = offset < 0 ? 0 : offset;
    // An offset at or past the end is the empty range, however far past.
    const std::int64_t size = io.size(fd);
    if (size >= 0 && from >= size) return 0u;
#ifdef VERTULAN_HAVE_ZLIB
    // A big file is read in a few parts at once and their CRCs combined.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int parts = int(std::min<unsigned>(cores, 4));
    if (parts > 1 && size - from >= (std::int64_t(64) << 20)) {
        const std::int64_t part = (size - from) / parts;
        std::vector<std::optional<std::uint32_t>> crcs(static_cast<std::size_t>(parts));
        std::vector<char> shortRange(static_cast<std::size_t>(parts), 0);
        std::vector<std::thread> threads;
        // No thread to spare (a limit on memory or processes): one thread
        // reads it all.
        bool starved = false;
        try {
            for (int i = 0; i < parts; ++i) {
                const std::int64_t a = from + part * i, b = i + 1 == parts ? -1 : a + part;
                threads.emplace_back([&, i, a, b] {
                    bool s = false;
                    crcs[std::size_t(i)] = rangeCrc(io, fd, a, b, &s, stop);
                    shortRange[std::size_t(i)] = s;
                });
            }
        } catch (const std::system_error&) {
            starved = true;
        }
        for (std::thread& t : threads) t.join();
        if (starved) return rangeCrc(io, fd, from, -1, nullptr, stop);
        bool whole = true;
        for (int i = 0; i < parts; ++i) {
            if (!crcs[std::size_t(i)]) return std::nullopt;
            whole = whole && !shortRange[std::size_t(i)];
        }
        // The last part read to the end of the file; its length is what it
        // read, which holds while the size stayed as it was.
        if (whole && io.size(fd) == size) {
            std::uint32_t crc = crcs[0].value();
            for (int i = 1; i < parts; ++i) {
                const std::int64_t len = i + 1 == parts ? size - from - part * (parts - 1) : part;
                crc = crc32Combine(crc, crcs[std::size_t(i)].value(), std::uint64_t(len));
            }
            return crc;
        }
    }
#endif
    return rangeCrc(io, fd, from, -1, nullptr, stop);
}

std::optional<std::string> sGet_CRC32(const std::filesystem::path& path, std::int64_t offset, FileIo& io) {
    const int fd = io.open(path, O_RDONLY, 0);
    if (fd < 0) return std::nullopt;
    const std::optional<std::uint32_t> crc = fileCrc(io, fd, offset);
    io.close(fd);
    if (!crc) return std::nullopt;
    return crcText(*crc);
}

}  // namespace vertulan
