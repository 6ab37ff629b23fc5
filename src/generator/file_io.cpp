/*
 * Forwards each file operation to its POSIX call and builds on them two loops that carry on after
 * partial transfers. The loops reach the system only through the virtual methods, so a substituted
 * FileIo meets the same retry rules.
 */
#include "generator/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vertulan {

int FileIo::open(const std::filesystem::path& path, int flags, int mode) {
    int fd;
    do fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Not retried on EINTR: Linux has released the descriptor by then, and a second close could hit
// one just opened by another thread.
int FileIo::close(int fd) { return ::close(fd); }

ssize_t FileIo::write(int fd, const void* data, std::size_t count) { return ::write(fd, data, count); }

ssize_t FileIo::pread(int fd, void* data, std::size_t count, std::int64_t offset) {
    return ::pread(fd, data, count, off_t(offset));
}

ssize_t FileIo::pwrite(int fd, const void* data, std::size_t count, std::int64_t offset) {
    return ::pwrite(fd, data, count, off_t(offset));
}

int FileIo::truncate(int fd, std::int64_t size) { return ::ftruncate(fd, off_t(size)); }

FileIo& systemIo() {
    static FileIo io;
    return io;
}

std::size_t writeAll(FileIo& io, int fd, const void* data, std::size_t count) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = io.write(fd, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // Stopping on 0 as well keeps a write without progress from looping forever.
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
        // Bytes already read win over the error, so the caller sees a short count here.
        if (n < 0) return done ? ssize_t(done) : -1;
        if (n == 0) break;
        done += std::size_t(n);
    }
    return ssize_t(done);
}

}  // namespace vertulan
