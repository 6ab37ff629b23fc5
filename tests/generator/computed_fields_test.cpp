// Fields computed from other blocks ("Контрольная сумма", "Длина") as a run
// prepares them: their records, their ranges against the cycles, fields that
// wait for each other, the step ranges and evaluation order the writer gets,
// and the refusal of a run whose field is at fault before it writes anything.
#include <gtest/gtest.h>

#include "generator/checksum.h"
#include "generator/program.h"
#include "generator/run_support.h"

namespace vertulan {
namespace {

using namespace vertulan::testing;

Block checksumBlk(std::string_view type, std::string_view alg, std::string_view from, std::string_view to) {
    return blk(type, "Контрольная сумма", {alg, from, to});
}
Block lengthBlk(std::string_view type, std::string_view from, std::string_view to, std::string_view add) {
    return blk(type, "Длина", {from, to, add});
}

Prepared prepare(const std::vector<Block>& blocks) { return prepareAlgorithm(tableOf(blocks).blocks()); }

// The refusals of the blocks, in UTF-8: what a sound record never gets.
std::vector<std::string> faults(const Prepared& p) {
    std::vector<std::string> t;
    for (const Problem& problem : p.problems) t.push_back(cp1251_to_utf8(problem.message.text));
    return t;
}

const std::string kCancel = " Сохранение файла отменено.";

TEST(ComputedFields, RecordFaultsAreRefusedWithTheBlockNumber) {
    const struct {
        Block block;
        std::string text;
    } cases[] = {
        {checksumBlk("String", "CRC-32", "0", "0"),
         "Способ заполнения (Контрольная сумма) пишет целое число, а тип данных (String), блок №1, не целый."},
        {lengthBlk("AnsiString", "0", "0", "0"),
         "Способ заполнения (Длина) пишет целое число, а тип данных (AnsiString), блок №1, не целый."},
        {lengthBlk("Double", "0", "0", "0"),
         "Способ заполнения (Длина) пишет целое число, а тип данных (Double), блок №1, не целый."},
        {checksumBlk("Bool", "SUM-8", "0", "0"),
         "Способ заполнения (Контрольная сумма) пишет целое число, а тип данных (Bool), блок №1, не целый."},
        {checksumBlk("Word", "CRC-16", "0", "0"),
         "Алгоритм контрольной суммы (CRC-16), блок №1, не известен. Известны: CRC-16/CCITT-FALSE, CRC-16/MODBUS, "
         "CRC-16/X-25, CRC-16/XMODEM, CRC-16/MCRF4XX, CRC-32, CRC-32C, IP, SUM-8, XOR-8."},
        {checksumBlk("Word", "CRC-32", "0", "0"),
         "Алгоритм контрольной суммы CRC-32 даёт 4 байта, а тип данных (Word), блок №1, занимает 2 байта."},
        {checksumBlk("DWord", "IP", "0", "0"),
         "Алгоритм контрольной суммы IP даёт 2 байта, а тип данных (DWord), блок №1, занимает 4 байта."},
        {checksumBlk("Unsigned __Int64", "CRC-32C", "0", "0"),
         "Алгоритм контрольной суммы CRC-32C даёт 4 байта, а тип данных (Unsigned __Int64), блок №1, занимает 8 "
         "байтов."},
        {checksumBlk("Word", "SUM-8", "0", "0"),
         "Алгоритм контрольной суммы SUM-8 даёт 1 байт, а тип данных (Word), блок №1, занимает 2 байта."},
        {checksumBlk("Byte", "XOR-8", "0", "-1"),
         "Диапазон блоков (0, -1), блок №1, задаётся номерами блоков: целыми числами от 0 до 2147483647."},
        {lengthBlk("Word", "a", "0", "0"),
         "Диапазон блоков (a, 0), блок №1, задаётся номерами блоков: целыми числами от 0 до 2147483647."},
        {lengthBlk("Word", "0", "0", "1.5"),
         "Добавка к длине (1.5), блок №1, должна быть целым числом от -9223372036854775808 до 9223372036854775807."},
        {lengthBlk("Word", "0", "0", "9223372036854775808"),
         "Добавка к длине (9223372036854775808), блок №1, должна быть целым числом от -9223372036854775808 до "
         "9223372036854775807."},
        {blk("Word", "Длина", {"0", "0"}), "В записи блока №1 не хватает данных: нужно значений 3, есть 2."},
        {lengthBlk("Word", "2", "0", "0"), "Начало диапазона блоков (2) стоит после его конца (0), блок №1."},
        {checksumBlk("Word", "IP", "удалён", "удалён"),
         "Диапазон блоков (удалён, удалён), блок №1: его блоки удалены из алгоритма, диапазон нужно задать заново."},
        {lengthBlk("Word", "0", "3", "0"),
         "Диапазон блоков (0-3), блок №1, выходит за последний блок алгоритма (№2)."},
    };
    for (const auto& c : cases) {
        const Prepared p = prepare({fixedBlk("Byte", "1"), c.block, fixedBlk("Byte", "2")});
        ASSERT_EQ(faults(p), std::vector<std::string>{c.text + kCancel});
        ASSERT_NE(p.refusal(), nullptr);
        EXPECT_EQ(p.refusal()->block, 1);
        EXPECT_TRUE(p.program.computedOrder.empty());
    }
}

// Sound records of every integer width and of signed types too; the record's
// whole numbers of ADD take a sign.
TEST(ComputedFields, SoundRecordsGiveTheirFields) {
    const struct {
        Block block;
        const char* algorithm;  // nullptr for a length
        std::int64_t add;
    } cases[] = {
        {checksumBlk("Word", "CRC-16/CCITT-FALSE", "0", "2"), "CRC-16/CCITT-FALSE", 0},
        {checksumBlk("Short Signed Int", "CRC-16/MODBUS", "0", "2"), "CRC-16/MODBUS", 0},
        {checksumBlk("Unsigned Int", "CRC-32", "0", "2"), "CRC-32", 0},
        {checksumBlk("Signed Long", "CRC-32C", "0", "2"), "CRC-32C", 0},
        {checksumBlk("Short Unsigned Int", "IP", "0", "2"), "IP", 0},
        {checksumBlk("Byte", "SUM-8", "0", "2"), "SUM-8", 0},
        {checksumBlk("Signed Char", "XOR-8", "0", "2"), "XOR-8", 0},
        {lengthBlk("Byte", "0", "2", "-1"), nullptr, -1},
        {lengthBlk("Unsigned __Int64", "0", "2", "+36"), nullptr, 36},
        {lengthBlk("Long Long Signed Int", "0", "2", "-9223372036854775808"), nullptr, INT64_MIN},
    };
    for (const auto& c : cases) {
        const Prepared p = prepare({fixedBlk("Byte", "1"), c.block, fixedBlk("Byte", "2")});
        EXPECT_TRUE(faults(p).empty()) << faults(p)[0];
        ASSERT_EQ(p.program.computed.size(), 1u);
        const ComputedField& f = p.program.computed[0];
        EXPECT_EQ(f.method, c.algorithm ? FillMethod::Checksum : FillMethod::Length);
        EXPECT_EQ(f.algorithm, c.algorithm ? findChecksum(c.algorithm) : nullptr);
        EXPECT_EQ(f.add, c.add);
        EXPECT_EQ(f.block, 1);
        EXPECT_EQ(f.step, 1);
        EXPECT_EQ(p.program.blocks[1].computed, 0);
        EXPECT_EQ(p.program.blocks[0].computed, -1);
        EXPECT_EQ(f.firstStep, 0);
        EXPECT_EQ(f.lastStep, 2);
        EXPECT_TRUE(f.inside);
        EXPECT_EQ(f.body, -1);
    }
}

// A range holds whole cycles of the body its field stands in.
TEST(ComputedFields, RangesKeepToTheFieldsBody) {
    // 0 byte, 1 begin, 2 byte, 3 begin, 4 byte, 5 end, 6 end, 7 byte, then the field at 8 (top level)
    // or in place of block 4 (inner body 3) or block 2 (outer cycle 1).
    auto table = [](int at, const Block& field) {
        std::vector<Block> b{fixedBlk("Byte", "1"), beginBlk("2"), fixedBlk("Byte", "2"), beginBlk("3"),
                             fixedBlk("Byte", "3"), endBlk(), endBlk(), fixedBlk("Byte", "4"), fixedBlk("Byte", "5")};
        b[std::size_t(at)] = field;
        return b;
    };
    const struct {
        int at;
        const char *from, *to;
        std::string fault;  // empty: sound
        int body;
    } cases[] = {
        {8, "0", "7", "", -1},
        {8, "1", "6", "", -1},
        {8, "0", "8", "", -1},
        {4, "4", "4", "", 3},
        {4, "3", "5", "Диапазон блоков (3-5), блок №4, стоит не в том цикле, что сам блок: диапазон берётся из того "
                      "же прохода цикла, в котором пишется блок, и должен стоять в том же цикле (или вне циклов "
                      "вместе с блоком).", 0},
        {2, "2", "5", "", 1},
        {2, "2", "4", "Диапазон блоков (2-4), блок №2, разрезает цикл: в нём начало цикла (блок №3), а его конец "
                      "(блок №5) - вне диапазона.", 0},
        {2, "2", "6", "Диапазон блоков (2-6), блок №2, разрезает цикл: в нём конец цикла (блок №6), а его начало "
                      "(блок №1) - вне диапазона.", 0},
        {2, "3", "5", "", 1},
        {8, "2", "2", "Диапазон блоков (2-2), блок №8, стоит не в том цикле, что сам блок: диапазон берётся из того "
                      "же прохода цикла, в котором пишется блок, и должен стоять в том же цикле (или вне циклов "
                      "вместе с блоком).", 0},
        {8, "1", "1", "Диапазон блоков (1-1), блок №8, разрезает цикл: в нём начало цикла (блок №1), а его конец "
                      "(блок №6) - вне диапазона.", 0},
        {8, "0", "5", "Диапазон блоков (0-5), блок №8, разрезает цикл: в нём начало цикла (блок №1), а его конец "
                      "(блок №6) - вне диапазона.", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.at) + ": " + c.from + "-" + c.to);
        for (const Block& field : {lengthBlk("Byte", c.from, c.to, "0"), checksumBlk("Byte", "SUM-8", c.from, c.to)}) {
            const Prepared p = prepare(table(c.at, field));
            ASSERT_EQ(p.program.computed.size(), 1u);
            const ComputedField& f = p.program.computed[0];
            if (c.fault.empty()) {
                EXPECT_TRUE(faults(p).empty()) << faults(p)[0];
                EXPECT_EQ(f.body, c.body);
                EXPECT_EQ(f.firstStep, std::stoi(c.from));
                EXPECT_EQ(f.lastStep, std::stoi(c.to));
                EXPECT_EQ(f.inside, f.firstStep <= c.at && c.at <= f.lastStep);
                EXPECT_EQ(p.program.computedOrder, std::vector<int>{0});
            } else {
                EXPECT_EQ(faults(p), std::vector<std::string>{c.fault + kCancel});
                EXPECT_EQ(f.firstStep, -1);
                EXPECT_TRUE(p.program.computedOrder.empty());
            }
        }
    }
}

// Checksums that wait for each other are refused, once, at the first of them;
// a length waits for no value, so a checksum over a length that counts the
// checksum is sound (the IPv4 header), and so is a checksum over its own bytes.
TEST(ComputedFields, FieldsThatWaitForEachOther) {
    const struct {
        const char* what;
        std::vector<Block> blocks;
        std::vector<std::string> faults;
        std::size_t ordered;  // fields in the evaluation order
    } cases[] = {
        {"two checksums in each other's range",
         {fixedBlk("Byte", "1"), checksumBlk("Byte", "SUM-8", "2", "2"), checksumBlk("Byte", "XOR-8", "0", "1")},
         {"Контрольные суммы блоков №1 и №2 зависят друг от друга: каждая стоит в диапазоне другой."},
         0},
        {"three round a circle",
         {checksumBlk("Byte", "SUM-8", "1", "1"), checksumBlk("Byte", "SUM-8", "2", "2"),
          checksumBlk("Byte", "SUM-8", "0", "0"), checksumBlk("Byte", "SUM-8", "0", "2")},
         {"Контрольные суммы блоков №0, №1, №2 зависят друг от друга по кругу: каждая ждёт значения другой из них."},
         1},
        {"a checksum and a length over each other",
         {lengthBlk("Word", "0", "2", "0"), fixedBlk("Byte", "1"), checksumBlk("Byte", "SUM-8", "0", "1")},
         {},
         2},
        {"a checksum over itself", {fixedBlk("Byte", "1"), checksumBlk("Byte", "SUM-8", "0", "1")}, {}, 1},
        {"two lengths over each other", {lengthBlk("Byte", "0", "1", "0"), lengthBlk("Byte", "0", "1", "0")}, {}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Prepared p = prepare(c.blocks);
        std::vector<std::string> expected;
        for (const std::string& f : c.faults) expected.push_back(f + kCancel);
        EXPECT_EQ(faults(p), expected);
        EXPECT_EQ(p.program.computedOrder.size(), c.ordered);
    }
}

// The order and the step after which each value is final: fields inside a
// range first, inner cycles before the body around them; a header checksum
// over a total length waits for the end of the length's range.
TEST(ComputedFields, EvaluationOrderAndReadySteps) {
    // An IPv4 packet in a cycle of frames: 0 begin, 1 version, 2 total length
    // over 1..9, 3 id, 4 header checksum over 1..5, 5 addresses, 6 begin,
    // 7 payload, 8 end, 9 trailer CRC-32 over 1..8, 10 end, 11 CRC-32 of all
    // frames over 0..10.
    const std::vector<Block> blocks{
        beginBlk("3"),
        fixedBlk("Byte", "69"),
        lengthBlk("Word", "1", "9", "0"),
        counterBlk("Word", "0", "1"),
        checksumBlk("Word", "IP", "1", "5"),
        randomBlk("DWord", "2"),
        beginBlk("4"),
        randomBlk("Byte", "3"),
        endBlk(),
        checksumBlk("DWord", "CRC-32", "1", "8"),
        endBlk(),
        checksumBlk("Unsigned Int", "CRC-32", "0", "10"),
    };
    const Prepared p = prepare(blocks);
    EXPECT_TRUE(faults(p).empty()) << faults(p)[0];
    const std::vector<ComputedField>& f = p.program.computed;
    ASSERT_EQ(f.size(), 4u);
    const struct {
        int step, body, first, last, ready;
        bool inside;
        std::vector<int> inRange;
    } expected[] = {
        {2, 0, 1, 9, 9, true, {0, 1, 2}},
        {4, 0, 1, 5, 9, true, {0, 1}},
        {9, 0, 1, 8, 9, false, {0, 1}},
        {11, -1, 0, 10, 10, false, {0, 1, 2}},
    };
    for (std::size_t k = 0; k < f.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(f[k].step, expected[k].step);
        EXPECT_EQ(p.program.blocks[std::size_t(f[k].block)].index, expected[k].step);
        EXPECT_EQ(f[k].body, expected[k].body);
        EXPECT_EQ(f[k].firstStep, expected[k].first);
        EXPECT_EQ(f[k].lastStep, expected[k].last);
        EXPECT_EQ(f[k].readyStep, expected[k].ready);
        EXPECT_EQ(f[k].inside, expected[k].inside);
        std::vector<int> others;
        for (int j : expected[k].inRange)
            if (j != int(k)) others.push_back(j);
        EXPECT_EQ(f[k].inRange, others);
    }
    // The length first (the header checksum covers it), then the header
    // checksum, the trailer over both, the CRC of all frames last.
    EXPECT_EQ(p.program.computedOrder, (std::vector<int>{0, 1, 2, 3}));

    // A checksum before its range comes after the fields inside the range.
    const Prepared q = prepare({checksumBlk("Byte", "SUM-8", "1", "2"), fixedBlk("Byte", "1"),
                                lengthBlk("Byte", "1", "1", "0")});
    EXPECT_TRUE(faults(q).empty());
    EXPECT_EQ(q.program.computedOrder, (std::vector<int>{1, 0}));
}

// An algorithm with a computed field at fault is refused, with the block's
// number, before anything is written: the file that was there stays as it
// was, and no other file appears. The same field, sound, is written.
TEST(ComputedFields, RunIsRefusedBeforeAnythingIsWritten) {
    ScratchDir dir;
    RecordingHost host;
    const RunOptions options = outBinOptions(dir.path());
    const struct {
        Block faulty, sound;
        std::string text;
    } cases[] = {
        {checksumBlk("Word", "CRC-16/CCITT-FALSE", "0", "2"), checksumBlk("Word", "CRC-16/CCITT-FALSE", "0", "0"),
         "Диапазон блоков (0-2), блок №1, выходит за последний блок алгоритма (№1)."},
        {lengthBlk("Word", "1", "0", "-1"), lengthBlk("Word", "0", "1", "-1"),
         "Начало диапазона блоков (1) стоит после его конца (0), блок №1."},
    };
    for (const auto& c : cases) {
        std::ofstream(dir.path() / "Out.bin", std::ios::binary) << "old";
        host = {};
        const BlockTable table = tableOf({fixedBlk("Byte", "1"), c.faulty});
        GenerationRun run(table, options, host);
        EXPECT_EQ(run.execute().status, RunStatus::Refused);
        EXPECT_EQ(host.texts(), std::vector<std::string>{c.text + kCancel});
        EXPECT_EQ(readBytes(dir.path() / "Out.bin"), "old");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

        host = {};
        const BlockTable good = tableOf({fixedBlk("Byte", "1"), c.sound});
        GenerationRun again(good, options, host);
        EXPECT_EQ(again.execute().status, RunStatus::Completed);
        EXPECT_EQ(readBytes(dir.path() / "Out.bin").size(), 3u);
    }
}

}  // namespace
}  // namespace vertulan
