/*
 * Puts new contents under a file name by one of two routes. The usual one writes a temporary file
 * beside the target and renames it over the target, which needs both in one file system; the other
 * overwrites the existing file. Both platform branches first resolve a link and refuse a name that
 * is not a regular file. The Windows branch turns to the second route when the temporary file
 * cannot be opened, the POSIX one also when links, owner or group call for it.
 */
#include "algorithm/file_replace.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vertulan {

namespace fs = std::filesystem;

namespace {

// Without this the rename would replace the link itself and leave the file behind it unchanged.
// weakly_canonical also accepts a target that does not exist yet; on an error the name is used as
// given.
fs::path followLink(const fs::path& requested) {
    std::error_code ec;
    if (!fs::is_symlink(requested, ec)) return requested;
    fs::path target = fs::weakly_canonical(requested, ec);
    return ec ? requested : target;
}

ReplaceOutcome failure(int error) {
    ReplaceOutcome outcome;
    outcome.error = error;
    return outcome;
}

// EISDIR stands for every kind of non-regular file here, so callers tell the case by notAFile.
ReplaceOutcome notAFile() {
    ReplaceOutcome outcome = failure(EISDIR);
    outcome.notAFile = true;
    return outcome;
}

}  // namespace

#ifdef _WIN32

ReplaceOutcome replaceFileContents(const fs::path& requested, std::string_view bytes) {
    const fs::path target = followLink(requested);
    std::error_code ec;
    if (fs::exists(target, ec) && !fs::is_regular_file(target, ec)) return notAFile();
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    const fs::path temp = folder / (target.filename().native() + L".tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (out) {
            out.write(bytes.data(), std::streamsize(bytes.size()));
            // Closing flushes the buffered bytes, so the test after it also sees a late write
            // error; Windows also needs the file closed before the rename.
            out.close();
            if (!out) {
                fs::remove(temp, ec);
                return failure(EIO);
            }
            fs::rename(temp, target, ec);
            if (!ec) {
                ReplaceOutcome done;
                done.ok = true;
                return done;
            }
            fs::remove(temp, ec);
            return failure(EACCES);
        }
    }
    // The folder takes no new file: the file itself, when there is one.
    if (!fs::is_regular_file(target, ec)) return failure(EACCES);
    // Opening for both reading and writing does not truncate, so the old bytes stay until they are
    // overwritten. The resize below then cuts what is left of a longer old file.
    std::fstream out(target, std::ios::binary | std::ios::in | std::ios::out);
    if (!out) return failure(EACCES);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) return failure(EIO);
    fs::resize_file(target, bytes.size(), ec);
    if (ec) return failure(EIO);
    ReplaceOutcome done;
    done.ok = done.inPlace = true;
    return done;
}

#else

namespace {

// pwrite may take fewer bytes than asked, so the loop goes on from where it stopped and repeats an
// interrupted call. A result of 0 is reported as ENOSPC, or the loop might not end. `error` is set
// only on failure.
bool writeAll(int fd, const char* data, std::size_t size, off_t offset, int* error) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = n < 0 ? errno : ENOSPC;
            return false;
        }
        data += n;
        size -= std::size_t(n);
        offset += off_t(n);
    }
    return true;
}

ReplaceOutcome rewriteInPlace(const fs::path& target, std::string_view bytes) {
    // No O_TRUNC: the old contents must still be there if growing the file fails.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return failure(errno);
    // The argument is read from errno before close() runs, so close() cannot replace the reason.
    const auto fail = [fd](int error) {
        ::close(fd);
        return failure(error);
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(errno);
    // Checked again on the open descriptor, since the name may have come to mean something else
    // since the caller's stat.
    if (!S_ISREG(st.st_mode)) return fail(EISDIR);
    const std::size_t oldSize = std::size_t(st.st_size);
    int error = 0;
    // The part beyond the old end first: where the disk cannot take it, the
    // file is cut back and its old contents are untouched.
    if (bytes.size() > oldSize) {
        // From 100 to 130 bytes, bytes 100 to 129 go first. If the sync fails rather than the
        // write, `error` is still 0 and errno is read before ftruncate can change it.
        if (!writeAll(fd, bytes.data() + oldSize, bytes.size() - oldSize, off_t(oldSize), &error) ||
            ::fdatasync(fd) != 0) {
            if (error == 0) error = errno;
            (void)::ftruncate(fd, off_t(oldSize));
            return fail(error);
        }
    }
    // When the file shrinks from 100 to 60 bytes, 60 are written and ftruncate drops the rest;
    // when it grows, the tail is already in place.
    const std::size_t head = std::min(oldSize, bytes.size());
    if (!writeAll(fd, bytes.data(), head, 0, &error)) return fail(error);
    if (::ftruncate(fd, off_t(bytes.size())) != 0) return fail(errno);
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) return failure(errno);
    ReplaceOutcome done;
    done.ok = done.inPlace = true;
    return done;
}

// The rename is an entry in the folder, which needs its own sync to outlast a power cut. Errors
// are ignored, as the new file is already under its name.
void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

ReplaceOutcome replaceFileContents(const fs::path& requested, std::string_view bytes) {
    const fs::path target = followLink(requested);
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";

    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return notAFile();
    // A rename would give the name a new file: the other links would keep the
    // old contents, and the owner would become whoever saves.
    if (exists && (st.st_nlink > 1 || st.st_uid != ::geteuid())) return rewriteInPlace(target, bytes);

    // mkstemp needs the six X at the end and replaces them inside `pattern`, which from then on
    // holds the real temporary name for unlink and rename.
    std::string hidden = ".";
    hidden.append(target.filename().string()).append(".XXXXXX");
    std::string pattern = (folder / hidden).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        const int error = errno;
        // The folder takes no new file; the file itself may still be writable.
        if (exists) return rewriteInPlace(target, bytes);
        return failure(error);
    }
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(pattern.c_str());
        return failure(error);
    };
    if (exists) {
        struct stat made {};
        if (::fstat(fd, &made) != 0) return fail(errno);
        // An owner of -1 means unchanged, so only the group is set. This comes before fchmod
        // because a change of group can clear the set-id bits.
        if (made.st_gid != st.st_gid && ::fchown(fd, uid_t(-1), st.st_gid) != 0) {
            ::close(fd);
            ::unlink(pattern.c_str());
            return rewriteInPlace(target, bytes);
        }
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        // The mask can be read only by setting it, so it is put back at once. With 022 a new file
        // gets 0644 instead of mkstemp's 0600.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    int error = 0;
    if (!writeAll(fd, bytes.data(), bytes.size(), 0, &error)) return fail(error);
    // The data must be on disk before the rename, or a crash could leave the name on an incomplete
    // file.
    if (::fsync(fd) != 0) return fail(errno);
    // The descriptor must not be closed a second time, so this path removes the file itself
    // instead of calling fail().
    if (::close(fd) != 0) {
        error = errno;
        ::unlink(pattern.c_str());
        return failure(error);
    }
    // Until this succeeds the target still has its old contents, so failing here costs only the
    // temporary file.
    if (::rename(pattern.c_str(), target.c_str()) != 0) {
        error = errno;
        ::unlink(pattern.c_str());
        return failure(error);
    }
    syncFolder(folder);
    ReplaceOutcome done;
    done.ok = true;
    return done;
}

#endif

}  // namespace vertulan
