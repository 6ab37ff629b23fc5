#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/cp1251.h"

using namespace vertulan;

namespace {

// What iconv makes of one byte, or nullopt when it refuses it.
std::optional<std::string> iconvByte(unsigned char byte) {
    char path[] = "/tmp/vertulan_cp1251_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return std::nullopt;
    FILE* f = fdopen(fd, "wb");
    std::fputc(byte, f);
    std::fclose(f);
    std::string cmd = std::string("iconv -f CP1251 -t UTF-8 ") + path + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    int c;
    while ((c = std::fgetc(p)) != EOF) out += char(c);
    // pclose waits for the command and returns its status, which is how a byte refused by iconv is
    // recognised.
    int status = pclose(p);
    std::remove(path);
    if (status != 0) return std::nullopt;
    return out;
}

TEST(Cp1251, MatchesIconvOverAllBytes) {
    // Without iconv each command would fail, and each byte would be mistaken for a refused one.
    if (std::system("command -v iconv >/dev/null 2>&1") != 0) GTEST_SKIP() << "iconv not installed";
    // Starts at 1, so the zero byte isn't compared.
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, char(b));
        auto expected = iconvByte(static_cast<unsigned char>(b));
        if (!expected) {
            // Bytes that name no character decode to U+FFFD and cannot be encoded back.
            EXPECT_EQ(cp1251_to_unicode(static_cast<unsigned char>(b)), U'\uFFFD') << b;
            continue;
        }
        EXPECT_EQ(cp1251_to_utf8(byte), *expected) << "byte " << b;
        // Starts at the opposite of the expected value, so the check passes only if the call
        // writes the flag.
        bool lossless = false;
        EXPECT_EQ(utf8_to_cp1251(*expected, &lossless), byte) << "byte " << b;
        EXPECT_TRUE(lossless);
    }
}

// A text of every byte, each several times and in every order of neighbours,
// is the UTF-8 of each byte in turn.
TEST(Cp1251, ATextIsTheUtf8OfEachOfItsBytes) {
    std::string text, expected;
    for (int round = 0; round < 3; ++round)
        for (int k = 0; k < 256; ++k) {
            const int b = round == 1 ? 255 - k : (k * 37 + round) % 256;
            text += char(b);
            expected += cp1251_to_utf8(std::string(1, char(b)));
        }
    EXPECT_EQ(cp1251_to_utf8(text), expected);
    EXPECT_EQ(cp1251_to_utf8(""), "");
    EXPECT_EQ(cp1251_to_utf8(W("Начало ЦИКЛа")), "Начало ЦИКЛа");
    EXPECT_EQ(cp1251_to_utf8("\x98\xB9"), "\xEF\xBF\xBD\xE2\x84\x96");  // no character, and "№"
}

TEST(Cp1251, FixedTexts) {
    EXPECT_EQ(W("№раза"), "\xB9\xF0\xE0\xE7\xE0");
    EXPECT_EQ(W("Начало ЦИКЛа"), "\xCD\xE0\xF7\xE0\xEB\xEE \xD6\xC8\xCA\xCB\xE0");
    EXPECT_EQ(W("Ёё"), "\xA8\xB8");
}

TEST(Cp1251, UnencodableAndMalformedBecomeQuestionMarks) {
    struct Case {
        std::string utf8;
        std::string expected;
    };
    // A well-formed character gives one question mark whatever its length, while the malformed
    // sequences here give one per byte: ED A0 80 becomes three. The first literal is split because
    // "b" would otherwise be read as another hex digit of \xAD.
    const Case cases[] = {
        {"a\xE4\xB8\xAD" "b", "a?b"},      // a CJK character
        {"\xF0\x9F\x98\x80", "?"},         // an emoji
        {"\xC3", "?"},                     // truncated sequence
        {"\xC0\xAF", "??"},                // overlong form
        {"\xED\xA0\x80", "???"},           // surrogate
    };
    for (const auto& c : cases) {
        bool lossless = true;
        EXPECT_EQ(utf8_to_cp1251(c.utf8, &lossless), c.expected);
        EXPECT_FALSE(lossless);
    }
    // U+4E2D is the character E4 B8 AD from the first case; U+2116 is the sign encoded as B9
    // above.
    EXPECT_FALSE(cp1251_can_encode(U'\u4E2D'));
    EXPECT_TRUE(cp1251_can_encode(U'\u2116'));
}

}  // namespace
