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

// The file's bytes for the used slots of a table.
std::string writeAlgorithm(const std::vector<Block>& blocks);

struct AlgorithmText {
    std::vector<Block> blocks;      // at most kTableSlots
    std::vector<Message> notices;   // what the user should hear (lines beyond the table, ...)
};

// Reads the bytes of a file as the window's load does: the text ends at the first
// zero byte, every CR and LF ends a line, lines are trimmed, blank lines and lines
// made only of ";" are skipped, a line shorter than 10 characters ends the load,
// any run of ";" between fields becomes ";;;", a line whose type code is the
// free-slot mark "-1" ends the load like a short line. Never fails.
AlgorithmText readAlgorithm(std::string_view bytes);

struct LoadResult {
    bool ok = false;                // false: nothing could be read, `error` says why
    Message error;
    AlgorithmText text;
};

// Files bigger than this are refused rather than read into memory.
inline constexpr std::uintmax_t kMaxAlgorithmFileSize = 256ull * 1024 * 1024;

LoadResult loadAlgorithmFile(const std::filesystem::path& path);

struct SaveResult {
    bool ok = false;
    Message error;  // set when !ok
};

// Writes the file through a temporary file in the same folder renamed over
// the target, so a failed save leaves the old file as it was.
SaveResult saveAlgorithmFile(const std::filesystem::path& path, const std::vector<Block>& blocks);

// A path in messages: UTF-8 file system names shown in 1251.
std::string displayPath(const std::filesystem::path& path);

}  // namespace vertulan
