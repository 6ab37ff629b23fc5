#include "algorithm/algorithm_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/cp1251.h"
#include "core/text.h"

namespace vertulan {

namespace fs = std::filesystem;

std::string displayPath(const fs::path& path) {
#ifdef _WIN32
    return utf8_to_cp1251(reinterpret_cast<const char*>(path.u8string().c_str()));
#else
    return utf8_to_cp1251(path.string());
#endif
}

std::string writeAlgorithm(const std::vector<Block>& blocks) {
    std::size_t size = 0;
    for (const Block& b : blocks) size += b.type.size() + b.record.size() + 2;
    std::string out;
    out.reserve(size);
    for (const Block& b : blocks) {
        out += b.type;
        out += b.record;
        out += "\r\n";
    }
    return out;
}

namespace {

// A line of the file as the loader keeps it: pieces split at every ";".
std::optional<Block> blockOfLine(std::string_view line) {
    StringList pieces = slSplit(line, kSeparator);
    if (pieces.empty()) return std::nullopt;  // a line made only of ";"
    Block block{std::move(pieces[0]), std::string(kSeparator)};
    for (std::size_t k = 1; k < pieces.size(); ++k) {
        if (k > 1) block.record += kSeparator;
        block.record += pieces[k];
    }
    return block;
}

Message loadError(const std::string& text) { return errorMessage(text); }

}  // namespace

AlgorithmText readAlgorithm(std::string_view bytes) {
    if (auto zero = bytes.find('\0'); zero != std::string_view::npos) bytes = bytes.substr(0, zero);
    AlgorithmText result;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view raw = bytes.substr(pos, end - pos);
        pos = end + 1;
        if (raw.empty()) continue;  // CR LF, or an empty line
        const std::string_view line = trimmed(raw);
        if (line.size() < 10) break;  // a short line ends the algorithm
        std::optional<Block> block = blockOfLine(line);
        if (!block) continue;
        // A type code equal to the free-slot mark would end the table at this slot:
        // the algorithm ends here, as every walk over the table would see it.
        if (block->type == kFreeSlot) break;
        if (result.blocks.size() == std::size_t(kTableSlots)) {
            result.notices.push_back(
                {W("Внимание."),
                 W("Файл алгоритма содержит больше 10000 блоков. Загружены первые 10000 блоков, остальные строки "
                   "пропущены."),
                 Icon::Warning});
            break;
        }
        result.blocks.push_back(std::move(*block));
    }
    return result;
}

LoadResult loadAlgorithmFile(const fs::path& path) {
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
    std::string bytes;
    bytes.resize(ec ? 0 : std::size_t(size));
    in.read(bytes.data(), std::streamsize(bytes.size()));
    if (std::size_t(in.gcount()) != bytes.size() || in.bad()) {
        result.error = loadError(W("Файл алгоритма ") + shown + W(" не прочитан (ошибка чтения). Алгоритм не изменён."));
        return result;
    }
    // A file that grew since its size was taken: read the rest too, up to the cap.
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, std::size_t(in.gcount()));
        if (bytes.size() > kMaxAlgorithmFileSize) break;
    }
    result.ok = true;
    result.text = readAlgorithm(bytes);
    return result;
}

namespace {

std::string systemReason(int error) { return utf8_to_cp1251(std::strerror(error)); }

Message saveError(const fs::path& path, int error) {
    return errorMessage(W("Алгоритм не сохранён в файл ") + displayPath(path) + " (" + systemReason(error) +
                        W("). Прежний файл, если он был, не изменён."));
}

}  // namespace

SaveResult saveAlgorithmFile(const fs::path& requested, const std::vector<Block>& blocks) {
    SaveResult result;
    std::error_code ec;
    // Save through a link into the file it points to, not over the link.
    fs::path target = fs::is_symlink(requested, ec) ? fs::weakly_canonical(requested, ec) : requested;
    if (ec) target = requested;
    const std::string data = writeAlgorithm(blocks);
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";

#ifdef _WIN32
    fs::path temp = folder / (target.filename().native() + L".tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(data.data(), std::streamsize(data.size()));
        out.close();
        if (!out) {
            fs::remove(temp, ec);
            result.error = saveError(requested, EIO);
            return result;
        }
    }
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        result.error = saveError(requested, EACCES);
        return result;
    }
#else
    std::string hidden = ".";
    hidden.append(target.filename().string()).append(".XXXXXX");
    std::string pattern = (folder / hidden).string();
    int fd = mkstemp(pattern.data());
    if (fd < 0) {
        result.error = saveError(requested, errno);
        return result;
    }
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(pattern.c_str());
        result.error = saveError(requested, error);
        return result;
    };
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(n < 0 ? errno : ENOSPC);
        done += std::size_t(n);
    }
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(pattern.c_str());
        result.error = saveError(requested, error);
        return result;
    }
    if (::rename(pattern.c_str(), target.c_str()) != 0) {
        int error = errno;
        ::unlink(pattern.c_str());
        result.error = saveError(requested, error);
        return result;
    }
#endif
    result.ok = true;
    return result;
}

}  // namespace vertulan
