#pragma once
// What the tests of files share: a scratch folder, the bytes of a file, and
// system calls that fail on request.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/cp1251.h"
#include "output/file_io.h"

namespace vertulan::testing {

inline std::string readBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string hex(std::string_view bytes) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : bytes) {
        if (!s.empty()) s += ' ';
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vertulan-gen-XXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// System calls that fail on request.
struct FaultyIo : FileIo {
    std::int64_t acceptBytes = -1;       // total bytes write() takes before it fails (ENOSPC)
    std::int64_t corruptAt = -1;         // file offset whose byte reads back changed
    std::int64_t flipOnWriteAt = -1;     // file offset whose byte write() puts into the file changed
    int failReadsFromCall = -1;          // pread calls from this one (1-based) fail with EIO
    int failOpenReadOnly = 0;            // the next N read-only opens fail
    bool writesToDevFull = false;        // read-write opens create the file, then write to /dev/full
    bool failPwrite = false;             // pwrite fails with EIO
    bool flipPwrite = false;             // pwrite puts its first byte into the file changed
    int preadCalls = 0;
    int opens = 0;
    std::int64_t written = 0;
    // The ranges startWriteback was asked for (from the writer's thread of
    // its own), and whether one was asked of a descriptor not open then.
    struct Writeback {
        std::int64_t offset, count;
    };
    struct WritebackLog {
        std::mutex lock;  // a copy has a lock of its own
        std::vector<Writeback> ranges;
        std::set<int> openFds;
        bool ofAClosedFile = false;
        WritebackLog() = default;
        WritebackLog(const WritebackLog& o) : ranges(o.ranges), openFds(o.openFds), ofAClosedFile(o.ofAClosedFile) {}
        WritebackLog& operator=(const WritebackLog& o) {
            std::lock_guard<std::mutex> guard(lock);
            ranges = o.ranges;
            openFds = o.openFds;
            ofAClosedFile = o.ofAClosedFile;
            return *this;
        }
    } writebacks;

    void startWriteback(int fd, std::int64_t offset, std::int64_t count) override {
        {
            std::lock_guard<std::mutex> lock(writebacks.lock);
            if (!writebacks.openFds.count(fd)) writebacks.ofAClosedFile = true;
            writebacks.ranges.push_back({offset, count});
        }
        FileIo::startWriteback(fd, offset, count);
    }

    int open(const std::filesystem::path& p, int flags, int mode) override {
        ++opens;
        if ((flags & 3) == 0 && failOpenReadOnly > 0) {
            --failOpenReadOnly;
            errno = EACCES;
            return -1;
        }
        const int fd = FileIo::open(p, flags, mode);
        if (fd >= 0) {
            std::lock_guard<std::mutex> lock(writebacks.lock);
            writebacks.openFds.insert(fd);
        }
        if (fd >= 0 && (flags & 3) == 2 && writesToDevFull) {
            createdFile[fd] = FileIo::id(fd);  // the descriptor still stands for the file it created
            const int full = FileIo::open("/dev/full", 2, 0);
            dup2(full, fd);
            close(full);
        }
        return fd;
    }
    std::optional<FileId> id(int fd) override {
        const auto it = createdFile.find(fd);
        return it != createdFile.end() ? it->second : FileIo::id(fd);
    }
    using FileIo::id;
    int close(int fd) override {
        createdFile.erase(fd);
        {
            std::lock_guard<std::mutex> lock(writebacks.lock);
            writebacks.openFds.erase(fd);
        }
        return FileIo::close(fd);
    }
    std::map<int, std::optional<FileId>> createdFile;
    ssize_t pwrite(int fd, const void* data, std::size_t n, std::int64_t off) override {
        if (failPwrite) {
            errno = EIO;
            return -1;
        }
        if (flipPwrite && n > 0) {
            std::vector<unsigned char> changed(static_cast<const unsigned char*>(data),
                                               static_cast<const unsigned char*>(data) + n);
            changed[0] ^= 0x5A;
            return FileIo::pwrite(fd, changed.data(), n, off);
        }
        return FileIo::pwrite(fd, data, n, off);
    }
    ssize_t write(int fd, const void* data, std::size_t n) override {
        if (acceptBytes >= 0) {
            const std::int64_t left = acceptBytes - written;
            if (left <= 0) {
                errno = ENOSPC;
                return -1;
            }
            n = std::min<std::size_t>(n, std::size_t(left));
        }
        std::vector<unsigned char> changed;
        if (flipOnWriteAt >= 0) {
            const std::int64_t at = lseek(fd, 0, SEEK_CUR);
            if (flipOnWriteAt >= at && flipOnWriteAt < at + std::int64_t(n)) {
                changed.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + n);
                changed[std::size_t(flipOnWriteAt - at)] ^= 0x5A;
                data = changed.data();
            }
        }
        const ssize_t r = FileIo::write(fd, data, n);
        if (r > 0) written += r;
        return r;
    }
    ssize_t pread(int fd, void* data, std::size_t n, std::int64_t off) override {
        ++preadCalls;
        if (failReadsFromCall > 0 && preadCalls >= failReadsFromCall) {
            errno = EIO;
            return -1;
        }
        const ssize_t r = FileIo::pread(fd, data, n, off);
        if (r > 0 && corruptAt >= off && corruptAt < off + r) static_cast<unsigned char*>(data)[corruptAt - off] ^= 0x5A;
        return r;
    }
};

}  // namespace vertulan::testing
