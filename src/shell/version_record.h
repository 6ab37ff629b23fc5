#pragma once
// The program's version record: the same tree of nodes as a Windows version
// resource (a fixed part, string tables keyed by language and code page, and
// the translation list), built into the program on every platform and read
// back by path, so the caption follows from the record the build made.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vertulan {

struct VersionRecordFields {
    std::uint16_t fileVersion[4] = {0, 0, 0, 0};
    std::uint16_t language = 0x0419;   // Russian
    std::uint16_t codePage = 0x04E3;   // 1251
    // Name and value pairs of the one string table, ASCII texts.
    std::vector<std::pair<std::string, std::string>> strings;
};

// The record's bytes in the layout of a version resource (little-endian,
// 32-bit aligned nodes, UTF-16 keys and string values).
std::vector<std::uint8_t> buildVersionRecord(const VersionRecordFields& fields);

// The value bytes of the node at `path` ("\\VarFileInfo\\Translation",
// "\\StringFileInfo\\041904E3\\FileVersion"; "\\" is the fixed part), or
// nothing when the record has no such node or is malformed. For a string node
// the bytes are its UTF-16 characters without the terminating zero.
std::optional<std::vector<std::uint8_t>> queryVersionValue(std::span<const std::uint8_t> record,
                                                           std::string_view path);

// The file version text of a record, found through its first translation
// entry: part 0 the whole text, part n >= 1 its n-th dot-separated piece.
// Empty when the record has no translation entry, no such string or piece.
std::string versionPart(std::span<const std::uint8_t> record, int part);

}  // namespace vertulan
