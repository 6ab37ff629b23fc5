#include <gtest/gtest.h>

#include "algorithm/block.h"
#include "core/catalogue.h"
#include "core/cp1251.h"

using namespace vertulan;

namespace {

TEST(BlockRecord, WorkedExamples) {
    struct Case {
        std::string record;
        const char* expected;  // UTF-8
    };
    const Case cases[] = {
        {makeRecord(methodCaption(FillMethod::Fixed), {"100"}), ";;;Фиксированное значение;;;100"},
        {makeRecord(methodCaption(FillMethod::Iteration), {"0", "65535", "5"}),
         ";;;Последовательный перебор;;;0;;;65535;;;5"},
        {makeRecord(methodCaption(FillMethod::Symbols), {"abc", "3"}), ";;;Строка символов;;;abc;;;3"},
        {makeRecord(methodCaption(FillMethod::Random), {"10"}), ";;;Произвольно чисел/символов;;;10"},
        {makeRecord(noMethodCaption(), {"4"}), ";;;(без метода);;;4"},
        {makeRecord(noMethodCaption(), {"0"}), ";;;(без метода);;;0"},
        {makeRecord("", {}), ";;;"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.record, W(c.expected));
}

TEST(BlockRecord, PiecesAreSplitAtEverySemicolonAndTrimmed) {
    struct Case {
        const char* record;  // UTF-8
        StringList pieces;   // UTF-8
    };
    const Case cases[] = {
        {";;;Последовательный перебор;;;0;;;65535;;;5", {"Последовательный перебор", "0", "65535", "5"}},
        // Blanks around a symbol string are stored but every reader gets it trimmed.
        {";;;Строка символов;;;  ab  ;;;3", {"Строка символов", "ab", "3"}},
        // A string of blanks reads back as an empty string.
        {";;;Строка символов;;;   ;;;3", {"Строка символов", "", "3"}},
        // An empty value drops out and the later values move forward.
        {";;;Последовательный перебор;;;;;;10;;;1", {"Последовательный перебор", "10", "1"}},
        // A single ";" inside a symbol string splits it: stored files keep reading so.
        {";;;Строка символов;;;a;b;;;3", {"Строка символов", "a", "b", "3"}},
    };
    for (const auto& c : cases) {
        StringList expected;
        for (const auto& p : c.pieces) expected.push_back(W(p));
        EXPECT_EQ(recordPieces(W(c.record)), expected) << c.record;
    }
}

// One list filled again record after record, longer and shorter ones in
// turn, holds each time what recordPieces gives; so does a list of views.
TEST(BlockRecord, PiecesIntoAListUsedAgainAreThePiecesOfEachRecord) {
    const std::string records[] = {
        ";;;Последовательный перебор;;;0;;;65535;;;5",
        ";;;Фиксированное значение;;;1",
        ";;;Строка символов;;;  a long string of symbols, longer than any before it  ;;;3",
        "",
        ";;;;;;",
        ";;;Строка символов;;;   ;;;3",
        std::string(";;;Счётчик;;;1\0;;;2", 20),  // the record ends at its zero byte
        ";Произвольно чисел/символов;7;",
        ";;;Последовательный перебор;;;0;;;65535;;;5;;;extra;;;fields",
    };
    StringList pieces;
    std::vector<std::string_view> views;
    for (const std::string& r : records) {
        const std::string record = W(r);
        recordPiecesInto(pieces, record);
        EXPECT_EQ(pieces, recordPieces(record)) << r;
        // The views into the record are the same pieces.
        recordViewsInto(views, record);
        EXPECT_EQ(StringList(views.begin(), views.end()), recordPieces(record)) << r;
    }
}

TEST(BlockRecord, LineJoinsTypeAndRecord) {
    Block b{"Signed Int", makeRecord(methodCaption(FillMethod::Fixed), {"100"})};
    EXPECT_EQ(blockLine(b), W("Signed Int;;;Фиксированное значение;;;100"));
}

}  // namespace
