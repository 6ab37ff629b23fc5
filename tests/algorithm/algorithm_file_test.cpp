#include <gtest/gtest.h>

#include <linux/fs.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <random>

#include "output/file_replace.h"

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
    EXPECT_TRUE(t.lines.empty());
    // Asked for, the line of each block as the file holds it, blanks and all.
    const AlgorithmText kept = readAlgorithm(readBytes(fs::path(VERTULAN_TEST_DATA) / "alg_tolerant.vrl"), true);
    EXPECT_EQ(kept.blocks, expected);
    EXPECT_EQ(kept.lines, (std::vector<std::string>{W("  Signed Int ; Фиксированное значение ; 100  "),
                                                     W("Byte;;;;;;;;Фиксированное значение;;;;7"),
                                                     W("My Own Type;;;Строка символов;;;abc;;;3"),
                                                     "Just a type code"}));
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

// Each line's block is its fields as slSplit makes them (split at every ";",
// empty fields dropped, each trimmed): the type code, then the record of the
// others, whatever ends the lines and whatever the ";" runs and blanks.
TEST(AlgorithmText, BlocksAreTheFieldsOfTheirLines) {
    const std::string lines[] = {
        "Signed Int;;;Фиксированное значение;;;100",
        "Signed Int;Фиксированное значение;100",                 // single ";"
        ";;;Signed Int;;;;;;;Фиксированное значение;;;100;;;;;",  // ";" runs at both ends and inside
        "  Signed Int \t;;; Фиксированное значение ;;;\t100  ",   // blanks and tabs around the fields
        "Signed Int;;;Строка символов;;;   ;;;3",                 // a field of blanks stays, empty
        "Long Long Unsigned Int;;;Последовательный перебор;;;0;;;18446744073709551615;;;1",
        "Byte;;;;;;;;;;;;;;;;;;;;;;",                              // a type code and nothing else
        std::string(300, 'x') + ";;;" + std::string(200, 'y'),    // long fields
        // Lines close to the usual form, which is read without rebuilding it.
        "Signed Int;;; Фиксированное значение;;;100",             // a blank after a separator
        "Signed Int;;;Фиксированное значение\x01;;;100",          // a control byte before one
        "Signed Int;;;;Фиксированное значение;;;100",              // four ";"
        "Signed Int;;Фиксированное значение;;;100",                // two
        "Signed Int;;;Фиксированное значение;;;100;;;",            // a separator at the end
        "Signed Int;;;Строка символов;;;a b\tc;;;3",                // blanks inside a field
        "1234567;;;12345678;;;123456789;;;1234567812345678;;;1",    // fields around eight bytes
        "Double;;;Фиксированное значение;;;1.5",                   // the usual form, short
    };
    const std::string ends[] = {"\r\n", "\n", "\r", "\n\r", "\r\r\n"};
    std::string bytes;
    std::vector<Block> expected;
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        bytes += W(lines[i]) + ends[i % std::size(ends)];
        const StringList fields = slSplit(W(lines[i]), ";");
        Block b{fields[0], std::string(kSeparator)};
        for (std::size_t k = 1; k < fields.size(); ++k) b.record += (k > 1 ? std::string(kSeparator) : "") + fields[k];
        expected.push_back(b);
    }
    const AlgorithmText t = readAlgorithm(bytes, true);
    EXPECT_EQ(t.blocks, expected);
    ASSERT_EQ(t.lines.size(), std::size(lines));
    for (std::size_t i = 0; i < std::size(lines); ++i) EXPECT_EQ(t.lines[i], W(lines[i]));
}

TEST(AlgorithmText, HandEditedLinesSurviveASaveAndASecondLoad) {
    // The first load stays as it always was; the save writes each block so that
    // the next load gives it back, and a third block after it is not lost.
    struct Case {
        const char* line;
        Block loaded;       // what the first load makes of the line
        const char* saved;  // the line the save writes for it
    };
    const Case cases[] = {
        {"Word    ;;;    1", B("Word", ";;;1"), "Word;;;;;1"},
        {"Bool;;;;;;;1", B("Bool", ";;;1"), "Bool;;;;;1"},
        {"Bool      ;;;", B("Bool", ";;;"), "Bool;;;;;;"},
        {"; ; ; ; ; ;", B("", ";;;;;;;;;;;;"), "; ;;; ;;; ;;; ;;; ;"},
        {"Byte;;;x; ;5", B("Byte", ";;;x;;;;;;5"), "Byte;;;x;;; ;;;5"},
        {"Byte;;;Фиксированное значение; ;", B("Byte", ";;;Фиксированное значение;;;"),
         "Byte;;;Фиксированное значение;;; ;"},
        {";x;;;;;;;;;;", B("x", ";;;"), "x;;;;;;;;;"},
        // Lines the program writes itself are written byte for byte as before.
        {"Signed Int;;;Последовательный перебор;;;1;;;10;;;1",
         B("Signed Int", ";;;Последовательный перебор;;;1;;;10;;;1"),
         "Signed Int;;;Последовательный перебор;;;1;;;10;;;1"},
        {"Just a type code", B("Just a type code", ";;;"), "Just a type code;;;"},
        // The counter's record: a start and a step, as typed.
        {"Short Signed Int;;;Счётчик;;;-5;;;-1", B("Short Signed Int", ";;;Счётчик;;;-5;;;-1"),
         "Short Signed Int;;;Счётчик;;;-5;;;-1"},
        {"Double ; Счётчик ; 0,5 ; 0.001", B("Double", ";;;Счётчик;;;0,5;;;0.001"), "Double;;;Счётчик;;;0,5;;;0.001"},
    };
    const Block after = B("Byte", ";;;Фиксированное значение;;;7");
    for (const auto& c : cases) {
        const std::string line = W(c.line);
        const AlgorithmText first = readAlgorithm(line + "\r\n" + blockLine(after) + "\r\n");
        ASSERT_EQ(first.blocks, (std::vector<Block>{c.loaded, after})) << c.line;
        const std::string saved = writeAlgorithm(first.blocks);
        EXPECT_EQ(saved, W(c.saved) + "\r\n" + blockLine(after) + "\r\n") << c.line;
        EXPECT_EQ(readAlgorithm(saved).blocks, first.blocks) << c.line;
    }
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

// A file is read a piece at a time: whatever piece a line, its end (a CR LF
// parted between two pieces too) or a zero byte falls in, the load gives
// what reading the whole text gives.
TEST_F(TempDir, AFileReadInPiecesGivesWhatItsWholeTextGives) {
    // Lines of every length from 10 to 209 bytes with every kind of end, one
    // line longer than a piece, empty lines and lines of ";" among them.
    std::string lines;
    const char* const ends[] = {"\r\n", "\n", "\r", "\n\r", "\r\r\n", "\n\n"};
    for (int k = 0; k < 2600; ++k) {
        if (k == 700) lines += "Signed Int;;;Строка символов;;;" + std::string(70000, 'x') + ";;;1\r\n";
        if (k % 97 == 0) lines += "\r\n;;;;;;;;;;;;\n";
        lines += "Byte;;;Фиксированное значение;;;" + std::string(std::size_t(k % 200), '7') + ends[k % 6];
    }
    const std::string text = W(lines);
    const std::string parted = "Byte;;;x;;;1234567";
    std::string tooMany;
    for (int i = 0; i < kTableSlots + 3; ++i) tooMany += "Signed Int;;;x;;;" + std::to_string(i) + "\r\n";
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"lines across the pieces", text},
        {"a CR LF parted between two pieces",  // the CR the last byte of the first piece
         std::string(65534 - parted.size(), ';') + "\n" + parted + "\r\nByte;;;x;;;1\r\n"},
        {"no end after the last line", text + "Word;;;Фиксированное значение;;;5"},
        {"a zero byte in the second piece", text.substr(0, 100000) + std::string(1, '\0') + text.substr(100000)},
        {"a zero byte at the start of a piece", text.substr(0, 65536) + std::string(1, '\0') + text.substr(65536)},
        {"a short line in the third piece", text.substr(0, 140000) + "\r\nBool;;;1\r\n" + text.substr(140000)},
        {"more lines than slots", tooMany},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path p = dir_ / "pieces.vrl";
        writeBytes(p, c.bytes);
        for (const bool keepLines : {false, true}) {
            const AlgorithmText whole = readAlgorithm(c.bytes, keepLines);
            const LoadResult loaded = loadAlgorithmFile(p, keepLines);
            ASSERT_TRUE(loaded.ok);
            EXPECT_GT(whole.blocks.size(), 1u);
            EXPECT_EQ(loaded.text.blocks, whole.blocks);
            EXPECT_EQ(loaded.text.lines, whole.lines);
            ASSERT_EQ(loaded.text.notices.size(), whole.notices.size());
            for (std::size_t k = 0; k < whole.notices.size(); ++k)
                EXPECT_EQ(loaded.text.notices[k].text, whole.notices[k].text);
        }
    }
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

TEST_F(TempDir, SaveFailureIsReportedWithItsReasonAndLeavesNoFile) {
    writeBytes(dir_ / "plain", "x");
    const struct {
        fs::path path;
        const char* reason;
    } cases[] = {
        {dir_ / "plain" / "test.vrl", "(это не папка)"},  // the parent is a file
        {dir_ / "missing" / "test.vrl", "(нет такого файла или папки)"},
    };
    for (const auto& c : cases) {
        const SaveResult r = saveAlgorithmFile(c.path, kCycle);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.text.find(displayPath(c.path)), std::string::npos) << r.error.text;
        EXPECT_NE(r.error.text.find(W(c.reason)), std::string::npos) << cp1251_to_utf8(r.error.text);
    }
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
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
    EXPECT_NE(r.error.text.find(W("(на устройстве не осталось места)")), std::string::npos)
        << cp1251_to_utf8(r.error.text);
    EXPECT_EQ(readBytes(p), writeAlgorithm(kCycle));
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(mnt)) (void)entry, ++files;
    EXPECT_EQ(files, 2u);  // the old file and the filler, no temporary left
    ::umount(mnt.c_str());
}

struct stat statOf(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) ADD_FAILURE() << "no file " << p;
    return st;
}

const std::vector<Block> kOther = {B("Byte", ";;;Фиксированное значение;;;1")};

TEST_F(TempDir, HardLinksAndOwnersSurviveASave) {
    // A rename would split the links and give the file to whoever saves: the
    // file is rewritten in place, longer and shorter than before.
    const fs::path a = dir_ / "a.vrl", b = dir_ / "b.vrl";
    ASSERT_TRUE(saveAlgorithmFile(a, kOther).ok);
    fs::create_hard_link(a, b);
    const ino_t inode = statOf(a).st_ino;
    for (const auto* blocks : {&kCycle, &kOther}) {
        ASSERT_TRUE(saveAlgorithmFile(a, *blocks).ok);
        EXPECT_EQ(readBytes(b), writeAlgorithm(*blocks));
        EXPECT_EQ(statOf(a).st_ino, inode);
    }
    fs::remove(b);

    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
    ASSERT_EQ(::chown(a.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(saveAlgorithmFile(a, kCycle).ok);
    EXPECT_EQ(statOf(a).st_uid, 65534u);
    EXPECT_EQ(statOf(a).st_gid, 65534u);
    EXPECT_EQ(readBytes(a), writeAlgorithm(kCycle));

    // A file of one's own with one link keeps the safe way through a new file.
    const fs::path own = dir_ / "own.vrl";
    ASSERT_TRUE(saveAlgorithmFile(own, kOther).ok);
    const ReplaceOutcome r = replaceFileContents(own, writeAlgorithm(kCycle));
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.inPlace);
}

TEST_F(TempDir, FolderThatTakesNoNewFileStillTakesTheSave) {
    // Closed by its mode, or for root by the immutable flag.
    const fs::path p = dir_ / "a.vrl";
    ASSERT_TRUE(saveAlgorithmFile(p, kOther).ok);
    bool immutable = false;
    if (::geteuid() == 0)
        immutable = std::system(("chattr +i '" + dir_.string() + "' 2>/dev/null").c_str()) == 0;
    else
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    struct Reopen {
        const fs::path& dir;
        bool immutable;
        ~Reopen() {
            if (immutable) (void)std::system(("chattr -i '" + dir.string() + "'").c_str());
            fs::permissions(dir, fs::perms::owner_all);
        }
    } reopen{dir_, immutable};
    if (std::ofstream(dir_ / "probe")) GTEST_SKIP() << "this folder cannot be closed to new files here";

    ASSERT_TRUE(saveAlgorithmFile(p, kCycle).ok);
    EXPECT_EQ(readBytes(p), writeAlgorithm(kCycle));
    const SaveResult absent = saveAlgorithmFile(dir_ / "new.vrl", kCycle);  // nothing to rewrite
    EXPECT_FALSE(absent.ok);
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) (void)entry, ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(TempDir, SaveTheLoadWouldRefuseIsNotWritten) {
    // One byte over the size a load takes: refused before anything is written.
    const fs::path p = dir_ / "a.vrl";
    ASSERT_TRUE(saveAlgorithmFile(p, kCycle).ok);
    std::vector<Block> big(1);
    big[0].type = "Byte";
    big[0].record.assign(kMaxAlgorithmFileSize - 5, 'x');  // with "Byte" and CR LF: the limit + 1
    const SaveResult r = saveAlgorithmFile(p, big);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.text.find(W("больше 256 МБ")), std::string::npos);
    EXPECT_EQ(readBytes(p), writeAlgorithm(kCycle));
}

TEST_F(TempDir, NameOfNoRegularFileIsRefused) {
    // A folder, a pipe, a device behind a link: none is replaced by a file.
    fs::create_directory(dir_ / "folder.vrl");
    ASSERT_EQ(::mkfifo((dir_ / "pipe.vrl").c_str(), 0644), 0);
    fs::create_symlink("/dev/null", dir_ / "null.vrl");
    for (const char* name : {"folder.vrl", "pipe.vrl", "null.vrl"}) {
        const SaveResult r = saveAlgorithmFile(dir_ / name, kCycle);
        EXPECT_FALSE(r.ok) << name;
        EXPECT_NE(r.error.text.find(W("это не обычный файл")), std::string::npos) << name;
    }
    EXPECT_TRUE(fs::is_directory(dir_ / "folder.vrl"));
    EXPECT_TRUE(fs::is_fifo(dir_ / "pipe.vrl"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(TempDir, FullDiskKeepsTheOldContentsOfAFileRewrittenInPlace) {
    const fs::path mnt = dir_ / "small";
    fs::create_directories(mnt);
    if (::geteuid() != 0 || ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    const fs::path p = mnt / "a.vrl";
    ASSERT_TRUE(saveAlgorithmFile(p, kCycle).ok);
    fs::create_hard_link(p, mnt / "b.vrl");
    writeBytes(mnt / "filler", std::string(60 * 1024, 'x'));

    std::vector<Block> big(400, B("AnsiString", ";;;Строка символов;;;a long string of text;;;3"));
    const SaveResult r = saveAlgorithmFile(p, big);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(readBytes(p), writeAlgorithm(kCycle));
    EXPECT_EQ(readBytes(mnt / "b.vrl"), writeAlgorithm(kCycle));
    ::umount(mnt.c_str());
}

// Sets or clears a flag that chattr sets; false where the file system keeps none.
bool setFlag(const fs::path& p, int flag, bool on) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | flag : flags & ~flag;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

std::map<std::string, std::string> attributesOf(const fs::path& p) {
    std::map<std::string, std::string> found;
    std::string names(4096, '\0');
    const ssize_t n = ::listxattr(p.c_str(), names.data(), names.size());
    for (std::size_t at = 0; n > 0 && at < std::size_t(n); at = names.find('\0', at) + 1) {
        std::string value(4096, '\0');
        const ssize_t size = ::getxattr(p.c_str(), names.c_str() + at, value.data(), value.size());
        value.resize(size < 0 ? 0 : std::size_t(size));
        found[names.c_str() + at] = value;
    }
    return found;
}

// Saves as the user nobody, in a process of its own; the message of a failure.
std::optional<std::string> saveAsNobody(const fs::path& p, const std::vector<Block>& blocks) {
    int ends[2];
    if (::pipe(ends) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(2);
        const SaveResult r = saveAlgorithmFile(p, blocks);
        (void)!::write(ends[1], r.error.text.data(), r.error.text.size());
        ::_exit(r.ok ? 0 : 1);
    }
    ::close(ends[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 2) return "the child did not run";
    if (WEXITSTATUS(status) == 0) return std::nullopt;
    return text;
}

TEST_F(TempDir, TheSaveKeepsAttributesRefusesProtectedFilesAndWritesFoldersThatKeepTheirNamesInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "the flags chattr sets and other users need root";
    const fs::path p = dir_ / "a.vrl";
    const std::string before = writeAlgorithm(kOther);
    const auto refusedFor = [&](const char* reason) {
        return W("Алгоритм не сохранён в файл ") + displayPath(p) + " (" + W(reason) +
               W("). Прежний файл, если он был, не изменён.");
    };
    const struct {
        const char* what;
        std::function<bool()> setup;  // false: the file system here cannot make the case
        std::string refusal;          // empty: saved
        bool inPlace;
        std::function<void()> undo;
    } cases[] = {
        {"user attributes go with the new file",
         [&] { return ::setxattr(p.c_str(), "user.origin", "probe", 5, 0) == 0; }, "", false, [] {}},
        {"an immutable file", [&] { return setFlag(p, FS_IMMUTABLE_FL, true); },
         refusedFor("файл помечен как неизменяемый, chattr +i"), true, [&] { setFlag(p, FS_IMMUTABLE_FL, false); }},
        {"an append-only file", [&] { return setFlag(p, FS_APPEND_FL, true); },
         refusedFor("в файл можно только дописывать, chattr +a"), true, [&] { setFlag(p, FS_APPEND_FL, false); }},
        {"an append-only folder", [&] { return setFlag(dir_, FS_APPEND_FL, true); }, "", true,
         [&] { setFlag(dir_, FS_APPEND_FL, false); }},
        // No one has the right to write it: not even root replaces it.
        {"a read-only file", [&] { return ::chmod(p.c_str(), 0444) == 0; }, refusedFor("файл только для чтения"), true,
         [&] { ::chmod(p.c_str(), 0644); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(p);
        writeBytes(p, before);
        if (!c.setup()) {
            std::printf("  skipped here: %s\n", c.what);
            continue;
        }
        const ino_t inode = statOf(p).st_ino;
        const std::map<std::string, std::string> attributes = attributesOf(p);
        const SaveResult r = saveAlgorithmFile(p, kCycle);
        EXPECT_EQ(r.ok, c.refusal.empty());
        EXPECT_EQ(r.error.text, c.refusal) << cp1251_to_utf8(r.error.text);
        EXPECT_EQ(readBytes(p), c.refusal.empty() ? writeAlgorithm(kCycle) : before);
        EXPECT_EQ(statOf(p).st_ino == inode, c.inPlace);
        EXPECT_EQ(attributesOf(p), attributes);
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(dir_)) (void)entry, ++files;
        EXPECT_EQ(files, 1u);  // no temporary left
        c.undo();
    }

    // The user's own read-only file in a folder where a new file could be
    // renamed over it: refused, with the file as it was.
    fs::permissions(dir_, fs::perms::all);
    writeBytes(p, before);
    ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
    EXPECT_EQ(saveAsNobody(p, kCycle), refusedFor("файл только для чтения"));
    EXPECT_EQ(readBytes(p), before);
    EXPECT_EQ(statOf(p).st_mode & 07777, 0444u);
}

}  // namespace
