#pragma once
// The output file of a run: values are encoded into a buffer (256 KiB);
// a flush writes it with one write, checks the count, reads the same range
// back and compares it. A side list of segments (where each block's values
// begin in the buffer and how they were produced) turns the first failing
// offset into the value and block that the one-value-at-a-time form would
// have reported, and what stays in the file is what that form leaves.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "core/number_text.h"
#include "output/crc32.h"
#include "output/file_io.h"
#include "output/value_codec.h"

namespace vertulan {

struct Pattern;
class PassPatch;

// How the values of a segment were produced, so the value at any of them can
// be found again without keeping one per value.
struct ValueSource {
    enum class Kind : std::uint8_t { Constant, Sequence, Drawn, Text, Patched };
    Kind kind = Kind::Text;
    Extended first = 0;         // Constant: the value; Sequence: N of the segment's first value
    Extended step = 0;          // Sequence: added to N after every value (negative when descending)
    Extended end = 0;           // Sequence: the bound a value never passes
    std::size_t drawBase = 0;   // Drawn: index of the first value in draws()
    const PassPatch* patch = nullptr;  // Patched: the patch that wrote the values

    static ValueSource constant(Extended v) { return {Kind::Constant, v, 0, 0, 0}; }
    static ValueSource sequence(Extended n, Extended step, Extended end) { return {Kind::Sequence, n, step, end, 0}; }
    static ValueSource drawn(std::size_t base) { return {Kind::Drawn, 0, 0, 0, base}; }
    static ValueSource text() { return {}; }
    static ValueSource patched(const PassPatch* p) { return {Kind::Patched, 0, 0, 0, 0, p}; }
};

struct Segment {
    std::size_t start = 0;          // offset in the buffer
    int block = -1;                 // -1: a text of no block (the CRC texts)
    const WriterRow* row = nullptr; // numbers; nullptr for texts (not read back)
    ValueSource source;
    std::size_t skip = 0;           // values of the source before the segment's first
    const Pattern* pattern = nullptr;  // whole passes copied from this pattern
    // Passes copied from a pattern: the ordinal of the first of them among
    // the pattern's copies (what its patches count from); its draws begin at
    // source.drawBase.
    std::uint64_t pass = 0;
    // A copy inside a pattern whose passes its patches write anew in every
    // pass of the enclosing pattern (a region of PassRegion): the enclosing
    // pass k holds the copied passes `pass` + k * passStride and on. 0: the
    // copy's passes are the same in every enclosing pass.
    std::uint64_t passStride = 0;
};

// A block whose bytes change from pass to pass, but neither their number nor
// their place in the pass, writes them into every copied pass: the copy
// calls patch() once the pattern's bytes are in place. A pattern's patches
// run in their order, each for all the passes of one copy at a time. Their
// segments in the pattern are of kind Patched (or Drawn, for the draws() that
// a patch appends, `drawsPerPass` a pass) so a failure in a copied pass still
// names the value that pass wrote.
class PassPatch {
public:
    virtual ~PassPatch() = default;
    // `passes` passes have just been copied to first, first + stride, ...;
    // `ordinal` is the number of passes copied from the pattern before them.
    virtual void patch(unsigned char* first, std::size_t stride, std::uint64_t passes, std::uint64_t ordinal) = 0;
    // `runs` runs of `passes` passes each, run j at first + j * runStride and
    // holding the passes ordinal + j * passes and on: what `runs` calls of
    // patch() would write (an inner cycle's passes in every copied pass of
    // the cycle around it). A patch that pays for each call overrides it.
    virtual void patchRuns(unsigned char* first, std::size_t stride, std::uint64_t passes, std::size_t runStride,
                           std::uint64_t runs, std::uint64_t ordinal) {
        for (std::uint64_t j = 0; j < runs; ++j)
            patch(first + std::size_t(j) * runStride, stride, passes, ordinal + j * passes);
    }
    // The value `index` of a Patched segment in the copied pass `ordinal`.
    virtual Extended valueAt(std::uint64_t ordinal, std::size_t index) const = 0;
};

// The bytes of one pass of a cycle and the segments that wrote them (their
// starts relative to the pass), so that further passes can be copied and a
// failure in any of them still finds its value and block. A segment may copy
// an inner pattern itself (a cycle inside the cycle).
struct Pattern {
    std::vector<unsigned char> pass;
    std::vector<unsigned char> tile;  // a short pass repeated to at least kTileBytes; else empty
    std::vector<Segment> segments;
    std::vector<std::shared_ptr<const Pattern>> inner;  // the patterns its segments copy
    std::size_t drawsPerPass = 0;     // draws() a pass appends (Drawn segments' bases are relative to its first)
    std::vector<std::shared_ptr<PassPatch>> patches;
    // Passes whose texts differ in length (see beginVaryingPasses): the
    // indexes of the segments whose length each pass gives; `pass` holds the
    // bytes of the others.
    std::vector<std::size_t> varying;
    // Whether every pass copied from it has the same bytes.
    bool fixed() const { return patches.empty() && drawsPerPass == 0 && varying.empty(); }
};

// Passes of an inner cycle inside a pass being captured, all of them written
// by `pattern` (the first one run, the pattern captured from it, the others
// copied from it): the capture describes them as one copy of `passes` passes
// whose values the pattern's patches write anew in every copied outer pass,
// the outer pass k holding the inner passes `ordinal` + k * `passes` and on.
struct PassRegion {
    std::int64_t from = 0;  // file position of the region's first pass
    std::shared_ptr<const Pattern> pattern;
    std::uint64_t passes = 0;
    std::uint64_t ordinal = 0;
};

// The values drawn for the buffer's Drawn segments. It grows without clearing
// the room it adds: every value appended is written by the caller. Values
// written straight into the buffer (one byte each) are not kept: a range of
// them holds what draws them again, for the failure that asks for one.
class DrawLog {
public:
    // Draws the value `index` of a range again from the `state` it began at.
    using Replay = std::int32_t (*)(const std::uint32_t* state, std::size_t index);
    static constexpr std::size_t kStateWords = 48;

    std::size_t size() const { return size_; }
    std::int32_t operator[](std::size_t i) const {
        if (replayed_.empty()) return data_[i];
        return lookUp(i);
    }
    // Room for `n` more values at the end.
    std::int32_t* append(std::size_t n) {
        if (kept_ + n > capacity_) grow(kept_ + n);
        std::int32_t* at = data_.get() + kept_;
        kept_ += n;
        size_ += n;
        return at;
    }
    // `n` more values at the end, not kept: `replay` draws value k of them
    // from the kStateWords words of `state`.
    void appendReplayed(std::size_t n, const std::uint32_t* state, Replay replay);
    void clear() {
        size_ = kept_ = 0;
        replayed_.clear();
    }

private:
    struct Replayed {
        std::size_t begin = 0, count = 0;
        std::size_t keptBefore = 0;  // kept values before the range
        Replay replay = nullptr;
        std::uint32_t state[kStateWords];
    };
    std::int32_t lookUp(std::size_t i) const;
    void grow(std::size_t least);
    std::unique_ptr<std::int32_t[]> data_;
    std::size_t size_ = 0, kept_ = 0, capacity_ = 0;
    std::vector<Replayed> replayed_;
};

// A write that did not verify, as the one-value form would have seen it.
struct WriteFailure {
    bool mismatch = false;   // the bytes read back differ (else: not written)
    bool text = false;       // the failing write was a text
    int block = -1;
    Extended value = -1;     // the failing number (-1 for texts)
    bool changed = false;    // another program changed the file: its size is not what was written
};

enum class Room : std::uint8_t {
    Ok,           // the bytes fit in the buffer as it is
    Flushed,      // the buffer went to the file and verified; segments start anew
    FlushFailed,  // the flush failed: see failure()
    Cap,          // the bytes would take the file past its largest size
    Broken,       // an earlier write failed without a report; this one fails too
};

class VerifiedOutput {
public:
    static constexpr std::int64_t kMaxFileSize = 2147483647;
    // Small enough that encoding, write, read-back and comparison stay in the
    // processor's cache: measured faster than 1 MiB (bench/RESULTS.md).
    static constexpr std::size_t kDefaultCapacity = std::size_t(1) << 18;
    static constexpr std::size_t kMaxSegments = 8192;
    // Copied passes go out in pieces of at least this many bytes.
    static constexpr std::size_t kTileBytes = 4096;
    // The verified bytes are sent on to the disk in steps of this many.
    static constexpr std::int64_t kWritebackEvery = std::int64_t(8) << 20;

    explicit VerifiedOutput(FileIo& io, std::size_t capacity = kDefaultCapacity,
                            std::int64_t maxFileSize = kMaxFileSize);
    ~VerifiedOutput();
    VerifiedOutput(const VerifiedOutput&) = delete;
    VerifiedOutput& operator=(const VerifiedOutput&) = delete;

    // Opens the file as `how` says (a new one, or the one there, which the
    // caller empties) for reading and writing at position 0 with a fresh state.
    bool open(const std::filesystem::path& path, const OpenHow& how);
    bool isOpen() const { return fd_ >= 0; }
    // Closes without writing what is buffered (the run flushes first).
    void close();

    // Bytes in the file plus bytes buffered.
    std::int64_t position() const { return flushed_ + std::int64_t(used_); }
    // Bytes written and read back as they were meant.
    std::int64_t verified() const { return flushed_; }
    std::int64_t maxFileSize() const { return maxFileSize_; }
    std::size_t capacity() const { return capacity_; }

    // Makes room for `width` contiguous bytes, flushing when needed.
    Room ensureRoom(std::size_t width);
    // Bytes that fit before the next flush (bounded by the largest file size).
    std::size_t room() const;
    unsigned char* cursor() { return buffer_.get() + used_; }
    void advance(std::size_t n) { used_ += n; }

    // The values from the cursor on belong to this block and source.
    void beginSegment(int block, const WriterRow* row, const ValueSource& source);
    DrawLog& draws() { return draws_; }

    // --- Passes of a cycle written by copying. ---
    // Whether the bytes from file position `from` to the cursor are still in
    // the buffer and were written by `pattern` (its bytes and segments); never
    // for a pattern whose passes differ.
    bool holdsPattern(std::int64_t from, const Pattern& pattern) const;
    // Those bytes as a pattern, or nothing when they are not all in the
    // buffer, are none, hold drawn values (unless
    // `withDraws`: their patch is the caller's to add) or copies of a pattern
    // whose passes differ.
    // `regions` (in file order, within those bytes, of patterns that draw
    // nothing) may hold Patched values and copies of patterns whose passes
    // differ: each becomes one copy segment (see PassRegion), or nothing is
    // captured when one does not begin and end at a segment's edge.
    std::shared_ptr<Pattern> capturePattern(std::int64_t from, bool withDraws = false,
                                            const std::vector<PassRegion>& regions = {}) const;
    // Copies up to `passes` whole passes into the room there is and patches
    // them; returns how many. `ordinal`: passes copied from it before.
    std::uint64_t copyPasses(const std::shared_ptr<const Pattern>& pattern, std::uint64_t passes,
                             std::uint64_t ordinal = 0);

    // Passes of `pattern` whose `varying` segments (texts) have a length of
    // their own in each pass, written by the caller from the cursor on: one
    // segment for all of them, the lengths of each pass's varying segments
    // appended to varyingLengths() in order. The caller checks room() first.
    void beginVaryingPasses(const std::shared_ptr<const Pattern>& pattern);
    std::vector<std::uint32_t>& varyingLengths() { return lengths_; }

    // --- Fields whose value is known only once later bytes are written. ---
    // The bytes from the cursor on are a field's placeholder, a segment of
    // its own (its value, once known, is given by fillField).
    void beginField(int block, const WriterRow* row);
    // Hands `take` the bytes of file positions [from, to) in pieces, in
    // order: those still buffered from the buffer, the others read back from
    // the file (they are the bytes that verified). False when the file could
    // not be read: the output is broken then, failure() names `block`.
    bool readRange(std::int64_t from, std::int64_t to,
                   const std::function<void(const unsigned char*, std::size_t)>& take, int block);
    // Puts a field's value (`bytes`, encoded by `row`) over its placeholder at
    // file position `offset`. Still buffered, it is verified with the buffer;
    // already in the file, it is written there, read back and compared at
    // once, and the running CRCs follow the change. False on failure, which
    // failure() describes as that value's (every later write fails).
    bool fillField(std::int64_t offset, const unsigned char* bytes, const WriterRow& row, int block, Extended value);
    // Leaves the file and the buffer ending at `offset` (at or after the
    // verified bytes that must stay): what is buffered before it goes out.
    bool cutAt(std::int64_t offset);

    // Writes and verifies the buffer. False on failure, described by failure().
    // After a failure every later write fails.
    bool flush();
    const WriteFailure& failure() const { return failure_; }
    // A failure that no value has reported yet (it struck a text of no block).
    bool broken() const { return broken_; }

    // --- Guards against other programs and signals. ---
    // A write interrupted by a signal while `flag` is set ends the flush
    // (false, nothing reported, interrupted() true) instead of being retried.
    void setStopFlag(const std::atomic<bool>* flag) { stop_ = flag; }
    bool interrupted() const { return interrupted_; }
    // Keeps a running CRC of the verified bytes from `offset` on (at most
    // two offsets), to be held against the CRC read from the file.
    void keepCrcFrom(std::int64_t offset);
    std::optional<std::uint32_t> writtenCrc(std::int64_t offset) const;
    // The file still has the size of what went into it.
    bool sizeIntact();
    // The CRC of the file from `offset` to its end, read through the open file;
    // empty once the stop flag is set while it reads (interrupted() then).
    std::optional<std::uint32_t> fileCrc(std::int64_t offset);
    // Writes bytes at an offset of the open file, outside the buffer (the
    // CRC at the beginning); true when all of them went out.
    bool writeAt(std::int64_t offset, const void* data, std::size_t count);

private:
    Extended valueAt(const Segment& s, std::size_t index) const;
    std::size_t segmentAt(std::size_t offset) const;
    std::size_t segmentEnd(std::size_t i) const { return i + 1 < segments_.size() ? segments_[i + 1].start : used_; }
    // Calls f(segment, start, end) for the segments that wrote the buffer
    // range [from, to), those of copied passes one by one, until f is true.
    template <class F>
    bool visitWriters(std::size_t from, std::size_t to, F f) const;
    template <class F>
    // Within a copied segment [start, end), which ends within the range.
    bool visitCopies(const Segment& copy, std::size_t start, std::size_t end, std::size_t from, F& f) const;
    template <class F>
    bool visitVarying(const Segment& copy, std::size_t start, std::size_t end, std::size_t from, F& f) const;
    bool locateShortWrite(std::size_t offset);
    // Only the values that end at or before `limit` are compared.
    bool findMismatch(const unsigned char* readBack, std::size_t got, std::size_t limit);
    // The first value of a number segment in [start, end) that did not read back.
    bool findWrongValue(const Segment& s, std::size_t start, std::size_t end, const unsigned char* readBack,
                        std::size_t got);

    FileIo& io_;
    std::size_t capacity_;
    std::int64_t maxFileSize_;
    int fd_ = -1;
    std::int64_t flushed_ = 0;
    std::size_t used_ = 0;
    // Both buffers start on a page: the system's copies to and from the file
    // run slower from an address that is not (a long-lived program's heap
    // hands out such addresses from its second run on).
    struct PageFree {
        void operator()(unsigned char* p) const;
    };
    using PageBuffer = std::unique_ptr<unsigned char[], PageFree>;
    static PageBuffer pageBuffer(std::size_t bytes);
    PageBuffer buffer_;
    PageBuffer readBack_;
    std::vector<Segment> segments_;
    DrawLog draws_;
    std::vector<std::uint32_t> lengths_;  // of the varying passes' segments
    std::vector<std::shared_ptr<const Pattern>> pinned_;  // the patterns the buffer's segments use
    WriteFailure failure_;
    bool broken_ = false;

    struct RunningCrc {
        std::int64_t from = 0;
        Crc32 crc;
    };
    void addToRunningCrcs();
    // The running CRCs after the verified bytes at `offset` (zeros before)
    // became `bytes`.
    void patchRunningCrcs(std::int64_t offset, const unsigned char* bytes, std::size_t count);
    std::vector<RunningCrc> runningCrcs_;
    const std::atomic<bool>* stop_ = nullptr;
    bool interrupted_ = false;

    // What has verified goes out to the disk while the run goes on, asked for
    // by a thread of its own every kWritebackEvery bytes, when the file takes
    // the place of another (OpenHow::overAFile): left to the end, the system
    // would write the whole file back within the run's last call (the rename
    // over the name it replaces, or the close). A new file is left to the
    // system's own writeback, which the thread would only slow (measured:
    // 7 % on a new 1 GiB file, with a fifth more processor time).
    bool writebackAhead_ = false;
    class Writeback;
    std::unique_ptr<Writeback> writeback_;
    std::int64_t writebackAskedTo_ = 0;
    void askWriteback();
};

}  // namespace vertulan
