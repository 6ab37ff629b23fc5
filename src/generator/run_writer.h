#pragma once
// What every part of a running generation writes through: the verified
// output, the host (its bars, its breathing and the messages shown), the
// manifest and the run's random values, with the small steps that every fill
// method and the pass copier share: room for a value, values committed to the
// file, a text written across flushes, a failure reported as the one-value
// form reports it. The steps that run once a value or once a buffer are
// defined here, so that each fill method's loop inlines them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/message.h"
#include "generator/generation_run.h"
#include "generator/manifest_sink.h"
#include "generator/program.h"
#include "generator/random_sequence.h"
#include "generator/run_host.h"
#include "output/verified_output.h"

namespace vertulan {

class ComputedRun;

// How a block, a copy of passes or the end of a file came out.
enum class Outcome { Written, Skipped, Failed, Cancelled };

// part * 100 / whole, truncated, within 0..100; -1 where there is no whole
// (zero) or either is NaN.
int percentOf(Extended part, Extended whole);

// The block bar of a counted block after value k: k * 100 / count, with the
// count as stored (it may be fractional).
inline int countBar(std::uint64_t k, Extended count) { return std::max(0, percentOf(Extended(k), count)); }

class RunWriter {
public:
    RunWriter(const std::atomic<bool>& cancel, const RunOptions& options, RunHost& host, VerifiedOutput& out,
              std::chrono::nanoseconds interval)
        : cancel_(cancel), options_(options), host_(host), out_(out), interval_(interval), random_(options.seed) {}

    bool errorReported = false;
    int blockBar = 0, fileBar = 0;
    std::string shownPath;  // the output name as messages show it

    const RunOptions& options() const { return options_; }
    VerifiedOutput& out() { return out_; }
    RandomSource& random() { return random_; }
    // Every value and text written is described there too (none without a manifest).
    ManifestSink* manifest() const { return manifest_; }
    void setManifest(ManifestSink* manifest) { manifest_ = manifest; }
    // The computed fields of the run (none when the program has none).
    ComputedRun* computed() const { return computed_; }
    void setComputed(ComputedRun* computed) { computed_ = computed; }

    // --- Messages and the host. ---
    void report(const Message& m) {
        errorReported = true;
        ++reports_;
        host_.showMessage(m);
    }
    // How many messages the run has shown so far.
    std::uint64_t reports() const { return reports_; }
    // Reports a write that did not verify (a mismatch first as its own
    // message) and closes the file.
    void reportFailure(const WriteFailure& f);

    void publish() {
        if (blockBar != shownBlock_) host_.setBlockProgress(shownBlock_ = blockBar);
        if (fileBar != shownFile_) host_.setFileProgress(shownFile_ = fileBar);
    }
    void shown(int block, int file) {
        shownBlock_ = blockBar = block;
        shownFile_ = fileBar = file;
    }

    // Lets the host breathe, at most once per interval unless forced; true
    // when a cancel has arrived.
    // Between flushes (which always service) the clock is read only every
    // kServiceEvery calls: a step that writes nothing is far shorter than the
    // interval, and one that writes much flushes.
    bool service(bool force) {
        if (!force && interval_.count() > 0 && --untilClock_ > 0) return cancel_.load();
        untilClock_ = kServiceEvery;
        const auto now = Clock::now();
        if (force || interval_.count() <= 0 || now - lastService_ >= interval_) {
            lastService_ = now;
            publish();
            host_.processPending();
        }
        return cancel_.load();
    }

    // --- Writing values. ---
    // The room from the cursor on, filled by a kernel and then committed.
    struct Span {
        unsigned char* p;
        unsigned char* end;
    };
    Span span() { return {out_.cursor(), out_.cursor() + out_.room()}; }
    void commit(const Span& s) { advance(std::size_t(s.p - out_.cursor())); }
    // The values encoded at the cursor belong to the file now.
    void advance(std::size_t n) {
        if (manifest_ && n > 0) {
            manifest_->verified(out_.verified());
            manifest_->numbers(out_.position(), out_.cursor(), n);
        }
        out_.advance(n);
    }

    // Room for a value of `width` bytes of `block` (`value`, should it be
    // the one that fails): Ok as the buffer is, NewSegment after a flush (the
    // caller begins its segment again), Stop when the run stops there (a
    // failure reported, or a cancel): the block then returns stopped().
    enum class Put { Ok, NewSegment, Stop };
    Put makeRoom(std::size_t width, int block, Extended value) {
        const Room r = out_.ensureRoom(width);
        return r == Room::Ok ? Put::Ok : afterFlush(r, block, value);
    }
    // Writes a text of `block` across as many flushes as it takes; false when
    // the run stops there (the failure reported when `reportFailures`).
    // `describe` false: the manifest has been told of the bytes otherwise
    // (the values of a run of bit fields).
    bool writeText(int block, const char* data, std::size_t size, bool reportFailures, bool describe = true);
    // A text of no block (the CRC texts): written or not, never reported.
    bool writeRawText(std::string_view text) { return writeText(-1, text.data(), text.size(), false); }
    // How the block that met Put::Stop or a false writeText ends.
    Outcome stopped() const { return stop_; }

    // Whether the texts of `b` end in a zero byte under the run's options.
    bool terminated(const PreparedBlock& b) const { return writesTerminator(b, options_.nullTerminator); }

private:
    using Clock = std::chrono::steady_clock;
    Put afterFlush(Room r, int block, Extended value);

    const std::atomic<bool>& cancel_;
    const RunOptions& options_;
    RunHost& host_;
    VerifiedOutput& out_;
    std::chrono::nanoseconds interval_;
    Clock::time_point lastService_{};
    RandomSource random_;
    Outcome stop_ = Outcome::Failed;
    int shownBlock_ = -1, shownFile_ = -1;
    std::uint64_t reports_ = 0;
    static constexpr int kServiceEvery = 64;
    int untilClock_ = kServiceEvery;
    ManifestSink* manifest_ = nullptr;
    ComputedRun* computed_ = nullptr;
};

}  // namespace vertulan
