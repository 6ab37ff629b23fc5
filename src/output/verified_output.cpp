#include "output/verified_output.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#ifdef __linux__
#include <pthread.h>
#include <signal.h>
#endif

namespace vertulan {

// The thread that asks the system to write the verified bytes out (see
// FileIo::startWriteback); the run's thread only tells it how far they go.
class VerifiedOutput::Writeback {
public:
    Writeback(FileIo& io, int fd) : io_(io), fd_(fd) {
#ifdef __linux__
        // Every signal stays with the run's thread: a cancel's signal must
        // end a write blocked there.
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
#endif
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread to spare: the system writes the file back later on its own.
        }
#ifdef __linux__
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
#endif
    }
    ~Writeback() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }
    Writeback(const Writeback&) = delete;
    Writeback& operator=(const Writeback&) = delete;

    // The bytes before `end` have verified.
    void upTo(std::int64_t end) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            end_ = end;
        }
        wake_.notify_one();
    }

private:
    // Asks for what is new each time it wakes; what is asked for when it is
    // told to end is asked for still.
    void run() {
        std::int64_t asked = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return done_ || end_ > asked; });
            if (end_ <= asked) return;
            const std::int64_t end = end_;
            lock.unlock();
            io_.startWriteback(fd_, asked, end - asked);
            asked = end;
            lock.lock();
        }
    }

    FileIo& io_;
    const int fd_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::int64_t end_ = 0;
    bool done_ = false;
    std::thread thread_;
};

VerifiedOutput::VerifiedOutput(FileIo& io, std::size_t capacity, std::int64_t maxFileSize)
    : io_(io),
      capacity_(std::max<std::size_t>(capacity, 16)),
      maxFileSize_(maxFileSize),
      buffer_(pageBuffer(capacity_)),
      readBack_(pageBuffer(capacity_)) {
    segments_.reserve(64);
}

namespace {
constexpr std::align_val_t kPage{4096};
}

VerifiedOutput::PageBuffer VerifiedOutput::pageBuffer(std::size_t bytes) {
    return PageBuffer(static_cast<unsigned char*>(::operator new[](bytes, kPage)));
}

void VerifiedOutput::PageFree::operator()(unsigned char* p) const { ::operator delete[](p, kPage); }

VerifiedOutput::~VerifiedOutput() { close(); }

void DrawLog::grow(std::size_t least) {
    const std::size_t capacity = std::max(least, capacity_ * 2);
    std::unique_ptr<std::int32_t[]> data(new std::int32_t[capacity]);
    if (kept_ > 0) std::memcpy(data.get(), data_.get(), kept_ * sizeof(std::int32_t));
    data_ = std::move(data);
    capacity_ = capacity;
}

void DrawLog::appendReplayed(std::size_t n, const std::uint32_t* state, Replay replay) {
    if (n == 0) return;
    Replayed& r = replayed_.emplace_back();
    r.begin = size_;
    r.count = n;
    r.keptBefore = kept_;
    r.replay = replay;
    std::memcpy(r.state, state, sizeof r.state);
    size_ += n;
}

std::int32_t DrawLog::lookUp(std::size_t i) const {
    // The last range that begins at or before i.
    auto it = std::upper_bound(replayed_.begin(), replayed_.end(), i,
                               [](std::size_t v, const Replayed& r) { return v < r.begin; });
    if (it == replayed_.begin()) return data_[i];
    const Replayed& r = *(it - 1);
    if (i < r.begin + r.count) return r.replay(r.state, i - r.begin);
    // A kept value after the range: kept ones are stored one after the other.
    return data_[r.keptBefore + (i - r.begin - r.count)];
}

bool VerifiedOutput::open(const std::filesystem::path& path, const OpenHow& how) {
    close();
    flushed_ = 0;
    used_ = 0;
    segments_.clear();
    draws_.clear();
    lengths_.clear();
    pinned_.clear();
    failure_ = {};
    broken_ = false;
    interrupted_ = false;
    runningCrcs_.clear();
    // Each buffer is appended: one cut by another program between the size
    // check of a flush and its write shows in the size the write leaves.
    OpenHow appending = how;
    appending.append = true;
    fd_ = openFile(io_, path, appending);
    writebackAhead_ = how.overAFile;
    return fd_ >= 0;
}

void VerifiedOutput::close() {
    // The thread is done with the descriptor before it closes.
    writeback_.reset();
    writebackAskedTo_ = 0;
    if (fd_ >= 0) io_.close(fd_);
    fd_ = -1;
    used_ = 0;
    segments_.clear();
    draws_.clear();
    lengths_.clear();
    pinned_.clear();
}

std::size_t VerifiedOutput::room() const {
    // A buffer of many short segments (small blocks in a cycle) goes out
    // early, so the side list stays small.
    if (segments_.size() >= kMaxSegments) return 0;
    const std::size_t inBuffer = capacity_ - used_;
    const std::int64_t beforeCap = maxFileSize_ - position();
    if (beforeCap <= 0) return 0;
    return std::size_t(std::min<std::int64_t>(std::int64_t(inBuffer), beforeCap));
}

Room VerifiedOutput::ensureRoom(std::size_t width) {
    if (broken_ || fd_ < 0) return Room::Broken;
    if (room() >= width) return Room::Ok;
    if (used_ > 0) {
        if (!flush()) return Room::FlushFailed;
        if (broken_) return Room::Broken;
        return room() >= width ? Room::Flushed : Room::Cap;
    }
    return Room::Cap;
}

void VerifiedOutput::beginSegment(int block, const WriterRow* row, const ValueSource& source) {
    if (!segments_.empty()) {
        Segment& last = segments_.back();
        if (last.start == used_) {  // the previous one got no value
            last = {used_, block, row, source};
            return;
        }
        // Values that continue the previous segment exactly extend it.
        if (!last.pattern && last.block == block && last.row == row && last.source.kind == source.kind) {
            switch (source.kind) {
            case ValueSource::Kind::Text: return;
            case ValueSource::Kind::Constant:
                if (last.source.first == source.first) return;
                break;
            case ValueSource::Kind::Drawn:
                if (last.source.drawBase + (used_ - last.start) / std::size_t(row->width) == source.drawBase) return;
                break;
            case ValueSource::Kind::Sequence:
            case ValueSource::Kind::Patched: break;
            }
        }
    }
    segments_.push_back({used_, block, row, source});
}

Extended VerifiedOutput::valueAt(const Segment& s, std::size_t index) const {
    index += s.skip;
    switch (s.source.kind) {
    case ValueSource::Kind::Constant: return s.source.first;
    case ValueSource::Kind::Sequence: {
        Extended n = s.source.first;
        for (std::size_t i = 0; i < index; ++i) n = n + s.source.step;
        if (s.source.step > 0 ? n > s.source.end : n < s.source.end) n = s.source.end;
        return n;
    }
    case ValueSource::Kind::Drawn: {
        const std::size_t at = s.source.drawBase + index;
        return at < draws_.size() ? Extended(draws_[at]) : -1;
    }
    case ValueSource::Kind::Patched: return s.source.patch ? s.source.patch->valueAt(s.pass, index) : -1;
    case ValueSource::Kind::Text: return -1;
    }
    return -1;
}

std::size_t VerifiedOutput::segmentAt(std::size_t offset) const {
    auto it = std::upper_bound(segments_.begin(), segments_.end(), offset,
                               [](std::size_t o, const Segment& s) { return o < s.start; });
    return it == segments_.begin() ? 0 : std::size_t(it - segments_.begin()) - 1;
}

template <class F>
bool VerifiedOutput::visitWriters(std::size_t from, std::size_t to, F f) const {
    for (std::size_t i = segmentAt(from); i < segments_.size(); ++i) {
        const Segment& s = segments_[i];
        if (s.start >= to) break;
        const std::size_t end = std::min(segmentEnd(i), to);
        if (end <= s.start || end <= from) continue;
        if (s.pattern ? visitCopies(s, s.start, end, from, f) : f(s, s.start, end)) return true;
    }
    return false;
}

// The writers of copied passes in [start, end): the pattern's segments, pass
// after pass, as the segments of that pass (its draws and ordinal).
template <class F>
bool VerifiedOutput::visitCopies(const Segment& copy, std::size_t start, std::size_t end, std::size_t from,
                                 F& f) const {
    if (!copy.pattern->varying.empty()) return visitVarying(copy, start, end, from, f);
    const Pattern& p = *copy.pattern;
    const std::size_t size = p.pass.size();
    const std::size_t first = std::max(from, start);
    std::uint64_t q = (first - start) / size;
    for (std::size_t base = start + q * size; base < end; base += size, ++q) {
        for (std::size_t k = 0; k < p.segments.size(); ++k) {
            const std::size_t a = base + p.segments[k].start;
            const std::size_t b =
                std::min(base + (k + 1 < p.segments.size() ? p.segments[k + 1].start : size), end);
            if (b <= a || b <= from) continue;
            Segment s = p.segments[k];
            if (s.source.kind == ValueSource::Kind::Drawn)
                s.source.drawBase += copy.source.drawBase + std::size_t(q) * p.drawsPerPass;
            s.pass = s.passStride > 0 ? s.pass + (copy.pass + q) * s.passStride : copy.pass + q;
            if (s.pattern ? visitCopies(s, a, b, from, f) : f(s, a, b)) return true;
        }
    }
    return false;
}

// The writers of varying passes in [start, end): pass after pass from the
// first, each segment as long as the pattern's or as its length says.
template <class F>
bool VerifiedOutput::visitVarying(const Segment& copy, std::size_t start, std::size_t end, std::size_t from,
                                  F& f) const {
    const Pattern& p = *copy.pattern;
    std::size_t at = copy.source.drawBase;  // the first pass's first length
    for (std::size_t base = start; base < end;) {
        std::size_t v = 0, a = base;
        for (std::size_t k = 0; k < p.segments.size(); ++k) {
            std::size_t length = 0;
            if (v < p.varying.size() && p.varying[v] == k) {
                length = at + v < lengths_.size() ? lengths_[at + v] : 0;
                ++v;
            } else {
                length = (k + 1 < p.segments.size() ? p.segments[k + 1].start : p.pass.size()) - p.segments[k].start;
            }
            const std::size_t b = std::min(a + length, end);
            if (b > a && b > from) {
                const Segment& s = p.segments[k];
                if (s.pattern ? visitCopies(s, a, b, from, f) : f(s, a, b)) return true;
            }
            a += length;
        }
        if (a == base) break;  // a pass of no bytes
        base = a;
        at += p.varying.size();
    }
    return false;
}

// The first value from `offset` on that a caller would have seen fail; texts
// of no block fail without a report (their results are not checked).
bool VerifiedOutput::locateShortWrite(std::size_t offset) {
    return visitWriters(offset, used_, [&](const Segment& s, std::size_t start, std::size_t) {
        if (s.block < 0) return false;
        const std::size_t at = std::max(offset, start);
        if (s.row)
            failure_ = {false, false, s.block, valueAt(s, (at - start) / std::size_t(s.row->width))};
        else
            failure_ = {false, true, s.block, -1};
        return true;
    });
}

bool VerifiedOutput::findWrongValue(const Segment& s, std::size_t start, std::size_t end,
                                    const unsigned char* readBack, std::size_t got) {
    const std::size_t w = std::size_t(s.row->width);
    for (std::size_t at = start, j = 0; at + w <= end; at += w, ++j) {
        // A value that did not come back whole is not verified, whatever
        // the bytes left in the comparison buffer would say.
        if (at + w <= got && sameValue(*s.row, buffer_.get() + at, readBack + at)) continue;
        failure_ = {true, false, s.block, valueAt(s, j)};
        // The one-value form stops right after the value that failed.
        io_.truncate(fd_, flushed_ + std::int64_t(at + w));
        return true;
    }
    return false;
}

bool VerifiedOutput::findMismatch(const unsigned char* readBack, std::size_t got, std::size_t limit) {
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const Segment& s = segments_[i];
        if (s.start >= limit) break;
        const std::size_t end = std::min(segmentEnd(i), limit);
        if ((!s.row && !s.pattern) || end <= s.start) continue;
        if (got >= end && std::memcmp(buffer_.get() + s.start, readBack + s.start, end - s.start) == 0) continue;
        const bool found = visitWriters(s.start, end, [&](const Segment& v, std::size_t a, std::size_t b) {
            return v.row && findWrongValue(v, a, b, readBack, got);
        });
        if (found) return true;
    }
    return false;
}

bool VerifiedOutput::holdsPattern(std::int64_t from, const Pattern& p) const {
    const std::int64_t offset = from - flushed_;
    if (!p.fixed() || offset < 0 || std::int64_t(used_) - offset != std::int64_t(p.pass.size())) return false;
    const std::size_t o = std::size_t(offset);
    if (std::memcmp(buffer_.get() + o, p.pass.data(), p.pass.size()) != 0) return false;
    // The same segments as the pattern's, cut at the pass as a capture cuts them.
    std::size_t k = 0;
    for (std::size_t i = segmentAt(o); i < segments_.size(); ++i) {
        const Segment& s = segments_[i];
        const std::size_t end = segmentEnd(i);
        if (end <= s.start || end <= o) continue;
        if (k >= p.segments.size() || (s.pattern && s.start < o)) return false;
        const Segment& q = p.segments[k++];
        const std::size_t a = std::max(o, s.start);
        const std::size_t skip = s.row ? (a - s.start) / std::size_t(s.row->width) : 0;
        if (q.start != a - o || q.block != s.block || q.row != s.row || q.skip != s.skip + skip ||
            q.pattern != s.pattern || q.source.kind != s.source.kind || q.source.first != s.source.first ||
            q.source.step != s.source.step || q.source.end != s.source.end)
            return false;
    }
    return k == p.segments.size();
}

std::shared_ptr<Pattern> VerifiedOutput::capturePattern(std::int64_t from, bool withDraws,
                                                        const std::vector<PassRegion>& regions) const {
    const std::int64_t offset = from - flushed_;
    if (offset < 0 || offset >= std::int64_t(used_)) return nullptr;
    const std::size_t o = std::size_t(offset);
    const std::size_t first = segmentAt(o);
    // The regions in the buffer, [start, end) each.
    struct Span {
        std::size_t start, end;
    };
    std::vector<Span> spans;
    spans.reserve(regions.size());
    for (const PassRegion& r : regions) {
        const std::int64_t at = r.from - flushed_;
        if (!r.pattern || r.pattern->drawsPerPass != 0 || r.pattern->pass.empty() || r.passes == 0 || at < offset)
            return nullptr;
        const std::size_t start = std::size_t(at);
        if (r.passes > (used_ - std::min(start, used_)) / r.pattern->pass.size()) return nullptr;
        const std::size_t end = start + std::size_t(r.passes) * r.pattern->pass.size();
        if (!spans.empty() && start < spans.back().end) return nullptr;
        spans.push_back({start, end});
    }
    // The region a segment of the buffer lies in (spans.size(): none); false
    // when it lies across a region's edge.
    std::size_t next = 0, begun = 0;
    auto regionOf = [&](const Segment& s, std::size_t end, std::size_t& r) {
        while (next < spans.size() && spans[next].end <= std::max(s.start, o)) ++next;
        r = spans.size();
        if (next == spans.size() || spans[next].start >= end) return true;
        if (s.start < spans[next].start || end > spans[next].end) return false;
        r = next;
        return true;
    };
    auto p = std::make_shared<Pattern>();
    std::size_t firstDraw = draws_.size();
    for (std::size_t i = first; i < segments_.size(); ++i) {
        const Segment& s = segments_[i];
        const std::size_t end = segmentEnd(i);
        if (end <= s.start || end <= o) continue;
        std::size_t r = 0;
        if (!regionOf(s, end, r)) return nullptr;
        if (r < spans.size()) {
            // Written by the region's pattern: whatever its values, they are
            // its patches' to write again. It draws nothing.
            if (s.source.kind == ValueSource::Kind::Drawn) return nullptr;
            if (s.start == spans[r].start) ++begun;
            continue;
        }
        if (s.pattern) {
            // A copy of an inner pattern: whole, of passes that do not differ.
            if (s.start < o || !s.pattern->fixed()) return nullptr;
            const auto pinned = std::find_if(pinned_.rbegin(), pinned_.rend(),
                                             [&](const std::shared_ptr<const Pattern>& q) { return q.get() == s.pattern; });
            if (pinned == pinned_.rend()) return nullptr;
            if (std::find(p->inner.begin(), p->inner.end(), *pinned) == p->inner.end()) p->inner.push_back(*pinned);
        }
        if (s.source.kind == ValueSource::Kind::Drawn) {
            if (!withDraws) return nullptr;
            const std::size_t skip = s.start < o ? (o - s.start) / std::size_t(s.row->width) : 0;
            firstDraw = std::min(firstDraw, s.source.drawBase + s.skip + skip);
        }
        if (s.source.kind == ValueSource::Kind::Patched) return nullptr;
    }
    // Every region begins with a segment of its own.
    if (begun != spans.size()) return nullptr;
    p->drawsPerPass = draws_.size() - firstDraw;
    p->pass.assign(buffer_.get() + o, buffer_.get() + used_);
    next = 0;
    for (std::size_t i = first; i < segments_.size(); ++i) {
        Segment s = segments_[i];
        const std::size_t end = segmentEnd(i);
        if (end <= s.start || end <= o) continue;
        std::size_t r = 0;
        regionOf(s, end, r);
        if (r < spans.size()) {
            if (s.start != spans[r].start) continue;
            const PassRegion& region = regions[r];
            Segment copy;
            copy.start = s.start - o;
            copy.pattern = region.pattern.get();
            copy.pass = region.ordinal;
            copy.passStride = region.passes;
            p->segments.push_back(copy);
            if (std::find(p->inner.begin(), p->inner.end(), region.pattern) == p->inner.end())
                p->inner.push_back(region.pattern);
            continue;
        }
        // A segment that began before the pass (its values continue) is cut at the pass.
        if (s.start < o) {
            if (s.row) s.skip += (o - s.start) / std::size_t(s.row->width);
            s.start = o;
        }
        s.start -= o;
        if (s.source.kind == ValueSource::Kind::Drawn) {
            s.source.drawBase = s.source.drawBase + s.skip - firstDraw;
            s.skip = 0;
        }
        p->segments.push_back(s);
    }
    // Short passes go out in pieces of at least a few KiB, so they cost no more than long ones.
    if (p->pass.size() < kTileBytes) {
        const std::size_t copies = (kTileBytes + p->pass.size() - 1) / p->pass.size();
        p->tile.reserve(copies * p->pass.size());
        for (std::size_t k = 0; k < copies; ++k) p->tile.insert(p->tile.end(), p->pass.begin(), p->pass.end());
    }
    return p;
}

std::uint64_t VerifiedOutput::copyPasses(const std::shared_ptr<const Pattern>& pattern, std::uint64_t passes,
                                         std::uint64_t ordinal) {
    const std::size_t size = pattern->pass.size();
    if (broken_ || fd_ < 0 || size == 0 || segments_.size() >= kMaxSegments) return 0;
    const std::uint64_t n = std::min<std::uint64_t>(passes, room() / size);
    if (n == 0) return 0;
    const std::size_t bytes = std::size_t(n) * size;
    // Nested cycles alternate between a few patterns: each is pinned once.
    const auto recent = pinned_.end() - std::ptrdiff_t(std::min<std::size_t>(pinned_.size(), 4));
    if (std::find(recent, pinned_.end(), pattern) == pinned_.end()) pinned_.push_back(pattern);
    ValueSource source = ValueSource::text();
    source.drawBase = draws_.size();
    segments_.push_back({used_, -1, nullptr, source, 0, pattern.get(), ordinal});
    unsigned char* out = buffer_.get() + used_;
    const std::vector<unsigned char>& tile = pattern->tile.empty() ? pattern->pass : pattern->tile;
    for (std::size_t done = 0; done < bytes; done += tile.size())
        std::memcpy(out + done, tile.data(), std::min(tile.size(), bytes - done));
    for (const std::shared_ptr<PassPatch>& patch : pattern->patches) patch->patch(out, size, n, ordinal);
    used_ += bytes;
    return n;
}

void VerifiedOutput::beginVaryingPasses(const std::shared_ptr<const Pattern>& pattern) {
    const auto recent = pinned_.end() - std::ptrdiff_t(std::min<std::size_t>(pinned_.size(), 4));
    if (std::find(recent, pinned_.end(), pattern) == pinned_.end()) pinned_.push_back(pattern);
    ValueSource source = ValueSource::text();
    source.drawBase = lengths_.size();
    segments_.push_back({used_, -1, nullptr, source, 0, pattern.get(), 0});
}

bool VerifiedOutput::flush() {
    if (used_ == 0) {
        segments_.clear();
        draws_.clear();
        lengths_.clear();
        pinned_.clear();
        return true;
    }
    bool reported = false;
    if (broken_ || fd_ < 0) {
        reported = locateShortWrite(0);
        broken_ = true;
    } else if (io_.size(fd_) != flushed_) {
        // Cut or grown by another program since the last flush: what the
        // file holds is no longer what was written and verified.
        failure_ = {false, false, -1, -1, true};
        reported = true;
        broken_ = true;
    } else {
        bool stopped = false;
        const std::size_t written = writeAll(io_, fd_, buffer_.get(), used_, stop_, &stopped);
        if (stopped) {
            // A cancel ended a blocked write: the run is abandoned, not failed.
            interrupted_ = true;
            broken_ = true;
            reported = true;
        } else if (written < used_) {
            // The values that went out whole were each read back before the
            // one that could not be written: a wrong one among them comes first.
            bool wrong = false;
            if (written > 0) {
                const ssize_t n = readAt(io_, fd_, readBack_.get(), written, flushed_);
                wrong = findMismatch(readBack_.get(), n < 0 ? 0 : std::size_t(n), written);
            }
            reported = wrong || locateShortWrite(written);
            broken_ = true;
        } else if (io_.size(fd_) != flushed_ + std::int64_t(used_)) {
            // Cut or grown since the size was checked: the buffer went to
            // another end than the one verified so far.
            failure_ = {false, false, -1, -1, true};
            reported = true;
            broken_ = true;
        } else {
            const ssize_t n = readAt(io_, fd_, readBack_.get(), used_, flushed_);
            const std::size_t got = n < 0 ? 0 : std::size_t(n);
            if (got < used_ && io_.size(fd_) < flushed_ + std::int64_t(used_)) {
                // Fewer bytes than were written, from a file now shorter than
                // that: another program cut it between the write and the read.
                failure_ = {false, false, -1, -1, true};
                reported = true;
                broken_ = true;
            } else if (findMismatch(readBack_.get(), got, used_)) {
                reported = true;
                broken_ = true;
            } else {
                addToRunningCrcs();
                flushed_ += std::int64_t(used_);
                if (writebackAhead_ && flushed_ - writebackAskedTo_ >= kWritebackEvery) askWriteback();
            }
        }
    }
    used_ = 0;
    segments_.clear();
    draws_.clear();
    lengths_.clear();
    pinned_.clear();
    return !reported;
}

void VerifiedOutput::askWriteback() {
    writebackAskedTo_ = flushed_;
#ifdef __linux__
    if (!writeback_) writeback_ = std::make_unique<Writeback>(io_, fd_);
    writeback_->upTo(flushed_);
#endif
    // Elsewhere the system writes the file back on its own.
}

// ---------------------------------------------------------------- fields

void VerifiedOutput::beginField(int block, const WriterRow* row) {
    // Never merged with the segment before it: its value is set apart.
    segments_.push_back({used_, block, row, ValueSource::constant(0)});
}

bool VerifiedOutput::readRange(std::int64_t from, std::int64_t to,
                               const std::function<void(const unsigned char*, std::size_t)>& take, int block) {
    // The verified part, through the comparison buffer (no flush is under way).
    while (from < std::min(to, flushed_)) {
        const std::size_t n = std::size_t(std::min<std::int64_t>(std::min(to, flushed_) - from, std::int64_t(capacity_)));
        if (fd_ < 0 || readAt(io_, fd_, readBack_.get(), n, from) != ssize_t(n)) {
            failure_ = {false, false, block, -1};
            broken_ = true;
            return false;
        }
        take(readBack_.get(), n);
        from += std::int64_t(n);
    }
    if (from < to) take(buffer_.get() + std::size_t(from - flushed_), std::size_t(to - from));
    return true;
}

bool VerifiedOutput::fillField(std::int64_t offset, const unsigned char* bytes, const WriterRow& row, int block,
                               Extended value) {
    const std::size_t width = std::size_t(row.width);
    if (offset >= flushed_) {
        const std::size_t at = std::size_t(offset - flushed_);
        std::memcpy(buffer_.get() + at, bytes, width);
        Segment& s = segments_[segmentAt(at)];
        if (s.start == at && s.block == block) s.source = ValueSource::constant(value);
        return true;
    }
    // Already in the file: written over its placeholder and read back, as a
    // flush does with every value. The file is appended to again after it.
    if (broken_ || fd_ < 0) {
        failure_ = {false, false, block, value};
        broken_ = true;
        return false;
    }
    bool written = io_.stopAppending(fd_) == 0 && writeAllAt(io_, fd_, bytes, width, offset) == width;
    unsigned char back[16] = {};
    bool same = false;
    if (written) {
        fillReadBackStart(row, back);
        same = readAt(io_, fd_, back, width, offset) == ssize_t(width) && sameValue(row, bytes, back);
    }
    if (io_.resumeAppending(fd_) != 0) written = false;
    if (!written || !same) {
        failure_ = {written, false, block, value};
        broken_ = true;
        // The one-value form stops right after a value that read back
        // otherwise, and before one it could not write.
        io_.truncate(fd_, offset + (written ? std::int64_t(width) : 0));
        return false;
    }
    patchRunningCrcs(offset, bytes, width);
    return true;
}

bool VerifiedOutput::cutAt(std::int64_t offset) {
    if (offset >= flushed_) {
        const std::size_t at = std::size_t(offset - flushed_);
        while (!segments_.empty() && segments_.back().start >= at) segments_.pop_back();
        used_ = std::min(used_, at);
        return flush();
    }
    // Nothing buffered belongs to the file any more.
    used_ = 0;
    segments_.clear();
    draws_.clear();
    pinned_.clear();
    if (fd_ < 0 || io_.truncate(fd_, offset) != 0) return false;
    // The running CRCs no longer match a shorter file; nothing more is
    // written to it (the run ends there).
    flushed_ = offset;
    broken_ = true;
    return true;
}

namespace {

// The CRC-32 of `n` zero bytes.
std::uint32_t zerosCrc(std::uint64_t n) {
    std::uint32_t result = 0;  // the CRC of nothing
    std::uint64_t length = 0;
    std::uint32_t piece = crc32Of("", 1);  // of 2^k zeros, k the bit looked at
    std::uint64_t pieceLength = 1;
    for (; n != 0; n >>= 1) {
        if (n & 1) {
            result = length == 0 ? piece : crc32Combine(result, piece, pieceLength);
            length += pieceLength;
        }
        piece = crc32Combine(piece, piece, pieceLength);
        pieceLength *= 2;
    }
    return result;
}

}  // namespace

void VerifiedOutput::patchRunningCrcs(std::int64_t offset, const unsigned char* bytes, std::size_t count) {
    // A CRC-32 is affine: for three runs of one length, crc(a ^ b ^ c) =
    // crc(a) ^ crc(b) ^ crc(c). The new bytes are the old ones (zeros
    // there) ^ the change ^ zeros, the change being `bytes` among zeros.
    for (RunningCrc& r : runningCrcs_) {
        if (offset < r.from || offset + std::int64_t(count) > flushed_) continue;
        const std::uint64_t before = std::uint64_t(offset - r.from);
        const std::uint64_t after = std::uint64_t(flushed_ - offset) - count;
        std::uint32_t change = crc32Of(bytes, count);
        if (before > 0) change = crc32Combine(zerosCrc(before), change, count);
        if (after > 0) change = crc32Combine(change, zerosCrc(after), after);
        const std::uint32_t crc = r.crc.result() ^ change ^ zerosCrc(before + count + after);
        r.crc.restart(crc);
    }
}

// ---------------------------------------------------------------- guards

void VerifiedOutput::keepCrcFrom(std::int64_t offset) {
    for (const RunningCrc& r : runningCrcs_)
        if (r.from == offset) return;
    if (runningCrcs_.size() < 2) runningCrcs_.push_back({offset, {}});
}

std::optional<std::uint32_t> VerifiedOutput::writtenCrc(std::int64_t offset) const {
    for (const RunningCrc& r : runningCrcs_)
        if (r.from == offset) return r.crc.result();
    return std::nullopt;
}

// The buffer has verified and goes on at flushed_.
void VerifiedOutput::addToRunningCrcs() {
    for (RunningCrc& r : runningCrcs_) {
        const std::int64_t skip = std::max<std::int64_t>(0, r.from - flushed_);
        if (skip < std::int64_t(used_)) r.crc.update(buffer_.get() + skip, used_ - std::size_t(skip));
    }
}

bool VerifiedOutput::sizeIntact() { return fd_ >= 0 && io_.size(fd_) == flushed_; }

std::optional<std::uint32_t> VerifiedOutput::fileCrc(std::int64_t offset) {
    if (fd_ < 0) return std::nullopt;
    const std::optional<std::uint32_t> crc = vertulan::fileCrc(io_, fd_, offset, stop_);
    if (!crc && stop_ && stop_->load()) interrupted_ = true;  // a cancel while it read
    return crc;
}

bool VerifiedOutput::writeAt(std::int64_t offset, const void* data, std::size_t count) {
    if (fd_ < 0 || io_.stopAppending(fd_) != 0) return false;
    if (writeAllAt(io_, fd_, data, count, offset) != count) return false;
    // Read back as the values are.
    std::unique_ptr<unsigned char[]> back(new unsigned char[count]);
    return readAt(io_, fd_, back.get(), count, offset) == ssize_t(count) && std::memcmp(back.get(), data, count) == 0;
}

}  // namespace vertulan
