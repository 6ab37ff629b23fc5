// Bit fields ("Биты N"): their codes, the checks of their records and runs
// (every run of consecutive bit fields ends on a byte boundary, " LE" only
// standing alone) before anything is written, with the block's number; their
// packing most significant bit first, and the manifest's lines of their bits.
#include <gtest/gtest.h>

#include "describe/manifest.h"
#include "generator/bit_fields.h"
#include "generator/generation_run.h"
#include "generator/program.h"
#include "generator/run_support.h"

namespace vertulan {
namespace {

using namespace vertulan::testing;

// A code is either no bit field at all or one whose width is judged later. A leading zero, a sign,
// a missing number, a small first letter or a small "le" make it no bit field, while 0 and 65 are
// parsed as they stand, so that the check can refuse them with a message of their own.
TEST(BitFieldCode, OnlyTheBitsTypeWithADecimalWidth) {
    const struct {
        const char* code;
        int width;  // 0: not a bit field
        ByteOrder order;
    } cases[] = {
        {"Биты 11", 11, ByteOrder::File},  {"Биты 1", 1, ByteOrder::File},     {"Биты 64", 64, ByteOrder::File},
        {"Биты 24 LE", 24, ByteOrder::Little}, {"Биты 3 BE", 3, ByteOrder::Big}, {"Биты 0", 0, ByteOrder::File},
        {"Биты 65", 65, ByteOrder::File},  {"Биты 011", 0, ByteOrder::File},   {"Биты", 0, ByteOrder::File},
        {"Биты x", 0, ByteOrder::File},    {"Биты 3 le", 0, ByteOrder::File},  {"биты 3", 0, ByteOrder::File},
        {"Word", 0, ByteOrder::File},      {"Биты -3", 0, ByteOrder::File},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const std::optional<BitFieldCode> code = bitFieldCode(W(c.code));
        // "Биты 0" and "Биты 65" are bit fields of a width the check refuses.
        const bool named = c.width != 0 || std::string(c.code) == "Биты 0";
        // Stops the test on a mismatch, as the lines below would read from an empty optional or
        // skip a code that should have been parsed.
        ASSERT_EQ(code.has_value(), named);
        if (!code) continue;
        EXPECT_EQ(code->width, std::string(c.code) == "Биты 0" ? 0 : c.width);
        EXPECT_EQ(code->order, c.order);
        EXPECT_EQ(findType(W(c.code)), -1);  // no row of the catalogue
    }
}

// A block of n bits with any fill method. The suffix goes straight after the number, so it must
// bring its own space, as in " LE". Widths are not checked here, which lets tests build fields of
// 0 or 65 bits.
Block bits(int n, std::string_view method, std::initializer_list<std::string_view> values,
           std::string_view suffix = "") {
    return blk("Биты " + std::to_string(n) + std::string(suffix), method, values);
}
// The value is text, as in a record, so the tests can also pass "1.5" or a number too large for
// its bits.
Block fixedBits(int n, std::string_view v, std::string_view suffix = "") {
    return bits(n, "Фиксированное значение", {v}, suffix);
}

// A run is refused at its last block: 3 + 1 + 1 = 5 bits in blocks 0 to 2 are reported on block 2.
// What counts is one pass, so 4 bits in a cycle of 2 are refused although both passes together
// make a byte, and the 4 bits after the end marker do not complete them. An iteration counts with
// all its values: 0 to 14 is 15 * 4 = 60 bits.
TEST(BitFieldChecks, RecordsAndRunsAreCheckedBeforeAnythingIsWritten) {
    const struct {
        const char* what;
        std::vector<Block> blocks;
        // Zero-based, with cycle markers counted.
        int block;          // the block of the first refusal
        const char* text;   // what it begins with
    } cases[] = {
        {"a width of 0", {fixedBits(0, "0")}, 0, "Ширина битового поля (Биты 0), блок №0, должна быть от 1 до 64 бит."},
        {"a width of 65", {fixedBlk("Byte", "1"), fixedBits(65, "0")}, 1, "Ширина битового поля (Биты 65), блок №1"},
        {"a run ending mid-byte", {fixedBits(3, "0"), fixedBits(1, "0"), fixedBits(1, "1"), fixedBlk("Byte", "1")}, 2,
         "Ряд битовых полей (блоки №0-2) за один проход пишет 5 бит"},
        {"a cycle marker ends a run",
         {beginBlk("2"), fixedBits(4, "1"), endBlk(), fixedBits(4, "2")}, 1,
         "Ряд битовых полей (блок №1) за один проход пишет 4 бит"},
        {"an iteration of 15 nibbles", {bits(4, "Последовательный перебор", {"0", "14", "1"})}, 0,
         "Ряд битовых полей (блок №0) за один проход пишет 60 бит"},
        {"LE of 12 bits", {fixedBits(12, "1", " LE"), fixedBits(4, "0")}, 0, "Порядок LE (Биты 12 LE), блок №0"},
        {"LE beside another bit field", {fixedBits(8, "1"), fixedBits(16, "1", " LE")}, 1,
         "Порядок LE (Биты 16 LE), блок №1"},
        {"a string of symbols", {bits(8, "Строка символов", {"ab", "1"})}, 0,
         "Способ заполнения (Строка символов) не подходит для типа данных (Биты 8), блок №0."},
        {"a checksum", {bits(16, "Контрольная сумма", {"IP", "0", "0"})}, 0,
         "Способ заполнения (Контрольная сумма) не подходит для типа данных (Биты 16), блок №0."},
        {"a fraction", {fixedBits(8, "1.5")}, 0, "Значение битового поля (1.5), блок №0, должно быть целым числом."},
        {"a fractional step", {bits(8, "Последовательный перебор", {"0", "10", "0.5"})}, 0,
         "Начало, конец и шаг перебора битового поля (0, 10, 0.5), блок №0"},
        {"too few values", {bits(8, "Счётчик", {"1"})}, 0, "В записи блока №0 не хватает данных"},
        {"MOD 0 DIV 0", {bits(8, "Счётчик", {"0", "1", "0", "0"})}, 0, "Делитель счётчика (0), блок №0"},
        {"a carry beyond its bits", {bits(16, "Счётчик", {"0", "1", "0", "1000"})}, 0,
         "Счётчик с модулем или делителем в битовом поле (Биты 16), блок №0, должен иметь модуль от 1 до 2^16"},
        {"MOD above 2^N", {bits(8, "Счётчик", {"0", "1", "257"})}, 0, "Счётчик с модулем или делителем в битовом поле"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Prepared p = prepareAlgorithm(c.blocks);
        const Problem* refusal = p.refusal();
        // Must end the test when nothing is refused, because the pointer is read right after.
        ASSERT_NE(refusal, nullptr);
        EXPECT_EQ(refusal->block, c.block);
        // rfind from position 0 can match only at the start, so this is a prefix test: the cases
        // give just the beginning of the longer messages. The text is kept in CP1251 and converted
        // for the comparison.
        EXPECT_EQ(cp1251_to_utf8(refusal->message.text).rfind(c.text, 0), 0u) << cp1251_to_utf8(refusal->message.text);
    }
}

// Three bits hold at most 7, and 14 bits at most 16383. The mismatch itself does not refuse the
// algorithm. The refusal comes second, from the run: without the 3-bit field only 5 bits are left
// in a pass.
TEST(BitFieldChecks, AValueBeyondItsBitsIsTheTypeMismatch) {
    // Reported as for every type; the block then writes nothing, and the run
    // of bit fields around it no longer ends on a byte boundary.
    const Prepared p = prepareAlgorithm({fixedBits(3, "8"), fixedBits(5, "0")});
    ASSERT_GE(p.problems.size(), 2u);
    EXPECT_FALSE(p.problems[0].refuses);
    EXPECT_EQ(cp1251_to_utf8(p.problems[0].message.text), "Несоответствие типа данных (Биты 3) и числа (8), блок №0.");
    EXPECT_EQ(cp1251_to_utf8(p.refusal()->message.text).rfind("Ряд битовых полей (блоки №0-1) за один проход пишет 5", 0),
              0u);
    const Prepared counter = prepareAlgorithm({bits(14, "Счётчик", {"16384", "1"}), fixedBits(2, "0")});
    EXPECT_EQ(cp1251_to_utf8(counter.problems[0].message.text),
              "Несоответствие типа данных (Биты 14) и числа (16384), блок №0.");
}

// Runs blocks in a scratch directory and returns the bytes of the output. Each call writes to the
// same Out.bin, so a test that compares two runs keeps the returned strings and does not read the
// file again.
class BitFieldRun : public ::testing::Test {
protected:
    ScratchDir dir;
    RecordingHost host;

    // Expects a run that completes without a reported error; a test of a field that does not fit
    // has to build its own run.
    std::string run(const std::vector<Block>& blocks, bool bigEndian = false, bool manifest = false) {
        // Drops the messages of the call before, so the text printed on a failure belongs to this
        // run.
        host = {};
        RunOptions options = outBinOptions(dir.path());
        options.bigEndian = bigEndian;
        // The same seed in each call makes two runs draw the same random numbers.
        options.seed = 3;
        if (manifest) options.manifest = dir.path() / "out.jsonl";
        const BlockTable table = tableOf(blocks);
        GenerationRun r(table, options, host);
        if (manifest) r.setManifestMaker(makeManifest);
        const RunResult result = r.execute();
        EXPECT_EQ(result.status, RunStatus::Completed);
        EXPECT_FALSE(result.errorReported) << (host.texts().empty() ? "" : host.texts()[0]);
        return readBytes(dir.path() / "Out.bin");
    }
};

// In the header, 000 0 1 and the 11 bits of 291 (0x123) give 09 23. The next 16 bits are 11 and
// the count, FF FE for 16382, and two passes later C0 00, as 14 bits wrap to 0. The iteration from
// 0 to 10 by 4 writes 0, 4, 8 and then its end, 10: 04 8A. With a modulus of 4096 the 12-bit
// counter goes 4094, 4095, 0.
TEST_F(BitFieldRun, RunsArePackedMostSignificantBitFirst) {
    const struct {
        const char* what;
        std::vector<Block> blocks;
        const char* bytes;
    } cases[] = {
        {"a CCSDS primary header, its 14-bit count wrapping",
         {beginBlk("3"), fixedBits(3, "0"), fixedBits(1, "0"), fixedBits(1, "1"), fixedBits(11, "291"), fixedBits(2, "3"),
          bits(14, "Счётчик", {"16382", "1"}), fixedBlk("Word BE", "9"), endBlk()},
         "09 23 FF FE 00 09 09 23 FF FF 00 09 09 23 C0 00 00 09"},
        {"a 24-bit word", {fixedBits(24, "1193046"), fixedBlk("Byte", "7")}, "12 34 56 07"},
        {"a 24-bit word, bytes reversed", {fixedBits(24, "1193046", " LE")}, "56 34 12"},
        {"BE is the packing's order", {fixedBits(16, "258", " BE")}, "01 02"},
        {"an iteration of 16 nibbles", {bits(4, "Последовательный перебор", {"15", "0", "-1"})},
         "FE DC BA 98 76 54 32 10"},
        {"an iteration off its grid ends on its end", {bits(4, "Последовательный перебор", {"0", "10", "4"})},
         "04 8A"},
        {"the widest", {bits(64, "Счётчик", {"18446744073709551615", "1"})}, "FF FF FF FF FF FF FF FF"},
        {"a counter that carries", {beginBlk("3"), bits(12, "Счётчик", {"4094", "1", "4096"}), fixedBits(4, "5"), endBlk()},
         "FF E5 FF F5 00 05"},
        {"ten-bit PCM words", {bits(10, "Последовательный перебор", {"1020", "1023", "1"})}, "FF 3F DF FB FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hex(run(c.blocks)), c.bytes);
        // The file's order does not change bit fields.
        EXPECT_EQ(hex(run(c.blocks, true)), c.bytes);
    }
}

// Both runs start from the same seed, so value k of each comes from the same draw. Integers are
// little-endian, which puts the low 4 bits of number k in byte 4 * k.
TEST_F(BitFieldRun, RandomBitsAreTheLowBitsOfTheRunsDraws) {
    // The same draws as a random "Signed Int" block of as many values.
    const std::string ints = run({randomBlk("Signed Int", "8")});
    const std::string bytes = run({bits(4, "Произвольно чисел/символов", {"8"})});
    ASSERT_EQ(bytes.size(), 4u);
    for (int k = 0; k < 8; ++k) {
        // Two values share a byte with the first in its high half: even k shifts by 4, odd k by 0.
        const unsigned nibble = (static_cast<unsigned char>(bytes[std::size_t(k / 2)]) >> (k % 2 ? 0 : 4)) & 15u;
        EXPECT_EQ(nibble, static_cast<unsigned char>(ints[std::size_t(4 * k)]) & 15u) << k;
    }
}

// "offset" and "size" give the bytes a field touches and "bit" its first bit, counted from the
// most significant one of the first byte. The 11 bits after the first 3 take bits 3 to 13, so they
// touch two bytes, and the last 2 begin at bit 14, which is bit 6 of byte 1. Neighbouring lines
// can therefore name the same byte.
TEST_F(BitFieldRun, TheManifestSaysWhichBitsOfWhichBytes) {
    run({fixedBits(3, "5"), fixedBits(11, "291"), fixedBits(2, "1"), fixedBlk("Byte", "9")}, false, true);
    const std::string lines = readBytes(dir.path() / "out.jsonl");
    for (const char* line :
         {R"({"offset":0,"size":1,"kind":"bits","bit":0,"bits":3,"block":0,"pass":[],)",
          R"({"offset":0,"size":2,"kind":"bits","bit":3,"bits":11,"block":1,"pass":[],)",
          R"({"offset":1,"size":1,"kind":"bits","bit":6,"bits":2,"block":2,"pass":[],)"})
        EXPECT_NE(lines.find(line), std::string::npos) << line << "\n" << lines;
    EXPECT_NE(lines.find(R"("value":"291"})"), std::string::npos) << lines;
    // A field of whole bytes reversed says so; it stands alone in its run.
    EXPECT_EQ(lines.find("\"order\":\"le\""), std::string::npos);
    run({fixedBits(16, "258", " LE")}, false, true);
    EXPECT_NE(readBytes(dir.path() / "out.jsonl")
                  .find(R"({"offset":0,"size":2,"kind":"bits","bit":0,"bits":16,"order":"le","block":0,)"),
              std::string::npos)
        << readBytes(dir.path() / "out.jsonl");
}

// 300 needs more than 8 bits, so that block is left out of both passes. The field beside it still
// fills a whole byte, so the run of fields remains valid and the output is just its two bytes. The
// status is Completed, and only errorReported tells that something was wrong.
TEST_F(BitFieldRun, AFieldOutOfItsBitsIsReportedAndWritesNothing) {
    host = {};
    const BlockTable table = tableOf({beginBlk("2"), fixedBits(8, "300"), fixedBits(8, "1"), endBlk()});
    GenerationRun r(table, outBinOptions(dir.path()), host);
    const RunResult result = r.execute();
    EXPECT_EQ(result.status, RunStatus::Completed);
    EXPECT_TRUE(result.errorReported);
    EXPECT_EQ(hex(readBytes(dir.path() / "Out.bin")), "01 01");
    ASSERT_FALSE(host.texts().empty());
    EXPECT_EQ(host.texts()[0], "Несоответствие типа данных (Биты 8) и числа (300), блок №1.");
}

TEST_F(BitFieldRun, ManyPassesOfAFrameWriteEachPassItsOwnCount) {
    // The cycle around bit fields runs every pass: each holds its own count.
    const std::uint64_t passes = 20000;
    const std::string bytes = run({beginBlk(std::to_string(passes)), fixedBits(2, "3"), bits(14, "Счётчик", {"0", "1"}),
                                   fixedBlk("Word BE", "4660"), endBlk()});
    ASSERT_EQ(bytes.size(), passes * 4);
    // ASSERT in the loop stops at the first wrong pass instead of reporting thousands. The top two
    // bits are the fixed 3, hence 0xC000 in each word.
    for (std::uint64_t k = 0; k < passes; ++k) {
        const unsigned word = unsigned(static_cast<unsigned char>(bytes[k * 4])) << 8 |
                              static_cast<unsigned char>(bytes[k * 4 + 1]);
        ASSERT_EQ(word, 0xC000u | unsigned(k % 16384)) << k;
        ASSERT_EQ(hex(bytes.substr(k * 4 + 2, 2)), "12 34") << k;
    }
}

// A pass is 20 bytes: 2 + 2 + 2, then 7 + 20 + 3 * 7 + 64 = 112 bits. The counters begin inside
// bytes and wrap at different passes: the 7-bit one goes 120, 123, 126, 1, the one with a modulus
// goes 999990, 999997, 4, and the 64-bit one reaches 0 at pass 6.
TEST_F(BitFieldRun, CopiedPassesPatchTheCountersBits) {
    // Without a manifest passes are copied and the counters' bits patched
    // into each copy; with one every pass is run. The files must be one.
    const std::vector<Block> frame = {
        beginBlk("30000"),
        fixedBits(3, "5"), fixedBits(1, "0"), fixedBits(1, "1"), fixedBits(11, "291"), fixedBits(2, "3"),
        bits(14, "Счётчик", {"16000", "1"}),
        fixedBlk("Word BE", "4660"),
        bits(7, "Счётчик", {"120", "3"}), bits(20, "Счётчик", {"1700000000999990", "7", "1000000"}),
        bits(7, "Последовательный перебор", {"0", "2", "1"}), bits(64, "Счётчик", {"18446744073709551610", "1"}),
        endBlk()};
    const std::string copied = run(frame);
    const std::string everyPass = run(frame, false, true);
    ASSERT_EQ(copied.size(), std::size_t(30000) * 20);
    // The comparison that matters; EXPECT_TRUE keeps 600000 bytes on each side out of a failure's
    // output.
    EXPECT_TRUE(copied == everyPass);
    // The 14-bit count of pass k, wrapping at 16384.
    for (std::size_t k = 0; k < 30000; k += 997) {
        const unsigned word = unsigned(static_cast<unsigned char>(copied[k * 20 + 2])) << 8 |
                              static_cast<unsigned char>(copied[k * 20 + 3]);
        ASSERT_EQ(word, 0xC000u | unsigned((16000 + k) % 16384)) << k;
    }
}

}  // namespace
}  // namespace vertulan
