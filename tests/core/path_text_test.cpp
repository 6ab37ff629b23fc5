// File names from and to UTF-8 text (on Windows the wine tests cover them).
#include <gtest/gtest.h>

#include "core/path_text.h"

namespace vertulan {
namespace {

TEST(PathText, NamesGoThroughUnchanged) {
    // Cyrillic, Greek, and bytes that are no UTF-8 at all: a Linux file name may hold them.
    for (const std::string name : {"Тест.bin", "sub/αβγ.dat", "plain", "\xC0\xFF.bin", ""}) {
        const std::filesystem::path path = pathFromUtf8(name);
        EXPECT_EQ(path.native(), name);
        EXPECT_EQ(utf8OfPath(path), name);
    }
    EXPECT_EQ(utf8OfPath(pathFromUtf8("sub/Выход.дат").filename()), "Выход.дат");
}

}  // namespace
}  // namespace vertulan
