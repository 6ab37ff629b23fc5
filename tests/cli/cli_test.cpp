// vertulan-cli end to end: the real program on the fixtures, its output
// files compared byte for byte, its messages and exit statuses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <string>
#include <functional>
#include <map>
#include <vector>

#include "core/cp1251.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using vertulan::cp1251_to_utf8;
using vertulan::utf8_to_cp1251;

const fs::path kData = VERTULAN_TEST_DATA;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `count` bytes of a file from `offset` (fewer at its end).
std::string readFile(const fs::path& p, std::uintmax_t offset, std::size_t count) {
    std::ifstream in(p, std::ios::binary);
    in.seekg(std::streamoff(offset));
    std::string bytes(count, '\0');
    in.read(bytes.data(), std::streamsize(count));
    bytes.resize(std::size_t(in.gcount()));
    return bytes;
}

struct Outcome {
    int status = -1;   // the exit status, -1 when a signal ended the process
    int signal = 0;    // that signal
    std::string out, err;
};

// Where a standard stream of the program goes.
enum class Stream { File, Closed, Full, BrokenPipe };

struct Spawn {
    Stream out = Stream::File, err = Stream::File;
    std::vector<std::string> before;           // a command that runs the program ("sh -c ...")
    std::function<void(pid_t)> whileRunning;   // gets the process id before it is waited for
};

class Cli : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "vertulan-cli-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Runs the program in `dir` with stdout and stderr in files.
    Outcome cli(std::vector<std::string> args, const std::function<void(pid_t)>& whileRunning = {}) {
        Spawn how;
        how.whileRunning = whileRunning;
        return spawn(std::move(args), how);
    }

    Outcome spawn(std::vector<std::string> args, const Spawn& how) {
        args.insert(args.begin(), VERTULAN_CLI);
        args.insert(args.begin(), how.before.begin(), how.before.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const fs::path outFile = dir / ".stdout", errFile = dir / ".stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        std::vector<int> pipeEnds;
        auto route = [&](int fd, Stream s, const fs::path& file) {
            switch (s) {
            case Stream::File: posix_spawn_file_actions_addopen(&actions, fd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); break;
            case Stream::Closed: posix_spawn_file_actions_addclose(&actions, fd); break;
            case Stream::Full: posix_spawn_file_actions_addopen(&actions, fd, "/dev/full", O_WRONLY, 0); break;
            case Stream::BrokenPipe: {
                int ends[2];
                ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
                close(ends[0]);  // nobody reads: a write gets EPIPE (or SIGPIPE)
                posix_spawn_file_actions_adddup2(&actions, ends[1], fd);
                pipeEnds.push_back(ends[1]);
                break;
            }
            }
        };
        route(1, how.out, outFile);
        route(2, how.err, errFile);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        pid_t pid = 0;
        Outcome o;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            for (int e : pipeEnds) close(e);
            if (how.whileRunning) how.whileRunning(pid);
            int ws = 0;
            waitpid(pid, &ws, 0);
            o.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
            o.signal = WIFSIGNALED(ws) ? WTERMSIG(ws) : 0;
        }
        posix_spawn_file_actions_destroy(&actions);
        o.out = readFile(outFile);
        o.err = readFile(errFile);
        fs::remove(outFile);
        fs::remove(errFile);
        return o;
    }
    std::string done(const std::string& path) { return "Создание файла " + path + " завершено.\n"; }
    std::string cancelled(const std::string& path) { return "Создание файла " + path + " отменено.\n"; }

    // The files in `dir` whose names end so (the run's temporary ones: ".part").
    std::vector<fs::path> filesEndingIn(const std::string& tail) const {
        std::vector<fs::path> found;
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
            const std::string n = e.path().filename().string();
            if (n.size() >= tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0)
                found.push_back(e.path());
        }
        return found;
    }
    // Waits until the run's temporary file holds at least `bytes`; its path.
    // Empty, with the failure recorded and the process ended, when it never
    // does within 10 s (a loaded machine). Looked at every 0.2 ms, so that a
    // run is seen early in a file it writes in a fraction of a second.
    fs::path waitForTemporary(pid_t pid, std::uintmax_t bytes) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            for (const fs::path& p : filesEndingIn(".part")) {
                std::error_code ec;
                if (fs::file_size(p, ec) >= bytes && !ec) return p;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ADD_FAILURE() << "no temporary file of " << bytes << " bytes";
        kill(pid, SIGKILL);
        return {};
    }
    // An algorithm file written into `dir` from UTF-8 lines.
    std::string algorithm(const std::string& name, const std::string& utf8Lines) const {
        std::ofstream(dir / name, std::ios::binary) << utf8_to_cp1251(utf8Lines);
        return (dir / name).string();
    }
};

TEST_F(Cli, GeneratesTheFixtureByteForByte) {
    const Outcome o = cli({"generate", (kData / "cli_mixed.vrl").string(), "--null-terminator", "--record-numbers"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, done("Out.bin"));  // no progress line: stderr is no terminal
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(readFile(dir / "Out.bin"), readFile(kData / "cli_mixed.bin"));
}

TEST_F(Cli, CrcOptionsAndOutputName) {
    const struct {
        std::vector<std::string> flags;
        std::string bytes;
    } cases[] = {
        {{}, "A"},
        {{"--crc-end"}, "AD3D99E8B"},
        {{"--crc-begin"}, "D3D99E8BA"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"generate", (kData / "cli_byte65.vrl").string(), "-o", "sub/Данные.дат"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        fs::create_directories(dir / "sub");
        const Outcome o = cli(args);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, done("sub/Данные.дат"));
        EXPECT_EQ(readFile(dir / "sub" / "Данные.дат"), c.bytes);
    }
    // Replaced by default, numbered with --no-overwrite.
    const std::string alg = (kData / "cli_byte65.vrl").string();
    EXPECT_EQ(cli({"generate", alg}).status, 0);
    EXPECT_EQ(cli({"generate", alg}).status, 0);
    EXPECT_EQ(cli({"generate", alg, "--no-overwrite"}).err, done("Out0.bin"));
    EXPECT_EQ(cli({"generate", alg, "--no-overwrite"}).err, done("Out1.bin"));
    EXPECT_EQ(readFile(dir / "Out1.bin"), "A");
}

TEST_F(Cli, SameSeedSameFile) {
    const std::string alg = (kData / "cli_random.vrl").string();
    ASSERT_EQ(cli({"generate", alg, "--seed", "77", "-o", "a.bin"}).status, 0);
    ASSERT_EQ(cli({"generate", alg, "--seed", "77", "-o", "b.bin"}).status, 0);
    ASSERT_EQ(cli({"generate", alg, "--seed", "78", "-o", "c.bin"}).status, 0);
    const std::string a = readFile(dir / "a.bin");
    EXPECT_GE(a.size(), 4000u + 50u);
    EXPECT_EQ(a, readFile(dir / "b.bin"));
    EXPECT_NE(a, readFile(dir / "c.bin"));
}

// The program's kernels under each ceiling of VERTULAN_PLAIN_KERNELS (unset:
// the widest the processor has; "1": none of AVX-512; "scalar": no vector
// kernels) write the same files: seeded random values of every number type
// in bulk and in the frames of a cycle (with the terminator's draws), whole
// steps of floating iterations, both byte orders, the CRC options.
TEST_F(Cli, EveryKernelSetWritesTheSameFile) {
    std::string lines;
    for (const char* type : {"Signed Int", "Unsigned Int", "Short Signed Int", "Short Unsigned Int",
                             "Long Long Signed Int", "Long Long Unsigned Int", "Float", "Double", "Long Double",
                             "Single", "Word", "Bool", "Byte", "Signed Char", "Unsigned Char"})
        lines += std::string(type) + ";;;Произвольно чисел/символов;;;3001\r\n";
    lines += "Начало ЦИКЛа;;;(без метода);;;700\r\n"
             "Word;;;Фиксированное значение;;;43981\r\n"
             "Unsigned Char;;;Произвольно чисел/символов;;;9\r\n"
             "NULL-терминатор (1Б);;;Произвольно чисел/символов;;;2\r\n"
             "Long Double;;;Произвольно чисел/символов;;;3\r\n"
             "Bool;;;Произвольно чисел/символов;;;5\r\n"
             "Float;;;Произвольно чисел/символов;;;1\r\n"
             "Конец ЦИКЛа;;;(без метода);;;0\r\n"
             "Double;;;Последовательный перебор;;;0;;;5000;;;1\r\n"
             "Long Double;;;Последовательный перебор;;;-300;;;4000;;;1\r\n";
    const std::string alg = algorithm("kernels.vrl", lines);
    const std::vector<std::string> runs[] = {
        {"--seed", "1"},
        {"--seed", "4294967295", "--big-endian"},
        {"--seed", "7", "--crc-end"},
        {"--seed", "0", "--big-endian", "--crc-begin"},
    };
    struct Ceiling {
        const char* value;  // nullptr: unset
        const char* file;
    };
    const Ceiling ceilings[] = {{nullptr, "widest.bin"}, {"1", "plain.bin"}, {"scalar", "scalar.bin"}};
    const char* const before = std::getenv("VERTULAN_PLAIN_KERNELS");
    const std::string saved = before ? before : "";
    for (const std::vector<std::string>& options : runs) {
        std::string trace;
        for (const std::string& o : options) trace += o + " ";
        SCOPED_TRACE(trace);
        for (const Ceiling& c : ceilings) {
            if (c.value) setenv("VERTULAN_PLAIN_KERNELS", c.value, 1);
            else unsetenv("VERTULAN_PLAIN_KERNELS");
            std::vector<std::string> args{"generate", alg, "-o", c.file};
            args.insert(args.end(), options.begin(), options.end());
            const Outcome o = cli(args);
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(o.err, done(c.file));
        }
        const std::string widest = readFile(dir / "widest.bin");
        EXPECT_GT(widest.size(), 200000u);
        EXPECT_TRUE(widest == readFile(dir / "plain.bin")) << "VERTULAN_PLAIN_KERNELS=1";
        EXPECT_TRUE(widest == readFile(dir / "scalar.bin")) << "VERTULAN_PLAIN_KERNELS=scalar";
    }
    if (before) setenv("VERTULAN_PLAIN_KERNELS", saved.c_str(), 1);
    else unsetenv("VERTULAN_PLAIN_KERNELS");
}

TEST_F(Cli, FailuresExitWithOne) {
    // A skipped block is an error, but the file is there.
    Outcome o = cli({"generate", (kData / "cli_limits.vrl").string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Несоответствие типа данных (Signed Char) и числа (128), блок №1.\n" + done("Out.bin"));
    EXPECT_EQ(readFile(dir / "Out.bin"), "\x01\x02");

    o = cli({"generate", (kData / "cli_problems.vrl").string(), "-o", "p.bin"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Количество ОТкрытий цикла больше количества ЗАкрытий цикла (на 1). Сохранение файла отменено.\n");
    EXPECT_FALSE(fs::exists(dir / "p.bin"));

    o = cli({"generate", (kData / "cli_byte65.vrl").string(), "-o", "missing/x.bin"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Файл missing/x.bin не открылся (поток)!\n");

    o = cli({"generate", (dir / "nothing.vrl").string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("nothing.vrl"), std::string::npos);

    o = cli({"generate", (kData / "cli_byte65.vrl").string(), "-o", "noext"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Поле ''Расширение файла'' пустое.\n");
    o = cli({"generate", (kData / "cli_byte65.vrl").string(), "-o", ".bin"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Поле ''Имя файла'' пустое.\n");

    // A full disk (a file size limit of 512 bytes): the first value that cannot
    // be written, no CRC after it, and what was written under the output name.
    const std::string ints = algorithm("ints.vrl", "Unsigned Int;;;Последовательный перебор;;;0;;;999;;;1\r\n");
    Spawn limited;
    limited.before = {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\""};
    for (const auto& [flag, value] : {std::pair{"--crc-end", "128"}, std::pair{"--crc-begin", "126"}}) {
        SCOPED_TRACE(flag);
        o = spawn({"generate", ints, "-o", "full.bin", flag}, limited);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, std::string("Поток не смог записать данные (") + value +
                             "), блок №0. Возможно, нет места на диске.\n");
        EXPECT_EQ(fs::file_size(dir / "full.bin"), 512u);
    }
}

TEST_F(Cli, BrokenAndBinaryAlgorithms) {
    // Hand-edited lines: the first refusal, nothing written.
    Outcome o = cli({"generate", (kData / "alg_broken.vrl").string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err,
              "Количество ЗАкрытий цикла больше количества ОТкрытий цикла (на 1). Сохранение файла отменено.\n");
    EXPECT_FALSE(fs::exists(dir / "Out.bin"));

    // Binary garbage reads as lines of no known method: they write nothing.
    o = cli({"generate", (kData / "alg_binary.vrl").string()});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, done("Out.bin"));
    EXPECT_EQ(readFile(dir / "Out.bin"), "");
}

TEST_F(Cli, ProgressLineOnlyOnATerminal) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::string alg = (kData / "cli_mixed.vrl").string(), exe = VERTULAN_CLI, gen = "generate";
    char* argv[] = {exe.data(), gen.data(), alg.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(slave);
    std::string seen;
    char buf[512];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) seen.append(buf, std::size_t(n));
    close(master);
    int ws = 0;
    waitpid(pid, &ws, 0);
    EXPECT_EQ(WEXITSTATUS(ws), 0);
    EXPECT_NE(seen.find("\rБлок:"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Файл:"), std::string::npos) << seen;
    // The line is wiped before the notice, which stands alone on its line.
    const std::size_t notice = seen.find("Создание файла Out.bin завершено.");
    ASSERT_NE(notice, std::string::npos) << seen;
    EXPECT_EQ(seen.substr(notice - 4, 4), "\r\033[K");
}

TEST_F(Cli, SignalsCancelTheRunAndLeaveNoValuesInAnyFile) {
    // The output name is a link to a file that held other data: a cancel
    // leaves the link leading to that file, emptied as the run began, and no
    // file of its own.
    fs::create_symlink("victim.dat", dir / "Out.bin");
    auto unchanged = [&] {
        EXPECT_EQ(fs::read_symlink(dir / "Out.bin"), "victim.dat");
        EXPECT_EQ(readFile(dir / "victim.dat"), "");
    };
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        std::ofstream(dir / "victim.dat", std::ios::binary) << "other data";
        const Outcome o = cli({"generate", (kData / "cli_long.vrl").string()}, [&](pid_t pid) {
            // Values in the temporary file: the run is going on, the handler in place.
            if (!waitForTemporary(pid, 1).empty()) kill(pid, sig);
        });
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, cancelled("Out.bin"));
        unchanged();
        EXPECT_TRUE(filesEndingIn(".part").empty());
    }

    // A second signal ends the program at once, as without the handler; the
    // output name is still as it was.
    const Outcome o = cli({"generate", (kData / "cli_long.vrl").string()}, [&](pid_t pid) {
        if (waitForTemporary(pid, 1).empty()) return;
        kill(pid, SIGSTOP);  // both arrive before the first is handled
        kill(pid, SIGINT);
        kill(pid, SIGTERM);
        kill(pid, SIGCONT);
    });
    EXPECT_EQ(o.status, -1);
    EXPECT_TRUE(o.signal == SIGINT || o.signal == SIGTERM) << o.signal;
    unchanged();
}

// The signals a signal mask of the system says a process ignores (SigIgn) and
// catches (SigCgt), from /proc.
std::pair<std::uint64_t, std::uint64_t> ignoredAndCaught(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::uint64_t ignored = 0, caught = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("SigIgn:", 0) == 0) ignored = std::stoull(line.substr(7), nullptr, 16);
        if (line.rfind("SigCgt:", 0) == 0) caught = std::stoull(line.substr(7), nullptr, 16);
    }
    return {ignored, caught};
}

TEST_F(Cli, ASignalIgnoredAtTheStartStaysIgnored) {
    // As nohup starts it, or a script's background job for SIGINT: the run
    // goes on after that signal; the others still cancel it.
    auto bit = [](int sig) { return std::uint64_t(1) << (sig - 1); };
    for (int ignoredSig : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(ignoredSig));
        struct sigaction ignore{}, previous{};
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(sigaction(ignoredSig, &ignore, &previous), 0);
        const Outcome o = cli({"generate", (kData / "cli_long.vrl").string()}, [&](pid_t pid) {
            sigaction(ignoredSig, &previous, nullptr);
            // Values in the temporary file: the handlers are in place.
            if (waitForTemporary(pid, 1).empty()) return;
            const auto [ignored, caught] = ignoredAndCaught(pid);
            EXPECT_TRUE(ignored & bit(ignoredSig));
            EXPECT_FALSE(caught & bit(ignoredSig));
            for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
                if (sig == ignoredSig) continue;
                EXPECT_TRUE(caught & bit(sig)) << strsignal(sig);
            }
            kill(pid, ignoredSig);
            kill(pid, SIGTERM);
        });
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, cancelled("Out.bin"));
        EXPECT_FALSE(fs::exists(dir / "Out.bin"));
        EXPECT_TRUE(filesEndingIn(".part").empty());
    }
}

TEST_F(Cli, AKilledRunLeavesNoFileThatPassesForAFinishedOne) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string name;
        bool exists;  // an empty file under the name
    } cases[] = {
        {"a new name", {"-o", "New.bin"}, "New.bin", false},
        {"a finished file it would replace: emptied", {}, "Out.bin", true},
        {"a numbered name: taken empty", {"--no-overwrite"}, "Out0.bin", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(cli({"generate", (kData / "cli_byte65.vrl").string()}).status, 0);  // a finished Out.bin
        std::vector<std::string> args{"generate", (kData / "cli_long.vrl").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = cli(args, [&](pid_t pid) {
            waitForTemporary(pid, 1 << 20);
            kill(pid, SIGKILL);
        });
        EXPECT_EQ(o.signal, SIGKILL);
        EXPECT_EQ(fs::exists(dir / c.name), c.exists);
        if (c.exists) {
            EXPECT_EQ(fs::file_size(dir / c.name), 0u);
            fs::remove(dir / c.name);
        }
        // What the run had written stays beside it, under a name no one takes for the output.
        const std::vector<fs::path> left = filesEndingIn(".part");
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].filename().string().rfind(c.name + ".", 0), 0u) << left[0];
        fs::remove(left[0]);
    }
}

TEST_F(Cli, OutputsThatAreNoRegularFilesAreRefused) {
    ASSERT_EQ(mkfifo((dir / "fifo.bin").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", dir / "null.bin");
    fs::create_symlink("/dev/full", dir / "full.bin");
    for (const char* name : {"fifo.bin", "null.bin", "full.bin"}) {
        SCOPED_TRACE(name);
        const Outcome o = cli({"generate", (kData / "cli_byte65.vrl").string(), "-o", name}, [&](pid_t pid) {
            // Opened for writing, a pipe without a reader would hold the program forever.
            siginfo_t info{};
            for (int i = 0; i < 10000; ++i) {
                info.si_pid = 0;
                if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ADD_FAILURE() << "still running";
            kill(pid, SIGKILL);
        });
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, std::string("Файл ") + name +
                             " не является обычным файлом (это канал, устройство или папка). Создание файла "
                             "отменено.\n");
    }
    EXPECT_TRUE(fs::is_fifo(dir / "fifo.bin"));
    EXPECT_TRUE(filesEndingIn(".part").empty());
}

TEST_F(Cli, AManifestThatIsNoRegularFileIsRefusedAndACancelDeletesOnlyItsOwn) {
    // Its lines are patched in place: a pipe or a device is refused before
    // anything is written, and the output name is left alone.
    ASSERT_EQ(mkfifo((dir / "fifo.jsonl").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", dir / "null.jsonl");
    for (const char* name : {"fifo.jsonl", "null.jsonl"}) {
        SCOPED_TRACE(name);
        const Outcome o = cli({"generate", (kData / "cli_byte65.vrl").string(), "--no-overwrite", "--manifest", name});
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, std::string("Файл ") + name +
                             " не является обычным файлом (это канал, устройство или папка). Создание файла "
                             "отменено.\n");
        EXPECT_FALSE(fs::exists(dir / "Out.bin"));  // not even the numbered name it had taken
    }
    EXPECT_TRUE(fs::is_fifo(dir / "fifo.jsonl"));
    EXPECT_EQ(fs::read_symlink(dir / "null.jsonl"), "/dev/null");

    // A cancelled run through a link: the link stays and leads to a file
    // without the run's lines; a manifest of its own is deleted.
    std::ofstream(dir / "lines.txt", std::ios::binary) << "other lines";
    fs::create_symlink("lines.txt", dir / "link.jsonl");
    for (const char* name : {"link.jsonl", "own.jsonl"}) {
        SCOPED_TRACE(name);
        const Outcome o = cli({"generate", (kData / "cli_long.vrl").string(), "--manifest", name}, [&](pid_t pid) {
            if (!waitForTemporary(pid, 1 << 16).empty()) kill(pid, SIGTERM);
        });
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, cancelled("Out.bin"));
    }
    EXPECT_EQ(fs::read_symlink(dir / "link.jsonl"), "lines.txt");
    EXPECT_EQ(fs::file_size(dir / "lines.txt"), 0u);
    EXPECT_FALSE(fs::exists(dir / "own.jsonl"));
    EXPECT_FALSE(fs::exists(dir / "Out.bin"));
}

TEST_F(Cli, ParallelRunsThatNumberTheNameEachTakeTheirOwn) {
    const std::string alg = algorithm("mib.vrl", "Unsigned Int;;;Последовательный перебор;;;0;;;262143;;;1\r\n");
    ASSERT_EQ(cli({"generate", alg}).status, 0);  // Out.bin exists: the runs number the name
    const std::string expected = readFile(dir / "Out.bin");
    constexpr int kRuns = 16;
    std::vector<pid_t> pids;
    for (int i = 0; i < kRuns; ++i) {
        std::string exe = VERTULAN_CLI, gen = "generate", a = alg, flag = "--no-overwrite";
        char* argv[] = {exe.data(), gen.data(), a.data(), flag.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string err = (dir / (".err" + std::to_string(i))).string();
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        pids.push_back(pid);
    }
    std::set<std::string> notices;
    for (int i = 0; i < kRuns; ++i) {
        int ws = 0;
        waitpid(pids[std::size_t(i)], &ws, 0);
        EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
        notices.insert(readFile(dir / (".err" + std::to_string(i))));
        fs::remove(dir / (".err" + std::to_string(i)));
    }
    std::set<std::string> names;
    for (int i = 0; i < kRuns; ++i) {
        const std::string name = "Out" + std::to_string(i) + ".bin";
        names.insert(done(name));
        EXPECT_EQ(readFile(dir / name), expected) << name;
    }
    EXPECT_EQ(notices, names);
    EXPECT_FALSE(fs::exists(dir / ("Out" + std::to_string(kRuns) + ".bin")));
    EXPECT_TRUE(filesEndingIn(".part").empty());
}

TEST_F(Cli, AnotherProgramChangingTheFileFailsTheRun) {
    // 512 MiB of doubles, stopped after its first MiB: a run that a busy
    // machine lets go on for a few hundred milliseconds before the stop is
    // still half-way. Its cases that are found out at the end write the file
    // to its end, which is then looked at by its size and its CRCs alone.
    constexpr std::uintmax_t kValues = 512u << 20;
    const std::string alg = algorithm("doubles.vrl", "Double;;;Последовательный перебор;;;0;;;33554431.5;;;0.5\r\n");
    const std::string changed =
        "Файл Out.bin изменён другой программой во время создания: в нём уже не то, что было записано.\n";
    std::ofstream(dir / "victim.dat", std::ios::binary) << "victim bytes";
    const fs::path impostor = dir / "moved.bin";
    const struct {
        const char* what;
        const char* crc;   // the option, or nullptr
        std::function<void(const fs::path& temporary)> change;
        bool placed;       // the damaged file is under the output name (a failed run's file)
    } cases[] = {
        {"cut by another process", nullptr,
         [&](const fs::path& t) {
             std::string tool = "truncate", size = "-s", zero = "0", file = t.string();
             char* argv[] = {tool.data(), size.data(), zero.data(), file.data(), nullptr};
             pid_t pid = 0;
             ASSERT_EQ(posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
             int ws = 0;
             waitpid(pid, &ws, 0);
             ASSERT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
         },
         true},
        {"overwritten in place, the size kept", "--crc-end",
         [&](const fs::path& t) {
             const int fd = open(t.c_str(), O_WRONLY);
             ASSERT_EQ(pwrite(fd, "XXXX", 4, 100), 4);
             close(fd);
         },
         true},
        {"renamed, a 12-byte file in its place", "--crc-begin",
         [&](const fs::path& t) {
             fs::rename(t, impostor);
             std::ofstream(t, std::ios::binary) << "twelve bytes";
         },
         false},
        {"renamed, a link to another file in its place", "--crc-end",
         [&](const fs::path& t) {
             fs::rename(t, impostor);
             fs::create_symlink(dir / "victim.dat", t);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "Out.bin");
        fs::remove(impostor);
        fs::path temporary;
        std::vector<std::string> args{"generate", alg};
        if (c.crc) args.push_back(c.crc);
        const Outcome o = cli(args, [&](pid_t pid) {
            temporary = waitForTemporary(pid, 1 << 20);  // its first flushes written and read back
            kill(pid, SIGSTOP);
            if (!temporary.empty()) c.change(temporary);
            kill(pid, SIGCONT);
        });
        ASSERT_FALSE(temporary.empty());
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, changed);
        EXPECT_EQ(fs::exists(dir / "Out.bin"), c.placed);
        EXPECT_EQ(readFile(dir / "victim.dat"), "victim bytes");
        if (fs::exists(impostor)) {
            // The run's own file, moved away, is complete; both CRCs went into it, not elsewhere.
            const std::uintmax_t size = fs::file_size(impostor);
            EXPECT_EQ(size, kValues + 8u);
            if (std::string(c.crc) == "--crc-begin") {
                EXPECT_EQ(readFile(temporary), "twelve bytes");
                const std::string head = readFile(impostor, 0, 8);
                EXPECT_NE(head, "00000000");
                EXPECT_EQ(cli({"crc", impostor.string(), "--offset", "8"}).out, head + "\n");
            } else {
                const std::string tail = readFile(impostor, size - 8, 8);
                fs::resize_file(impostor, size - 8);
                EXPECT_EQ(cli({"crc", impostor.string()}).out, tail + "\n");
            }
            fs::remove(temporary);
        }
    }
}

TEST_F(Cli, AResultThatCannotBeWrittenFailsAndALostMessageNeverStopsARun) {
    std::ofstream(dir / "nine.bin", std::ios::binary) << "123456789";
    const std::vector<std::vector<std::string>> results{
        {"crc", "nine.bin"}, {"check", (kData / "cli_mixed.vrl").string()}, {"--help"}, {"--version"},
        {"generate", "--help"}};
    for (Stream s : {Stream::Closed, Stream::Full, Stream::BrokenPipe}) {
        SCOPED_TRACE(int(s));
        Spawn how;
        how.out = s;
        for (const auto& args : results) {
            SCOPED_TRACE(::testing::PrintToString(args));
            const Outcome o = spawn(args, how);
            EXPECT_EQ(o.signal, 0);
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.err.rfind("vertulan-cli: не удалось записать в стандартный вывод (", 0), 0u) << o.err;
        }
        // Messages on a stream that takes nothing: the run ends as it would have.
        how = {};
        how.err = s;
        Outcome o = spawn({"generate", (kData / "cli_byte65.vrl").string(), "--crc-end", "-o", "m.bin"}, how);
        EXPECT_EQ(o.signal, 0);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(readFile(dir / "m.bin"), "AD3D99E8B");
        o = spawn({"generate", (kData / "cli_limits.vrl").string(), "-o", "l.bin"}, how);
        EXPECT_EQ(o.signal, 0);
        EXPECT_EQ(o.status, 1);  // its messages are lost, its status is not
        EXPECT_EQ(readFile(dir / "l.bin"), "\x01\x02");
    }
}

TEST_F(Cli, CheckListsBlocksProblemsAndCounters) {
    Outcome o = cli({"check", (kData / "cli_mixed.vrl").string()});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out,
              "AnsiString;;;Строка символов;;;abc;;;2\n"
              "Начало ЦИКЛа;;;(без метода);;;2\n"
              "Signed Int;;;Последовательный перебор;;;10;;;0;;;-3\n"
              "Конец ЦИКЛа;;;(без метода);;;0\n"
              "Long Double;;;Фиксированное значение;;;-1\n"
              "NULL-терминатор (1Б);;;Произвольно чисел/символов;;;2\n"
              "Блоков: 6, открытий цикла: 1, закрытий цикла: 1, не закрыто: 0\n"
              "Ошибок нет.\n");

    o = cli({"check", (kData / "cli_problems.vrl").string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err,
              "Количество ОТкрытий цикла больше количества ЗАкрытий цикла (на 1). Сохранение файла отменено.\n"
              "Конец цикла (блок №1) стоит раньше открытия цикла. Сохранение файла отменено.\n"
              "Количество повторов цикла (2.5), блок №2, должно быть целым числом от 0 до 2147483647. Сохранение "
              "файла отменено.\n"
              "Шаг равен 0, блок №3. Сохранение файла отменено.\n"
              "Несоответствие типа данных (Signed Char) и числа (300), блок №4.\n");
    EXPECT_NE(o.out.find("Блоков: 6, открытий цикла: 2, закрытий цикла: 1, не закрыто: 1\nОшибок: 5\n"),
              std::string::npos);
    EXPECT_TRUE(fs::is_empty(dir));  // nothing written

    std::ofstream(dir / "empty.vrl").close();
    o = cli({"check", (dir / "empty.vrl").string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Нет данных для добавления.\n");
}

TEST_F(Cli, CheckNamesWhatARunWouldPassOverInSilence) {
    // Hand-edited records the window never makes: an unknown method writes nothing,
    // an unknown type or a method the type does not offer is written as it stands.
    std::ofstream(dir / "odd.vrl", std::ios::binary)
        << utf8_to_cp1251("Byte;;;Неизвестный метод;;;5\r\nMy Own Type;;;Строка символов;;;abc;;;3\r\n"
                          "Byte;;;Строка символов;;;abc;;;2\r\nByte;;;Фиксированное значение;;;7\r\n");
    Outcome o = cli({"check", "odd.vrl"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err,
              "Способ заполнения (Неизвестный метод) не распознан, блок №0: блок ничего не запишет.\n"
              "Тип данных (My Own Type) не распознан, блок №1.\n"
              "Способ заполнения (Строка символов) не предусмотрен для типа данных (Byte), блок №2.\n");

    // The demo saved by an editor in UTF-8: nothing is recognised, and check says why.
    std::ofstream(dir / "utf8.vrl", std::ios::binary)
        << cp1251_to_utf8(readFile(fs::path(VERTULAN_SOURCE_DIR) / "examples/demo.vrl"));
    o = cli({"check", "utf8.vrl"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("похоже, записан в UTF-8"), std::string::npos) << o.err;
    EXPECT_EQ(cli({"check", (fs::path(VERTULAN_SOURCE_DIR) / "examples/demo.vrl").string()}).err, "");
}

TEST_F(Cli, BlocksLeftOutOfALongFileMakeGenerateExitWithOne) {
    std::ofstream f(dir / "long.vrl", std::ios::binary);
    for (int i = 0; i < 10001; ++i) f << "Byte;;;" << utf8_to_cp1251("Фиксированное значение") << ";;;1\r\n";
    f.close();
    const Outcome o = cli({"generate", "long.vrl", "-o", "x.bin"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("больше 10000 блоков"), std::string::npos) << o.err;
    EXPECT_EQ(fs::file_size(dir / "x.bin"), 10000u);
}

TEST_F(Cli, CrcOfAFile) {
    std::ofstream(dir / "nine.bin", std::ios::binary) << "123456789";
    EXPECT_EQ(cli({"crc", "nine.bin"}).out, "CBF43926\n");
    EXPECT_EQ(cli({"crc", "nine.bin", "--offset", "0"}).out, "CBF43926\n");
    EXPECT_EQ(cli({"crc", "--offset", "9", "nine.bin"}).out, "00000000\n");
    for (const char* past : {"10", "4294967296", "9223372036854775000", "9223372036854775807"}) {
        const Outcome o = cli({"crc", "nine.bin", "--offset", past});
        EXPECT_EQ(o.status, 0) << past;
        EXPECT_EQ(o.out, "00000000\n") << past;
    }
    std::ofstream(dir / "a.bin", std::ios::binary) << "xA";
    EXPECT_EQ(cli({"crc", "a.bin", "--offset", "1"}).out, "D3D99E8B\n");
    const Outcome o = cli({"crc", "none.bin"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Файл none.bin не удалось прочитать.\n");

    // What is no regular file is read as a stream: a device, a pipe.
    EXPECT_EQ(cli({"crc", "/dev/null"}).out, "00000000\n");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    const Outcome piped = cli({"crc", "pipe", "--offset", "1"}, [&](pid_t) {
        std::ofstream(dir / "pipe", std::ios::binary) << "x123456789";
    });
    EXPECT_EQ(piped.out, "CBF43926\n");
    EXPECT_EQ(cli({"crc", "."}).status, 1);
}

TEST_F(Cli, OptionsFollowTheGetoptConventions) {
    const std::string alg = (kData / "cli_byte65.vrl").string();
    // Values joined or apart, long names abbreviated, options before or after the file.
    const struct {
        std::vector<std::string> args;
        std::string file, bytes;
    } cases[] = {
        {{"generate", alg, "-oa.bin"}, "a.bin", "A"},
        {{"generate", alg, "--output=b.bin", "--crc-end"}, "b.bin", "AD3D99E8B"},
        {{"generate", "--crc-b", "--output", "c.bin", alg}, "c.bin", "D3D99E8BA"},
        {{"generate", "--seed=5", "-o", "d.bin", alg}, "d.bin", "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Outcome o = cli(c.args);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(readFile(dir / c.file), c.bytes);
    }

    // After "--" a name that starts with "-" is a file.
    fs::copy_file(alg, dir / "-alg.vrl");
    std::ofstream(dir / "-nine.bin", std::ios::binary) << "123456789";
    Outcome o = cli({"generate", "-o", "e.bin", "--", "-alg.vrl"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(readFile(dir / "e.bin"), "A");
    EXPECT_EQ(cli({"check", "--", "-alg.vrl"}).status, 0);
    EXPECT_EQ(cli({"crc", "--offset=0", "--", "-nine.bin"}).out, "CBF43926\n");
    EXPECT_EQ(cli({"crc", "-nine.bin"}).status, 2);

    // Usage errors name the option as it was written.
    const struct {
        std::vector<std::string> args;
        std::string why;
    } bad[] = {
        {{"generate", alg, "-o"}, "у параметра -o нет значения"},
        {{"generate", alg, "--output"}, "у параметра --output нет значения"},
        {{"generate", alg, "--crc-end=1"}, "у параметра --crc-end не бывает значения"},
        {{"generate", alg, "-x"}, "неизвестный параметр «-x»"},
        {{"generate", alg, "--crc"}, "неизвестный параметр «--crc»"},  // begin or end?
        {{"check", "--frobnicate", alg}, "неизвестный параметр «--frobnicate»"},
        {{"crc", "--seed=1", "f"}, "неизвестный параметр «--seed=1»"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        o = cli(c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err.rfind("vertulan-cli: " + c.why + "\n", 0), 0u) << o.err;
    }
}

TEST_F(Cli, HelpVersionAndUsageErrors) {
    Outcome o = cli({"--version"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "vertulan-cli 1.2.2.2\n");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"generate", "--help"}, {"check", "-h"}, {"crc", "x", "--help"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        o = cli(args);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out.rfind("Использование:", 0), 0u);
        EXPECT_EQ(o.err, "");
    }

    const std::string alg = (kData / "cli_byte65.vrl").string();
    const std::vector<std::vector<std::string>> bad{
        {},
        {"make"},
        {"generate"},
        {"generate", alg, "--frobnicate"},
        {"generate", alg, "-o"},
        {"generate", alg, "-o", "."},   // a folder, not a file
        {"generate", alg, "--seed", "x"},
        {"generate", alg, "--seed", "-1"},
        {"generate", alg, alg},
        {"check"},
        {"check", alg, alg},
        {"crc"},
        {"crc", "f", "--offset", "-3"},
        {"crc", "f", "--offset"},
        {"generate", alg, "--manifest", "."},          // a folder
        {"generate", alg, "-o", "a.bin", "--manifest", "./a.bin"},  // the output itself
        {"describe"},
        {"describe", alg, "--manifest", "m.jsonl"},  // describe writes no manifest
        {"describe", alg, "-o", "."},
        {"--version", "x"},
        {"--version", "--help"},
        {"-hh"},
        {"--"},
        {"--verbose"},
    };
    for (const auto& args : bad) {
        SCOPED_TRACE(::testing::PrintToString(args));
        o = cli(args);
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find("Использование:"), std::string::npos);
        EXPECT_EQ(o.out, "");
    }
    EXPECT_FALSE(fs::exists(dir / "Out.bin"));
}

TEST_F(Cli, DescribeWritesTheLayoutOrRefusesAsCheckDoes) {
    // A layout on standard output or into a file; the same bytes either way.
    const std::string alg = (kData / "cli_byte65.vrl").string();
    Outcome o = cli({"describe", alg, "--crc-end", "--big-endian"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.rfind("meta:\n  id: vertulan_cli_byte65\n  ks-version: 0.11\n  title: \"cli_byte65.vrl\"\n  endian: be\n  encoding: windows-1251\n", 0), 0u)
        << o.out;
    EXPECT_NE(o.out.find("  - id: block_0\n    type: u1\n    valid: \"65\"\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("  - id: crc_end\n    type: str\n    size: 8\n    encoding: ASCII\n"), std::string::npos);
    EXPECT_EQ(o.err, "Kaitai Struct не вычисляет CRC-32: поля CRC32 читаются, но не проверяются.\n");
    const std::string layout = o.out;
    o = cli({"describe", alg, "--crc-end", "--big-endian", "-o", "layout.ksy"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(readFile(dir / "layout.ksy"), layout);

    // Problems as check reports them, with its exit status; the layout is still written.
    const std::string limits = (kData / "cli_limits.vrl").string();
    o = cli({"describe", limits, "-o", "limits.ksy"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Несоответствие типа данных (Signed Char) и числа (128), блок №1.\n");
    EXPECT_EQ(readFile(dir / "limits.ksy").find("block_1\n"), std::string::npos);

    // What a run refuses gets no layout.
    std::ofstream(dir / "open.vrl", std::ios::binary) << utf8_to_cp1251("Начало ЦИКЛа;;;(без метода);;;2\r\nByte;;;Фиксированное значение;;;1\r\n");
    o = cli({"describe", (dir / "open.vrl").string(), "-o", "open.ksy"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, cli({"check", (dir / "open.vrl").string()}).err);
    EXPECT_FALSE(fs::exists(dir / "open.ksy"));
}

TEST_F(Cli, GenerateWritesTheManifestBesideTheFile) {
    const Outcome o = cli({"generate", (kData / "cli_mixed.vrl").string(), "--null-terminator", "--record-numbers",
                           "--manifest", "m.jsonl"});
    EXPECT_EQ(o.status, 0) << o.err;
    // The file is the one written without a manifest.
    EXPECT_EQ(readFile(dir / "Out.bin"), readFile(kData / "cli_mixed.bin"));
    const std::string manifest = readFile(dir / "m.jsonl");
    EXPECT_EQ(manifest.rfind("{\"offset\":0,", 0), 0u);
    EXPECT_EQ(manifest.back(), '\n');
}

// ---------------------------------------------------------------- replacing files
//
// Under the output name (and the manifest's and the layout's) there is the
// old file untouched, the new one complete, or after a cancel an empty file or
// none; a replaced file keeps what it was to the system, or is written in place.

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Starts the program as the user nobody.
const std::vector<std::string> kAsNobody{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

struct stat statOf(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) ADD_FAILURE() << "no file " << p;
    return st;
}

// The ints from..to as a run writes them.
std::string intsOf(std::int32_t from, std::int32_t to) {
    std::string s;
    for (std::int32_t i = from; i <= to; ++i) s.append(reinterpret_cast<const char*>(&i), 4);
    return s;
}

// An access list that gives nobody read and write: the system's own form of
// it (version 2; user, user nobody, group, mask, other).
std::string aclGivingNobody() {
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const Entry entries[] = {{0x01, 6, 0xFFFFFFFFu}, {0x02, 6, kNobody}, {0x04, 4, 0xFFFFFFFFu},
                             {0x10, 6, 0xFFFFFFFFu}, {0x20, 0, 0xFFFFFFFFu}};
    std::string bytes(4, '\0');
    bytes[0] = 2;
    bytes.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return bytes;
}

std::string aclOf(const fs::path& p) {
    std::string bytes(256, '\0');
    const ssize_t n = ::getxattr(p.c_str(), "system.posix_acl_access", bytes.data(), bytes.size());
    bytes.resize(n < 0 ? 0 : std::size_t(n));
    return bytes;
}

class Replacing : public Cli {
protected:
    void SetUp() override {
        Cli::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "files of other users need root";
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        ints = algorithm("ints.vrl", "Signed Int;;;Последовательный перебор;;;0;;;9999;;;1\n");
    }
    std::string ints;
};

TEST_F(Replacing, AReplacedFileKeepsOwnerGroupRightsLinksAndAccessList) {
    const std::string values = intsOf(0, 9999);
    const fs::path file = dir / "shared.bin";
    const struct {
        const char* what;
        std::function<bool()> setup;  // false: the machine cannot make the case
        bool asNobody;
        std::function<void()> check;
    } cases[] = {
        {"another user's file in a sticky folder, written by a user who may write it",
         [&] {
             fs::permissions(dir, fs::perms::all | fs::perms::sticky_bit);
             std::ofstream(file) << "old";
             return ::chmod(file.c_str(), 0666) == 0;
         },
         true,
         [&] {
             EXPECT_EQ(statOf(file).st_uid, 0u);
             EXPECT_EQ(statOf(file).st_mode & 07777, 0666u);
         }},
        {"nobody's file replaced by root",
         [&] {
             std::ofstream(file) << "old";
             return ::chown(file.c_str(), kNobody, kNogroup) == 0 && ::chmod(file.c_str(), 0640) == 0;
         },
         false,
         [&] {
             EXPECT_EQ(statOf(file).st_uid, kNobody);
             EXPECT_EQ(statOf(file).st_gid, kNogroup);
             EXPECT_EQ(statOf(file).st_mode & 07777, 0640u);
         }},
        {"a second link",
         [&] {
             std::ofstream(file) << "old";
             fs::create_hard_link(file, dir / "second.bin");
             return true;
         },
         false,
         [&] {
             EXPECT_EQ(readFile(dir / "second.bin"), values);
             EXPECT_EQ(statOf(file).st_ino, statOf(dir / "second.bin").st_ino);
         }},
        {"an access list",
         [&] {
             std::ofstream(file) << "old";
             const std::string acl = aclGivingNobody();
             return ::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
         },
         false,
         [&] {
             EXPECT_EQ(aclOf(file), aclGivingNobody());
             EXPECT_EQ(statOf(file).st_mode & 0070, 0060u);  // the mask, not real group rights
         }},
        {"a file mounted over the name",
         [&] {
             std::ofstream(dir / "source.bin") << "old";
             std::ofstream(file) << "under the mount";
             return ::mount((dir / "source.bin").c_str(), file.c_str(), nullptr, MS_BIND, nullptr) == 0;
         },
         false,
         [&] {
             EXPECT_EQ(readFile(dir / "source.bin"), values);
             ::umount(file.c_str());
             EXPECT_EQ(readFile(file), "under the mount");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const fs::directory_entry& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".bin") fs::remove(e.path());
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        if (!c.setup()) {
            std::printf("  skipped here: %s\n", c.what);
            continue;
        }
        Spawn how;
        if (c.asNobody) how.before = kAsNobody;
        const Outcome o = spawn({"generate", ints, "-o", file.string()}, how);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, done(file.string()));
        EXPECT_EQ(readFile(file), values);
        c.check();
        EXPECT_TRUE(filesEndingIn(".part").empty());
    }
}

TEST_F(Replacing, TheTemporaryFileNeverHasWiderRightsThanItsTarget) {
    std::ofstream(dir / "Out.bin") << "old";
    ASSERT_EQ(::chmod((dir / "Out.bin").c_str(), 0600), 0);
    mode_t seen = 07777;
    const Outcome o = cli({"generate", (kData / "cli_long.vrl").string()}, [&](pid_t pid) {
        const fs::path part = waitForTemporary(pid, 1);
        if (!part.empty()) seen = statOf(part).st_mode & 07777;
        kill(pid, SIGTERM);
    });
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(seen, 0600u);
}

TEST_F(Replacing, ACancelEmptiesAFileWrittenInPlace) {
    // A folder that takes no new file from its user, with that user's own file
    // in it: the file is written in place, and a cancel leaves it empty.
    const fs::path folder = dir / "closed", file = folder / "mine.bin";
    fs::create_directory(folder);
    std::ofstream(file) << "old";
    ASSERT_EQ(::chown(file.c_str(), kNobody, kNogroup), 0);
    Spawn how;
    how.before = kAsNobody;
    std::uintmax_t reached = 0;
    how.whileRunning = [&](pid_t pid) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::error_code ec;
        while (std::chrono::steady_clock::now() < until && (reached = fs::file_size(file, ec)) < (1u << 20))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(pid, SIGTERM);
    };
    const Outcome o = spawn({"generate", (kData / "cli_long.vrl").string(), "-o", file.string()}, how);
    EXPECT_GE(reached, 1u << 20);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, cancelled(file.string()));
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), 0u);
    EXPECT_EQ(statOf(file).st_uid, kNobody);
}

TEST_F(Cli, ALongNameGetsAShorterTemporaryNotAWriteInPlace) {
    std::string cyrillic;
    for (int i = 0; i < 120; ++i) cyrillic += "ж";
    for (const std::string& name : {std::string(246, 'a') + ".bin", cyrillic + ".bin"}) {
        SCOPED_TRACE(name.size());
        std::ofstream(dir / name) << "old";
        std::string part;
        const Outcome o = cli({"generate", (kData / "cli_long.vrl").string(), "-o", name}, [&](pid_t pid) {
            const fs::path p = waitForTemporary(pid, 1 << 16);
            part = p.filename().string();
            kill(pid, SIGKILL);
        });
        EXPECT_EQ(o.signal, SIGKILL);
        EXPECT_LE(part.size(), 255u);
        EXPECT_EQ(part.substr(0, 200), name.substr(0, 200));
        // Killed: no values under the name (the old file was emptied as the run began).
        EXPECT_EQ(fs::file_size(dir / name), 0u);
        for (const fs::path& p : filesEndingIn(".part")) fs::remove(p);
        const std::string bytes = intsOf(0, 9999);
        const std::string ints = algorithm("ints.vrl", "Signed Int;;;Последовательный перебор;;;0;;;9999;;;1\n");
        EXPECT_EQ(cli({"generate", ints, "-o", name}).status, 0);
        EXPECT_EQ(readFile(dir / name), bytes);
    }
}

TEST_F(Cli, PassesThatWriteNothingEndAtOnceAndACancelReachesTheCrc) {
    // Cycles of 2147483647 empty passes, with a manifest and with a seed:
    // ended at once, not after hours (the test ends them after 20 s).
    const std::string nested = algorithm("nested.vrl",
                                         "Начало ЦИКЛа;;;(без метода);;;2147483647\n"
                                         "Начало ЦИКЛа;;;(без метода);;;2147483647\n"
                                         "Начало ЦИКЛа;;;(без метода);;;2147483647\n"
                                         "Конец ЦИКЛа;;;(без метода)\nКонец ЦИКЛа;;;(без метода)\n"
                                         "Конец ЦИКЛа;;;(без метода)\nByte;;;Фиксированное значение;;;5\n");
    const std::string drawsNone = algorithm("none.vrl",
                                            "Начало ЦИКЛа;;;(без метода);;;2147483647\n"
                                            "Unsigned Int;;;Произвольно чисел/символов;;;0\n"
                                            "Конец ЦИКЛа;;;(без метода)\nByte;;;Фиксированное значение;;;5\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"generate", nested, "--manifest", "m.jsonl"},
          std::vector<std::string>{"generate", drawsNone, "--seed", "1"},
          std::vector<std::string>{"generate", drawsNone, "--seed", "1", "--manifest", "m.jsonl"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        bool ended = true;
        const Outcome o = cli(args, [&](pid_t pid) {
            for (int i = 0; i < 20000; ++i) {
                siginfo_t info{};
                if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ended = false;
            kill(pid, SIGKILL);
        });
        EXPECT_TRUE(ended);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(readFile(dir / "Out.bin"), "\x05");
    }

    // Ctrl-C while the CRC of 512 MiB is read: the run is cancelled. The run
    // is held still as soon as its values are all written, so that the
    // signal comes while it reads.
    const std::string gib = algorithm("half.vrl", "Unsigned Int;;;Последовательный перебор;;;0;;;134217727;;;1\n");
    std::ofstream(dir / "Out.bin") << "old";
    bool stopped = false;
    const Outcome o = cli({"generate", gib, "--crc-end"}, [&](pid_t pid) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until && !stopped) {
            for (const fs::path& p : filesEndingIn(".part")) {
                std::error_code ec;
                if (fs::file_size(p, ec) == (std::uintmax_t(1) << 29) && !ec) {
                    kill(pid, SIGSTOP);
                    stopped = true;
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        kill(pid, SIGINT);
        kill(pid, SIGCONT);
    });
    ASSERT_TRUE(stopped);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, cancelled("Out.bin"));
    EXPECT_FALSE(fs::exists(dir / "Out.bin"));
    EXPECT_TRUE(filesEndingIn(".part").empty());
}

TEST_F(Cli, LimitsOfTheShellAreFailuresWithAMessageNotACrash) {
    // ulimit -f: the write past it fails as on a full disk.
    std::ofstream(dir / "Out.bin") << "old";
    Spawn limited;
    limited.before = {"sh", "-c", "ulimit -f 1024; exec \"$0\" \"$@\""};
    Outcome o = spawn({"generate", (kData / "cli_long.vrl").string()}, limited);
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("Возможно, нет места на диске."), std::string::npos) << o.err;
    EXPECT_LE(fs::file_size(dir / "Out.bin"), 1024u * 512);
    EXPECT_TRUE(filesEndingIn(".part").empty());

    // ulimit -v: the CRC of a long file is read by one thread where no other
    // can start; an algorithm too big for the memory is a message.
    const std::string frames = algorithm("big.vrl",
                                         "Начало ЦИКЛа;;;(без метода);;;17500000\n"
                                         "Unsigned Int;;;Фиксированное значение;;;7\n"
                                         "Конец ЦИКЛа;;;(без метода)\n");
    ASSERT_EQ(cli({"generate", frames, "-o", "plain.bin", "--crc-end"}).status, 0);
    limited.before = {"sh", "-c", "ulimit -v 40000; exec \"$0\" \"$@\""};
    o = spawn({"generate", frames, "--crc-end"}, limited);
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(readFile(dir / "Out.bin") == readFile(dir / "plain.bin"));
    limited.before = {"sh", "-c", "ulimit -v 20000; exec \"$0\" \"$@\""};
    o = spawn({"crc", "Out.bin"}, limited);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, cli({"crc", "Out.bin"}).out);
    fs::remove(dir / "Out.bin");
    fs::remove(dir / "plain.bin");

    {
        std::ofstream huge(dir / "huge.vrl", std::ios::binary);
        huge << "Byte;;;Фиксированное значение;;;" << std::string(100 << 20, '1') << "\r\n";
    }
    limited.before = {"sh", "-c", "ulimit -v 300000; exec \"$0\" \"$@\""};
    o = spawn({"check", "huge.vrl"}, limited);
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("недостаточно памяти"), std::string::npos) << o.err.substr(0, 400);
}

TEST_F(Cli, NoOutputIsAnotherOutputOrItsOwnInput) {
    // Files are compared, not names; every refusal leaves every file as it was.
    const std::string alg = (dir / "alg.vrl").string();
    fs::copy_file(kData / "cli_byte65.vrl", alg);
    const std::string algBytes = readFile(alg);
    const struct {
        const char* what;
        std::function<void()> setup;
        std::vector<std::string> args;
        int status;
        std::string message;  // a part of it
    } cases[] = {
        {"the manifest a link to the output", [&] { fs::create_symlink("out.bin", dir / "m.jsonl"); },
         {"generate", alg, "-o", "out.bin", "--manifest", "m.jsonl"}, 2, "называют один файл"},
        {"the same with the output there",
         [&] {
             std::ofstream(dir / "out.bin") << "old";
             fs::create_symlink("out.bin", dir / "m.jsonl");
         },
         {"generate", alg, "-o", "out.bin", "--manifest", "m.jsonl"}, 2, "называют один файл"},
        {"the output a link to the manifest", [&] { fs::create_symlink("m.jsonl", dir / "out.bin"); },
         {"generate", alg, "-o", "out.bin", "--manifest", "m.jsonl"}, 2, "называют один файл"},
        {"through a linked folder", [&] { fs::create_directory_symlink(".", dir / "sublink"); },
         {"generate", alg, "-o", "sublink/out.bin", "--manifest", "out.bin"}, 2, "называют один файл"},
        {"a second link of the output",
         [&] {
             std::ofstream(dir / "out.bin") << "old";
             fs::create_hard_link(dir / "out.bin", dir / "m.jsonl");
         },
         {"generate", alg, "-o", "out.bin", "--manifest", "m.jsonl"}, 2, "называют один файл"},
        {"the numbered name the manifest's", [&] { std::ofstream(dir / "out.bin") << "old"; },
         {"generate", alg, "-o", "out.bin", "--no-overwrite", "--manifest", "out0.bin"}, 1,
         "Файл манифеста out0.bin - это создаваемый файл out0.bin. Создание файла отменено."},
        {"the manifest the algorithm", [] {}, {"generate", alg, "--manifest", "alg.vrl"}, 2, "файл алгоритма"},
        {"the manifest the algorithm by another name", [] {}, {"generate", alg, "--manifest", "./alg.vrl"}, 2,
         "файл алгоритма"},
        {"the output the algorithm", [] {}, {"generate", alg, "-o", "alg.vrl"}, 2, "файл алгоритма"},
        {"the layout the algorithm", [] {}, {"describe", alg, "-o", "./alg.vrl"}, 2, "файл алгоритма"},
        {"a refused run and a manifest there", [&] { std::ofstream(dir / "m.jsonl") << "old"; },
         {"generate", alg, "-o", "nofolder/x.bin", "--manifest", "m.jsonl"}, 1, "не открылся"},
        {"the manifest a descriptor of the shell", [] {}, {"generate", alg, "--manifest", "/dev/stdout"}, 1,
         "не является обычным файлом"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"out.bin", "m.jsonl", "sublink", "out0.bin"}) fs::remove(dir / name);
        c.setup();
        std::map<std::string, std::string> before;
        for (const fs::directory_entry& e : fs::directory_iterator(dir))
            before[e.path().filename().string()] = fs::is_regular_file(e) ? readFile(e.path()) : "<other>";
        const Outcome o = cli(c.args);
        EXPECT_EQ(o.status, c.status);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        std::map<std::string, std::string> after;
        for (const fs::directory_entry& e : fs::directory_iterator(dir))
            after[e.path().filename().string()] = fs::is_regular_file(e) ? readFile(e.path()) : "<other>";
        EXPECT_EQ(after, before);
        EXPECT_EQ(readFile(alg), algBytes);
    }
}

TEST_F(Cli, TheManifestAndTheLayoutAreReplacedWholeOrNotAtAll) {
    // --manifest /dev/stdout appending to a file: refused, the file as it was.
    std::ofstream(dir / "log.txt") << "earlier lines\n";
    Spawn appending;
    appending.before = {"sh", "-c", "exec \"$0\" \"$@\" >> log.txt"};
    Outcome o = spawn({"generate", (kData / "cli_byte65.vrl").string(), "--manifest", "/dev/stdout"}, appending);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(readFile(dir / "log.txt"), "earlier lines\n");
    // describe -o /dev/stdout appends there as a stream.
    o = spawn({"describe", (kData / "cli_byte65.vrl").string(), "-o", "/dev/stdout"}, appending);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(readFile(dir / "log.txt").rfind("earlier lines\nmeta:", 0), 0u);

    // A killed run leaves no manifest under its name, only its temporary.
    std::ofstream(dir / "m.jsonl") << "old lines\n";
    o = cli({"generate", (kData / "cli_long.vrl").string(), "--manifest", "m.jsonl"}, [&](pid_t pid) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::error_code ec;
        while (std::chrono::steady_clock::now() < until) {
            for (const fs::path& p : filesEndingIn(".part"))
                if (p.filename().string().rfind("m.jsonl.", 0) == 0 && fs::file_size(p, ec) > (1u << 20) && !ec) {
                    kill(pid, SIGKILL);
                    return;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "no manifest written";
        kill(pid, SIGKILL);
    });
    EXPECT_EQ(o.signal, SIGKILL);
    EXPECT_EQ(fs::file_size(dir / "m.jsonl"), 0u);

    // describe -o on a full disk keeps the old layout.
    const fs::path mnt = dir / "small";
    fs::create_directory(mnt);
    if (::geteuid() != 0 || ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    std::ofstream(mnt / "d.ksy") << "old layout\n";
    std::ofstream(mnt / "filler") << std::string(60 * 1024, 'x');
    o = cli({"describe", (kData / "kaitai_types.vrl").string(), "-o", (mnt / "d.ksy").string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(readFile(mnt / "d.ksy"), "old layout\n");
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(mnt)) (void)entry, ++files;
    EXPECT_EQ(files, 2u);
    ::umount(mnt.c_str());
}

}  // namespace
