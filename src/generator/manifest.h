#pragma once
// The manifest of a run: one JSON line per value or text written, in file
// order, made from the bytes as they go into the output buffer:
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
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "generator/file_io.h"
#include "generator/value_codec.h"

namespace vertulan {

struct PreparedBlock;

class Manifest {
public:
    static constexpr std::size_t kBufferSize = std::size_t(1) << 20;

    explicit Manifest(FileIo& io = systemIo());
    ~Manifest();
    Manifest(const Manifest&) = delete;
    Manifest& operator=(const Manifest&) = delete;

    // Opens the file as `how` says (a new one, or the one there, which the
    // caller empties).
    bool open(const std::filesystem::path& path, const OpenHow& how);
    const std::filesystem::path& path() const { return path_; }

    // The pass numbers of the enclosing cycles, outermost first, from 1.
    void setPasses(const std::vector<std::int32_t>& passes);
    // The block whose values and texts follow.
    void setBlock(const PreparedBlock& block);

    // `count` bytes of whole values of the current block at file offset `offset`.
    void numbers(std::int64_t offset, const unsigned char* bytes, std::size_t count);
    // One text of the current block (terminator and record number included).
    void text(std::int64_t offset, const char* data, std::size_t size);
    // A CRC text (a text of no block).
    void crc(std::int64_t offset, std::string_view text);
    // The output file holds the bytes below `offset` as described.
    void verified(std::int64_t offset);

    // Lines of bytes the output has not verified yet, and how many of them a
    // writer lets wait at most (each takes a few dozen bytes until its flush).
    std::size_t unverifiedLines() const { return items_.size() - head_; }
    static constexpr std::size_t kMaxUnverifiedLines = 32768;

    // A write of the manifest failed: it is incomplete.
    bool failed() const { return failed_; }

    // Ends the manifest for the output file as it is now: the CRC text at the
    // beginning as the file holds it and, unless every byte was verified, the
    // lines of the unverified bytes made again from the file (a value the file
    // holds only in part gets "cut":true and its bytes). False when a write failed.
    bool finish(const std::filesystem::path& output, bool allVerified);
    // Closes the manifest without ending it (its output file was deleted, or
    // it failed); where it lies is its OutputTarget's matter.
    void close();

private:
    enum class Kind : std::uint8_t { Number, Text, Crc };
    // The parts of a description that come from its block, made once a block.
    struct BlockText {
        std::string before;  // ,"block":B,"pass":[
        std::string after;   // ],"type":"T"
    };
    // ,"block":B,"pass":[...],"type":"T" of a block (nothing without one).
    struct Meta {
        const BlockText* block = nullptr;
        std::uint32_t passes = 0;  // its pass numbers in passTexts_
        const WriterRow* row = nullptr;
        bool isSigned = false;
    };
    std::size_t metaSize(const Meta& m) const;
    char* putMeta(char* p, const Meta& m) const;
    struct Item {
        std::int64_t offset;
        std::int64_t size;
        std::uint64_t line;       // position of its first line in the manifest
        std::uint32_t meta;
        Kind kind;
    };

    char* reserve(std::size_t n);
    void commit(char* end) { used_ = std::size_t(end - buffer_.data()); }
    bool writeOut();
    std::uint64_t position() const { return written_ + used_; }
    const Meta& currentMeta();
    void remember(std::int64_t offset, std::int64_t size, Kind kind);

    void numberLines(std::int64_t offset, const unsigned char* bytes, std::size_t count, const Meta& meta);
    void textLine(std::int64_t offset, const char* data, std::size_t size, const Meta& meta);
    void crcLine(std::int64_t offset, std::string_view text);
    void cutLine(std::int64_t offset, const char* data, std::size_t size, const Meta* meta, Kind kind);
    bool truncateTo(std::uint64_t position);
    void patch(std::uint64_t position, const char* data, std::size_t size);

    FileIo& io_;
    std::filesystem::path path_;
    int fd_ = -1;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    std::uint64_t written_ = 0;
    bool failed_ = false;

    const PreparedBlock* block_ = nullptr;
    std::vector<std::int32_t> passes_;
    bool metaStale_ = true;
    std::uint32_t current_ = 0;
    // The descriptions of the lines not verified yet, and their pass numbers
    // as the lines show them (the first passCount_; the others keep their
    // room for the next ones).
    std::vector<Meta> metas_;
    std::vector<std::string> passTexts_{std::string()};
    std::size_t passCount_ = 1;
    std::uint32_t currentPasses_ = 0;
    std::unordered_map<const PreparedBlock*, BlockText> blockTexts_;

    std::vector<Item> items_;     // lines not verified yet, from head_ on
    std::size_t head_ = 0;
    std::int64_t verified_ = 0;
    bool crcAtBeginning_ = false;
    std::uint64_t crcBeginningText_ = 0;  // position of its eight characters
};

}  // namespace vertulan
