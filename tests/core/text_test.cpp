#include <gtest/gtest.h>

#include "core/text.h"

using namespace vertulan;

namespace {

struct ReplaceCase {
    const char* source;
    const char* old_text;
    const char* new_text;
    const char* expected;
};

const ReplaceCase kReplaceCases[] = {
    {"1,5", ",", "", "15"},
    {"0x1F", "x", "", "01F"},
    {"aaaa", "aa", "a", "aa"},       // no overlap, inserted text not searched again
    {"abc", "", "zz", "abc"},        // empty old text
    {"aXa", "a", "aa", "aaXaa"},     // the replacement holds the searched text
    {"Abc", "a", "b", "Abc"},        // letter case matters
    {"", "a", "b", ""},
};

TEST(AsStrReplace, Table) {
    for (const auto& c : kReplaceCases)
        EXPECT_EQ(asStr_Replace(c.source, c.old_text, c.new_text), c.expected) << c.source;
}

struct SplitCase {
    std::string text;
    std::string separators;
    StringList expected;
};

TEST(SlSplit, Table) {
    const SplitCase cases[] = {
        {"a;;;b", ";;;", {"a", "b"}},
        {"a;b", ";;;", {"a", "b"}},
        {";;;a;;; ;;;b;;;", ";;;", {"a", "", "b"}},
        {"a;;;;;;b", ";;;", {"a", "b"}},
        {"", ";;;", {}},
        {";;;;;;", ";;;", {}},
        {"l1\r\nl2\r\n\r\nl3", "\r\n", {"l1", "l2", "l3"}},
        {"a\rb\nc", "\r\n", {"a", "b", "c"}},
        {"  x \t", "", {"x"}},
        {"", "", {}},
        {" \t a b \x01", ";", {"a b"}},
        {std::string("a;b\0;c", 6), ";", {"a", "b"}},  // only up to the first zero byte
        {"a,b.c", ".,", {"a", "b", "c"}},            // order of the set does not matter
    };
    for (const auto& c : cases) EXPECT_EQ(slSplit(c.text, c.separators), c.expected) << c.text;
}

TEST(SlSplit, KeepsHighBytesWhenTrimming) {
    // Bytes above 127 are letters in Windows-1251, never blanks.
    EXPECT_EQ(slSplit("\xC0\xE0 ", ";"), StringList{"\xC0\xE0"});
}

}  // namespace
