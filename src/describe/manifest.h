#pragma once
// The manifest of a run: one JSON line per value or text written, in file
// order (but for computed values, whose line comes once the value is known),
// made from the bytes as they go into the output buffer:
//
//   {"offset":0,"size":8,"kind":"crc","text":"00000000"}
//   {"offset":8,"size":4,"kind":"number","block":1,"pass":[1,3],"type":"Unsigned Int","value":"17"}
//   {"offset":12,"size":6,"kind":"text","block":4,"pass":[2],"type":"AnsiString","text":"...","hex":"cff0e8e2e5f2"}
//
// Lines go out through a buffer of their own. The lines of bytes that the
// output has not verified yet are remembered, so that after a failed run they
// can be made again from what the output file really holds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "generator/manifest_sink.h"
#include "output/file_io.h"
#include "output/value_codec.h"

namespace vertulan {

struct PreparedBlock;

class Manifest final : public ManifestSink {
public:
    static constexpr std::size_t kBufferSize = std::size_t(1) << 20;

    explicit Manifest(FileIo& io = systemIo());
    ~Manifest();
    Manifest(const Manifest&) = delete;
    Manifest& operator=(const Manifest&) = delete;

    // Opens the file as `how` says (a new one, or the one there, which the
    // caller empties).
    bool open(const std::filesystem::path& path, const OpenHow& how) override;
    const std::filesystem::path& path() const { return path_; }

    // The pass numbers of the enclosing cycles, outermost first, from 1.
    void setPasses(const std::vector<std::int32_t>& passes) override;
    // The block whose values and texts follow.
    void setBlock(const PreparedBlock& block) override;

    // `count` bytes of whole values of the current block at file offset `offset`.
    void numbers(std::int64_t offset, const unsigned char* bytes, std::size_t count) override;
    // The same for `block`, which becomes the current block.
    void numbers(const PreparedBlock& block, std::int64_t offset, const unsigned char* bytes, std::size_t count) override;
    // One text of the current block (terminator and record number included).
    void text(std::int64_t offset, const char* data, std::size_t size) override;
    // A CRC text (a text of no block).
    void crc(std::int64_t offset, std::string_view text) override;
    // One value of a bit field: ,"kind":"bits","bit":B,"bits":N (and
    // ,"order":"le" for a field of whole bytes reversed) with its value.
    void bits(std::int64_t offset, std::size_t size, int bit, int width, bool littleEndian,
              std::uint64_t value) override;
    // The output file holds the bytes below `offset` as described.
    void verified(std::int64_t offset) override;

    // Lines of bytes the output has not verified yet, and how many of them a
    // writer lets wait at most (each takes a few dozen bytes until its flush).
    std::size_t unverifiedLines() const override { return items_.size() - head_; }

    // A write of the manifest failed: it is incomplete.
    bool failed() const override { return failed_; }

    // Ends the manifest for the output file as it is now: the CRC text at the
    // beginning as the file holds it and, unless every byte was verified, the
    // lines of the unverified bytes made again from the file (a value the file
    // holds only in part gets "cut":true and its bytes). False when a write failed.
    bool finish(const std::filesystem::path& output, bool allVerified) override;
    // Closes the manifest without ending it (its output file was deleted, or
    // it failed); where it lies is its OutputTarget's matter.
    void close() override;

private:
    enum class Kind : std::uint8_t { Number, Text, Crc, Bits };
    // A text that goes into lines, with room after it: it is copied in whole
    // pieces of 16 bytes (the line's buffer has that room after its end too).
    class Part {
    public:
        void assign(std::string_view text) {
            bytes_.clear();
            bytes_.reserve(text.size() + kPiece);
            bytes_.append(text);
            bytes_.append(kPiece, '\0');
        }
        std::size_t size() const { return bytes_.size() - kPiece; }
        // Copies `n` of its bytes from `at` on to p; the bytes after them up
        // to the next 16 are spoiled.
        char* put(char* p, std::size_t at, std::size_t n) const {
            const char* const from = bytes_.data() + at;
            for (std::size_t i = 0; i < n; i += kPiece) std::memcpy(p + i, from + i, kPiece);
            return p + n;
        }
        char* put(char* p) const { return put(p, 0, size()); }
        static constexpr std::size_t kPiece = 16;

    private:
        std::string bytes_ = std::string(kPiece, '\0');
    };
    static constexpr std::size_t kSpare = 64;  // room after the buffer's end

    // What the lines of one block share, made the first time it writes: in
    // one text ,"size":W,"kind":"number" ,"block":B,"pass":[ ],"type":"T" ,"value":"
    // (the first part for numbers only), and where each part begins.
    struct BlockMeta {
        const WriterRow* row = nullptr;
        bool isSigned = false;
        bool fixed = false;         // every value the same: its text is kept
        std::uint8_t lastSize = 0;  // 0: none kept yet
        std::uint32_t before = 0;   // ,"block":B,"pass":[
        std::uint32_t middle = 0;   // ],"type":"T"
        std::uint32_t after = 0;    // the size of that part
        Part text;
        // The last value of a fixed block and the end of its line from there.
        unsigned char lastBytes[16] = {};
        char lastText[48] = {};
    };
    static constexpr std::uint32_t kNoBlock = UINT32_MAX;
    void makeBlockMeta(const PreparedBlock& block);
    // ,"block":B,"pass":[...],"type":"T" of a block's line (nothing without one).
    std::size_t metaSize(const BlockMeta* m, std::uint32_t passes) const;
    char* putMeta(char* p, const BlockMeta* m, std::uint32_t passes) const;
    const BlockMeta* metaOf(std::uint32_t slot) const { return slot == kNoBlock ? nullptr : blockMetas_[slot].get(); }
    struct Item {
        std::int64_t offset;
        std::uint64_t line;       // position of its first line in the manifest
        std::uint32_t size;
        std::uint32_t block;      // its BlockMeta, or kNoBlock
        std::uint32_t passes;     // its pass numbers in passTexts_
        Kind kind;
        // Bits: where the field's bits begin, how many, and whether its whole bytes are reversed.
        std::uint8_t bit = 0;
        std::uint8_t width = 0;
        bool littleEndian = false;
    };
    void bitsLine(std::int64_t offset, std::size_t size, int bit, int width, bool littleEndian, std::uint64_t value,
                  const BlockMeta* meta, std::uint32_t passes);

    // Room for `n` bytes of lines (and kSpare after them).
    char* reserve(std::size_t n) { return used_ + n > limit_ ? reserveAfterWrite(n) : buffer_.data() + used_; }
    char* reserveAfterWrite(std::size_t n);
    void commit(char* end) { used_ = std::size_t(end - buffer_.data()); }
    bool writeOut();
    std::uint64_t position() const { return written_ + used_; }
    void remember(std::int64_t offset, std::size_t size, Kind kind);

    // The offset of a line: counted on from the one before where it is near.
    char* putOffset(char* p, std::int64_t offset);
    void numberLines(std::int64_t offset, const unsigned char* bytes, std::size_t count, BlockMeta& meta,
                     std::uint32_t passes);
    void textLine(std::int64_t offset, const char* data, std::size_t size, const BlockMeta* meta,
                  std::uint32_t passes);
    void crcLine(std::int64_t offset, std::string_view text);
    void cutLine(std::int64_t offset, const char* data, std::size_t size, const BlockMeta* meta,
                 std::uint32_t passes, Kind kind);
    bool truncateTo(std::uint64_t position);
    void patch(std::uint64_t position, const char* data, std::size_t size);

    FileIo& io_;
    std::filesystem::path path_;
    int fd_ = -1;
    std::vector<char> buffer_;
    std::size_t limit_ = kBufferSize;  // what it holds before it is written
    std::size_t used_ = 0;
    std::uint64_t written_ = 0;
    bool failed_ = false;

    std::int64_t lastOffset_ = -1;
    char offsetText_[32] = {};
    std::uint8_t offsetSize_ = 0;

    std::vector<std::int32_t> passes_;
    // The descriptions of the blocks by their index (a run's blocks have
    // distinct ones), and the pass numbers as the lines not verified yet show
    // them (the first passCount_; the others keep their room for the next ones).
    std::vector<std::unique_ptr<BlockMeta>> blockMetas_;
    std::uint32_t current_ = kNoBlock;
    std::vector<Part> passTexts_{Part()};
    std::size_t passCount_ = 1;
    std::uint32_t currentPasses_ = 0;

    std::vector<Item> items_;     // lines not verified yet, from head_ on
    std::size_t head_ = 0;
    std::int64_t verified_ = 0;
    bool crcAtBeginning_ = false;
    std::uint64_t crcBeginningText_ = 0;  // position of its eight characters
};

// The manifest a run writes (GenerationRun::setManifestMaker).
std::unique_ptr<ManifestSink> makeManifest(FileIo& io);

}  // namespace vertulan
