#pragma once
// One generation run: an algorithm and its options turned into an output file.
// (Interface agreed with the window and the CLI; the generator fills it in.)
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "algorithm/block_table.h"
#include "generator/run_host.h"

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

class GenerationRun {
public:
    GenerationRun(const BlockTable& table, RunOptions options, RunHost& host);
    ~GenerationRun();

    RunResult execute();

    // "Отмена": seen at the next block and at every buffer flush.
    void cancel() { cancel_.store(true); }
    bool cancelRequested() const { return cancel_.load(); }

private:
    const BlockTable& table_;
    RunOptions options_;
    RunHost& host_;
    std::atomic<bool> cancel_{false};
};

}  // namespace vertulan
