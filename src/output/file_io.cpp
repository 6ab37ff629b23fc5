/*
 * Carries out the file operations on POSIX systems and builds the path and transfer helpers on top
 * of them. FileIo's methods are thin wrappers that report failure as -1 with errno or as an empty
 * optional, and most do not retry. The loops in writeAll, writeAllAt and readAt add that: they go
 * through the FileIo they are given, so a substitute sees the same sequence of calls. followLinks
 * walks a chain of links by hand, and sameFile relies on it before it compares names and then
 * identities.
 */
#include "output/file_io.h"

#include "output/file_replace.h"
#include "output/windows_name.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <fcntl.h>

#include <cerrno>
#include <string>

namespace vertulan {

#ifndef _WIN32  // the Windows forms are in file_io_win.cpp

int FileIo::open(const std::filesystem::path& path, int flags, int mode) {
    int fd;
    // A signal can interrupt an open that blocks, so EINTR tries again; other errors reach the
    // caller with errno as the system set it. O_CLOEXEC keeps the descriptor from passing to a
    // program started by exec.
    do fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int FileIo::close(int fd) { return ::close(fd); }

ssize_t FileIo::write(int fd, const void* data, std::size_t count) { return ::write(fd, data, count); }

ssize_t FileIo::pread(int fd, void* data, std::size_t count, std::int64_t offset) {
    return ::pread(fd, data, count, off_t(offset));
}

ssize_t FileIo::pwrite(int fd, const void* data, std::size_t count, std::int64_t offset) {
    return ::pwrite(fd, data, count, off_t(offset));
}

int FileIo::truncate(int fd, std::int64_t size) { return ::ftruncate(fd, off_t(size)); }

int FileIo::stopAppending(int fd) {
    // F_SETFL replaces the whole set of status flags, so the current ones are read first and just
    // the append bit changes.
    const int flags = ::fcntl(fd, F_GETFL);
    return flags < 0 ? -1 : ::fcntl(fd, F_SETFL, flags & ~O_APPEND);
}

int FileIo::resumeAppending(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags < 0 ? -1 : ::fcntl(fd, F_SETFL, flags | O_APPEND);
}

void FileIo::startWriteback(int fd, std::int64_t offset, std::int64_t count) {
#ifdef __linux__
    (void)::sync_file_range(fd, off_t(offset), off_t(count), SYNC_FILE_RANGE_WRITE);
#else
    (void)fd, (void)offset, (void)count;
#endif
}

std::int64_t FileIo::size(int fd) {
    struct stat st{};
    return ::fstat(fd, &st) == 0 ? std::int64_t(st.st_size) : -1;
}

std::optional<FileId> FileIo::id(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    // Inode numbers repeat across file systems, so the device is part of the identity.
    return FileId{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

std::optional<FileId> FileIo::id(const std::filesystem::path& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

int FileIo::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (!ec) return 0;
    errno = ec.value();
    return -1;
}

#else

void FileIo::startWriteback(int, std::int64_t, std::int64_t) {}  // the system writes back on its own

#endif

int FileIo::remove(const std::filesystem::path& path) {
    std::error_code ec;
    // remove() returns false with no error when nothing was there; ENOENT then gives the result
    // unlink would.
    if (std::filesystem::remove(path, ec)) return 0;
    errno = ec ? ec.value() : ENOENT;
    return -1;
}

FileIo& systemIo() {
    static FileIo io;
    return io;
}

int openFile(FileIo& io, const std::filesystem::path& path, const OpenHow& how) {
    return io.open(path, O_RDWR | O_CREAT | (how.exclusive ? O_EXCL : 0) | (how.append ? O_APPEND : 0), how.mode);
}

namespace {

namespace fs = std::filesystem;

// Links followed at most, as the system's own limit for a path.
constexpr int kMaxLinks = 40;

bool descriptorLink(const fs::path& at) {
    const std::string text = fs::absolute(at).lexically_normal().generic_string();
    if (text.rfind("/dev/fd/", 0) == 0 || text == "/dev/stdin" || text == "/dev/stdout" || text == "/dev/stderr")
        return true;
    if (text.rfind("/proc/", 0) != 0) return false;
    const std::size_t fd = text.find("/fd/");
    // The first slash after "/proc/" must be the one that starts "/fd/": "/proc/12/fd/1" has both
    // at index 8, while "/proc/12/task/12/fd/1" has them at 8 and 16 and is refused.
    return fd != std::string::npos && text.find('/', 6) == fd;
}

// The name as the file system finds it: links followed, "." and ".." gone;
// on Windows in capitals and without the blanks and dots that end a name.
fs::path resolved(const fs::path& p) {
    std::error_code ec;
    // A loop of links leaves no end to go to, so the name itself is used.
    const fs::path end = fs::absolute(followLinks(p).value_or(p), ec);
    fs::path r = fs::weakly_canonical(end, ec);
    if (ec) r = end.lexically_normal();
#ifdef _WIN32
    r = withoutEndingBlanksAndDots(inCapitals(r.native()));
#endif
    return r;
}

}  // namespace

std::optional<fs::path> followLinks(const fs::path& path, bool* throughDescriptor) {
    fs::path at = path;
    if (throughDescriptor) *throughDescriptor = false;
    // Forty links are followed and the last pass looks at what the fortieth leads to; a chain of
    // 41 gives the empty result.
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        std::error_code ec;
        // A missing file is not a symlink either, so a dangling chain ends here with the name it
        // points to.
        if (!fs::is_symlink(fs::symlink_status(at, ec))) return finalPathOf(at).value_or(at);
        if (throughDescriptor && descriptorLink(at)) *throughDescriptor = true;
        const fs::path to = fs::read_symlink(at, ec);
        if (ec) return at;
        // A relative target counts from the link's own folder: "/a/b" pointing to "c" leads to
        // "/a/c".
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    return std::nullopt;
}

bool sameFile(FileIo& io, const fs::path& a, const fs::path& b) {
    const fs::path ra = resolved(a), rb = resolved(b);
    // Equal names settle it even when neither file exists; identities need both files to be there.
    // They come from lstat, so links have to be resolved beforehand.
    if (ra == rb) return true;
    const std::optional<FileId> ia = io.id(ra), ib = io.id(rb);
    return ia && ib && *ia == *ib;
}

std::size_t writeAll(FileIo& io, int fd, const void* data, std::size_t count, const std::atomic<bool>* stop,
                     bool* stopped) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    if (stopped) *stopped = false;
    while (done < count) {
        const ssize_t n = io.write(fd, p + done, count - done);
        if (n < 0 && errno == EINTR) {
            // The flag is looked at after an interruption alone, so setting it does not cut short
            // writes that keep succeeding.
            if (stop && stop->load()) {
                if (stopped) *stopped = true;
                break;
            }
            continue;
        }
        // Zero counts as no progress; going on would loop forever.
        if (n <= 0) break;
        done += std::size_t(n);
    }
    return done;
}

std::size_t writeAllAt(FileIo& io, int fd, const void* data, std::size_t count, std::int64_t offset) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < count) {
        // The offset moves with the bytes done: after 4 of 10 bytes at 100, the next call writes 6
        // at 104.
        const ssize_t n = io.pwrite(fd, p + done, count - done, offset + std::int64_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    return done;
}

ssize_t readAt(FileIo& io, int fd, void* data, std::size_t count, std::int64_t offset) {
    auto* p = static_cast<unsigned char*>(data);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = io.pread(fd, p + done, count - done, offset + std::int64_t(done));
        if (n < 0 && errno == EINTR) continue;
        // Bytes that arrived before the failure are returned as a short read; a caller that goes
        // on from there meets the error as -1 if it persists.
        if (n < 0) return done ? ssize_t(done) : -1;
        // End of file: the result is short, or 0 when `offset` is already at or past the end.
        if (n == 0) break;
        done += std::size_t(n);
    }
    return ssize_t(done);
}

}  // namespace vertulan
