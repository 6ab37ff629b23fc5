#pragma once
// The algorithm file (.vrl): one line per block, type code + record + CR LF,
// Windows-1251, no header; an empty table is a zero-byte file.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "algorithm/block_table.h"
#include "core/message.h"

namespace vertulan {

// The file's bytes for the used slots of a table: each block's line is its type
// code followed by its record, except where the loader would read that line
// back as something else (see lineOfBlock).
std::string writeAlgorithm(const std::vector<Block>& blocks);

// The line (without CR LF) that stands for a block in the file. Whatever the
// loader reads, written with this line, reads back as the same block: a line
// that would be shorter than 10 characters gets a longer run of ";" after its
// type code, and an empty type code or value is written as a blank between
// ";" runs. Other blocks are written as type code + record, byte for byte.
std::string lineOfBlock(const Block& block);

struct AlgorithmText {
    std::vector<Block> blocks;      // at most kTableSlots
    std::vector<Message> notices;   // what the user should hear (lines beyond the table, ...)
    std::vector<std::string> lines; // when asked for: each block's line as the file holds it, untrimmed
};

// Reads the bytes of a file as the window's load does: the text ends at the first
// zero byte, every CR and LF ends a line, lines are trimmed, blank lines and lines
// made only of ";" are skipped, a line shorter than 10 characters ends the load,
// any run of ";" between fields becomes ";;;", a line whose type code is the
// free-slot mark "-1" ends the load like a short line. Never fails.
// `keepLines` keeps the line each block was read from (check tells by them
// what the reading trimmed).
AlgorithmText readAlgorithm(std::string_view bytes, bool keepLines = false);

struct LoadResult {
    bool ok = false;                // false: nothing could be read, `error` says why
    Message error;
    AlgorithmText text;
};

// Files bigger than this are refused rather than read into memory.
inline constexpr std::uintmax_t kMaxAlgorithmFileSize = 256ull * 1024 * 1024;

LoadResult loadAlgorithmFile(const std::filesystem::path& path, bool keepLines = false);

struct SaveResult {
    bool ok = false;
    Message error;  // set when !ok
};

// Writes the file through a temporary file in the same folder renamed over
// the target, or in place where a rename would not do (see file_replace.h),
// so a failed save leaves the old file as it was.
SaveResult saveAlgorithmFile(const std::filesystem::path& path, const std::vector<Block>& blocks);

// A path in messages: UTF-8 file system names shown in 1251.
std::string displayPath(const std::filesystem::path& path);

}  // namespace vertulan
