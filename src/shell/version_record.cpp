/*
 * Builds and reads a version record, a tree of nodes that each hold a key, a value and child
 * nodes. buildVersionRecord makes the tree from the leaves up, because a parent contains the
 * finished bytes of its children. Reading goes down from the root: queryVersionValue follows a
 * path with readNode and findChild, and versionPart uses it twice, first for the language and code
 * page, then for the text stored under them.
 */
#include "shell/version_record.h"

#include <cstdio>

#include "core/cp1251.h"
#include "core/text.h"

namespace vertulan {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first, in put32 as well: 0xFEEF04BD is stored as BD 04 EF FE.
void put16(Bytes& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v & 0xFF));
    b.push_back(std::uint8_t(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, std::uint16_t(v & 0xFFFF));
    put16(b, std::uint16_t(v >> 16));
}
// Padding counts from the start of this buffer. It stays right inside a parent because node() puts
// each child at a multiple of four.
void align4(Bytes& b) {
    while (b.size() % 4)
        b.push_back(0);
}
// Each byte becomes one 16-bit unit without conversion, so the text has to be ASCII.
void putWide(Bytes& b, std::string_view ascii) {
    for (char c : ascii)
        put16(b, std::uint16_t(static_cast<unsigned char>(c)));
    put16(b, 0);
}

// One node: length, value length, type (1 text, 0 binary), key, value, children.
Bytes node(std::string_view key, const Bytes& value, std::uint16_t valueLength, bool text,
           const std::vector<Bytes>& children = {}) {
    Bytes b;
    put16(b, 0);  // length, patched below
    // Counted in 16-bit characters for a text and in bytes for binary data; the caller passes the
    // right unit.
    put16(b, valueLength);
    put16(b, text ? 1 : 0);
    putWide(b, key);
    align4(b);
    b.insert(b.end(), value.begin(), value.end());
    for (const Bytes& child : children) {
        align4(b);
        b.insert(b.end(), child.begin(), child.end());
    }
    // The length covers the padding inside the node but not that after it, which the parent adds.
    // "Translation" takes 6 + 24 bytes, is padded to 32 and ends at 36 with its 4-byte value. The
    // field has 16 bits, so a node must stay below 65536 bytes.
    b[0] = std::uint8_t(b.size() & 0xFF);
    b[1] = std::uint8_t(b.size() >> 8);
    return b;
}

// Does not check the range: the caller makes sure that at + 1 is inside `r`.
std::uint16_t get16(std::span<const std::uint8_t> r, size_t at) { return std::uint16_t(r[at] | (r[at + 1] << 8)); }

size_t aligned(size_t at) { return (at + 3) & ~size_t(3); }

// Both spans point into the record that was read, so that record must outlive the node.
struct Node {
    std::string key;                       // ASCII key (wider characters become '?')
    std::span<const std::uint8_t> value;
    std::span<const std::uint8_t> children;
};

// The node at the start of `r`, or nothing when its sizes do not fit.
std::optional<Node> readNode(std::span<const std::uint8_t> r) {
    if (r.size() < 6)
        return std::nullopt;
    const size_t length = get16(r, 0);
    const size_t valueLength = get16(r, 2);
    const bool text = get16(r, 4) == 1;
    // The minimum of 6 also makes findChild move forward at each step.
    if (length < 6 || length > r.size())
        return std::nullopt;
    r = r.first(length);
    Node n;
    size_t at = 6;
    for (;;) {
        if (at + 2 > r.size())
            return std::nullopt;
        const std::uint16_t c = get16(r, at);
        at += 2;
        if (c == 0)
            break;
        n.key.push_back(c < 128 ? char(c) : '?');
    }
    at = aligned(at);
    const size_t valueBytes = text ? valueLength * 2 : valueLength;
    // Rounding up can carry `at` past the end, so that is tested before the subtraction, which
    // would otherwise wrap around.
    if (at > r.size() || valueBytes > r.size() - at)
        return std::nullopt;
    n.value = r.subspan(at, valueBytes);
    at = aligned(at + valueBytes);
    n.children = at < r.size() ? r.subspan(at) : std::span<const std::uint8_t>{};
    return n;
}

// Returns the first child whose key matches, ignoring case. A child that cannot be read ends the
// search, since its length cannot be relied on to find the next one.
std::optional<Node> findChild(std::span<const std::uint8_t> children, std::string_view key) {
    size_t at = 0;
    while (at + 6 <= children.size()) {
        const auto child = readNode(children.subspan(at));
        if (!child)
            return std::nullopt;
        if (child->key.size() == key.size() &&
            std::equal(key.begin(), key.end(), child->key.begin(),
                       [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); }))
            return child;
        at = aligned(at + get16(children, at));
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::uint8_t> buildVersionRecord(const VersionRecordFields& f) {
    Bytes fixed;
    put32(fixed, 0xFEEF04BD);  // signature
    put32(fixed, 0x00010000);  // structure version
    put32(fixed, (std::uint32_t(f.fileVersion[0]) << 16) | f.fileVersion[1]);
    put32(fixed, (std::uint32_t(f.fileVersion[2]) << 16) | f.fileVersion[3]);
    put32(fixed, (std::uint32_t(f.fileVersion[0]) << 16) | f.fileVersion[1]);  // product version
    put32(fixed, (std::uint32_t(f.fileVersion[2]) << 16) | f.fileVersion[3]);
    put32(fixed, 0x3F);        // flags mask
    put32(fixed, 0);           // flags
    put32(fixed, 0x00040004);  // NT, Windows 32-bit
    put32(fixed, 1);           // application
    put32(fixed, 0);           // subtype
    put32(fixed, 0);           // date
    put32(fixed, 0);

    std::vector<Bytes> strings;
    for (const auto& [name, value] : f.strings) {
        Bytes v;
        putWide(v, value);
        // The length includes the closing zero that putWide adds.
        strings.push_back(node(name, v, std::uint16_t(value.size() + 1), true));
    }
    char tableKey[9];
    // Eight hexadecimal digits and the zero fill the array. versionPart forms the same key from
    // the Translation value, so the two formats must agree.
    std::snprintf(tableKey, sizeof tableKey, "%04X%04X", f.language, f.codePage);
    const Bytes table = node(tableKey, {}, 0, true, strings);
    const Bytes stringInfo = node("StringFileInfo", {}, 0, true, {table});

    Bytes translation;
    put16(translation, f.language);
    put16(translation, f.codePage);
    const Bytes var = node("Translation", translation, 4, false);
    const Bytes varInfo = node("VarFileInfo", {}, 0, true, {var});

    return node("VS_VERSION_INFO", fixed, std::uint16_t(fixed.size()), false, {stringInfo, varInfo});
}

// The path starts below the root, whose own key is not compared. The result is a copy and does not
// depend on the record's lifetime.
std::optional<std::vector<std::uint8_t>> queryVersionValue(std::span<const std::uint8_t> record,
                                                           std::string_view path) {
    auto current = readNode(record);
    if (!current)
        return std::nullopt;
    const StringList pieces = slSplit(path, "\\");
    for (const std::string& piece : pieces) {
        current = findChild(current->children, piece);
        if (!current)
            return std::nullopt;
    }
    std::vector<std::uint8_t> value(current->value.begin(), current->value.end());
    // A text value ends with its zero character, which is not part of the text.
    if (!pieces.empty() && pieces.front() == "StringFileInfo")
        while (value.size() >= 2 && value[value.size() - 1] == 0 && value[value.size() - 2] == 0)
            value.resize(value.size() - 2);
    return value;
}

std::string versionPart(std::span<const std::uint8_t> record, int part) {
    const auto translation = queryVersionValue(record, "\\VarFileInfo\\Translation");
    if (!translation || translation->size() < 4)
        return {};
    const auto& t = *translation;
    // Bytes 19 04 E3 04 give 0x0419 and 0x04E3, and so the table key "041904E3".
    const unsigned language = t[0] | (t[1] << 8);
    const unsigned codePage = t[2] | (t[3] << 8);
    char key[64];
    std::snprintf(key, sizeof key, "\\StringFileInfo\\%04X%04X\\FileVersion", language, codePage);
    const auto value = queryVersionValue(record, key);
    if (!value)
        return {};
    std::string text;
    for (size_t i = 0; i + 1 < value->size(); i += 2) {
        // A character that has no CP1251 code becomes '?'.
        const int byte = unicode_to_cp1251(char32_t((*value)[i] | ((*value)[i + 1] << 8)));
        text.push_back(byte < 0 ? '?' : char(byte));
    }
    if (part == 0)
        return text;
    const StringList pieces = slSplit(text, ".");
    if (part < 1 || size_t(part) > pieces.size())
        return {};
    return pieces[size_t(part) - 1];
}

}  // namespace vertulan
