// The YAML double-quoted scalars of a layout: every character that needs an
// escape gets it, wherever it stands in the text, and every other byte (UTF-8
// included) stays as it is.
#include <gtest/gtest.h>

#include <string>

#include "describe/layout_literals.h"

namespace vertulan::layout {
namespace {

TEST(LayoutLiterals, QuotedEscapesWhatItMustAndKeepsTheRest) {
    const struct {
        std::string text, quoted;
    } cases[] = {
        {"", "\"\""},
        {"plain text", "\"plain text\""},
        {"\"", "\"\\\"\""},
        {"a\\b", "\"a\\\\b\""},
        {"line\nnext\n", "\"line\\nnext\\n\""},
        {"\ttab", "\"\\u0009tab\""},
        {std::string("\x01\x1F\x7F", 3), "\"\\u0001\\u001F\\u007F\""},
        {std::string("zero\0byte", 9), "\"zero\\u0000byte\""},
        {"\xD0\x91\xD0\xBB\xD0\xBE\xD0\xBA \"\xE2\x84\x96\" 5", "\"\xD0\x91\xD0\xBB\xD0\xBE\xD0\xBA \\\"\xE2\x84\x96\\\" 5\""},
        {"end\\", "\"end\\\\\""},
        {"\"\"", "\"\\\"\\\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(layout::quoted(c.text), c.quoted) << c.text;
}

}  // namespace
}  // namespace vertulan::layout
