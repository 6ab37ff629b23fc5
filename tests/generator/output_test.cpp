// The output file among other programs: the temporary file a run writes and
// the name it goes under, numbered names taken at the same time, outputs that
// are no regular file, a file changed behind the run's back, short read-backs
// and a cancel that interrupts a blocked write.
#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <set>
#include <thread>

#include "algorithm/algorithm_file.h"
#include "generator/generation_run.h"
#include "generator/run_support.h"
#include "output/crc32.h"

namespace vertulan {
namespace {

using namespace vertulan::testing;
namespace fs = std::filesystem;

std::string ints(std::int32_t from, std::int32_t to) {
    std::string s;
    for (std::int32_t i = from; i <= to; ++i) s.append(reinterpret_cast<const char*>(&i), 4);
    return s;
}

std::string changed(const fs::path& p) {
    return "Файл " + p.string() + " изменён другой программой во время создания: в нём уже не то, что было записано.";
}

// System calls with a hook before and after every read (a flush ends with
// the read-back of what it wrote): another program at work between flushes,
// or between a write and its read-back.
struct MeddlingIo : FaultyIo {
    std::function<void(int reads)> beforeRead, afterRead;
    std::function<void(int writes)> beforeWrite;
    int reads = 0, writes = 0;
    ssize_t write(int fd, const void* data, std::size_t n) override {
        ++writes;
        if (beforeWrite) beforeWrite(writes);
        return FaultyIo::write(fd, data, n);
    }
    ssize_t pread(int fd, void* data, std::size_t n, std::int64_t off) override {
        ++reads;
        if (beforeRead) beforeRead(reads);
        const ssize_t r = FaultyIo::pread(fd, data, n, off);
        if (afterRead) afterRead(reads);
        return r;
    }
};

class Output : public ::testing::Test {
protected:
    ScratchDir dir;
    RecordingHost host;
    RunOptions options;
    MeddlingIo io;

    void SetUp() override {
        options = outBinOptions(dir.path());
    }
    fs::path outPath() const { return dir.path() / "Out.bin"; }
    RunResult run(const std::vector<Block>& blocks, std::size_t capacity = 0,
                  const std::function<void(GenerationRun&)>& setup = {}) {
        const BlockTable table = tableOf(blocks);
        GenerationRun r(table, options, host);
        r.setFileIo(io);
        if (capacity) r.setBufferCapacity(capacity);
        r.setServiceInterval(std::chrono::nanoseconds(0));
        if (setup) setup(r);
        return r.execute();
    }
    std::vector<fs::path> temporaries() const {
        std::vector<fs::path> found;
        for (const fs::directory_entry& e : fs::directory_iterator(dir.path()))
            if (e.path().extension() == ".part") found.push_back(e.path());
        return found;
    }
};

TEST_F(Output, TheNameHoldsNoUnfinishedFileWhileTheRunGoesOn) {
    const std::vector<Block> blocks{iterBlk("Signed Int", "0", "9999", "1")};
    const struct {
        const char* what;
        const char* before;  // the file under the name before the run, or nullptr
        bool cancel;
        std::string after;   // the file under the name afterwards
        bool exists;
    } cases[] = {
        {"a new name", nullptr, false, ints(0, 9999), true},
        {"a file it replaces", "old", false, ints(0, 9999), true},
        {"a new name, cancelled", nullptr, true, "", false},
        {"a file it was to replace, cancelled: deleted", "old", true, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host = {};
        fs::remove(outPath());
        if (c.before) std::ofstream(outPath(), std::ios::binary) << c.before;
        int seen = 0;
        const RunResult r = run(blocks, 4096, [&](GenerationRun& g) {
            host.onPending = [&](int n) {
                // Values went out: they are in a file beside the name, not
                // under it; a file to be replaced is empty.
                if (n != 5) return;
                seen = int(temporaries().size());
                EXPECT_EQ(fs::exists(outPath()), c.before != nullptr);
                if (c.before) {
                    EXPECT_EQ(readBytes(outPath()), "");
                }
                if (c.cancel) g.cancel();
            };
        });
        EXPECT_EQ(seen, 1);
        EXPECT_EQ(r.status, c.cancel ? RunStatus::Cancelled : RunStatus::Completed);
        EXPECT_EQ(fs::exists(outPath()), c.exists);
        if (c.exists) {
            EXPECT_EQ(readBytes(outPath()), c.after);
        }
        EXPECT_TRUE(temporaries().empty());
    }
}

// A folder that takes no new file (no temporary beside the name) but holds
// an output file that can be written: the run writes that file in place.
TEST_F(Output, WhereNoTemporaryCanBeCreatedTheFileIsWrittenInPlace) {
    struct NoNewFiles : MeddlingIo {
        int open(const fs::path& p, int flags, int mode) override {
            if ((flags & O_CREAT) && (flags & O_EXCL)) {
                errno = EACCES;
                return -1;
            }
            return MeddlingIo::open(p, flags, mode);
        }
    };
    const std::vector<Block> blocks{iterBlk("Signed Int", "0", "9999", "1")};
    const fs::path victim = dir.path() / "victim.dat";
    const struct {
        const char* what;
        bool link, cancel;
        std::string after;  // in the file the name leads to
    } cases[] = {
        {"completed", false, false, ints(0, 9999)},
        {"cancelled: the file stays, emptied", false, true, ""},
        {"through a link, completed", true, false, ints(0, 9999)},
        {"through a link, cancelled: the link stays, its file emptied", true, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host = {};
        fs::remove(outPath());
        std::ofstream(victim, std::ios::binary) << "old";
        if (c.link)
            fs::create_symlink("victim.dat", outPath());
        else
            fs::copy_file(victim, outPath());
        NoNewFiles noNew;
        const RunResult r = run(blocks, 4096, [&](GenerationRun& g) {
            g.setFileIo(noNew);
            host.onPending = [&](int n) {
                if (n == 5 && c.cancel) g.cancel();
            };
        });
        EXPECT_EQ(r.status, c.cancel ? RunStatus::Cancelled : RunStatus::Completed);
        EXPECT_TRUE(temporaries().empty());
        EXPECT_EQ(fs::is_symlink(outPath()), c.link);
        const fs::path file = c.link ? victim : outPath();
        EXPECT_EQ(fs::exists(file) ? readBytes(file) : "<none>", c.after);
    }
}

TEST_F(Output, ThroughALinkTheFileItLeadsToIsReplacedAndACancelKeepsTheLink) {
    std::ofstream(dir.path() / "victim.dat", std::ios::binary) << "other data";
    fs::create_symlink("victim.dat", outPath());
    ::chmod((dir.path() / "victim.dat").c_str(), 0640);
    const std::vector<Block> blocks{iterBlk("Signed Int", "0", "9999", "1")};

    EXPECT_EQ(run(blocks, 4096, [&](GenerationRun& g) {
                  host.onPending = [&](int n) {
                      if (n == 5) g.cancel();
                  };
              }).status,
              RunStatus::Cancelled);
    // The link leads to the file it led to, emptied: no values of the run are left.
    EXPECT_EQ(fs::read_symlink(outPath()), "victim.dat");
    EXPECT_EQ(readBytes(dir.path() / "victim.dat"), "");
    EXPECT_TRUE(temporaries().empty());

    host = {};
    EXPECT_EQ(run(blocks).status, RunStatus::Completed);
    EXPECT_EQ(fs::read_symlink(outPath()), "victim.dat");
    EXPECT_EQ(readBytes(dir.path() / "victim.dat"), ints(0, 9999));
    // The replaced file keeps its permissions.
    EXPECT_EQ(fs::status(dir.path() / "victim.dat").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(Output, RunsAtTheSameTimeEachTakeTheirOwnNumber) {
    options.rewrite = false;
    std::ofstream(outPath()) << "taken";
    constexpr int kRuns = 16;
    std::vector<RunResult> results(kRuns);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kRuns; ++i) {
        threads.emplace_back([&, i] {
            RecordingHost own;
            const BlockTable table = tableOf({fixedBlk("Signed Int", std::to_string(i))});
            GenerationRun r(table, options, own);
            ready.fetch_add(1);
            while (ready.load() < kRuns) std::this_thread::yield();
            results[std::size_t(i)] = r.execute();
        });
    }
    for (std::thread& t : threads) t.join();
    std::set<fs::path> paths;
    for (int i = 0; i < kRuns; ++i) {
        const RunResult& r = results[std::size_t(i)];
        EXPECT_EQ(r.status, RunStatus::Completed);
        paths.insert(r.path);
        EXPECT_EQ(readBytes(r.path), ints(i, i)) << r.path;
    }
    std::set<fs::path> expected;
    for (int i = 0; i < kRuns; ++i) expected.insert(dir.path() / ("Out" + std::to_string(i) + ".bin"));
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(readBytes(outPath()), "taken");

    // A name that is taken in any way (here a link that leads nowhere) is skipped, never written through.
    fs::remove(dir.path() / "Out0.bin");
    fs::create_symlink("nowhere.bin", dir.path() / "Out0.bin");
    EXPECT_EQ(run({fixedBlk("Byte", "1")}).path, dir.path() / "Out16.bin");
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere.bin"));
    // A cancelled numbered run gives its number back.
    host = {};
    EXPECT_EQ(run({fixedBlk("Byte", "1")}, 0, [](GenerationRun& g) { g.cancel(); }).status, RunStatus::Cancelled);
    EXPECT_FALSE(fs::exists(dir.path() / "Out17.bin"));
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(Output, AnOutputThatIsNoRegularFileIsRefusedBeforeAnythingIsWritten) {
    ASSERT_EQ(mkfifo(outPath().c_str(), 0600), 0);
    const RunResult r = run({fixedBlk("Byte", "1")});  // opening the pipe would wait for a reader forever
    EXPECT_EQ(r.status, RunStatus::Refused);
    EXPECT_EQ(host.texts(), (std::vector<std::string>{
                                "Файл " + outPath().string() +
                                " не является обычным файлом (это канал, устройство или папка). Создание файла отменено."}));
    EXPECT_TRUE(host.locks.empty());
    EXPECT_TRUE(fs::is_fifo(outPath()));
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(Output, AFileChangedBehindTheRunsBackFailsIt) {
    const std::vector<Block> blocks{iterBlk("Signed Int", "0", "9999", "1")};
    // The size is checked at every flush and at the end; the bytes where a
    // CRC is read from the file anyway. The damaged file is a failed run's.
    auto cut = [](int fd) { EXPECT_EQ(::ftruncate(fd, 0), 0); };
    auto overwrite = [](int fd) { EXPECT_EQ(::pwrite(fd, "XXXX", 4, 16), 4); };
    auto grow = [](int fd) { EXPECT_EQ(::pwrite(fd, "X", 1, 1 << 20), 1); };
    enum class When {
        AfterReadBack,   // after that flush's read-back
        BeforeReadBack,  // between that flush's write and its read-back
        BeforeWrite,     // between the size check of the flush after it and that flush's write
    };
    const struct {
        const char* what;
        std::function<void(int)> meddle;
        int afterFlush;  // 40000 bytes in buffers of 4096: ten flushes
        bool crcBegin, crcEnd;
        When when = When::AfterReadBack;
    } cases[] = {
        {"cut after the first flush", cut, 1, false, false},
        {"cut after the last flush", cut, 10, false, false},
        {"grown after a flush", grow, 3, false, false},
        {"overwritten, the size kept, CRC at the end", overwrite, 2, false, true},
        {"overwritten, the size kept, CRC at the beginning", overwrite, 2, true, false},
        {"overwritten, the size kept, both CRCs", overwrite, 2, true, true},
        {"cut between the first write and its read-back", cut, 1, false, false, When::BeforeReadBack},
        {"cut between a later write and its read-back", cut, 4, false, true, When::BeforeReadBack},
        {"cut between a size check and its write", cut, 3, false, false, When::BeforeWrite},
        {"cut between the last size check and its write", cut, 9, false, false, When::BeforeWrite},
        {"grown between a size check and its write", grow, 3, false, false, When::BeforeWrite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host = {};
        io = {};
        auto meddle = [&](int n) {
            if (n != c.afterFlush) return;
            const int other = ::open(temporaries().at(0).c_str(), O_RDWR);  // as another program has it
            c.meddle(other);
            ::close(other);
        };
        switch (c.when) {
        case When::AfterReadBack: io.afterRead = meddle; break;
        case When::BeforeReadBack: io.beforeRead = meddle; break;
        case When::BeforeWrite: io.beforeWrite = [&](int n) { meddle(n - 1); }; break;
        }
        options.crcBegin = c.crcBegin;
        options.crcEnd = c.crcEnd;
        const RunResult r = run(blocks, 4096);
        EXPECT_EQ(r.status, RunStatus::Failed);
        EXPECT_EQ(host.texts(), (std::vector<std::string>{changed(outPath())}));
        EXPECT_EQ(host.locks, (std::vector<bool>{true, false}));
        EXPECT_TRUE(temporaries().empty());
    }
}

TEST_F(Output, AReadBackThatComesBackShortIsAMismatchWhateverTheStartValue) {
    // The comparison buffer starts with -1 for integers, -1.0 for floats and
    // 0 for "Bool": values equal to those must not pass when nothing came back.
    struct ShortReads : MeddlingIo {
        std::int64_t keep = 0;  // bytes each read returns at most
        ssize_t pread(int fd, void* data, std::size_t n, std::int64_t off) override {
            if (off + std::int64_t(n) > keep) n = off >= keep ? 0 : std::size_t(keep - off);
            return FaultyIo::pread(fd, data, n, off);
        }
    };
    const struct {
        const char* what;
        Block block;
        std::int64_t keep;
        const char* value;
    } cases[] = {
        {"Bool 0, nothing read", fixedBlk("Bool", "0"), 0, "0"},
        {"Signed Int -1, half read", fixedBlk("Signed Int", "-1"), 2, "-1"},
        {"Double -1, nothing read", fixedBlk("Double", "-1"), 0, "-1"},
        {"Unsigned Char 255 after a good one", iterBlk("Unsigned Char", "254", "255", "1"), 1, "255"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host = {};
        ShortReads shortIo;
        shortIo.keep = c.keep;
        const BlockTable table = tableOf({c.block});
        GenerationRun g(table, options, host);
        g.setFileIo(shortIo);
        EXPECT_EQ(g.execute().status, RunStatus::Failed);
        const std::string v = c.value;
        EXPECT_EQ(host.texts(), (std::vector<std::string>{
                                    "Поток смог записать данные, но они неправильные (" + v + "), блок №0. Причины неизвестны.",
                                    "Поток не смог записать данные (" + v + "), блок №0. Возможно, нет места на диске."}));
    }
}

// A cancel that comes with a signal ends a write that is blocked in the
// system, as one on a pipe or a hung network share is.
std::atomic<GenerationRun*> gSignalled{nullptr};
extern "C" void cancelOnSignal(int) {
    if (GenerationRun* r = gSignalled.load()) r->cancel();
}

TEST_F(Output, ASignalThatCancelsEndsABlockedWrite) {
    struct BlockingIo : FaultyIo {
        int never[2] = {-1, -1};
        std::atomic<int> blocked{0};
        std::atomic<bool> waitedOut{false};  // a wait that no signal ended
        BlockingIo() { EXPECT_EQ(::pipe(never), 0); }
        ~BlockingIo() override {
            ::close(never[0]);
            ::close(never[1]);
        }
        ssize_t write(int fd, const void* data, std::size_t n) override {
            // Waits in the system for bytes that never come, until a signal
            // (EINTR) or, should the run retry, 3 s; then writes after all.
            ++blocked;
            pollfd p{never[0], POLLIN, 0};
            if (::poll(&p, 1, 3000) < 0 && errno == EINTR) return -1;
            waitedOut = true;
            return FaultyIo::write(fd, data, n);
        }
    };
    BlockingIo blocking;
    struct sigaction handler{}, previous{};
    handler.sa_handler = cancelOnSignal;  // no SA_RESTART, as vertulan-cli has it
    sigemptyset(&handler.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &handler, &previous), 0);

    const BlockTable table = tableOf({iterBlk("Signed Int", "0", "9999", "1")});
    GenerationRun g(table, options, host);
    g.setFileIo(blocking);
    g.setBufferCapacity(4096);
    gSignalled = &g;
    const pthread_t runner = pthread_self();
    // The signal goes once the write waits, and again every 20 ms until the
    // run is over: one that comes just before the wait begins is not lost.
    std::atomic<bool> over{false};
    std::thread signaller([&] {
        while (blocking.blocked.load() == 0 && !over.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        while (!over.load()) {
            pthread_kill(runner, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const RunResult r = g.execute();
    over = true;
    signaller.join();
    gSignalled = nullptr;
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_EQ(r.status, RunStatus::Cancelled);
    EXPECT_EQ(blocking.blocked.load(), 1);
    EXPECT_FALSE(blocking.waitedOut.load());  // the signal ended the write, not its 3 s
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.texts().back(), "Создание файла " + outPath().string() + " отменено.");
    EXPECT_EQ(host.messages.size(), 1u);  // the interrupted write is no failure
    EXPECT_FALSE(fs::exists(outPath()));
    EXPECT_TRUE(temporaries().empty());
}

// A cancel while the CRC of a long file is read from it (the run writes
// nothing then) ends the read: the run is cancelled, not completed.
TEST_F(Output, ACancelWhileTheCrcIsReadCancelsTheRun) {
    struct CrcReads : MeddlingIo {
        std::function<void()> onChunk;
        ssize_t pread(int fd, void* data, std::size_t n, std::int64_t off) override {
            if (n == std::size_t(1) << 20 && onChunk) onChunk();  // a CRC chunk, not a read-back
            return MeddlingIo::pread(fd, data, n, off);
        }
    };
    const std::vector<Block> blocks{beginBlk("1000000"), fixedBlk("Unsigned Int", "7"), endBlk()};
    for (const bool crcBegin : {false, true}) {
        SCOPED_TRACE(crcBegin ? "CRC at both ends" : "CRC at the end");
        host = {};
        options.crcEnd = true;
        options.crcBegin = crcBegin;
        int crcReads = 0;
        CrcReads crc;
        const RunResult r = run(blocks, 4096, [&](GenerationRun& g) {
            crc.onChunk = [&] {
                if (++crcReads == 1) g.cancel();
            };
            g.setFileIo(crc);
        });
        EXPECT_GE(crcReads, 1);
        EXPECT_EQ(r.status, RunStatus::Cancelled);
        ASSERT_FALSE(host.messages.empty());
        EXPECT_EQ(host.texts().back(), "Создание файла " + outPath().string() + " отменено.");
        EXPECT_FALSE(fs::exists(outPath()));
        EXPECT_TRUE(temporaries().empty());
    }
}

// A rename that the file system refuses after all (a rule the run could not
// foresee): the values go into the file the run emptied, under its name, and
// the temporary goes; where that file is gone too, the values stay in the
// temporary and the message says so. Where the copy does not fit, the file
// is emptied again (nothing under the name passes for a finished file) and
// the values stay in the temporary; where the temporary cannot be removed
// after the copy, it is emptied and the run fails with a message naming it.
TEST_F(Output, ARefusedRenameCopiesTheValuesIntoTheEmptiedFile) {
    struct RefusedRename : MeddlingIo {
        std::function<void()> before;
        bool keepTemporary = false;
        int rename(const fs::path&, const fs::path&) override {
            if (before) before();
            errno = EBUSY;
            return -1;
        }
        int remove(const fs::path& p) override {
            if (keepTemporary && p.extension() == ".part") {
                errno = EPERM;
                return -1;
            }
            return MeddlingIo::remove(p);
        }
    };
    const std::vector<Block> blocks{iterBlk("Signed Int", "0", "9999", "1")};
    const std::string values = ints(0, 9999);
    enum class End { Copied, Kept, NotCopied, Left };
    const struct {
        const char* what;
        std::function<void(RefusedRename&)> setup;
        End end;
    } cases[] = {
        {"the emptied file there", [](RefusedRename&) {}, End::Copied},
        {"the emptied file removed meanwhile", [&](RefusedRename& r) { r.before = [&] { fs::remove(outPath()); }; },
         End::Kept},
        {"the copy meets a full disk",
         [](RefusedRename& r) { r.before = [&r] { r.acceptBytes = r.written + 1000; }; }, End::NotCopied},
        {"the temporary cannot be removed", [](RefusedRename& r) { r.keepTemporary = true; }, End::Left},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host = {};
        for (const fs::path& p : temporaries()) fs::remove(p);
        std::ofstream(outPath(), std::ios::binary) << "old";
        RefusedRename refusing;
        c.setup(refusing);
        const RunResult r = run(blocks, 4096, [&](GenerationRun& g) { g.setFileIo(refusing); });
        if (c.end == End::Copied) {
            EXPECT_EQ(r.status, RunStatus::Completed);
            EXPECT_EQ(readBytes(outPath()), values);
            EXPECT_TRUE(temporaries().empty());
            continue;
        }
        EXPECT_EQ(r.status, RunStatus::Failed);
        ASSERT_EQ(temporaries().size(), 1u);
        const fs::path part = temporaries()[0];
        const std::string text = host.texts().back();
        switch (c.end) {
        case End::Kept:
            EXPECT_EQ(readBytes(part), values);
            EXPECT_NE(text.find("не удалось переименовать"), std::string::npos) << text;
            break;
        case End::NotCopied:
            EXPECT_EQ(readBytes(outPath()), "");
            EXPECT_EQ(readBytes(part), values);
            EXPECT_EQ(text, "Файл " + part.string() + " не удалось переименовать в " + outPath().string() +
                                " (устройство или ресурс занято), а скопировать записанное в него не удалось (на "
                                "устройстве не осталось места): файл " +
                                outPath().string() + " пуст, записанное осталось в " + part.string() + ".");
            break;
        case End::Left:
            EXPECT_EQ(readBytes(outPath()), values);
            EXPECT_EQ(readBytes(part), "");
            EXPECT_EQ(text, "Файл " + outPath().string() + " записан, но его временный файл " + part.string() +
                                " не удалось удалить (операция не позволена); он пуст, его можно удалить.");
            break;
        case End::Copied: break;
        }
    }
}

}  // namespace
}  // namespace vertulan
