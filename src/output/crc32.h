#pragma once
// CRC-32 of IEEE 802.3 (the ZIP and PNG one) and its 8-character text form.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "output/file_io.h"

namespace vertulan {

class Crc32 {
public:
    // Runs the register over `count` bytes (zlib's kernel when it is there).
    void update(const void* data, std::size_t count);
    // The same with the built-in slice-by-8 kernel.
    void updateSliced(const void* data, std::size_t count);
    std::uint32_t result() const { return ~reg_; }
    void reset() { reg_ = 0xFFFFFFFFu; }
    // Goes on from the CRC `crc` of the bytes so far.
    void restart(std::uint32_t crc) { reg_ = ~crc; }

private:
    std::uint32_t reg_ = 0xFFFFFFFFu;
};

// The CRC of a whole buffer.
std::uint32_t crc32Of(const void* data, std::size_t count);

// The CRC of two parts one after the other from the CRCs of the parts and the
// length of the second (zlib's crc32_combine64, whose length is 32 bits on
// 64-bit Windows).
std::uint32_t crc32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength);

// Eight upper-case hexadecimal digits, leading zeros kept.
std::string crcText(std::uint32_t crc);

// The CRC text of the bytes of `path` from `offset` to the end; an offset at or
// past the end is the empty range, "00000000". Empty when the file cannot be
// opened or a read fails: no made-up value.
std::optional<std::string> sGet_CRC32(const std::filesystem::path& path, std::int64_t offset,
                                      FileIo& io = systemIo());

// The same for a file already open (read through `fd`, which stays open);
// empty too once `stop` is set, which is looked at between chunks.
std::optional<std::uint32_t> fileCrc(FileIo& io, int fd, std::int64_t offset,
                                     const std::atomic<bool>* stop = nullptr);

}  // namespace vertulan
