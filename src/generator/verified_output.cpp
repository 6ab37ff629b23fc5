/*
 * Collects encoded values in a buffer, writes them out a buffer at a time, reads them back and
 * compares. A side list of segments remembers which block and which source the bytes came from, so
 * that a failure found only at a flush can still be traced to its first value. A caller opens the
 * file, asks for room, begins a segment and puts its values in; a flush empties the buffer,
 * segments and draws together. Once broken_ is set, nothing more is written until the next open.
 */
#include "generator/verified_output.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>

namespace vertulan {

// The minimum of 16 bytes lets an empty buffer take a ten-byte Extended. Both buffers are sized
// from capacity_, so that member must be declared before them.
VerifiedOutput::VerifiedOutput(FileIo& io, std::size_t capacity, std::int64_t maxFileSize)
    : io_(io),
      capacity_(std::max<std::size_t>(capacity, 16)),
      maxFileSize_(maxFileSize),
      buffer_(new unsigned char[capacity_]),
      readBack_(new unsigned char[capacity_]) {
    segments_.reserve(64);
}

VerifiedOutput::~VerifiedOutput() { close(); }

bool VerifiedOutput::open(const std::filesystem::path& path) {
    close();
    flushed_ = 0;
    used_ = 0;
    segments_.clear();
    draws_.clear();
    failure_ = {};
    broken_ = false;
    fd_ = io_.open(path, O_RDWR | O_CREAT | O_TRUNC, 0666);
    return fd_ >= 0;
}

// Bytes still in the buffer are dropped, not written: flush first to keep them. Closing twice is
// harmless, as fd_ is -1 after the first time.
void VerifiedOutput::close() {
    if (fd_ >= 0) io_.close(fd_);
    fd_ = -1;
    used_ = 0;
    segments_.clear();
    draws_.clear();
}

// Bytes that may still be added, limited by the buffer and by the file size limit. With 4096 bytes
// of capacity and 4090 used it is at most 6, so an eight-byte value needs a flush.
std::size_t VerifiedOutput::room() const {
    // A buffer of many short segments (small blocks in a cycle) goes out
    // early, so the side list stays small.
    if (segments_.size() >= kMaxSegments) return 0;
    const std::size_t inBuffer = capacity_ - used_;
    const std::int64_t beforeCap = maxFileSize_ - position();
    if (beforeCap <= 0) return 0;
    return std::size_t(std::min<std::int64_t>(std::int64_t(inBuffer), beforeCap));
}

// After Flushed the segment list is empty, so the caller has to begin its segment again before
// adding values. Cap means that even an empty buffer could not take the width.
Room VerifiedOutput::ensureRoom(std::size_t width) {
    if (broken_ || fd_ < 0) return Room::Broken;
    if (room() >= width) return Room::Ok;
    if (used_ > 0) {
        if (!flush()) return Room::FlushFailed;
        // A flush also returns true when only a text of no block was lost; broken_ is then the one
        // sign of it.
        if (broken_) return Room::Broken;
        return room() >= width ? Room::Flushed : Room::Cap;
    }
    return Room::Cap;
}

// Call it before the values go in, since the segment starts at used_. Replacing a segment that got
// no value keeps the starts strictly increasing, which segmentAt's search relies on. A null row
// marks a text.
void VerifiedOutput::beginSegment(int block, const WriterRow* row, const ValueSource& source) {
    if (!segments_.empty()) {
        Segment& last = segments_.back();
        if (last.start == used_) {  // the previous one got no value
            last = {used_, block, row, source};
            return;
        }
        // Values that continue the previous segment exactly extend it.
        if (last.block == block && last.row == row && last.source.kind == source.kind) {
            switch (source.kind) {
            case ValueSource::Kind::Text: return;
            case ValueSource::Kind::Constant:
                if (last.source.first == source.first) return;
                break;
            case ValueSource::Kind::Drawn:
                // The draws must follow on without a gap: a segment from draw 10 with 12 bytes of
                // four-byte values is extended only by a source whose base is 13.
                if (last.source.drawBase + (used_ - last.start) / std::size_t(row->width) == source.drawBase) return;
                break;
            // Not merged, because valueAt counts a sequence from the first value of its own
            // segment.
            case ValueSource::Kind::Sequence: break;
            }
        }
    }
    segments_.push_back({used_, block, row, source});
}

// Recomputes a value from its source for the failure report. It must run before the draws are
// cleared.
Extended VerifiedOutput::valueAt(const Segment& s, std::size_t index) const {
    switch (s.source.kind) {
    case ValueSource::Kind::Constant: return s.source.first;
    case ValueSource::Kind::Sequence: {
        Extended n = s.source.first;
        // Added step by step, since a single product could round differently from the running sum.
        // The result is held at the end: from 0 by 3 up to 10, index 4 gives 12 and so 10.
        for (std::size_t i = 0; i < index; ++i) n = n + s.source.step;
        if (s.source.step > 0 ? n > s.source.end : n < s.source.end) n = s.source.end;
        return n;
    }
    case ValueSource::Kind::Drawn: {
        const std::size_t at = s.source.drawBase + index;
        return at < draws_.size() ? Extended(draws_[at]) : -1;
    }
    case ValueSource::Kind::Text: return -1;
    }
    return -1;
}

// The last segment that starts at or before the offset: with starts 0, 40 and 100, offset 40 gives
// 1.
std::size_t VerifiedOutput::segmentAt(std::size_t offset) const {
    auto it = std::upper_bound(segments_.begin(), segments_.end(), offset,
                               [](std::size_t o, const Segment& s) { return o < s.start; });
    return it == segments_.begin() ? 0 : std::size_t(it - segments_.begin()) - 1;
}

// The first value from `offset` on that a caller would have seen fail; texts
// of no block fail without a report (their results are not checked).
bool VerifiedOutput::locateShortWrite(std::size_t offset) {
    for (std::size_t i = segmentAt(offset); i < segments_.size(); ++i) {
        const Segment& s = segments_[i];
        const std::size_t end = i + 1 < segments_.size() ? segments_[i + 1].start : used_;
        if (end <= s.start || end <= offset) continue;
        if (s.block < 0) continue;
        const std::size_t at = std::max(offset, s.start);
        if (s.row)
            failure_ = {false, false, s.block, valueAt(s, (at - s.start) / std::size_t(s.row->width))};
        else
            failure_ = {false, true, s.block, -1};
        return true;
    }
    return false;
}

// Checks the first `limit` bytes of the buffer, of which `got` were read back. Texts are passed
// over, and so is a value that `limit` cuts through. The first wrong value in file order fills
// failure_.
bool VerifiedOutput::findMismatch(const unsigned char* readBack, std::size_t got, std::size_t limit) {
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const Segment& s = segments_[i];
        if (s.start >= limit) break;
        const std::size_t end = std::min(i + 1 < segments_.size() ? segments_[i + 1].start : used_, limit);
        if (!s.row || end <= s.start) continue;
        const std::size_t w = std::size_t(s.row->width);
        if (got >= end && std::memcmp(buffer_.get() + s.start, readBack + s.start, end - s.start) == 0) continue;
        for (std::size_t at = s.start, j = 0; at + w <= end; at += w, ++j) {
            unsigned char expected[16];
            std::memcpy(expected, readBack + at, w);
            if (at + w > got) {  // a failed read leaves the start value in place
                unsigned char start[16];
                fillReadBackStart(*s.row, start);
                for (std::size_t k = 0; k < w; ++k)
                    if (at + k >= got) expected[k] = start[k];
            }
            // Differing bytes may still be equal values, such as zeros of either sign.
            if (sameValue(*s.row, buffer_.get() + at, expected)) continue;
            failure_ = {true, false, s.block, valueAt(s, j)};
            // The one-value form stops right after the value that failed.
            io_.truncate(fd_, flushed_ + std::int64_t(at + w));
            return true;
        }
    }
    return false;
}

// False means that failure_ describes a failure to report. True does not prove success: check
// broken_ as well.
bool VerifiedOutput::flush() {
    if (used_ == 0) {
        segments_.clear();
        draws_.clear();
        return true;
    }
    bool reported = false;
    if (broken_ || fd_ < 0) {
        // Nothing can be written any more, so the first value or block text waiting in the buffer
        // is the one that fails.
        reported = locateShortWrite(0);
        broken_ = true;
    } else {
        const std::size_t written = writeAll(io_, fd_, buffer_.get(), used_);
        if (written < used_) {
            // The values that went out whole were each read back before the
            // one that could not be written: a wrong one among them comes first.
            bool wrong = false;
            if (written > 0) {
                const ssize_t n = readAt(io_, fd_, readBack_.get(), written, flushed_);
                wrong = findMismatch(readBack_.get(), n < 0 ? 0 : std::size_t(n), written);
            }
            // The order matters: locateShortWrite would overwrite the mismatch already stored in
            // failure_.
            reported = wrong || locateShortWrite(written);
            broken_ = true;
        } else {
            const ssize_t n = readAt(io_, fd_, readBack_.get(), used_, flushed_);
            const std::size_t got = n < 0 ? 0 : std::size_t(n);
            if (findMismatch(readBack_.get(), got, used_)) {
                reported = true;
                broken_ = true;
            } else {
                // Moves on only past a buffer that was written and verified; until then it is the
                // file offset of the buffer's first byte, which reading back and truncating count
                // from.
                flushed_ += std::int64_t(used_);
            }
        }
    }
    // Cleared after a failure too, and only here, because locating the failed value needs the
    // segments and draws.
    used_ = 0;
    segments_.clear();
    draws_.clear();
    return !reported;
}

}  // namespace vertulan
