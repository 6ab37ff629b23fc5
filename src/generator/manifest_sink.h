#pragma once
// What a run tells a description of itself while it writes: every value and
// text with its offset, block and passes. The manifest (src/describe) is one;
// the run knows only this face of it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "output/file_io.h"

namespace vertulan {

struct PreparedBlock;

class ManifestSink {
public:
    virtual ~ManifestSink() = default;

    // Opens the file as `how` says (a new one, or the one there, which the
    // caller empties).
    virtual bool open(const std::filesystem::path& path, const OpenHow& how) = 0;
    // The pass numbers of the enclosing cycles, outermost first, from 1.
    virtual void setPasses(const std::vector<std::int32_t>& passes) = 0;
    // The block whose values and texts follow.
    virtual void setBlock(const PreparedBlock& block) = 0;
    // `count` bytes of whole values of the current block at file offset `offset`.
    virtual void numbers(std::int64_t offset, const unsigned char* bytes, std::size_t count) = 0;
    // The same for `block`, which becomes the current block.
    virtual void numbers(const PreparedBlock& block, std::int64_t offset, const unsigned char* bytes,
                         std::size_t count) = 0;
    // One text of the current block (terminator and record number included).
    virtual void text(std::int64_t offset, const char* data, std::size_t size) = 0;
    // A CRC text (a text of no block).
    virtual void crc(std::int64_t offset, std::string_view text) = 0;
    // One value of a bit field of the current block: `width` bits from bit
    // `bit` (0 = the most significant) of the byte at `offset` on, over
    // `size` bytes; `littleEndian`: a field of whole bytes, its bytes reversed.
    virtual void bits(std::int64_t offset, std::size_t size, int bit, int width, bool littleEndian,
                      std::uint64_t value) {
        (void)offset, (void)size, (void)bit, (void)width, (void)littleEndian, (void)value;
    }
    // The output file holds the bytes below `offset` as described.
    virtual void verified(std::int64_t offset) = 0;

    // Lines of bytes the output has not verified yet, and how many of them a
    // writer lets wait at most (each takes a few dozen bytes until its flush).
    virtual std::size_t unverifiedLines() const = 0;
    static constexpr std::size_t kMaxUnverifiedLines = 32768;
    // A write failed: the description is incomplete.
    virtual bool failed() const = 0;

    // Ends the description for the output file as it is now. False when a
    // write failed.
    virtual bool finish(const std::filesystem::path& output, bool allVerified) = 0;
    // Closes it without ending it (its output file was deleted, or it failed).
    virtual void close() = 0;
};

// Makes the description a run writes when its options name a manifest file.
using ManifestMaker = std::function<std::unique_ptr<ManifestSink>(FileIo& io)>;

}  // namespace vertulan
