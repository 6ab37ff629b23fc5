#pragma once
// A Kaitai Struct description (.ksy, YAML) of the file that a run of a
// prepared algorithm writes with the given options: a field per data block,
// a user type per cycle, the CRC texts as 8-character ASCII fields.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "algorithm/block.h"
#include "generator/program.h"

namespace vertulan {

struct LayoutOptions {
    bool crcBegin = false;
    bool crcEnd = false;
    bool nullTerminator = false;
    bool recordNumbers = false;
    bool bigEndian = false;
    std::string id;      // meta id (see kaitaiId)
    std::string title;   // UTF-8: what the description is of
    std::int64_t maxFileSize = 2147483647;
};

struct KaitaiLayout {
    std::string ksy;                 // UTF-8 YAML
    // UTF-8: what the description cannot say exactly, also in its doc.
    std::vector<std::string> notes;
};

// `blocks` are the table's blocks the program was prepared from (for the docs).
KaitaiLayout kaitaiLayout(const Program& program, const std::vector<Block>& blocks, const LayoutOptions& options);

// A Kaitai identifier from a name (UTF-8): "vertulan_" and the name with
// Cyrillic transliterated, other characters as "_", lower case; so it never
// meets a name of the layout, of a runtime or of a target language.
std::string kaitaiId(std::string_view utf8Name);

}  // namespace vertulan
