// vertulan-cli end to end: the real program on the fixtures, its output
// files compared byte for byte, its messages and exit statuses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that the child gets
// the environment of the test, PATH included.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using vertulan::cp1251_to_utf8;
using vertulan::utf8_to_cp1251;

const fs::path kData = VERTULAN_TEST_DATA;

// A file that cannot be opened reads as an empty string, so a comparison with "" holds for an
// absent file as well as for an empty one.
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
    // gcount() is what was really read: 8 bytes asked for at 4 before the end leave a string of 4.
    bytes.resize(std::size_t(in.gcount()));
    return bytes;
}

// A program that could not be started keeps the defaults, status -1 and signal 0. Death by a
// signal has status -1 too, but with a signal number above 0.
struct Outcome {
    int status = -1;   // the exit status, -1 when a signal ended the process
    int signal = 0;    // that signal
    std::string out, err;
};

// Where a standard stream of the program goes.
enum class Stream { File, Closed, Full, BrokenPipe };

// How spawn() starts the program; the defaults collect both streams in files and run the program
// directly.
struct Spawn {
    Stream out = Stream::File, err = Stream::File;
    std::vector<std::string> before;           // a command that runs the program ("sh -c ...")
    std::function<void(pid_t)> whileRunning;   // gets the process id before it is waited for
};

class Cli : public ::testing::Test {
protected:
    fs::path dir;
    fs::path program = VERTULAN_CLI;  // the program spawn() starts

    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "vertulan-cli-XXXXXX").string();
        // mkdtemp writes its letters over the X's, hence the writable string, and makes the folder
        // with mode 0700.
        dir = mkdtemp(tmpl.data());
    }
    void TearDown() override {
        std::error_code ec;
        // With an error code, a deletion that fails does not throw out of TearDown().
        fs::remove_all(dir, ec);
    }

    // Runs the program in `dir` with stdout and stderr in files.
    Outcome cli(std::vector<std::string> args, const std::function<void(pid_t)>& whileRunning = {}) {
        Spawn how;
        how.whileRunning = whileRunning;
        return spawn(std::move(args), how);
    }

    Outcome spawn(std::vector<std::string> args, const Spawn& how) {
        args.insert(args.begin(), program.string());
        args.insert(args.begin(), how.before.begin(), how.before.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Numbered, so that a run started while another runs has streams of its own.
        static int spawned = 0;
        const std::string n = std::to_string(++spawned);
        const fs::path outFile = dir / (".stdout" + n), errFile = dir / (".stderr" + n);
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
            // The size is tested first: with a name shorter than the tail the subtraction would
            // wrap around.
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
                // On an error, such as a file renamed between the listing and this call,
                // file_size() returns the largest number, which passes the comparison; `ec` then
                // rejects it.
                if (fs::file_size(p, ec) >= bytes && !ec) return p;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ADD_FAILURE() << "no temporary file of " << bytes << " bytes";
        // Without this, the waitpid() in spawn() would sit through the rest of the run.
        kill(pid, SIGKILL);
        return {};
    }
    // An algorithm file written into `dir` from UTF-8 lines.
    std::string algorithm(const std::string& name, const std::string& utf8Lines) const {
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before the program is started.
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
    // The CRC is text, 8 upper-case hex digits, and covers the values alone: "A" has D3D99E8B,
    // which goes after the byte or before it.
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
    // Out.bin is taken, so the number 0 goes in before the extension; the next run finds Out0.bin
    // as well and takes 1.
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
    // A lower bound, so that two equal but empty files would not pass for the same random run.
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
    // Blocks are numbered from 0 in messages, so №1 is the second block. Its value 128 is past
    // 127, the largest Signed Char; it is left out, and the file holds the bytes 01 and 02 of the
    // other blocks.
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Несоответствие типа данных (Signed Char) и числа (128), блок №1.\n" + done("Out.bin"));
    EXPECT_EQ(readFile(dir / "Out.bin"), "\x01\x02");

    o = cli({"generate", (kData / "cli_problems.vrl").string(), "-o", "p.bin"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Количество ОТкрытий цикла больше количества ЗАкрытий цикла (на 1). Сохранение файла отменено.\n");
    // Unlike a value that does not fit, an unbalanced cycle refuses the run as a whole, so no file
    // appears.
    EXPECT_FALSE(fs::exists(dir / "p.bin"));

    o = cli({"generate", (kData / "cli_byte65.vrl").string(), "-o", "missing/x.bin"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Файл missing/x.bin не открылся (поток)!\n");

    o = cli({"generate", (dir / "nothing.vrl").string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("nothing.vrl"), std::string::npos);

    // The output name is split into a name and an extension, and both have to be there: "noext"
    // lacks the one, ".bin" the other.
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
    // The limit counts blocks of 512 bytes. SIGXFSZ is ignored, which exec keeps, so the write
    // past the limit returns an error instead of the signal ending the process.
    limited.before = {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\""};
    // 512 bytes hold 128 ints, 0 to 127, so 128 is the first to fail. With the CRC in front 8
    // bytes are taken: (512 - 8) / 4 = 126 ints, 0 to 125, and 126 fails.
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
    // An unknown method is no failure for generate: the run ends with 0 and no bytes. The check
    // command is the one that names such lines.
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, done("Out.bin"));
    EXPECT_EQ(readFile(dir / "Out.bin"), "");
}

TEST_F(Cli, ProgressLineOnlyOnATerminal) {
    int master = -1, slave = -1;
    // A pseudo-terminal: the child has the slave side as its stderr and takes it for a terminal,
    // while the test reads the same bytes from the master side.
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
    // The test's own slave end has to be closed first; while it is open, the reading below would
    // not end after the child exits.
    close(slave);
    std::string seen;
    char buf[512];
    // Once the last slave end is closed, Linux answers read() with an error and not with 0; the
    // condition takes both as the end.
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
    // Four bytes: carriage return, escape, '[' and 'K', which together go to the start of the line
    // and erase it.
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
        // Written anew for each signal, since the run before emptied it; otherwise finding it
        // empty would prove nothing about this run.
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
    // Both signals are pending when the process continues, and the order of their delivery is not
    // relied on, so either may be the one that ends it. A temporary file may stay behind after
    // such an end, hence no check for one.
    EXPECT_TRUE(o.signal == SIGINT || o.signal == SIGTERM) << o.signal;
    unchanged();
}

// The signals a signal mask of the system says a process ignores (SigIgn) and
// catches (SigCgt), from /proc.
std::pair<std::uint64_t, std::uint64_t> ignoredAndCaught(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::uint64_t ignored = 0, caught = 0;
    for (std::string line; std::getline(in, line);) {
        // The mask is a hexadecimal number after a label of 7 characters and a tab, which stoull
        // skips.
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
        // A signal ignored by the parent stays ignored in a started program, while a handler would
        // be reset. So setting it in the test process is how the program comes to find it ignored.
        ASSERT_EQ(sigaction(ignoredSig, &ignore, &previous), 0);
        const Outcome o = cli({"generate", (kData / "cli_long.vrl").string()}, [&](pid_t pid) {
            // The child has its own setting by now. The test process takes its old one back before
            // the checks, so the early return below leaves it restored as well.
            sigaction(ignoredSig, &previous, nullptr);
            // Values in the temporary file: the handlers are in place.
            if (waitForTemporary(pid, 1).empty()) return;
            const auto [ignored, caught] = ignoredAndCaught(pid);
            // Signal n is bit n - 1 of the mask: SIGINT, number 2, is 0x2 and SIGTERM, number 15,
            // is 0x4000.
            EXPECT_TRUE(ignored & bit(ignoredSig));
            EXPECT_FALSE(caught & bit(ignoredSig));
            for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
                if (sig == ignoredSig) continue;
                EXPECT_TRUE(caught & bit(sig)) << strsignal(sig);
            }
            // The first signal must do nothing. Were it handled, SIGTERM would come as the second
            // one, which ends the process at once, and the run could not report its cancellation.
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
    // `name` is where the output goes, `exists` whether that name is in the folder after SIGKILL.
    // The program cannot act on this signal, so what is found is the state it keeps up while it
    // runs.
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
        // Needed by two cases: as the file to be replaced, and as the taken name that sends
        // --no-overwrite on to Out0.bin.
        ASSERT_EQ(cli({"generate", (kData / "cli_byte65.vrl").string()}).status, 0);  // a finished Out.bin
        std::vector<std::string> args{"generate", (kData / "cli_long.vrl").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = cli(args, [&](pid_t pid) {
            // By then 1 MiB of values is on the disk, enough to be mistaken for a result if it
            // stood under the output name.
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
        // The temporary file starts with the output's name and a dot and ends in .part, so it can
        // be matched to its output.
        EXPECT_EQ(left[0].filename().string().rfind(c.name + ".", 0), 0u) << left[0];
        // Removed so that the next case finds one temporary file and not two.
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
            // Up to 10000 waits of 1 ms, at least 10 s in all, for the process to end by itself.
            for (int i = 0; i < 10000; ++i) {
                // With WNOHANG waitid() returns 0 for a child that is still running too; the id
                // left at 0 tells that from a child that has ended.
                info.si_pid = 0;
                // WNOWAIT leaves the child unreaped, so that the waitpid() in spawn() still gets
                // its exit status.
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
        // A run with a manifest has two temporary files. Whichever is seen with 64 KiB first will
        // do, as both show a run in progress.
        const Outcome o = cli({"generate", (kData / "cli_long.vrl").string(), "--manifest", name}, [&](pid_t pid) {
            if (!waitForTemporary(pid, 1 << 16).empty()) kill(pid, SIGTERM);
        });
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, cancelled("Out.bin"));
    }
    EXPECT_EQ(fs::read_symlink(dir / "link.jsonl"), "lines.txt");
    // Reached through the link, this file is emptied and kept, while own.jsonl, which the run made
    // itself, is gone.
    EXPECT_EQ(fs::file_size(dir / "lines.txt"), 0u);
    EXPECT_FALSE(fs::exists(dir / "own.jsonl"));
    EXPECT_FALSE(fs::exists(dir / "Out.bin"));
}

TEST_F(Cli, ParallelRunsThatNumberTheNameEachTakeTheirOwn) {
    // 262144 ints of 4 bytes make 1 MiB.
    const std::string alg = algorithm("mib.vrl", "Unsigned Int;;;Последовательный перебор;;;0;;;262143;;;1\r\n");
    ASSERT_EQ(cli({"generate", alg}).status, 0);  // Out.bin exists: the runs number the name
    const std::string expected = readFile(dir / "Out.bin");
    constexpr int kRuns = 16;
    std::vector<pid_t> pids;
    // The processes are started without waiting for one another, so they compete for the numbers;
    // cli() would run them one by one. The strings may be local: the new process has its own copy
    // of the arguments when posix_spawn() returns.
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
        // Which process gets which number depends on timing, so the notices are gathered in a set
        // and compared as a whole with the names Out0.bin to Out15.bin. A name taken twice would
        // make the set smaller and fail the comparison.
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
    // With 16 runs the highest number is 15; an Out16.bin would mean that a run had passed over a
    // free number.
    EXPECT_FALSE(fs::exists(dir / ("Out" + std::to_string(kRuns) + ".bin")));
    EXPECT_TRUE(filesEndingIn(".part").empty());
}

TEST_F(Cli, AnotherProgramChangingTheFileFailsTheRun) {
    // 512 MiB of doubles, stopped after its first MiB: a run that a busy
    // machine lets go on for a few hundred milliseconds before the stop is
    // still half-way. Its cases that are found out at the end write the file
    // to its end, which is then looked at by its size and its CRCs alone.
    constexpr std::uintmax_t kValues = 512u << 20;
    // From 0 to 33554431.5 by 0.5 there are 67108864 doubles of 8 bytes, 536870912 bytes in all.
    // That is kValues, which counts bytes and not values.
    const std::string alg = algorithm("doubles.vrl", "Double;;;Последовательный перебор;;;0;;;33554431.5;;;0.5\r\n");
    const std::string changed =
        "Файл Out.bin изменён другой программой во время создания: в нём уже не то, что было записано.\n";
    std::ofstream(dir / "victim.dat", std::ios::binary) << "victim bytes";
    // Where the two renaming cases put the run's own file; what then stands under the temporary
    // name is the foreign one.
    const fs::path impostor = dir / "moved.bin";
    const struct {
        const char* what;
        const char* crc;   // the option, or nullptr
        std::function<void(const fs::path& temporary)> change;
        bool placed;       // the damaged file is under the output name (a failed run's file)
    } cases[] = {
        {"cut by another process", nullptr,
         [&](const fs::path& t) {
             // truncate runs as a process of its own, so this change comes neither from the run
             // nor from the test.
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
             // Offset 100 lies in the first MiB, which is already written, inside the thirteenth
             // double (bytes 96 to 103). The length stays the same, so the size alone cannot show
             // the change.
             ASSERT_EQ(pwrite(fd, "XXXX", 4, 100), 4);
             close(fd);
         },
         true},
        {"renamed, a 12-byte file in its place", "--crc-begin",
         [&](const fs::path& t) {
             // A rename does not disturb an open file: the run goes on writing to the moved one,
             // while the temporary name now leads to 12 other bytes.
             fs::rename(t, impostor);
             std::ofstream(t, std::ios::binary) << "twelve bytes";
         },
         false},
        {"renamed, a link to another file in its place", "--crc-end",
         [&](const fs::path& t) {
             fs::rename(t, impostor);
             // Whoever opens the temporary file by its name now reaches victim.dat, so a CRC
             // written that way would change it; its bytes are checked below.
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
            // The process stands still during the change, so it can neither write to the file nor
            // look at it half-way through.
            kill(pid, SIGSTOP);
            if (!temporary.empty()) c.change(temporary);
            kill(pid, SIGCONT);
        });
        ASSERT_FALSE(temporary.empty());
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, changed);
        // A damaged file is still put under the output name, as what a failed run leaves. A
        // foreign file found in place of the temporary one is not, since its bytes are not the
        // run's.
        EXPECT_EQ(fs::exists(dir / "Out.bin"), c.placed);
        EXPECT_EQ(readFile(dir / "victim.dat"), "victim bytes");
        // Present after the two renaming cases. Both have a CRC option, so c.crc is not null where
        // it is made into a string below.
        if (fs::exists(impostor)) {
            // The run's own file, moved away, is complete; both CRCs went into it, not elsewhere.
            const std::uintmax_t size = fs::file_size(impostor);
            EXPECT_EQ(size, kValues + 8u);
            if (std::string(c.crc) == "--crc-begin") {
                EXPECT_EQ(readFile(temporary), "twelve bytes");
                const std::string head = readFile(impostor, 0, 8);
                EXPECT_NE(head, "00000000");
                // The first 8 characters are the CRC of what follows, so the crc command started
                // at offset 8 has to print the same digits.
                EXPECT_EQ(cli({"crc", impostor.string(), "--offset", "8"}).out, head + "\n");
            } else {
                const std::string tail = readFile(impostor, size - 8, 8);
                // The digits are cut off first; otherwise the CRC would be taken over the values
                // and its own text.
                fs::resize_file(impostor, size - 8);
                EXPECT_EQ(cli({"crc", impostor.string()}).out, tail + "\n");
            }
            // The foreign file or link under the temporary name; left there, the next case would
            // list it beside its own .part file.
            fs::remove(temporary);
        }
    }
}

TEST_F(Cli, AResultThatCannotBeWrittenFailsAndALostMessageNeverStopsARun) {
    std::ofstream(dir / "nine.bin", std::ios::binary) << "123456789";
    const std::vector<std::vector<std::string>> results{
        {"crc", "nine.bin"}, {"check", (kData / "cli_mixed.vrl").string()}, {"--help"}, {"--version"},
        {"generate", "--help"}};
    // Three ways for a stream to take nothing: no descriptor, no space (/dev/full answers as a
    // full disk does) and no reader.
    for (Stream s : {Stream::Closed, Stream::Full, Stream::BrokenPipe}) {
        SCOPED_TRACE(int(s));
        Spawn how;
        how.out = s;
        for (const auto& args : results) {
            SCOPED_TRACE(::testing::PrintToString(args));
            const Outcome o = spawn(args, how);
            // A write to a pipe without a reader raises SIGPIPE, which by default ends the process
            // without a word; 0 here shows that it did not, so the failure can be reported.
            EXPECT_EQ(o.signal, 0);
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.err.rfind("vertulan-cli: не удалось записать в стандартный вывод (", 0), 0u) << o.err;
        }
        // Messages on a stream that takes nothing: the run ends as it would have.
        how = {};
        // `how` has just been reset, so stdout goes to a file again and stderr alone is the bad
        // stream.
        how.err = s;
        Outcome o = spawn({"generate", (kData / "cli_byte65.vrl").string(), "--crc-end", "-o", "m.bin"}, how);
        EXPECT_EQ(o.signal, 0);
        EXPECT_EQ(o.status, 0);
        // With descriptor 2 closed, the next file a process opens can get that number, and
        // messages meant for stderr would then land in it. The exact bytes show that none did.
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

    // check goes on to list all five problems, where generate stops at the first for the same
    // file.
    o = cli({"check", (kData / "cli_problems.vrl").string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err,
              "Количество ОТкрытий цикла больше количества ЗАкрытий цикла (на 1). Сохранение файла отменено.\n"
              "Конец цикла (блок №1) стоит раньше открытия цикла. Сохранение файла отменено.\n"
              "Количество повторов цикла (2.5), блок №2, должно быть целым числом от 0 до 2147483647. Сохранение "
              "файла отменено.\n"
              "Шаг равен 0, блок №3. Сохранение файла отменено.\n"
              "Несоответствие типа данных (Signed Char) и числа (300), блок №4.\n");
    // Five problems, one for each message on stderr; 2 openings less 1 closing leave 1 open.
    EXPECT_NE(o.out.find("Блоков: 6, открытий цикла: 2, закрытий цикла: 1, не закрыто: 1\nОшибок: 5\n"),
              std::string::npos);
    // spawn() has already removed its two stream files, so the folder can be compared with an
    // empty one.
    EXPECT_TRUE(fs::is_empty(dir));  // nothing written

    std::ofstream(dir / "empty.vrl").close();
    // A file without blocks counts as a problem with a message of its own, not as a list of zero
    // blocks in order.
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
    // The fourth line is in order and gets no message: three problems for four blocks, numbered
    // from 0.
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
    // The same demo in its own encoding gives no message, so the complaint above comes from the
    // encoding and not from the blocks.
    EXPECT_EQ(cli({"check", (fs::path(VERTULAN_SOURCE_DIR) / "examples/demo.vrl").string()}).err, "");
}

// Computed fields: check lists every fault of their records and ranges in
// table order, and that the run does not write them yet; generate and
// describe refuse the algorithm before they write anything.
TEST_F(Cli, ComputedFieldsAreCheckedAndRefusedBeforeAnythingIsWritten) {
    const std::string file = algorithm(
        "computed.vrl",
        "Word;;;Фиксированное значение;;;2339\r\n"
        "Word;;;Длина;;;2;;;4;;;-1\r\n"
        "Начало ЦИКЛа;;;(без метода);;;3\r\n"
        "Byte;;;Контрольная сумма;;;XOR-8;;;0;;;3\r\n"
        "Конец ЦИКЛа;;;(без метода);;;0\r\n"
        "DWord;;;Контрольная сумма;;;CRC-16/MODBUS;;;0;;;4\r\n"
        "AnsiString;;;Длина;;;0;;;0;;;0\r\n"
        "Word;;;Контрольная сумма;;;CRC-16/CCITT-FALSE;;;0;;;6\r\n");
    const std::string notYet = ", пока не записывается: файл с контрольными суммами и длинами эта версия программы "
                               "не создаёт. Сохранение файла отменено.\n";
    Outcome o = cli({"check", file});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err,
              "Способ заполнения (Длина), блок №1" + notYet +
                  "Диапазон блоков (0-3), блок №3, разрезает цикл: в нём начало цикла (блок №2), а его конец (блок "
                  "№4) - вне диапазона. Сохранение файла отменено.\n"
                  "Алгоритм контрольной суммы CRC-16/MODBUS даёт 2 байта, а тип данных (DWord), блок №5, занимает 4 "
                  "байта. Сохранение файла отменено.\n"
                  "Способ заполнения (Длина) пишет целое число, а тип данных (AnsiString), блок №6, не целый. "
                  "Сохранение файла отменено.\n"
                  "Способ заполнения (Контрольная сумма), блок №7" + notYet);
    EXPECT_NE(o.out.find("Ошибок: 5\n"), std::string::npos) << o.out;

    o = cli({"generate", file, "-o", "out.bin", "--manifest", "out.jsonl"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Способ заполнения (Длина), блок №1" + notYet);
    o = cli({"describe", file, "-o", "out.ksy"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(fs::directory_iterator(dir)->path().filename(), "computed.vrl");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// What a run reads in silence is a warning with the block's number and what
// the run uses, counted apart from the errors; the exit status follows the
// errors alone unless --strict makes the warnings fail the check too.
TEST_F(Cli, CheckWarnsOfWhatARunReadsInSilence) {
    const std::string w = "Предупреждение: блок №";
    const struct {
        const char* lines;  // UTF-8, CR LF between them
        std::string warnings;
        std::string errors = "";
    } cases[] = {
        // Number texts read as the number at their beginning, or 0.
        {"Byte;;;Счётчик;;;abc;;;1", w + "0: начало счётчика «abc» читается как 0.\n"},
        {"Byte;;;Фиксированное значение;;;0x10", w + "0: значение «0x10» читается как 0.\n"},
        {"Byte;;;Фиксированное значение;;;12abc", w + "0: значение «12abc» читается как 12.\n"},
        {"Double;;;Последовательный перебор;;;0,5;;;2;;;0.5", w + "0: начало перебора «0,5» читается как 0.\n"},
        {"Double;;;Последовательный перебор;;;0;;;2;;;0,5", w + "0: шаг перебора «0,5» читается как 0.\n",
         "Шаг равен 0, блок №0. Сохранение файла отменено.\n"},
        {"AnsiString;;;Строка символов;;;ab;;;3x\r\nByte;;;Произвольно чисел/символов;;;-",
         w + "0: число повторов строки «3x» читается как 3.\n" + w + "1: количество значений «-» читается как 0.\n"},
        {"Double;;;Счётчик;;;1;;;1e-3x", w + "0: шаг счётчика «1e-3x» читается как 0.001.\n"},
        {"Float;;;Функция;;;синус;;;1;;;0;;;12,5;;;0", w + "0: период функции «12,5» читается как 12.\n"},
        {"Float;;;Функция;;;пила;;;1;;;0;;;8;;;0;;;0,1", w + "0: шум функции «0,1» читается как 0.\n"},
        // Fields after the values.
        {"Byte;;;Фиксированное значение;;;5;;;7", w + "0: поле «7» после значений не читается.\n"},
        {"Byte;;;Функция;;;меандр;;;1;;;1;;;8;;;0;;;0;;;x", w + "0: поле «x» после значений не читается.\n"},
        {"Начало ЦИКЛа;;;(без метода);;;2;;;x;;;y\r\nByte;;;Фиксированное значение;;;1\r\n"
         "Конец ЦИКЛа;;;(без метода);;;0;;;9",
         w + "0: поля «x», «y» после значений не читаются.\n" + w + "2: поле «9» после значений не читается.\n"},
        // A symbol string loses the blanks at its ends.
        {"AnsiString;;;Строка символов;;;fmt ;;;1", w + "0: строка символов «fmt » пишется без пробелов по краям: «fmt».\n"},
        {"String;;;Строка символов;;;  a b\t;;;2", w + "0: строка символов «  a b\t» пишется без пробелов по краям: «a b».\n"},
        {"  ; ;;;Строка символов;;; x;;;2", w + "0: строка символов « x» пишется без пробелов по краям: «x».\n",
         "Тип данных () не распознан, блок №0.\n"},
        // Iterations whose step is lost in the precision of their sums never end.
        {"Double;;;Последовательный перебор;;;4611686018427387000;;;4611686018427388000;;;0.25",
         w + "0: шаг «0.25» теряется в точности сумм у значения 4611686018427387904: перебор не кончается и пишет "
             "это значение до предела размера файла (2147483647 байтов).\n"},
        {"Signed __Int64;;;Последовательный перебор;;;9000000000000000000;;;9000000000000001000;;;0.25",
         w + "0: шаг «0.25» теряется в точности сумм у значения 9000000000000000000: перебор не кончается и пишет "
             "это значение до предела размера файла (2147483647 байтов).\n"},
        // Read as they stand: no warning.
        {"Double;;;Фиксированное значение;;;-1.5\r\nByte;;;Фиксированное значение;;;+5\r\n"
         "Double;;;Фиксированное значение;;;1e3\r\nDouble;;;Последовательный перебор;;;0;;;1;;;0.001\r\n"
         "Signed __Int64;;;Последовательный перебор;;;9000000000000000000;;;9000000000000001000;;;1\r\n"
         "Double;;;Последовательный перебор;;;4611686018427387000;;;4611686018427387904;;;0.25\r\n"
         "  AnsiString;;;Строка символов;;;fmt;;;1;;;  \r\n"
         "Float;;;Функция;;;синус;;;1;;;0;;;12.5;;;0\r\nFloat;;;Функция;;;синус;;;1;;;0;;;8;;;-45;;;0.5",
         "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        const std::string alg = algorithm("warned.vrl", std::string(c.lines) + "\r\n");
        const std::size_t count = std::size_t(std::count(c.warnings.begin(), c.warnings.end(), '\n'));
        for (const bool strict : {false, true}) {
            std::vector<std::string> args{"check", alg};
            if (strict) args.push_back("--strict");
            const Outcome o = cli(args);
            EXPECT_EQ(o.err, c.errors + c.warnings);
            const std::string tail = (c.errors.empty() ? std::string("Ошибок нет.\n") : std::string("Ошибок: 1\n")) +
                                     (count ? "Предупреждений: " + std::to_string(count) + "\n" : std::string());
            EXPECT_TRUE(o.out.size() >= tail.size() && o.out.compare(o.out.size() - tail.size(), tail.size(), tail) == 0)
                << o.out;
            EXPECT_EQ(o.status, !c.errors.empty() || (strict && count) ? 1 : 0);
        }
    }
}

// The project's examples are read as they stand.
TEST_F(Cli, TheExamplesGiveNoWarning) {
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(VERTULAN_SOURCE_DIR) / "examples")) {
        if (e.path().extension() != ".vrl") continue;
        SCOPED_TRACE(e.path().string());
        const Outcome o = cli({"check", "--strict", e.path().string()});
        EXPECT_EQ(o.out.find("Предупрежд"), std::string::npos);
        EXPECT_EQ(o.err.find("Предупрежд"), std::string::npos) << o.err;
        // Computed fields are refused while the run does not write them.
        if (o.err.find("пока не записывается") != std::string::npos) continue;
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "");
    }
}

TEST_F(Cli, BlocksLeftOutOfALongFileMakeGenerateExitWithOne) {
    std::ofstream f(dir / "long.vrl", std::ios::binary);
    // One line more than the 10000 blocks that are loaded.
    for (int i = 0; i < 10001; ++i) f << "Byte;;;" << utf8_to_cp1251("Фиксированное значение") << ";;;1\r\n";
    // The stream lives on until the end of the test, so the file has to be closed by hand before
    // the program reads it; otherwise its last lines could still be in the buffer.
    f.close();
    const Outcome o = cli({"generate", "long.vrl", "-o", "x.bin"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("больше 10000 блоков"), std::string::npos) << o.err;
    // One byte for each block kept: the file is made from the first 10000, yet the status is 1
    // because a block was left out.
    EXPECT_EQ(fs::file_size(dir / "x.bin"), 10000u);
}

TEST_F(Cli, CrcOfAFile) {
    std::ofstream(dir / "nine.bin", std::ios::binary) << "123456789";
    // CBF43926 is the well-known check value of CRC-32 for these nine digits.
    EXPECT_EQ(cli({"crc", "nine.bin"}).out, "CBF43926\n");
    EXPECT_EQ(cli({"crc", "nine.bin", "--offset", "0"}).out, "CBF43926\n");
    // An offset equal to the length leaves no bytes, and the CRC-32 of nothing is 0.
    EXPECT_EQ(cli({"crc", "--offset", "9", "nine.bin"}).out, "00000000\n");
    // Offsets past the end are not errors. 4294967296 is 2^32: cut to 32 bits it would become 0
    // and give CBF43926. The last one is the largest signed 64-bit number, where adding anything
    // would overflow.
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
    // A pipe cannot seek, so the offset has to be read past: the "x" is dropped and the CRC is
    // again that of the nine digits.
    const Outcome piped = cli({"crc", "pipe", "--offset", "1"}, [&](pid_t) {
        // Opening a pipe for writing waits until the program has opened it for reading. The stream
        // is closed at the end of the statement, which gives the program its end of file.
        std::ofstream(dir / "pipe", std::ios::binary) << "x123456789";
    });
    EXPECT_EQ(piped.out, "CBF43926\n");
    EXPECT_EQ(cli({"crc", "."}).status, 1);
}

TEST_F(Cli, OptionsFollowTheGetoptConventions) {
    const std::string alg = (kData / "cli_byte65.vrl").string();
    // Values joined or apart, long names abbreviated, options before or after the file.
    const struct {
        // The cases cover a short option joined to its value, a long one with "=" or with the
        // value apart, and --crc-b, which is enough to mean --crc-begin.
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
    // Without "--" the same name is read as options, which is a usage error and not a missing
    // file.
    EXPECT_EQ(cli({"crc", "-nine.bin"}).status, 2);

    // Usage errors name the option as it was written.
    const struct {
        // `why` is what follows the program's name in the first line. --crc fits --crc-begin and
        // --crc-end alike, so it is refused in the same words as an unknown option.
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
        // Compared as a beginning, with the line end included: the reason is the whole first line,
        // and other text may follow it.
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
        // Help wins over incomplete arguments: "generate" has no file here, and the status is
        // still 0.
        o = cli(args);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out.rfind("Использование:", 0), 0u);
        EXPECT_EQ(o.err, "");
    }

    const std::string alg = (kData / "cli_byte65.vrl").string();
    // Status 2 stands for a command line that cannot be used, as against 1 for a run or an input
    // that failed. The first entry is a call without arguments.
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
    // Several of these command lines name a valid algorithm and no other output, so a run started
    // in spite of the error would have left this file.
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
    // The note about the CRC fields goes to stderr and leaves the status at 0, so the layout on
    // stdout is not mixed with messages and can be piped on.
    EXPECT_EQ(o.err, "Kaitai Struct не вычисляет CRC-32: поля CRC32 читаются, но не проверяются.\n");
    // Kept from stdout, to be compared with what -o writes for the same arguments.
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
    // A run leaves out the block whose value does not fit, so the layout must have no field for
    // it; one would shift the reading of what follows.
    EXPECT_EQ(readFile(dir / "limits.ksy").find("block_1\n"), std::string::npos);

    // What a run refuses gets no layout.
    std::ofstream(dir / "open.vrl", std::ios::binary) << utf8_to_cp1251("Начало ЦИКЛа;;;(без метода);;;2\r\nByte;;;Фиксированное значение;;;1\r\n");
    o = cli({"describe", (dir / "open.vrl").string(), "-o", "open.ksy"});
    EXPECT_EQ(o.status, 1);
    // Compared with what check itself prints, so the two commands have to word the refusal alike.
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
    // The last record ends with a line break as well, so a reader that goes line by line can tell
    // a complete line from one cut short.
    EXPECT_EQ(manifest.back(), '\n');
}

// ---------------------------------------------------------------- replacing files
//
// Under the output name (and the manifest's and the layout's) there is the
// old file untouched, the new one complete, or after a cancel an empty file or
// none; a replaced file keeps what it was to the system, or is written in place.

constexpr uid_t kNobody = 65534;
// kAsNobody repeats both ids as text for setpriv. They have to agree, or the checks of owner and
// group would look for another user than the one who ran the program.
constexpr gid_t kNogroup = 65534;

// Starts the program as the user nobody.
const std::vector<std::string> kAsNobody{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

// A missing file is recorded as a failure and gives a zeroed structure, so the test goes on; an
// owner of 0 in it would look like root.
struct stat statOf(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) ADD_FAILURE() << "no file " << p;
    return st;
}

// The ints from..to as a run writes them.
std::string intsOf(std::int32_t from, std::int32_t to) {
    std::string s;
    // Bytes in the machine's own order, 4 for each number: 0 to 9999 makes 40000 bytes. `to` has
    // to stay below the largest int, or the counter would overflow.
    for (std::int32_t i = from; i <= to; ++i) s.append(reinterpret_cast<const char*>(&i), 4);
    return s;
}

// An access list that gives nobody read and write: the system's own form of
// it (version 2; user, user nobody, group, mask, other).
std::string aclGivingNobody() {
    // Copied as raw memory, so the layout matters: 2 + 2 + 4 bytes without padding. Five entries
    // take 40 bytes after the head of 4, which makes 44.
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const Entry entries[] = {{0x01, 6, 0xFFFFFFFFu}, {0x02, 6, kNobody}, {0x04, 4, 0xFFFFFFFFu},
                             {0x10, 6, 0xFFFFFFFFu}, {0x20, 0, 0xFFFFFFFFu}};
    std::string bytes(4, '\0');
    // The version goes into the first byte of the 4-byte head, lowest byte first.
    bytes[0] = 2;
    bytes.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return bytes;
}

std::string aclOf(const fs::path& p) {
    std::string bytes(256, '\0');
    const ssize_t n = ::getxattr(p.c_str(), "system.posix_acl_access", bytes.data(), bytes.size());
    // A file without a list, or a file system that has none, gives an empty string, which differs
    // from the list a test has set. 256 bytes are ample for the 44 of that list.
    bytes.resize(n < 0 ? 0 : std::size_t(n));
    return bytes;
}

// Every extended attribute of a file (its access list among them), by name.
std::map<std::string, std::string> attributesOf(const fs::path& p) {
    std::map<std::string, std::string> found;
    std::string names(65536, '\0');
    const ssize_t n = ::listxattr(p.c_str(), names.data(), names.size());
    for (std::size_t at = 0; n > 0 && at < std::size_t(n); at = names.find('\0', at) + 1) {
        const std::string name = names.c_str() + at;
        std::string value(65536, '\0');
        const ssize_t size = ::getxattr(p.c_str(), name.c_str(), value.data(), value.size());
        value.resize(size < 0 ? 0 : std::size_t(size));
        found[name] = value;
    }
    return found;
}

bool setAttribute(const fs::path& p, const std::string& name, const std::string& value) {
    return ::setxattr(p.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

// The flags chattr sets (FS_IMMUTABLE_FL, FS_APPEND_FL, ...); -1 where the
// file system keeps none.
int flagsOf(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = -1;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = -1;
    if (fd >= 0) ::close(fd);
    return flags;
}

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

// What a file is to the system besides its bytes, and its bytes.
struct FileState {
    ino_t inode = 0;
    nlink_t links = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    int flags = 0;
    std::map<std::string, std::string> attributes;
    std::string bytes;
};

FileState stateOf(const fs::path& p) {
    const struct stat st = statOf(p);
    return {st.st_ino, st.st_nlink, st.st_uid, st.st_gid, mode_t(st.st_mode & 07777), flagsOf(p), attributesOf(p),
            readFile(p)};
}

// All that a replaced file keeps: links, owner, group, rights, flags and
// extended attributes (its access list among them).
void expectKept(const FileState& before, const FileState& after) {
    EXPECT_EQ(after.links, before.links);
    EXPECT_EQ(after.uid, before.uid);
    EXPECT_EQ(after.gid, before.gid);
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(after.flags, before.flags);
    EXPECT_EQ(after.attributes, before.attributes);
}

// The names in a folder, with the bytes of its small files (the size of a
// larger one).
std::map<std::string, std::string> contentsOf(const fs::path& folder) {
    std::map<std::string, std::string> found;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        std::string& what = found[e.path().filename().string()];
        if (!e.is_regular_file())
            what = "<other>";
        else if (e.file_size() > 4096)
            what = "<" + std::to_string(e.file_size()) + " bytes>";
        else
            what = readFile(e.path());
    }
    return found;
}

// The run's temporaries in a folder: ".part" files and the hidden ones of a
// whole-file write (".NAME.XXXXXX").
std::vector<fs::path> temporariesIn(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        const std::string n = e.path().filename().string();
        if ((n.size() > 5 && n.compare(n.size() - 5, 5, ".part") == 0) || (n[0] == '.' && n.rfind(".std", 0) != 0))
            found.push_back(e.path());
    }
    return found;
}

// Waits until a file in `folder` whose name ends in `tail` holds `bytes`;
// its path, or empty (the process ended) after 10 s.
fs::path waitForFileIn(pid_t pid, const fs::path& folder, const std::string& tail, std::uintmax_t bytes) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
            const std::string n = e.path().filename().string();
            if (n.size() >= tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0 &&
                fs::file_size(e.path(), ec) >= bytes && !ec)
                return e.path();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ADD_FAILURE() << "no file *" << tail << " of " << bytes << " bytes in " << folder;
    kill(pid, SIGKILL);
    return {};
}

// A file capability (version 2: CAP_NET_BIND_SERVICE permitted and effective).
std::string aCapability() {
    const std::uint32_t words[] = {0x02000001u, 1u << 10, 0, 0, 0};
    return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

// A small ext4 file system of its own, mounted in the scratch folder: the
// flags chattr sets, user.* attributes and a full disk behave there as on a
// user's disk, whatever file system holds the scratch folder.
class Ext4 {
public:
    Ext4(const fs::path& scratch, int mebibytes) : image_(scratch / "ext4.img"), at_(scratch / "ext4") {
        fs::create_directory(at_);
        if (::geteuid() != 0) {
            why_ = "a file system of its own needs root";
            return;
        }
        std::ofstream(image_).close();
        fs::resize_file(image_, std::uintmax_t(mebibytes) << 20);
        const std::string quiet = " >/dev/null 2>&1";
        if (std::system(("PATH=$PATH:/sbin:/usr/sbin mkfs.ext4 -q -F -m 0 '" + image_.string() + "'" + quiet).c_str()) != 0) {
            why_ = "mkfs.ext4 (e2fsprogs) cannot make a file system here";
            return;
        }
        if (std::system(("mount -o loop '" + image_.string() + "' '" + at_.string() + "'" + quiet).c_str()) != 0) {
            why_ = "no loop device can be mounted here";
            return;
        }
        mounted_ = true;
        fs::remove_all(at_ / "lost+found");
    }
    ~Ext4() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    // Empty when it is mounted; otherwise why not.
    const std::string& why() const { return why_; }
    const fs::path& at() const { return at_; }
    // Fills the disk until `left` bytes remain free.
    void leave(std::uintmax_t left) {
        struct statvfs vs {};
        ASSERT_EQ(::statvfs(at_.c_str(), &vs), 0);
        const std::uintmax_t free = std::uintmax_t(vs.f_bavail) * vs.f_frsize;
        ASSERT_GT(free, left);
        const int fd = ::open((at_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::posix_fallocate(fd, 0, off_t(free - left)), 0);
        ::close(fd);
    }

private:
    fs::path image_, at_;
    std::string why_;
    bool mounted_ = false;
};

// Whether another user can reach a file: every folder above it lets others
// through.
bool othersReach(const fs::path& file) {
    for (fs::path p = fs::absolute(file).parent_path(); !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
        if (p == p.root_path()) break;
    }
    return true;
}

class Replacing : public Cli {
protected:
    void SetUp() override {
        Cli::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "files of other users need root";
        openToOthers(dir);
        // What the program reads when it runs as another user lies in the
        // scratch folder: a checkout in a private folder (mode 0700, as in a
        // home folder) is out of that user's reach.
        const fs::path own = dir / "program";
        fs::create_directory(own);
        fs::permissions(own, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        fs::copy_file(VERTULAN_CLI, own / "vertulan-cli");
        program = own / "vertulan-cli";
        if (!othersReach(program)) GTEST_SKIP() << "the scratch folder " << dir << " is out of other users' reach";
        ints = algorithm("ints.vrl", "Signed Int;;;Последовательный перебор;;;0;;;9999;;;1\n");
    }
    static void openToOthers(const fs::path& folder) {
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    }
    // A fixture of tests/data copied where the program can read it whoever it runs as.
    std::string data(const std::string& name) const {
        const fs::path copy = dir / "program" / name;
        if (!fs::exists(copy)) fs::copy_file(kData / name, copy);
        return copy.string();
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
        openToOthers(dir);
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
    const Outcome o = cli({"generate", data("cli_long.vrl")}, [&](pid_t pid) {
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
    const Outcome o = spawn({"generate", data("cli_long.vrl"), "-o", file.string()}, how);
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
    // File names are limited in bytes, commonly to 255. These have 246 + 4 = 250 and, with 2 bytes
    // for a Cyrillic letter, 240 + 4 = 244, which leaves 5 and 11 bytes for what a temporary name
    // adds.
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
        // Whatever is cut from the name is cut after its first 200 bytes, so the temporary file
        // can still be matched to its output.
        EXPECT_EQ(part.substr(0, 200), name.substr(0, 200));
        // Killed: no values under the name (the old file was emptied as the run began).
        EXPECT_EQ(fs::file_size(dir / name), 0u);
        for (const fs::path& p : filesEndingIn(".part")) fs::remove(p);
        const std::string bytes = intsOf(0, 9999);
        const std::string ints = algorithm("ints.vrl", "Signed Int;;;Последовательный перебор;;;0;;;9999;;;1\n");
        // After the killed run a full one has to succeed under the same long name, over the empty
        // file left there.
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
    // This cycle does hold a block, but one that draws 0 numbers, so a pass writes nothing all the
    // same.
    const std::string drawsNone = algorithm("none.vrl",
                                            "Начало ЦИКЛа;;;(без метода);;;2147483647\n"
                                            "Unsigned Int;;;Произвольно чисел/символов;;;0\n"
                                            "Конец ЦИКЛа;;;(без метода)\nByte;;;Фиксированное значение;;;5\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"generate", nested, "--manifest", "m.jsonl"},
          std::vector<std::string>{"generate", drawsNone, "--seed", "1"},
          std::vector<std::string>{"generate", drawsNone, "--seed", "1", "--manifest", "m.jsonl"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        // Cleared when the time is up, so that a run which had to be killed is reported as one
        // that did not end.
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
        // The one byte comes from the block after the cycles: the empty passes are cut short, not
        // the rest of the algorithm.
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
                // Equality and not "at least": the CRC adds 8 bytes at the end, so this size means
                // that the values are complete and the digits are still missing.
                if (fs::file_size(p, ec) == (std::uintmax_t(1) << 29) && !ec) {
                    kill(pid, SIGSTOP);
                    stopped = true;
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        // Sent to a stopped process, the signal waits and is delivered when SIGCONT lets it go on.
        // If the size was not seen in time, the run is cancelled just the same and the assertion
        // below reports it.
        kill(pid, SIGINT);
        kill(pid, SIGCONT);
    });
    ASSERT_TRUE(stopped);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, cancelled("Out.bin"));
    // The plain file that stood under the name is gone after the cancel. In the test of signals
    // the name is a link, and there link and emptied target both stay.
    EXPECT_FALSE(fs::exists(dir / "Out.bin"));
    EXPECT_TRUE(filesEndingIn(".part").empty());
}

TEST_F(Cli, LimitsOfTheShellAreFailuresWithAMessageNotACrash) {
    // ulimit -f: the write past it fails as on a full disk.
    std::ofstream(dir / "Out.bin") << "old";
    Spawn limited;
    // 1024 blocks of 512 bytes are 524288 bytes. Unlike in FailuresExitWithOne the shell sets no
    // trap for SIGXFSZ, whose default action ends the process, so the program itself has to see to
    // it that the write fails instead.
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
    // 17500000 ints make 70000000 bytes. This run without a limit gives the bytes that the limited
    // one has to equal.
    ASSERT_EQ(cli({"generate", frames, "-o", "plain.bin", "--crc-end"}).status, 0);
    // The unit is KiB: about 41 million bytes of address space, less than the file has, so the
    // file cannot be held or mapped as a whole.
    limited.before = {"sh", "-c", "ulimit -v 40000; exec \"$0\" \"$@\""};
    o = spawn({"generate", frames, "--crc-end"}, limited);
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(o.status, 0) << o.err;
    // EXPECT_TRUE on the comparison, because EXPECT_EQ would print both strings of 70 MB on a
    // failure.
    EXPECT_TRUE(readFile(dir / "Out.bin") == readFile(dir / "plain.bin"));
    limited.before = {"sh", "-c", "ulimit -v 20000; exec \"$0\" \"$@\""};
    o = spawn({"crc", "Out.bin"}, limited);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, cli({"crc", "Out.bin"}).out);
    fs::remove(dir / "Out.bin");
    fs::remove(dir / "plain.bin");

    {
        std::ofstream huge(dir / "huge.vrl", std::ios::binary);
        // 104857600 digits in a single value. The inner scope closes the file before check reads
        // it.
        huge << "Byte;;;Фиксированное значение;;;" << std::string(100 << 20, '1') << "\r\n";
    }
    // 300000 KiB are about 293 MiB, less than three copies of that line. The program runs out of
    // memory on it and has to end with a message and status 1, not by a signal.
    limited.before = {"sh", "-c", "ulimit -v 300000; exec \"$0\" \"$@\""};
    o = spawn({"check", "huge.vrl"}, limited);
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("недостаточно памяти"), std::string::npos) << o.err.substr(0, 400);
}

TEST_F(Cli, NoOutputIsAnotherOutputOrItsOwnInput) {
    // Files are compared, not names; every refusal leaves every file as it was.
    const std::string alg = (dir / "alg.vrl").string();
    // A copy, since several cases name the algorithm as an output and a refusal that failed would
    // overwrite the fixture.
    fs::copy_file(kData / "cli_byte65.vrl", alg);
    const std::string algBytes = readFile(alg);
    const struct {
        const char* what;
        std::function<void()> setup;
        std::vector<std::string> args;
        // 2 where the clash can be told from the arguments and the files they lead to; 1 where the
        // run itself finds it, as with a name that is numbered first, a folder that is missing or
        // a target that is no regular file.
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
        // `sublink` is a link to `dir` itself; remove() takes away the link and not the folder
        // behind it. Names that are not there are passed over.
        for (const char* name : {"out.bin", "m.jsonl", "sublink", "out0.bin"}) fs::remove(dir / name);
        c.setup();
        std::map<std::string, std::string> before;
        // A picture of the folder, from name to contents. is_regular_file() follows links, so a
        // link to a file is entered with the bytes of that file, and a link that leads nowhere
        // with a fixed word.
        for (const fs::directory_entry& e : fs::directory_iterator(dir))
            before[e.path().filename().string()] = fs::is_regular_file(e) ? readFile(e.path()) : "<other>";
        const Outcome o = cli(c.args);
        EXPECT_EQ(o.status, c.status);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        std::map<std::string, std::string> after;
        for (const fs::directory_entry& e : fs::directory_iterator(dir))
            after[e.path().filename().string()] = fs::is_regular_file(e) ? readFile(e.path()) : "<other>";
        // Equal maps mean that no file was added, removed or changed, which covers a forgotten
        // temporary file too.
        EXPECT_EQ(after, before);
        EXPECT_EQ(readFile(alg), algBytes);
    }
}

TEST_F(Cli, TheManifestAndTheLayoutAreReplacedWholeOrNotAtAll) {
    // --manifest /dev/stdout appending to a file: refused, the file as it was.
    std::ofstream(dir / "log.txt") << "earlier lines\n";
    Spawn appending;
    // The >> of the shell takes the place of the stream file set up by spawn(), so /dev/stdout
    // leads to log.txt, opened for appending.
    appending.before = {"sh", "-c", "exec \"$0\" \"$@\" >> log.txt"};
    Outcome o = spawn({"generate", (kData / "cli_byte65.vrl").string(), "--manifest", "/dev/stdout"}, appending);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(readFile(dir / "log.txt"), "earlier lines\n");
    // describe -o /dev/stdout appends there as a stream.
    o = spawn({"describe", (kData / "cli_byte65.vrl").string(), "-o", "/dev/stdout"}, appending);
    EXPECT_EQ(o.status, 0) << o.err;
    // The earlier lines stay in front and the layout follows them; a file replaced or cut would
    // have lost them.
    EXPECT_EQ(readFile(dir / "log.txt").rfind("earlier lines\nmeta:", 0), 0u);

    // A killed run leaves no manifest under its name, only its temporary.
    std::ofstream(dir / "m.jsonl") << "old lines\n";
    o = cli({"generate", (kData / "cli_long.vrl").string(), "--manifest", "m.jsonl"}, [&](pid_t pid) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::error_code ec;
        while (std::chrono::steady_clock::now() < until) {
            // waitForTemporary() would not do: this run has two .part files, and the one meant is
            // the manifest's, known by its beginning "m.jsonl.". The size is asked for before `ec`
            // is looked at, since an error gives the largest number.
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
    // The old lines went when the run began, and the new ones are in the temporary file, so a
    // reader of this name finds no half manifest.
    EXPECT_EQ(fs::file_size(dir / "m.jsonl"), 0u);

    // describe -o on a full disk keeps the old layout.
    const fs::path mnt = dir / "small";
    fs::create_directory(mnt);
    // A skip at this point does not undo the checks above; a failure in them is still reported.
    if (::geteuid() != 0 || ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    std::ofstream(mnt / "d.ksy") << "old layout\n";
    // The filler takes 60 of the 64 KiB and the old layout part of the rest, so there is no room
    // for the new layout beside them.
    std::ofstream(mnt / "filler") << std::string(60 * 1024, 'x');
    o = cli({"describe", (kData / "kaitai_types.vrl").string(), "-o", (mnt / "d.ksy").string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(readFile(mnt / "d.ksy"), "old layout\n");
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(mnt)) (void)entry, ++files;
    // The old layout and the filler: the failed run has removed its temporary file.
    EXPECT_EQ(files, 2u);
    ::umount(mnt.c_str());
}

// ------------------------------------------------- what every writer keeps
//
// The rule is one for the run's output, its manifest and the layout (and
// for the algorithm save and Settings.ini, which the window writes): the old
// file as it was, or the new one with all that the old one was to the system.

// The writers of a whole file as the command line runs them, each on `file`.
struct Writer {
    const char* what;
    std::function<std::vector<std::string>(const std::string& file)> args;
    std::string refused;  // the message of a refused file: "%s" for its name, "%r" for the reason
};

std::string filled(std::string text, const std::string& name, const std::string& reason) {
    text.replace(text.find("%s"), 2, name);
    text.replace(text.find("%r"), 2, reason);
    return text;
}

class Writers : public Replacing {
protected:
    void SetUp() override {
        Replacing::SetUp();
        if (IsSkipped()) return;
        layoutOf = data("cli_byte65.vrl");
    }
    std::vector<Writer> writers(const std::string& output) const {
        return {
            {"generate -o", [this](const std::string& f) { return std::vector<std::string>{"generate", ints, "-o", f}; },
             "Файл %s нельзя перезаписать (%r). Создание файла отменено.\n"},
            {"generate --manifest",
             [this, output](const std::string& f) {
                 return std::vector<std::string>{"generate", ints, "-o", output, "--manifest", f};
             },
             "Файл манифеста %s нельзя перезаписать (%r). Создание файла отменено.\n"},
            {"describe -o",
             [this](const std::string& f) { return std::vector<std::string>{"describe", layoutOf, "-o", f}; },
             "Файл %s не удалось записать (%r).\n"},
        };
    }
    std::string layoutOf;
};

TEST_F(Writers, AttributesGoWithTheNewFileOrTheFileIsWrittenInPlace) {
    Ext4 disk(dir, 64);
    if (!disk.why().empty()) GTEST_SKIP() << disk.why();
    const fs::path folder = disk.at() / "w", file = folder / "f.dat";
    const struct {
        const char* what;
        bool asNobody;
        bool capability;  // the file has one
        bool inPlace;     // its attributes cannot all go with a new file
    } cases[] = {
        {"user attributes, written by root", false, false, false},
        {"user attributes and a capability, written by root", false, true, false},
        {"user attributes, written by their owner", true, false, false},
        {"a capability its owner cannot give a new file", true, true, true},
    };
    for (const Writer& w : writers((folder / "o.bin").string()))
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(w.what) + ": " + c.what);
            fs::remove_all(folder);
            fs::create_directory(folder);
            std::ofstream(file) << "old";
            if (c.asNobody) {
                ASSERT_EQ(::chown(folder.c_str(), kNobody, kNogroup), 0);
                ASSERT_EQ(::chown(file.c_str(), kNobody, kNogroup), 0);
            }
            ASSERT_TRUE(setAttribute(file, "user.origin", "probe"));
            ASSERT_TRUE(setAttribute(file, "user.empty", ""));
            if (c.capability) {
                ASSERT_TRUE(setAttribute(file, "security.capability", aCapability()));
            }
            const FileState before = stateOf(file);
            Spawn how;
            if (c.asNobody) how.before = kAsNobody;
            const Outcome o = spawn(w.args(file.string()), how);
            EXPECT_EQ(o.status, 0) << o.err;
            const FileState after = stateOf(file);
            EXPECT_NE(after.bytes, "old");
            EXPECT_EQ(after.inode == before.inode, c.inPlace);
            FileState kept = before;
            // A write takes the capability off, as writing there directly does.
            if (c.inPlace) kept.attributes.erase("security.capability");
            expectKept(kept, after);
            EXPECT_TRUE(temporariesIn(folder).empty());
        }
}

TEST_F(Writers, ImmutableAppendOnlyAndReadOnlyFilesAreRefusedBeforeAnythingIsWritten) {
    Ext4 disk(dir, 16);
    if (!disk.why().empty()) GTEST_SKIP() << disk.why();
    const fs::path folder = disk.at() / "w", file = folder / "f.dat";
    const struct {
        const char* reason;
        std::function<bool(bool on)> protect;
    } protections[] = {
        {"файл помечен как неизменяемый, chattr +i", [&](bool on) { return setFlag(file, FS_IMMUTABLE_FL, on); }},
        {"в файл можно только дописывать, chattr +a", [&](bool on) { return setFlag(file, FS_APPEND_FL, on); }},
        // No one has the right to write it: root, who could, does not either.
        {"файл только для чтения", [&](bool on) { return ::chmod(file.c_str(), on ? 0444 : 0644) == 0; }},
    };
    for (const Writer& w : writers("ext4/w/o.bin"))
        for (const auto& p : protections) {
            SCOPED_TRACE(std::string(w.what) + ": " + p.reason);
            fs::remove_all(folder);
            fs::create_directory(folder);
            std::ofstream(folder / "o.bin") << "old output";
            std::ofstream(file) << "old";
            ASSERT_TRUE(p.protect(true));
            const std::map<std::string, std::string> files = contentsOf(folder);
            const FileState before = stateOf(file);
            const Outcome o = cli(w.args("ext4/w/f.dat"));
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.err, filled(w.refused, "ext4/w/f.dat", p.reason));
            // Nothing was written, not even a temporary beside it.
            EXPECT_EQ(contentsOf(folder), files);
            const FileState after = stateOf(file);
            EXPECT_EQ(after.inode, before.inode);
            expectKept(before, after);
            p.protect(false);
        }
}

TEST_F(Writers, AFolderThatKeepsItsNamesIsWrittenInPlaceFromTheStart) {
    // An append-only folder (chattr +a) takes new files but neither renames
    // nor removes one: no temporary is made there, whose values would stay.
    Ext4 disk(dir, 128);
    if (!disk.why().empty()) GTEST_SKIP() << disk.why();
    const fs::path folder = disk.at() / "w";
    fs::create_directory(folder);
    for (const char* name : {"o.bin", "m.jsonl", "d.ksy"}) std::ofstream(folder / name) << "old";
    ASSERT_TRUE(setFlag(folder, FS_APPEND_FL, true));
    struct Unflag {
        fs::path folder;
        ~Unflag() { setFlag(folder, FS_APPEND_FL, false); }
    } unflag{folder};
    std::map<std::string, ino_t> inodes;
    for (const char* name : {"o.bin", "m.jsonl", "d.ksy"}) inodes[name] = statOf(folder / name).st_ino;
    const std::string in = "ext4/w/";
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string message;
        const char* name;
    } cases[] = {
        {"a file and its manifest replaced", {"generate", ints, "-o", in + "o.bin", "--manifest", in + "m.jsonl"},
         done(in + "o.bin"), "o.bin"},
        {"a new name", {"generate", ints, "-o", in + "new.bin"}, done(in + "new.bin"), "new.bin"},
        {"a numbered name", {"generate", ints, "-o", in + "o.bin", "--no-overwrite"}, done(in + "o0.bin"), "o0.bin"},
        {"a layout replaced", {"describe", layoutOf, "-o", in + "d.ksy"}, "", "d.ksy"},
        {"a new layout", {"describe", layoutOf, "-o", in + "e.ksy"}, "", "e.ksy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = cli(c.args);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, c.message);
        EXPECT_TRUE(temporariesIn(folder).empty());
        const std::string bytes = readFile(folder / c.name);
        EXPECT_TRUE(c.message.empty() ? bytes.rfind("meta:", 0) == 0 : bytes == intsOf(0, 9999)) << bytes.substr(0, 80);
    }
    for (const auto& [name, inode] : inodes) EXPECT_EQ(statOf(folder / name).st_ino, inode) << name;
    EXPECT_EQ(fs::file_size(folder / "m.jsonl") > 1000, true);

    // A cancel leaves the file written in place there, emptied.
    const Outcome o = cli({"generate", data("cli_long.vrl"), "-o", in + "o.bin"}, [&](pid_t pid) {
        if (!waitForFileIn(pid, folder, "o.bin", 1 << 20).empty()) kill(pid, SIGTERM);
    });
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, cancelled(in + "o.bin"));
    EXPECT_EQ(fs::file_size(folder / "o.bin"), 0u);
    EXPECT_EQ(statOf(folder / "o.bin").st_ino, inodes["o.bin"]);
    EXPECT_TRUE(temporariesIn(folder).empty());
}

TEST_F(Replacing, ARenameRefusedAtTheEndLeavesNoValuesThatPassForAFinishedFile) {
    // 48 MiB of values into a file whose folder becomes append-only while
    // the run goes on: the rename at the end is refused, the values are
    // copied into the emptied file, and the temporary cannot be removed.
    Ext4 disk(dir, 160);
    if (!disk.why().empty()) GTEST_SKIP() << disk.why();
    constexpr std::int32_t kLast = (12 << 20) - 1;
    constexpr std::uintmax_t kSize = std::uintmax_t(kLast + 1) * 4;
    const std::string values = intsOf(0, kLast);
    const std::string alg = algorithm("big.vrl", "Signed Int;;;Последовательный перебор;;;0;;;" +
                                                     std::to_string(kLast) + ";;;1\n");
    const fs::path folder = disk.at() / "w";
    const struct {
        const char* what;
        std::uintmax_t left;  // bytes free as the run starts; 0: all
    } cases[] = {
        // The temporary fits, the copy beside it does not.
        {"the copy meets a full disk", kSize + kSize / 2},
        {"the copy fits, its temporary cannot be removed", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setFlag(folder, FS_APPEND_FL, false);
        fs::remove_all(folder);
        fs::remove(disk.at() / "filler");
        fs::create_directory(folder);
        std::ofstream(folder / "o.bin") << "old";
        if (c.left) disk.leave(c.left);
        fs::path part;
        const Outcome o = cli({"generate", alg, "-o", "ext4/w/o.bin"}, [&](pid_t pid) {
            part = waitForFileIn(pid, folder, ".part", 0);
            kill(pid, SIGSTOP);
            EXPECT_TRUE(fs::exists(part) && setFlag(folder, FS_APPEND_FL, true));
            kill(pid, SIGCONT);
        });
        setFlag(folder, FS_APPEND_FL, false);
        ASSERT_FALSE(part.empty());
        EXPECT_EQ(o.status, 1);
        const std::string shownPart = "ext4/w/" + part.filename().string();
        if (c.left) {
            EXPECT_EQ(o.err, "Файл " + shownPart +
                                 " не удалось переименовать в ext4/w/o.bin (операция не позволена), а скопировать "
                                 "записанное в него не удалось (на устройстве не осталось места): файл ext4/w/o.bin "
                                 "пуст, записанное осталось в " +
                                 shownPart + ".\n");
            EXPECT_EQ(fs::file_size(folder / "o.bin"), 0u);
            EXPECT_EQ(fs::file_size(part), kSize);
            EXPECT_TRUE(readFile(part) == values);
        } else {
            EXPECT_EQ(o.err, "Файл ext4/w/o.bin записан, но его временный файл " + shownPart +
                                 " не удалось удалить (операция не позволена); он пуст, его можно удалить.\n");
            EXPECT_TRUE(readFile(folder / "o.bin") == values);
            EXPECT_EQ(fs::file_size(part), 0u);
        }
    }
}

TEST_F(Cli, TheLayoutSaysWhyItWasNotWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    const std::string alg = (kData / "cli_byte65.vrl").string();
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    };
    const fs::path readOnly = dir / "ro", full = dir / "full";
    fs::create_directory(readOnly);
    fs::create_directory(full);
    ASSERT_EQ(::mount("tmpfs", readOnly.c_str(), "tmpfs", MS_RDONLY, "size=64k"), 0);
    Unmount a{readOnly};
    ASSERT_EQ(::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k"), 0);
    Unmount b{full};
    {
        std::ofstream filler(full / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"ro/d.ksy", "файловая система только для чтения"},
        {"full/d.ksy", "на устройстве не осталось места"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome o = cli({"describe", alg, "-o", c.file});
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, std::string("Файл ") + c.file + " не удалось записать (" + c.reason + ").\n");
        EXPECT_FALSE(fs::exists(dir / c.file));
    }
    EXPECT_EQ(contentsOf(full).size(), 1u);  // the filler, no temporary
}

TEST_F(Cli, AFolderMovedDuringTheRunIsSaidToHaveMovedWithWhereTheValuesAre) {
    constexpr std::int32_t kLast = (16 << 20) - 1;
    const std::string alg =
        algorithm("big.vrl", "Signed Int;;;Последовательный перебор;;;0;;;" + std::to_string(kLast) + ";;;1\n");
    fs::create_directory(dir / "f");
    const Outcome o = cli({"generate", alg, "-o", "f/o.bin"}, [&](pid_t pid) {
        if (waitForFileIn(pid, dir / "f", ".part", 1 << 20).empty()) return;
        kill(pid, SIGSTOP);
        fs::rename(dir / "f", dir / "g");
        kill(pid, SIGCONT);
    });
    EXPECT_EQ(o.status, 1);
    EXPECT_FALSE(fs::exists(dir / "f"));
    const std::vector<fs::path> parts = temporariesIn(dir / "g");
    ASSERT_EQ(parts.size(), 1u);
    const fs::path where = fs::canonical(dir / "g") / parts[0].filename();
    EXPECT_EQ(o.err, "Папка файла f/o.bin перемещена или переименована во время создания; записанное осталось в файле " +
                         where.string() + ".\n");
    EXPECT_TRUE(readFile(where) == intsOf(0, kLast));
    // The values are the user's now: no later run takes them for a killed run's.
    EXPECT_EQ(attributesOf(where).count("user.vertulan.temporary"), 0u);
}

TEST_F(Cli, ALaterRunRemovesWhatKilledRunsLeftAndNothingElse) {
    std::ofstream(dir / "probe") << "";
    if (!setAttribute(dir / "probe", "user.probe", "1")) GTEST_SKIP() << "this file system keeps no user.* attributes";
    fs::remove(dir / "probe");
    const std::string lengthy = (kData / "cli_long.vrl").string();
    const std::string ints = algorithm("ints.vrl", "Signed Int;;;Последовательный перебор;;;0;;;9999;;;1\n");
    const std::string mark = "user.vertulan.temporary";

    // A run killed while it writes its file and its manifest leaves both
    // temporaries, marked as the program's.
    Outcome o = cli({"generate", lengthy, "-o", "o.bin", "--manifest", "m.jsonl"}, [&](pid_t pid) {
        waitForTemporary(pid, 1 << 20);
        kill(pid, SIGKILL);
    });
    ASSERT_EQ(o.signal, SIGKILL);
    const std::vector<fs::path> killed = filesEndingIn(".part");
    ASSERT_EQ(killed.size(), 2u);
    for (const fs::path& p : killed) EXPECT_EQ(attributesOf(p).count(mark), 1u) << p;

    // Files that only look like them.
    const auto make = [&](const std::string& name, const std::string& of) {
        std::ofstream(dir / name) << name;
        if (!of.empty()) {
            ASSERT_TRUE(setAttribute(dir / name, mark, of));
        }
    };
    make("o.bin.abcdef.part", "");       // the user's own, unmarked
    make("o.bin.ghijkl.part", "p.bin");  // marked for another file
    make("o.bin.mnopq.part", "o.bin");   // a name the program never gives
    make("o.bin.stuvwx.part", "o.bin");  // with a second link
    fs::create_hard_link(dir / "o.bin.stuvwx.part", dir / "kept.link");
    make("o.bin.held00.part", "o.bin");  // held by a process (this one)
    const int held = ::open((dir / "o.bin.held00.part").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    if (::geteuid() == 0) {
        make("o.bin.nobody.part", "o.bin");  // another user's
        ASSERT_EQ(::chown((dir / "o.bin.nobody.part").c_str(), kNobody, kNogroup), 0);
    }
    std::map<std::string, std::string> kept = contentsOf(dir);
    for (const fs::path& p : killed) kept.erase(p.filename().string());

    // Another run of the program, going on (stopped here), holds its own.
    fs::path going;
    o = cli({"generate", lengthy, "-o", "o.bin"}, [&](pid_t pid) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (going.empty() && std::chrono::steady_clock::now() < until) {
            for (const fs::path& p : filesEndingIn(".part"))
                if (!kept.count(p.filename().string()) && std::find(killed.begin(), killed.end(), p) == killed.end())
                    going = p;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        kill(pid, SIGSTOP);
        // A run that replaces the same files removes what the killed run left.
        const Outcome replaced = cli({"generate", ints, "-o", "o.bin", "--manifest", "m.jsonl"});
        EXPECT_EQ(replaced.status, 0) << replaced.err;
        for (const fs::path& p : killed) EXPECT_FALSE(fs::exists(p)) << p;
        EXPECT_TRUE(fs::exists(going));
        kill(pid, SIGKILL);
    });
    ASSERT_FALSE(going.empty());
    // Killed now, that run has left its own too: the next run removes it.
    EXPECT_TRUE(fs::exists(going));
    EXPECT_EQ(cli({"generate", ints, "-o", "o.bin"}).status, 0);
    EXPECT_FALSE(fs::exists(going));

    // A whole-file write (the layout, the algorithm save, Settings.ini) killed
    // before its rename leaves a hidden temporary.
    make(".d.ksy.abc123", "d.ksy");
    make(".d.ksy.abc124", "");
    kept[".d.ksy.abc124"] = ".d.ksy.abc124";
    EXPECT_EQ(cli({"describe", (kData / "cli_byte65.vrl").string(), "-o", "d.ksy"}).status, 0);
    EXPECT_FALSE(fs::exists(dir / ".d.ksy.abc123"));

    std::map<std::string, std::string> now = contentsOf(dir);
    for (const char* made : {"o.bin", "m.jsonl", "d.ksy"}) now.erase(made);
    kept.erase("o.bin");
    EXPECT_EQ(now, kept);
    ::close(held);
}

}  // namespace
