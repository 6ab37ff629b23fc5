// The file calls of FileIo on Windows: the C runtime's descriptors, opened by
// the UTF-16 name in binary mode, with 64-bit offsets throughout.
#include "output/file_io.h"

#include "core/windows_api.h"
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace vertulan {
namespace {

int errnoOf(DWORD error) {
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_ACCESS_DENIED:
    case ERROR_LOCK_VIOLATION:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK: return EINVAL;
    default: return EIO;
    }
}

// ReadFile and WriteFile at an offset move the system's file pointer too, on a
// handle opened without overlapped I/O, unlike pread and pwrite. So FileIo
// keeps each descriptor's position itself and write() goes to that position:
// a read-back or a parallel CRC read never moves where the next write goes,
// and the reads need no lock around them. A descriptor opened with O_APPEND
// has the position kAtEnd: each write goes to the end of the file as the
// system finds it then.
constexpr std::int64_t kAtEnd = -1;
std::mutex positionsLock;
std::unordered_map<int, std::int64_t> positions;

std::int64_t positionOf(int fd) {
    std::lock_guard<std::mutex> lock(positionsLock);
    const auto known = positions.find(fd);
    return known != positions.end() ? known->second : std::int64_t(_lseeki64(fd, 0, SEEK_CUR));
}

void setPosition(int fd, std::int64_t position) {
    std::lock_guard<std::mutex> lock(positionsLock);
    positions[fd] = position;
}

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

std::optional<FileId> idOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) {
        errno = handle == INVALID_HANDLE_VALUE ? EBADF : errnoOf(GetLastError());
        return std::nullopt;
    }
    return FileId{info.dwVolumeSerialNumber, (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

ssize_t atOffset(int fd, void* data, std::size_t count, std::int64_t offset, bool writing) {
    if (offset < 0 && !(writing && offset == kAtEnd)) {
        errno = EINVAL;
        return -1;
    }
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    const DWORD chunk = DWORD(std::min<std::size_t>(count, std::size_t(1) << 30));
    OVERLAPPED at{};
    at.Offset = DWORD(std::uint64_t(offset) & 0xFFFFFFFFu);  // both 0xFFFFFFFF at kAtEnd: the end of the file
    at.OffsetHigh = DWORD(std::uint64_t(offset) >> 32);
    DWORD done = 0;
    if (!(writing ? WriteFile(handle, data, chunk, &done, &at) : ReadFile(handle, data, chunk, &done, &at))) {
        const DWORD error = GetLastError();
        if (!writing && error == ERROR_HANDLE_EOF) return 0;  // at or past the end
        errno = errnoOf(error);
        return -1;
    }
    return ssize_t(done);
}

}  // namespace

int FileIo::open(const std::filesystem::path& path, int flags, int mode) {
    // Never text mode (it would turn every 0x0A into 0x0D 0x0A), never inherited
    // by a child process.
    const int fd = ::_wopen(path.c_str(), flags | _O_BINARY | _O_NOINHERIT, mode & (_S_IREAD | _S_IWRITE));
    if (fd >= 0) setPosition(fd, (flags & _O_APPEND) ? kAtEnd : 0);
    return fd;
}

int FileIo::close(int fd) {
    {
        std::lock_guard<std::mutex> lock(positionsLock);
        positions.erase(fd);
    }
    return ::_close(fd);
}

ssize_t FileIo::write(int fd, const void* data, std::size_t count) {
    const std::int64_t position = positionOf(fd);
    const ssize_t done = atOffset(fd, const_cast<void*>(data), count, position, true);
    if (done > 0 && position != kAtEnd) setPosition(fd, position + done);
    return done;
}

ssize_t FileIo::pread(int fd, void* data, std::size_t count, std::int64_t offset) {
    return atOffset(fd, data, count, offset, false);
}

ssize_t FileIo::pwrite(int fd, const void* data, std::size_t count, std::int64_t offset) {
    return atOffset(fd, const_cast<void*>(data), count, offset, true);
}

int FileIo::stopAppending(int fd) {
    if (positionOf(fd) != kAtEnd) return 0;
    const std::int64_t end = size(fd);
    if (end < 0) return -1;
    setPosition(fd, end);
    return 0;
}

int FileIo::resumeAppending(int fd) {
    setPosition(fd, kAtEnd);
    return 0;
}

int FileIo::truncate(int fd, std::int64_t size) {
    const errno_t error = ::_chsize_s(fd, size);
    if (error != 0) errno = error;
    return error == 0 ? 0 : -1;
}

std::int64_t FileIo::size(int fd) {
    LARGE_INTEGER size{};
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &size)) return -1;
    return size.QuadPart;
}

// The volume and the file's index on it: what st_dev and st_ino are on Linux
// (the C runtime's stat gives 0 for the index).
std::optional<FileId> FileIo::id(int fd) { return idOf(handleOf(fd)); }

std::optional<FileId> FileIo::id(const std::filesystem::path& path) {
    // No access asked for, so a file another program holds open still answers;
    // a symbolic link (a reparse point) is not followed.
    const HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errnoOf(GetLastError());
        return std::nullopt;
    }
    const std::optional<FileId> id = idOf(handle);
    CloseHandle(handle);
    return id;
}

// rename(2) replaces the target in one step; MoveFileExW does so when asked.
int FileIo::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    errno = errnoOf(GetLastError());
    return -1;
}

}  // namespace vertulan
