// The manifest of a run and the big-endian byte order: the lines of every
// value and text, their pass numbers, what is left after a failure, and the
// bytes of every numeric form most significant byte first.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "describe/kaitai_layout.h"
#include "describe/manifest.h"
#include "generator/generation_run.h"
#include "generator/program.h"
#include "generator/run_support.h"
#include "output/value_codec.h"

namespace vertulan {
namespace {

using namespace vertulan::testing;
namespace fs = std::filesystem;

// Splits the whole file at each '\n'. getline yields no empty extra element for a closing newline,
// so the vector holds one element per manifest line, while a last line left without its newline
// would still be returned.
std::vector<std::string> linesOf(const fs::path& p) {
    std::istringstream in(readBytes(p));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The number after "key": in a manifest line.
std::int64_t field(const std::string& line, const std::string& key) {
    // The opening quote is part of the search, so a key matches only as a whole word: "bit" is not
    // found inside "orbit".
    const std::size_t at = line.find("\"" + key + "\":");
    // The skip is the key plus its two quotes and the colon: `"offset":` is 6 + 3 = 9 characters.
    // stoll stops at the first character that is not a digit, the comma or brace after the number.
    // A missing key gives -1, which no offset or size can be, so the caller's comparison fails
    // instead of passing by chance.
    return at == std::string::npos ? -1 : std::stoll(line.substr(at + key.size() + 3));
}
// The text of "key":"..." (no escapes in the values looked at).
std::string textField(const std::string& line, const std::string& key) {
    const std::size_t at = line.find("\"" + key + "\":\"");
    if (at == std::string::npos) return "<none>";
    const std::size_t from = at + key.size() + 4;
    return line.substr(from, line.find('"', from) - from);
}

// Offsets and sizes run from 0 to the end of the file without gap or overlap.
void expectTiling(const std::vector<std::string>& lines, std::int64_t fileSize) {
    // The expected offset of the next line: the sum of the sizes so far as long as the lines tile
    // the file.
    std::int64_t at = 0;
    for (const std::string& l : lines) {
        EXPECT_EQ(field(l, "offset"), at) << l;
        // Taken from the line's own offset and not by adding to the old sum, so one gap is
        // reported once and does not make every later line fail too.
        at = field(l, "offset") + field(l, "size");
    }
    // Catches a manifest that stops short of the file's end or describes bytes the file no longer
    // has. With no lines at all it demands an empty file.
    EXPECT_EQ(at, fileSize);
}

// Runs blocks with a manifest beside the output in one scratch directory. The members are the
// settings of the next run() and keep their values between calls, so a test with several runs in
// it must reset what the earlier one changed: faults in io, capacity, CRC flags, the host's
// messages.
class ManifestRun : public ::testing::Test {
protected:
    ScratchDir dir;
    RecordingHost host;
    RunOptions options;
    FaultyIo io;
    // Buffer size in bytes; 0 leaves the run's own. Tests set 16 or 512 so that a small output
    // already goes through several flushes.
    std::size_t capacity = 0;

    void SetUp() override {
        options = outBinOptions(dir.path());
        options.manifest = dir.path() / "out.jsonl";
    }
    // Builds a new GenerationRun from the fixture's settings and executes it to its end. The table
    // and the run are locals, so a pointer to the run taken in setup is valid only until this
    // returns.
    RunResult run(const std::vector<Block>& blocks, std::function<void(GenerationRun&)> setup = {}) {
        const BlockTable table = tableOf(blocks);
        GenerationRun r(table, options, host);
        r.setManifestMaker(makeManifest);
        r.setFileIo(io);
        if (capacity) r.setBufferCapacity(capacity);
        // Called last, after the fixture's own settings and just before execute(), so a test can
        // override them or keep hold of the run.
        if (setup) setup(r);
        return r.execute();
    }
    fs::path out() const { return dir.path() / "Out.bin"; }
    // Reads the path the options hold at the time of the call, so it follows a test that points
    // the manifest elsewhere.
    std::vector<std::string> manifest() const { return linesOf(options.manifest); }
};

// Block numbers count the cycle markers too, which makes the texts block 7, and passes count from
// 1 with the outermost cycle first. The cycle of 0 passes (blocks 3 to 5) gives no line. Each text
// takes 13 bytes: 6 for the word, 6 for the record number's text, 1 for the terminator. So an
// outer pass is 2 + 2 * 13 = 28 bytes, and the CRC starts at 4 + 2 * 28 = 60.
TEST_F(ManifestRun, DescribesEveryValueAndTextWithItsPasses) {
    options.crcEnd = true;
    options.nullTerminator = true;
    options.recordNumbers = true;
    const RunResult r = run({fixedBlk("Unsigned Int", "17"), beginBlk("2"), iterBlk("Byte", "1", "2", "1"),
                             beginBlk("0"), fixedBlk("Byte", "9"), endBlk(), beginBlk("2"),
                             symbolsBlk("AnsiString", "Привет", "1"), endBlk(), endBlk()});
    ASSERT_EQ(r.status, RunStatus::Completed) << ::testing::PrintToString(host.texts());
    // The CRC's expected text is taken from the file itself, so this test checks that the manifest
    // agrees with the file and not the checksum's value.
    const std::string file = readBytes(out());
    const std::vector<std::string> expected = {
        R"({"offset":0,"size":4,"kind":"number","block":0,"pass":[],"type":"Unsigned Int","value":"17"})",
        R"({"offset":4,"size":1,"kind":"number","block":2,"pass":[1],"type":"Byte","value":"1"})",
        R"({"offset":5,"size":1,"kind":"number","block":2,"pass":[1],"type":"Byte","value":"2"})",
        R"({"offset":6,"size":13,"kind":"text","block":7,"pass":[1,1],"type":"AnsiString","text":"Привет№раза0\u0000","hex":"cff0e8e2e5f2b9f0e0e7e03000"})",
        R"({"offset":19,"size":13,"kind":"text","block":7,"pass":[1,2],"type":"AnsiString","text":"Привет№раза0\u0000","hex":"cff0e8e2e5f2b9f0e0e7e03000"})",
        R"({"offset":32,"size":1,"kind":"number","block":2,"pass":[2],"type":"Byte","value":"1"})",
        R"({"offset":33,"size":1,"kind":"number","block":2,"pass":[2],"type":"Byte","value":"2"})",
        R"({"offset":34,"size":13,"kind":"text","block":7,"pass":[2,1],"type":"AnsiString","text":"Привет№раза0\u0000","hex":"cff0e8e2e5f2b9f0e0e7e03000"})",
        R"({"offset":47,"size":13,"kind":"text","block":7,"pass":[2,2],"type":"AnsiString","text":"Привет№раза0\u0000","hex":"cff0e8e2e5f2b9f0e0e7e03000"})",
        R"({"offset":60,"size":8,"kind":"crc","text":")" + file.substr(60) + R"("})",
    };
    EXPECT_EQ(manifest(), expected);
}

// A counter goes on through the outer passes instead of starting again in each: the inner one
// gives 126, 127 and then, wrapped in 8 bits, -128, -127. The Float steps once per outer pass,
// from 0 to 0.25. An outer pass is 1 + 1 + 4 = 6 bytes, so the second starts at offset 6.
TEST_F(ManifestRun, ACounterHasOneValuePerRunWithItsPasses) {
    options.bigEndian = true;
    const RunResult r = run({beginBlk("2"), beginBlk("2"), counterBlk("Signed Char", "126", "1"), endBlk(),
                             counterBlk("Float", "0", "0.25"), endBlk()});
    ASSERT_EQ(r.status, RunStatus::Completed) << ::testing::PrintToString(host.texts());
    const std::vector<std::string> expected = {
        R"({"offset":0,"size":1,"kind":"number","block":2,"pass":[1,1],"type":"Signed Char","value":"126"})",
        R"({"offset":1,"size":1,"kind":"number","block":2,"pass":[1,2],"type":"Signed Char","value":"127"})",
        R"({"offset":2,"size":4,"kind":"number","block":4,"pass":[1],"type":"Float","value":"0"})",
        R"({"offset":6,"size":1,"kind":"number","block":2,"pass":[2,1],"type":"Signed Char","value":"-128"})",
        R"({"offset":7,"size":1,"kind":"number","block":2,"pass":[2,2],"type":"Signed Char","value":"-127"})",
        R"({"offset":8,"size":4,"kind":"number","block":4,"pass":[2],"type":"Float","value":"0.25"})",
    };
    EXPECT_EQ(manifest(), expected);
    // The same values in the bytes: 80 and 81 are the wrapped -128 and -127, and 3E 80 00 00 is
    // 0.25 as a single with its most significant byte first.
    EXPECT_EQ(hex(readBytes(out())), "7E 7F 00 00 00 00 80 81 3E 80 00 00");
}

TEST_F(ManifestRun, ValuesAreTheNumbersAsStoredInEitherByteOrder) {
    const struct {
        const char* type;
        const char* value;
        const char* stored;
    } cases[] = {
        {"Signed Char", "-128", "-128"},
        {"Unsigned Char", "200", "200"},
        {"Bool", "0.5", "1"},
        {"Short Unsigned Int", "1.9", "1"},
        {"Float", "0.1", "0.1"},                  // the shortest text of the single
        {"Float", "16777217", "16777216"},
        {"Double", "0.1", "0.1"},
        {"Double", "-0", "-0"},
        {"Long Double", "0.1", "0.1"},
        {"Long Double", "-1", "-1"},
        {"Double", "1e-300", "1e-300"},
        {"Signed __Int64", "-9223372036854775808", "-9223372036854775808"},
        {"Unsigned Long Long", "9223372036854775808", "9223372036854775808"},
        {"DWord", "3735928559", "3735928559"},
        // Where the number of digits changes.
        {"Unsigned Char", "0", "0"},
        {"Unsigned Char", "9", "9"},
        {"Unsigned Char", "10", "10"},
        {"Short Signed Int", "-99", "-99"},
        {"Short Signed Int", "-100", "-100"},
        {"DWord", "999999999", "999999999"},
        {"DWord", "1000000000", "1000000000"},
        {"Unsigned Long Long", "999999999999999999", "999999999999999999"},
        {"Unsigned Long Long", "1000000000000000000", "1000000000000000000"},
        {"Signed __Int64", "9223372036854775807", "9223372036854775807"},
    };
    // One fixed block per case, so manifest line i belongs to case i.
    std::vector<Block> blocks;
    for (const auto& c : cases) blocks.push_back(fixedBlk(c.type, c.value));
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        options.bigEndian = big;
        ASSERT_EQ(run(blocks).status, RunStatus::Completed);
        const std::vector<std::string> lines = manifest();
        // Must stop the test on a mismatch: the loop below uses the line's index to read the
        // cases.
        ASSERT_EQ(lines.size(), std::size(cases));
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(textField(lines[i], "value"), cases[i].stored) << cases[i].type << " " << cases[i].value;
        // Adds up the widths of all the types: a wrong size for one of them shifts every offset
        // after it.
        expectTiling(lines, std::int64_t(fs::file_size(out())));
    }
}

// The CRC's line comes first in the manifest although its text depends on the bytes after it, so
// it must carry the final text and not the one the file began with. D3D99E8B is the CRC32 of the
// single byte 65, the letter A.
TEST_F(ManifestRun, CrcAtTheBeginningHasTheTextTheFileHolds) {
    options.crcBegin = true;
    ASSERT_EQ(run({fixedBlk("Unsigned Char", "65")}).status, RunStatus::Completed);
    EXPECT_EQ(manifest().front(), R"({"offset":0,"size":8,"kind":"crc","text":"D3D99E8B"})");

    // A run that fails leaves the placeholder in the file and in the manifest.
    capacity = 16;
    // Room for the 8 characters of the CRC and one full buffer of 16 bytes; the next flush finds
    // the disk full, long before the 400 bytes of values are out. crcBegin is still set from the
    // run above.
    io.acceptBytes = 8 + 16;
    ASSERT_EQ(run({iterBlk("Unsigned Int", "0", "99", "1")}).status, RunStatus::Failed);
    EXPECT_EQ(manifest().front(), R"({"offset":0,"size":8,"kind":"crc","text":"00000000"})");
}

// Each case stops the run at a known byte and gives the line that must then be last. 22 bytes hold
// five whole integers and 2 bytes of the sixth, so that line is marked cut and has hex instead of
// a value; 40 bytes hold exactly ten, and nothing is cut. 45 bytes of 6-byte texts are seven whole
// ones and "abc".
TEST_F(ManifestRun, AFailedRunLeavesAManifestOfExactlyTheBytesLeft) {
    const struct {
        const char* what;
        std::vector<Block> blocks;
        std::int64_t acceptBytes;
        // Offset of a byte that comes back wrong when read, while the file itself stays right; -1
        // turns the fault off. Offset 41 lies in the value at 40 to 43, number 10 of the
        // iteration.
        std::int64_t corruptAt;
        const char* lastLine;  // the line of the file's last bytes
        // Offset of a byte changed on its way into the file. At 41 it is the second byte of the 7
        // written in pass 11 (40 / 4 + 1), and the file then holds 0x5A07, which is 23047. The
        // default lets the other cases leave it out.
        std::int64_t flipOnWriteAt = -1;
    } cases[] = {
        {"a full disk in the middle of a value", {iterBlk("Unsigned Int", "0", "99", "1")}, 22, -1,
         R"({"offset":20,"size":2,"kind":"number","block":0,"pass":[],"type":"Unsigned Int","cut":true,"hex":"0500"})"},
        {"a full disk on a value's boundary", {iterBlk("Unsigned Int", "0", "99", "1")}, 40, -1,
         R"({"offset":36,"size":4,"kind":"number","block":0,"pass":[],"type":"Unsigned Int","value":"9"})"},
        {"a full disk in the middle of a text", {symbolsBlk("String", "abcdef", "20")}, 45, -1,
         R"({"offset":42,"size":3,"kind":"text","block":0,"pass":[],"type":"String","cut":true,"text":"abc","hex":"616263"})"},
        // The file keeps the value that read back wrong: the manifest gives what is in it.
        {"wrong bytes read back", {iterBlk("Unsigned Int", "0", "99", "1")}, -1, 41,
         R"({"offset":40,"size":4,"kind":"number","block":0,"pass":[],"type":"Unsigned Int","value":"10"})"},
        // A fixed value that went into the file changed: its line gives the
        // value the file holds, not the one of the passes before.
        {"a fixed value written wrong", {beginBlk("20"), fixedBlk("Unsigned Int", "7"), endBlk()}, -1, -1,
         R"({"offset":40,"size":4,"kind":"number","block":1,"pass":[11],"type":"Unsigned Int","value":"23047"})", 41},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // run() hands over the fixture's io as it stands, so each case starts from one without
        // faults.
        io = FaultyIo{};
        io.acceptBytes = c.acceptBytes;
        io.corruptAt = c.corruptAt;
        io.flipOnWriteAt = c.flipOnWriteAt;
        capacity = 16;  // several verified flushes before the fault
        ASSERT_EQ(run(c.blocks).status, RunStatus::Failed);
        const std::vector<std::string> lines = manifest();
        // back() on an empty vector is undefined, so the test must end here if there are no lines.
        ASSERT_FALSE(lines.empty());
        // Together with the last line this fixes the file's size: after the wrong read at 41 the
        // file ends at 44, though the 16-byte buffer reached to 48.
        expectTiling(lines, std::int64_t(fs::file_size(out())));
        EXPECT_EQ(lines.back(), c.lastLine);
    }
}

// A frame is 1 + 2 + 8 + 1 = 12 bytes in four values. 3000 frames give 12000 lines. Cut at 12 *
// 1000 + 7, there are 4000 lines of whole frames, then the Byte, the Word and the first 4 bytes of
// the Double: 4003.
TEST_F(ManifestRun, RunsOfFixedValuesAreDescribedBlockByBlock) {
    // Written at once or block by block (as without pass copying), whole or
    // cut by a full disk (inside the Double of frame 1001): the same file and
    // the same lines.
    const std::vector<Block> blocks{beginBlk("3000"), fixedBlk("Byte", "1"), fixedBlk("Word", "515"),
                                    fixedBlk("Double", "0.5"), fixedBlk("Signed Char", "-3"), endBlk()};
    for (const std::int64_t accept : {std::int64_t(-1), std::int64_t(12 * 1000 + 7)}) {
        SCOPED_TRACE(accept);
        // Indexed by the copying flag: [0] is the run block by block, [1] the one with pass
        // copying.
        std::vector<std::string> lines[2];
        std::string bytes[2];
        for (const bool copying : {true, false}) {
            io = FaultyIo{};
            io.acceptBytes = accept;
            // Not a multiple of the 12-byte frame (512 = 42 * 12 + 8), so frames lie across the
            // flushes.
            capacity = 512;
            const RunResult r = run(blocks, [&](GenerationRun& g) { g.setPassCopying(copying); });
            EXPECT_EQ(r.status, accept < 0 ? RunStatus::Completed : RunStatus::Failed);
            lines[copying] = manifest();
            bytes[copying] = readBytes(out());
        }
        // Checked against a fixed count before the two are compared, since two equally wrong
        // manifests would also be equal.
        EXPECT_EQ(lines[0].size(), accept < 0 ? 12000u : 4003u);
        EXPECT_EQ(lines[1], lines[0]);
        // EXPECT_TRUE on the comparison keeps a failure from printing both files, 36000 bytes each
        // when the run completes.
        EXPECT_TRUE(bytes[1] == bytes[0]);
        expectTiling(lines[1], std::int64_t(bytes[1].size()));
    }
}

TEST_F(ManifestRun, RefusedAndCancelledRunsLeaveNoManifest) {
    // The cycle has no end marker, so the algorithm is refused before it runs.
    EXPECT_EQ(run({beginBlk("2"), fixedBlk("Byte", "1")}).status, RunStatus::Refused);
    EXPECT_FALSE(fs::exists(options.manifest));

    // Set by the setup function below and pointing at the run inside run(), so the callback can
    // cancel it while execute() is still working. It dangles once run() has returned.
    GenerationRun* current = nullptr;
    host.onPending = [&](int call) {
        if (call == 2 && current) current->cancel();
    };
    capacity = 16;
    EXPECT_EQ(run({iterBlk("Unsigned Int", "0", "999", "1")}, [&](GenerationRun& r) {
                  current = &r;
                  // With no interval between services and a buffer of 16 bytes, the host gets its
                  // calls early in the 4000 bytes of output, so the cancellation falls in the
                  // middle of the run.
                  r.setServiceInterval(std::chrono::nanoseconds(0));
              }).status,
              RunStatus::Cancelled);
    // Unlike a failed run, which leaves its bytes and their manifest, a cancelled one takes both
    // files away.
    EXPECT_FALSE(fs::exists(out()));
    EXPECT_FALSE(fs::exists(options.manifest));
}

// The two failures differ in what is left. A manifest that cannot be opened refuses the run with
// no output, while one that fails during writing gives Failed and keeps the finished output.
TEST_F(ManifestRun, AManifestThatCannotBeWrittenFailsTheRun) {
    // One that cannot be created refuses the run before the output exists.
    options.manifest = dir.path() / "no such folder" / "m.jsonl";
    RunResult r = run({fixedBlk("Byte", "1")});
    EXPECT_EQ(r.status, RunStatus::Refused);
    EXPECT_FALSE(fs::exists(out()));
    EXPECT_NE(host.texts().back().find("Файл манифеста"), std::string::npos);

    // One on a full disk: reported, deleted; the output stays as written.
    options.manifest = dir.path() / "m.jsonl";
    // Handed over with setManifestIo, so only the manifest meets the full disk; the output goes
    // through the fixture's io, which has no fault.
    FaultyIo full;
    full.writesToDevFull = true;
    r = run({iterBlk("Byte", "0", "200", "1")}, [&](GenerationRun& run) { run.setManifestIo(full); });
    EXPECT_EQ(r.status, RunStatus::Failed);
    EXPECT_EQ(host.texts().back(),
              "Не удалось записать файл манифеста " + options.manifest.string() + ". Возможно, нет места на диске.");
    EXPECT_FALSE(fs::exists(options.manifest));
    // The iteration includes both ends: 0 to 200 is 201 bytes.
    EXPECT_EQ(fs::file_size(out()), 201u);
}

// Also covers values beyond their type: -1.9 loses its fraction and becomes -1, FF FF in 16 bits,
// and 200 as a Signed Char keeps its low 8 bits, C8. The Long Double is the 10-byte x87 form: sign
// and exponent BF FF, then the mantissa with its leading 1 written out.
TEST(BigEndian, EveryNumericFormMostSignificantByteFirst) {
    const struct {
        const char* type;
        Extended value;
        const char* bytes;
    } cases[] = {
        {"Long Double", -1, "BF FF 80 00 00 00 00 00 00 00"},
        {"Signed Int", 0x12345678, "12 34 56 78"},
        {"Short Unsigned Int", -1.9L, "FF FF"},
        {"Unsigned Long Long", 9223372036854775808.0L, "80 00 00 00 00 00 00 00"},
        {"Double", 0.25L, "3F D0 00 00 00 00 00 00"},
        {"Single", 1.5L, "3F C0 00 00"},
        {"Bool", 0.5L, "01"},
        {"Signed Char", 200, "C8"},
    };
    for (const auto& c : cases) {
        // The second argument picks the big-endian row of the type; line by line the same type
        // without it gives the little-endian row used further down.
        const WriterRow* row = writerRow(findType(W(c.type)), true);
        ASSERT_NE(row, nullptr);
        // Room for the widest form, 10 bytes. Only the first row->width bytes are filled, so every
        // comparison below is limited to that width.
        unsigned char out[16];
        encodeValue(*row, c.value, out);
        EXPECT_EQ(hex({reinterpret_cast<char*>(out), std::size_t(row->width)}), c.bytes) << c.type;
        // The read-back compares in the same order: the same bytes are the same value.
        unsigned char little[16];
        // Turning the big-endian bytes round must give exactly what the little-endian row encodes
        // from the same value, so the two rows cannot drift apart in how they convert.
        littleEndianBytes(*row, out, little);
        EXPECT_TRUE(sameValue(*row, out, out));
        unsigned char le[16];
        encodeValue(*writerRow(findType(W(c.type))), c.value, le);
        EXPECT_EQ(std::memcmp(little, le, std::size_t(row->width)), 0) << c.type;
    }
}

// One block for each way of filling: an iteration of integers, one of doubles, a fixed value, and
// symbols. Text has no byte order, so "ab" stays 61 62.
TEST_F(ManifestRun, BigEndianRunsWriteAndVerifyEveryFillMethod) {
    options.manifest.clear();
    options.bigEndian = true;
    options.crcEnd = true;
    ASSERT_EQ(run({iterBlk("Short Signed Int", "1", "3", "1"), iterBlk("Double", "0", "0.5", "0.25"),
                   fixedBlk("Long Double", "-1"), symbolsBlk("AnsiString", "ab", "1")})
                  .status,
              RunStatus::Completed);
    const std::string file = readBytes(out());
    // The widths in block order: three shorts, three doubles, the 10-byte Long Double, two
    // characters. That is 42 bytes, and the CRC's 8 digits follow them.
    EXPECT_EQ(hex(file.substr(0, 6 + 24 + 10 + 2)),
              "00 01 00 02 00 03 "
              "00 00 00 00 00 00 00 00 3F D0 00 00 00 00 00 00 3F E0 00 00 00 00 00 00 "
              "BF FF 80 00 00 00 00 00 00 00 61 62");
    EXPECT_EQ(file.size(), 42u + 8u);

    // A wrong byte read back is found in this order too.
    io.corruptAt = 9;
    // The host collects messages over all runs, and front() below must be the first one of this
    // run.
    host.messages.clear();
    EXPECT_EQ(run({iterBlk("Double", "0", "0.5", "0.25")}).status, RunStatus::Failed);
    EXPECT_EQ(host.texts().front(), "Поток смог записать данные, но они неправильные (0.25), блок №0. Причины неизвестны.");
}

// One outer pass is two inner passes of 1 + 2 bytes and 8 bytes of the 64-bit counter, 14 in all,
// after the single byte of block 0. Each check is a formula of the pass number, not of the value
// before it, so a counter goes on through the outer passes: inner pass 0 of outer pass 1 is number
// 1 * 2 + 0 = 2.
TEST(KaitaiLayout, CountersAreCheckedFromTheNumberOfThePass) {
    // Two passes of 2 x 3 bytes, cut by a cap of 10 bytes inside the second
    // outer pass; counters inside and outside the cycles, one that no reader's
    // doubles can follow.
    const std::vector<Block> blocks{counterBlk("Byte", "9", "1"), beginBlk("2"), beginBlk("2"),
                                    counterBlk("Signed Char", "120", "5"), counterBlk("Word", "1", "-1"), endBlk(),
                                    counterBlk("Unsigned __Int64", "0", "-1"), endBlk()};
    const Prepared prepared = prepareAlgorithm(tableOf(blocks).blocks());
    LayoutOptions o;
    o.id = "counters";
    const std::string ksy = kaitaiLayout(prepared.program, blocks, o).ksy;
    // Bound to the first layout by reference; the layouts made later in this test need their own
    // searches.
    const auto has = [&](const std::string& text) { EXPECT_NE(ksy.find(text), std::string::npos) << text << "\n" << ksy; };
    has("  - id: block_0\n    type: u1\n    valid: \"(9 + 0 * 1) % 256\"\n");
    has("  - id: cycle_1\n    type: \"cycle_1(_index)\"\n");
    has("  cycle_1:\n    params:\n      - id: pass_no\n        type: u8\n");
    has("      - id: cycle_2\n        type: \"cycle_2(pass_no * 2 + _index)\"\n");
    // The formula shifts the range up by 128 to keep the remainder non-negative: 248 is 120 + 128.
    // Pass 1 gives 253 - 128 = 125, and pass 2 gives 258 % 256 - 128 = -126, which is 130 wrapped
    // in 8 bits.
    has("valid: \"(248 + pass_no * 5) % 256 - 128\"");
    // A step of -1 becomes 65535, its equal modulo 65536, so no negative number goes into the
    // remainder. Pass 1 gives 65536 % 65536 = 0 and pass 2 gives 131071 % 65536 = 65535.
    has("valid: \"(1 + pass_no * 65535) % 65536\"");
    has("Unsigned __Int64;;;Счётчик;;;0;;;-1; счётчик: значение номер k (с 0) равно 0 + k * -1; Kaitai Struct не "
        "вычислит перенос 64-битного значения, оно не проверяется");

    o.maxFileSize = 1 + 14 + 3;  // the first outer pass, then one inner pass of the second
    const std::string cut = kaitaiLayout(prepared.program, blocks, o).ksy;
    // The shortened outer pass gets a type of its own and its number, 1, as a constant. The inner
    // formula can then stay the same and still start at pass 2, with only its repeat count lowered
    // to 1.
    EXPECT_NE(cut.find("type: \"cycle_1_part(1)\""), std::string::npos) << cut;
    EXPECT_NE(cut.find("type: \"cycle_2(pass_no * 2 + _index)\"\n        repeat: expr\n        repeat-expr: 1\n"),
              std::string::npos)
        << cut;
    EXPECT_NE(cut.find("  cycle_1_part:\n    params:\n"), std::string::npos) << cut;

    // Cycles without a counter keep their types as they were.
    const std::vector<Block> plain{beginBlk("2"), fixedBlk("Byte", "1"), endBlk()};
    const std::string p = kaitaiLayout(prepareAlgorithm(tableOf(plain).blocks()).program, plain, o).ksy;
    EXPECT_NE(p.find("    type: cycle_0\n"), std::string::npos) << p;
    EXPECT_EQ(p.find("params"), std::string::npos) << p;
}

// What the cap keeps out of the file must be missing from the layout too: the third pass is a
// separate type with 50 of its 100 bytes, and neither the fixed block after the cycle nor the CRC
// at the end is described. The layout and a real run get the same cap, so the two can be compared.
TEST(KaitaiLayout, AFileCutByItsLargestSizeIsDescribedAsItIsLeft) {
    // Three passes of 100 bytes and a cap of 250: two passes, then half of one.
    const std::vector<Block> blocks{beginBlk("3"), iterBlk("Byte", "1", "100", "1"), endBlk(), fixedBlk("Byte", "7")};
    const Prepared prepared = prepareAlgorithm(tableOf(blocks).blocks());
    LayoutOptions o;
    o.id = "cut";
    o.crcEnd = true;
    o.maxFileSize = 250;
    const KaitaiLayout k = kaitaiLayout(prepared.program, blocks, o);
    EXPECT_NE(k.ksy.find("  - id: cycle_0\n    type: cycle_0\n    repeat: expr\n    repeat-expr: 2\n"), std::string::npos)
        << k.ksy;
    EXPECT_NE(k.ksy.find("  cycle_0_part:\n    seq:\n      - id: block_1\n        type: u1\n        repeat: expr\n"
                         "        repeat-expr: 50\n"),
              std::string::npos)
        << k.ksy;
    EXPECT_EQ(k.ksy.find("block_3"), std::string::npos);
    EXPECT_EQ(k.ksy.find("crc_end"), std::string::npos);
    EXPECT_FALSE(k.notes.empty());

    // The run with that cap leaves the same 250 bytes.
    ScratchDir dir;
    RecordingHost host;
    RunOptions options = outBinOptions(dir.path(), false);
    options.crcEnd = true;
    const BlockTable table = tableOf(blocks);
    GenerationRun r(table, options, host);
    r.setManifestMaker(makeManifest);
    r.setMaxFileSize(250);
    // Reaching the cap ends the run as Failed, yet the bytes up to it stay.
    EXPECT_EQ(r.execute().status, RunStatus::Failed);
    EXPECT_EQ(fs::file_size(dir.path() / "Out.bin"), 250u);
}

// A text is described only if it fits whole: 100 / 3 gives 33 and 2147483647 / 3 gives 715827882,
// with the rest left over. Numbered texts grow with their number, so they cannot be found by one
// division: ten of 9 bytes and one of 10 make exactly 100.
TEST(KaitaiLayout, TextsOfTheLargestCountAreDescribedAsFarAsTheFileHoldsThem) {
    // A count of 1e38 runs 2^64 - 1 times: the texts that fit the largest
    // file are found in that count, which once never ended.
    const struct {
        const char* name;
        bool inCycle;
        bool nullTerminator;
        bool recordNumbers;
        std::int64_t maxFileSize;
        std::uint64_t fitting;
    } cases[] = {
        {"plain", false, false, false, 100, 33},              // "abc"
        {"numbered", false, false, true, 100, 11},            // "abc№раза0" .. "abc№раза10": 10 * 9 + 10
        {"terminated", false, true, false, 100, 25},          // "abc\0"
        {"in the pass a cycle ends in", true, false, false, 100, 33},
        {"the largest file of a run", false, false, false, 2147483647, 715827882},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Block> blocks{symbolsBlk("String", "abc", "1e38")};
        // The list copies blocks[0] before the assignment replaces the vector's contents. The cap
        // is reached in the first of the two passes, so the count is the same as without the
        // cycle.
        if (c.inCycle) blocks = {beginBlk("2"), blocks[0], endBlk()};
        const Prepared prepared = prepareAlgorithm(tableOf(blocks).blocks());
        LayoutOptions o;
        o.id = "texts";
        o.nullTerminator = c.nullTerminator;
        o.recordNumbers = c.recordNumbers;
        o.maxFileSize = c.maxFileSize;
        const KaitaiLayout k = kaitaiLayout(prepared.program, blocks, o);
        const std::string n = std::to_string(c.fitting);
        EXPECT_NE(k.ksy.find("repeat-expr: " + n + "\n"), std::string::npos) << k.ksy;
        EXPECT_NE(k.ksy.find("; файл кончается после " + n + " из 18446744073709551615\""), std::string::npos) << k.ksy;
        EXPECT_EQ(k.notes.size(), 1u);  // the run ends before the algorithm
    }
}

// The low half decides for negative values: that of -4294967296 is 0, so it gets no check, while
// that of -2147483648 is exactly 2^31 and that of -4294967297 is all ones, so both are checked.
// 18014398509481985 is 2^54 + 1, and being positive it is checked as well.
TEST(KaitaiLayout, SixtyFourBitValuesAreCheckedWhereTheJavaScriptRuntimeReadsThem) {
    // That runtime adds two 32-bit halves in doubles: a negative value whose
    // low half is below 2^31 comes out 2^32 too large, and a check of it would
    // refuse the right file.
    const struct {
        const char* type;
        const char* value;
        bool checked;
    } cases[] = {
        {"Long Long Signed Int", "-4294967296", false}, {"Signed __Int64", "-9223372036854775808", false},
        {"Long Long Signed Int", "-4294967297", true},  {"Long Long Signed Int", "-2147483648", true},
        {"Long Long Signed Int", "-1", true},           {"Unsigned __Int64", "18014398509481985", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.value);
        const std::vector<Block> blocks{fixedBlk(c.type, c.value)};
        const Prepared prepared = prepareAlgorithm(tableOf(blocks).blocks());
        LayoutOptions o;
        o.id = "x";
        const KaitaiLayout k = kaitaiLayout(prepared.program, blocks, o);
        // The indentation and the closing quote belong to the search, so a value that is only
        // mentioned in a description does not count as a check.
        EXPECT_EQ(k.ksy.find(std::string("    valid: \"") + c.value + "\"\n") != std::string::npos, c.checked) << k.ksy;
        // A value left unchecked must be reported in the notes, one note for the one block.
        EXPECT_EQ(k.notes.size(), c.checked ? 0u : 1u);
    }
}

TEST(KaitaiLayout, TheEndCrcSaysWhatItCovers) {
    // With both CRCs the end one is computed over the bytes before it with
    // "00000000" where the beginning's text goes.
    const std::vector<Block> blocks{fixedBlk("Byte", "7")};
    const Prepared prepared = prepareAlgorithm(tableOf(blocks).blocks());
    LayoutOptions o;
    o.id = "crc";
    o.crcEnd = true;
    const std::string endOnly = kaitaiLayout(prepared.program, blocks, o).ksy;
    // The closing quote right after the words shows that the sentence ends there, without the
    // clause on the beginning's CRC.
    EXPECT_NE(endOnly.find("шестнадцатеричными цифрами всех байтов перед ним\"\n"), std::string::npos) << endOnly;
    // The same options with one more flag, so the two texts differ only by the beginning's CRC.
    o.crcBegin = true;
    const std::string both = kaitaiLayout(prepared.program, blocks, o).ksy;
    EXPECT_NE(both.find("всех байтов перед ним, с \\\"00000000\\\" на месте CRC32 в начале: CRC32 в конце вычисляется первым\"\n"),
              std::string::npos)
        << both;
}

// The prefix lets a name begin with a digit and keeps it apart from reserved words. Cyrillic is
// written in Latin letters, capitals become small, a space becomes an underscore, and the closing
// "!" leaves none behind. A name with nothing usable, such as "...", gives the prefix alone.
TEST(KaitaiLayout, IdentifiersFromAlgorithmNames) {
    const struct {
        const char* name;
        const char* id;
    } cases[] = {
        {"telemetry_frames", "vertulan_telemetry_frames"}, {"Кадры телеметрии", "vertulan_kadry_telemetrii"},
        {"2024 Frames!", "vertulan_2024_frames"}, {"...", "vertulan"}, {"Ёж", "vertulan_ezh"},
        // Names that would otherwise be a type of the layout, a runtime's class,
        // YAML's null or a word of a target language.
        {"Long Double", "vertulan_long_double"}, {"Cycle 2", "vertulan_cycle_2"},
        {"Kaitai Stream", "vertulan_kaitai_stream"}, {"null", "vertulan_null"}, {"None", "vertulan_none"},
    };
    for (const auto& c : cases) EXPECT_EQ(kaitaiId(c.name), c.id) << c.name;
}

}  // namespace
}  // namespace vertulan
