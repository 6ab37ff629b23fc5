#include "output/file_replace.h"

#include "core/system_reason.h"
#include "output/windows_name.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <system_error>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <vector>
#else
#include "core/windows_api.h"
#include <process.h>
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

namespace {

// The name of `target` as a temporary beside it holds it: shortened (at a
// character) where the whole would pass the units a folder takes.
fs::path::string_type temporaryStem(const fs::path& target, std::size_t addedUnits) {
    fs::path::string_type name = target.filename().native();
    while (!name.empty() && addedUnits + name.size() > kMaxNameUnits) {
#ifndef _WIN32
        // A UTF-8 character goes whole: its continuation bytes, then its lead.
        while (name.size() > 1 && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
#else
        if (name.size() > 1 && name.back() >= 0xDC00 && name.back() <= 0xDFFF) name.pop_back();
#endif
        name.pop_back();
    }
    return name;
}

// The length of the tag uniqueTag() gives.
constexpr std::size_t kTagLength = 6;

}  // namespace

fs::path temporaryBeside(const fs::path& target, std::string_view prefix, std::string_view suffix) {
    using Native = fs::path::string_type;
    std::string tailText = ".";
    tailText.append(uniqueTag()).append(suffix);
    const Native added = fs::path(std::string(prefix)).native(), tail = fs::path(tailText).native();
    const Native name = temporaryStem(target, added.size() + tail.size());
    Native file;
    file.reserve(added.size() + name.size() + tail.size());
    file.append(added).append(name).append(tail);
    return target.parent_path() / file;
}

std::string protectionReason(Protection protection) {
    switch (protection) {
    case Protection::Immutable: return "файл помечен как неизменяемый, chattr +i";
    case Protection::AppendOnly: return "в файл можно только дописывать, chattr +a";
    case Protection::ReadOnly: return "файл только для чтения";
    case Protection::None: break;
    }
    return {};
}

std::string failureReason(const ReplaceOutcome& outcome) {
    if (outcome.protection != Protection::None) return protectionReason(outcome.protection);
    return systemReason(outcome.error);
}

#ifdef _WIN32

namespace {

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices in every folder, with any
// extension, whatever the case, and with blanks or dots after them.
bool deviceName(const fs::path& target) {
    const std::wstring name = target.filename().native();
    const std::wstring stem = inCapitals(withoutEndingBlanksAndDots(name.substr(0, name.find(L'.'))));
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

Replacement replacementOf(const fs::path& target, Protection* protection) {
    if (protection) *protection = Protection::None;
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

bool folderKeepsItsNames(const fs::path&) { return false; }

int replacementMode(const fs::path&) { return 0666; }

bool takeIdentity(const fs::path&, const fs::path&, std::string* capability) {
    if (capability) capability->clear();
    return true;
}

bool giveCapability(const fs::path&, const std::string&) { return true; }

TemporaryHold::~TemporaryHold() = default;
bool TemporaryHold::take(const fs::path&, const fs::path&) { return true; }
void TemporaryHold::unmark() {}
void TemporaryHold::mark() {}
std::optional<fs::path> TemporaryHold::whereNow() const { return std::nullopt; }
void TemporaryHold::release() {}

void removeLeftTemporaries(const fs::path&) {}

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
// `sx` is what statx() reported for it, empty where it reported nothing.
bool mountedThere(const fs::path& target, const struct stat& st, const std::optional<struct statx>& sx) {
#ifdef STATX_ATTR_MOUNT_ROOT
    if (sx && (sx->stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return (sx->stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#else
    (void)sx;
#endif
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    struct stat at {};
    return ::stat(folder.c_str(), &at) == 0 && at.st_dev != st.st_dev;
}

fs::path folderOf(const fs::path& target) {
    fs::path folder = target.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// What statx() reports for a name (its links followed); empty where it fails.
std::optional<struct statx> statxOf(const fs::path& p) {
    struct statx sx {};
    if (::statx(AT_FDCWD, p.c_str(), 0, STATX_BASIC_STATS, &sx) != 0) return std::nullopt;
    return sx;
}

// The flags chattr sets among what statx() reported; none where the file
// system keeps none.
std::uint64_t flagsIn(const std::optional<struct statx>& sx) {
    if (!sx) return 0;
    return sx->stx_attributes & sx->stx_attributes_mask & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND);
}

Protection protectionOf(const struct stat& st, const std::optional<struct statx>& sx) {
    const std::uint64_t flags = flagsIn(sx);
    if (flags & STATX_ATTR_IMMUTABLE) return Protection::Immutable;
    if (flags & STATX_ATTR_APPEND) return Protection::AppendOnly;
    if ((st.st_mode & 0222) == 0) return Protection::ReadOnly;
    return Protection::None;
}

constexpr char kTemporaryMark[] = "user.vertulan.temporary";
constexpr char kCapability[] = "security.capability";

// An extended attribute's value; empty where it has none.
std::optional<std::string> attributeOf(const fs::path& p, const char* name) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t n = ::getxattr(p.c_str(), name, nullptr, 0);
        if (n < 0) return std::nullopt;
        std::string value(std::size_t(n), '\0');
        const ssize_t got = ::getxattr(p.c_str(), name, value.data(), value.size());
        if (got >= 0) {
            value.resize(std::size_t(got));
            return value;
        }
        if (errno != ERANGE) return std::nullopt;  // ERANGE: it grew meanwhile
    }
    return std::nullopt;
}

// The names of a file's extended attributes; empty where it cannot tell.
std::optional<std::vector<std::string>> attributeNames(const fs::path& p) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t n = ::listxattr(p.c_str(), nullptr, 0);
        if (n < 0) {
            if (errno == ENOTSUP) return std::vector<std::string>{};  // a file system without them
            return std::nullopt;
        }
        std::string list(std::size_t(n), '\0');
        const ssize_t got = ::listxattr(p.c_str(), list.data(), list.size());
        if (got < 0) {
            if (errno == ERANGE) continue;
            return std::nullopt;
        }
        std::vector<std::string> names;
        for (std::size_t at = 0; at < std::size_t(got);) {
            const std::size_t end = list.find('\0', at);
            const std::size_t stop = end == std::string::npos ? std::size_t(got) : end;
            if (stop > at) names.emplace_back(list, at, stop - at);
            at = stop + 1;
        }
        return names;
    }
    return std::nullopt;
}

// Gives `made` every extended attribute of `target`; false where one cannot
// go with it. Access lists (system.*) stay with the file they belong to.
// `capability` takes the value of the file capability, empty where it has none.
bool copyAttributes(const fs::path& made, const fs::path& target, std::string& capability) {
    const std::optional<std::vector<std::string>> names = attributeNames(target);
    if (!names) return false;
    for (const std::string& name : *names) {
        if (name.rfind("system.", 0) == 0) return false;
        const std::optional<std::string> value = attributeOf(target, name.c_str());
        if (!value) return false;
        if (name == kCapability) capability = *value;
        if (attributeOf(made, name.c_str()) == value) continue;  // given to every new file (a security label)
        if (::setxattr(made.c_str(), name.c_str(), value->data(), value->size(), 0) != 0) return false;
    }
    return true;
}

}  // namespace

std::optional<fs::path> finalPathOf(const fs::path&) { return std::nullopt; }

bool folderKeepsItsNames(const fs::path& folder) { return flagsIn(statxOf(folder.empty() ? fs::path(".") : folder)) != 0; }

Replacement replacementOf(const fs::path& target, Protection* protection) {
    if (protection) *protection = Protection::None;
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0)
        return folderKeepsItsNames(folderOf(target)) ? Replacement::InPlace : Replacement::New;
    if (!S_ISREG(st.st_mode)) return Replacement::NotAFile;
    // One statx() for the chattr flags and for a file mounted there.
    const std::optional<struct statx> sx = statxOf(target);
    // Nothing may write it, or only to append: refused before anything is
    // written.
    if (const Protection p = protectionOf(st, sx); p != Protection::None) {
        if (protection) *protection = p;
        return Replacement::Refused;
    }
    // A rename would give the name a new file: the other links would keep the
    // old contents, the owner would become whoever writes, an access list
    // would be lost, and a mounted file or a sticky folder refuses it.
    if (st.st_nlink > 1 || st.st_uid != ::geteuid()) return Replacement::InPlace;
    if (::geteuid() != 0 && !inGroup(st.st_gid)) return Replacement::InPlace;
    if (::getxattr(target.c_str(), "system.posix_acl_access", nullptr, 0) >= 0) return Replacement::InPlace;
    if (mountedThere(target, st, sx)) return Replacement::InPlace;
    // A file its writer may not write is not replaced by one it may: the
    // write in place fails, as writing there directly would.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return Replacement::InPlace;
    // A folder that keeps its names would keep the temporary too.
    if (folderKeepsItsNames(folderOf(target))) return Replacement::InPlace;
    return Replacement::Rename;
}

int replacementMode(const fs::path& target) {
    struct stat st {};
    return ::stat(target.c_str(), &st) == 0 ? int(st.st_mode & 0777) : 0666;
}

bool takeIdentity(const fs::path& made, const fs::path& target, std::string* capability) {
    std::string found;
    if (capability) capability->clear();
    struct stat old {}, now {};
    if (::stat(target.c_str(), &old) != 0 || ::stat(made.c_str(), &now) != 0) return false;
    if (now.st_gid != old.st_gid && ::chown(made.c_str(), uid_t(-1), old.st_gid) != 0) return false;
    if (::chmod(made.c_str(), old.st_mode & 07777) != 0) return false;
    if (!copyAttributes(made, target, found)) return false;
    if (capability) *capability = std::move(found);
    return true;
}

bool giveCapability(const fs::path& made, const std::string& capability) {
    return capability.empty() || ::setxattr(made.c_str(), kCapability, capability.data(), capability.size(), 0) == 0;
}

TemporaryHold::~TemporaryHold() { release(); }

bool TemporaryHold::take(const fs::path& temporary, const fs::path& target) {
    release();
    do fd_ = ::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) return false;
    // Locked before it is marked: a writer that looks for what killed runs
    // left finds no mark on it, or finds it locked. Such a writer holds the
    // lock for a moment only; one that never lets go leaves the file unmarked.
    bool locked = false;
    for (int attempt = 0; attempt < 1000 && !locked; ++attempt) {
        locked = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
        if (!locked && errno != EINTR) ::usleep(1000);
    }
    name_ = target.filename().native();
    if (locked) mark();
    else name_.clear();
    return true;
}

void TemporaryHold::mark() {
    if (fd_ >= 0 && !name_.empty()) (void)::fsetxattr(fd_, kTemporaryMark, name_.data(), name_.size(), 0);
}

void TemporaryHold::unmark() {
    if (fd_ >= 0) (void)::fremovexattr(fd_, kTemporaryMark);
}

std::optional<fs::path> TemporaryHold::whereNow() const {
    if (fd_ < 0) return std::nullopt;
    std::error_code ec;
    const fs::path at = fs::read_symlink("/proc/self/fd/" + std::to_string(fd_), ec);
    if (ec || !at.is_absolute()) return std::nullopt;
    const std::string text = at.native();
    static constexpr std::string_view kDeleted = " (deleted)";
    if (text.size() >= kDeleted.size() && text.compare(text.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        return std::nullopt;
    return at;
}

void TemporaryHold::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {

// Whether `entry` is a name temporaryBeside() gives beside a file named
// `name`: the prefix, the name (shortened as it shortens it), a dot, six
// letters or digits, the suffix.
bool temporaryNameOf(const std::string& entry, const fs::path& target, std::string_view prefix,
                     std::string_view suffix) {
    const std::string stem = temporaryStem(target, prefix.size() + 1 + kTagLength + suffix.size());
    if (entry.size() != prefix.size() + stem.size() + 1 + kTagLength + suffix.size()) return false;
    if (entry.compare(0, prefix.size(), prefix) != 0 || entry.compare(prefix.size(), stem.size(), stem) != 0 ||
        entry[prefix.size() + stem.size()] != '.' || entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::size_t tag = prefix.size() + stem.size() + 1;
    return std::all_of(entry.begin() + std::ptrdiff_t(tag), entry.begin() + std::ptrdiff_t(tag + kTagLength),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

}  // namespace

void removeLeftTemporaries(const fs::path& target) {
    const std::string name = target.filename().native();
    if (name.empty()) return;
    DIR* folder = ::opendir(folderOf(target).c_str());
    if (!folder) return;
    std::vector<std::string> found;
    while (const dirent* e = ::readdir(folder)) {
        const std::string entry = e->d_name;
        if (temporaryNameOf(entry, target, ".", "") || temporaryNameOf(entry, target, "", ".part"))
            found.push_back(entry);
    }
    const int at = ::dirfd(folder);
    for (const std::string& entry : found) {
        const int fd = ::openat(at, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {}, now {};
        // The program's own (its mark names this file), the writer's, one
        // link, and held by no run that still writes it.
        bool left = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
        if (left) {
            std::string mark(name.size() + 1, '\0');
            const ssize_t n = ::fgetxattr(fd, kTemporaryMark, mark.data(), mark.size());
            left = n == ssize_t(name.size()) && mark.compare(0, name.size(), name) == 0;
        }
        left = left && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (left && ::fstatat(at, entry.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino)
            (void)::unlinkat(at, entry.c_str(), 0);
        ::close(fd);
    }
    ::closedir(folder);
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

// Writes the file itself (created where it is missing: a folder that keeps
// its names takes a new file only under its own name).
ReplaceOutcome rewriteInPlace(const fs::path& target, std::string_view bytes) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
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

ReplaceOutcome refused(Protection protection) {
    ReplaceOutcome outcome = failure(EPERM);
    outcome.protection = protection;
    return outcome;
}

}  // namespace

ReplaceOutcome replaceFileContents(const fs::path& requested, std::string_view bytes) {
    const fs::path target = followLink(requested);
    const fs::path folder = folderOf(target);

    Protection protection = Protection::None;
    const Replacement way = replacementOf(target, &protection);
    if (way == Replacement::NotAFile) return notAFile();
    if (way == Replacement::Refused) return refused(protection);
    removeLeftTemporaries(target);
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
    TemporaryHold hold;
    hold.take(temp, target);
    // A temporary that cannot be removed is emptied, and left marked for the
    // next writer of the file, which removes it where it can.
    const auto drop = [&](ReplaceOutcome outcome) {
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (::unlink(temp.c_str()) != 0 && errno != ENOENT) {
            (void)::truncate(temp.c_str(), 0);
            hold.mark();
            outcome.leftover = temp;
        }
        return outcome;
    };
    std::string capability;
    if (exists && !takeIdentity(temp, target, &capability)) {
        // A group or an attribute the new file cannot take: written in place.
        const ReplaceOutcome dropped = drop(failure(EPERM));
        return dropped.leftover.empty() ? rewriteInPlace(target, bytes) : dropped;
    }
    int error = 0;
    if (!writeAll(fd, bytes.data(), bytes.size(), 0, &error)) return drop(failure(error));
    if (::fsync(fd) != 0) return drop(failure(errno));
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return drop(failure(errno));
    // The contents are there: the capability a write takes off goes on now.
    (void)giveCapability(temp, capability);
    hold.unmark();
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        error = errno;
        const ReplaceOutcome dropped = drop(failure(error));
        // Refused after all (the folder changed meanwhile): the file itself
        // may still take the bytes.
        if (dropped.leftover.empty() && ::access(target.c_str(), F_OK) == 0) return rewriteInPlace(target, bytes);
        return dropped;
    }
    syncFolder(folder);
    return done(false);
}

#endif

}  // namespace vertulan
