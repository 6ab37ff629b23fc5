// The run's writer: the steps that do not run once a value (failures
// reported, room after a flush, texts across flushes, the bars' percent).
#include "generator/run_writer.h"

#include <cmath>
#include <cstring>

#include "output/output_target.h"

namespace vertulan {

// Gives -1 when there is no percent to show (a zero whole or a NaN), otherwise the truncated
// percent held to 0..100: 2 of 3 gives 66.
int percentOf(Extended part, Extended whole) {
    if (whole == 0 || std::isnan(part) || std::isnan(whole)) return -1;
    const Extended p = std::trunc(part * 100 / whole);
    // Written as a negation so that a NaN quotient (infinity over infinity) also ends here and
    // never reaches the conversion to int.
    if (!(p > 0)) return 0;
    if (p > 100) return 100;
    return int(p);
}

// Each path closes the output. A mismatch is reported with two messages, first the mismatch and
// then the failed write.
void RunWriter::reportFailure(const WriteFailure& f) {
    if (out_.interrupted()) {  // a cancel, not a failure: nothing to report
        out_.close();
        return;
    }
    if (f.changed) {
        report(changedMessage(shownPath));
        out_.close();
        return;
    }
    if (f.mismatch) report(writeErrorMessage(WriteError::Mismatch, "", "", f.block, f.value));
    report(writeErrorMessage(WriteError::NotWritten, "", "", f.block, f.text ? -1 : f.value));
    out_.close();
}

// Put::Stop is returned only with stop_ set, so the caller can tell a cancel from a failure.
RunWriter::Put RunWriter::afterFlush(Room r, int block, Extended value) {
    switch (r) {
    case Room::Ok: return Put::Ok;
    case Room::Flushed:
        if (service(true)) {
            stop_ = Outcome::Cancelled;
            return Put::Stop;
        }
        return Put::NewSegment;
    case Room::FlushFailed: reportFailure(out_.failure()); break;
    case Room::Cap:
    case Room::Broken: reportFailure({false, false, block, value}); break;
    }
    stop_ = Outcome::Failed;
    return Put::Stop;
}

// Copies the text in pieces as large as the buffer's room, flushing between them. False means
// stop_ holds the outcome; without reportFailures the output is neither reported on nor closed
// here.
bool RunWriter::writeText(int block, const char* data, std::size_t size, bool reportFailures, bool describe) {
    auto fail = [&](const WriteFailure& f) {
        if (reportFailures) reportFailure(f);
        stop_ = Outcome::Failed;
        return false;
    };
    const WriteFailure mine{false, true, block, -1};
    if (!out_.isOpen() || out_.broken()) return fail(mine);
    // A text may end exactly at the limit: at position 90 of 100, 10 bytes pass and 11 fail.
    if (out_.position() + std::int64_t(size) > out_.maxFileSize()) {
        // The whole text or nothing: what is buffered goes out first.
        if (!out_.flush()) return fail(out_.failure());
        return fail(mine);
    }
    out_.beginSegment(block, nullptr, ValueSource::text());
    // The manifest is told before the copying, while position() is still the start of the text.
    if (manifest_ && !describe) {
        manifest_->verified(out_.verified());
    } else if (manifest_) {
        manifest_->verified(out_.verified());
        if (block < 0)
            manifest_->crc(out_.position(), {data, size});
        else
            manifest_->text(out_.position(), data, size);
    }
    while (size > 0) {
        std::size_t room = out_.room();
        if (room == 0) {
            const Room r = out_.ensureRoom(1);
            if (r == Room::FlushFailed) return fail(out_.failure());
            if (r != Room::Flushed) return fail(mine);
            // Texts with a negative block, the CRC ones, skip this check, so a flush within them
            // does not poll for a cancel.
            if (block >= 0 && service(true)) {
                stop_ = Outcome::Cancelled;
                return false;
            }
            out_.beginSegment(block, nullptr, ValueSource::text());
            room = out_.room();
        }
        const std::size_t n = std::min(room, size);
        std::memcpy(out_.cursor(), data, n);
        out_.advance(n);
        data += n;
        size -= n;
    }
    return true;
}

}  // namespace vertulan
