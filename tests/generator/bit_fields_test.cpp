// Bit fields ("Биты N"): their codes, the checks of their records and runs
// (every run of consecutive bit fields ends on a byte boundary, " LE" only
// standing alone), and the refusal of sound ones, which this version does not
// write: before anything is written, with the block's number.
#include <gtest/gtest.h>

#include "generator/bit_fields.h"
#include "generator/generation_run.h"
#include "generator/program.h"
#include "generator/run_support.h"

namespace vertulan {
namespace {

using namespace vertulan::testing;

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
        ASSERT_EQ(code.has_value(), named);
        if (!code) continue;
        EXPECT_EQ(code->width, std::string(c.code) == "Биты 0" ? 0 : c.width);
        EXPECT_EQ(code->order, c.order);
        EXPECT_EQ(findType(W(c.code)), -1);  // no row of the catalogue
    }
}

Block bits(int n, std::string_view method, std::initializer_list<std::string_view> values,
           std::string_view suffix = "") {
    return blk("Биты " + std::to_string(n) + std::string(suffix), method, values);
}
Block fixedBits(int n, std::string_view v, std::string_view suffix = "") {
    return bits(n, "Фиксированное значение", {v}, suffix);
}

// The CCSDS primary header: version 3, type 1, secondary header flag 1, APID
// 11, sequence flags 2, sequence count 14 bits, then the 16-bit length.
std::vector<Block> ccsdsHeader() {
    return {beginBlk("50"),
            fixedBits(3, "0"),
            fixedBits(1, "0"),
            fixedBits(1, "1"),
            fixedBits(11, "291"),
            fixedBits(2, "3"),
            bits(14, "Счётчик", {"0", "1"}),
            fixedBlk("Word BE", "9"),
            endBlk()};
}

const char* kNotYet = "пока не записываются";

TEST(BitFieldChecks, RecordsAndRunsAreCheckedBeforeAnythingIsWritten) {
    const struct {
        const char* what;
        std::vector<Block> blocks;
        int block;          // the block of the first refusal
        const char* text;   // what it begins with
    } cases[] = {
        {"a CCSDS header is sound, and not written yet", ccsdsHeader(), 1, "Битовые поля (блоки №1-6) пока не"},
        {"a 24-bit word", {fixedBits(24, "16777215")}, 0, "Битовые поля (блок №0) пока не"},
        {"a 24-bit word, bytes reversed", {fixedBits(24, "1", " LE")}, 0, "Битовые поля (блок №0) пока не"},
        {"the widest", {bits(64, "Счётчик", {"0", "1"}), bits(64, "Произвольно чисел/символов", {"2"})}, 0,
         "Битовые поля (блоки №0-1) пока не"},
        {"an iteration of 16 nibbles", {bits(4, "Последовательный перебор", {"0", "15", "1"})}, 0,
         "Битовые поля (блок №0) пока не"},
        {"a carrying counter fits its bits",
         {bits(20, "Счётчик", {"1700000000999000", "10000", "1000000"}), fixedBits(4, "0")}, 0,
         "Битовые поля (блоки №0-1) пока не"},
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Prepared p = prepareAlgorithm(c.blocks);
        const Problem* refusal = p.refusal();
        ASSERT_NE(refusal, nullptr);
        EXPECT_EQ(refusal->block, c.block);
        EXPECT_EQ(cp1251_to_utf8(refusal->message.text).rfind(c.text, 0), 0u) << cp1251_to_utf8(refusal->message.text);
    }
}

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

TEST(BitFieldRun, TheRunRefusesBeforeItCreatesTheFile) {
    ScratchDir dir;
    RecordingHost host;
    const BlockTable table = tableOf(ccsdsHeader());
    GenerationRun run(table, outBinOptions(dir.path()), host);
    const RunResult r = run.execute();
    EXPECT_EQ(r.status, RunStatus::Refused);
    ASSERT_FALSE(host.texts().empty());
    EXPECT_NE(host.texts()[0].find(kNotYet), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Out.bin"));
}

}  // namespace
}  // namespace vertulan
