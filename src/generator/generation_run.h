#pragma once
// One generation run: an algorithm and its options turned into an output file.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "algorithm/block_table.h"
#include "generator/manifest_sink.h"
#include "generator/run_host.h"
#include "output/file_io.h"

namespace vertulan {

struct RunOptions {
    std::filesystem::path directory;  // where the output file goes
    std::string name;                 // 1251, "Edit_Name"
    std::string extension;            // 1251, "Edit_Extension"
    bool rewrite = false;             // "Перезаписать файл при создании"
    bool crcBegin = false;            // "CRC32 в начале"
    bool crcEnd = false;              // "CRC32 в конце"
    bool nullTerminator = false;      // "NULL-терминатор в конце строк"
    bool recordNumbers = false;       // "Добавлять № записи к строкам"
    std::optional<unsigned> seed;     // srand once at the start instead of reseeding from the clock
    bool bigEndian = false;           // numbers most significant byte first
    std::filesystem::path manifest;   // when set: one JSON line per value or text written
};

enum class RunStatus {
    Refused,    // nothing written: empty algorithm, unbalanced cycles, empty name, ...
    Failed,     // a write, a block or a CRC failed; the file stays as written
    Cancelled,  // the file was deleted
    Completed,  // the notice was shown
};

struct RunResult {
    RunStatus status = RunStatus::Refused;
    std::filesystem::path path;   // the output file, once composed
    bool errorReported = false;   // an error message was shown (a skipped block included)
};

// The output path of a run: directory / name.extension, or with a number
// (from 0) directory / nameN.extension. Name and extension are 1251 and become
// UTF-8 for the file system. The run takes the first numbered name that does
// not exist when `rewrite` is off (OutputTarget).
std::filesystem::path outputPath(const RunOptions& options, long long number = -1);

class GenerationRun {
public:
    GenerationRun(const BlockTable& table, RunOptions options, RunHost& host);
    ~GenerationRun();

    RunResult execute();

    // "Отмена": seen at the next block and at every buffer flush.
    void cancel() { cancel_.store(true); }
    bool cancelRequested() const { return cancel_.load(); }

    // --- Seams, for tests and benchmarks. ---
    // The system calls on the output file and for the CRC.
    void setFileIo(FileIo& io) { io_ = &io; }
    // Size of the write buffer (verified at every flush).
    void setBufferCapacity(std::size_t bytes) { capacity_ = bytes; }
    // The largest size the file may reach; 2147483647 unless a test lowers it.
    void setMaxFileSize(std::int64_t bytes) { maxFileSize_ = bytes; }
    // How often the host is serviced (processPending) between blocks at most;
    // zero services it at every opportunity.
    void setServiceInterval(std::chrono::nanoseconds interval) { serviceInterval_ = interval; }
    // Whether the passes of a cycle after a clean one are copied from it
    // (on by default) or each run again; the file and messages are the same.
    void setPassCopying(bool on) { passCopying_ = on; }
    // How many passes the last execute() copied.
    std::uint64_t copiedPasses() const { return copiedPasses_; }
    // The system calls on the manifest file.
    void setManifestIo(FileIo& io) { manifestIo_ = &io; }
    // What writes the manifest that the options name; without one such a run
    // is refused as one whose manifest does not open.
    void setManifestMaker(ManifestMaker maker) { manifestMaker_ = std::move(maker); }

private:
    const BlockTable& table_;
    RunOptions options_;
    RunHost& host_;
    std::atomic<bool> cancel_{false};
    FileIo* io_;
    FileIo* manifestIo_;
    ManifestMaker manifestMaker_;
    std::size_t capacity_;
    std::int64_t maxFileSize_;
    std::chrono::nanoseconds serviceInterval_{std::chrono::milliseconds(10)};
    bool passCopying_ = true;
    std::uint64_t copiedPasses_ = 0;
};

}  // namespace vertulan
