#include "generator/crc32.h"

#include <fcntl.h>

#include <array>
#include <cstring>
#include <memory>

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

}  // namespace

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

std::optional<std::string> sGet_CRC32(const std::filesystem::path& path, std::int64_t offset, FileIo& io) {
    const int fd = io.open(path, O_RDONLY, 0);
    if (fd < 0) return std::nullopt;
    constexpr std::size_t kChunk = 1 << 20;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk]);
    Crc32 crc;
    std::int64_t at = offset < 0 ? 0 : offset;
    bool ok = true;
    for (;;) {
        const ssize_t n = readAt(io, fd, buffer.get(), kChunk, at);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        crc.update(buffer.get(), std::size_t(n));
        at += n;
    }
    io.close(fd);
    if (!ok) return std::nullopt;
    return crcText(crc.result());
}

}  // namespace vertulan
