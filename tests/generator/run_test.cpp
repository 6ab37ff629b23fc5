// Whole generation runs: refusals, output path, bytes of every fill method,
// cycles, the CRC texts, progress and notices.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "algorithm/algorithm_file.h"
#include "core/kernel_set.h"
#include "generator/fill.h"
#include "generator/generation_run.h"
#include "generator/run_support.h"
#include "output/crc32.h"

namespace vertulan {
namespace {

using namespace vertulan::testing;

// Runs of one test share the folder, the host and the options. Messages and progress pile up in
// the host until a test assigns it anew, and an option once set stays on for the next run.
class Run : public ::testing::Test {
protected:
    ScratchDir dir;
    RecordingHost host;
    RunOptions options;

    // The options can be made only once the scratch folder exists, and they start over for each
    // test. Rewriting is on by default, so each run replaces Out.bin instead of taking a numbered
    // name.
    void SetUp() override {
        options = outBinOptions(dir.path());
    }

    // Uses the options as they stand at the call and leaves the buffer and the service interval at
    // their defaults. A test that needs other settings builds its own GenerationRun.
    RunResult run(const std::vector<Block>& blocks) {
        const BlockTable table = tableOf(blocks);
        GenerationRun r(table, options, host);
        return r.execute();
    }
    // Reads Out.bin whatever name the options hold. A missing file gives an empty string just as
    // an empty one does, so tests that expect no bytes check the status as well.
    std::string out() const { return readBytes(dir.path() / "Out.bin"); }
    // Converted to UTF-8 so that it can be compared with the literals of this file; without
    // messages it is empty.
    std::string lastText() const { return host.messages.empty() ? "" : cp1251_to_utf8(host.messages.back().text); }
    bool folderEmpty() const { return std::filesystem::is_empty(dir.path()); }
};

// One table or file name the run must refuse, with the whole text of the message. Blocks are
// numbered from 0 in these texts.
struct RefusalCase {
    const char* what;
    std::vector<Block> blocks;
    const char* name;
    const char* extension;
    const char* text;
};

// A refusal ends at its first error: with both name and extension empty only the name is reported.
// The texts carry computed parts too, such as the surplus of 2 for three ends against one begin.
TEST_F(Run, RefusesBeforeCreatingAnything) {
    // A valid table, so in the cases that use it only the name or the extension can be the cause.
    const std::vector<Block> one{fixedBlk("Byte", "1")};
    const RefusalCase cases[] = {
        {"empty table", {}, "Out", "bin", "Нет данных для добавления."},
        {"two begins, one end", {beginBlk("2"), beginBlk("2"), fixedBlk("Byte", "1"), endBlk()}, "Out", "bin",
         "Количество ОТкрытий цикла больше количества ЗАкрытий цикла (на 1). Сохранение файла отменено."},
        {"three ends, one begin", {beginBlk("2"), endBlk(), endBlk(), endBlk()}, "Out", "bin",
         "Количество ЗАкрытий цикла больше количества ОТкрытий цикла (на 2). Сохранение файла отменено."},
        {"no name, no extension", one, "", "", "Поле ''Имя файла'' пустое."},
        {"no extension", one, "Out", "", "Поле ''Расширение файла'' пустое."},
        {"end before begin", {fixedBlk("Byte", "1"), endBlk(), beginBlk("2")}, "Out", "bin",
         "Конец цикла (блок №1) стоит раньше открытия цикла. Сохранение файла отменено."},
        {"fractional count", {beginBlk("2.5"), fixedBlk("Byte", "1"), endBlk()}, "Out", "bin",
         "Количество повторов цикла (2.5), блок №0, должно быть целым числом от 0 до 2147483647. Сохранение "
         "файла отменено."},
        {"letters as count", {fixedBlk("Byte", "1"), beginBlk("abc"), endBlk()}, "Out", "bin",
         "Количество повторов цикла (abc), блок №1, должно быть целым числом от 0 до 2147483647. Сохранение "
         "файла отменено."},
        {"count beyond 32 bits", {beginBlk("2147483648"), endBlk()}, "Out", "bin",
         "Количество повторов цикла (2147483648), блок №0, должно быть целым числом от 0 до 2147483647. "
         "Сохранение файла отменено."},
        {"negative count", {beginBlk("-1"), endBlk()}, "Out", "bin",
         "Количество повторов цикла (-1), блок №0, должно быть целым числом от 0 до 2147483647. Сохранение "
         "файла отменено."},
        {"cycle without count", {{W("Начало ЦИКЛа"), W(";;;(без метода)")}, endBlk()}, "Out", "bin",
         "В записи блока №0 нет количества повторов цикла. Сохранение файла отменено."},
        {"iteration with two values", {fixedBlk("Byte", "1"), blk("Byte", "Последовательный перебор", {"0", "5"})},
         "Out", "bin", "В записи блока №1 не хватает данных: нужно значений 3, есть 2. Сохранение файла отменено."},
        {"fixed without value", {blk("Signed Int", "Фиксированное значение", {})}, "Out", "bin",
         "В записи блока №0 не хватает данных: нужно значений 1, есть 0. Сохранение файла отменено."},
        {"symbols without count", {blk("AnsiString", "Строка символов", {"abc"})}, "Out", "bin",
         "В записи блока №0 не хватает данных: нужно значений 2, есть 1. Сохранение файла отменено."},
        {"step 0", {iterBlk("Signed Int", "0", "10", "0")}, "Out", "bin",
         "Шаг равен 0, блок №0. Сохранение файла отменено."},
        {"step that reads as 0", {iterBlk("Signed Int", "0", "10", "abc")}, "Out", "bin",
         "Шаг равен 0, блок №0. Сохранение файла отменено."},
        {"a number for a text type", {fixedBlk("AnsiString", "0")}, "Out", "bin",
         "Способ заполнения (Фиксированное значение) не подходит для типа данных (AnsiString), блок №0. "
         "Сохранение файла отменено."},
        {"an iteration for a text type", {iterBlk("String", "0", "5", "1")}, "Out", "bin",
         "Способ заполнения (Последовательный перебор) не подходит для типа данных (String), блок №0. "
         "Сохранение файла отменено."},
        {"unknown type", {fixedBlk("Signed Integer", "1")}, "Out", "bin",
         "Способ заполнения (Фиксированное значение) не подходит для типа данных (Signed Integer), блок №0. "
         "Сохранение файла отменено."},
        {"random of an unknown type", {randomBlk("Signed Integer", "1")}, "Out", "bin",
         "Способ заполнения (Произвольно чисел/символов) не подходит для типа данных (Signed Integer), блок №0. "
         "Сохранение файла отменено."},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the messages of earlier cases would remain and the count of one would fail
        // from the second case on.
        host = {};
        options.name = W(c.name);
        options.extension = W(c.extension);
        const RunResult r = run(c.blocks);
        EXPECT_EQ(r.status, RunStatus::Refused);
        EXPECT_TRUE(r.errorReported);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(lastText(), c.text);
        EXPECT_EQ(cp1251_to_utf8(host.messages[0].caption), "Ошибка!");
        EXPECT_EQ(host.messages[0].icon, Icon::Error);
        // The refusal comes before the interface is locked, so there is no unlocking to expect
        // either.
        EXPECT_TRUE(host.locks.empty());
        // The folder is shared by all cases, so a file left by one would make the later ones fail
        // too.
        EXPECT_TRUE(folderEmpty());
    }
}

// The flags come last and default to off. They are given by position, so a case with record
// numbers alone has to write false, true.
struct BytesCase {
    const char* what;
    std::vector<Block> blocks;
    std::string bytes;  // as hex
    bool nullTerminator = false;
    bool recordNumbers = false;
};

TEST_F(Run, WritesTheValuesOfEveryFillMethod) {
    const BytesCase cases[] = {
        {"fixed", {fixedBlk("Signed Int", "100")}, "64 00 00 00"},
        {"fixed with a comma reads up to it", {fixedBlk("Signed Int", "1,5")}, "01 00 00 00"},
        {"fixed extended", {fixedBlk("Long Double", "-1")}, "00 00 00 00 00 00 00 80 FF BF"},
        {"ascending, end off the grid", {iterBlk("Signed Int", "0", "10", "3")},
         "00 00 00 00 03 00 00 00 06 00 00 00 09 00 00 00 0A 00 00 00"},
        {"descending", {iterBlk("Signed Int", "10", "0", "-3")},
         "0A 00 00 00 07 00 00 00 04 00 00 00 01 00 00 00 00 00 00 00"},
        {"ascending off the grid, one byte", {iterBlk("Unsigned Char", "250", "255", "2")}, "FA FC FE FF"},
        {"descending off the grid, two bytes", {iterBlk("Short Signed Int", "3", "-3", "-4")}, "03 00 FF FF FD FF"},
        {"step larger than the range", {iterBlk("Word", "1", "2", "100")}, "01 00 02 00"},
        {"step sign ignored", {iterBlk("Signed Char", "1", "4", "-1")}, "01 02 03 04"},
        {"fractional step", {iterBlk("Double", "0", "1", "0.25")},
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 D0 3F 00 00 00 00 00 00 E0 3F 00 00 00 00 00 00 E8 3F 00 00 "
         "00 00 00 00 F0 3F"},
        {"fractional bounds on an integer type", {iterBlk("Byte", "0.5", "3", "1")}, "00 01 02 03"},
        {"begin equals end writes nothing", {iterBlk("Byte", "5", "5", "1")}, ""},
        {"iteration of a 64-bit unsigned type up to 2^63",
         {iterBlk("Unsigned __Int64", "9223372036854775806", "9223372036854775808", "1")},
         "FE FF FF FF FF FF FF 7F FF FF FF FF FF FF FF 7F 00 00 00 00 00 00 00 80"},
        {"bool iteration", {iterBlk("Bool", "0", "1", "0.5")}, "00 01 01"},
        {"random terminators", {randomBlk("NULL-терминатор (1Б)", "4")}, "00 00 00 00"},
        {"random count 2.5 gives three", {randomBlk("NULL-терминатор (1Б)", "2.5")}, "00 00 00"},
        {"random count 0", {randomBlk("NULL-терминатор (1Б)", "0"), randomBlk("NULL-терминатор (1Б)", "-3")}, ""},
        {"symbols", {symbolsBlk("AnsiString", "abc", "2")}, "61 62 63 61 62 63"},
        {"symbols trimmed", {symbolsBlk("String", "  ab ", "1")}, "61 62"},
        {"symbols with terminator", {symbolsBlk("AnsiString", "abc", "1"), symbolsBlk("String", "d", "1")},
         "61 62 63 00 64 00", true},
        {"record numbers",
         {symbolsBlk("AnsiString", "abc", "3")},
         hex("abc" + W("№раза") + "0abc" + W("№раза") + "1abc" + W("№раза") + "2"), false, true},
        {"record numbers restart for each pass",
         {beginBlk("2"), symbolsBlk("String", "x", "2"), endBlk()},
         hex("x" + W("№раза") + "0x" + W("№раза") + "1x" + W("№раза") + "0x" + W("№раза") + "1"), false, true},
        // Methods a hand-edited file gives types whose panel does not offer them.
        {"symbols of a number type are raw: never a terminator",
         {symbolsBlk("Signed Int", "ab", "2"), symbolsBlk("Signed Integer", "c", "1"), symbolsBlk("String", "d", "1")},
         "61 62 61 62 63 64 00", true},
        {"a fixed terminator", {fixedBlk("NULL-терминатор (1Б)", "0")}, "00"},
        {"no method writes nothing", {{W("Byte"), W(";;;(без метода);;;0")}, fixedBlk("Byte", "9")}, "09"},
    };
    for (const BytesCase& c : cases) {
        SCOPED_TRACE(c.what);
        host = {};
        // Both flags are assigned for each case, because the options outlive it and a flag left on
        // would add bytes to the next.
        options.nullTerminator = c.nullTerminator;
        options.recordNumbers = c.recordNumbers;
        const RunResult r = run(c.blocks);
        EXPECT_EQ(r.status, RunStatus::Completed);
        // Writing nothing is no error in itself: equal bounds, a random count of 0 or -3 and a
        // block without a method raise no report.
        EXPECT_FALSE(r.errorReported);
        // Compared as hex, so a failure shows unprintable bytes legibly.
        EXPECT_EQ(hex(out()), c.bytes);
    }
}

// The kernels that store an integer iteration's values a vector at a time,
// against the values written one by one: every width and byte order, counts
// around a vector's values (64 bytes and 32), steps that carry across bytes
// and wrap, starts off a vector's alignment. The bytes around the values
// stay as they were (a vector must not store past the last value).
TEST(IntegerGridKernels, EveryKernelSetStoresTheValuesOneByOne) {
    struct KernelCeiling {
        ~KernelCeiling() { setKernelCeiling(KernelSet::Avx512); }
    } restore;
    const struct {
        std::uint64_t x, step;
    } sums[] = {
        {0, 1},
        {250, 3},                                    // the low byte wraps every few values
        {0xFFFFFFF0u, 7},                            // carries into the high half of 64 bits
        {0x0123456789ABCDEFull, 0xFFFFFFFFFFFFFFFDull},  // counting down by 3
        {5, 0x0000000100000001ull},                  // a step wider than a 4-byte value
        {0, 0},
    };
    const std::size_t counts[] = {0, 1, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 129, 1000};
    const std::size_t offsets[] = {0, 1, 5};
    const int widths[] = {1, 2, 4, 8};
    constexpr unsigned char kUntouched = 0xA5;
    for (const KernelSet ceiling : {KernelSet::Avx512, KernelSet::Avx2, KernelSet::Scalar}) {
        setKernelCeiling(ceiling);
        const KernelSet set = randomKernels();  // only what this processor runs
        for (const int width : widths)
            for (const bool bigEndian : {false, true})
                for (const auto& sum : sums)
                    for (const std::size_t n : counts)
                        for (const std::size_t offset : offsets) {
                            SCOPED_TRACE("set " + std::to_string(int(set)) + ", width " + std::to_string(width) +
                                         (bigEndian ? " BE" : " LE") + ", x " + std::to_string(sum.x) + ", step " +
                                         std::to_string(sum.step) + ", n " + std::to_string(n) + ", offset " +
                                         std::to_string(offset));
                            std::string want(offset + n * std::size_t(width) + 70, char(kUntouched));
                            for (std::size_t i = 0; i < n; ++i) {
                                const std::uint64_t v = sum.x + i * sum.step;
                                for (int j = 0; j < width; ++j) {
                                    const int shift = 8 * (bigEndian ? width - 1 - j : j);
                                    want[offset + i * std::size_t(width) + std::size_t(j)] = char((v >> shift) & 0xFF);
                                }
                            }
                            std::string got(want.size(), char(kUntouched));
                            storeGridValues(reinterpret_cast<unsigned char*>(got.data()) + offset, n, sum.x, sum.step,
                                            width, bigEndian, set);
                            ASSERT_EQ(got, want);
                        }
    }
}

// Whole runs of integer iterations write the same file with every kernel
// set: values that go on across a flush of the writer's buffer (256 KiB),
// both byte orders, grids that end off the grid.
TEST_F(Run, IntegerIterationsWriteTheSameBytesWithEveryKernelSet) {
    struct KernelCeiling {
        ~KernelCeiling() { setKernelCeiling(KernelSet::Avx512); }
    } restore;
    const std::vector<Block> blocks{
        iterBlk("Unsigned Int", "0", "100000", "1"),      // 400 KB: past the first flush
        iterBlk("Byte", "3", "250", "7"),                 // ends at 250, off the grid
        iterBlk("Short Signed Int", "30000", "-30000", "-13"),
        iterBlk("DWord BE", "4294967000", "4294967295", "1"),
        iterBlk("Unsigned __Int64", "1", "90001", "3"),
    };
    std::string first;
    for (const KernelSet ceiling : {KernelSet::Avx512, KernelSet::Avx2, KernelSet::Scalar}) {
        SCOPED_TRACE(int(ceiling));
        setKernelCeiling(ceiling);
        std::filesystem::remove(dir.path() / "Out.bin");
        ASSERT_EQ(run(blocks).status, RunStatus::Completed);
        const std::string bytes = out();
        ASSERT_EQ(bytes.size(), 4u * 100001 + 37 + 2 * 4617 + 4 * 296 + 8 * 30001);
        // A few values where they must be: the first block's last, the byte
        // block's end, the big-endian block's first.
        EXPECT_EQ(bytes.substr(4 * 100000, 4), std::string("\xA0\x86\x01\x00", 4));
        EXPECT_EQ(bytes.substr(4 * 100001 + 36, 1), "\xFA");
        EXPECT_EQ(bytes.substr(4 * 100001 + 37 + 2 * 4617, 4), std::string("\xFF\xFF\xFE\xD8", 4));
        if (first.empty()) first = bytes;
        EXPECT_EQ(bytes, first);
    }
}

// The faulty block stands between two good ones, so a value written before the check or a lost
// block after it would both show. The iteration from 10 to 0 is skipped whole for its -1, though
// both bounds fit. With -5 to 300 both bounds are out, and only -5 is named.
TEST_F(Run, ValuesOutsideTheLimitsSkipTheBlockAndTheRunGoesOn) {
    const struct {
        Block block;
        const char* text;
    } cases[] = {
        {fixedBlk("Signed Char", "128"), "Несоответствие типа данных (Signed Char) и числа (128), блок №1."},
        {iterBlk("Unsigned Char", "10", "0", "-1"), "Несоответствие типа данных (Unsigned Char) и числа (-1), блок №1."},
        {iterBlk("Byte", "0", "256", "1"), "Несоответствие типа данных (Byte) и числа (256), блок №1."},
        {iterBlk("Byte", "-5", "300", "1"), "Несоответствие типа данных (Byte) и числа (-5), блок №1."},
        {fixedBlk("Bool", "2"), "Несоответствие типа данных (Bool) и числа (2), блок №1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        host = {};
        const RunResult r = run({fixedBlk("Byte", "1"), c.block, fixedBlk("Byte", "2")});
        EXPECT_EQ(r.status, RunStatus::Completed);
        // The status and this flag are independent: the run completes, yet records that something
        // was reported.
        EXPECT_TRUE(r.errorReported);
        EXPECT_EQ(hex(out()), "01 02");
        // The report of the block and the closing notice. The count is asserted first because
        // messages[1] is read below.
        ASSERT_EQ(host.texts().size(), 2u);
        EXPECT_EQ(host.texts()[0], c.text);
        EXPECT_EQ(host.messages[1].icon, Icon::Information);
    }
}

// An inner cycle starts over in each pass of the outer one. Three deep, an outer pass is three
// times 01 01 02 and then 03, ten bytes; two of them between the 09s make 22.
TEST_F(Run, CyclesRepeatTheirBodies) {
    const struct {
        const char* what;
        std::vector<Block> blocks;
        const char* bytes;
    } cases[] = {
        {"count 3", {beginBlk("3"), fixedBlk("Byte", "1"), endBlk()}, "01 01 01"},
        {"inside a count 2", {beginBlk("2"), beginBlk("3"), fixedBlk("Byte", "1"), endBlk(), endBlk()},
         "01 01 01 01 01 01"},
        {"three deep, blocks between",
         {fixedBlk("Byte", "9"), beginBlk("2"), beginBlk("3"), beginBlk("2"), fixedBlk("Byte", "1"), endBlk(),
          fixedBlk("Byte", "2"), endBlk(), fixedBlk("Byte", "3"), endBlk(), fixedBlk("Byte", "9")},
         "09 01 01 02 01 01 02 01 01 02 03 01 01 02 01 01 02 01 01 02 03 09"},
        {"count 1", {beginBlk("1"), fixedBlk("Byte", "1"), endBlk()}, "01"},
        {"count 0 runs its body never", {fixedBlk("Byte", "1"), beginBlk("0"), fixedBlk("Byte", "2"), endBlk(),
                                         fixedBlk("Byte", "3")},
         "01 03"},
        {"count 0 inside a cycle", {beginBlk("2"), fixedBlk("Byte", "1"), beginBlk("0"), fixedBlk("Byte", "2"),
                                    endBlk(), endBlk()},
         "01 01"},
        {"empty cycle", {beginBlk("1000"), endBlk(), fixedBlk("Byte", "5")}, "05"},
        {"leading zeros in the count", {beginBlk("002"), fixedBlk("Byte", "7"), endBlk()}, "07 07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The host is not reset here, since its messages are not looked at; the file is replaced
        // by each run.
        EXPECT_EQ(run(c.blocks).status, RunStatus::Completed);
        EXPECT_EQ(hex(out()), c.bytes);
    }
}

// A thousand passes meet the same bad value, 300 for a Signed Char, and give one message. The rest
// of the body is still written in each pass.
TEST_F(Run, OutOfLimitsBlockInACycleIsReportedOnce) {
    const RunResult r = run({beginBlk("1000"), fixedBlk("Signed Char", "300"), fixedBlk("Byte", "1"), endBlk()});
    EXPECT_EQ(r.status, RunStatus::Completed);
    EXPECT_EQ(out(), std::string(1000, '\x01'));
    // One report and the closing notice, whatever the number of passes.
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.texts()[0], "Несоответствие типа данных (Signed Char) и числа (300), блок №1.");
}

// The steps build on each other: the options are switched between runs, and a flag not touched
// keeps its value from the step before. Moving a step changes what the next one tests.
TEST_F(Run, CrcAtTheEndTheBeginningOrBoth) {
    const std::vector<Block> blocks{iterBlk("Signed Int", "0", "999", "1")};
    std::string values;
    // The bytes of the int in memory are the expected file bytes only on a little-endian machine,
    // as the run writes little-endian here. The iteration includes 999, which makes 4000 bytes.
    for (std::int32_t i = 0; i < 1000; ++i) values.append(reinterpret_cast<const char*>(&i), 4);
    auto crc = [](const std::string& s) { return crcText(crc32Of(s.data(), s.size())); };

    options.crcEnd = true;
    ASSERT_EQ(run(blocks).status, RunStatus::Completed);
    // The CRC is appended as eight characters, not as four raw bytes.
    EXPECT_EQ(out(), values + crc(values));

    options.crcEnd = false;
    options.crcBegin = true;
    ASSERT_EQ(run(blocks).status, RunStatus::Completed);
    // The CRC at the beginning does not cover its own place, only what follows it.
    EXPECT_EQ(out(), crc(values) + values);

    // Both: the end CRC covers the placeholder and the values, the beginning
    // CRC then covers the values and the end CRC.
    options.crcEnd = true;
    ASSERT_EQ(run(blocks).status, RunStatus::Completed);
    // The end CRC is taken while the first eight bytes are still the characters 0, before the
    // beginning CRC replaces them. Filling in the beginning first would change both texts.
    const std::string end = crc("00000000" + values);
    EXPECT_EQ(out(), crc(values + end) + values + end);

    // The worked example: one byte 41 and its CRC.
    options.crcBegin = false;
    // crcEnd is still on from the step above. 65 is the byte 41, the letter A, and the eight
    // characters after it are its CRC.
    ASSERT_EQ(run({fixedBlk("Unsigned Char", "65")}).status, RunStatus::Completed);
    EXPECT_EQ(out(), "AD3D99E8B");

    // Only the placeholder: the CRC of the empty range after it.
    options.crcBegin = true;
    options.crcEnd = false;
    options.nullTerminator = true;  // never after the CRC texts
    // Equal bounds write no values. The CRC of no bytes is 0, whose text looks just like the
    // placeholder.
    ASSERT_EQ(run({iterBlk("Byte", "3", "3", "1")}).status, RunStatus::Completed);
    // Exactly eight characters, so the terminator option has added no zero byte.
    EXPECT_EQ(out(), "00000000");
}

TEST_F(Run, NumbersTheNameWhenNotRewriting) {
    options.rewrite = false;
    const std::vector<Block> blocks{fixedBlk("Byte", "1")};
    std::vector<std::string> names;
    // Each run leaves its file behind, and that is what makes the next one look for a free name.
    // The number goes before the extension and starts at 0, so the second file is Out0.bin.
    for (int i = 0; i < 3; ++i) names.push_back(run(blocks).path.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"Out.bin", "Out0.bin", "Out1.bin"}));
    options.rewrite = true;
    // The stream is a temporary, closed at the end of this statement, so the old content is on
    // disk before the run starts.
    std::ofstream(dir.path() / "Out.bin") << "old content";
    EXPECT_EQ(run(blocks).path.filename(), "Out.bin");
    // One byte in place of eleven: the old file is replaced, not overwritten from its start.
    EXPECT_EQ(out(), "\x01");
}

// The name and the extension are given in CP1251, while the path expected below is in UTF-8, so
// the run has to convert them for the disk.
TEST_F(Run, EndsWithTheNoticeAndUnlocks) {
    options.name = W("Данные");
    options.extension = W("дат");
    const RunResult r = run({fixedBlk("Byte", "1"), fixedBlk("Byte", "2")});
    ASSERT_EQ(r.status, RunStatus::Completed);
    EXPECT_EQ(r.path, dir.path() / "Данные.дат");
    EXPECT_EQ(readBytes(r.path), "\x01\x02");
    ASSERT_EQ(host.messages.size(), 1u);
    // Compared as a whole message, so a change of caption, text or icon fails alike.
    EXPECT_EQ(host.messages[0],
              (Message{W("Уведомление."), W("Создание файла ") + displayPath(r.path) + W(" завершено."),
                       Icon::Information}));
    // Locked once and released once, in this order.
    EXPECT_EQ(host.locks, (std::vector<bool>{true, false}));
    ASSERT_FALSE(host.fileBar.empty());
    EXPECT_EQ(host.fileBar.front(), 0);
    EXPECT_EQ(host.fileBar.back(), 100);
    // The bar may repeat a value but must not go back.
    EXPECT_TRUE(std::is_sorted(host.fileBar.begin(), host.fileBar.end()));
    EXPECT_EQ(host.blockBar.back(), 100);
}

// Each expected list opens with the 0 of the start and closes with the 100 of the end; what stands
// between comes from full buffers.
TEST_F(Run, BlockBarShowsTheValueWrittenLast) {
    // The bar is shown whenever the buffer goes out: after value N of an
    // iteration N * 100 / (end + step), truncated and kept within 0..100;
    // after value k of a counted block k * 100 / count, the count as stored.
    const struct {
        const char* what;
        Block block;
        // A buffer of 64 holds 16 ints, so the first full one ends with value 15 and 15 * 100 /
        // 100 gives 15. With doubles it holds eight: 0.4375 * 100 / 1.0625 gives 41. Counted
        // values start at 0, so 64 random bytes end with k = 63 and 6300 / 127.5 gives 49. Where
        // end + step is 0 there is nothing to divide by, and the bar stays at 0 until the end.
        std::vector<int> bars;
    } cases[] = {
        {"integer iteration", iterBlk("Signed Int", "0", "99", "1"), {0, 15, 31, 47, 63, 79, 95, 100}},
        {"fractional iteration", iterBlk("Double", "0", "1", "0.0625"), {0, 41, 88, 100}},
        {"end + step is 0", iterBlk("Signed Int", "100", "1", "-1"), {0, 100}},
        {"beyond 100", iterBlk("Signed Int", "200", "100", "-1"), {0, 100, 100}},
        {"random, fractional count", randomBlk("Unsigned Char", "127.5"), {0, 49, 100}},
        {"symbols", symbolsBlk("AnsiString", "abcdefgh", "10"), {0, 10, 30, 50, 70, 100}},
    };
    options.seed = 1u;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host = {};
        const BlockTable table = tableOf({c.block});
        GenerationRun r(table, options, host);
        // The symbols case is recognised by a word of its method caption. 16 bytes hold two of its
        // eight-letter texts, so the bar moves by two texts: 10, 30, 50, 70.
        r.setBufferCapacity(c.block.record.find(W("Строка")) != std::string::npos ? 16 : 64);
        // With an interval of 0 the bar does not wait for time to pass, so the lists do not depend
        // on the speed of the machine.
        r.setServiceInterval(std::chrono::nanoseconds(0));
        ASSERT_EQ(r.execute().status, RunStatus::Completed);
        EXPECT_EQ(host.blockBar, c.bars);
    }
}

TEST_F(Run, RandomValues) {
    // Within one second every value is the same.
    ASSERT_EQ(run({randomBlk("Unsigned Char", "3"), randomBlk("Signed Int", "2")}).status, RunStatus::Completed);
    // Three bytes and then two ints, at offsets 3 and 7. Values are compared only within a block.
    const std::string clock = out();
    ASSERT_EQ(clock.size(), 3u + 8u);
    EXPECT_EQ(clock[0], clock[1]);
    EXPECT_EQ(clock[1], clock[2]);
    EXPECT_EQ(clock.substr(3, 4), clock.substr(7, 4));

    // With a seed: srand once, each value the product of the next three draws.
    options.seed = 12345u;
    // A terminator block draws its values too, and writes zeros.
    ASSERT_EQ(run({randomBlk("Signed Int", "5"), randomBlk("NULL-терминатор (1Б)", "2"),
                   randomBlk("Short Unsigned Int", "2")})
                  .status,
              RunStatus::Completed);
    // Seeded after the run has ended, so nothing the run does can move the library's sequence
    // before the expected values are drawn.
    std::srand(12345u);
    std::string expected;
    // Nine values in block order: five ints, two terminators, two shorts.
    for (int i = 0; i < 9; ++i) {
        // Separate declarators are evaluated in order, which a single product of three calls would
        // not guarantee. Unsigned factors let the product wrap modulo 2^32, where signed overflow
        // would be undefined.
        const std::uint32_t a = std::uint32_t(std::rand()), b = std::uint32_t(std::rand()),
                            c = std::uint32_t(std::rand());
        // Values 5 and 6 are the terminators. Their three draws are still taken above, or the
        // shorts after them would get the wrong values.
        const std::uint32_t r = i == 5 || i == 6 ? 0 : a * b * c;
        // A narrower type gets the low bytes of the product, which come first in memory on a
        // little-endian machine. In all 5 * 4 + 2 * 1 + 2 * 2 = 26 bytes are expected.
        expected.append(reinterpret_cast<const char*>(&r), i < 5 ? 4 : i < 7 ? 1 : 2);
    }
    EXPECT_EQ(hex(out()), hex(expected));
}

TEST_F(Run, RandomTextsAreDecimalDigits) {
    options.seed = 99u;
    options.nullTerminator = true;
    ASSERT_EQ(run({randomBlk("AnsiString", "200")}).status, RunStatus::Completed);
    const std::string bytes = out();
    // The loop below stores a text only when it meets a zero byte, so without a closing one the
    // last text would be lost.
    ASSERT_EQ(bytes.back(), '\0');
    std::vector<std::string> texts;
    std::string cur;
    for (char ch : bytes) {
        if (ch == '\0') {
            texts.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    // Digits and signs contain no zero byte, so each terminator ends exactly one text, and an
    // index past the drawn values cannot arise below.
    ASSERT_EQ(texts.size(), 200u);
    // A non-negative draw is multiplied by the extended value of these bytes
    // while above 255, then truncated.
    const unsigned char cBytes[10] = {0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xF7, 0x3F};
    Extended cRef = 0;
    // The extended format takes 10 bytes, while the type itself is usually larger; the rest is
    // padding and carries no value.
    std::memcpy(&cRef, cBytes, 10);
    std::srand(99u);
    for (const std::string& t : texts) {
        const std::uint32_t a = std::uint32_t(std::rand()), b = std::uint32_t(std::rand()),
                            c = std::uint32_t(std::rand());
        // The product is read as signed, because its sign decides which of the three forms the
        // text takes.
        const std::int32_t r = std::int32_t(a * b * c);
        if (r >= 0) {
            // A draw of 255 stays as it is and 1000 becomes 3.92, written as 3. 65280 needs two
            // rounds: about 256, then about 1.004, written as 1.
            Extended v = r;
            while (v > 255) v = v * cRef;
            EXPECT_EQ(t, std::to_string(std::int32_t(v))) << r;
        } else if (r == INT32_MIN) {
            // The one value with a minus sign. It has no positive counterpart in 32 bits, so it
            // cannot go through the branch below, which would expect 2147483648.
            EXPECT_EQ(t, "-2147483648");
        } else {
            // Other negative draws are written without their sign and are not reduced: -1000 gives
            // 1000. Widening to 64 bits comes before the negation.
            EXPECT_EQ(t, std::to_string(-std::int64_t(r)));
        }
    }
    // The constant of the reduction is the extended value nearest to 1/255.
    const Extended c = 1.0L / 255.0L;
    unsigned char bytesOfC[10];
    // Only the 10 bytes of the value are copied, since the padding after them may hold anything.
    std::memcpy(bytesOfC, &c, 10);
    // Ties the byte table above to plain division: should the two differ, the texts were checked
    // against another constant than 1/255.
    EXPECT_EQ(hex({reinterpret_cast<char*>(bytesOfC), 10}), "81 80 80 80 80 80 80 80 F7 3F");
}

}  // namespace
}  // namespace vertulan

namespace vertulan {
namespace {

using namespace vertulan::testing;

// Three spaces are trimmed to nothing, and an empty text ends the run at once. That is stricter
// than a number out of limits, which only skips its own block.
TEST(RunEmptySymbols, StopsTheRunAndKeepsWhatWasWritten) {
    ScratchDir dir;
    RecordingHost host;
    RunOptions options = outBinOptions(dir.path(), false);
    options.crcBegin = true;
    // Block 0 is written before the stop and block 2 must not be, so the file shows where the run
    // ended.
    const BlockTable table = tableOf({fixedBlk("Byte", "7"), symbolsBlk("AnsiString", "   ", "2"), fixedBlk("Byte", "8")});
    GenerationRun run(table, options, host);
    const RunResult r = run.execute();
    EXPECT_EQ(r.status, RunStatus::Failed);
    // The only message: a failed run gives no closing notice.
    EXPECT_EQ(host.texts(), (std::vector<std::string>{"Пустая строка, блок №1."}));
    // The interface is released on this way out too.
    EXPECT_EQ(host.locks, (std::vector<bool>{true, false}));
    EXPECT_EQ(readBytes(dir.path() / "Out.bin"), "00000000\x07");  // the placeholder stays
}

}  // namespace
}  // namespace vertulan
