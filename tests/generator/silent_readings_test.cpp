// What a run reads without a word, found on blocks in memory (a table the
// window made holds its records untrimmed) and with the file's lines, which
// hold what the reading of the file trimmed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cp1251.h"
#include "generator/silent_readings.h"

namespace vertulan {
namespace {

std::vector<std::string> textsOf(const std::vector<Block>& blocks, const std::vector<std::string>& lines = {}) {
    std::vector<std::string> texts;
    for (const SilentReading& r : silentReadings(blocks, prepareAlgorithm(blocks), lines))
        texts.push_back(std::to_string(r.block) + " " + cp1251_to_utf8(r.text));
    return texts;
}

TEST(SilentReadings, RecordsInMemoryAndLinesOfAFile) {
    const std::vector<Block> blocks = {
        {W("AnsiString"), W(";;;Строка символов;;; ab ;;;2")},
        {W("Byte"), W(";;;Фиксированное значение;;;5")},
        {W("Byte"), W(";;;Фиксированное значение;;;1,5;;;x")},
        {"-1", ""},  // a free slot ends the table
        {W("Byte"), W(";;;Фиксированное значение;;;abc")},
    };
    EXPECT_EQ(textsOf(blocks), (std::vector<std::string>{
                                   "0 блок №0: строка символов « ab » пишется без пробелов по краям: «ab».",
                                   "2 блок №2: значение «1,5» читается как 1.",
                                   "2 блок №2: поле «x» после значений не читается.",
                               }));
    // Read from a file, the records hold no blanks at the ends of a field: the lines do.
    const std::vector<Block> read = {{W("AnsiString"), W(";;;Строка символов;;;ab;;;2")}};
    EXPECT_EQ(textsOf(read, {W("AnsiString;;;Строка символов;;;\tab;;;2   ")}),
              (std::vector<std::string>{"0 блок №0: строка символов «\tab» пишется без пробелов по краям: «ab»."}));
    EXPECT_TRUE(textsOf(read, {W("  AnsiString;;;Строка символов;;;ab;;;2  ")}).empty());
    EXPECT_TRUE(textsOf(read).empty());
    // A counter reads its MOD and DIV too; what follows them is not read.
    const std::vector<Block> counters = {
        {W("DWord"), W(";;;Счётчик;;;1700000000999000;;;10000;;;0;;;1000000")},
        {W("DWord"), W(";;;Счётчик;;;1700000000999000;;;10000;;;1000000")},
        {W("DWord"), W(";;;Счётчик;;;0;;;1;;;0;;;1;;;9")},
    };
    EXPECT_EQ(textsOf(counters), (std::vector<std::string>{"2 блок №2: поле «9» после значений не читается."}));
}

}  // namespace
}  // namespace vertulan
