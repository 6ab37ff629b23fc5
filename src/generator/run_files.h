#pragma once
// The files of a run, from the start to the end: the output name chosen
// (numbered or replaced), the manifest checked and opened beside it, both
// opened before either file they replace is emptied; at the end of a
// completed run the file's size and its CRC texts; then each file put under
// its name, or, after a cancel, everything the run made discarded.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/message.h"
#include "generator/generation_run.h"
#include "generator/manifest_sink.h"
#include "generator/run_writer.h"
#include "output/file_io.h"
#include "output/output_target.h"
#include "output/verified_output.h"

namespace vertulan {

class RunFiles {
public:
    RunFiles(FileIo& io, FileIo& manifestIo, const RunOptions& options)
        : options_(options), target_(io), io_(io), manifestTarget_(manifestIo), manifestIo_(manifestIo) {}

    // Chooses the output name and opens the files of the run (the manifest's
    // made by `maker`), and empties the files they replace; a signal that
    // sets `cancel` ends a blocked write. The message of the refusal when the
    // run cannot start: every file is as it was then.
    std::optional<Message> open(const ManifestMaker& maker, const std::atomic<bool>& cancel, std::size_t capacity,
                                std::int64_t maxFileSize);
    // The output name, once chosen (also when open() refused), and as
    // messages show it.
    const std::filesystem::path& path() const { return target_.name(); }
    const std::string& shownPath() const { return shownPath_; }
    VerifiedOutput& out() { return *out_; }
    ManifestSink* manifest() const { return manifest_.get(); }

    // The end of a completed run: the size of the file and the CRC texts.
    // Failed and Cancelled as the run then ends.
    Outcome finishFile(RunWriter& w);
    // A completed run puts the output and then the manifest under their
    // names; false once that has failed and been reported.
    bool place(RunWriter& w);
    // A failed run leaves its file under the output name, as far as it got,
    // and a manifest that fits it.
    void placeFailed(RunWriter& w);
    // A cancelled run leaves nothing (see OutputTarget::discard).
    void discard();

private:
    // Puts the file of `target` under its name; false once that has failed
    // and been reported. A second call does nothing.
    bool placeOutput(RunWriter& w, OutputTarget& target, const std::string& shown);
    // The manifest ends for the file as it is left, and goes under its name.
    bool finishManifest(RunWriter& w, bool allVerified);
    void discardAll();

    const RunOptions& options_;
    // The output buffer goes first and the output's target last: a run ended
    // by an exception (no memory) leaves what a cancel leaves.
    OutputTarget target_;
    FileIo& io_;
    std::string shownPath_;
    // With a manifest every value is described as it is written, pass by
    // pass. It is replaced as the output file is, and it is never that file.
    std::unique_ptr<ManifestSink> manifest_;
    OutputTarget manifestTarget_;
    FileIo& manifestIo_;
    std::optional<VerifiedOutput> out_;
};

}  // namespace vertulan
