// Runs with signal blocks ("Функция"): the values across every pass of the
// cycles around them, in both byte orders, with passes copied or run one by
// one; the noise drawn from the run's random sequence in the blocks' order,
// so that a seed repeats it and the clock seeds it without one; the record's
// refusals before anything is written, and a value the type cannot hold.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "generator/function_signal.h"
#include "generator/program.h"
#include "generator/random_sequence.h"
#include "output/value_codec.h"
#include "run_support.h"

namespace vertulan {
namespace {

using namespace testing;

Block signalBlk(std::string_view type, std::string_view shape, std::string_view amplitude, std::string_view offset,
                std::string_view period, std::string_view phase, std::string_view noise = {}) {
    if (noise.empty()) return blk(type, "Функция", {shape, amplitude, offset, period, phase});
    return blk(type, "Функция", {shape, amplitude, offset, period, phase, noise});
}

SignalKernel kernelOf(std::string_view type, SignalShape shape, Extended amplitude, Extended offset, Extended period,
                      Extended phase, Extended noise = 0) {
    SignalParameters p;
    p.shape = shape;
    p.amplitude = amplitude;
    p.offset = offset;
    p.period = period;
    p.phase = phase;
    p.noise = noise;
    SignalMade made = makeSignal(*typeEntry(W(type)), p);
    EXPECT_EQ(made.fault, SignalFault::None);
    return *made.kernel;
}

std::string encoded(std::string_view type, Extended v, bool bigEndian) {
    const WriterRow& row = *writerRow(findType(W(type)), bigEndian);
    unsigned char bytes[16];
    encodeValue(row, v, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), std::size_t(row.width));
}

class SignalRun : public ::testing::Test {
protected:
    ScratchDir dir;
    RecordingHost host;
    RunOptions options = outBinOptions(dir.path());
    bool copying = true;
    std::uint64_t copied = 0;

    RunResult run(const std::vector<Block>& blocks) {
        const BlockTable table = tableOf(blocks);
        GenerationRun r(table, options, host);
        r.setPassCopying(copying);
        const RunResult result = r.execute();
        copied = r.copiedPasses();
        return result;
    }
    std::string out() const { return readBytes(dir.path() / "Out.bin"); }
};

// A device frame: a sync byte, a sine, a triangle and a noisy sine, many
// passes; the bytes are those of the kernels at k = 0, 1, ... with the noise
// drawn pass by pass, whether passes are copied or run.
TEST_F(SignalRun, AFrameOfSignalsOverManyPassesIsTheKernelsValues) {
    const std::uint64_t passes = 70000;
    const std::vector<Block> blocks{
        beginBlk(std::to_string(passes)),
        fixedBlk("Byte", "170"),
        signalBlk("Signed Int", "синус", "1000", "0", "12.5", "30"),
        signalBlk("Float", "треугольник", "2", "1", "7", "0"),
        signalBlk("Short Signed Int", "синус", "20000", "-5", "1000.3", "0", "3.5"),
        signalBlk("Double", "пила", "0.5", "0", "3", "90"),
        signalBlk("Byte", "меандр", "100", "128", "10", "0"),
        endBlk()};
    const SignalKernel sine = kernelOf("Signed Int", SignalShape::Sine, 1000, 0, 12.5L, 30);
    const SignalKernel triangle = kernelOf("Float", SignalShape::Triangle, 2, 1, 7, 0);
    const SignalKernel noisy = kernelOf("Short Signed Int", SignalShape::Sine, 20000, -5, 1000.3L, 0, 3.5L);
    const SignalKernel saw = kernelOf("Double", SignalShape::Saw, 0.5L, 0, 3, 90);
    const SignalKernel square = kernelOf("Byte", SignalShape::Square, 100, 128, 10, 0);
    for (const bool bigEndian : {false, true})
        for (const bool copy : {true, false}) {
            SCOPED_TRACE(std::string(bigEndian ? "big-endian" : "little-endian") + (copy ? ", copied" : ", run"));
            host = {};
            options.seed = 77;
            options.bigEndian = bigEndian;
            copying = copy;
            const RunResult r = run(blocks);
            ASSERT_EQ(r.status, RunStatus::Completed);
            EXPECT_FALSE(r.errorReported);
            // Copied once a pass has been run, the passes around the signals are.
            if (copy) {
                EXPECT_GT(copied, passes / 2);
            }
            RandomSequence random(77);
            std::string expected;
            for (std::uint64_t k = 0; k < passes; ++k) {
                expected += '\xAA';
                expected += encoded("Signed Int", sine.value(k), bigEndian);
                expected += encoded("Float", triangle.value(k), bigEndian);
                expected += encoded("Short Signed Int", noisy.value(k, random), bigEndian);
                expected += encoded("Double", saw.value(k), bigEndian);
                expected += encoded("Byte", square.value(k), bigEndian);
            }
            const std::string bytes = out();
            ASSERT_EQ(bytes.size(), expected.size());
            for (std::size_t i = 0; i < bytes.size(); ++i)
                ASSERT_EQ(bytes[i], expected[i]) << "byte " << i << ", pass " << i / 21;
        }
}

// k counts every run of the block: across the passes of the cycles around
// it, a cycle of count 0 not at all.
TEST_F(SignalRun, KCountsEveryRunOfTheBlock) {
    const SignalKernel saw = kernelOf("Short Signed Int", SignalShape::Saw, 1000, 0, 12, 0);
    auto saws = [&](std::initializer_list<std::uint64_t> ks) {
        std::string s;
        for (std::uint64_t k : ks) s += encoded("Short Signed Int", saw.value(k), false);
        return s;
    };
    const Block b = signalBlk("Short Signed Int", "пила", "1000", "0", "12", "0");
    const struct {
        const char* what;
        std::vector<Block> blocks;
        std::string bytes;
    } cases[] = {
        {"outside cycles", {b}, saws({0})},
        {"nested cycles", {beginBlk("2"), beginBlk("3"), b, endBlk(), endBlk()}, saws({0, 1, 2, 3, 4, 5})},
        {"the same block's runs in two places",
         {beginBlk("2"), fixedBlk("Byte", "1"), beginBlk("2"), b, endBlk(), endBlk()},
         "\x01" + saws({0, 1}) + "\x01" + saws({2, 3})},
        {"a cycle of count 0", {beginBlk("0"), b, endBlk(), b}, saws({0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host = {};
        ASSERT_EQ(run(c.blocks).status, RunStatus::Completed);
        EXPECT_EQ(hex(out()), hex(c.bytes));
    }
}

// The noise is drawn from the run's random sequence in the order of the
// blocks: a random block's three rand() values a value, then the signal's
// two; the same seed gives the same file, another seed another.
TEST_F(SignalRun, NoiseJoinsTheRunsRandomValuesAndTheSeedRepeatsIt) {
    const std::vector<Block> blocks{beginBlk("500"), randomBlk("Signed Int", "2"),
                                    signalBlk("Signed Int", "синус", "100000", "0", "50", "0", "1000"), endBlk()};
    const SignalKernel noisy = kernelOf("Signed Int", SignalShape::Sine, 100000, 0, 50, 0, 1000);
    options.seed = 12345;
    ASSERT_EQ(run(blocks).status, RunStatus::Completed);
    const std::string first = out();
    RandomSequence random(12345);
    std::string expected;
    for (std::uint64_t k = 0; k < 500; ++k) {
        for (int i = 0; i < 2; ++i) expected += encoded("Signed Int", Extended(random.draw3()), false);
        expected += encoded("Signed Int", noisy.value(k, random), false);
    }
    EXPECT_EQ(hex(first), hex(expected));
    ASSERT_EQ(run(blocks).status, RunStatus::Completed);
    EXPECT_EQ(out(), first);
    options.seed = 12346;
    ASSERT_EQ(run(blocks).status, RunStatus::Completed);
    EXPECT_NE(out(), first);
}

// Without a seed the noise comes from the sequence seeded once with the
// clock's second the run starts in.
TEST_F(SignalRun, WithoutASeedTheClockSeedsTheNoiseOnce) {
    const std::vector<Block> blocks{beginBlk("200"), signalBlk("Double", "синус", "1", "0", "20", "0", "0.1"),
                                    endBlk()};
    const SignalKernel noisy = kernelOf("Double", SignalShape::Sine, 1, 0, 20, 0, 0.1L);
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(run(blocks).status, RunStatus::Completed);
    const std::time_t after = std::time(nullptr);
    const std::string bytes = out();
    bool matched = false;
    for (std::time_t t = before; t <= after && !matched; ++t) {
        RandomSequence random{unsigned(t)};
        std::string expected;
        for (std::uint64_t k = 0; k < 200; ++k) expected += encoded("Double", noisy.value(k, random), false);
        matched = expected == bytes;
    }
    EXPECT_TRUE(matched);
}

TEST_F(SignalRun, RefusalsBeforeAnythingIsWrittenAndLimitsWhileWriting) {
    const struct {
        Block block;
        const char* text;
        bool refused;
    } cases[] = {
        {signalBlk("Byte", "парабола", "1", "0", "8", "0"),
         "Форма функции (парабола), блок №1, неизвестна: возможны синус, треугольник, меандр и пила. Сохранение "
         "файла отменено.",
         true},
        {signalBlk("Byte", "синус", "1", "0", "0", "0"), "Период функции равен 0, блок №1. Сохранение файла отменено.",
         true},
        {signalBlk("Float", "синус", "1", "0", "8", "0", "-1"),
         "Шум функции (-1), блок №1, не может быть меньше 0. Сохранение файла отменено.", true},
        {signalBlk("Bool", "синус", "1", "0", "8", "0"),
         "Способ заполнения (Функция) не подходит для типа данных (Bool), блок №1. Сохранение файла отменено.", true},
        {signalBlk("String", "синус", "1", "0", "8", "0"),
         "Способ заполнения (Функция) не подходит для типа данных (String), блок №1. Сохранение файла отменено.",
         true},
        {blk("Byte", "Функция", {"синус", "1", "0", "8"}),
         "В записи блока №1 не хватает данных: нужно значений 5, есть 4. Сохранение файла отменено.", true},
        {signalBlk("Byte", "синус", "1e30", "0", "8", "0"), "Несоответствие типа данных (Byte) и числа (1000000000000000000024696061952), блок №1.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        host = {};
        std::filesystem::remove(dir.path() / "Out.bin");
        const std::vector<Block> blocks{fixedBlk("Byte", "1"), c.block, fixedBlk("Byte", "2")};
        const Prepared prepared = prepareAlgorithm(blocks);
        ASSERT_FALSE(prepared.problems.empty());
        EXPECT_EQ(cp1251_to_utf8(prepared.problems[0].message.text), c.text);
        EXPECT_EQ(prepared.problems[0].block, 1);
        EXPECT_EQ(prepared.refusal() != nullptr, c.refused);
        const RunResult r = run(blocks);
        EXPECT_EQ(r.status, c.refused ? RunStatus::Refused : RunStatus::Completed);
        ASSERT_FALSE(host.texts().empty());
        EXPECT_EQ(host.texts()[0], c.text);
        if (c.refused)
            EXPECT_FALSE(std::filesystem::exists(dir.path() / "Out.bin"));
        else
            EXPECT_EQ(hex(out()), "01 02");
    }
}

// A value the type cannot hold is reported once as a value out of limits,
// and the block writes nothing from then on; the others go on.
TEST_F(SignalRun, AValueTheTypeCannotHoldStopsTheBlock) {
    // 100 + 200 sin(2 pi k / 8): 100, 241, 300 (beyond a byte), ...
    for (const bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copied" : "run");
        host = {};
        copying = copy;
        const RunResult r = run({beginBlk("6"), fixedBlk("Byte", "1"), signalBlk("Byte", "синус", "200", "100", "8", "0"),
                                 endBlk()});
        EXPECT_EQ(r.status, RunStatus::Completed);
        EXPECT_TRUE(r.errorReported);
        EXPECT_EQ(hex(out()), "01 64 01 F1 01 01 01 01");
        ASSERT_EQ(host.texts().size(), 2u);
        EXPECT_EQ(host.texts()[0], "Несоответствие типа данных (Byte) и числа (300), блок №2.");
    }
}

}  // namespace
}  // namespace vertulan
