#pragma once
// The few system calls the generator makes on its files, behind one small
// interface so that a test can make them fail (short writes, wrong bytes read
// back, unreadable files) without a broken disk.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace vertulan {

class FileIo {
public:
    virtual ~FileIo() = default;
    // open(2) semantics: a descriptor, or -1 with errno set.
    virtual int open(const std::filesystem::path& path, int flags, int mode);
    virtual int close(int fd);
    // One write(2) at the descriptor's position; the caller loops.
    virtual ssize_t write(int fd, const void* data, std::size_t count);
    virtual ssize_t pread(int fd, void* data, std::size_t count, std::int64_t offset);
    virtual ssize_t pwrite(int fd, const void* data, std::size_t count, std::int64_t offset);
    virtual int truncate(int fd, std::int64_t size);
};

// The real system calls.
FileIo& systemIo();

// Writes all `count` bytes, retrying after interruptions and partial writes.
// Returns the number of bytes the system accepted (less than `count` when a
// write failed or made no progress).
std::size_t writeAll(FileIo& io, int fd, const void* data, std::size_t count);

// Reads up to `count` bytes at `offset`, retrying after interruptions and
// partial reads; -1 when a read failed before anything arrived.
ssize_t readAt(FileIo& io, int fd, void* data, std::size_t count, std::int64_t offset);

}  // namespace vertulan
