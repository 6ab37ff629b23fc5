/*
 * Converts text between Windows-1251 and UTF-8 by way of Unicode code points. ASCII and the main
 * Cyrillic block are mapped by arithmetic, the 64 bytes between them through kHigh, which the
 * reverse direction searches linearly. Going to UTF-8, a table built on the first call holds the
 * ready bytes of each 1251 byte; coming back, each sequence is decoded, checked and looked up,
 * with '?' for what fails.
 */
#include "core/cp1251.h"

#include <array>
#include <cstring>
#include <string>

namespace vertulan {
namespace {

// Bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F in order.
constexpr std::array<char32_t, 64> kHigh{
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        // U+0410 gives 0xC0 | 0x10 = 0xD0 here and 0x80 | 0x10 = 0x90 next.
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 sequence at `i`; returns U+FFFD (advancing one byte) on a malformed one.
char32_t nextUtf8(std::string_view s, std::size_t& i, bool& malformed) {
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra = b0 >= 0xF0 && b0 < 0xF5 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC2 && b0 < 0xE0 ? 1 : -1;
    // A sequence cut off by the end of the text is malformed too; this test keeps the loop below
    // inside the view.
    if (extra < 0 || i + extra >= s.size()) {
        malformed = true;
        ++i;
        return 0xFFFD;
    }
    char32_t c = b0 & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            malformed = true;
            // Only the lead byte is skipped, so the byte that broke the sequence is read afresh:
            // D0 41 becomes "?A" and the letter is kept.
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (b & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms (E0 80 80 would give 0, below the 0x800 a three-byte sequence starts
    // at), values past the end of Unicode, and surrogates.
    if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        malformed = true;
        ++i;
        return 0xFFFD;
    }
    i += extra + 1;
    return c;
}

}  // namespace

char32_t cp1251_to_unicode(unsigned char byte) {
    if (byte < 0x80) return byte;
    if (byte >= 0xC0) return 0x0410 + (byte - 0xC0);
    return kHigh[byte - 0x80];
}

int unicode_to_cp1251(char32_t ch) {
    if (ch < 0x80) return int(ch);
    if (ch >= 0x0410 && ch <= 0x044F) return int(0xC0 + (ch - 0x0410));
    // kHigh holds U+FFFD in the slot of 0x98, so without this test the search would return 0x98
    // for it.
    if (ch == 0xFFFD) return -1;
    for (std::size_t k = 0; k < kHigh.size(); ++k)
        if (kHigh[k] == ch) return int(0x80 + k);
    return -1;
}

bool cp1251_can_encode(char32_t ch) { return unicode_to_cp1251(ch) >= 0; }

namespace {

// The UTF-8 bytes of every 1251 byte (one to three), their count in the last.
struct Utf8Of {
    std::array<std::array<char, 4>, 256> bytes{};
    Utf8Of() {
        for (int b = 0; b < 256; ++b) {
            std::string s;
            appendUtf8(s, cp1251_to_unicode(static_cast<unsigned char>(b)));
            for (std::size_t k = 0; k < s.size(); ++k) bytes[std::size_t(b)][k] = s[k];
            // Every character of 1251 lies below U+10000 and takes at most three bytes, which
            // leaves the fourth free for the count.
            bytes[std::size_t(b)][3] = char(s.size());
        }
    }
};

}  // namespace

std::string cp1251_to_utf8(std::string_view text) {
    static const Utf8Of table;
    // Its length first, then the bytes through a pointer (three copied each
    // time, the room for them kept past the end until the last).
    std::size_t length = 0;
    for (const char c : text) length += std::size_t(table.bytes[static_cast<unsigned char>(c)][3]);
    // Each copy writes three bytes even for a one-byte character, so the last may run two past the
    // text: "A" has length 1 and needs a buffer of 3.
    std::string out(length + 2, '\0');
    char* p = out.data();
    for (const char c : text) {
        const std::array<char, 4>& u = table.bytes[static_cast<unsigned char>(c)];
        std::memcpy(p, u.data(), 3);
        // Moves by the real count, so the next copy overwrites the surplus bytes; the final resize
        // drops those after the last character.
        p += u[3];
    }
    out.resize(length);
    return out;
}

std::string utf8_to_cp1251(std::string_view utf8, bool* lossless) {
    std::string out;
    // Each pass consumes at least one byte and appends exactly one, so the result never outgrows
    // the input.
    out.reserve(utf8.size());
    bool lost = false;
    for (std::size_t i = 0; i < utf8.size();) {
        bool malformed = false;
        char32_t c = nextUtf8(utf8, i, malformed);
        int b = malformed ? -1 : unicode_to_cp1251(c);
        if (b < 0) {
            lost = true;
            out += '?';
        } else {
            out += char(b);
        }
    }
    if (lossless) *lossless = !lost;
    return out;
}

}  // namespace vertulan
