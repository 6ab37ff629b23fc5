#include "algorithm/algorithm_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#include "core/cp1251.h"
#include "core/path_text.h"
#include "core/text.h"
#include "output/file_replace.h"

namespace vertulan {

namespace fs = std::filesystem;

std::string displayPath(const fs::path& path) { return utf8_to_cp1251(utf8OfPath(path)); }

namespace {

constexpr std::size_t kShortestLine = 10;  // a shorter line ends the load

// A text the loader can give as a type code or a value: no ";", no line end or
// zero byte, nothing up to code 32 at either end.
bool loaderPiece(std::string_view piece) {
    return piece.find_first_of(std::string_view(";\r\n\0", 4)) == std::string_view::npos &&
           trimmed(piece).size() == piece.size();
}

// The values of a record as the loader made them: the record is the
// separator followed by the values joined with it. Nothing when the record is
// of another form (a block made elsewhere), which is then written as it is.
std::optional<StringList> loaderValues(std::string_view record) {
    if (record.substr(0, kSeparator.size()) != kSeparator) return std::nullopt;
    std::string_view rest = record.substr(kSeparator.size());
    StringList values;
    if (rest.empty()) return values;
    for (;;) {
        const std::size_t at = rest.find(kSeparator);
        values.emplace_back(rest.substr(0, at));
        if (!loaderPiece(values.back())) return std::nullopt;
        if (at == std::string_view::npos) break;
        rest = rest.substr(at + kSeparator.size());
    }
    return values;
}

}  // namespace

std::string lineOfBlock(const Block& block) {
    const std::optional<StringList> values = loaderValues(block.record);
    if (!values || !loaderPiece(block.type)) return blockLine(block);
    // An empty piece is a blank between two ";": the loader trims the blank away
    // but keeps the piece. Before the type code a ";" opens the line, after a
    // last empty value one closes it.
    std::string line = block.type.empty() ? std::string("; ") : block.type;
    const std::size_t afterType = line.size();
    for (const std::string& value : *values) {
        line += kSeparator;
        line += value.empty() ? std::string(" ") : value;
    }
    if (values->empty()) line += kSeparator;
    if (!values->empty() && values->back().empty()) line += ';';
    if (line.size() < kShortestLine) line.insert(afterType, kShortestLine - line.size(), ';');
    return line;
}

std::string writeAlgorithm(const std::vector<Block>& blocks) {
    std::string out;
    for (const Block& b : blocks) {
        out += lineOfBlock(b);
        out += "\r\n";
    }
    return out;
}

namespace {

// A line of the file as the loader keeps it: pieces split at every ";",
// empty pieces dropped and each one trimmed (as slSplit splits), the first the
// type code, the others the record after a separator each. Built in place,
// without a list of the pieces; false for a line made only of ";".
bool blockOfLine(std::string_view line, Block& block) {
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    // The usual line is written so already: trimmed pieces parted by exactly
    // ";;;", the type code first. Its record is then the rest of the line.
    {
        const char* p = begin;
        std::size_t pieces = 0;
        const char* typeEnd = nullptr;
        bool plain = true;
        while (plain && p < end) {
            const char* const run = p;
            while (p < end && *p == ';') ++p;
            if (p == end || p - run != (pieces == 0 ? 0 : std::ptrdiff_t(kSeparator.size()))) {
                plain = false;
                break;
            }
            const char* const start = p;
            p = findSemicolon(p, end);
            if (static_cast<unsigned char>(*start) <= 32 || static_cast<unsigned char>(p[-1]) <= 32) plain = false;
            if (pieces++ == 0) typeEnd = p;
        }
        if (plain && pieces >= 2) {
            block.type.assign(begin, std::size_t(typeEnd - begin));
            block.record.assign(typeEnd, std::size_t(end - typeEnd));
            return true;
        }
    }
    block.type.clear();
    block.record.clear();
    std::size_t pieces = 0, i = 0;
    const std::size_t n = line.size();
    while (i < n) {
        while (i < n && line[i] == ';') ++i;
        if (i == n) break;
        const std::size_t start = i;
        i = std::size_t(findSemicolon(begin + i, end) - begin);
        const std::string_view piece = trimmed(line.substr(start, i - start));
        if (pieces++ == 0) {
            block.type.assign(piece);
            block.record.reserve(n - i + kSeparator.size());
            block.record.assign(kSeparator);
        } else {
            if (pieces > 2) block.record += kSeparator;
            block.record += piece;
        }
    }
    return pieces != 0;
}

Message loadError(const std::string& text) { return errorMessage(text); }

}  // namespace

namespace {

// The reading of an algorithm's text as readAlgorithm tells it, from pieces
// of the text of any length: a line that one piece begins is kept until a
// later one ends it.
class TextReader {
public:
    TextReader(bool keepLines, std::size_t mostBlocks) : keepLines_(keepLines) {
        if (mostBlocks > 0) result_.blocks.reserve(std::min<std::size_t>(mostBlocks, kTableSlots));
    }

    // The next bytes of the text (nothing more is read once it has ended).
    void feed(std::string_view bytes) {
        if (ended_) return;
        if (auto zero = bytes.find('\0'); zero != std::string_view::npos) {
            bytes = bytes.substr(0, zero);
            zero_ = true;  // the text ends there
        }
        std::size_t pos = 0;
        while (!ended_ && pos < bytes.size()) {
            // The line ends at its first CR or LF.
            const char* const from = bytes.data() + pos;
            const std::size_t left = bytes.size() - pos;
            const void* const lf = std::memchr(from, '\n', left);
            std::size_t end = lf ? std::size_t(static_cast<const char*>(lf) - bytes.data()) : bytes.size();
            if (const void* const cr = std::memchr(from, '\r', end - pos))
                end = std::size_t(static_cast<const char*>(cr) - bytes.data());
            if (end == bytes.size()) {  // no end in this piece
                tail_.append(from, left);
                break;
            }
            if (tail_.empty()) {
                line(bytes.substr(pos, end - pos));
            } else {
                tail_.append(from, end - pos);
                line(tail_);
                tail_.clear();
            }
            pos = end + 1;
        }
        if (zero_) finishText();
    }

    // The text's last line (without its end), and what it all gave.
    AlgorithmText finish() {
        finishText();
        return std::move(result_);
    }

private:
    void finishText() {
        if (!ended_ && !tail_.empty()) line(tail_);
        tail_.clear();
        ended_ = true;
    }

    void line(std::string_view raw) {
        if (raw.empty()) return;  // CR LF, or an empty line
        const std::string_view text = trimmed(raw);
        if (text.size() < kShortestLine) {  // a short line ends the algorithm
            ended_ = true;
            return;
        }
        // The block is read into its place in the list (taken back when the
        // line makes none).
        const bool full = result_.blocks.size() == std::size_t(kTableSlots);
        Block& block = full ? spare_ : result_.blocks.emplace_back();
        if (!blockOfLine(text, block)) {
            if (!full) result_.blocks.pop_back();
            return;
        }
        // A type code equal to the free-slot mark would end the table at this slot:
        // the algorithm ends here, as every walk over the table would see it.
        if (block.type == kFreeSlot) {
            if (!full) result_.blocks.pop_back();
            ended_ = true;
            return;
        }
        if (full) {
            result_.notices.push_back(
                {W("Внимание."),
                 W("Файл алгоритма содержит больше 10000 блоков. Загружены первые 10000 блоков, остальные строки "
                   "пропущены."),
                 Icon::Warning});
            ended_ = true;
            return;
        }
        if (keepLines_) result_.lines.emplace_back(raw);
    }

    AlgorithmText result_;
    Block spare_;       // a line past the table's last slot
    std::string tail_;  // a line not ended yet
    bool keepLines_;
    bool zero_ = false, ended_ = false;
};

}  // namespace

AlgorithmText readAlgorithm(std::string_view bytes, bool keepLines) {
    if (auto zero = bytes.find('\0'); zero != std::string_view::npos) bytes = bytes.substr(0, zero);
    // One block a line at most: no growth of the list, no spare half of it.
    std::size_t lines = 0;
    for (const char *p = bytes.data(), *const end = p + bytes.size();
         (p = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)))) != nullptr; ++p)
        ++lines;
    TextReader reader(keepLines, lines > 0 ? lines + 1 : 0);
    reader.feed(bytes);
    return reader.finish();
}

LoadResult loadAlgorithmFile(const fs::path& path, bool keepLines) {
    LoadResult result;
    const std::string shown = displayPath(path);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        result.error = loadError(W("Файл алгоритма ") + shown + W(" не открылся: его нет или это не файл. Алгоритм не изменён."));
        return result;
    }
    const std::uintmax_t size = fs::file_size(path, ec);
    if (!ec && size > kMaxAlgorithmFileSize) {
        result.error = loadError(W("Файл ") + shown +
                                 W(" слишком велик для алгоритма (больше 256 МБ). Алгоритм не изменён."));
        return result;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.error = loadError(W("Файл алгоритма ") + shown + W(" не открылся (нет доступа?). Алгоритм не изменён."));
        return result;
    }
    // The text is read a piece at a time, never whole: each block takes its
    // line from the piece. A block needs a line of 10 characters and its end.
    const std::size_t expected = ec ? 0 : std::size_t(size);
    TextReader reader(keepLines, expected / (kShortestLine + 1) + 1);
    constexpr std::size_t kPiece = 65536;
    std::unique_ptr<char[]> piece(new char[kPiece]);
    std::size_t read = 0;
    while (read < expected) {
        in.read(piece.get(), std::streamsize(std::min(kPiece, expected - read)));
        const std::size_t got = std::size_t(in.gcount());
        reader.feed(std::string_view(piece.get(), got));
        read += got;
        if (got == 0 || in.bad()) break;
    }
    if (read != expected || in.bad()) {
        result.error = loadError(W("Файл алгоритма ") + shown + W(" не прочитан (ошибка чтения). Алгоритм не изменён."));
        return result;
    }
    // A file that grew since its size was taken: read the rest too, up to the cap.
    while (in.read(piece.get(), kPiece) || in.gcount() > 0) {
        reader.feed(std::string_view(piece.get(), std::size_t(in.gcount())));
        read += std::size_t(in.gcount());
        if (read > kMaxAlgorithmFileSize) break;
    }
    result.ok = true;
    result.text = reader.finish();
    return result;
}

SaveResult saveAlgorithmFile(const fs::path& requested, const std::vector<Block>& blocks) {
    SaveResult result;
    const std::string bytes = writeAlgorithm(blocks);
    // A hand-edited file near the limit can grow when its empty pieces are
    // written out; a file the load would refuse is not written.
    if (bytes.size() > kMaxAlgorithmFileSize) {
        result.error = errorMessage(W("Алгоритм не сохранён в файл ") + displayPath(requested) +
                                    W(" (больше 256 МБ: такой файл не загрузится). Прежний файл, если он был, не изменён."));
        return result;
    }
    const ReplaceOutcome outcome = replaceFileContents(requested, bytes);
    if (outcome.ok) {
        result.ok = true;
        return result;
    }
    const std::string reason = outcome.notAFile ? W("это не обычный файл") : utf8_to_cp1251(failureReason(outcome));
    std::string text = W("Алгоритм не сохранён в файл ") + displayPath(requested) + " (" + reason +
                       W("). Прежний файл, если он был, не изменён.");
    if (!outcome.leftover.empty())
        text += W(" Пустой временный файл ") + displayPath(outcome.leftover) + W(" можно удалить.");
    result.error = errorMessage(text);
    return result;
}

}  // namespace vertulan
