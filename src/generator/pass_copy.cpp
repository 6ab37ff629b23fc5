#include "generator/pass_copy.h"

#include <algorithm>
#include <cstring>

namespace vertulan {

namespace {

bool isZeroByte(const PreparedBlock& b) { return kTypes[std::size_t(b.typeIndex)].kind == ValueKind::ZeroByte; }

// The values of the cycle's random blocks, pass after pass, in the order the
// blocks draw them; the terminator's values are drawn and not written.
class RandomFields : public PassPatch {
public:
    struct Field {
        std::size_t offset = 0;  // in the pass
        const WriterRow* row = nullptr;
        std::size_t count = 0;
        bool zero = false;
        std::size_t drawn = 0;   // the field's first among the values a pass draws
        std::size_t kept = 0;    // and among those it keeps (the output's draws)
    };
    RandomFields(std::vector<Field> fields, RandomSequence& random, VerifiedOutput& out)
        : fields_(std::move(fields)), random_(random), out_(out) {
        for (const Field& f : fields_) {
            drawnPerPass_ += f.count;
            if (!f.zero) keptPerPass_ += f.count;
        }
    }

    void patch(unsigned char* first, std::size_t stride, std::uint64_t passes, std::uint64_t) override {
        const std::size_t n = std::size_t(passes);
        std::int32_t* kept = out_.draws().append(n * keptPerPass_);
        // All the passes' values at once; those of the terminator are left out.
        if (drawnPerPass_ == keptPerPass_) {
            random_.draw3(kept, n * keptPerPass_);
        } else {
            scratch_.resize(n * drawnPerPass_);
            random_.draw3(scratch_.data(), scratch_.size());
            for (std::size_t q = 0; q < n; ++q)
                for (const Field& f : fields_)
                    if (!f.zero)
                        std::memcpy(kept + q * keptPerPass_ + f.kept, scratch_.data() + q * drawnPerPass_ + f.drawn,
                                    f.count * sizeof(std::int32_t));
        }
        for (const Field& f : fields_)
            if (!f.zero) encodeDrawnPasses(*f.row, kept + f.kept, f.count, keptPerPass_, first + f.offset, stride, n);
    }
    // Its segments are Drawn ones: their values are in the output's draws.
    Extended valueAt(std::uint64_t, std::size_t) const override { return -1; }

private:
    std::vector<Field> fields_;
    std::size_t drawnPerPass_ = 0, keptPerPass_ = 0;
    RandomSequence& random_;
    VerifiedOutput& out_;
    std::vector<std::int32_t> scratch_;
};

// One counter's value in every copied pass: start + k * step with k its run,
// which each copied pass advances.
class CounterField : public PassPatch {
public:
    CounterField(PreparedBlock& block, std::size_t offset) : block_(block), offset_(offset) {}

    void patch(unsigned char* first, std::size_t stride, std::uint64_t passes, std::uint64_t ordinal) override {
        starts_.push_back({ordinal, block_.runs});
        const CounterKernel& c = *block_.counter;
        const WriterRow& row = *block_.row;
        unsigned char* p = first + offset_;
        std::uint64_t k = block_.runs;
        if (c.integer) {
            const std::size_t w = std::size_t(c.width);
            for (std::uint64_t q = 0; q < passes; ++q, ++k, p += stride) {
                std::uint64_t x = c.start + k * c.step;
                if (row.bigEndian) x = __builtin_bswap64(x) >> (64 - 8 * w);
                std::memcpy(p, &x, w);
            }
        } else {
            for (std::uint64_t q = 0; q < passes; ++q, ++k, p += stride) encodeValue(row, c.value(k), p);
        }
        block_.runs = k;
    }
    Extended valueAt(std::uint64_t ordinal, std::size_t) const override {
        // The copy that wrote the pass `ordinal`, and the run of its first pass.
        auto at = std::upper_bound(starts_.begin(), starts_.end(), ordinal,
                                   [](std::uint64_t o, const Start& s) { return o < s.ordinal; });
        if (at == starts_.begin()) return -1;
        --at;
        return block_.counter->value(at->runs + (ordinal - at->ordinal));
    }

private:
    struct Start {
        std::uint64_t ordinal, runs;
    };
    PreparedBlock& block_;
    std::size_t offset_;
    std::vector<Start> starts_;
};

// The index of the segment of the pass that block `block` writes (the
// segments' count when it writes nothing there), and where it ends.
std::size_t segmentOf(const Pattern& pass, int block, std::size_t& end) {
    std::size_t k = 0;
    while (k < pass.segments.size() && pass.segments[k].block != block) ++k;
    if (k < pass.segments.size())
        end = k + 1 < pass.segments.size() ? pass.segments[k + 1].start : pass.pass.size();
    return k;
}

}  // namespace

bool addCounterPatches(Program& program, const CycleCopy& cycle, Pattern& pass, std::uint64_t passes) {
    for (const int index : cycle.counted) {
        PreparedBlock& b = program.blocks[std::size_t(index)];
        // A counter stopped for its limits writes nothing any more.
        if (b.outOfLimits) continue;
        if (passes > 0 && !b.counter->fits(b.runs + passes - 1)) return false;
        std::size_t end = 0;
        const std::size_t k = segmentOf(pass, b.index, end);
        if (k == pass.segments.size()) return false;
        Segment& s = pass.segments[k];
        if (s.pattern || s.source.kind != ValueSource::Kind::Constant || end - s.start != std::size_t(b.row->width))
            return false;
        auto patch = std::make_shared<CounterField>(b, s.start);
        s.source = ValueSource::patched(patch.get());
        pass.patches.push_back(std::move(patch));
    }
    return true;
}

std::vector<CycleCopy> cycleCopies(const Program& program, bool seeded) {
    // One state at each step up to the last cycle's begin step: only begin
    // steps have one, and a long program without cycles needs none.
    std::size_t states = 0;
    for (std::size_t i = 0; i < program.steps.size(); ++i)
        if (program.steps[i].kind == RunStep::Kind::CycleBegin) states = i + 1;
    std::vector<CycleCopy> copies(states);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < program.steps.size(); ++i) {
        const RunStep& step = program.steps[i];
        switch (step.kind) {
        case RunStep::Kind::CycleBegin:
            copies[i].allowed = true;
            open.push_back(i);
            break;
        case RunStep::Kind::CycleEnd:
            if (!open.empty()) open.pop_back();
            break;
        case RunStep::Kind::Data: {
            const PreparedBlock& b = program.blocks[std::size_t(step.match)];
            if (!b.method) break;
            // What a method's bytes do from pass to pass: every method says
            // (a new one too), so that no pass is copied that would differ.
            switch (*b.method) {
            case FillMethod::Fixed:
            case FillMethod::Iteration:
            case FillMethod::Symbols: break;  // the same bytes on every pass
            case FillMethod::Counter:
                // Another value on every pass: the cycle right around it
                // patches it into each copy.
                for (std::size_t k = 0; k < open.size(); ++k) {
                    if (k + 1 == open.size())
                        copies[open[k]].counted.push_back(step.match);
                    else
                        copies[open[k]].allowed = false;
                }
                break;
            case FillMethod::Random:
                for (std::size_t k = 0; k < open.size(); ++k) {
                    CycleCopy& c = copies[open[k]];
                    if (!seeded)
                        c.clock = true;
                    else if (b.row && k + 1 == open.size())
                        c.drawn.push_back(step.match);
                    else
                        c.allowed = false;
                }
                break;
            }
            break;
        }
        }
    }
    return copies;
}

std::shared_ptr<PassPatch> randomPatch(const Program& program, const CycleCopy& cycle, const Pattern& pass,
                                       RandomSequence& random, VerifiedOutput& out) {
    std::vector<RandomFields::Field> fields;
    std::size_t draws = 0, drawn = 0;
    for (const int index : cycle.drawn) {
        const PreparedBlock& b = program.blocks[std::size_t(index)];
        const std::uint64_t count = loopCount(b.a);
        // A block skipped for its limits, or of no values, draws nothing.
        if (b.outOfLimits || count == 0) continue;
        RandomFields::Field f{0, b.row, std::size_t(count), isZeroByte(b), drawn, draws};
        drawn += f.count;
        if (count > pass.pass.size()) return nullptr;
        if (!f.zero) {
            std::size_t end = 0;
            const std::size_t k = segmentOf(pass, b.index, end);
            if (k == pass.segments.size()) return nullptr;
            const Segment& s = pass.segments[k];
            if (s.pattern || s.source.kind != ValueSource::Kind::Drawn || s.source.drawBase != draws ||
                end - s.start != f.count * std::size_t(b.row->width))
                return nullptr;
            f.offset = s.start;
            draws += f.count;
        }
        fields.push_back(f);
    }
    if (draws != pass.drawsPerPass) return nullptr;
    return std::make_shared<RandomFields>(std::move(fields), random, out);
}

std::vector<FixedRun> fixedRuns(Program& program) {
    // Filled up to the last step a run begins at: empty when there is none.
    std::vector<FixedRun> runs;
    auto fixedNumber = [&](std::size_t i) -> PreparedBlock* {
        const RunStep& step = program.steps[i];
        if (step.kind != RunStep::Kind::Data) return nullptr;
        PreparedBlock& b = program.blocks[std::size_t(step.match)];
        return b.method == FillMethod::Fixed && b.row && !b.outOfLimits ? &b : nullptr;
    };
    for (std::size_t i = 0; i < program.steps.size();) {
        if (!fixedNumber(i)) {
            ++i;
            continue;
        }
        std::size_t j = i;
        auto p = std::make_shared<Pattern>();
        std::vector<const PreparedBlock*> blocks;
        while (j < program.steps.size()) {
            PreparedBlock* b = fixedNumber(j);
            if (!b || p->pass.size() + std::size_t(b->row->width) > kFixedRunBytes) break;
            if (!b->encoded) {
                encodeValue(*b->row, b->a, b->bytes);
                b->encoded = true;
            }
            Segment s;
            s.start = p->pass.size();
            s.block = b->index;
            s.row = b->row;
            s.source = ValueSource::constant(b->a);
            p->segments.push_back(s);
            p->pass.insert(p->pass.end(), b->bytes, b->bytes + b->row->width);
            blocks.push_back(b);
            ++j;
        }
        if (j - i >= 2) {
            if (runs.empty()) runs.reserve(program.steps.size());
            runs.resize(i + 1);
            runs[i] = {std::int64_t(j - 1), std::move(p), std::move(blocks)};
        }
        i = j > i ? j : i + 1;
    }
    return runs;
}

PassCopier::PassCopier(RunWriter& writer, Program& program, bool copying)
    : writer_(writer), program_(program), copies_(cycleCopies(program, writer.random().seeded())) {
    // A manifest describes every value with its pass numbers: every pass is run.
    if (!copying || writer.manifest()) copies_.assign(copies_.size(), CycleCopy{});
    if (copying) runs_ = fixedRuns(program);
}

Outcome PassCopier::passEnded(std::int64_t begin, std::int32_t& remaining) {
    CycleCopy& c = copies_[std::size_t(begin)];
    VerifiedOutput& out = writer_.out();
    if (remaining <= 0 || writer_.reports() != c.reportsAtStart) return Outcome::Written;
    const std::int64_t size = out.position() - c.passStart;
    // A pass that wrote nothing drew no random value and described nothing:
    // every pass after it would do the same.
    if (size == 0) {
        remaining = 0;
        return Outcome::Written;
    }
    if (!c.allowed) return Outcome::Written;
    if (c.clock && std::time(nullptr) != c.second) return Outcome::Written;
    if (!c.pattern || !out.holdsPattern(c.passStart, *c.pattern)) {
        std::shared_ptr<Pattern> p = out.capturePattern(c.passStart, !c.drawn.empty());
        if (p && !c.drawn.empty()) {
            if (std::shared_ptr<PassPatch> patch = randomPatch(program_, c, *p, writer_.random().sequence(), out))
                p->patches.push_back(std::move(patch));
            else
                p.reset();
        }
        if (p && !c.counted.empty() && !addCounterPatches(program_, c, *p, std::uint64_t(remaining))) p.reset();
        c.pattern = std::move(p);
        c.ordinal = 0;
        if (!c.pattern) return Outcome::Written;
    }
    while (remaining > 0) {
        if (c.clock && std::time(nullptr) != c.second) break;
        // Whole passes only up to the size cap: the pass that meets it is run,
        // and fails as it always did.
        const std::int64_t fit = (out.maxFileSize() - out.position()) / size;
        if (fit <= 0) break;
        const std::uint64_t n =
            out.copyPasses(c.pattern, std::min<std::uint64_t>(std::uint64_t(remaining), std::uint64_t(fit)), c.ordinal);
        if (n > 0) {
            remaining -= std::int32_t(n);
            copied_ += n;
            c.ordinal += n;
            continue;
        }
        const Room r = out.ensureRoom(std::size_t(size));
        if (r == Room::FlushFailed) {
            writer_.reportFailure(out.failure());
            return Outcome::Failed;
        }
        if (r != Room::Flushed) break;
        if (writer_.service(true)) return Outcome::Cancelled;
    }
    return Outcome::Written;
}

bool PassCopier::writeFixedRun(const FixedRun& run) {
    VerifiedOutput& out = writer_.out();
    ManifestSink* manifest = writer_.manifest();
    if (out.room() < run.bytes->pass.size()) return false;
    // Past so many lines of a manifest awaiting their flush, blocks go one by
    // one until the buffer's segments flush it.
    if (manifest && manifest->unverifiedLines() >= ManifestSink::kMaxUnverifiedLines) return false;
    const std::int64_t at = out.position();
    const unsigned char* bytes = out.cursor();
    if (out.copyPasses(run.bytes, 1) != 1) return false;
    if (manifest) {
        // Each block's value as if it had been written on its own.
        manifest->verified(out.verified());
        for (std::size_t k = 0; k < run.blocks.size(); ++k) {
            const Segment& s = run.bytes->segments[k];
            manifest->numbers(*run.blocks[k], at + std::int64_t(s.start), bytes + s.start, std::size_t(s.row->width));
        }
    }
    return true;
}

}  // namespace vertulan
