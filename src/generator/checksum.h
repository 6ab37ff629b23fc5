#pragma once
// The checksums a block can carry ("Контрольная сумма"): one table of the
// algorithms, with the parameters of the public catalogue of parametrised CRC
// algorithms for the CRCs, and an incremental state that takes the bytes in
// pieces of any length and gives the value at the end.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "output/crc32.h"

namespace vertulan {

enum class ChecksumKind : std::uint8_t {
    Crc,       // a CRC of the catalogue's model (refin equal to refout)
    Internet,  // RFC 1071: the ones' complement of the ones' complement sum of big-endian 16-bit words
    Sum8,      // the bytes' sum modulo 256
    Xor8,      // the bytes' exclusive or
};

struct ChecksumAlgorithm {
    std::string_view name;  // as the record names it (ASCII)
    int width;              // bytes of the value, and so of the type that holds it
    ChecksumKind kind;
    // The catalogue's parameters. For the CRCs they define the algorithm; for
    // the others `bits` is the width in bits and `check` the value over the
    // nine bytes "123456789", the rest zero.
    int bits;
    std::uint32_t poly;
    std::uint32_t init;
    bool refin;
    bool refout;
    std::uint32_t xorout;
    std::uint32_t check;
};

using CK = ChecksumKind;
inline constexpr std::array<ChecksumAlgorithm, 10> kChecksums{{
    {"CRC-16/CCITT-FALSE", 2, CK::Crc, 16, 0x1021, 0xFFFF, false, false, 0x0000, 0x29B1},
    {"CRC-16/MODBUS", 2, CK::Crc, 16, 0x8005, 0xFFFF, true, true, 0x0000, 0x4B37},
    {"CRC-16/X-25", 2, CK::Crc, 16, 0x1021, 0xFFFF, true, true, 0xFFFF, 0x906E},
    {"CRC-16/XMODEM", 2, CK::Crc, 16, 0x1021, 0x0000, false, false, 0x0000, 0x31C3},
    {"CRC-16/MCRF4XX", 2, CK::Crc, 16, 0x1021, 0xFFFF, true, true, 0x0000, 0x6F91},
    {"CRC-32", 4, CK::Crc, 32, 0x04C11DB7, 0xFFFFFFFF, true, true, 0xFFFFFFFF, 0xCBF43926},
    {"CRC-32C", 4, CK::Crc, 32, 0x1EDC6F41, 0xFFFFFFFF, true, true, 0xFFFFFFFF, 0xE3069283},
    {"IP", 2, CK::Internet, 16, 0, 0, false, false, 0, 0xF62A},
    {"SUM-8", 1, CK::Sum8, 8, 0, 0, false, false, 0, 0xDD},
    {"XOR-8", 1, CK::Xor8, 8, 0, 0, false, false, 0, 0x31},
}};

// The row of the table whose name is `name`, byte for byte, or nullptr.
const ChecksumAlgorithm* findChecksum(std::string_view name);

// The names of the table, as a message lists them: "CRC-16/CCITT-FALSE, ..., XOR-8".
std::string_view checksumNames();

// The checksum of one run of bytes, fed in pieces: update() over each piece in
// order, then value(), which leaves the state as it is. The result is the
// same however the bytes are split (pieces of odd length too for "IP").
class ChecksumState {
public:
    // `algorithm` lives as long as the state: a row of kChecksums (the fast
    // kernels), or any other CRC of the catalogue's model (bit by bit).
    explicit ChecksumState(const ChecksumAlgorithm& algorithm);

    void reset();
    void update(const void* data, std::size_t count);
    // The value over everything since the start or the last reset(), in the
    // low `width` bytes.
    std::uint32_t value() const;

    const ChecksumAlgorithm& algorithm() const { return *algorithm_; }

private:
    enum class Path : std::uint8_t { Other, Reflected, Shifted, Crc32, Bitwise };
    const ChecksumAlgorithm* algorithm_;
    int row_;                // index into kChecksums, for the CRC tables; -1 for another CRC
    Path path_ = Path::Other;
    std::uint32_t reg_ = 0;  // CRC register: reflected, or shifted to the top bits; SUM-8, XOR-8
    std::uint64_t sum_ = 0;  // "IP": the ones' complement sum, folded now and then
    bool odd_ = false;       // "IP": an odd number of bytes so far
    Crc32 crc32_;            // "CRC-32": the output's kernel (zlib's where it is there)
};

// The checksum of a whole buffer.
std::uint32_t checksumOf(const ChecksumAlgorithm& algorithm, const void* data, std::size_t count);

}  // namespace vertulan
