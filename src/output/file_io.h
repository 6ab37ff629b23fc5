#pragma once
// The few system calls the generator makes on its files, behind one small
// interface so that a test can make them fail (short writes, wrong bytes read
// back, unreadable files) without a broken disk.
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace vertulan {

// What tells one file from another on its file system.
struct FileId {
    std::uint64_t device = 0, inode = 0;
    bool operator==(const FileId&) const = default;
};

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
    // Ends O_APPEND on the descriptor: pwrite() goes to its offset again.
    virtual int stopAppending(int fd);
    // Sets O_APPEND again: every write() goes to the end of the file.
    virtual int resumeAppending(int fd);
    // Asks the system to begin writing `count` bytes from `offset` out to the
    // disk and returns without waiting for them (sync_file_range's
    // SYNC_FILE_RANGE_WRITE; nothing where the system has no such call). A
    // hint: what the file holds and what a read returns stay as they are.
    virtual void startWriteback(int fd, std::int64_t offset, std::int64_t count);

    // --- The file as a whole and its name. ---
    // The size of an open file (fstat), or -1.
    virtual std::int64_t size(int fd);
    // The identity of an open file, or of the file a path names without
    // following a last symbolic link (lstat); empty when there is none.
    virtual std::optional<FileId> id(int fd);
    virtual std::optional<FileId> id(const std::filesystem::path& path);
    // rename(2) and unlink(2): 0, or -1 with errno set.
    virtual int rename(const std::filesystem::path& from, const std::filesystem::path& to);
    virtual int remove(const std::filesystem::path& path);
};

// The real system calls.
FileIo& systemIo();

// How a writer opens the file it is given, for reading and writing: a new
// file, created exclusively with `mode` (the umask narrows it), or the file
// that is there as it is (created when missing, never emptied). Appending,
// each write() goes to the end of the file in one step, wherever another
// program has put that end.
struct OpenHow {
    bool exclusive = false;
    int mode = 0666;
    bool append = false;
    // The file takes the place of one that is there (a rename over it, or
    // the file itself emptied and written again): the system writes such a
    // file back all at once when it is renamed or closed.
    bool overAFile = false;
};
int openFile(FileIo& io, const std::filesystem::path& path, const OpenHow& how);

// The file a chain of symbolic links at `path` ends in (it may not exist
// yet); empty for a loop. `throughDescriptor` is set where the chain passes a
// process's descriptor (/dev/stdout, /dev/fd/N, /proc/N/fd/N): what the name
// stands for is then a stream opened by someone else.
std::optional<std::filesystem::path> followLinks(const std::filesystem::path& path,
                                                 bool* throughDescriptor = nullptr);

// Whether two names lead to one file: the same file where both exist (its
// device and index: hard links, bind mounts), otherwise the same place once
// links in the name and in its folders are followed (on Windows whatever the
// case, and without the blanks and dots that end a name there).
bool sameFile(FileIo& io, const std::filesystem::path& a, const std::filesystem::path& b);

// Writes all `count` bytes, retrying after interruptions and partial writes.
// Returns the number of bytes the system accepted (less than `count` when a
// write failed or made no progress). A write interrupted by a signal is not
// retried once `stop` is set (a signal that cancels ends a blocked write);
// `stopped` then tells so.
std::size_t writeAll(FileIo& io, int fd, const void* data, std::size_t count,
                     const std::atomic<bool>* stop = nullptr, bool* stopped = nullptr);

// Writes all `count` bytes at `offset` without moving the file position,
// retrying after interruptions and partial writes; the number of bytes the
// system accepted.
std::size_t writeAllAt(FileIo& io, int fd, const void* data, std::size_t count, std::int64_t offset);

// Reads up to `count` bytes at `offset`, retrying after interruptions and
// partial reads; -1 when a read failed before anything arrived.
ssize_t readAt(FileIo& io, int fd, void* data, std::size_t count, std::int64_t offset);

}  // namespace vertulan
