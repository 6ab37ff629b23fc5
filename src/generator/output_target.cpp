#include "generator/output_target.h"

#include <fcntl.h>
#ifndef _WIN32
#include <unistd.h>
#else
#include <process.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "algorithm/algorithm_file.h"
#include "core/cp1251.h"
#include "core/system_reason.h"
#include "generator/generation_run.h"
#include "generator/verified_output.h"

namespace vertulan {

namespace fs = std::filesystem;

namespace {

// Links followed at most, as the system's own limit for a path.
constexpr int kMaxLinks = 40;

// The file a chain of symbolic links at `path` ends in (that file may not
// exist yet); empty for a loop.
std::optional<fs::path> followLinks(const fs::path& path) {
    fs::path at = path;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(at, ec))) return at;
        const fs::path to = fs::read_symlink(at, ec);
        if (ec) return at;
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    return std::nullopt;
}

// Six characters that differ from run to run and from process to process;
// the C library's rand() is left alone, a seeded run relies on its sequence.
std::string uniqueSuffix() {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t x = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                      (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^
                      (std::uint64_t(reinterpret_cast<std::uintptr_t>(&counter)) << 7);
#ifndef _WIN32
    x ^= std::uint64_t(::getpid()) << 40;
#else
    x ^= std::uint64_t(::_getpid()) << 40;
#endif
    // splitmix64's finaliser
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s(6, 'a');
    for (char& c : s) {
        c = kChars[x % 36];
        x /= 36;
    }
    return s;
}

}  // namespace

OutputTarget::Choice OutputTarget::choose(const RunOptions& options) {
    name_ = target_ = outputPath(options);
    if (options.rewrite) {
        const std::optional<fs::path> followed = followLinks(name_);
        if (!followed) return Choice::Failed;
        target_ = *followed;
        std::error_code ec;
        const fs::file_status st = fs::status(target_, ec);
        if (fs::exists(st) && !fs::is_regular_file(st)) return Choice::NotRegular;
        return Choice::Ready;
    }
    // The numbered name is taken by creating it: of two runs that try the
    // same number, one gets it and the other takes the next.
    for (long long number = -1;; ++number) {
        name_ = target_ = outputPath(options, number);
        const int fd = io_.open(name_, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            reservedId_ = io_.id(fd);
            io_.close(fd);
            return Choice::Ready;
        }
        if (errno != EEXIST) return Choice::Failed;
    }
}

bool OutputTarget::open(VerifiedOutput& out) {
    const fs::path folder = target_.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Appended to the name as it is: on Windows a narrow string would take
        // the name through the ANSI code page.
        temporary_ = folder / target_.filename();
        temporary_ += ".";
        temporary_ += uniqueSuffix();
        temporary_ += ".part";
        if (out.open(temporary_, true)) {
            temporaryId_ = io_.id(temporary_);
            emptyReplaced();
            return true;
        }
        if (errno != EEXIST) break;
    }
    temporary_.clear();
    // A folder that takes no new file may still hold a file that can be
    // written: the run writes it directly, as the settings file is rewritten.
    inPlace_ = out.open(target_);
    return inPlace_;
}

// The file the run replaces is emptied as the run starts, as writing over
// it would: what it held is not written back to the disk while the run goes
// on (measured: replacing a file written moments before took twice as long
// when its data was kept until the rename), and a run that is killed leaves
// an empty file under the name, never one that passes for a finished one.
void OutputTarget::emptyReplaced() {
    if (reservedId_) return;  // a numbered name: the run created it empty
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(target_, ec))) return;
    int flags = O_WRONLY | O_TRUNC;
#ifdef O_NOFOLLOW
    flags |= O_NOFOLLOW;
#endif
#ifdef O_NONBLOCK
    flags |= O_NONBLOCK;  // a pipe put there since the name was chosen does not hold the run
#endif
    const int fd = io_.open(target_, flags, 0);
    if (fd < 0) return;  // a file the run may not write: the rename still replaces it
    emptiedId_ = io_.id(fd);
    io_.close(fd);
}

OutputTarget::Placed OutputTarget::place() {
    placeTried_ = true;
    if (inPlace_ || placed_) return Placed::Done;
    if (!temporaryId_ || io_.id(temporary_) != temporaryId_) return Placed::Changed;
    // A replaced file keeps its permissions.
    std::error_code ec;
    const fs::file_status old = fs::status(target_, ec);
    if (fs::is_regular_file(old) && !reservedId_) fs::permissions(temporary_, old.permissions(), ec);
    if (io_.rename(temporary_, target_) != 0) return Placed::Failed;
    temporary_.clear();
    placed_ = true;
    return Placed::Done;
}

void OutputTarget::discard() {
    if (inPlace_) {
        // Through a link the file is emptied, so that the link leads somewhere.
        std::error_code ec;
        if (target_ != name_) fs::resize_file(target_, 0, ec);
        else io_.remove(target_);
        return;
    }
    if (!temporary_.empty() && temporaryId_ && io_.id(temporary_) == temporaryId_) io_.remove(temporary_);
    temporary_.clear();
    if (reservedId_ && io_.id(target_) == reservedId_) io_.remove(target_);
    // The emptied file goes as a cancelled run's file always went; the one a
    // link leads to stays, empty, so that the link leads somewhere.
    if (emptiedId_ && target_ == name_ && io_.id(target_) == emptiedId_) io_.remove(target_);
}

Message notRegularMessage(const std::string& shownPath) {
    return errorMessage(W("Файл ") + shownPath +
                        W(" не является обычным файлом (это канал, устройство или папка). Создание файла отменено."));
}

Message changedMessage(const std::string& shownPath) {
    return errorMessage(W("Файл ") + shownPath +
                        W(" изменён другой программой во время создания: в нём уже не то, что было записано."));
}

Message notPlacedMessage(const std::string& shownPath, const std::string& shownTemporary, int error) {
    return errorMessage(W("Файл ") + shownTemporary + W(" не удалось переименовать в ") + shownPath + " (" +
                        utf8_to_cp1251(systemReason(error)) + W("); записанное осталось в нём."));
}

}  // namespace vertulan
