// Runs that meet faults: short writes, full disks, wrong bytes read back,
// unreadable files for the CRC, cancel in long blocks and the size cap.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "algorithm/algorithm_file.h"
#include "core/kernel_set.h"
#include "generator/generation_run.h"
#include "generator/run_support.h"
#include "output/crc32.h"
#include "output/verified_output.h"

namespace vertulan {
namespace {

using namespace vertulan::testing;

// Builds the whole text expected when a value could not be written. v is the value as the run
// prints it, or "-1" where the block holds a text, and block counts from 0 over the table, cycle
// marks included. The tests compare full texts, so the punctuation here counts as well.
std::string notWritten(const char* v, int block) {
    return std::string("Поток не смог записать данные (") + v + "), блок №" + std::to_string(block) +
           ". Возможно, нет места на диске.";
}
// The expected text when bytes were written but read back different. In these tests it comes first
// of a pair, followed by notWritten for the same value and block.
std::string mismatch(const char* v, int block) {
    return std::string("Поток смог записать данные, но они неправильные (") + v + "), блок №" +
           std::to_string(block) + ". Причины неизвестны.";
}

// The bytes of from, from + 1, ... to, both ends included, four per value in the byte order of the
// machine. With to below from the result is empty; to must stay below the largest int32, or the
// loop's counter would overflow.
std::string ints(std::int32_t from, std::int32_t to) {
    std::string s;
    for (std::int32_t i = from; i <= to; ++i) s.append(reinterpret_cast<const char*>(&i), 4);
    return s;
}

// Each test gets a fresh fixture, but the cases of one test share it. A loop over cases therefore
// has to put host, io and the options it changes back itself before every run.
class Faults : public ::testing::Test {
protected:
    ScratchDir dir;
    RecordingHost host;
    RunOptions options;
    FaultyIo io;
    std::size_t capacity = 0;       // 0: the default
    std::int64_t maxFileSize = 0;   // 0: the default

    void SetUp() override {
        options = outBinOptions(dir.path());
    }
    std::filesystem::path outPath() const { return dir.path() / "Out.bin"; }

    // Runs the blocks once with the fixture's current settings. Every setter is called before
    // execute(), and setup comes last so that it can override the others. The table and the run
    // are locals: a pointer to the run taken in setup is dead once this returns.
    RunResult run(const std::vector<Block>& blocks, std::function<void(GenerationRun&)> setup = {}) {
        const BlockTable table = tableOf(blocks);
        GenerationRun r(table, options, host);
        // The fixture's own io is handed over, so what it counted, such as opens, can be read
        // after the run.
        r.setFileIo(io);
        if (capacity) r.setBufferCapacity(capacity);
        if (maxFileSize) r.setMaxFileSize(maxFileSize);
        if (setup) setup(r);
        return r.execute();
    }
    // A failed run: the messages given, no notice, the window unlocked.
    void expectFailed(const RunResult& r, const std::vector<std::string>& texts) {
        EXPECT_EQ(r.status, RunStatus::Failed);
        EXPECT_TRUE(r.errorReported);
        EXPECT_EQ(host.texts(), texts);
        // Exactly one lock followed by one unlock: a failure must not leave the window locked, nor
        // lock it a second time.
        EXPECT_EQ(host.locks, (std::vector<bool>{true, false}));
    }
};

// The value named is the one that holds the first byte the disk refused, found from the count of
// bytes accepted. With 10 bytes taken of 4-byte values, byte 10 lies in the value at 8..11, the
// third, which is 2. With 1000 bytes the cut falls on a boundary and the next value, number 250,
// is named.
TEST_F(Faults, ShortWriteReportsTheValueAtTheFirstByteNotWritten) {
    // In the "second block" row 1 + 8 * 3 + 2 is the Byte, three whole Doubles and two bytes of
    // the fourth, so 0, 0.5 and 1 are complete and 1.5 is reported, in block 1. In the placeholder
    // row only 4 of the 8 characters of the beginning CRC fit, and the message still waits for the
    // first value.
    const struct {
        const char* what;
        std::vector<Block> blocks;
        std::size_t capacity;
        std::int64_t accept;
        bool crcBegin;
        std::string message;
    } cases[] = {
        {"inside a value", {iterBlk("Signed Int", "0", "99", "1")}, 0, 10, false, notWritten("2", 0)},
        {"after many flushes", {iterBlk("Signed Int", "0", "9999", "1")}, 64, 1000, false, notWritten("250", 0)},
        {"an earlier block still buffered", {fixedBlk("Byte", "7"), iterBlk("Signed Int", "0", "99", "1")}, 0, 0,
         false, notWritten("7", 0)},
        {"second block", {fixedBlk("Byte", "7"), iterBlk("Double", "0", "10", "0.5")}, 0, 1 + 8 * 3 + 2, false,
         notWritten("1.5", 1)},
        {"a text", {fixedBlk("Byte", "7"), symbolsBlk("AnsiString", "abcdef", "10")}, 0, 20, false,
         notWritten("-1", 1)},
        {"the placeholder fails unseen, the first value reports", {fixedBlk("Short Signed Int", "-5")}, 0, 4, true,
         notWritten("-5", 0)},
        // The block outside its limits is never reached: no message of its own.
        {"before a block outside its limits", {fixedBlk("Byte", "7"), fixedBlk("Signed Char", "300")}, 0, 0, false,
         notWritten("7", 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Assigning fresh objects drops the messages, locks and fault settings of the case before;
        // the fault is set only after that.
        host = {};
        io = {};
        io.acceptBytes = c.accept;
        capacity = c.capacity;
        options.crcBegin = c.crcBegin;
        expectFailed(run(c.blocks), {c.message});
        // The file keeps every byte the disk took, the part of a cut value included: nothing is
        // trimmed back to a whole value.
        EXPECT_EQ(std::int64_t(readBytes(outPath()).size()), c.accept);
    }
    // Nothing of a failed run carries over into the next.
    host = {};
    io = {};
    capacity = 0;
    options.crcBegin = false;
    // The same table as the first case, now without a fault and over the file that case left: it
    // must complete and hold exactly its own 400 bytes.
    EXPECT_EQ(run({iterBlk("Signed Int", "0", "99", "1")}).status, RunStatus::Completed);
    EXPECT_EQ(readBytes(outPath()), ints(0, 99));
}

// corruptAt is an offset in the file, and the value covering it is the one reported. The file then
// ends right after that value: offset 21 in 4-byte values lies in 20..23, so 5 is named and 24
// bytes remain.
TEST_F(Faults, ReadBackMismatchReportsTwiceAndKeepsTheFileUpToThatValue) {
    // Takes the reference numbers from the C library's generator before any run starts. The seeded
    // cases give the run the same seed, so its fifth value must equal draws[4]. The generator's
    // state is global, which is why the draws cannot be taken later, between runs.
    std::srand(4242u);
    std::int32_t draws[5];
    for (std::int32_t& d : draws) {
        // Three calls for each value: with another number of calls the fifth value would come from
        // a different place in the sequence.
        const std::uint32_t a = std::uint32_t(std::rand()), b = std::uint32_t(std::rand()),
                            c = std::uint32_t(std::rand());
        // The product is taken in unsigned arithmetic, where it wraps modulo 2^32, and only then
        // turned into a signed value; a signed product could overflow.
        d = std::int32_t(a * b * c);
    }
    const std::string fifth = std::to_string(draws[4]);
    // Some offsets worked out: 8 * 37 + 3 is in Double number 37 counted from 0, which is 37 * 0.5
    // = 18.5. The clamped row writes 0, 3, 6, 9 and then the end value 10, so byte 17 hits that
    // 10. In the cycle of two random values the fifth belongs to the third pass, so the draws must
    // run on from pass to pass.
    const struct {
        const char* what;
        std::vector<Block> blocks;
        std::size_t capacity;
        std::int64_t corruptAt;
        std::string value;
        int block;
        std::int64_t size;
        bool seeded;
        std::int64_t accept = -1;  // bytes the disk takes
    } cases[] = {
        {"integer grid", {iterBlk("Signed Int", "0", "99", "1")}, 0, 21, "5", 0, 24, false},
        {"after many flushes", {iterBlk("Signed Int", "0", "9999", "1")}, 64, 1001, "250", 0, 1004, false},
        {"fractional steps", {iterBlk("Double", "0", "100", "0.5")}, 100, 8 * 37 + 3, "18.5", 0, 8 * 38, false},
        {"descending", {iterBlk("Double", "10", "0", "-0.25")}, 0, 8 * 5, "8.75", 0, 8 * 6, false},
        {"clamped end value", {iterBlk("Signed Int", "0", "10", "3")}, 0, 17, "10", 0, 20, false},
        {"an earlier block", {fixedBlk("Byte", "7"), iterBlk("Signed Int", "0", "99", "1")}, 0, 0, "7", 0, 1, false},
        {"a cycle of fixed values", {beginBlk("5"), fixedBlk("Short Signed Int", "300"), endBlk()}, 0, 7, "300", 1,
         8, false},
        {"seeded random", {randomBlk("Signed Int", "10")}, 0, 4 * 4 + 2, fifth, 0, 20, true},
        {"extended", {iterBlk("Long Double", "1", "5", "1")}, 0, 10 * 2 + 9, "3", 0, 30, false},
        // Thousands of short segments: the buffer goes out before the side list grows.
        {"alternating blocks in a long cycle, second",
         {beginBlk("20000"), fixedBlk("Byte", "1"), fixedBlk("Short Signed Int", "-2"), endBlk()}, 0, 3 * 15000 + 2,
         "-2", 2, 3 * 15000 + 3, false},
        {"alternating blocks in a long cycle, first",
         {beginBlk("20000"), fixedBlk("Byte", "1"), fixedBlk("Short Signed Int", "-2"), endBlk()}, 0, 3 * 19999,
         "1", 1, 3 * 19999 + 1, false},
        {"seeded random in a cycle", {beginBlk("3"), randomBlk("Signed Int", "2"), endBlk()}, 0, 4 * 4, fifth, 1,
         20, true},
        {"a wrong value before the disk filled up", {iterBlk("Signed Int", "0", "99", "1")}, 0, 21, "5", 0, 24, false,
         50},
        {"before a block outside its limits", {fixedBlk("Byte", "7"), fixedBlk("Signed Char", "300")}, 0, 0, "7", 0,
         1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host = {};
        io = {};
        io.corruptAt = c.corruptAt;
        io.acceptBytes = c.accept;
        capacity = c.capacity;
        // Only the seeded rows fix the seed. The others clear it, so that a seed does not stay on
        // from the row before.
        options.seed = c.seeded ? std::optional<unsigned>(4242u) : std::nullopt;
        // Both messages name the same value, and the mismatch comes first. In the row where the
        // disk takes just 50 bytes the wrong value at byte 21 still wins over the short write.
        expectFailed(run(c.blocks), {mismatch(c.value.c_str(), c.block), notWritten(c.value.c_str(), c.block)});
        // Bytes after the wrong value are gone even where the disk had taken them: the row that
        // accepts 50 bytes ends with 24.
        EXPECT_EQ(std::int64_t(readBytes(outPath()).size()), c.size);
    }
}

TEST_F(Faults, SeededBytesThatFailNameTheValueDrawn) {
    // Random bytes and Bool go into the buffer narrowed, their draws not
    // kept: the failing one is drawn again. The draws of seed 4242, three
    // rand() values multiplied each.
    std::srand(4242u);
    std::vector<std::int32_t> draws(262144 + 6000);
    for (std::int32_t& d : draws) {
        const std::uint32_t a = std::uint32_t(std::rand()), b = std::uint32_t(std::rand()),
                            c = std::uint32_t(std::rand());
        d = std::int32_t(a * b * c);
    }
    const struct {
        const char* what;
        std::vector<Block> blocks;
        std::size_t capacity;
        std::int64_t at;      // the byte read back wrong, or (`shortWrite`) the first the disk refuses
        bool shortWrite;
        std::size_t draw;     // the failing value's draw
        int block;
        int width = 1;        // of the failing value: a wrong one stays in the file whole
    } cases[] = {
        {"bytes", {randomBlk("Unsigned Char", "5000")}, 0, 4, false, 4, 0},
        {"Bool", {randomBlk("Bool", "5000")}, 0, 4999, false, 4999, 0},
        // Fewer values than are narrowed at once keep their draws.
        {"a few bytes", {randomBlk("Unsigned Char", "1000")}, 0, 4, false, 4, 0},
        // The first value of a buffer is drawn before the flush that makes room for it.
        {"Bool, first of a buffer", {randomBlk("Bool", "20000")}, 4096, 4096 * 3, false, 4096 * 3, 0},
        {"bytes, last of a buffer", {randomBlk("Signed Char", "20000")}, 4096, 4096 * 3 - 1, false, 4096 * 3 - 1, 0},
        // Drawn in stretches side by side, in the second buffer of the default size.
        {"bytes in stretches", {randomBlk("Unsigned Char", "300000")}, 0, 262144 + 5000, false, 262144 + 5000, 0},
        {"bytes in stretches, short write", {randomBlk("Byte", "300000")}, 0, 262144 + 4321, true, 262144 + 4321, 0},
        // Kept draws before and after the bytes' in the same buffer.
        {"Bool between kept draws", {randomBlk("Signed Int", "3"), randomBlk("Bool", "2000"), randomBlk("Word", "2")},
         0, 12 + 4, false, 3 + 4, 1},
        {"kept draws after Bool", {randomBlk("Signed Int", "3"), randomBlk("Bool", "2000"), randomBlk("Word", "2")},
         0, 12 + 2000 + 2, false, 3 + 2000 + 1, 2, 2},
        {"kept draws after Bool, short write",
         {randomBlk("Signed Int", "3"), randomBlk("Bool", "2000"), randomBlk("Word", "2")}, 0, 12 + 2000 + 3, true,
         3 + 2000 + 1, 2},
        // A cycle's first pass is written by the block, the others copied and drawn into.
        {"first pass of a cycle", {beginBlk("3"), randomBlk("Unsigned Char", "1500"), endBlk()}, 0, 1, false, 1, 1},
        {"copied pass of a cycle", {beginBlk("3"), randomBlk("Unsigned Char", "1500"), endBlk()}, 0, 1500 + 4, false,
         1500 + 4, 1},
    };
    KernelSet restore = kernelCeiling();
    for (const KernelSet kernels : {KernelSet::Avx512, KernelSet::Avx2, KernelSet::Scalar}) {
        setKernelCeiling(kernels);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", kernels " + std::to_string(int(kernels)));
            host = {};
            io = {};
            if (c.shortWrite) io.acceptBytes = c.at;
            else io.corruptAt = c.at;
            capacity = c.capacity;
            options.seed = 4242u;
            const std::string v = std::to_string(draws[c.draw]);
            if (c.shortWrite)
                expectFailed(run(c.blocks), {notWritten(v.c_str(), c.block)});
            else
                expectFailed(run(c.blocks), {mismatch(v.c_str(), c.block), notWritten(v.c_str(), c.block)});
            EXPECT_EQ(std::int64_t(readBytes(outPath()).size()), c.shortWrite ? c.at : c.at + c.width);
        }
    }
    setKernelCeiling(restore);
}

// The fault is armed on the second byte of the file, and yet the run completes, because a block of
// texts is written without being compared. A numeric block with the same fault fails.
TEST_F(Faults, TextsAreNotReadBack) {
    io.corruptAt = 1;
    EXPECT_EQ(run({symbolsBlk("String", "abc", "2")}).status, RunStatus::Completed);
    EXPECT_EQ(readBytes(outPath()), "abcabc");
}

TEST_F(Faults, ReadBackThatReturnsNothingFailsTheFirstValue) {
    // Every read from the first one on fails. No byte can be confirmed, so the first value is
    // named and the second never gets a message of its own.
    io.failReadsFromCall = 1;
    expectFailed(run({fixedBlk("Byte", "1"), fixedBlk("Byte", "2")}), {mismatch("1", 0), notWritten("1", 0)});
}

TEST_F(Faults, WritingOnAFullDevice) {
    // Writes go to a device that refuses every one for want of space, so the very first value is
    // the one reported and the second block has no message.
    io.writesToDevFull = true;
    expectFailed(run({fixedBlk("Byte", "1"), iterBlk("Signed Int", "5", "100", "1")}), {notWritten("1", 0)});
}

// Uses a real, small file system instead of a simulated fault. The table asks for 4,000,000 bytes
// where 64 KiB fit, so the disk is sure to fill up.
TEST_F(Faults, WritingOnAFullFileSystem) {
    const std::filesystem::path mnt = dir.path() / "small";
    std::filesystem::create_directory(mnt);
    // The user is checked first, so without root no mount is tried. Either failure skips the test
    // instead of failing it.
    if (geteuid() != 0 || mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    options.directory = mnt;
    FileIo real;
    const BlockTable table = tableOf({iterBlk("Unsigned Int", "0", "999999", "1")});
    GenerationRun r(table, options, host);
    r.setFileIo(real);
    const RunResult res = r.execute();
    // The bytes are read before the file system is detached, since they vanish with it. The
    // detaching comes before the first check, as a failed ASSERT returns at once and would leave
    // the mount behind.
    const std::string bytes = readBytes(mnt / "Out.bin");
    umount2(mnt.c_str(), MNT_DETACH);
    EXPECT_EQ(res.status, RunStatus::Failed);
    ASSERT_EQ(host.messages.size(), 1u);
    // The count of whole values is also the next value, because the iteration starts at 0 and
    // steps by 1: after 16384 complete values the message must name 16384.
    const std::size_t values = bytes.size() / 4;
    EXPECT_EQ(host.texts()[0], notWritten(std::to_string(values).c_str(), 0));
    EXPECT_GT(bytes.size(), 0u);
    EXPECT_LE(bytes.size(), 64u * 1024);
    // Compares whole values only; up to three bytes of a cut one may follow them.
    EXPECT_EQ(bytes.substr(0, values * 4), ints(0, std::int32_t(values) - 1));
    EXPECT_EQ(host.locks, (std::vector<bool>{true, false}));
}

TEST_F(Faults, OutputThatCannotBeCreated) {
    options.directory = dir.path() / "no" / "such" / "folder";
    const RunResult r = run({fixedBlk("Byte", "1")});
    // An output that cannot be opened refuses the run instead of failing it: one message, the
    // window never locked, and none of the absent folders created.
    EXPECT_EQ(r.status, RunStatus::Refused);
    EXPECT_EQ(host.messages, (std::vector<Message>{errorMessage(W("Файл ") + displayPath(options.directory / "Out.bin") +
                                                                W(" не открылся (поток)!"))}));
    EXPECT_TRUE(host.locks.empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The CRC is computed by reading the file back, so it can fail in two ways. If the reading fails
// there is no CRC to show and the brackets in the message are empty; if the writing fails the
// brackets hold the right CRC. The values stay in the file either way.
TEST_F(Faults, CrcThatCannotBeReadOrWritten) {
    const std::string values = ints(0, 9);
    const std::vector<Block> blocks{iterBlk("Signed Int", "0", "9", "1")};
    const std::string crc = crcText(crc32Of(values.data(), values.size()));
    const std::string end = "Поток не смог записать CRC32 в конец файла (", begin = "Поток не смог записать CRC32 в начало файла (";
    // The ten values take 40 bytes, so accept = 40 lets them all in and leaves no room for the
    // CRC. The beginning CRC is put over its placeholder with pwrite, which is why failPwrite
    // spoils it without touching the values.
    const struct {
        const char* what;
        bool crcBegin;
        int failReadsFromCall;    // the values' read-back is the first read, the CRC's the second
        std::int64_t accept;
        bool failPwrite;
        std::string message, bytes;
    } cases[] = {
        {"the end CRC cannot be read", false, 2, -1, false, end + "). Причины неизвестны.", values},
        {"the end CRC cannot be written", false, -1, 40, false, end + crc + "). Причины неизвестны.", values},
        {"the beginning CRC cannot be read", true, 2, -1, false, begin + "). Причины неизвестны.", "00000000" + values},
        {"the beginning CRC cannot be written", true, -1, -1, true, begin + crc + "). Причины неизвестны.",
         "00000000" + values},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host = {};
        io = {};
        io.failReadsFromCall = c.failReadsFromCall;
        io.acceptBytes = c.accept;
        io.failPwrite = c.failPwrite;
        options.crcBegin = c.crcBegin;
        // One CRC for each case, so exactly one message can be expected.
        options.crcEnd = !c.crcBegin;
        std::filesystem::remove(outPath());  // a file to replace is opened once more, to be emptied
        expectFailed(run(blocks), {c.message});
        EXPECT_EQ(readBytes(outPath()), c.bytes);
        // Neither CRC opens the file by its name again.
        EXPECT_EQ(io.opens, 1);
    }
}

TEST_F(Faults, CancelInsideLongBlocksAndEndlessCycles) {
    // None of these blocks could finish in a test's time, so the run ends only if the cancel is
    // noticed inside a block or a cycle, not just between blocks.
    const struct {
        const char* what;
        std::vector<Block> blocks;
    } cases[] = {
        {"integer iteration of 16 GiB", {iterBlk("Unsigned Int", "0", "4294967295", "1")}},
        {"fractional iteration", {iterBlk("Double", "0", "9000000000000000000", "0.5")}},
        {"random bytes", {randomBlk("Unsigned Char", "1000000000000000")}},
        {"random texts", {randomBlk("AnsiString", "1000000000000000")}},
        {"symbols", {symbolsBlk("String", "abc", "1000000000000000")}},
        {"an endless cycle whose passes are copied", {beginBlk("2147483647"), fixedBlk("Byte", "1"), endBlk()}},
        {"an endless cycle of passes too long to copy",
         {beginBlk("2147483647"), iterBlk("Unsigned Int", "0", "9999", "1"), endBlk()}},
    };
    options.crcEnd = true;
    options.crcBegin = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host = {};
        capacity = 4096;
        const BlockTable table = tableOf(c.blocks);
        GenerationRun g(table, options, host);
        g.setFileIo(io);
        g.setBufferCapacity(4096);
        // With no interval between services the host is asked at every chance, so the fiftieth
        // call comes early and does not depend on the machine's speed.
        g.setServiceInterval(std::chrono::nanoseconds(0));
        // Set after host was replaced, which would have cleared it. It refers to this iteration's
        // g, so the next case must replace host before it runs anything.
        host.onPending = [&](int n) {
            if (n == 50) g.cancel();
        };
        const RunResult r = g.execute();
        EXPECT_FALSE(g.cancelRequested());  // cleared when the cancelled run ended
        EXPECT_EQ(r.status, RunStatus::Cancelled);
        // Unlike a failed run, a cancelled one removes its output.
        EXPECT_FALSE(std::filesystem::exists(outPath()));
        ASSERT_FALSE(host.messages.empty());
        EXPECT_EQ(host.messages.back(), (Message{W("Уведомление."), W("Создание файла ") + displayPath(outPath()) +
                                                                        W(" отменено."),
                                                 Icon::Error}));
        EXPECT_EQ(host.locks, (std::vector<bool>{true, false}));
        // No progress at all is acceptable, but a cancelled run must not end on a full bar.
        EXPECT_TRUE(host.fileBar.empty() || host.fileBar.back() < 100);
    }

    // A cancel between blocks while an earlier value, still buffered, cannot
    // be written: that failure ends the run, and the file stays.
    host = {};
    io = {};
    io.acceptBytes = 0;
    options.crcBegin = options.crcEnd = false;
    const BlockTable table = tableOf({fixedBlk("Byte", "7"), fixedBlk("Byte", "8")});
    GenerationRun g(table, options, host);
    g.setFileIo(io);
    g.setServiceInterval(std::chrono::nanoseconds(0));
    host.onPending = [&](int) {
        if (host.pendingCalls == 3) g.cancel();  // on entry to the second block
    };
    // The failure takes the place of the cancellation: one message about the value 7, and no
    // notice that the run was cancelled.
    expectFailed(g.execute(), {notWritten("7", 0)});
    EXPECT_TRUE(std::filesystem::exists(outPath()));
}

// The verified bytes of a file that replaces another are sent on to the disk
// while the run goes on, in steps of 8 MiB: never a byte that did not verify
// (a short write, a wrong byte read back), never after the file closed,
// nothing for a short file, nothing for a new one (the system's own writeback
// serves it better); and the file and the report stay those of a run without it.
TEST_F(Faults, OnlyVerifiedBytesAreSentOnToTheDisk) {
    constexpr std::int64_t MiB = std::int64_t(1) << 20;
    ASSERT_EQ(VerifiedOutput::kWritebackEvery, 8 * MiB);
    const struct {
        const char* what;
        std::int64_t values;   // Unsigned Int 0, 1, ...
        std::int64_t accept;   // write() takes this many bytes (-1: all)
        std::int64_t corrupt;  // this file offset reads back changed (-1: none)
        std::int64_t asked;    // the bytes from 0 on asked to go to the disk
        std::int64_t size;     // the file left
        bool replaces = true;  // a file is there before the run
    } cases[] = {
        {"20 MiB", 5 * MiB, -1, -1, 16 * MiB, 20 * MiB},
        {"exactly 8 MiB", 2 * MiB, -1, -1, 8 * MiB, 8 * MiB},
        {"less than a step", 2 * MiB - 1, -1, -1, 0, 8 * MiB - 4},
        {"a full disk after 12 MiB and a byte", 5 * MiB, 12 * MiB + 1, -1, 8 * MiB, 12 * MiB + 1},
        {"a full disk just short of 8 MiB", 5 * MiB, 8 * MiB - 2, -1, 0, 8 * MiB - 2},
        {"a wrong byte just before 16 MiB", 5 * MiB, -1, 16 * MiB - 3, 8 * MiB, 16 * MiB},
        {"a new file of 20 MiB", 5 * MiB, -1, -1, 0, 20 * MiB, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host = {};
        io.acceptBytes = c.accept;
        io.corruptAt = c.corrupt;
        io.written = 0;
        io.writebacks = {};
        std::filesystem::remove(outPath());
        if (c.replaces) std::ofstream(outPath(), std::ios::binary) << "the file before";
        const RunResult r = run({iterBlk("Unsigned Int", "0", std::to_string(c.values - 1), "1")});
        EXPECT_EQ(r.status, c.accept < 0 && c.corrupt < 0 ? RunStatus::Completed : RunStatus::Failed);
        EXPECT_EQ(std::int64_t(std::filesystem::file_size(outPath())), c.size);
        std::lock_guard<std::mutex> lock(io.writebacks.lock);
        EXPECT_FALSE(io.writebacks.ofAClosedFile);
        // One range after another from the start, together the steps that verified.
        std::int64_t end = 0;
        for (const FaultyIo::Writeback& w : io.writebacks.ranges) {
            EXPECT_EQ(w.offset, end);
            EXPECT_GT(w.count, 0);
            end = w.offset + w.count;
        }
        EXPECT_EQ(end, c.asked);
    }
}

TEST_F(Faults, TheFileNeverGrowsPastItsLargestSize) {
    EXPECT_EQ(VerifiedOutput::kMaxFileSize, 2147483647);
    // No value is written in part at the cap. After one Byte, 249 four-byte values reach 997 and
    // another would need 1001; texts of 3 bytes stop at 999. 125 Doubles fill the 1000 exactly and
    // the next one, 125, is reported; with 250 Singles the next is 250 * 0.5, again 125. In the
    // CRC row the values fill the file and none of the 8 digits goes in.
    const struct {
        const char* what;
        std::vector<Block> blocks;
        std::string message;
        std::int64_t size;
        bool crcEnd;
    } cases[] = {
        {"endless cycle of fixed values", {fixedBlk("Byte", "1"), beginBlk("2147483647"), fixedBlk("Signed Int", "7"), endBlk()},
         notWritten("7", 2), 997, false},
        {"integer iteration", {iterBlk("Double", "0", "1000000", "1")}, notWritten("125", 0), 1000, false},
        {"fractional iteration", {iterBlk("Single", "0", "1000000", "0.5")}, notWritten("125", 0), 1000, false},
        {"texts", {symbolsBlk("AnsiString", "abc", "100000")}, notWritten("-1", 0), 999, false},
        {"random", {randomBlk("Short Signed Int", "100000")}, notWritten("0", 0), 1000, false},
        {"the CRC at the end", {iterBlk("Signed Int", "1", "250", "1")},
         "Поток не смог записать CRC32 в конец файла (" + [] {
             const std::string v = ints(1, 250);
             return crcText(crc32Of(v.data(), v.size()));
         }() + "). Причины неизвестны.",
         1000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host = {};
        maxFileSize = 1000;
        // A buffer far below the cap, so the limit is met after several flushes and not within the
        // first.
        capacity = 128;
        options.crcEnd = c.crcEnd;
        options.seed = 1u;
        RunResult r = run(c.blocks);
        if (std::string(c.what) == "random") {
            // The value depends on the C library; only its presence matters.
            ASSERT_EQ(host.messages.size(), 1u);
            EXPECT_EQ(r.status, RunStatus::Failed);
        } else {
            expectFailed(r, {c.message});
        }
        EXPECT_EQ(std::int64_t(readBytes(outPath()).size()), c.size);
    }
}

// Numbered records go into the buffer many at a time from templates of
// consecutive records: the file holds every record whole where the number
// of digits grows (999 -> 1000 -> ... -> 100000) and across flushes of
// several buffer sizes; the size cap ends the file after the last record
// that fits whole, a full disk keeps the bytes it took, both reported as the
// block's text.
TEST_F(Faults, NumberedRecordsAcrossFlushesTheCapAndAFullDisk) {
    const struct {
        const char* what;
        const char* type;
        bool terminator;
        std::size_t capacity;
        std::int64_t cap;     // 0: none; else the largest file size
        std::int64_t accept;  // bytes the disk takes, -1: all
    } cases[] = {
        {"small buffers", "AnsiString", false, 100, 0, -1},
        {"small buffers, terminated", "String", true, 4096, 0, -1},
        {"the default buffer", "AnsiString", true, 0, 0, -1},
        {"the cap inside a record", "AnsiString", false, 4096, 1000005, -1},
        {"the cap inside a record, terminated", "String", true, 0, 1300003, -1},
        {"the cap at a record's end", "AnsiString", false, 0, 15 * 10 + 16 * 90 + 17 * 900 + 18 * 9000 + 19 * 5000, -1},
        {"a full disk inside a record", "AnsiString", true, 0, 0, 777777},
    };
    const std::uint64_t count = 120000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host = {};
        io = {};
        io.acceptBytes = c.accept;
        capacity = c.capacity;
        maxFileSize = c.cap;
        options.recordNumbers = true;
        options.nullTerminator = c.terminator;
        std::string want;
        for (std::uint64_t k = 0; k < count; ++k) {
            const std::string record = W("telemetry№раза") + std::to_string(k) + std::string(c.terminator, '\0');
            if (c.cap > 0 && std::int64_t(want.size() + record.size()) > c.cap) break;
            want += record;
        }
        if (c.accept >= 0) want.resize(std::size_t(c.accept));
        const RunResult r = run({symbolsBlk(c.type, "telemetry", std::to_string(count))});
        if (c.cap > 0 || c.accept >= 0)
            expectFailed(r, {notWritten("-1", 0)});
        else
            EXPECT_EQ(r.status, RunStatus::Completed);
        const std::string got = readBytes(outPath());
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want) << "first difference at "
                                 << std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
    }
}

}  // namespace
}  // namespace vertulan
