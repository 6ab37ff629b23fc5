// Passes of a cycle that are copied from the pass before them: the file, the
// messages and what a failure leaves are those of running every pass.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "core/kernel_set.h"
#include "describe/manifest.h"
#include "generator/fill.h"
#include "generator/generation_run.h"
#include "generator/run_support.h"

namespace vertulan {
namespace {

using namespace vertulan::testing;

// What one run leaves to be compared. Status, texts and bytes must be equal with copying on and
// off; copied must not, since it is what tells the two runs apart.
struct Outcome {
    RunStatus status;
    std::vector<std::string> texts;
    std::string bytes;
    std::uint64_t copied;
};

// The defaults stand for a run without faults: -1 lifts the write limit in FaultyIo, and a
// corruptAt of -1 lies in no range that is read. The cases name fields by designators, which C++
// requires in the order of declaration, so moving a field breaks their initializers.
struct RunFaults {
    std::size_t capacity = 4096;
    std::int64_t maxFileSize = 0;
    std::int64_t acceptBytes = -1;
    std::int64_t corruptAt = -1;
    bool crcBegin = false, crcEnd = false, recordNumbers = false, nullTerminator = false;
    bool manifest = false;
    bool bigEndian = false;
};

class PassCopy : public ::testing::Test {
protected:
    ScratchDir dir;

    Outcome run(const std::vector<Block>& blocks, const RunFaults& s, bool copying) {
        RecordingHost host;
        RunOptions options = outBinOptions(dir.path());
        options.crcBegin = s.crcBegin;
        options.crcEnd = s.crcEnd;
        options.recordNumbers = s.recordNumbers;
        options.nullTerminator = s.nullTerminator;
        options.bigEndian = s.bigEndian;
        options.seed = 7u;
        if (s.manifest) options.manifest = dir.path() / "m.jsonl";
        FaultyIo io;
        io.acceptBytes = s.acceptBytes;
        io.corruptAt = s.corruptAt;
        const BlockTable table = tableOf(blocks);
        GenerationRun r(table, options, host);
        r.setManifestMaker(makeManifest);
        r.setFileIo(io);
        r.setBufferCapacity(s.capacity);
        if (s.maxFileSize) r.setMaxFileSize(s.maxFileSize);
        r.setPassCopying(copying);
        const RunResult result = r.execute();
        return {result.status, host.texts(), readBytes(dir.path() / "Out.bin"), r.copiedPasses()};
    }
};

// The iteration includes its end, so it gives eight shorts and a pass is 1 + 8 * 2 + 8 = 25 bytes.
// 5000 passes make 125000 bytes, about thirty buffers of the default 4096.
const std::vector<Block> kFrames{beginBlk("5000"), fixedBlk("Unsigned Char", "85"),
                                 iterBlk("Short Unsigned Int", "0", "7", "1"), fixedBlk("Double", "1.5"), endBlk()};

TEST_F(PassCopy, WritesWhatRunningEveryPassWrites) {
    const struct {
        const char* what;
        std::vector<Block> blocks;
        RunFaults setup;
        bool copies;  // whether any pass is copied
        std::uint64_t exactly = 0;  // passes copied, when not 0
    } cases[] = {
        {"frames across many flushes", kFrames, {}, true},
        {"frames with the CRC at both ends", kFrames, {.crcBegin = true, .crcEnd = true}, true},
        {"three deep with blocks between",
         {fixedBlk("Byte", "9"), beginBlk("7"), beginBlk("13"), beginBlk("5"), fixedBlk("Byte", "1"), endBlk(),
          iterBlk("Signed Int", "0", "3", "1"), endBlk(), symbolsBlk("String", "ab", "2"), endBlk(),
          fixedBlk("Byte", "9")},
         {.recordNumbers = true, .nullTerminator = true},
         true},
        {"fractional iteration continuing a segment",
         {beginBlk("999"), iterBlk("Double", "0", "1", "0.25"), endBlk()}, {}, true},
        {"a block outside its limits, reported on the first pass",
         {beginBlk("300"), fixedBlk("Signed Char", "300"), fixedBlk("Word", "9"), endBlk()}, {}, true},
        {"passes that straddle a flush", {beginBlk("40"), iterBlk("Byte", "0", "99", "1"), endBlk()},
         {.capacity = 512}, true},
        {"a pass longer than the buffer", {beginBlk("3"), iterBlk("Unsigned Int", "0", "1999", "1"), endBlk()}, {}, false},
        {"a pass as long as most of the buffer", {beginBlk("9"), iterBlk("Unsigned Int", "0", "899", "1"), endBlk()},
         {}, true},
        {"seeded random values are drawn anew each pass",
         {beginBlk("500"), fixedBlk("Byte", "1"), randomBlk("Unsigned Int", "2"), endBlk()}, {}, true},
        {"seeded random fields of every width between fixed ones, and the terminator's draws",
         {beginBlk("3000"), fixedBlk("Word", "43981"), randomBlk("Unsigned Int", "1"), fixedBlk("Double", "1.5"),
          randomBlk("Unsigned Char", "8"), randomBlk("NULL-терминатор (1Б)", "3"), randomBlk("Long Double", "1"),
          randomBlk("Signed Long Long", "2"), fixedBlk("Bool", "1"), endBlk(), randomBlk("Short Signed Int", "5")},
         {},
         true},
        {"seeded random values in an inner cycle",
         {beginBlk("30"), fixedBlk("Byte", "2"), beginBlk("40"), randomBlk("Float", "2"), endBlk(), endBlk()}, {}, true},
        {"a cycle around a single random block", {beginBlk("5000"), randomBlk("Byte", "3"), endBlk()}, {}, true},
        {"a pass of 65 fixed bytes",
         [] {
             std::vector<Block> b{beginBlk("4000")};
             for (int k = 0; k < 65; ++k) b.push_back(fixedBlk("Unsigned Char", std::to_string(k)));
             b.push_back(endBlk());
             return b;
         }(),
         {},
         true},
        {"runs of fixed values longer than a run, across flushes",
         [] {
             std::vector<Block> b{beginBlk("7")};
             for (int k = 0; k < 1500; ++k) b.push_back(fixedBlk(k % 3 ? "Unsigned Int" : "Byte", std::to_string(k)));
             b.push_back(endBlk());
             b.push_back(fixedBlk("Word", "1"));
             b.push_back(fixedBlk("Word", "2"));
             return b;
         }(),
         {},
         true},
        {"nested cycles copied whole",
         {beginBlk("3"), beginBlk("2"), beginBlk("2"), beginBlk("8"), beginBlk("8"), beginBlk("8"),
          fixedBlk("Unsigned Int", "7"), endBlk(), fixedBlk("Byte", "1"), fixedBlk("Byte", "2"), endBlk(), endBlk(),
          endBlk(), iterBlk("Byte", "0", "2", "1"), endBlk(), endBlk()},
         {.capacity = 1024},
         true},
        {"the terminator's random form and random texts, seeded",
         {beginBlk("50"), randomBlk("NULL-терминатор", "2"), randomBlk("AnsiString", "2"), endBlk()}, {}, false},
        {"counters of every width patched into each copy",
         {beginBlk("3000"), fixedBlk("Word", "60304"), counterBlk("Unsigned Int", "4294967000", "1"),
          counterBlk("Byte", "0", "7"), counterBlk("Signed Char", "0", "-1"), counterBlk("Short Signed Int", "32000", "3"),
          counterBlk("Signed __Int64", "-5", "1000000007"), counterBlk("Double", "0", "0.001"),
          counterBlk("Float", "1", "-0.25"), counterBlk("Long Double", "0", "0.1"), endBlk()},
         {},
         true},
        {"counters big-endian", {beginBlk("3000"), counterBlk("Word", "65000", "1"), counterBlk("DWord", "0", "-3"),
                                 counterBlk("Double", "2", "0.5"), endBlk()},
         {.bigEndian = true},
         true},
        {"a counter in an inner cycle goes on across the outer passes",
         {beginBlk("20"), fixedBlk("Byte", "1"), beginBlk("300"), counterBlk("Unsigned Int", "0", "1"), endBlk(),
          counterBlk("Short Unsigned Int", "0", "1"), endBlk()},
         {},
         true},
        // Its passes are run up to the value out of limits; the passes after it are copied.
        {"a floating counter that leaves its limits within the copies",
         {beginBlk("3000"), fixedBlk("Byte", "1"), counterBlk("Double", "9223372036854770000", "2"), endBlk()},
         {},
         true},
        {"passes that write nothing",
         {beginBlk("100000"), iterBlk("Byte", "1", "1", "1"), fixedBlk("Byte", "-1"), endBlk(), fixedBlk("Byte", "3")},
         {},
         false},
        {"signals of every shape, two noisy ones and a counter patched into each copy",
         {beginBlk("3000"), fixedBlk("Word", "60304"), blk("Signed Int", "Функция", {"синус", "1000", "0", "12.5", "30"}),
          blk("Short Signed Int", "Функция", {"синус", "20000", "0", "1000.3", "0", "3.5"}),
          counterBlk("Byte", "0", "1"), blk("Float", "Функция", {"треугольник", "2", "1", "7", "0", "0.01"}),
          blk("Long Double", "Функция", {"пила", "1", "0", "3.3", "0"}),
          blk("Byte", "Функция", {"меандр", "100", "128", "10", "0"}), endBlk()},
         {},
         true},
        {"signals big-endian", {beginBlk("3000"), blk("Double", "Функция", {"синус", "1", "0", "999.9", "0", "0.5"}),
                                blk("Word", "Функция", {"треугольник", "30000", "32768", "64", "45"}), endBlk()},
         {.bigEndian = true},
         true},
        {"a signal in an inner cycle goes on across the outer passes",
         {beginBlk("20"), fixedBlk("Byte", "1"), beginBlk("300"),
          blk("Signed Int", "Функция", {"синус", "100000", "0", "77", "0", "10"}), endBlk(),
          blk("Short Signed Int", "Функция", {"пила", "1000", "0", "5", "0"}), endBlk()},
         {.capacity = 1000},
         true},
        // Its passes are run: the noise would interleave with the random values.
        {"a noisy signal beside seeded random values",
         {beginBlk("3000"), randomBlk("Byte", "2"), blk("Float", "Функция", {"синус", "1", "0", "50", "0", "1"}),
          endBlk()},
         {},
         false},
        // Its passes are run up to the value out of its type; the passes after it are copied.
        {"a signal that leaves its type",
         {beginBlk("3000"), fixedBlk("Byte", "1"), blk("Byte", "Функция", {"синус", "100", "100", "3000", "0", "20"}),
          endBlk()},
         {},
         true},
        // Outer passes copied whole with the passes of the inner cycles in
        // them: the first outer pass copies 3 inner ones, the others are copies.
        {"a counter in an inner cycle of 4, outer passes copied",
         {beginBlk("3000"), fixedBlk("Word", "43981"), beginBlk("4"), counterBlk("Unsigned Int", "4294967290", "1"),
          fixedBlk("Short Signed Int", "-3"), endBlk(), fixedBlk("Double", "1.5"), endBlk()},
         {.capacity = 1 << 20},
         true,
         3 + 2999},
        {"a counter in an inner cycle of 4 across many flushes",
         {beginBlk("3000"), fixedBlk("Word", "43981"), beginBlk("4"), counterBlk("Unsigned Int", "0", "1"),
          fixedBlk("Short Signed Int", "-3"), endBlk(), fixedBlk("Double", "1.5"), endBlk()},
         {.capacity = 512},
         true},
        {"counters at three levels, a fixed inner cycle and one of no passes beside them",
         {beginBlk("700"), counterBlk("Unsigned Int", "0", "1"), beginBlk("3"), counterBlk("Word", "7", "3"),
          beginBlk("4"), counterBlk("Byte", "250", "1"), fixedBlk("Double", "2.5"), endBlk(), beginBlk("2"),
          fixedBlk("Byte", "5"), endBlk(), beginBlk("0"), counterBlk("Byte", "0", "1"), endBlk(), endBlk(),
          counterBlk("Float", "0", "0.1"), endBlk()},
         {.capacity = 1 << 20},
         true,
         6 + 699},
        {"counters at three levels across flushes, big-endian",
         {beginBlk("700"), counterBlk("Unsigned Int", "0", "1"), beginBlk("3"), counterBlk("Word", "7", "3"),
          beginBlk("4"), counterBlk("Double", "250", "0.5"), fixedBlk("Byte", "2"), endBlk(), endBlk(), endBlk()},
         {.capacity = 700, .bigEndian = true},
         true},
        {"a counter in a cycle of 1 inside a cycle",
         {beginBlk("2000"), fixedBlk("Word", "43981"), beginBlk("1"), counterBlk("Unsigned Int", "0", "1"), endBlk(),
          fixedBlk("Double", "1.5"), endBlk()},
         {.capacity = 1 << 20},
         true,
         1999},
        {"cycles of 1 in cycles of 1 in a cycle, the CRC at both ends",
         {beginBlk("2000"), beginBlk("1"), beginBlk("1"), counterBlk("Signed Char", "0", "-1"), endBlk(),
          fixedBlk("Byte", "3"), endBlk(), endBlk()},
         {.crcBegin = true, .crcEnd = true},
         true},
        {"seeded random values beside an inner cycle of counters",
         {beginBlk("500"), randomBlk("Unsigned Int", "1"), beginBlk("3"), counterBlk("Word", "0", "1"), endBlk(),
          randomBlk("Byte", "2"), endBlk()},
         {.capacity = 1 << 20},
         true,
         2 + 499},
        // The outer passes are run: the random values inside come in the order the passes draw them.
        {"seeded random values in one inner cycle, a counter in the other",
         {beginBlk("50"), beginBlk("3"), counterBlk("Word", "0", "1"), endBlk(), beginBlk("4"),
          randomBlk("Byte", "1"), endBlk(), endBlk()},
         {},
         true},
        {"floating counters of each encoding in an inner cycle of 3, big and little outer copies",
         {beginBlk("2000"), fixedBlk("Byte", "1"), beginBlk("3"), counterBlk("Double", "-1.5", "0.1"),
          counterBlk("Float", "1000", "0.25"), counterBlk("Long Double", "0.3", "0.7"), endBlk(),
          counterBlk("Short Signed Int", "-7", "5"), endBlk()},
         {.capacity = 4096, .bigEndian = true},
         true},
        {"a floating counter in an inner cycle that leaves its limits within the outer copies",
         {beginBlk("3000"), fixedBlk("Byte", "1"), beginBlk("3"), counterBlk("Double", "9223372036854770000", "2"),
          endBlk(), endBlk()},
         {},
         true},
        // Counters that carry in an inner cycle: the inner pattern's patches
        // write them again for every copied outer pass, each carried from its run.
        {"carrying counters of every width in an inner cycle of 4, outer passes copied",
         {beginBlk("3000"), fixedBlk("Word", "43981"), beginBlk("4"),
          blk("Long Unsigned Int", "Счётчик", {"1699999999999000", "7", "0", "1000000"}),
          blk("Long Unsigned Int", "Счётчик", {"1699999999999000", "7", "1000000"}),
          blk("Signed Char", "Счётчик", {"-5", "3", "100", "7"}), blk("Word", "Счётчик", {"-1", "1", "65536", "1"}),
          blk("Signed __Int64", "Счётчик", {"-9223372036854775808", "3", "0", "5"}), endBlk(),
          fixedBlk("Double", "1.5"), endBlk()},
         {.capacity = 1 << 20},
         true,
         3 + 2999},
        {"carrying counters in an inner cycle across flushes, big-endian",
         {beginBlk("700"), blk("Unsigned Int", "Счётчик", {"0", "1", "7"}), beginBlk("3"),
          blk("Short Unsigned Int", "Счётчик", {"5", "-2", "1000", "3"}), fixedBlk("Byte", "2"), endBlk(), endBlk()},
         {.capacity = 700, .bigEndian = true},
         true},
        // MOD 300 on a Byte: runs 256 .. 299 leave the type although the last
        // run of the outer copies (399) fits; those passes are run and the
        // value is reported as running every pass reports it.
        {"a carrying counter in an inner cycle that leaves its type in the middle of the outer copies",
         {beginBlk("100"), fixedBlk("Byte", "1"), beginBlk("4"), blk("Byte", "Счётчик", {"0", "1", "300"}), endBlk(),
          endBlk()},
         {},
         true},
        // Texts of random length: the passes after the first are written in one go.
        {"a seeded random text in frames",
         {beginBlk("3000"), fixedBlk("Word", "43981"), randomBlk("AnsiString", "1"), fixedBlk("Byte", "7"), endBlk()},
         {.capacity = 1 << 20},
         true,
         2999},
        {"random texts in frames across many flushes, with the terminator",
         {beginBlk("3000"), fixedBlk("Word", "43981"), randomBlk("AnsiString", "3"), iterBlk("Byte", "0", "2", "1"),
          randomBlk("String", "2"), randomBlk("String", "0"), symbolsBlk("String", "ab", "2"), endBlk()},
         {.capacity = 512, .nullTerminator = true},
         true},
        {"random texts in frames, CRC at both ends and record numbers",
         {beginBlk("2000"), randomBlk("AnsiString", "1"), symbolsBlk("AnsiString", "frame", "1"), endBlk()},
         {.crcBegin = true, .crcEnd = true, .recordNumbers = true},
         true},
        {"random texts in frames that meet the size cap",
         {beginBlk("3000"), fixedBlk("Word", "43981"), randomBlk("AnsiString", "1"), fixedBlk("Byte", "7"), endBlk()},
         {.maxFileSize = 20000},
         true},
        {"an inner counter's cycle whose passes are run: texts of random length",
         {beginBlk("40"), beginBlk("3"), counterBlk("Word", "0", "1"), randomBlk("AnsiString", "1"), endBlk(),
          endBlk()},
         {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome each = run(c.blocks, c.setup, false);
        const Outcome copied = run(c.blocks, c.setup, true);
        EXPECT_EQ(each.copied, 0u);
        EXPECT_EQ(copied.copied > 0, c.copies);
        if (c.exactly) {
            EXPECT_EQ(copied.copied, c.exactly);
        }
        EXPECT_EQ(copied.status, each.status);
        EXPECT_EQ(copied.texts, each.texts);
        EXPECT_EQ(copied.bytes.size(), each.bytes.size());
        EXPECT_TRUE(copied.bytes == each.bytes);
    }
}

// The same 25 bytes with seeded random shorts in place of 0..7, with eight
// counters of shorts, and with signals.
const std::vector<Block> kRandomFrames{beginBlk("5000"), fixedBlk("Unsigned Char", "85"),
                                       randomBlk("Short Unsigned Int", "8"), fixedBlk("Double", "1.5"), endBlk()};
const std::vector<Block> kCounterFrames = [] {
    std::vector<Block> b{beginBlk("5000"), fixedBlk("Unsigned Char", "85")};
    for (int k = 0; k < 8; ++k) b.push_back(counterBlk("Short Unsigned Int", std::to_string(k * 1000), "7"));
    b.push_back(counterBlk("Double", "0", "0.001"));
    b.push_back(endBlk());
    return b;
}();
// And with signals: 85, seven sines and a noisy one as shorts, a triangle as a double.
const std::vector<Block> kSignalFrames = [] {
    std::vector<Block> b{beginBlk("5000"), fixedBlk("Unsigned Char", "85")};
    for (int k = 0; k < 7; ++k)
        b.push_back(blk("Short Unsigned Int", "Функция", {"синус", "1000", "30000", std::to_string(10 + k), "0"}));
    b.push_back(blk("Short Unsigned Int", "Функция", {"синус", "1000", "30000", "333.3", "0", "20"}));
    b.push_back(blk("Double", "Функция", {"треугольник", "1", "0", "7", "0"}));
    b.push_back(endBlk());
    return b;
}();

// The same 25 bytes with counters at three levels and in a cycle of 1: the
// outer passes are copied with the inner passes in them.
const std::vector<Block> kNestedFrames{beginBlk("5000"), counterBlk("Byte", "85", "1"), beginBlk("2"),
                                       counterBlk("Short Unsigned Int", "0", "7"), beginBlk("3"),
                                       counterBlk("Short Unsigned Int", "1000", "1"), endBlk(), endBlk(),
                                       beginBlk("1"), counterBlk("Double", "0", "0.001"), endBlk(), endBlk()};

// Frames of about 25 bytes with random texts between the numbers.
const std::vector<Block> kTextFrames{beginBlk("5000"), fixedBlk("Unsigned Char", "85"), randomBlk("AnsiString", "2"),
                                     fixedBlk("Short Unsigned Int", "513"), fixedBlk("Double", "1.5"), endBlk()};

TEST_F(PassCopy, FailuresInCopiedPassesReportTheValueOfRunningEveryPass) {
    // Frames of 25 bytes: 85, 0..7 (or random values) as shorts, 1.5 as a double.
    const struct {
        const char* what;
        RunFaults setup;
    } cases[] = {
        {"disk full inside the double of a copied pass", {.acceptBytes = 25 * 3000 + 20}},
        {"disk full at the start of a pass", {.acceptBytes = 25 * 2001}},
        {"disk full inside a short", {.acceptBytes = 25 * 4000 + 6}},
        {"wrong byte read back in a double", {.corruptAt = 25 * 3100 + 24}},
        {"wrong byte read back in a short", {.corruptAt = 25 * 1234 + 8}},
        {"wrong byte read back in the fixed byte", {.corruptAt = 25 * 4321}},
        {"the size cap inside a pass", {.maxFileSize = 25 * 3333 + 11}},
        {"the size cap at a pass", {.maxFileSize = 25 * 3333}},
        {"the CRC at the end meets the cap", {.maxFileSize = 25 * 5000 + 4, .crcEnd = true}},
    };
    for (const auto& c : cases)
    for (const auto* frames : {&kFrames, &kRandomFrames, &kCounterFrames, &kSignalFrames, &kNestedFrames, &kTextFrames}) {
        SCOPED_TRACE(c.what + std::string(frames == &kFrames          ? ""
                                          : frames == &kRandomFrames  ? ", random shorts"
                                          : frames == &kCounterFrames ? ", counters"
                                          : frames == &kSignalFrames  ? ", signals"
                                          : frames == &kNestedFrames  ? ", counters in nested cycles"
                                                                      : ", random texts"));
        const Outcome each = run(*frames, c.setup, false);
        const Outcome copied = run(*frames, c.setup, true);
        EXPECT_GT(copied.copied, 0u);
        // The offsets are those of 25-byte frames: in the frames of texts a
        // byte read back wrong may be one of a text, which is not read back.
        if (frames != &kTextFrames || !c.setup.corruptAt) {
            EXPECT_EQ(copied.status, RunStatus::Failed);
            EXPECT_FALSE(copied.texts.empty());
        }
        EXPECT_EQ(copied.status, each.status);
        EXPECT_EQ(copied.texts, each.texts);
        EXPECT_EQ(copied.bytes.size(), each.bytes.size());
        EXPECT_TRUE(copied.bytes == each.bytes);
    }
    // A text is not read back, in copied passes as in the others.
    const std::vector<Block> texts{beginBlk("2000"), symbolsBlk("AnsiString", "abcd", "1"), fixedBlk("Word", "5"),
                                   endBlk()};
    const Outcome copied = run(texts, {.corruptAt = 6 * 1500 + 1}, true);
    EXPECT_GT(copied.copied, 0u);
    EXPECT_EQ(copied.status, RunStatus::Completed);
    const Outcome wrong = run(texts, {.corruptAt = 6 * 1500 + 4}, true);
    EXPECT_EQ(wrong.texts, run(texts, {.corruptAt = 6 * 1500 + 4}, false).texts);
}

// The texts of random values that the frames of texts write from tables are
// those of the products, value by value: everywhere the products' last
// truncation changes, and around every length and sign.
TEST(RandomTexts, TheTablesGiveTheTextsOfTheProducts) {
    std::vector<std::int64_t> values;
    for (std::int64_t r = -70000; r <= 70000; ++r) values.push_back(r);
    for (std::int64_t power = 255; power <= 255LL * 255 * 255; power *= 255)
        for (std::int64_t t = 1; t <= 256; ++t)
            for (std::int64_t d = -3; d <= 3; ++d) values.push_back(t * power + d);
    for (std::int64_t p = 10; p <= 1000000000; p *= 10)
        for (std::int64_t d = -2; d <= 2; ++d) values.insert(values.end(), {p + d, -(p + d)});
    values.insert(values.end(), {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1});
    std::uint64_t x = 88172645463325252ull;
    for (int k = 0; k < 2000000; ++k) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        values.push_back(std::int32_t(std::uint32_t(x)));
    }
    for (const std::int64_t v : values) {
        if (v < INT32_MIN || v > INT32_MAX) continue;
        char a[16], b[16];
        const std::size_t n = randomText(std::int32_t(v), a), m = randomTextByProducts(std::int32_t(v), b);
        ASSERT_EQ(std::string(a, n), std::string(b, m)) << v;
    }
}

// Every kernel set in turn (each as far as the processor runs it), the
// ceiling the test began with again at the end.
struct EveryKernelSet {
    static constexpr KernelSet all[] = {KernelSet::Avx512, KernelSet::Avx2, KernelSet::Scalar};
    static const char* name(KernelSet k) {
        return k == KernelSet::Avx512 ? "AVX-512" : k == KernelSet::Avx2 ? "AVX2" : "scalar";
    }
    const KernelSet before = kernelCeiling();
    ~EveryKernelSet() { setKernelCeiling(before); }
};

// The values whose texts matter: every bound of the products' last
// truncation, of each count of products, of every length and sign, the
// extremes, and many at random.
std::vector<std::int32_t> textValues() {
    std::vector<std::int64_t> values;
    for (std::int64_t r = -1000; r <= 70000; ++r) values.push_back(r);
    for (std::int64_t power = 255; power <= 255LL * 255 * 255; power *= 255)
        for (std::int64_t t = 1; t <= 256; ++t)
            for (std::int64_t d = -3; d <= 3; ++d) values.push_back(t * power + d);
    for (std::int64_t p = 10; p <= 1000000000; p *= 10)
        for (std::int64_t d = -2; d <= 2; ++d) values.insert(values.end(), {p + d, -(p + d)});
    values.insert(values.end(), {INT32_MIN, INT32_MIN + 1, INT32_MIN + 2, INT32_MAX, INT32_MAX - 1, -2147483647, 0});
    std::uint64_t x = 88172645463325252ull;
    for (int k = 0; k < 300000; ++k) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        values.push_back(std::int32_t(std::uint32_t(x)));
    }
    std::vector<std::int32_t> in;
    for (const std::int64_t v : values)
        if (v >= INT32_MIN && v <= INT32_MAX) in.push_back(std::int32_t(v));
    return in;
}

// The slots that frames of texts copy their texts from hold randomText's
// texts, under every kernel set, in runs of any length at any place (the
// vector kernels take sixteen values at a time, the plain one the rest),
// with the word asked for after each text, and write nothing past the slots.
TEST(RandomTexts, SlotsHoldTheTextsOfRandomTextUnderEveryKernelSet) {
    const std::vector<std::int32_t> values = textValues();
    EveryKernelSet restore;
    for (const KernelSet kernels : EveryKernelSet::all) {
        setKernelCeiling(kernels);
        SCOPED_TRACE(EveryKernelSet::name(kernels));
        // Runs of 0 .. 40 values from odd places, then the whole table at once.
        std::vector<std::pair<std::size_t, std::size_t>> runs;
        for (std::size_t n = 0, from = 3; n <= 40; from += n + 7, ++n) runs.push_back({from, n});
        runs.push_back({0, values.size()});
        for (const auto& [from, n] : runs) {
            // The word after the texts: a NUL, or a terminator and bytes that follow it.
            const std::uint32_t last = n % 2 ? 0u : 0x00332211u << 8;
            std::vector<unsigned char> slots((n + 2) * kTextSlot, 0xEE);
            randomTextSlots(values.data() + from, n, slots.data(), last);
            for (std::size_t i = 0; i < n; ++i) {
                const std::int32_t r = values[from + i];
                char text[16];
                const std::size_t length = randomText(r, text);
                const unsigned char* slot = slots.data() + i * kTextSlot;
                ASSERT_EQ(slot[0], length) << r;
                ASSERT_EQ(std::string(reinterpret_cast<const char*>(slot) + kTextSlotEnd - length, length),
                          std::string(text, length))
                    << r;
                ASSERT_EQ(std::memcmp(slot + kTextSlotEnd, &last, 4), 0) << r;
            }
            for (std::size_t k = n * kTextSlot; k < slots.size(); ++k) ASSERT_EQ(slots[k], 0xEE) << n;
        }
    }
}

// Passes of one text put together in the kernel's registers hold the head,
// randomText's text and the bytes after it, their lengths beside them, for
// every head and tail a pass of at most 16 bytes allows, under every kernel
// set (only whole groups of sixteen, where the processor compresses bytes);
// stores stop at the limit: there with no room past the passes, and with
// the room of a buffer.
TEST(RandomTexts, PassesFromRegistersHoldTheHeadTheTextAndTheTail) {
    const std::vector<std::int32_t> values = textValues();
    const unsigned char head[16] = {0xCD, 0xAB, 3, 4, 5};
    const struct {
        std::size_t headSize, terminator, tailSize;
    } shapes[] = {{2, 0, 1}, {0, 0, 0}, {0, 1, 3}, {5, 0, 0}, {1, 1, 0}, {3, 0, 2}, {2, 1, 2}, {1, 0, 4}};
    EveryKernelSet restore;
    for (const KernelSet kernels : EveryKernelSet::all) {
        setKernelCeiling(kernels);
        for (const auto& shape : shapes) {
            SCOPED_TRACE(std::string(EveryKernelSet::name(kernels)) + ", head " + std::to_string(shape.headSize) +
                         ", terminator " + std::to_string(shape.terminator) + ", tail " +
                         std::to_string(shape.tailSize));
            unsigned char word[4] = {};
            const unsigned char tail[4] = {0x77, 0x88, 0x99, 0xAA};
            std::memcpy(word + shape.terminator, tail, shape.tailSize);
            std::uint32_t last = 0;
            std::memcpy(&last, word, 4);
            std::vector<std::pair<std::size_t, std::size_t>> runs;
            for (std::size_t n = 0, from = 5; n <= 40; from += n + 3, ++n) runs.push_back({from, n});
            runs.push_back({0, values.size()});
            for (const auto& [from, n] : runs) {
                std::string expected;
                std::vector<std::uint32_t> expectedLengths;
                const std::size_t groups = randomTextPassesInVectors() ? n / 16 * 16 : 0;
                for (std::size_t i = 0; i < groups; ++i) {
                    char text[16];
                    const std::size_t length = randomText(values[from + i], text);
                    expected.append(reinterpret_cast<const char*>(head), shape.headSize);
                    expected.append(text, length);
                    if (shape.terminator) expected.push_back('\0');
                    expected.append(reinterpret_cast<const char*>(tail), shape.tailSize);
                    expectedLengths.push_back(std::uint32_t(length + shape.terminator));
                }
                for (const bool tight : {true, false}) {
                    std::vector<unsigned char> out(expected.size() + 200, 0xEE);
                    std::vector<std::uint32_t> lengths(n + 1, 0xEEEEEEEEu);
                    unsigned char* at = out.data();
                    std::uint32_t* length = lengths.data();
                    unsigned char* const limit = out.data() + expected.size() + (tight ? 0 : 100);
                    const std::size_t done = randomTextPasses(values.data() + from, n, at, limit, head,
                                                              shape.headSize, shape.terminator, shape.tailSize, last,
                                                              length);
                    ASSERT_EQ(done, groups) << n;
                    ASSERT_EQ(std::size_t(at - out.data()), expected.size()) << n;
                    ASSERT_EQ(std::string(reinterpret_cast<const char*>(out.data()), expected.size()), expected)
                        << n;
                    for (unsigned char* p = limit; p != out.data() + out.size(); ++p) ASSERT_EQ(*p, 0xEE) << n;
                    ASSERT_EQ(std::size_t(length - lengths.data()), groups) << n;
                    ASSERT_TRUE(std::equal(expectedLengths.begin(), expectedLengths.end(), lengths.begin())) << n;
                    ASSERT_EQ(lengths[groups], 0xEEEEEEEEu) << n;
                }
            }
        }
    }
}

// Frames of random texts write what running every pass writes under every
// kernel set: one text between short pieces (a pass in one store, or its
// bytes after the text in the slots, or neither), texts first or last, longer
// pieces, more passes than one batch of draws (some 33000), the size cap
// after the first batch, and random values after the cycle that draw on from
// where the frames left the sequence.
TEST_F(PassCopy, TextFramesWriteTheSameUnderEveryKernelSet) {
    std::vector<Block> longHead{beginBlk("3000")};
    for (int k = 0; k < 9; ++k) longHead.push_back(fixedBlk("Word", std::to_string(1000 + k)));
    longHead.insert(longHead.end(), {randomBlk("AnsiString", "1"), fixedBlk("Byte", "7"), endBlk()});
    const struct {
        const char* what;
        std::vector<Block> blocks;
        RunFaults setup;
    } cases[] = {
        {"one text between a word and a byte, more passes than a batch of draws",
         {beginBlk("40000"), fixedBlk("Word", "43981"), randomBlk("AnsiString", "1"), fixedBlk("Byte", "7"), endBlk(),
          randomBlk("Unsigned Int", "3")},
         {}},
        {"the text first, with the terminator, big-endian",
         {beginBlk("5000"), randomBlk("String", "1"), fixedBlk("Word", "43981"), endBlk(), randomBlk("Word", "2")},
         {.nullTerminator = true, .bigEndian = true}},
        {"the text last, record numbers", {beginBlk("5000"), fixedBlk("Double", "1.5"), randomBlk("AnsiString", "1"), endBlk()},
         {.recordNumbers = true}},
        {"the text alone", {beginBlk("5000"), randomBlk("AnsiString", "1"), endBlk(), randomBlk("Byte", "1")}, {}},
        {"a piece longer than a store before the text", longHead, {}},
        {"more bytes after the text than the slots hold",
         {beginBlk("5000"), fixedBlk("Byte", "1"), randomBlk("AnsiString", "1"), fixedBlk("Double", "1.5"), endBlk()},
         {.nullTerminator = true}},
        {"a pass too long for one store, its last bytes in the slots",
         {beginBlk("5000"), fixedBlk("Signed Int", "-5"), randomBlk("String", "1"), fixedBlk("Word", "9"), endBlk()},
         {.nullTerminator = true}},
        {"two texts side by side", {beginBlk("5000"), randomBlk("AnsiString", "1"), randomBlk("AnsiString", "2"), endBlk()},
         {.nullTerminator = true}},
        {"the size cap after the first batch of draws",
         {beginBlk("60000"), fixedBlk("Word", "43981"), randomBlk("AnsiString", "1"), fixedBlk("Byte", "7"), endBlk()},
         {.maxFileSize = 400000}},
    };
    EveryKernelSet restore;
    for (const KernelSet kernels : EveryKernelSet::all) {
        setKernelCeiling(kernels);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + EveryKernelSet::name(kernels));
            const Outcome each = run(c.blocks, c.setup, false);
            const Outcome copied = run(c.blocks, c.setup, true);
            EXPECT_GT(copied.copied, 0u);
            EXPECT_EQ(copied.status, each.status);
            EXPECT_EQ(copied.texts, each.texts);
            EXPECT_EQ(copied.bytes.size(), each.bytes.size());
            EXPECT_TRUE(copied.bytes == each.bytes);
        }
    }
}

// Two nested cycles of 2147483647 passes could not be run through one by one, so that the test
// finishes at all is part of what it checks. The bodies write nothing in different ways: no
// blocks, an iteration whose begin equals its end, a value out of limits and a random count of 0.
TEST_F(PassCopy, EndlessCyclesThatWriteNothingEndAtOnce) {
    const std::vector<Block> cases[] = {
        {beginBlk("2147483647"), endBlk(), fixedBlk("Byte", "5")},
        {beginBlk("2147483647"), iterBlk("Byte", "1", "1", "1"), endBlk(), fixedBlk("Byte", "5")},
        {beginBlk("2147483647"), beginBlk("2147483647"), fixedBlk("Byte", "-1"), endBlk(), endBlk(), fixedBlk("Byte", "5")},
        {beginBlk("2147483647"), beginBlk("2147483647"), beginBlk("2147483647"), endBlk(), endBlk(), endBlk(),
         fixedBlk("Byte", "5")},
        // Seeded random values are never copied; a body that draws none still ends.
        {beginBlk("2147483647"), randomBlk("Unsigned Int", "0"), endBlk(), fixedBlk("Byte", "5")},
    };
    // Every mode: passes copied, each run again, and described in a manifest.
    const struct {
        const char* what;
        bool copying, manifest;
    } modes[] = {{"copying", true, false}, {"running every pass", false, false}, {"with a manifest", false, true}};
    for (const auto& mode : modes) {
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(std::string(mode.what) + ", case " + std::to_string(i));
            const Outcome o = run(cases[i], {.manifest = mode.manifest}, mode.copying);
            // The case with Byte -1 completes as well: a value out of limits is reported but does
            // not change the status.
            EXPECT_EQ(o.status, RunStatus::Completed);
            EXPECT_EQ(o.bytes, "\x05");
            if (mode.manifest) {
                // Offset 0 shows that the cycles put nothing before the last block, and the empty
                // pass list that it stands outside them. The cases share one manifest path, so the
                // exact match also requires that no line of the case before remains.
                EXPECT_EQ(readBytes(dir.path() / "m.jsonl"),
                          "{\"offset\":0,\"size\":1,\"kind\":\"number\",\"block\":" +
                              std::to_string(cases[i].size() - 1) + ",\"pass\":[],\"type\":\"Byte\",\"value\":\"5\"}\n");
            }
        }
    }
}

// No seed is set here, unlike in the fixture's run(), so the values come from the clock. The
// passes make 200000 * 2 values of four bytes.
TEST_F(PassCopy, ClockRandomValuesAreCopiedWithinTheirSecond) {
    RecordingHost host;
    RunOptions options = outBinOptions(dir.path());
    const BlockTable table = tableOf({beginBlk("200000"), randomBlk("Unsigned Int", "2"), endBlk()});
    GenerationRun r(table, options, host);
    ASSERT_EQ(r.execute().status, RunStatus::Completed);
    EXPECT_GT(r.copiedPasses(), 0u);
    const std::string bytes = readBytes(dir.path() / "Out.bin");
    ASSERT_EQ(bytes.size(), 200000u * 8);
    // One value per second: the run takes a few at most, and values change
    // only where a new second begins, never back and forth.
    std::set<std::string> seen;
    std::string last;
    int changes = 0;
    for (std::size_t at = 0; at < bytes.size(); at += 4) {
        const std::string v = bytes.substr(at, 4);
        // last starts empty, so the first value counts as a change and changes is the number of
        // stretches of equal values.
        if (v != last) ++changes;
        last = v;
        seen.insert(v);
    }
    // Equal only if no value comes back after another: A A B gives 2 and 2, but A B A gives 3
    // changes for 2 values.
    EXPECT_EQ(int(seen.size()), changes);
    EXPECT_LE(seen.size(), 3u);
}

TEST_F(PassCopy, CancelActsWithinOneBuffer) {
    // Endless cycles of copied passes: fixed values, counters in inner
    // cycles and seeded random texts.
    const std::vector<Block> cases[] = {
        {beginBlk("2147483647"), fixedBlk("Unsigned Int", "7"), endBlk()},
        {beginBlk("2147483647"), fixedBlk("Word", "1"), beginBlk("4"), counterBlk("Unsigned Int", "0", "1"), endBlk(),
         beginBlk("1"), counterBlk("Byte", "0", "1"), endBlk(), endBlk()},
        {beginBlk("2147483647"), randomBlk("AnsiString", "1"), fixedBlk("Byte", "7"), endBlk()},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        RecordingHost host;
        RunOptions options = outBinOptions(dir.path());
        options.seed = 7u;
        const BlockTable table = tableOf(cases[i]);
        GenerationRun r(table, options, host);
        r.setBufferCapacity(4096);
        host.onPending = [&](int n) {
            if (n == 100) r.cancel();
        };
        const RunResult result = r.execute();
        EXPECT_EQ(result.status, RunStatus::Cancelled);
        EXPECT_GT(r.copiedPasses(), 0u);
        EXPECT_EQ(host.pendingCalls, 100);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "Out.bin"));
    }
}

}  // namespace
}  // namespace vertulan
