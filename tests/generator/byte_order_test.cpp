// A byte order of the block's own: a number type's code ending in " BE" or
// " LE" writes that block in that order whatever the file's order is, on
// every path of the writer (single values, integer grids, sums of
// fractions, bulk random values, copied passes with patched counters, runs of
// fixed values).
#include <gtest/gtest.h>

#include "core/catalogue.h"
#include "generator/generation_run.h"
#include "generator/program.h"
#include "generator/run_support.h"

namespace vertulan {
namespace {

using namespace vertulan::testing;

TEST(ByteOrderCode, TheSuffixNamesTheOrderOfANumberType) {
    const struct {
        const char* code;
        const char* base;  // nullptr: unrecognised
        ByteOrder order;
    } cases[] = {
        {"Word", "Word", ByteOrder::File},
        {"Word BE", "Word", ByteOrder::Big},
        {"Word LE", "Word", ByteOrder::Little},
        {"Long Double BE", "Long Double", ByteOrder::Big},
        {"Unsigned __Int64 LE", "Unsigned __Int64", ByteOrder::Little},
        {"Byte BE", "Byte", ByteOrder::Big},
        {"Bool LE", "Bool", ByteOrder::Little},
        {"Word be", nullptr, ByteOrder::File},
        {"Word  BE", nullptr, ByteOrder::File},
        {"WordBE", nullptr, ByteOrder::File},
        {"Word BE LE", nullptr, ByteOrder::File},
        {" BE", nullptr, ByteOrder::File},
        {"String BE", nullptr, ByteOrder::File},
        {"NULL-терминатор (1Б) LE", nullptr, ByteOrder::File},
        {"Начало ЦИКЛа BE", nullptr, ByteOrder::File},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const TypeCodeParts parts = splitTypeCode(W(c.code));
        EXPECT_EQ(parts.index, c.base ? findType(W(c.base)) : -1);
        EXPECT_EQ(parts.order, c.order);
        EXPECT_EQ(typeEntry(W(c.code)) != nullptr, c.base != nullptr);
        // Only the exact codes of the catalogue are its rows.
        EXPECT_EQ(findType(W(c.code)) >= 0, c.order == ByteOrder::File && c.base);
    }
}

class ByteOrderRun : public ::testing::Test {
protected:
    ScratchDir dir;
    RecordingHost host;

    std::string run(const std::vector<Block>& blocks, bool bigEndian) {
        host = {};
        RunOptions options = outBinOptions(dir.path());
        options.bigEndian = bigEndian;
        options.seed = 7;
        const BlockTable table = tableOf(blocks);
        GenerationRun r(table, options, host);
        const RunResult result = r.execute();
        EXPECT_EQ(result.status, RunStatus::Completed);
        EXPECT_FALSE(result.errorReported) << (host.texts().empty() ? "" : host.texts()[0]);
        return readBytes(dir.path() / "Out.bin");
    }
};

TEST_F(ByteOrderRun, TheBlockKeepsItsOrderInEitherFileOrder) {
    const struct {
        const char* what;
        std::vector<Block> blocks;
        const char* little;  // the file little-endian
        const char* big;     // --big-endian
    } cases[] = {
        {"a fixed word", {fixedBlk("Word BE", "60304"), fixedBlk("Word", "60304"), fixedBlk("Word LE", "60304")},
         "EB 90 90 EB 90 EB", "EB 90 EB 90 90 EB"},
        {"a counter", {beginBlk("2"), counterBlk("Short Signed Int BE", "-1", "1"), endBlk()}, "FF FF 00 00",
         "FF FF 00 00"},
        {"a carrying counter", {blk("Unsigned Int LE", "Счётчик", {"1999998", "1", "1000000"})}, "3E 42 0F 00",
         "3E 42 0F 00"},
        {"an iteration", {iterBlk("DWord BE", "1", "3", "1")}, "00 00 00 01 00 00 00 02 00 00 00 03",
         "00 00 00 01 00 00 00 02 00 00 00 03"},
        {"a float", {fixedBlk("Float BE", "1")}, "3F 80 00 00", "3F 80 00 00"},
        {"a long double", {fixedBlk("Long Double LE", "1")}, "00 00 00 00 00 00 00 80 FF 3F",
         "00 00 00 00 00 00 00 80 FF 3F"},
        {"one byte has no order", {fixedBlk("Byte BE", "7"), fixedBlk("Bool LE", "1")}, "07 01", "07 01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hex(run(c.blocks, false)), c.little);
        EXPECT_EQ(hex(run(c.blocks, true)), c.big);
    }
}

// The same frame on every path of the writer: once with every block of its
// own order, once with none and the file in that order. The two files must
// be one.
TEST_F(ByteOrderRun, EveryPathWritesTheBlocksOwnOrder) {
    const auto frame = [](const char* suffix) {
        const auto t = [suffix](const char* type) { return std::string(type) + suffix; };
        return std::vector<Block>{
            beginBlk("3000"),
            fixedBlk(t("Word"), "60304"),
            fixedBlk(t("Unsigned Int"), "3735928559"),  // a run of fixed values
            counterBlk(t("Unsigned Int"), "4294967290", "1"),
            blk(t("Long Unsigned Int"), "Счётчик", {"1700000000999990", "3", "0", "1000000"}),
            blk(t("Long Unsigned Int"), "Счётчик", {"1700000000999990", "3", "1000000"}),
            counterBlk(t("Double"), "0", "0.001"),
            randomBlk(t("Short Signed Int"), "3"),
            randomBlk(t("Double"), "2"),
            randomBlk(t("Unsigned __Int64"), "1"),
            endBlk(),
            iterBlk(t("Signed Long Long"), "-1000", "1000", "7"),
            iterBlk(t("Float"), "0", "1", "0.1"),
            iterBlk(t("Long Double"), "0", "1", "0.25"),
            beginBlk("2"),
            counterBlk(t("Long Double"), "1", "0.5"),
            endBlk(),
        };
    };
    const std::string bigOwn = run(frame(" BE"), false);
    const std::string bigFile = run(frame(""), true);
    ASSERT_EQ(bigOwn.size(), bigFile.size());
    EXPECT_TRUE(bigOwn == bigFile);
    const std::string littleOwn = run(frame(" LE"), true);
    const std::string littleFile = run(frame(""), false);
    ASSERT_EQ(littleOwn.size(), littleFile.size());
    EXPECT_TRUE(littleOwn == littleFile);
    EXPECT_FALSE(bigOwn == littleOwn);
}

}  // namespace
}  // namespace vertulan
