#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "algorithm/algorithm_file.h"
#include "core/catalogue.h"
#include "core/cp1251.h"

using namespace vertulan;
namespace fs = std::filesystem;

namespace {

std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

Block B(const char* type, const char* record) { return {W(type), W(record)}; }

const std::vector<Block> kCycle = {
    B("Начало ЦИКЛа", ";;;(без метода);;;4"),
    B("Signed Int", ";;;Последовательный перебор;;;1;;;10;;;1"),
    B("Конец ЦИКЛа", ";;;(без метода);;;0"),
};

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vertulan_alg_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

TEST(AlgorithmText, WritesTypeRecordAndCrLfIn1251) {
    EXPECT_EQ(writeAlgorithm(kCycle), readBytes(fs::path(VERTULAN_TEST_DATA) / "alg_cycle.vrl"));
    EXPECT_EQ(writeAlgorithm({}), "");
    EXPECT_EQ(readAlgorithm(writeAlgorithm(kCycle)).blocks, kCycle);
}

TEST(AlgorithmText, LoaderTolerances) {
    const AlgorithmText t = readAlgorithm(readBytes(fs::path(VERTULAN_TEST_DATA) / "alg_tolerant.vrl"));
    const std::vector<Block> expected = {
        B("Signed Int", ";;;Фиксированное значение;;;100"),
        B("Byte", ";;;Фиксированное значение;;;7"),
        B("My Own Type", ";;;Строка символов;;;abc;;;3"),  // unknown codes are kept
        // the line of ";" only is skipped
        B("Just a type code", ";;;"),
        // "Bool;;;1" is shorter than 10 characters: the load ends there
    };
    EXPECT_EQ(t.blocks, expected);
    EXPECT_TRUE(t.notices.empty());
}

TEST(AlgorithmText, EdgeCases) {
    struct Case {
        std::string bytes;
        std::size_t blocks;
    };
    const Case cases[] = {
        {"", 0},
        {"\r\n\r\n", 0},
        {"   \r\nSigned Int;;;x;;;1\r\n", 0},                 // a line of blanks ends the load
        {"Signed Int;;;x;;;1\r\n\r\nSigned Int;;;y;;;2", 2},   // an empty line between blocks
        {std::string("Signed Int;;;x;;;1\r\nSigned\0 Int;;;y;;;2\r\n", 40), 1},  // zero byte ends the text
        {"Signed Int;;;x;;;1", 1},                               // no line end at all
        {std::string(100000, 'a'), 1},                           // one very long line
        {"Signed Int;;;x;;;1\r\n-1;;;Signed Int;;;2\r\nSigned Int;;;y;;;2", 1},  // "-1" is the free-slot mark
    };
    for (const auto& c : cases) EXPECT_EQ(readAlgorithm(c.bytes).blocks.size(), c.blocks) << c.bytes.substr(0, 40);
}

TEST(AlgorithmText, MoreLinesThanSlotsLoadsTheFirstAndSaysSo) {
    std::string bytes;
    for (int i = 0; i < kTableSlots + 5; ++i) bytes += "Signed Int;;;x;;;" + std::to_string(i) + "\r\n";
    const AlgorithmText t = readAlgorithm(bytes);
    ASSERT_EQ(t.blocks.size(), std::size_t(kTableSlots));
    EXPECT_EQ(t.blocks.back().record, ";;;x;;;9999");
    ASSERT_EQ(t.notices.size(), 1u);
    EXPECT_EQ(t.notices[0].icon, Icon::Warning);

    // Exactly 10000 lines is no reason for a notice.
    bytes.clear();
    for (int i = 0; i < kTableSlots; ++i) bytes += "Signed Int;;;x;;;1\r\n";
    EXPECT_TRUE(readAlgorithm(bytes).notices.empty());
}

TEST(AlgorithmText, BinaryGarbageNeverFails) {
    std::mt19937 rng(7);
    std::string bytes(50u << 20, '\0');
    for (auto& c : bytes) c = char(rng() % 255 + 1);  // no zero byte: the whole text counts
    const AlgorithmText t = readAlgorithm(bytes);
    EXPECT_LE(t.blocks.size(), std::size_t(kTableSlots));
}

TEST(AlgorithmFile, BrokenAndBinaryFilesLoadWhatCanBeRead) {
    const LoadResult broken = loadAlgorithmFile(fs::path(VERTULAN_TEST_DATA) / "alg_broken.vrl");
    ASSERT_TRUE(broken.ok);
    EXPECT_EQ(broken.text.blocks.size(), 8u);  // the loader keeps them; the run judges them
    EXPECT_EQ(broken.text.blocks[0], B("Signed Int", ";;;Фиксированное значение"));

    const LoadResult binary = loadAlgorithmFile(fs::path(VERTULAN_TEST_DATA) / "alg_binary.vrl");
    ASSERT_TRUE(binary.ok);
    EXPECT_LE(binary.text.blocks.size(), 4096u / 10);
}

TEST_F(TempDir, SaveThenLoadGivesTheSameBlocks) {
    const fs::path p = dir_ / "test.vrl";
    ASSERT_TRUE(saveAlgorithmFile(p, kCycle).ok);
    EXPECT_EQ(readBytes(p), writeAlgorithm(kCycle));
    const LoadResult r = loadAlgorithmFile(p);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.text.blocks, kCycle);

    ASSERT_TRUE(saveAlgorithmFile(p, {}).ok);  // an empty table is a zero-byte file
    EXPECT_EQ(fs::file_size(p), 0u);
    const LoadResult empty = loadAlgorithmFile(p);
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.text.blocks.empty());

    for (const auto& entry : fs::directory_iterator(dir_))  // no temporary file is left behind
        EXPECT_EQ(entry.path().filename(), "test.vrl");
}

TEST_F(TempDir, LoadFailuresAreReported) {
    const fs::path cases[] = {dir_ / "missing.vrl", dir_};
    for (const auto& p : cases) {
        const LoadResult r = loadAlgorithmFile(p);
        EXPECT_FALSE(r.ok) << p;
        EXPECT_EQ(r.error.caption, errorCaption());
        EXPECT_NE(r.error.text.find(displayPath(p)), std::string::npos);
    }
}

TEST_F(TempDir, SaveFailureIsReportedAndLeavesNoFile) {
    writeBytes(dir_ / "plain", "x");
    const fs::path p = dir_ / "plain" / "test.vrl";  // the parent is a file
    const SaveResult r = saveAlgorithmFile(p, kCycle);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.text.find(displayPath(p)), std::string::npos);
}

TEST_F(TempDir, FullDiskKeepsTheOldFile) {
    const fs::path mnt = dir_ / "small";
    fs::create_directories(mnt);
    if (::geteuid() != 0 || ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    const fs::path p = mnt / "test.vrl";
    ASSERT_TRUE(saveAlgorithmFile(p, kCycle).ok);
    writeBytes(mnt / "filler", std::string(60 * 1024, 'x'));  // the disk is now nearly full

    std::vector<Block> big(400, B("AnsiString", ";;;Строка символов;;;a long string of text;;;3"));
    const SaveResult r = saveAlgorithmFile(p, big);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(readBytes(p), writeAlgorithm(kCycle));
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(mnt)) (void)entry, ++files;
    EXPECT_EQ(files, 2u);  // the old file and the filler, no temporary left
    ::umount(mnt.c_str());
}

}  // namespace
