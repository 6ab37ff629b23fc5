// Computed fields as a run writes them: each value against the checksum or
// length of the bytes of its range, computed here from the file itself, for
// fields before, after and inside their ranges, in cycles whose passes are
// copied and in ranges larger than the write buffer (their placeholders
// already in the file); the same file whatever the buffer and the copying;
// failures of the bytes written over a placeholder; a length its type cannot
// hold; the CRC texts and the byte order combined with them.
#include <gtest/gtest.h>

#include <cstring>

#include "generator/checksum.h"
#include "generator/program.h"
#include "generator/run_support.h"
#include "output/crc32.h"
#include "output/verified_output.h"

namespace vertulan {
namespace {

using namespace vertulan::testing;

Block checksumBlk(std::string_view type, std::string_view alg, int from, int to) {
    const std::string f = std::to_string(from), t = std::to_string(to);
    return blk(type, "Контрольная сумма", {alg, f, t});
}
Block lengthBlk(std::string_view type, int from, int to, std::string_view add) {
    const std::string f = std::to_string(from), t = std::to_string(to);
    return blk(type, "Длина", {f, t, add});
}

struct Written {
    RunStatus status;
    std::vector<std::string> texts;
    std::string bytes;
    std::uint64_t copied = 0;
};

struct Way {
    std::size_t capacity = VerifiedOutput::kDefaultCapacity;
    bool copying = true;
    bool bigEndian = false;
    bool crcBegin = false, crcEnd = false, recordNumbers = false;
    FileIo* io = nullptr;
};

Written run(const std::vector<Block>& blocks, const Way& s = {}) {
    ScratchDir dir;
    RecordingHost host;
    RunOptions options = outBinOptions(dir.path());
    options.seed = 7;
    options.bigEndian = s.bigEndian;
    options.crcBegin = s.crcBegin;
    options.crcEnd = s.crcEnd;
    options.recordNumbers = s.recordNumbers;
    const BlockTable table = tableOf(blocks);
    GenerationRun g(table, options, host);
    g.setBufferCapacity(s.capacity);
    g.setPassCopying(s.copying);
    if (s.io) g.setFileIo(*s.io);
    Written w;
    w.status = g.execute().status;
    w.texts = host.texts();
    w.bytes = readBytes(dir.path() / "Out.bin");
    w.copied = g.copiedPasses();
    return w;
}

std::uint64_t readInt(const std::string& f, std::size_t at, int width, bool bigEndian) {
    std::uint64_t v = 0;
    for (int k = 0; k < width; ++k) {
        const std::uint64_t byte = static_cast<unsigned char>(f[at + std::size_t(k)]);
        v |= byte << (8 * (bigEndian ? width - 1 - k : k));
    }
    return v;
}

std::uint32_t sumOf(const char* alg, const std::string& f, std::size_t from, std::size_t to,
                    std::size_t zeroAt = 0, int zeroWidth = 0) {
    std::string bytes = f.substr(from, to - from);
    if (zeroWidth > 0) std::memset(bytes.data() + (zeroAt - from), 0, std::size_t(zeroWidth));
    return checksumOf(*findChecksum(alg), bytes.data(), bytes.size());
}

const std::string kDone = "Создание файла ";

// One frame of a serial protocol, 20 times: a start byte, a counting
// sequence number, a length of the payload, a payload of counted and fixed
// values, and a checksum after it, over the frame before it.
std::vector<Block> serialFrames(const char* alg, std::string_view sumType) {
    return {beginBlk("20"),
            fixedBlk("Byte", "126"),                          // 1
            counterBlk("Word", "65530", "1"),                 // 2: wraps past 65535
            lengthBlk("Byte", 4, 6, "0"),                     // 3: before its range
            fixedBlk("DWord", "3735928559"),                  // 4
            counterBlk("Byte", "0", "7"),                     // 5
            iterBlk("Short Signed Int", "-3", "3", "2"),      // 6
            checksumBlk(sumType, alg, 1, 6),                  // 7: after its range
            endBlk()};
}

// Each frame's fields and checksum, read from the file.
void expectFrames(const Written& w, const char* alg, int sumWidth, bool bigEndian) {
    const std::size_t frame = 1 + 2 + 1 + 4 + 1 + 8 + std::size_t(sumWidth);
    ASSERT_EQ(w.bytes.size(), 20 * frame);
    for (std::size_t q = 0; q < 20; ++q) {
        const std::size_t at = q * frame;
        SCOPED_TRACE("frame " + std::to_string(q));
        EXPECT_EQ(readInt(w.bytes, at + 1, 2, bigEndian), (65530 + q) % 65536);
        EXPECT_EQ(readInt(w.bytes, at + 3, 1, bigEndian), 13u);
        EXPECT_EQ(readInt(w.bytes, at + 8, 1, bigEndian), (7 * q) % 256);
        EXPECT_EQ(readInt(w.bytes, at + 17, sumWidth, bigEndian), sumOf(alg, w.bytes, at, at + 17));
    }
}

// Every algorithm's checksum in every frame, written through copied passes
// (the counters and the checksum patched into each copy) and pass by pass,
// in both byte orders and through a buffer smaller than one frame: the same
// file each time, and every checksum that of its frame.
TEST(ComputedRun, FramesCarryTheirChecksumsHoweverTheyAreWritten) {
    const struct {
        const char* alg;
        const char* type;
        int width;
    } cases[] = {
        {"CRC-16/CCITT-FALSE", "Word", 2}, {"CRC-16/MODBUS", "Short Signed Int", 2}, {"CRC-16/X-25", "Word", 2},
        {"CRC-16/XMODEM", "Word", 2},      {"CRC-16/MCRF4XX", "Word", 2},            {"CRC-32", "DWord", 4},
        {"CRC-32C", "Signed Int", 4},      {"IP", "Word", 2},                        {"SUM-8", "Byte", 1},
        {"XOR-8", "Signed Char", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alg);
        for (const bool big : {false, true}) {
            const std::vector<Block> blocks = serialFrames(c.alg, c.type);
            const Written copied = run(blocks, {.bigEndian = big});
            ASSERT_EQ(copied.status, RunStatus::Completed) << copied.texts[0];
            EXPECT_GT(copied.copied, 0u);
            expectFrames(copied, c.alg, c.width, big);
            const Written each = run(blocks, {.copying = false, .bigEndian = big});
            EXPECT_EQ(each.copied, 0u);
            EXPECT_EQ(hex(each.bytes), hex(copied.bytes));
            const Written small = run(blocks, {.capacity = 16, .bigEndian = big});
            EXPECT_EQ(small.status, RunStatus::Completed);
            EXPECT_EQ(hex(small.bytes), hex(copied.bytes));
        }
    }
}

// Fields before, after, inside and around their ranges, ranges that begin or
// end with a cycle (of no pass too), a length with a negative addend, an IPv4
// header whose checksum stands inside it over a total length that counts the
// payload after it, and a CRC-32 over packets that carry their own CRC-16.
// Through a buffer of 16 bytes the placeholders of the long ranges are in the
// file long before their values: written over there and read back.
TEST(ComputedRun, PlacesOfFieldsAndTheirRanges) {
    const struct {
        const char* name;
        bool bigEndian;
        std::vector<Block> blocks;
        std::function<void(const std::string&)> expect;
    } cases[] = {
        {"length before, after and around", false,
         {lengthBlk("Word", 0, 3, "-1"), symbolsBlk("AnsiString", "abc", "3"), fixedBlk("DWord", "1"),
          lengthBlk("Byte", 1, 2, "0"), lengthBlk("Unsigned __Int64", 1, 3, "100")},
         [](const std::string& f) {
             ASSERT_EQ(f.size(), 2u + 9 + 4 + 1 + 8);
             EXPECT_EQ(readInt(f, 0, 2, false), 2u + 9 + 4 + 1 - 1);
             EXPECT_EQ(readInt(f, 15, 1, false), 13u);
             EXPECT_EQ(readInt(f, 16, 8, false), 14u + 100);
         }},
        {"ranges of whole cycles", false,
         {beginBlk("3"), fixedBlk("Word", "5"), endBlk(), lengthBlk("Word", 0, 2, "0"),
          checksumBlk("Byte", "SUM-8", 0, 7), beginBlk("0"), fixedBlk("Byte", "9"), endBlk(),
          lengthBlk("Byte", 5, 7, "0")},
         [](const std::string& f) {
             ASSERT_EQ(f.size(), 6u + 2 + 1 + 1);
             EXPECT_EQ(readInt(f, 6, 2, false), 6u);
             EXPECT_EQ(readInt(f, 8, 1, false), sumOf("SUM-8", f, 0, 9, 8, 1));
             EXPECT_EQ(readInt(f, 9, 1, false), 0u);
         }},
        {"IPv4 header", true,
         {beginBlk("4"),
          fixedBlk("Byte", "69"), fixedBlk("Byte", "0"),  // 1, 2: version and header length, DSCP
          lengthBlk("Word", 1, 12, "0"),                  // 3: total length, the payload included
          counterBlk("Word", "100", "1"), fixedBlk("Word", "0"), fixedBlk("Byte", "64"), fixedBlk("Byte", "17"),
          checksumBlk("Word", "IP", 1, 10),               // 8: inside the header, over the length too
          fixedBlk("DWord", "16885952"), fixedBlk("DWord", "33663168"),  // 9, 10: addresses
          randomBlk("AnsiString", "3"), symbolsBlk("String", "payload", "2"), endBlk()},
         [](const std::string& f) {
             std::size_t at = 0;
             for (int q = 0; q < 4; ++q) {
                 ASSERT_LE(at + 20, f.size());
                 const std::uint64_t total = readInt(f, at + 2, 2, true);
                 ASSERT_LE(at + total, f.size());
                 EXPECT_EQ(readInt(f, at + 4, 2, true), 100u + std::uint64_t(q));
                 // The header's ones' complement sum with its checksum is 0xFFFF.
                 EXPECT_EQ(sumOf("IP", f, at, at + 20), 0u);
                 EXPECT_EQ(readInt(f, at + 10, 2, true), sumOf("IP", f, at, at + 20, at + 10, 2));
                 at += total;
             }
             EXPECT_EQ(at, f.size());
         }},
        {"CRC-32 over packets with their own CRC-16", false,
         {checksumBlk("DWord", "CRC-32", 1, 6), beginBlk("50"), counterBlk("DWord", "1", "3"),
          symbolsBlk("AnsiString", "packet", "5"), checksumBlk("Word", "CRC-16/XMODEM", 2, 3),
          lengthBlk("Byte", 2, 4, "0"), endBlk(), checksumBlk("Byte", "XOR-8", 0, 6)},
         [](const std::string& f) {
             const std::size_t packet = 4 + 30 + 2 + 1;
             ASSERT_EQ(f.size(), 4 + 50 * packet + 1);
             for (std::size_t q = 0; q < 50; ++q) {
                 const std::size_t at = 4 + q * packet;
                 EXPECT_EQ(readInt(f, at, 4, false), 1 + 3 * q);
                 EXPECT_EQ(readInt(f, at + 34, 2, false), sumOf("CRC-16/XMODEM", f, at, at + 34));
                 EXPECT_EQ(readInt(f, at + 36, 1, false), packet - 1);
             }
             EXPECT_EQ(readInt(f, 0, 4, false), sumOf("CRC-32", f, 4, f.size() - 1));
             EXPECT_EQ(readInt(f, f.size() - 1, 1, false), sumOf("XOR-8", f, 0, f.size() - 1));
         }},
        {"checksums over checksums in copied passes", false,
         {beginBlk("300"), counterBlk("Word", "7", "1"), randomBlk("Byte", "3"), fixedBlk("DWord", "9"),
          checksumBlk("Word", "CRC-16/X-25", 1, 3),       // 4
          checksumBlk("DWord", "CRC-32C", 1, 4),          // 5: over the CRC-16 too
          checksumBlk("Byte", "XOR-8", 1, 7), fixedBlk("Byte", "1"), endBlk()},  // 6: inside, over 7 too
         [](const std::string& f) {
             const std::size_t pass = 2 + 3 + 4 + 2 + 4 + 1 + 1;
             ASSERT_EQ(f.size(), 300 * pass);
             for (std::size_t q = 0; q < 300; ++q) {
                 const std::size_t at = q * pass;
                 EXPECT_EQ(readInt(f, at, 2, false), 7 + q);
                 EXPECT_EQ(readInt(f, at + 9, 2, false), sumOf("CRC-16/X-25", f, at, at + 9));
                 EXPECT_EQ(readInt(f, at + 11, 4, false), sumOf("CRC-32C", f, at, at + 11));
                 EXPECT_EQ(readInt(f, at + 15, 1, false), sumOf("XOR-8", f, at, at + 17, at + 15, 1));
             }
         }},
        {"checksums over signals in copied passes", false,
         {beginBlk("200"), blk("Float", "Функция", {"синус", "100", "0", "16", "0", "0.5"}),
          checksumBlk("Word", "CRC-16/CCITT-FALSE", 1, 1), checksumBlk("Byte", "SUM-8", 1, 1), endBlk()},
         [](const std::string& f) {
             ASSERT_EQ(f.size(), 200u * 7);
             for (std::size_t at = 0; at < f.size(); at += 7) {
                 EXPECT_EQ(readInt(f, at + 4, 2, false), sumOf("CRC-16/CCITT-FALSE", f, at, at + 4));
                 EXPECT_EQ(readInt(f, at + 6, 1, false), sumOf("SUM-8", f, at, at + 4));
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Written w = run(c.blocks, {.bigEndian = c.bigEndian});
        ASSERT_EQ(w.status, RunStatus::Completed) << (w.texts.empty() ? "" : w.texts[0]);
        c.expect(w.bytes);
        if (std::string_view(c.name).find("copied") != std::string_view::npos) {
            EXPECT_GT(w.copied, 0u);
        }
        for (const Way& s : {Way{.capacity = 16, .bigEndian = c.bigEndian},
                               Way{.copying = false, .bigEndian = c.bigEndian}}) {
            const Written again = run(c.blocks, s);
            EXPECT_EQ(again.status, RunStatus::Completed);
            EXPECT_EQ(hex(again.bytes), hex(w.bytes));
        }
    }
}

// The CRC texts at both ends take the values written over placeholders that
// were already in the file (the run's own comparison of the CRCs would
// otherwise say the file changed), and record numbers count in the lengths.
TEST(ComputedRun, CrcTextsAndRecordNumbersCombine) {
    const std::vector<Block> blocks = {lengthBlk("DWord", 1, 4, "0"), beginBlk("30"),
                                       symbolsBlk("AnsiString", "rec", "4"), checksumBlk("Word", "CRC-16/MODBUS", 2, 2),
                                       endBlk()};
    for (const std::size_t capacity : {std::size_t(16), VerifiedOutput::kDefaultCapacity}) {
        const Written w = run(blocks, {.capacity = capacity, .crcBegin = true, .crcEnd = true, .recordNumbers = true});
        ASSERT_EQ(w.status, RunStatus::Completed) << (w.texts.empty() ? "" : w.texts[0]);
        const std::string& f = w.bytes;
        ASSERT_GT(f.size(), 16u);
        const std::string body = f.substr(8, f.size() - 16);
        // The CRC at the end is of the file before it, the one at the
        // beginning in its place still "00000000"; that one is of the rest.
        const std::string before = "00000000" + body;
        EXPECT_EQ(f.substr(f.size() - 8), crcText(crc32Of(before.data(), before.size())));
        EXPECT_EQ(f.substr(0, 8), crcText(crc32Of(f.data() + 8, f.size() - 8)));
        EXPECT_EQ(readInt(body, 0, 4, false), body.size() - 4);
        // "rec№раза0" .. "rec№раза3" in each pass, then its CRC.
        const std::size_t pass = 4 * 9 + 2;
        ASSERT_EQ(body.size(), 4 + 30 * pass);
        for (std::size_t q = 0; q < 30; ++q)
            EXPECT_EQ(readInt(body, 4 + q * pass + 36, 2, false), sumOf("CRC-16/MODBUS", body, 4 + q * pass, 4 + q * pass + 36));
    }
}

// A length its type cannot hold is the limits message of any value; its
// placeholder is already written, so the file ends before it and the run
// there. A value written over its placeholder in the file that reads back
// otherwise, or cannot be written, is reported as that value's failure.
TEST(ComputedRun, LimitsAndFailuresOfFilledValues) {
    const std::vector<Block> tooLong = {fixedBlk("Word", "1"), lengthBlk("Byte", 2, 2, "0"),
                                        symbolsBlk("AnsiString", "x", "300")};
    for (const std::size_t capacity : {std::size_t(16), VerifiedOutput::kDefaultCapacity}) {
        const Written w = run(tooLong, {.capacity = capacity});
        EXPECT_EQ(w.status, RunStatus::Failed);
        ASSERT_FALSE(w.texts.empty());
        EXPECT_EQ(w.texts[0], "Несоответствие типа данных (Byte) и числа (300), блок №1.");
        EXPECT_EQ(hex(w.bytes), "01 00");
    }
    const Written negative = run({lengthBlk("Word", 0, 0, "-3")});
    EXPECT_EQ(negative.status, RunStatus::Failed);
    EXPECT_EQ(negative.texts.at(0), "Несоответствие типа данных (Word) и числа (-1), блок №0.");
    EXPECT_EQ(negative.bytes, "");

    // The checksum's placeholder at offset 0 is in the file when its value comes.
    const std::vector<Block> late = {checksumBlk("Word", "CRC-16/XMODEM", 1, 1), iterBlk("Byte", "0", "99", "1")};
    const Written good = run(late);
    ASSERT_EQ(good.status, RunStatus::Completed);
    const std::string value = std::to_string(readInt(good.bytes, 0, 2, false));
    {
        FaultyIo io;
        io.flipPwrite = true;
        const Written w = run(late, {.capacity = 16, .io = &io});
        EXPECT_EQ(w.status, RunStatus::Failed);
        ASSERT_GE(w.texts.size(), 1u);
        EXPECT_NE(w.texts[0].find("блок №0"), std::string::npos) << w.texts[0];
        EXPECT_NE(w.texts[0].find(value), std::string::npos) << w.texts[0];
        EXPECT_EQ(w.bytes.size(), 2u);  // up to the value that failed
        EXPECT_EQ(w.texts.size(), 2u);  // the mismatch, then the value not written
    }
    {
        FaultyIo io;
        io.failPwrite = true;
        const Written w = run(late, {.capacity = 16, .io = &io});
        EXPECT_EQ(w.status, RunStatus::Failed);
        ASSERT_GE(w.texts.size(), 1u);
        EXPECT_NE(w.texts.back().find("блок №0"), std::string::npos) << w.texts.back();
        EXPECT_EQ(w.bytes, "");  // before the value that could not be written
    }
}

}  // namespace
}  // namespace vertulan
