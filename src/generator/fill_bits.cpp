// Bit fields ("Биты N", bit_fields.h): one pass of a run of consecutive bit
// fields, their values packed most significant bit first into bytes (a
// single field of whole bytes with " LE" has each value's bytes reversed),
// written as one piece of bytes; the manifest gets a line per value saying
// which bits of which bytes hold it. The run ends on a byte boundary (the
// check made sure of it), so each pass writes whole bytes.
#include <string>

#include "generator/fill.h"

namespace vertulan {
namespace {

// Bits gathered most significant first, whole bytes moved out as they fill.
class BitPacker {
public:
    explicit BitPacker(std::string& bytes) : bytes_(bytes) {}

    void put(std::uint64_t value, int width) {
        while (width > 0) {
            const int take = std::min(width, 8 - pending_);
            width -= take;
            const unsigned part = unsigned(value >> width) & ((1u << take) - 1);
            acc_ = (acc_ << take) | part;
            pending_ += take;
            if (pending_ == 8) {
                bytes_.push_back(char(acc_));
                acc_ = 0;
                pending_ = 0;
            }
        }
    }
    // Whole bytes, the low byte first (" LE").
    void putLittle(std::uint64_t value, int width) {
        for (int k = 0; k < width / 8; ++k) bytes_.push_back(char(value >> (8 * k)));
    }
    // The bits written so far.
    std::uint64_t bitCount() const { return std::uint64_t(bytes_.size()) * 8 + std::uint64_t(pending_); }
    bool aligned() const { return pending_ == 0; }

private:
    std::string& bytes_;
    unsigned acc_ = 0;
    int pending_ = 0;
};

std::uint64_t maskOf(int width) { return width >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << width) - 1; }

}  // namespace

Outcome writeBitRun(RunWriter& w, Program& program, std::int64_t first, std::int64_t last) {
    if (last < first) last = first;
    VerifiedOutput& out = w.out();
    ManifestSink* const manifest = w.manifest();
    std::string bytes;
    BitPacker packer(bytes);
    std::int64_t start = out.position();  // where `bytes` go
    int firstBlock = -1;
    // Writes the bytes gathered so far (at a byte boundary).
    auto flushBytes = [&]() {
        if (bytes.empty()) return true;
        if (!w.writeText(firstBlock, bytes.data(), bytes.size(), true, false)) return false;
        start += std::int64_t(bytes.size());
        bytes.clear();
        return true;
    };
    constexpr std::size_t kPiece = std::size_t(1) << 20;

    for (std::int64_t s = first; s <= last; ++s) {
        PreparedBlock& b = program.blocks[std::size_t(program.steps[std::size_t(s)].match)];
        if (!b.method) continue;
        if (b.outOfLimits) {
            // As any block out of its type's limits: reported once, then skipped.
            if (!b.limitsReported) {
                if (!flushBytes()) return w.stopped();
                if (!out.flush()) {
                    w.reportFailure(out.failure());
                    return Outcome::Failed;
                }
                w.report(writeErrorMessage(WriteError::Limits, b.type, "", b.index, *b.outOfLimits));
            }
            b.limitsReported = true;
            continue;
        }
        if (firstBlock < 0) firstBlock = b.index;
        if (manifest) manifest->setBlock(b);
        const int n = b.bits;
        const std::uint64_t mask = maskOf(n);
        const bool little = b.order == ByteOrder::Little;
        auto emit = [&](std::uint64_t v) {
            v &= mask;
            const std::uint64_t at = packer.bitCount();
            if (manifest) {
                const int bit = int(at % 8);
                manifest->bits(start + std::int64_t(at / 8), std::size_t((bit + n + 7) / 8), bit, n, little, v);
            }
            if (little)
                packer.putLittle(v, n);
            else
                packer.put(v, n);
        };
        std::uint64_t count = b.bitValues;
        switch (*b.method) {
        case FillMethod::Fixed: emit(std::uint64_t(b.a)); break;
        case FillMethod::Counter: {
            const CounterKernel& c = *b.counter;
            emit(c.carrying ? std::uint64_t(c.carried(b.runs).value_or(0)) : c.start + b.runs * c.step);
            ++b.runs;
            break;
        }
        case FillMethod::Iteration: {
            // The grid from the begin towards the end, then the end when it is off the grid.
            const bool up = b.a < b.b;
            const __int128 begin = __int128(b.a), end = __int128(b.b);
            const __int128 step = __int128(b.c < 0 ? -b.c : b.c) * (up ? 1 : -1);
            for (std::uint64_t k = 0; k < count; ++k) {
                const __int128 v = begin + __int128(k) * step;
                emit(std::uint64_t((up ? v > end : v < end) ? end : v));
                if (bytes.size() >= kPiece && packer.aligned() && !flushBytes()) return w.stopped();
                if ((k & 4095) == 4095 && w.service(false)) return Outcome::Cancelled;
            }
            break;
        }
        case FillMethod::Random: {
            // One draw of the run's random values each, as for the integer
            // types: its low N bits (two's complement).
            RandomSource& source = w.random();
            for (std::uint64_t k = 0; k < count; ++k) {
                emit(std::uint64_t(std::int64_t(source.next())));
                if (bytes.size() >= kPiece && packer.aligned() && !flushBytes()) return w.stopped();
                if ((k & 4095) == 4095 && w.service(false)) return Outcome::Cancelled;
            }
            break;
        }
        default: break;
        }
    }
    if (!flushBytes()) return w.stopped();
    return Outcome::Written;
}

}  // namespace vertulan
