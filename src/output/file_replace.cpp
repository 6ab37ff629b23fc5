#include "output/file_replace.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <vector>
#else
#include "core/windows_api.h"
#include <process.h>

#include <cwctype>
#endif

namespace vertulan {

namespace fs = std::filesystem;

namespace {

fs::path followLink(const fs::path& requested) {
    if (const std::optional<fs::path> final = finalPathOf(requested)) return *final;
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

ReplaceOutcome notAFile() {
    ReplaceOutcome outcome = failure(EISDIR);
    outcome.notAFile = true;
    return outcome;
}

ReplaceOutcome done(bool inPlace) {
    ReplaceOutcome outcome;
    outcome.ok = true;
    outcome.inPlace = inPlace;
    return outcome;
}

// Six characters that differ from call to call and from process to process;
// the C library's rand() is left alone, a seeded run relies on its sequence.
std::string uniqueTag() {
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

// The longest name a folder takes, in the units of a native name.
constexpr std::size_t kMaxNameUnits = 255;

}  // namespace

fs::path temporaryBeside(const fs::path& target, std::string_view prefix, std::string_view suffix) {
    using Native = fs::path::string_type;
    std::string tailText = ".";
    tailText.append(uniqueTag()).append(suffix);
    const Native added = fs::path(std::string(prefix)).native(), tail = fs::path(tailText).native();
    Native name = target.filename().native();
    while (!name.empty() && added.size() + name.size() + tail.size() > kMaxNameUnits) {
#ifndef _WIN32
        // A UTF-8 character goes whole: its continuation bytes, then its lead.
        while (name.size() > 1 && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
#else
        if (name.size() > 1 && name.back() >= 0xDC00 && name.back() <= 0xDFFF) name.pop_back();
#endif
        name.pop_back();
    }
    Native file;
    file.reserve(added.size() + name.size() + tail.size());
    file.append(added).append(name).append(tail);
    return target.parent_path() / file;
}

#ifdef _WIN32

namespace {

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices in every folder, with any
// extension, whatever the case, and with blanks or dots after them.
bool deviceName(const fs::path& target) {
    std::wstring stem = target.filename().native();
    stem = stem.substr(0, stem.find(L'.'));
    while (!stem.empty() && (stem.back() == L' ' || stem.back() == L'.')) stem.pop_back();
    for (wchar_t& c : stem) c = wchar_t(std::towupper(c));
    if (stem == L"CON" || stem == L"PRN" || stem == L"AUX" || stem == L"NUL" || stem == L"CONIN$" ||
        stem == L"CONOUT$")
        return true;
    return stem.size() == 4 && (stem.rfind(L"COM", 0) == 0 || stem.rfind(L"LPT", 0) == 0) && stem[3] >= L'1' &&
           stem[3] <= L'9';
}

}  // namespace

std::optional<fs::path> finalPathOf(const fs::path& name) {
    if (deviceName(name)) return std::nullopt;
    const HANDLE handle = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    std::wstring text(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(handle, text.data(), DWORD(text.size()), FILE_NAME_NORMALIZED);
    if (n >= text.size()) {
        text.resize(n + 1);
        n = GetFinalPathNameByHandleW(handle, text.data(), DWORD(text.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(handle);
    if (n == 0 || n >= text.size()) return std::nullopt;
    text.resize(n);
    if (text.rfind(L"\\\\?\\UNC\\", 0) == 0) text = L"\\\\" + text.substr(8);
    else if (text.rfind(L"\\\\?\\", 0) == 0) text = text.substr(4);
    return fs::path(text);
}

Replacement replacementOf(const fs::path& target) {
    if (deviceName(target)) return Replacement::NotAFile;
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Replacement::New;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Replacement::NotAFile;
    // A file that another program holds open without letting it be deleted
    // cannot be renamed over; one with more than one link would be split.
    const HANDLE handle = CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Replacement::InPlace;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info);
    const DWORD type = GetFileType(handle);
    CloseHandle(handle);
    if (type != FILE_TYPE_DISK) return Replacement::NotAFile;
    if (!known || info.nNumberOfLinks > 1 || (attributes & FILE_ATTRIBUTE_READONLY)) return Replacement::InPlace;
    return Replacement::Rename;
}

int replacementMode(const fs::path&) { return 0666; }

bool takeIdentity(const fs::path&, const fs::path&) { return true; }

ReplaceOutcome replaceFileContents(const fs::path& requested, std::string_view bytes) {
    const fs::path target = followLink(requested);
    const Replacement way = replacementOf(target);
    if (way == Replacement::NotAFile) return notAFile();
    if (way != Replacement::InPlace) {
        const fs::path temp = temporaryBeside(target, "", ".tmp");
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (out) {
            std::error_code ec;
            out.write(bytes.data(), std::streamsize(bytes.size()));
            out.close();
            if (!out) {
                fs::remove(temp, ec);
                return failure(EIO);
            }
            fs::rename(temp, target, ec);
            if (!ec) return done(false);
            fs::remove(temp, ec);
            return failure(EACCES);
        }
    }
    // The folder takes no new file, or the file must stay the one it is.
    std::error_code ec;
    if (!fs::is_regular_file(target, ec)) return failure(EACCES);
    std::fstream out(target, std::ios::binary | std::ios::in | std::ios::out);
    if (!out) return failure(EACCES);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) return failure(EIO);
    fs::resize_file(target, bytes.size(), ec);
    if (ec) return failure(EIO);
    return done(true);
}

#else

namespace {

bool inGroup(gid_t gid) {
    if (gid == ::getegid()) return true;
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(std::size_t(n > 0 ? n : 0));
    if (n > 0 && ::getgroups(n, groups.data()) == n)
        for (gid_t g : groups)
            if (g == gid) return true;
    return false;
}

// A file mounted over the name (a bind mount): a rename there fails as busy.
bool mountedThere(const fs::path& target, const struct stat& st) {
#ifdef STATX_ATTR_MOUNT_ROOT
    struct statx sx {};
    if (::statx(AT_FDCWD, target.c_str(), 0, STATX_BASIC_STATS, &sx) == 0 &&
        (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    struct stat at {};
    return ::stat(folder.c_str(), &at) == 0 && at.st_dev != st.st_dev;
}

}  // namespace

std::optional<fs::path> finalPathOf(const fs::path&) { return std::nullopt; }

Replacement replacementOf(const fs::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return Replacement::New;
    if (!S_ISREG(st.st_mode)) return Replacement::NotAFile;
    // A rename would give the name a new file: the other links would keep the
    // old contents, the owner would become whoever writes, an access list
    // would be lost, and a mounted file or a sticky folder refuses it.
    if (st.st_nlink > 1 || st.st_uid != ::geteuid()) return Replacement::InPlace;
    if (::geteuid() != 0 && !inGroup(st.st_gid)) return Replacement::InPlace;
    if (::getxattr(target.c_str(), "system.posix_acl_access", nullptr, 0) >= 0) return Replacement::InPlace;
    if (mountedThere(target, st)) return Replacement::InPlace;
    return Replacement::Rename;
}

int replacementMode(const fs::path& target) {
    struct stat st {};
    return ::stat(target.c_str(), &st) == 0 ? int(st.st_mode & 0777) : 0666;
}

bool takeIdentity(const fs::path& made, const fs::path& target) {
    struct stat old {}, now {};
    if (::stat(target.c_str(), &old) != 0 || ::stat(made.c_str(), &now) != 0) return false;
    if (now.st_gid != old.st_gid && ::chown(made.c_str(), uid_t(-1), old.st_gid) != 0) return false;
    return ::chmod(made.c_str(), old.st_mode & 07777) == 0;
}

namespace {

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
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return failure(errno);
    const auto fail = [fd](int error) {
        ::close(fd);
        return failure(error);
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(errno);
    if (!S_ISREG(st.st_mode)) return fail(EISDIR);
    const std::size_t oldSize = std::size_t(st.st_size);
    int error = 0;
    // The part beyond the old end first: where the disk cannot take it, the
    // file is cut back and its old contents are untouched.
    if (bytes.size() > oldSize) {
        if (!writeAll(fd, bytes.data() + oldSize, bytes.size() - oldSize, off_t(oldSize), &error) ||
            ::fdatasync(fd) != 0) {
            if (error == 0) error = errno;
            (void)::ftruncate(fd, off_t(oldSize));
            return fail(error);
        }
    }
    const std::size_t head = std::min(oldSize, bytes.size());
    if (!writeAll(fd, bytes.data(), head, 0, &error)) return fail(error);
    if (::ftruncate(fd, off_t(bytes.size())) != 0) return fail(errno);
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) return failure(errno);
    return done(true);
}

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

    const Replacement way = replacementOf(target);
    if (way == Replacement::NotAFile) return notAFile();
    if (way == Replacement::InPlace) return rewriteInPlace(target, bytes);
    const bool exists = way == Replacement::Rename;

    fs::path temp;
    int fd = -1;
    const int mode = replacementMode(target);
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = temporaryBeside(target, ".", "");
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int error = errno;
        // The folder takes no new file; the file itself may still be writable.
        if (exists) return rewriteInPlace(target, bytes);
        return failure(error);
    }
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        return failure(error);
    };
    if (exists && !takeIdentity(temp, target)) {
        ::close(fd);
        ::unlink(temp.c_str());
        return rewriteInPlace(target, bytes);
    }
    int error = 0;
    if (!writeAll(fd, bytes.data(), bytes.size(), 0, &error)) return fail(error);
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        error = errno;
        ::unlink(temp.c_str());
        return failure(error);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        error = errno;
        ::unlink(temp.c_str());
        return failure(error);
    }
    syncFolder(folder);
    return done(false);
}

#endif

}  // namespace vertulan
