#include "cli/cli.h"

#include <getopt.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <csignal>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>
#include <algorithm>

#include "algorithm/algorithm_file.h"
#include "core/cp1251.h"
#include "core/path_text.h"
#include "core/system_reason.h"
#include "describe/kaitai_layout.h"
#include "describe/manifest.h"
#include "generator/generation_run.h"
#include "generator/program.h"
#include "output/crc32.h"
#include "output/file_io.h"
#include "output/file_replace.h"
#include "generator/silent_readings.h"

#ifndef VERTULAN_VERSION
#define VERTULAN_VERSION "unknown"
#endif

namespace vertulan::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUsage =
    "Использование:\n"
    "  vertulan-cli generate АЛГОРИТМ.vrl [-o ФАЙЛ] [--crc-begin] [--crc-end] [--null-terminator]\n"
    "                                     [--record-numbers] [--no-overwrite] [--seed N]\n"
    "                                     [--big-endian] [--manifest ФАЙЛ.jsonl]\n"
    "  vertulan-cli describe АЛГОРИТМ.vrl [параметры generate] [-o ФАЙЛ.ksy]\n"
    "  vertulan-cli check АЛГОРИТМ.vrl [--strict]\n"
    "  vertulan-cli crc ФАЙЛ [--offset N]\n"
    "  vertulan-cli --help | --version\n"
    "\n"
    "Значение параметра пишется отдельно или слитно: --seed 1, --seed=1, -o Out.bin, -oOut.bin.\n"
    "После -- всё остальное - имена файлов, даже начинающиеся с «-».\n"
    "Каждая команда понимает --help.\n"
    "\n"
    "generate  создаёт файл по алгоритму (по умолчанию Out.bin в текущей папке)\n"
    "  -o, --output ФАЙЛ   имя создаваемого файла (имя и расширение)\n"
    "  --crc-begin         CRC32 в начале\n"
    "  --crc-end           CRC32 в конце\n"
    "  --null-terminator   NULL-терминатор в конце строк\n"
    "  --record-numbers    Добавлять № записи к строкам\n"
    "  --no-overwrite      не заменять существующий файл, а нумеровать имя (Out0.bin, Out1.bin, ...)\n"
    "  --seed N            srand(N) один раз в начале вместо часов: тот же алгоритм и N дают тот же файл\n"
    "  --big-endian        числа старшим байтом вперёд (Long Double - десять байтов в обратном порядке)\n"
    "  --manifest ФАЙЛ     JSON Lines: строка на каждое записанное значение и текст (смещение, размер, блок,\n"
    "                      проходы циклов, тип, значение или текст)\n"
    "describe  пишет описание Kaitai Struct (.ksy) файла, который generate пишет с теми же параметрами\n"
    "  -o, --output ФАЙЛ   куда писать описание (по умолчанию - стандартный вывод)\n"
    "check     проверяет алгоритм, ничего не записывая, и печатает его блоки, все ошибки и предупреждения\n"
    "          о том, что запуск прочтёт молча (число по его началу, лишнее поле, пробелы по краям строки,\n"
    "          шаг перебора, который теряется в точности сумм)\n"
    "  --strict            предупреждения тоже считаются ошибками (код завершения 1)\n"
    "crc       печатает CRC32 файла с указанного смещения (по умолчанию 0)\n"
    "\n"
    "Код завершения: 0 - готово без ошибок, 1 - отказ или ошибка, 2 - неверная командная строка.\n";

struct UsageError {
    std::string text;  // UTF-8
};

int usage(std::ostream& err, const std::string& why) {
    err << "vertulan-cli: " << why << "\n" << kUsage;
    return 2;
}

int help(std::ostream& out) {
    out << kUsage;
    return 0;
}

std::string utf8(std::string_view cp1251) { return cp1251_to_utf8(cp1251); }

// One command's options through getopt_long: values separate or joined
// (`--seed 1`, `--seed=1`, `-oOut.bin`), options and operands in any order,
// and everything after `--` an operand. getopt's own English messages are off;
// a usage error is described by next() in the program's words.
class OptionReader {
public:
    // `longOptions` ends with a zero entry; options without a short letter use
    // codes from 256 on.
    OptionReader(const std::string& command, const std::vector<std::string>& args, std::string shortOptions,
                 const option* longOptions)
        : shortOptions_(std::string(":").append(shortOptions)), longOptions_(longOptions) {
        storage_.push_back(command);
        storage_.insert(storage_.end(), args.begin(), args.end());
        for (std::string& a : storage_) argv_.push_back(a.data());
        argv_.push_back(nullptr);
        optind = 0;  // a fresh scan (glibc and mingw-w64 both read 0 so)
        opterr = 0;
    }

    // The code of the next option, -1 after the last, or '?' with why() set.
    int next() {
        const int code = getopt_long(int(argv_.size() - 1), argv_.data(), shortOptions_.c_str(), longOptions_, nullptr);
        if (code == ':') {
            why_ = "у параметра " + nameOf(optopt) + " нет значения";
            return '?';
        }
        if (code == '?') {
            if (optopt >= 256)
                why_ = "у параметра " + nameOf(optopt) + " не бывает значения";
            else if (optopt > 0)
                why_ = "неизвестный параметр «" + std::string{'-', char(optopt)} + "»";
            else
                why_ = "неизвестный параметр «" + std::string(argv_[std::size_t(optind - 1)]) + "»";
        }
        return code;
    }
    std::string value() const { return optarg ? optarg : ""; }
    const std::string& why() const { return why_; }
    // What is left once next() has given -1: the operands, in their order.
    std::vector<std::string> operands() const {
        return std::vector<std::string>(argv_.begin() + optind, argv_.end() - 1);
    }

private:
    // The option as it was written: "--seed" or "-o".
    std::string nameOf(int code) const {
        const std::string last = optind > 0 ? argv_[std::size_t(optind - 1)] : "";
        if (last.rfind("--", 0) == 0 || code >= 256) {
            for (const option* o = longOptions_; o->name; ++o)
                if (o->val == code) return std::string("--") + o->name;
        }
        return {'-', char(code)};
    }

    std::string shortOptions_;
    const option* longOptions_;
    std::vector<std::string> storage_;
    std::vector<char*> argv_;
    std::string why_;
};

// Options of the manifest, the byte order and the layout description.
enum : int { kOptManifest = 400, kOptBigEndian };
// The option of check that makes its warnings fail it.
enum : int { kOptStrict = 410 };

enum : int { kOptHelp = 'h', kOptOutput = 'o', kOptCrcBegin = 256, kOptCrcEnd, kOptNullTerminator,
             kOptRecordNumbers, kOptNoOverwrite, kOptSeed, kOptOffset, kOptVersion };

template <class T>
bool parseNumber(std::string_view text, T& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && p == text.data() + text.size();
}

// ---------------------------------------------------------------- signals

// Ctrl-C, SIGTERM and SIGHUP cancel the run that is going on as "Отмена"
// does; a second one ends the program at once, as it would have without the
// handler (the output name is still as it was: the run writes a temporary).
// The handler restarts no system call, so a write that blocks returns.
std::atomic<GenerationRun*> gRun{nullptr};
volatile std::sig_atomic_t gInterrupted = 0;
static_assert(std::atomic<GenerationRun*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

extern "C" void onCancelSignal(int signal) {
    if (gInterrupted) {
#ifndef _WIN32
        struct sigaction usual {};
        usual.sa_handler = SIG_DFL;
        sigemptyset(&usual.sa_mask);
        sigaction(signal, &usual, nullptr);
        raise(signal);  // delivered once this handler returns
#else
        std::signal(signal, SIG_DFL);
        std::raise(signal);
#endif
        return;
    }
    gInterrupted = 1;
    if (GenerationRun* run = gRun.load()) run->cancel();
}

// Holds the handlers while a run goes on. A signal that was ignored when the
// program started (nohup, a background job) stays ignored.
class CancelSignals {
public:
    explicit CancelSignals(GenerationRun& run) {
        gInterrupted = 0;
        gRun.store(&run);
#ifndef _WIN32
        struct sigaction handler {};
        handler.sa_handler = onCancelSignal;
        sigemptyset(&handler.sa_mask);
        handler.sa_flags = 0;
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            sigaction(kSignals[i], nullptr, &previous_[i]);
            if (previous_[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &handler, nullptr);
        }
#else
        // The C runtime's SIGINT and SIGBREAK are the console's Ctrl-C and Ctrl-Break.
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            previous_[i] = std::signal(kSignals[i], onCancelSignal);
            if (previous_[i] == SIG_IGN) std::signal(kSignals[i], SIG_IGN);
        }
#endif
    }
    ~CancelSignals() {
#ifndef _WIN32
        for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previous_[i], nullptr);
#else
        for (std::size_t i = 0; i < std::size(kSignals); ++i) std::signal(kSignals[i], previous_[i]);
#endif
        gRun.store(nullptr);
    }
    CancelSignals(const CancelSignals&) = delete;
    CancelSignals& operator=(const CancelSignals&) = delete;

private:
#ifndef _WIN32
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous_[std::size(kSignals)] {};
#else
    static constexpr int kSignals[] = {SIGINT, SIGBREAK};
    void (*previous_[std::size(kSignals)])(int) {};
#endif
};

// Messages as lines on stderr; a progress line there when it is a terminal.
class TerminalHost : public RunHost {
public:
    TerminalHost(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}

    // A message that cannot be written (a closed or full stderr) is lost,
    // and the run goes on; the next one is tried again.
    void showMessage(const Message& m) override {
        err_.clear();
        clearLine();
        err_ << utf8(m.text) << "\n";
        err_.flush();
    }
    void setBlockProgress(int p) override { block_ = p; }
    void setFileProgress(int p) override { file_ = p; }
    void processPending() override { draw(); }
    void lockInterface(bool locked) override {
        if (!locked) clearLine();
    }

private:
    void draw() {
        if (!terminal_) return;
        const auto now = std::chrono::steady_clock::now();
        if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        char line[64];
        std::snprintf(line, sizeof line, "\r\u0411\u043b\u043e\u043a: %3d%%  \u0424\u0430\u0439\u043b: %3d%%", block_, file_);
        err_ << line;
        err_.flush();
        drawn_ = true;
    }
    void clearLine() {
        if (!drawn_) return;
        err_ << "\r\033[K";
        drawn_ = false;
    }

    std::ostream& err_;
    bool terminal_;
    int block_ = 0, file_ = 0;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

bool load(const std::string& file, std::ostream& err, LoadResult& loaded, bool keepLines = false) {
    loaded = loadAlgorithmFile(pathFromUtf8(file), keepLines);
    if (!loaded.ok) {
        err << utf8(loaded.error.text) << "\n";
        return false;
    }
    return true;
}

// An algorithm file as check and describe read it: loaded into the table a
// run takes its blocks from, and prepared as a run prepares them.
struct ExaminedAlgorithm {
    LoadResult loaded;
    BlockTable table;
    Prepared prepared;
    // The blocks of the table: all its slots, as the loader stores no free one.
    const std::vector<Block>& blocks() const { return table.storedSlots(); }
};

bool examine(const std::string& file, std::ostream& err, ExaminedAlgorithm& a, bool keepLines = false) {
    if (!load(file, err, a.loaded, keepLines)) return false;
    a.table.assign(std::move(a.loaded.text.blocks));
    a.prepared = prepareAlgorithm(a.blocks());
    return true;
}

// Why --manifest cannot take that path, if it cannot. Files are compared,
// not names: a link, a linked folder or a second name of the same file is
// that file. (A numbered output name is held against the manifest by the run.)
std::optional<std::string> manifestProblem(const fs::path& manifest, const fs::path& output) {
    if (manifest.empty()) return std::nullopt;
    std::error_code ec;
    const std::string text = utf8OfPath(manifest);
    if (!manifest.has_filename() || fs::is_directory(manifest, ec))
        return "--manifest ждёт имя файла, а не папку «" + text + "»";
    if (sameFile(systemIo(), manifest, output)) return "--manifest и -o называют один файл «" + text + "»";
    return std::nullopt;
}

// No output of a command is ever its own input: why `output` (of `option`)
// cannot be written, if it is the algorithm file.
std::optional<std::string> overwritesInput(const std::string& option, const fs::path& output,
                                           const std::string& algorithm) {
    if (output.empty() || algorithm.empty() || !sameFile(systemIo(), output, pathFromUtf8(algorithm)))
        return std::nullopt;
    return option + " называет файл алгоритма «" + algorithm + "»: он не заменяется";
}

// The options of generate, which describe takes too, so that the layout is
// asked for with the very command line of the run.
const option kRunOptions[] = {
    {"output", required_argument, nullptr, kOptOutput},
    {"crc-begin", no_argument, nullptr, kOptCrcBegin},
    {"crc-end", no_argument, nullptr, kOptCrcEnd},
    {"null-terminator", no_argument, nullptr, kOptNullTerminator},
    {"record-numbers", no_argument, nullptr, kOptRecordNumbers},
    {"no-overwrite", no_argument, nullptr, kOptNoOverwrite},
    {"seed", required_argument, nullptr, kOptSeed},
    {"big-endian", no_argument, nullptr, kOptBigEndian},
    {"manifest", required_argument, nullptr, kOptManifest},
    {"help", no_argument, nullptr, kOptHelp},
    {nullptr, 0, nullptr, 0},
};

bool readSeed(const std::string& text, std::optional<unsigned>& seed) {
    unsigned value = 0;
    if (!parseNumber(text, value)) return false;
    seed = value;
    return true;
}

std::string seedProblem(const std::string& text) {
    return "--seed ждёт целое число от 0 до 4294967295, а не «" + text + "»";
}

int generate(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool terminal) {
    std::string algorithm, output = "Out.bin";
    RunOptions options;
    options.rewrite = true;
    OptionReader reader("generate", args, "o:h", kRunOptions);
    for (int code; (code = reader.next()) != -1;) {
        switch (code) {
        case kOptOutput: output = reader.value(); break;
        case kOptSeed:
            if (!readSeed(reader.value(), options.seed)) return usage(err, seedProblem(reader.value()));
            break;
        case kOptCrcBegin: options.crcBegin = true; break;
        case kOptCrcEnd: options.crcEnd = true; break;
        case kOptNullTerminator: options.nullTerminator = true; break;
        case kOptRecordNumbers: options.recordNumbers = true; break;
        case kOptNoOverwrite: options.rewrite = false; break;
        case kOptBigEndian: options.bigEndian = true; break;
        case kOptManifest: options.manifest = pathFromUtf8(reader.value()); break;
        case kOptHelp: return help(out);
        default: return usage(err, reader.why());
        }
    }
    const std::vector<std::string> operands = reader.operands();
    if (operands.size() > 1) return usage(err, "лишний аргумент «" + operands[1] + "»");
    if (!operands.empty()) algorithm = operands[0];
    if (algorithm.empty()) return usage(err, "не указан файл алгоритма");
    const fs::path out = pathFromUtf8(output);
    std::error_code dirError;
    if (!out.has_filename() || fs::is_directory(out, dirError))
        return usage(err, "-o ждёт имя файла с расширением, а не папку «" + output + "»");
    if (std::optional<std::string> why = manifestProblem(options.manifest, out)) return usage(err, *why);
    // A numbered name is always a new file, never the algorithm.
    if (std::optional<std::string> why = overwritesInput("-o", options.rewrite ? out : fs::path(), algorithm))
        return usage(err, *why);
    if (std::optional<std::string> why = overwritesInput("--manifest", options.manifest, algorithm))
        return usage(err, *why);

    bool lossless = true, extLossless = true;
    options.directory = out.parent_path();
    // Name and extension as the window's two boxes hold them: split at the last dot
    // (".bin" is an empty name with the extension "bin").
    std::string file = utf8OfPath(out.filename());
#ifdef _WIN32
    // Split as Windows names the file, without the blanks and dots that end
    // the name: "Out.bin." is Out.bin, whose extension is "bin".
    while (!file.empty() && (file.back() == ' ' || file.back() == '.')) file.pop_back();
#endif
    const std::size_t dot = file.rfind('.');
    options.name = utf8_to_cp1251(file.substr(0, dot), &lossless);
    options.extension = utf8_to_cp1251(dot == std::string::npos ? std::string() : file.substr(dot + 1), &extLossless);
    if (!lossless || !extLossless)
        return usage(err, "имя «" + file + "» нельзя записать в кодировке Windows-1251");

    LoadResult loaded;
    if (!load(algorithm, err, loaded)) return 1;
    TerminalHost host(err, terminal);
    for (const Message& m : loaded.text.notices) host.showMessage(m);
    BlockTable table;
    table.assign(std::move(loaded.text.blocks));

    GenerationRun run(table, options, host);
    run.setManifestMaker(makeManifest);
    RunResult result;
    {
        CancelSignals signals(run);
        result = run.execute();
    }
    const bool clean = result.status == RunStatus::Completed && !result.errorReported && loaded.text.notices.empty();
    return clean ? 0 : 1;
}

// Why a data block that no refusal catches would write nothing or what the
// window never makes (an unknown method field or type code); nothing when it is sound.
std::optional<std::string> silentBlock(const PreparedBlock& b, const Block& block) {
    const int type = b.typeIndex;
    if (type == kTypeCycleBegin || type == kTypeCycleEnd) return std::nullopt;
    const std::string number = std::to_string(b.index);
    if (!b.method) {
        const StringList pieces = recordPieces(block.record);
        return W("Способ заполнения (") + (pieces.empty() ? std::string() : pieces[0]) +
               W(") не распознан, блок №") + number + W(": блок ничего не запишет.");
    }
    if (b.bits != 0) return std::nullopt;  // a bit field: its record is checked where it is prepared
    if (type < 0) return W("Тип данных (") + block.type + W(") не распознан, блок №") + number + ".";
    if ((kTypes[std::size_t(type)].methods & methodBit(*b.method)) == 0)
        return W("Способ заполнения (") + methodCaption(*b.method) + W(") не предусмотрен для типа данных (") +
               block.type + W("), блок №") + number + ".";
    return std::nullopt;
}

// The first 64 KiB of a file, enough to tell its encoding.
std::string fileHead(const std::string& path) {
    std::ifstream in(pathFromUtf8(path), std::ios::binary);
    std::string head(65536, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    head.resize(std::size_t(in.gcount()));
    for (int k = 0; k < 3 && head.size() == 65536 && static_cast<unsigned char>(head.back()) >= 0x80; ++k)
        head.pop_back();  // a character cut at the end of the head is no fault of the file
    return head;
}

// Bytes that read as UTF-8 Cyrillic (or a UTF-8 byte-order mark): a file saved
// by an editor in the wrong encoding.
bool looksLikeUtf8(const std::string& bytes) {
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return true;
    std::size_t pairs = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        if ((a == 0xD0 || a == 0xD1) && b >= 0x80 && b <= 0xBF) ++pairs, ++i;
    }
    bool lossless = false;
    utf8_to_cp1251(bytes, &lossless);
    return pairs >= 3 && lossless;
}

int listProblems(const std::string& file, const LoadResult& loaded, const BlockTable& table, const Prepared& prepared,
                 std::ostream& err);

int check(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    static const option kOptions[] = {
        {"help", no_argument, nullptr, kOptHelp},
        {"strict", no_argument, nullptr, kOptStrict},
        {nullptr, 0, nullptr, 0},
    };
    bool strict = false;
    OptionReader reader("check", args, "h", kOptions);
    for (int code; (code = reader.next()) != -1;) {
        if (code == kOptHelp) return help(out);
        if (code == kOptStrict) {
            strict = true;
            continue;
        }
        return usage(err, reader.why());
    }
    const std::vector<std::string> operands = reader.operands();
    if (operands.size() != 1)
        return usage(err, operands.empty() ? "не указан файл алгоритма" : "check ждёт один файл алгоритма");
    const std::string& file = operands[0];
    ExaminedAlgorithm a;
    if (!examine(file, err, a, true)) return 1;
    for (const Block& b : a.blocks()) out << utf8(blockLine(b)) << "\n";
    const int problems = listProblems(file, a.loaded, a.table, a.prepared, err);
    // What the run reads without a word, apart from the errors: it fails the
    // check only with --strict.
    const std::vector<SilentReading> warnings = silentReadings(a.blocks(), a.prepared, a.loaded.text.lines);
    for (const SilentReading& w : warnings) err << "Предупреждение: " << utf8(w.text) << "\n";
    const CycleCounters& c = a.table.counters();
    out << "Блоков: " << c.iBlocks_Count << ", открытий цикла: " << c.iCycles_Begin
        << ", закрытий цикла: " << c.iCycles_End << ", не закрыто: " << c.iCycles_Open << "\n";
    out << (problems ? "Ошибок: " + std::to_string(problems) : std::string("Ошибок нет.")) << "\n";
    if (!warnings.empty()) out << "Предупреждений: " << warnings.size() << "\n";
    return problems || (strict && !warnings.empty()) ? 1 : 0;
}

// Prints every problem of a loaded algorithm as check reports it (the
// loader's notices first); returns how many there are.
int listProblems(const std::string& file, const LoadResult& loaded, const BlockTable& table, const Prepared& prepared,
                 std::ostream& err) {
    int problems = 0;
    for (const Message& m : loaded.text.notices) {
        err << utf8(m.text) << "\n";
        ++problems;
    }
    // The used slots first; every prepared block is one of them.
    const std::vector<Block>& blocks = table.storedSlots();
    const CycleCounters& c = table.counters();
    if (c.iBlocks_Count == 0) {
        err << utf8(W("Нет данных для добавления.")) << "\n";
        ++problems;
    }
    if (auto m = balanceRefusal(c)) {
        err << utf8(m->text) << "\n";
        ++problems;
    }
    std::vector<bool> reported(blocks.size(), false);
    for (const Problem& p : prepared.problems) {
        err << utf8(p.message.text) << "\n";
        if (p.block >= 0 && std::size_t(p.block) < reported.size()) reported[std::size_t(p.block)] = true;
        ++problems;
    }
    for (const PreparedBlock& b : prepared.program.blocks) {
        if (reported[std::size_t(b.index)]) continue;
        if (std::optional<std::string> why = silentBlock(b, blocks[std::size_t(b.index)])) {
            err << utf8(*why) << "\n";
            ++problems;
        }
    }
    if (looksLikeUtf8(fileHead(file))) {
        err << "Файл алгоритма, похоже, записан в UTF-8; Вертулан читает его в Windows-1251, "
               "поэтому русские названия типов и методов не узнаются.\n";
        ++problems;
    }
    return problems;
}

// The layout goes into a file whole or not at all: a failure leaves the old
// file as it was. A pipe, a terminal or a descriptor of the shell
// (/dev/stdout, also to a file opened for appending) takes it as a stream.
// Empty when it is written; otherwise why not, as the message says it after
// the name (nothing where a stream gives no reason).
std::optional<std::string> writeLayout(const fs::path& path, const std::string& text) {
    bool throughDescriptor = false;
    const std::optional<fs::path> file = followLinks(path, &throughDescriptor);
    if (file && !throughDescriptor) {
        const ReplaceOutcome written = replaceFileContents(path, text);
        if (written.ok) return std::nullopt;
        if (!written.notAFile) {
            std::string why = " (" + failureReason(written) + ")";
            if (!written.leftover.empty())
                why += "; его пустой временный файл " + utf8OfPath(written.leftover) + " можно удалить";
            return why;
        }
    }
    std::ofstream f(path, std::ios::binary | std::ios::app);
    f << text;
    f.close();
    if (!f) return std::string();
    return std::nullopt;
}

// The Kaitai Struct description of the file that generate writes with the
// same flags: refused as a run would be (nothing written), problems and exit
// status as check gives them.
int describe(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    LayoutOptions layout;
    std::string output;
    OptionReader reader("describe", args, "o:h", kRunOptions);
    for (int code; (code = reader.next()) != -1;) {
        switch (code) {
        case kOptOutput: output = reader.value(); break;
        case kOptSeed: {
            // The seed changes values, never where they lie.
            std::optional<unsigned> seed;
            if (!readSeed(reader.value(), seed)) return usage(err, seedProblem(reader.value()));
            break;
        }
        case kOptCrcBegin: layout.crcBegin = true; break;
        case kOptCrcEnd: layout.crcEnd = true; break;
        case kOptNullTerminator: layout.nullTerminator = true; break;
        case kOptRecordNumbers: layout.recordNumbers = true; break;
        case kOptNoOverwrite: break;
        case kOptBigEndian: layout.bigEndian = true; break;
        case kOptManifest: return usage(err, "describe не пишет манифест: его пишет generate --manifest");
        case kOptHelp: return help(out);
        default: return usage(err, reader.why());
        }
    }
    const std::vector<std::string> operands = reader.operands();
    if (operands.size() > 1) return usage(err, "лишний аргумент «" + operands[1] + "»");
    if (operands.empty()) return usage(err, "не указан файл алгоритма");
    std::error_code dirError;
    if (!output.empty() && (!pathFromUtf8(output).has_filename() || fs::is_directory(pathFromUtf8(output), dirError)))
        return usage(err, "-o ждёт имя файла, а не папку «" + output + "»");
    const std::string& file = operands[0];
    if (std::optional<std::string> why = overwritesInput("-o", pathFromUtf8(output), file)) return usage(err, *why);

    ExaminedAlgorithm a;
    if (!examine(file, err, a)) return 1;
    const int problems = listProblems(file, a.loaded, a.table, a.prepared, err);
    // What a run refuses gets no description.
    if (a.table.counters().iBlocks_Count == 0 || balanceRefusal(a.table.counters()) || a.prepared.refusal()) return 1;

    const fs::path algorithm = pathFromUtf8(file);
    layout.id = kaitaiId(utf8OfPath(algorithm.stem()));
    layout.title = utf8OfPath(algorithm.filename());
    const KaitaiLayout ksy = kaitaiLayout(a.prepared.program, a.blocks(), layout);
    for (const std::string& note : ksy.notes) err << note << "\n";
    if (output.empty()) {
        out << ksy.ksy;
        out.flush();
        if (!out) return 1;
    } else if (const std::optional<std::string> why = writeLayout(pathFromUtf8(output), ksy.ksy)) {
        err << "Файл " << output << " не удалось записать" << *why << ".\n";
        return 1;
    }
    return problems ? 1 : 0;
}

// The CRC text of what a pipe, a device or a process substitution yields after
// `offset` bytes; empty when it cannot be opened or read.
std::optional<std::string> streamCrc(const std::string& file, std::int64_t offset) {
    std::error_code ec;
    if (fs::is_directory(pathFromUtf8(file), ec)) return std::nullopt;
    std::ifstream in(pathFromUtf8(file), std::ios::binary);
    if (!in) return std::nullopt;
    Crc32 crc;
    std::vector<char> buffer(1 << 16);
    std::int64_t skip = offset;
    while (in) {
        in.read(buffer.data(), std::streamsize(buffer.size()));
        std::int64_t got = in.gcount();
        const std::int64_t skipped = std::min(skip, got);
        skip -= skipped;
        crc.update(buffer.data() + skipped, std::size_t(got - skipped));
    }
    if (in.bad()) return std::nullopt;
    return crcText(crc.result());
}

int crc(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    static const option kOptions[] = {
        {"offset", required_argument, nullptr, kOptOffset},
        {"help", no_argument, nullptr, kOptHelp},
        {nullptr, 0, nullptr, 0},
    };
    std::string file;
    std::int64_t offset = 0;
    OptionReader reader("crc", args, "h", kOptions);
    for (int code; (code = reader.next()) != -1;) {
        switch (code) {
        case kOptOffset:
            if (!parseNumber(std::string_view(reader.value()), offset))
                return usage(err, "--offset ждёт неотрицательное целое число, а не «" + reader.value() + "»");
            break;
        case kOptHelp: return help(out);
        default: return usage(err, reader.why());
        }
    }
    const std::vector<std::string> operands = reader.operands();
    if (operands.size() > 1) return usage(err, "лишний аргумент «" + operands[1] + "»");
    if (!operands.empty()) file = operands[0];
    if (file.empty()) return usage(err, "не указан файл");
    std::error_code ec;
    const fs::path path = pathFromUtf8(file);
    const std::optional<std::string> text =
        fs::is_regular_file(path, ec) ? sGet_CRC32(path, offset) : streamCrc(file, offset);
    if (!text) {
        err << "Файл " << file << " не удалось прочитать.\n";
        return 1;
    }
    out << *text << "\n";
    return 0;
}

}  // namespace

// A result that could not be written is a failure, as the standard tools
// have it: the status is 1 at least.
int checkStandardOutput(std::ostream& out, std::ostream& err, int status) {
    // A long result fills the buffer and fails while it is written; then the
    // failed write's errno is the reason, and the stream writes nothing since.
    if (out) {
        errno = 0;
        out.flush();
    }
    if (out) return status;
    const int error = errno;
    err.clear();
    err << "vertulan-cli: не удалось записать в стандартный вывод";
    if (error) err << " (" << systemReason(error) << ")";
    err << "\n";
    err.flush();
    return status == 0 ? 1 : status;
}

int dispatch(int argc, char** argv, std::ostream& out, std::ostream& err, bool errIsTerminal) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.empty()) return usage(err, "не указана команда");
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "generate") return generate(args, out, err, errIsTerminal);
    if (command == "check") return check(args, out, err);
    if (command == "describe") return describe(args, out, err);
    if (command == "crc") return crc(args, out, err);
    if (!command.empty() && command[0] == '-') {
        // Options of the program itself, before any command.
        static const option kOptions[] = {
            {"help", no_argument, nullptr, kOptHelp},
            {"version", no_argument, nullptr, kOptVersion},
            {nullptr, 0, nullptr, 0},
        };
        args.insert(args.begin(), command);
        OptionReader reader("vertulan-cli", args, "h", kOptions);
        std::vector<int> codes;
        for (int code; (code = reader.next()) != -1;) {
            if (code == '?') return usage(err, reader.why());
            codes.push_back(code);
        }
        if (codes.empty()) return usage(err, "не указана команда");
        if (codes.size() > 1 || !reader.operands().empty())
            return usage(err, "лишний аргумент «" + (args.size() > 1 ? args[1] : command) + "»");
        if (codes[0] == kOptVersion) {
            out << "vertulan-cli " << VERTULAN_VERSION << "\n";
            return 0;
        }
        return help(out);
    }
    return usage(err, "неизвестная команда «" + command + "»");
}

int run(int argc, char** argv, std::ostream& out, std::ostream& err, bool errIsTerminal) {
    int status = 1;
    try {
        status = dispatch(argc, argv, out, err, errIsTerminal);
    } catch (const std::bad_alloc&) {
        // A run unwound so leaves what a cancel leaves.
        err.clear();
        err << "vertulan-cli: недостаточно памяти\n";
        err.flush();
    }
    return checkStandardOutput(out, err, status);
}

void prepareProcess() {
#ifndef _WIN32
    // A closed pipe makes a write fail (EPIPE) instead of ending the program:
    // a lost message never stops a run, and a lost result is reported.
    std::signal(SIGPIPE, SIG_IGN);
    // A file past the size limit of the shell (ulimit -f) makes the write
    // fail (EFBIG), which the run reports as a full disk, instead of ending
    // the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // A closed standard descriptor gets /dev/null opened the other way round:
    // no file the program opens can take its number, and writing to it fails
    // as writing to a closed stream does.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int null = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            ::close(null);
        }
    }
#endif
}

}  // namespace vertulan::cli
