// vertulan-cli.exe under Wine against the Linux build: the same command lines
// on the same fixtures give the same files, messages and exit statuses; file
// names work by their UTF-16 form whatever the ANSI code page; sizes and
// offsets past 4 GiB; the console shows the messages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <csignal>
#include <thread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path kData = VERTULAN_TEST_DATA;
const fs::path kSource = VERTULAN_SOURCE_DIR;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Outcome {
    int status = -1;
    std::string out, err;
    std::map<std::string, std::string> files;  // what the run left in its folder
};

enum class Build { Linux, Windows };

// The Windows locale Wine gives the program: its ANSI code page is 1252 for
// "C.UTF-8" (no Cyrillic) and 1251 for a Russian locale.
struct Locale {
    std::string name, path;  // LC_ALL and LOCPATH
};

const Locale kLatin{"C.UTF-8", ""};

// ru_RU.UTF-8 made into a folder of the build when the system has none.
std::optional<Locale> russianLocale() {
    static const std::optional<Locale> locale = []() -> std::optional<Locale> {
        const fs::path dir = fs::path(VERTULAN_BINARY_DIR) / "locales";
        if (!fs::exists(dir / "ru_RU.UTF-8")) {
            fs::create_directories(dir);
            const std::string cmd = "localedef -i ru_RU -f UTF-8 " + (dir / "ru_RU.UTF-8").string() + " >/dev/null 2>&1";
            if (std::system(cmd.c_str()) != 0 && !fs::exists(dir / "ru_RU.UTF-8")) return std::nullopt;
        }
        return Locale{"ru_RU.UTF-8", dir.string()};
    }();
    return locale;
}

std::vector<std::string> environment(Build build, const Locale& locale) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view v(*e);
        if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 || v.rfind("LC_", 0) == 0 ||
            v.rfind("LANG=", 0) == 0 || v.rfind("LOCPATH=", 0) == 0 || v.rfind("WINE", 0) == 0)
            continue;
        env.emplace_back(v);
    }
    env.push_back("LC_ALL=" + locale.name);
    if (!locale.path.empty()) env.push_back("LOCPATH=" + locale.path);
    if (build == Build::Windows) {
        env.push_back("WINEPREFIX=" VERTULAN_WINE_PREFIX);
        env.push_back("WINEDEBUG=-all");
        env.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
    }
    return env;
}

std::vector<std::string> commandLine(Build build, const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    if (build == Build::Windows) argv = {VERTULAN_WINE, VERTULAN_CLI_EXE};
    else argv = {VERTULAN_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

class Scratch {
public:
    Scratch() {
        std::string tmpl = (fs::temp_directory_path() / "vertulan-wine-XXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Runs one build in `dir` with stdout and stderr in files.
Outcome run(Build build, const fs::path& dir, const std::vector<std::string>& args, const Locale& locale = kLatin) {
    std::vector<std::string> argv = commandLine(build, args), env = environment(build, locale);
    std::vector<char*> argp = pointers(argv), envp = pointers(env);
    const fs::path outFile = dir.parent_path() / (dir.filename().string() + ".stdout"),
                   errFile = dir.parent_path() / (dir.filename().string() + ".stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    Outcome o;
    // The program says something whenever it fails. On a busy machine Wine
    // very rarely ends a program before it runs (status 1, not a word on either
    // stream, its own diagnostics being off): that start is made again, twice
    // at the most, so only the program's own outcome is compared.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0)
            std::fprintf(stderr, "wine: %s ended before a word, started again\n", args.empty() ? "" : args[0].c_str());
        pid_t pid = 0;
        o.status = -1;
        if (posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) == 0) {
            int ws = 0;
            waitpid(pid, &ws, 0);
            o.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
        }
        o.out = readFile(outFile);
        o.err = readFile(errFile);
        if (build == Build::Linux || o.status == 0 || !o.out.empty() || !o.err.empty()) break;
    }
    posix_spawn_file_actions_destroy(&actions);
    fs::remove(outFile);
    fs::remove(errFile);
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.file_size() <= (1u << 24))  // not the sparse giant
            o.files[fs::relative(e.path(), dir).string()] = readFile(e.path());
    return o;
}

// Windows shows the paths it composes with its own separator.
std::string slashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// An algorithm file, copied into each run's folder as "alg.vrl" so that both
// builds see the same relative names. `random`: it has random blocks, whose
// values (and the lengths of random strings) come from the C library's rand,
// which differs: only the names of the files compare.
// `dropRandom`: its random blocks (none of them a cycle's) are left out, so
// that everything else it holds compares byte for byte.
struct Fixture {
    fs::path file;
    bool random = false;
    bool generate = true;
    bool dropRandom = false;
};

// The algorithm's text without the lines of random blocks.
std::string withoutRandomBlocks(const std::string& text) {
    static const std::string kRandom = ";;;\xCF\xF0\xEE\xE8\xE7\xE2\xEE\xEB\xFC\xED\xEE";  // ";;;Произвольно" in 1251
    std::string kept;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        if (line.find(kRandom) == std::string::npos) kept += line;
        at = end;
    }
    return kept;
}

const Fixture kFixtures[] = {
    {kData / "alg_binary.vrl"},
    {kData / "alg_broken.vrl"},
    {kData / "alg_cycle.vrl"},
    {kData / "alg_tolerant.vrl"},
    {kData / "cli_byte65.vrl"},
    {kData / "cli_limits.vrl"},
    {kData / "cli_long.vrl", false, false},  // 16 GiB of values: check only
    {kData / "cli_mixed.vrl"},                // its random block is a terminator: zero bytes
    {kData / "cli_problems.vrl"},
    {kData / "cli_random.vrl", true},
    {kData / "kaitai_cycles.vrl", false, true, true},
    {kData / "kaitai_methods.vrl", false, true, true},  // the manifest prints every kind of value
    {kData / "kaitai_strings.vrl", false, true, true},
    {kData / "kaitai_types.vrl"},                        // its random block is a terminator
    {kData / "win_loose.vrl"},
    {kSource / "examples/counter_frames.vrl", true},
    {kData / "kaitai_counters.vrl", false, true, true},
    {kSource / "examples/demo.vrl", true},
    {kSource / "examples/telemetry_frames.vrl", true},
    {kSource / "examples/text_records.vrl", true},
    {kSource / "examples/signal_frames.vrl", true},  // its noise, seeded: the same under Wine
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.file.filename(); }

class SameAsLinux : public ::testing::TestWithParam<Fixture> {};

TEST_P(SameAsLinux, FilesMessagesAndStatuses) {
    const Fixture& f = GetParam();
    std::vector<std::vector<std::string>> commands{{"check", "alg.vrl"}};
    if (f.generate) {
        for (std::vector<std::string> flags : std::vector<std::vector<std::string>>{
                 {},
                 {"--crc-end", "--null-terminator", "--record-numbers"},
                 {"--crc-begin", "--crc-end", "-osub/Выход.дат"},
                 {"--crc-begin", "--no-overwrite", "--seed=3"},
                 {"--big-endian", "--record-numbers", "--manifest", "sub/Манифест.jsonl", "-o", "be.bin"},
             }) {
            flags.insert(flags.begin(), {"generate", "alg.vrl"});
            commands.push_back(flags);
        }
        // The layout of the file, to the console's stream and to a file.
        commands.push_back({"describe", "alg.vrl", "--crc-end", "--null-terminator"});
        commands.push_back({"describe", "alg.vrl", "--big-endian", "-o", "sub/Разметка.ksy"});
    }
    // Every run starts from the folder the previous one left, in both builds.
    Scratch linuxDir, windowsDir;
    for (const fs::path& d : {linuxDir.path(), windowsDir.path()}) {
        if (f.dropRandom) std::ofstream(d / "alg.vrl", std::ios::binary) << withoutRandomBlocks(readFile(f.file));
        else fs::copy_file(f.file, d / "alg.vrl");
        fs::create_directory(d / "sub");
    }
    for (std::vector<std::string> args : commands) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Outcome lin = run(Build::Linux, linuxDir.path(), args);
        const Outcome win = run(Build::Windows, windowsDir.path(), args);
        EXPECT_EQ(win.status, lin.status);
        EXPECT_EQ(win.out, lin.out);
        EXPECT_EQ(slashes(win.err), lin.err);
        if (!f.random) {
            EXPECT_EQ(win.files, lin.files);
            continue;
        }
        std::vector<std::string> linNames, winNames;
        for (const auto& file : lin.files) linNames.push_back(file.first);
        for (const auto& file : win.files) winNames.push_back(file.first);
        EXPECT_EQ(winNames, linNames);
    }
    // The CRC of what was written, from the start and from an offset.
    for (const auto& e : fs::recursive_directory_iterator(linuxDir.path())) {
        if (!e.is_regular_file()) continue;
        const std::string name = fs::relative(e.path(), linuxDir.path()).string();
        for (std::vector<std::string> args : {std::vector<std::string>{"crc", name},
                                              std::vector<std::string>{"crc", "--offset=3", "--", name}}) {
            SCOPED_TRACE(::testing::PrintToString(args));
            const Outcome lin = run(Build::Linux, linuxDir.path(), args);
            const Outcome win = run(Build::Windows, linuxDir.path(), args);
            EXPECT_EQ(lin.status, 0);
            EXPECT_EQ(win.status, 0);
            EXPECT_EQ(win.out, lin.out);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SameAsLinux, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                             std::string name = info.param.file.stem().string();
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(Windows, UsageHelpAndFailuresAsOnLinux) {
    const std::vector<std::vector<std::string>> commands{
        {},
        {"--version"},
        {"--help"},
        {"generate", "--help"},
        {"generate", "alg.vrl", "--frobnicate"},
        {"generate", "alg.vrl", "-o"},
        {"generate", "alg.vrl", "--seed", "-1"},
        {"generate", "alg.vrl", "-o", "missing/x.bin"},
        {"generate", "alg.vrl", "-o", "noext"},
        {"generate", "alg.vrl", "-o", "."},
        {"generate", "nothing.vrl"},
        {"check", "nothing.vrl"},
        {"crc", "nothing.bin"},
        {"crc", "."},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(::testing::PrintToString(args));
        Scratch linuxDir, windowsDir;
        fs::copy_file(kData / "cli_byte65.vrl", linuxDir.path() / "alg.vrl");
        fs::copy_file(kData / "cli_byte65.vrl", windowsDir.path() / "alg.vrl");
        const Outcome lin = run(Build::Linux, linuxDir.path(), args);
        const Outcome win = run(Build::Windows, windowsDir.path(), args);
        EXPECT_EQ(win.status, lin.status);
        EXPECT_EQ(win.out, lin.out);
        EXPECT_EQ(slashes(win.err), lin.err);
        EXPECT_EQ(win.files, lin.files);
    }
}

TEST(Windows, FileNamesWorkWhateverTheAnsiCodePage) {
    std::vector<Locale> locales{kLatin};  // code page 1252: no Cyrillic, no Greek
    if (const auto ru = russianLocale()) locales.push_back(*ru);  // 1251: no Greek
    for (const Locale& locale : locales) {
        SCOPED_TRACE(locale.name);
        Scratch dir;
        fs::copy_file(kData / "cli_mixed.vrl", dir.path() / "демо.vrl");
        Outcome o = run(Build::Windows, dir.path(), {"check", "демо.vrl"}, locale);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find("Ошибок нет."), std::string::npos);

        o = run(Build::Windows, dir.path(),
                {"generate", "демо.vrl", "-o", "Тест.bin", "--null-terminator", "--record-numbers"}, locale);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "Создание файла Тест.bin завершено.\n");
        EXPECT_EQ(readFile(dir.path() / "Тест.bin"), readFile(kData / "cli_mixed.bin"));
        // A folder of a Cyrillic name, given with Windows' own separator.
        fs::create_directory(dir.path() / "папка");
        o = run(Build::Windows, dir.path(),
                {"generate", "демо.vrl", "-o", "папка\\Тест.bin", "--null-terminator", "--record-numbers"}, locale);
        EXPECT_EQ(o.err, "Создание файла папка\\Тест.bin завершено.\n");
        EXPECT_EQ(readFile(dir.path() / "папка" / "Тест.bin"), readFile(kData / "cli_mixed.bin"));

        std::ofstream(dir.path() / "αβγ.bin", std::ios::binary) << "123456789";
        o = run(Build::Windows, dir.path(), {"crc", "αβγ.bin"}, locale);
        EXPECT_EQ(o.out, "CBF43926\n");
        // A name the generator cannot keep in 1251 is refused, not mangled.
        o = run(Build::Windows, dir.path(), {"generate", "демо.vrl", "-o", "αβγ.dat"}, locale);
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find("αβγ.dat"), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(dir.path() / "αβγ.dat"));
    }
}

TEST(Windows, CrcOfAFileLargerThanFourGibibytesIsZlibs) {
    Scratch dir;
    const fs::path big = dir.path() / "big.bin";
    // Sparse: bytes only where written. Read in parts of over 2 GiB from 0,
    // and from an offset past 8 GiB.
    const std::int64_t size = 9000000000;
    const std::int64_t marks[] = {0, (std::int64_t(1) << 31) - 3, (std::int64_t(1) << 32) - 5, (std::int64_t(1) << 32) + 7,
                                  size - 9};
    {
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        for (std::int64_t at : marks) ASSERT_EQ(::pwrite(fd, "vertulan9", 9, at), 9);
        ::close(fd);
    }
    // zlib's CRC of that content from the offset: the zero runs between the
    // marks put together with crc32_combine64 (64-bit lengths on Linux).
    std::map<std::int64_t, uLong> zeroRuns;
    const std::function<uLong(std::int64_t)> zeros = [&](std::int64_t n) -> uLong {
        if (n <= 1) return n == 0 ? crc32(0, nullptr, 0) : crc32(0, reinterpret_cast<const Bytef*>("\0"), 1);
        if (auto known = zeroRuns.find(n); known != zeroRuns.end()) return known->second;
        const std::int64_t half = n / 2;
        return zeroRuns[n] = crc32_combine64(zeros(half), zeros(n - half), n - half);
    };
    const auto zlibCrc = [&](std::int64_t offset) {
        uLong crc = crc32(0, nullptr, 0);
        std::int64_t at = offset;
        for (std::int64_t mark : marks) {
            const std::int64_t from = std::max(mark, offset), to = mark + 9;
            if (to <= offset) continue;
            crc = crc32_combine64(crc, zeros(from - at), from - at);
            crc = crc32_z(crc, reinterpret_cast<const Bytef*>("vertulan9") + (from - mark), z_size_t(to - from));
            at = to;
        }
        crc = crc32_combine64(crc, zeros(size - at), size - at);
        char text[9];
        std::snprintf(text, sizeof text, "%08lX", crc);
        return std::string(text) + "\n";
    };
    for (std::int64_t offset : {std::int64_t(0), (std::int64_t(1) << 33) - 1}) {
        SCOPED_TRACE(offset);
        const Outcome o = run(Build::Windows, dir.path(), {"crc", "big.bin", "--offset", std::to_string(offset)});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, zlibCrc(offset));
    }
}

// The seeded values are glibc's srand and rand sequence on every system: the
// same seed gives the Linux build's file, another seed another file.
TEST(Windows, SameSeedSameFileAsLinux) {
    Scratch dir;
    fs::copy_file(kData / "cli_random.vrl", dir.path() / "alg.vrl");
    for (const char* seed : {"77", "0", "4294967295"}) {
        SCOPED_TRACE(seed);
        ASSERT_EQ(run(Build::Linux, dir.path(), {"generate", "alg.vrl", "--seed", seed, "-o", "lin.bin"}).status, 0);
        ASSERT_EQ(run(Build::Windows, dir.path(), {"generate", "alg.vrl", "--seed", seed, "-o", "win.bin"}).status, 0);
        const std::string expected = readFile(dir.path() / "lin.bin");
        EXPECT_GE(expected.size(), 4000u + 50u);
        EXPECT_EQ(readFile(dir.path() / "win.bin"), expected);
    }
    ASSERT_EQ(run(Build::Windows, dir.path(), {"generate", "alg.vrl", "--seed", "78", "-o", "c.bin"}).status, 0);
    EXPECT_NE(readFile(dir.path() / "c.bin"), readFile(dir.path() / "win.bin"));
}

// Signals are the program's own arithmetic and their noise the seeded
// sequence: the example's frames (sines, a triangle, a square and a noisy
// measurement), passes copied or not, in either byte order and described in a
// manifest, are the Linux build's bytes.
TEST(Windows, SignalsAreTheSameBytesAsOnLinux) {
    Scratch linuxDir, windowsDir;
    // And noisy signals of the integer types, whose copied passes find their
    // whole numbers in doubles where that is exact and in 80 bits elsewhere.
    const std::string integers =
        "\xcd\xe0\xf7\xe0\xeb\xee \xd6\xc8\xca\xcb\xe0;;;(\xe1\xe5\xe7 \xec\xe5\xf2\xee\xe4\xe0);;;5000\r\n"
        "Short Signed Int;;;\xd4\xf3\xed\xea\xf6\xe8\xff;;;\xf1\xe8\xed\xf3\xf1;;;1000;;;0;;;100;;;0;;;0.5\r\n"
        "Byte;;;\xd4\xf3\xed\xea\xf6\xe8\xff;;;\xef\xe8\xeb\xe0;;;0;;;100.5;;;7;;;0;;;0.000000000001\r\n"
        "Unsigned Int;;;\xd4\xf3\xed\xea\xf6\xe8\xff;;;\xf1\xe8\xed\xf3\xf1;;;1000000000;;;2000000000;;;64;;;0;;;1000\r\n"
        "\xca\xee\xed\xe5\xf6 \xd6\xc8\xca\xcb\xe0;;;(\xe1\xe5\xe7 \xec\xe5\xf2\xee\xe4\xe0);;;0\r\n";
    for (const fs::path& d : {linuxDir.path(), windowsDir.path()}) {
        fs::copy_file(kSource / "examples/signal_frames.vrl", d / "alg.vrl");
        std::ofstream(d / "ints.vrl", std::ios::binary) << integers;
    }
    for (const std::vector<std::string>& flags : std::vector<std::vector<std::string>>{
             {"--seed", "5"}, {"--seed", "4294967295", "--big-endian"}, {"--seed", "9", "--manifest", "m.jsonl"}}) {
        for (const char* alg : {"alg.vrl", "ints.vrl"}) {
            SCOPED_TRACE(::testing::PrintToString(flags) + alg);
            std::vector<std::string> args{"generate", alg, "-o", "out.bin"};
            args.insert(args.end(), flags.begin(), flags.end());
            ASSERT_EQ(run(Build::Linux, linuxDir.path(), args).status, 0);
            ASSERT_EQ(run(Build::Windows, windowsDir.path(), args).status, 0);
            const std::string expected = readFile(linuxDir.path() / "out.bin");
            EXPECT_EQ(expected.size(), std::string(alg) == "alg.vrl" ? 1000u * 17 : 5000u * 7);
            EXPECT_TRUE(readFile(windowsDir.path() / "out.bin") == expected);
            if (flags.size() > 2)
                EXPECT_TRUE(readFile(windowsDir.path() / "m.jsonl") == readFile(linuxDir.path() / "m.jsonl"));
        }
    }
}

// Starts the Windows build in `dir` in the background, its stderr into `errFile`.
pid_t startWindows(const fs::path& dir, const std::vector<std::string>& args, const fs::path& errFile) {
    std::vector<std::string> argv = commandLine(Build::Windows, args), env = environment(Build::Windows, kLatin);
    std::vector<char*> argp = pointers(argv), envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = 0;
    if (posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The run's temporary file once it holds `bytes`, looked at every 0.2 ms;
// empty after a wait of 30 s.
fs::path waitForTemporary(const fs::path& dir, std::uintmax_t bytes) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (e.path().extension() == ".part" && e.file_size(ec) >= bytes && !ec) return e.path();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return {};
}

int exitStatus(pid_t pid) {
    int ws = 0;
    waitpid(pid, &ws, 0);
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Wine turns SIGINT into the console's Ctrl-C: the run is cancelled as on
// Linux, its temporary file removed, and the file it was replacing, emptied
// as the run began, deleted with it: no values of the run are left.
TEST(Windows, CtrlCCancelsTheRunAndLeavesNoValues) {
    Scratch dir;
    fs::copy_file(kData / "cli_long.vrl", dir.path() / "alg.vrl");  // gigabytes of values
    std::ofstream(dir.path() / "big.bin", std::ios::binary) << "old";
    const pid_t pid = startWindows(dir.path(), {"generate", "alg.vrl", "-o", "big.bin"}, dir.path() / "err.txt");
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(waitForTemporary(dir.path(), 1).empty());
    kill(pid, SIGINT);
    EXPECT_EQ(exitStatus(pid), 1);
    EXPECT_EQ(readFile(dir.path() / "err.txt"), "Создание файла big.bin отменено.\n");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"alg.vrl", "err.txt"}));
}

// Another program cuts the temporary file or puts another in its place: the
// Windows build tells by the file's size through its descriptor and by the
// file's volume and index, as the Linux build does by fstat and the inode.
TEST(Windows, AnotherProgramChangingTheFileFailsTheRun) {
    const std::string changed =
        "Файл Out.bin изменён другой программой во время создания: в нём уже не то, что было записано.\n";
    const struct {
        const char* what;
        std::function<void(const fs::path& temporary, const fs::path& moved)> change;
        bool placed;  // the damaged file is under the output name (a failed run's file)
    } cases[] = {
        {"cut", [](const fs::path& t, const fs::path&) { fs::resize_file(t, 0); }, true},
        {"renamed, another file in its place",
         [](const fs::path& t, const fs::path& moved) {
             fs::rename(t, moved);
             std::ofstream(t, std::ios::binary) << "twelve bytes";
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch dir;
        // 512 MiB of doubles, stopped after its first MiB: still half-way
        // when a busy machine lets it go on for a few hundred milliseconds.
        std::ofstream(dir.path() / "alg.vrl", std::ios::binary)
            << "Double;;;\xCF\xEE\xF1\xEB\xE5\xE4\xEE\xE2\xE0\xF2\xE5\xEB\xFC\xED\xFB\xE9 "
               "\xEF\xE5\xF0\xE5\xE1\xEE\xF0;;;0;;;33554431.5;;;0.5\r\n";
        const fs::path errFile = dir.path().parent_path() / (dir.path().filename().string() + ".err");
        const pid_t pid = startWindows(dir.path(), {"generate", "alg.vrl", "--crc-end"}, errFile);
        ASSERT_GT(pid, 0);
        const fs::path temporary = waitForTemporary(dir.path(), 1 << 20);
        kill(pid, SIGSTOP);
        if (!temporary.empty()) c.change(temporary, dir.path() / "moved.bin");
        kill(pid, SIGCONT);
        ASSERT_FALSE(temporary.empty());
        EXPECT_EQ(exitStatus(pid), 1);
        EXPECT_EQ(readFile(errFile), changed);
        fs::remove(errFile);
        EXPECT_EQ(fs::exists(dir.path() / "Out.bin"), c.placed);
        if (!c.placed) {
            EXPECT_EQ(readFile(temporary), "twelve bytes");
        }
    }
}

// A program of Windows that holds a file open in `dir` (a viewer): started
// and waited for until the file is open; closing `release` lets it go.
struct Holder {
    pid_t pid = 0;
    int release = -1;
};

Holder holdFile(const fs::path& dir, const std::string& file, const std::string& sharing) {
    std::vector<std::string> argv{VERTULAN_WINE, VERTULAN_HOLD_FILE_EXE, file, sharing},
        env = environment(Build::Windows, kLatin);
    std::vector<char*> argp = pointers(argv), envp = pointers(env);
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    Holder h;
    if (posix_spawn(&h.pid, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) h.pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    std::string said;
    char c;
    while (said.find("held") == std::string::npos && read(out[0], &c, 1) == 1) said += c;
    close(out[0]);
    h.release = in[1];
    if (said.find("held") == std::string::npos) ADD_FAILURE() << "the file was not held: " << said;
    return h;
}

void letGo(Holder& h) {
    close(h.release);
    if (h.pid > 0) waitpid(h.pid, nullptr, 0);
}

// A file another program holds open cannot be renamed over: where it may be
// written (the viewer shares it for writing) it is written in place, where
// it may not, the run is refused before anything is written, the old file
// as it was; no temporary file is left either way.
TEST(Windows, AFileAnotherProgramHoldsIsWrittenInPlaceOrLeftAsItWas) {
    Scratch linuxDir;
    fs::copy_file(kData / "alg_cycle.vrl", linuxDir.path() / "alg.vrl");
    ASSERT_EQ(run(Build::Linux, linuxDir.path(), {"generate", "alg.vrl"}).status, 0);
    const std::string values = readFile(linuxDir.path() / "Out.bin");
    const struct {
        const char* sharing;
        int status;
        std::string err, after;
    } cases[] = {
        {"readwrite", 0, "Создание файла Out.bin завершено.\n", values},
        {"read", 1, "Файл Out.bin не открылся (поток)!\n", "old values"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sharing);
        Scratch dir;
        fs::copy_file(kData / "alg_cycle.vrl", dir.path() / "alg.vrl");
        std::ofstream(dir.path() / "Out.bin", std::ios::binary) << "old values";
        Holder viewer = holdFile(dir.path(), "Out.bin", c.sharing);
        const Outcome o = run(Build::Windows, dir.path(), {"generate", "alg.vrl"});
        letGo(viewer);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(readFile(dir.path() / "Out.bin"), c.after);
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"Out.bin", "alg.vrl"}));
    }

    // Ctrl-C while the held file is written in place: it is left empty.
    Scratch dir;
    fs::copy_file(kData / "cli_long.vrl", dir.path() / "alg.vrl");  // gigabytes of values
    std::ofstream(dir.path() / "Out.bin", std::ios::binary) << "old values";
    Holder viewer = holdFile(dir.path(), "Out.bin", "readwrite");
    const fs::path errFile = dir.path().parent_path() / (dir.path().filename().string() + ".err");
    const pid_t pid = startWindows(dir.path(), {"generate", "alg.vrl"}, errFile);
    ASSERT_GT(pid, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::error_code ec;
    while (std::chrono::steady_clock::now() < until && fs::file_size(dir.path() / "Out.bin", ec) < (1u << 20))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(pid, SIGINT);
    EXPECT_EQ(exitStatus(pid), 1);
    letGo(viewer);
    EXPECT_EQ(readFile(errFile), "Создание файла Out.bin отменено.\n");
    fs::remove(errFile);
    EXPECT_EQ(readFile(dir.path() / "Out.bin"), "");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"Out.bin", "alg.vrl"}));
}

// Names as Windows has them: a link at -o is followed to its file (the link
// stays); the device names are refused as no regular file, once; names that
// differ in case are one file; a name that ends in blanks or dots is the file
// Windows creates, and its extension is that file's.
TEST(Windows, LinksDevicesCaseAndBlanksAsWindowsHasThem) {
    Scratch linuxDir;
    fs::copy_file(kData / "cli_byte65.vrl", linuxDir.path() / "alg.vrl");
    ASSERT_EQ(run(Build::Linux, linuxDir.path(), {"generate", "alg.vrl"}).status, 0);
    const std::string values = readFile(linuxDir.path() / "Out.bin");

    Scratch dir;
    fs::copy_file(kData / "cli_byte65.vrl", dir.path() / "alg.vrl");
    std::ofstream(dir.path() / "victim.dat", std::ios::binary) << "other data";
    fs::create_symlink("victim.dat", dir.path() / "Out.bin");
    Outcome o = run(Build::Windows, dir.path(), {"generate", "alg.vrl"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "Создание файла Out.bin завершено.\n");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "Out.bin"));
    EXPECT_EQ(readFile(dir.path() / "victim.dat"), values);
    fs::remove(dir.path() / "Out.bin");
    fs::remove(dir.path() / "victim.dat");

    const std::string notRegular = " не является обычным файлом (это канал, устройство или папка). Создание файла отменено.\n";
    fs::create_directory(dir.path() / "sub");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;  // the whole of it, or its first line with a usage error
        std::vector<std::string> files;
        std::string folder = "";  // whose names are listed; a run's file is the first of them
    } cases[] = {
        {{"-o", "NUL.bin"}, 1, "Файл NUL.bin" + notRegular, {"alg.vrl", "sub"}},
        {{"-o", "CON.bin"}, 1, "Файл CON.bin" + notRegular, {"alg.vrl", "sub"}},
        {{"-o", "prn.bin"}, 1, "Файл prn.bin" + notRegular, {"alg.vrl", "sub"}},
        {{"-o", "LPT1.bin"}, 1, "Файл LPT1.bin" + notRegular, {"alg.vrl", "sub"}},
        {{"--manifest", "NUL"}, 1, "Файл NUL" + notRegular, {"alg.vrl", "sub"}},
        {{"-o", "Out.bin", "--manifest", "OUT.BIN"}, 2, "vertulan-cli: --manifest и -o называют один файл «OUT.BIN»\n",
         {"alg.vrl", "sub"}},
        {{"-o", "Out.bin "}, 0, "Создание файла Out.bin завершено.\n", {"Out.bin", "alg.vrl", "sub"}},
        {{"-o", "Out.bin."}, 0, "Создание файла Out.bin завершено.\n", {"Out.bin", "alg.vrl", "sub"}},
        {{"-o", "Out.bin.."}, 0, "Создание файла Out.bin завершено.\n", {"Out.bin", "alg.vrl", "sub"}},
        {{"-o", "Out.bin. . "}, 0, "Создание файла Out.bin завершено.\n", {"Out.bin", "alg.vrl", "sub"}},
        {{"-o", "sub\\Out2.bin."}, 0, "Создание файла sub\\Out2.bin завершено.\n", {"Out2.bin"}, "sub"},
        {{"-o", "sub/Out2.bin. "}, 0, "Создание файла sub\\Out2.bin завершено.\n", {"Out2.bin"}, "sub"},
        // What is left without them has no extension.
        {{"-o", "Out."}, 1, "Поле ''Расширение файла'' пустое.\n", {"alg.vrl", "sub"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> args{"generate", "alg.vrl"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        o = run(Build::Windows, dir.path(), args);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(c.status == 2 ? o.err.substr(0, o.err.find('\n') + 1) : o.err, c.err);
        EXPECT_EQ(namesIn(dir.path() / c.folder), c.files);
        if (c.status == 0) EXPECT_EQ(readFile(dir.path() / c.folder / c.files.front()), values);
        fs::remove(dir.path() / "Out.bin");
        fs::remove(dir.path() / "sub" / "Out2.bin");
    }
}

// On a terminal Wine gives the program a console: what it shows must be the
// Russian texts, not the bytes of UTF-8 read in the ANSI code page.
TEST(Windows, TheConsoleShowsTheMessages) {
    Scratch dir;
    fs::copy_file(kData / "cli_mixed.vrl", dir.path() / "alg.vrl");
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::vector<std::string> argv = commandLine(Build::Windows, {"generate", "alg.vrl", "-o", "Тест.bin"}),
                             env = environment(Build::Windows, kLatin);
    std::vector<char*> argp = pointers(argv), envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_adddup2(&actions, slave, fd);
    posix_spawn_file_actions_addclose(&actions, master);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(slave);
    std::string seen;
    char buf[512];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) seen.append(buf, std::size_t(n));
    close(master);
    int ws = 0;
    waitpid(pid, &ws, 0);
    EXPECT_EQ(WEXITSTATUS(ws), 0);
    EXPECT_NE(seen.find("Создание файла Тест.bin завершено."), std::string::npos) << seen;
    EXPECT_NE(seen.find("Блок:"), std::string::npos) << seen;  // the progress line
    EXPECT_TRUE(fs::exists(dir.path() / "Тест.bin"));
}

}  // namespace
