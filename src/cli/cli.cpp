#include "cli/cli.h"

#include <csignal>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>
#include <algorithm>

#include "algorithm/algorithm_file.h"
#include "core/cp1251.h"
#include "generator/crc32.h"
#include "generator/generation_run.h"
#include "generator/program.h"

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
    "  vertulan-cli check АЛГОРИТМ.vrl\n"
    "  vertulan-cli crc ФАЙЛ [--offset N]\n"
    "  vertulan-cli --help | --version\n"
    "\n"
    "generate  создаёт файл по алгоритму (по умолчанию Out.bin в текущей папке)\n"
    "  -o ФАЙЛ             имя создаваемого файла (имя и расширение)\n"
    "  --crc-begin         CRC32 в начале\n"
    "  --crc-end           CRC32 в конце\n"
    "  --null-terminator   NULL-терминатор в конце строк\n"
    "  --record-numbers    Добавлять № записи к строкам\n"
    "  --no-overwrite      не заменять существующий файл, а нумеровать имя (Out0.bin, Out1.bin, ...)\n"
    "  --seed N            srand(N) один раз в начале вместо часов: тот же алгоритм и N дают тот же файл\n"
    "check     проверяет алгоритм, ничего не записывая, и печатает его блоки и все ошибки\n"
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

std::string utf8(std::string_view cp1251) { return cp1251_to_utf8(cp1251); }

template <class T>
bool parseNumber(std::string_view text, T& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && p == text.data() + text.size();
}

volatile std::sig_atomic_t gInterrupted = 0;
extern "C" void onInterrupt(int) { gInterrupted = 1; }

// Messages as lines on stderr; a progress line there when it is a terminal.
class TerminalHost : public RunHost {
public:
    TerminalHost(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}
    void attach(GenerationRun* run) { run_ = run; }

    void showMessage(const Message& m) override {
        clearLine();
        err_ << utf8(m.text) << "\n";
        err_.flush();
    }
    void setBlockProgress(int p) override { block_ = p; }
    void setFileProgress(int p) override { file_ = p; }
    void processPending() override {
        if (gInterrupted && run_) run_->cancel();
        draw();
    }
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
    GenerationRun* run_ = nullptr;
    int block_ = 0, file_ = 0;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

bool load(const std::string& file, std::ostream& err, LoadResult& loaded) {
    loaded = loadAlgorithmFile(fs::path(file));
    if (!loaded.ok) {
        err << utf8(loaded.error.text) << "\n";
        return false;
    }
    return true;
}

int generate(const std::vector<std::string>& args, std::ostream& err, bool terminal) {
    std::string algorithm, output = "Out.bin";
    RunOptions options;
    options.rewrite = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-o" || a == "--seed") {
            if (i + 1 >= args.size()) return usage(err, "у параметра " + a + " нет значения");
            const std::string& v = args[++i];
            if (a == "-o") {
                output = v;
            } else {
                unsigned seed = 0;
                if (!parseNumber(v, seed)) return usage(err, "--seed ждёт целое число от 0 до 4294967295, а не «" + v + "»");
                options.seed = seed;
            }
        } else if (a == "--crc-begin") {
            options.crcBegin = true;
        } else if (a == "--crc-end") {
            options.crcEnd = true;
        } else if (a == "--null-terminator") {
            options.nullTerminator = true;
        } else if (a == "--record-numbers") {
            options.recordNumbers = true;
        } else if (a == "--no-overwrite") {
            options.rewrite = false;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return usage(err, "неизвестный параметр «" + a + "»");
        } else if (algorithm.empty()) {
            algorithm = a;
        } else {
            return usage(err, "лишний аргумент «" + a + "»");
        }
    }
    if (algorithm.empty()) return usage(err, "не указан файл алгоритма");
    std::error_code dirError;
    if (output.empty() || output.back() == '/' || fs::is_directory(output, dirError))
        return usage(err, "-o ждёт имя файла с расширением, а не папку «" + output + "»");

    const fs::path out(output);
    bool lossless = true, extLossless = true;
    options.directory = out.parent_path();
    // Name and extension as the window's two boxes hold them: split at the last dot
    // (".bin" is an empty name with the extension "bin").
    const std::string file = out.filename().string();
    const std::size_t dot = file.rfind('.');
    options.name = utf8_to_cp1251(file.substr(0, dot), &lossless);
    options.extension = utf8_to_cp1251(dot == std::string::npos ? std::string() : file.substr(dot + 1), &extLossless);
    if (!lossless || !extLossless)
        return usage(err, "имя «" + out.filename().string() + "» нельзя записать в кодировке Windows-1251");

    LoadResult loaded;
    if (!load(algorithm, err, loaded)) return 1;
    TerminalHost host(err, terminal);
    for (const Message& m : loaded.text.notices) host.showMessage(m);
    BlockTable table;
    table.assign(loaded.text.blocks);

    GenerationRun run(table, options, host);
    host.attach(&run);
    gInterrupted = 0;
    auto previous = std::signal(SIGINT, onInterrupt);
    const RunResult result = run.execute();
    std::signal(SIGINT, previous);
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
    if (type < 0) return W("Тип данных (") + block.type + W(") не распознан, блок №") + number + ".";
    if ((kTypes[std::size_t(type)].methods & methodBit(*b.method)) == 0)
        return W("Способ заполнения (") + methodCaption(*b.method) + W(") не предусмотрен для типа данных (") +
               block.type + W("), блок №") + number + ".";
    return std::nullopt;
}

// The first 64 KiB of a file, enough to tell its encoding.
std::string fileHead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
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

int check(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 1 || (!args[0].empty() && args[0][0] == '-'))
        return usage(err, args.empty() ? "не указан файл алгоритма" : "check ждёт один файл алгоритма");
    LoadResult loaded;
    if (!load(args[0], err, loaded)) return 1;
    int problems = 0;
    for (const Message& m : loaded.text.notices) {
        err << utf8(m.text) << "\n";
        ++problems;
    }
    BlockTable table;
    table.assign(loaded.text.blocks);
    const std::vector<Block> blocks = table.blocks();
    for (const Block& b : blocks) out << utf8(blockLine(b)) << "\n";

    const CycleCounters& c = table.counters();
    if (c.iBlocks_Count == 0) {
        err << utf8(W("Нет данных для добавления.")) << "\n";
        ++problems;
    }
    if (auto m = balanceRefusal(c)) {
        err << utf8(m->text) << "\n";
        ++problems;
    }
    const Prepared prepared = prepareAlgorithm(blocks);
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
    if (looksLikeUtf8(fileHead(args[0]))) {
        err << "Файл алгоритма, похоже, записан в UTF-8; Вертулан читает его в Windows-1251, "
               "поэтому русские названия типов и методов не узнаются.\n";
        ++problems;
    }
    out << "Блоков: " << c.iBlocks_Count << ", открытий цикла: " << c.iCycles_Begin
        << ", закрытий цикла: " << c.iCycles_End << ", не закрыто: " << c.iCycles_Open << "\n";
    out << (problems ? "Ошибок: " + std::to_string(problems) : std::string("Ошибок нет.")) << "\n";
    return problems ? 1 : 0;
}

// The CRC text of what a pipe, a device or a process substitution yields after
// `offset` bytes; empty when it cannot be opened or read.
std::optional<std::string> streamCrc(const std::string& file, std::int64_t offset) {
    std::error_code ec;
    if (fs::is_directory(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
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
    std::string file;
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--offset") {
            if (i + 1 >= args.size()) return usage(err, "у параметра --offset нет значения");
            if (!parseNumber(std::string_view(args[i + 1]), offset))
                return usage(err, "--offset ждёт неотрицательное целое число, а не «" + args[i + 1] + "»");
            ++i;
        } else if (!args[i].empty() && args[i][0] == '-') {
            return usage(err, "неизвестный параметр «" + args[i] + "»");
        } else if (file.empty()) {
            file = args[i];
        } else {
            return usage(err, "лишний аргумент «" + args[i] + "»");
        }
    }
    if (file.empty()) return usage(err, "не указан файл");
    std::error_code ec;
    const std::optional<std::string> text =
        fs::is_regular_file(file, ec) ? sGet_CRC32(fs::path(file), offset) : streamCrc(file, offset);
    if (!text) {
        err << "Файл " << file << " не удалось прочитать.\n";
        return 1;
    }
    out << *text << "\n";
    return 0;
}

}  // namespace

int run(int argc, char** argv, std::ostream& out, std::ostream& err, bool errIsTerminal) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.empty()) return usage(err, "не указана команда");
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "--help" || command == "-h") {
        if (!args.empty()) return usage(err, "лишний аргумент «" + args[0] + "»");
        out << kUsage;
        return 0;
    }
    if (command == "--version") {
        if (!args.empty()) return usage(err, "лишний аргумент «" + args[0] + "»");
        out << VERTULAN_VERSION << "\n";
        return 0;
    }
    if (command == "generate") return generate(args, err, errIsTerminal);
    if (command == "check") return check(args, out, err);
    if (command == "crc") return crc(args, out, err);
    return usage(err, "неизвестная команда «" + command + "»");
}

}  // namespace vertulan::cli
