// The computed fields of a run: placeholders, ranges, values put over the
// placeholders, and the patch of copied passes.
#include "generator/computed_run.h"

#include <algorithm>
#include <cstring>

#include "generator/checksum.h"

namespace vertulan {

namespace {

// A value's low `width` bytes in the row's byte order.
void putBits(const WriterRow& row, std::uint64_t v, unsigned char* p) {
    const std::size_t w = std::size_t(row.width);
    if (row.bigEndian) v = __builtin_bswap64(v) >> (64 - 8 * w);
    std::memcpy(p, &v, w);
}

std::uint64_t getBits(const WriterRow& row, const unsigned char* p) {
    const std::size_t w = std::size_t(row.width);
    std::uint64_t v = 0;
    std::memcpy(&v, p, w);
    if (row.bigEndian) v = __builtin_bswap64(v) >> (64 - 8 * w);
    return v;
}

// One checksum in every copied pass: computed over the pass's bytes once the
// pattern's earlier patches (counters, random values, the checksums inside
// its range) have written theirs.
//
// The CRCs and XOR-8 are affine in the bytes: over one length, the value of
// a pass is the value of the captured pass ^ the pure (zero start, no final
// xor) checksum of the bytes that differ from it. Those are only the bytes of
// the pass's patched and drawn segments, so with a table per such byte (its
// difference's share of the value, which depends only on the bytes after it)
// a pass costs a lookup per patched byte instead of a run over its range.
class ChecksumField : public PassPatch {
public:
    ChecksumField(const ChecksumAlgorithm& algorithm, const WriterRow& row, std::size_t at, std::size_t from,
                  std::size_t to, bool inside, const Pattern& pass, std::vector<std::size_t> changing)
        : state_(algorithm), row_(row), at_(at), from_(from), to_(to), inside_(inside) {
        const bool affine = algorithm.kind == ChecksumKind::Crc || algorithm.kind == ChecksumKind::Xor8;
        // The tables cost 8 runs over the rest of the range per changing byte.
        if (!affine || changing.empty() || changing.size() > kMostChanging ||
            8 * changing.size() * (to - from) > kMostTableBytes)
            return;
        changing_ = std::move(changing);
        base_ = std::uint32_t(getBits(row, pass.pass.data() + at));
        for (const std::size_t i : changing_) baseBytes_.push_back(pass.pass[i]);
        // The checksum of zeros, and of zeros with one bit set, for each tail length.
        std::vector<unsigned char> zeros(to - from, 0);
        table_.assign(changing_.size() * 256, 0);
        for (std::size_t j = 0; j < changing_.size(); ++j) {
            const std::size_t tail = to - changing_[j];  // the byte and those after it
            const std::uint32_t none = checksumOf(algorithm, zeros.data(), tail);
            std::uint32_t bit[8];
            for (int k = 0; k < 8; ++k) {
                zeros[0] = static_cast<unsigned char>(1u << k);
                bit[k] = checksumOf(algorithm, zeros.data(), tail) ^ none;
                zeros[0] = 0;
            }
            std::uint32_t* t = table_.data() + j * 256;
            for (unsigned b = 1; b < 256; ++b) {
                const unsigned low = b & (0u - b);  // the lowest bit set
                t[b] = t[b ^ low] ^ bit[__builtin_ctz(low)];
            }
        }
    }

    void patch(unsigned char* first, std::size_t stride, std::uint64_t passes, std::uint64_t ordinal) override {
        // The copies of the buffer a failure may be looked for in (each
        // flush's comparison asks only of the buffer it flushes).
        if (copies_.size() >= VerifiedOutput::kMaxSegments) copies_.erase(copies_.begin(), copies_.begin() + copies_.size() / 2);
        copies_.push_back({ordinal, passes, first, stride});
        unsigned char* pass = first;
        if (!changing_.empty()) {
            const std::size_t n = changing_.size();
            for (std::uint64_t q = 0; q < passes; ++q, pass += stride) {
                std::uint32_t v = base_;
                for (std::size_t j = 0; j < n; ++j) v ^= table_[j * 256 + (pass[changing_[j]] ^ baseBytes_[j])];
                putBits(row_, v, pass + at_);
            }
            return;
        }
        const std::size_t w = std::size_t(row_.width);
        for (std::uint64_t q = 0; q < passes; ++q, pass += stride) {
            if (inside_) std::memset(pass + at_, 0, w);
            state_.reset();
            state_.update(pass + from_, to_ - from_);
            putBits(row_, state_.value(), pass + at_);
        }
    }
    Extended valueAt(std::uint64_t ordinal, std::size_t) const override {
        for (auto c = copies_.rbegin(); c != copies_.rend(); ++c)
            if (ordinal >= c->ordinal && ordinal - c->ordinal < c->passes)
                return Extended(getBits(row_, c->first + std::size_t(ordinal - c->ordinal) * c->stride + at_));
        return -1;
    }

private:
    static constexpr std::size_t kMostChanging = 256;
    static constexpr std::size_t kMostTableBytes = std::size_t(64) << 20;
    struct Copy {
        std::uint64_t ordinal, passes;
        const unsigned char* first;
        std::size_t stride;
    };
    ChecksumState state_;
    const WriterRow& row_;
    std::size_t at_, from_, to_;
    bool inside_;
    std::vector<Copy> copies_;
    // The table form: the changing bytes (offsets in the pass), their bytes
    // and the value in the captured pass, each byte's 256 shares.
    std::vector<std::size_t> changing_;
    std::vector<unsigned char> baseBytes_;
    std::uint32_t base_ = 0;
    std::vector<std::uint32_t> table_;
};

}  // namespace

ComputedRun::ComputedRun(RunWriter& writer, Program& program)
    : writer_(writer),
      program_(program),
      state_(program.computed.size()),
      hooks_(program.steps.size(), 0),
      starts_(program.steps.size()),
      ends_(program.steps.size()),
      fills_(program.steps.size()),
      bodies_(program.steps.size()) {
    for (const int k : program.computedOrder) {
        const ComputedField& f = program.computed[std::size_t(k)];
        const std::size_t fill = std::size_t(std::max(f.readyStep, f.step));
        starts_[std::size_t(f.firstStep)].push_back(k);
        ends_[std::size_t(f.lastStep)].push_back(k);
        fills_[fill].push_back(k);
        hooks_[std::size_t(f.firstStep)] |= kEnters;
        hooks_[std::size_t(f.lastStep)] |= kFinishes;
        hooks_[fill] |= kFinishes;
        if (f.body >= 0) bodies_[std::size_t(f.body)].push_back(k);
    }
}

Outcome ComputedRun::place(PreparedBlock& b) {
    VerifiedOutput& out = writer_.out();
    const std::size_t width = std::size_t(b.row->width);
    if (writer_.makeRoom(width, b.index, 0) == RunWriter::Put::Stop) return writer_.stopped();
    state_[std::size_t(b.computed)].at = out.position();
    out.beginField(b.index, b.row);
    std::memset(out.cursor(), 0, width);
    // Not described yet: its manifest line comes with its value.
    out.advance(width);
    return Outcome::Written;
}

Outcome ComputedRun::finished(std::int64_t step) {
    for (const int k : ends_[std::size_t(step)]) state_[std::size_t(k)].to = writer_.out().position();
    for (const int k : fills_[std::size_t(step)]) {
        const Outcome o = put(k);
        if (o != Outcome::Written) return o;
    }
    return Outcome::Written;
}

Outcome ComputedRun::put(int k) {
    const ComputedField& f = program_.computed[std::size_t(k)];
    const State& s = state_[std::size_t(k)];
    PreparedBlock& b = program_.blocks[std::size_t(f.block)];
    VerifiedOutput& out = writer_.out();
    if (s.at < 0 || s.from < 0 || s.to < s.from) return Outcome::Written;
    std::uint64_t bits = 0;
    Extended value = 0;
    if (f.method == FillMethod::Length) {
        const __int128 v = __int128(s.to - s.from) + f.add;
        value = Extended(v);
        const TypeEntry& type = kTypes[std::size_t(b.typeIndex)];
        if (value < type.minimum || value > type.maximum) {
            // Reported as any value out of its type's limits. Its placeholder
            // is already written, and no byte after it may stand without its
            // value: the file ends before it, and the run there.
            writer_.report(writeErrorMessage(WriteError::Limits, b.type, "", b.index, value));
            if (!out.cutAt(s.at)) writer_.reportFailure(out.failure());
            out.close();
            return Outcome::Failed;
        }
        bits = std::uint64_t(v);
    } else {
        ChecksumState sum(*f.algorithm);
        if (!out.readRange(
                s.from, s.to, [&](const unsigned char* p, std::size_t n) { sum.update(p, n); }, b.index)) {
            writer_.reportFailure(out.failure());
            return Outcome::Failed;
        }
        bits = sum.value();
        value = Extended(bits);
    }
    unsigned char bytes[16] = {};
    putBits(*b.row, bits, bytes);
    if (!out.fillField(s.at, bytes, *b.row, b.index, value)) {
        writer_.reportFailure(out.failure());
        return Outcome::Failed;
    }
    if (ManifestSink* manifest = writer_.manifest()) {
        manifest->verified(out.verified());
        manifest->numbers(b, s.at, bytes, std::size_t(b.row->width));
    }
    return Outcome::Written;
}

bool ComputedRun::addPassPatch(std::int64_t begin, std::int64_t passStart, Pattern& pass) {
    const std::vector<int>& fields = bodies_[std::size_t(begin)];
    // With no patch the copies are the pass itself, their values too.
    if (fields.empty() || pass.patches.empty()) return true;
    const std::int64_t size = std::int64_t(pass.pass.size());
    for (const int k : fields) {
        const ComputedField& f = program_.computed[std::size_t(k)];
        if (f.method != FillMethod::Checksum) continue;  // a length is the same in every copy
        const State& s = state_[std::size_t(k)];
        const PreparedBlock& b = program_.blocks[std::size_t(f.block)];
        const std::int64_t at = s.at - passStart, from = s.from - passStart, to = s.to - passStart;
        if (at < 0 || at + b.row->width > size || from < 0 || to < from || to > size) return false;
        auto seg = std::find_if(pass.segments.begin(), pass.segments.end(), [&](const Segment& g) {
            return g.block == b.index && g.start == std::size_t(at) && !g.pattern;
        });
        if (seg == pass.segments.end() || seg->source.kind != ValueSource::Kind::Constant) return false;
        // The bytes of the range that differ from copy to copy: those of the
        // patched and drawn segments (the field's own bytes apart).
        std::vector<std::size_t> changing;
        for (std::size_t i = 0; i < pass.segments.size(); ++i) {
            const Segment& g = pass.segments[i];
            if (g.source.kind != ValueSource::Kind::Patched && g.source.kind != ValueSource::Kind::Drawn) continue;
            const std::size_t end = i + 1 < pass.segments.size() ? pass.segments[i + 1].start : pass.pass.size();
            for (std::size_t x = std::max(g.start, std::size_t(from)); x < std::min(end, std::size_t(to)); ++x)
                if (x < std::size_t(at) || x >= std::size_t(at) + std::size_t(b.row->width)) changing.push_back(x);
        }
        auto patch = std::make_shared<ChecksumField>(*f.algorithm, *b.row, std::size_t(at), std::size_t(from),
                                                     std::size_t(to), f.inside, pass, std::move(changing));
        seg->source = ValueSource::patched(patch.get());
        pass.patches.push_back(std::move(patch));
    }
    return true;
}

}  // namespace vertulan
