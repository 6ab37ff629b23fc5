#include "generator/pass_copy.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <deque>
#include <cstring>
#include <optional>
#include <type_traits>

#include "generator/fill.h"
#include "generator/computed_run.h"

namespace vertulan {

namespace {

bool isZeroByte(const PreparedBlock& b) { return kTypes[std::size_t(b.typeIndex)].kind == ValueKind::ZeroByte; }

// The values of the cycle's random blocks, pass after pass, in the order the
// blocks draw them; the terminator's values are drawn and not written.
class RandomFields : public PassPatch {
public:
    // For blocks of 2 numbers, 1 terminator and 3 numbers, `drawn` is 0, 2, 3 and `kept` is 0, 2,
    // 2; a pass draws 6 values and keeps 5. A terminator's offset stays 0 and is not used.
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
        // Reads the member: the parameter has been moved from by now.
        for (const Field& f : fields_) {
            drawnPerPass_ += f.count;
            if (!f.zero) keptPerPass_ += f.count;
        }
    }

    void patch(unsigned char* first, std::size_t stride, std::uint64_t passes, std::uint64_t) override {
        const std::size_t n = std::size_t(passes);
        // Value i of field f in pass q lies at kept[q * keptPerPass_ + f.kept + i].
        std::int32_t* kept = out_.draws().append(n * keptPerPass_);
        // All the passes' values at once; those of the terminator are left out.
        if (drawnPerPass_ == keptPerPass_) {
            random_.draw3(kept, n * keptPerPass_);
        } else {
            // The terminator's values must be drawn too, or all later values of the sequence would
            // shift. With 6 drawn and 5 kept per pass, the third field of pass 1 goes from scratch
            // 6 + 3 = 9 to kept 5 + 2 = 7.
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

// An extended value at any address of a buffer of bytes: the processor
// stores its ten bytes and no more.
typedef Extended StoredExtended __attribute__((may_alias, aligned(1)));

// One counter's value in every copied pass: start + k * step with k its run,
// which each copied pass advances.
class CounterField : public PassPatch {
public:
    // Holds a reference into program.blocks, so that vector must neither move nor end before the
    // patch.
    CounterField(PreparedBlock& block, std::size_t offset) : block_(block), offset_(offset) {}

    void patch(unsigned char* first, std::size_t stride, std::uint64_t passes, std::uint64_t ordinal) override {
        patchRuns(first, stride, passes, 0, 1, ordinal);
    }
    void patchRuns(unsigned char* first, std::size_t stride, std::uint64_t passes, std::size_t runStride,
                   std::uint64_t runs, std::uint64_t ordinal) override {
        if (runs == 0 || passes == 0) return;
        // A call that goes on from the last one in ordinals as in runs needs
        // no start of its own (a pattern patched once per outer pass calls
        // so all the time); the runs of one call go on from one another.
        if (starts_.empty() || ordinal - starts_.back().ordinal != block_.runs - starts_.back().runs)
            starts_.push_back({ordinal, block_.runs});
        const CounterKernel& c = *block_.counter;
        const WriterRow& row = *block_.row;
        const bool big = row.bigEndian;
        const Places at{first + offset_, stride, passes, runStride, runs};
        if (c.carrying) {
            // The carried values one after another, each one's low bytes.
            switch (c.width) {
            case 1: carried<1>(at, c, big); break;
            case 2: carried<2>(at, c, big); break;
            case 4: carried<4>(at, c, big); break;
            case 8: carried<8>(at, c, big); break;
            default: {
                const std::size_t w = std::size_t(c.width);
                CarryCursor value(c, block_.runs);
                at.each([&](unsigned char* p) {
                    std::uint64_t x = std::uint64_t(value.value());
                    if (big) x = __builtin_bswap64(x) >> (64 - 8 * w);
                    std::memcpy(p, &x, w);
                    value.next();
                });
            }
            }
        } else if (c.integer) {
            const std::uint64_t start = c.start, step = c.step;
            switch (c.width) {
            case 1: integers<1>(at, block_.runs, start, step, big); break;
            case 2: integers<2>(at, block_.runs, start, step, big); break;
            case 4: integers<4>(at, block_.runs, start, step, big); break;
            case 8: integers<8>(at, block_.runs, start, step, big); break;
            default: {
                const std::size_t w = std::size_t(c.width);
                std::uint64_t x = start + block_.runs * step;
                at.each([&](unsigned char* p) {
                    std::uint64_t v = x;
                    if (big) v = __builtin_bswap64(v) >> (64 - 8 * w);
                    std::memcpy(p, &v, w);
                    x += step;
                });
            }
            }
        } else if (row.encoding == Encoding::Double) {
            floats<double>(at, c, block_.runs, big);
        } else if (row.encoding == Encoding::Single) {
            floats<float>(at, c, block_.runs, big);
        } else if (row.encoding == Encoding::Extended) {
            // The extended sums stored where they go, ten bytes each (a
            // store into a local and a load of its bytes would wait for the
            // store every value); big-endian ones reversed in place after.
            const Extended start = c.first, step = c.delta;
            std::uint64_t k = block_.runs;
            at.each([&](unsigned char* p) { *reinterpret_cast<StoredExtended*>(p) = start + Extended(k++) * step; });
            if (big)
                at.each([](unsigned char* p) {
                    std::uint64_t mantissa;
                    std::uint16_t signExponent;
                    std::memcpy(&mantissa, p, 8);
                    std::memcpy(&signExponent, p + 8, 2);
                    signExponent = __builtin_bswap16(signExponent);
                    mantissa = __builtin_bswap64(mantissa);
                    std::memcpy(p, &signExponent, 2);
                    std::memcpy(p + 2, &mantissa, 8);
                });
        } else {
            std::uint64_t k = block_.runs;
            at.each([&](unsigned char* p) { encodeValue(row, c.value(k++), p); });
        }
        block_.runs += passes * runs;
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
    // The places of the values: `runs` runs `runStride` apart, each of
    // `passes` places `stride` apart, in the order the values go.
    struct Places {
        unsigned char* first;
        std::size_t stride;
        std::uint64_t passes;
        std::size_t runStride;
        std::uint64_t runs;
        template <typename Put>
        void each(Put&& put) const {
            unsigned char* run = first;
            for (std::uint64_t j = 0; j < runs; ++j, run += runStride) {
                unsigned char* p = run;
                for (std::uint64_t q = 0; q < passes; ++q, p += stride) put(p);
            }
        }
    };
    // The low W bytes of start + k * step for the runs from k on.
    template <std::size_t W>
    static void integers(const Places& at, std::uint64_t k, std::uint64_t start, std::uint64_t step, bool big) {
        const std::uint64_t x = start + k * step;
        if (big)
            integersInOrder<W, true>(at, x, step);
        else
            integersInOrder<W, false>(at, x, step);
    }
    // Inner cycles of a few passes are the common case: their loop is
    // unrolled (a call for four passes a run cost twice the stores' time).
    template <std::size_t W, bool Big>
    static void integersInOrder(const Places& at, std::uint64_t x, std::uint64_t step) {
        switch (at.passes) {
        case 1: integerRuns<W, Big, 1>(at, x, step); break;
        case 2: integerRuns<W, Big, 2>(at, x, step); break;
        case 4: integerRuns<W, Big, 4>(at, x, step); break;
        default: integerRuns<W, Big, 0>(at, x, step); break;
        }
    }
    // N: the passes of a run where the compiler may count them (0: at.passes).
    template <std::size_t W, bool Big, std::uint64_t N>
    static void integerRuns(const Places& at, std::uint64_t x, std::uint64_t step) {
        const std::uint64_t passes = N ? N : at.passes;
        unsigned char* run = at.first;
        for (std::uint64_t j = 0; j < at.runs; ++j, run += at.runStride) {
            unsigned char* p = run;
            for (std::uint64_t q = 0; q < passes; ++q, p += at.stride, x += step) {
                std::uint64_t v = x;
                if constexpr (Big) v = __builtin_bswap64(v) >> (64 - 8 * W);
                std::memcpy(p, &v, W);
            }
        }
    }
    // CounterKernel::value and encodeValue for a Double or Float counter,
    // inlined for the many passes: each extended sum rounded once to T.
    template <class T>
    static void floats(const Places& at, const CounterKernel& c, std::uint64_t k, bool big) {
        using Bits = std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>;
        const Extended start = c.first, step = c.delta;
        at.each([&](unsigned char* p) {
            const T v = static_cast<T>(start + Extended(k++) * step);
            Bits x;
            std::memcpy(&x, &v, sizeof x);
            if (big) {
                if constexpr (sizeof(T) == 8) x = __builtin_bswap64(x);
                else x = __builtin_bswap32(x);
            }
            std::memcpy(p, &x, sizeof x);
        });
    }
    // The same for a carrying counter, its values carried from its runs on.
    template <std::size_t W>
    void carried(const Places& at, const CounterKernel& c, bool big) const {
        CarryCursor value(c, block_.runs);
        at.each([&](unsigned char* p) {
            std::uint64_t v = std::uint64_t(value.value());
            if (big) v = __builtin_bswap64(v) >> (64 - 8 * W);
            std::memcpy(p, &v, W);
            value.next();
        });
    }
    struct Start {
        std::uint64_t ordinal, runs;
    };
    PreparedBlock& block_;
    std::size_t offset_;
    std::vector<Start> starts_;
};

// One bit-field counter's bits in every copied pass, at its bit offset in the
// pass: the value of its run k (wrapping at 2^N, or carried within MOD),
// most significant bit first.
class BitCounterField : public PassPatch {
public:
    BitCounterField(PreparedBlock& block, std::uint64_t bit) : block_(block), bit_(bit) {}

    void patch(unsigned char* first, std::size_t stride, std::uint64_t passes, std::uint64_t) override {
        const CounterKernel& c = *block_.counter;
        const int n = block_.bits;
        const std::uint64_t mask = n >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << n) - 1;
        const std::size_t byte = std::size_t(bit_ / 8);
        const int shift = int(bit_ % 8);                // bits before the field in its first byte
        const std::size_t span = std::size_t((shift + n + 7) / 8);
        const int tail = int(span * 8) - shift - n;     // bits after it in its last byte
        std::uint64_t k = block_.runs;
        if (!c.carrying && span <= 8) {
            // Within 64 bits: the bytes it touches as one big-endian word.
            const std::uint64_t fieldMask = mask << tail;
            unsigned char* p = first + byte;
            for (std::uint64_t q = 0; q < passes; ++q, ++k, p += stride) {
                std::uint64_t all = 0;
                for (std::size_t i = 0; i < span; ++i) all = all << 8 | p[i];
                all = (all & ~fieldMask) | (((c.start + k * c.step) & mask) << tail);
                for (std::size_t i = span; i-- > 0;) {
                    p[i] = static_cast<unsigned char>(all);
                    all >>= 8;
                }
            }
            block_.runs = k;
            return;
        }
        // A carrying counter's values one after another, as CounterField has them.
        std::optional<CarryCursor> at;
        if (c.carrying) at.emplace(c, k);
        for (std::uint64_t q = 0; q < passes; ++q, ++k) {
            const std::uint64_t v = (at ? std::uint64_t(at->value()) : c.start + k * c.step) & mask;
            if (at) at->next();
            unsigned char* p = first + q * stride + byte;
            // The bytes it touches as one number, the field's bits replaced.
            unsigned __int128 all = 0;
            for (std::size_t i = 0; i < span; ++i) all = all << 8 | p[i];
            const unsigned __int128 fieldMask = (unsigned __int128)(mask) << tail;
            all = (all & ~fieldMask) | ((unsigned __int128)(v) << tail);
            for (std::size_t i = span; i-- > 0;) {
                p[i] = static_cast<unsigned char>(all);
                all >>= 8;
            }
        }
        block_.runs = k;
    }
    Extended valueAt(std::uint64_t, std::size_t) const override { return -1; }  // the bytes of a text segment

private:
    PreparedBlock& block_;
    std::uint64_t bit_;
};

// The signals' values in every copied pass: SignalWriter writes each one's
// values of all the passes of a copy at once, `stride` apart, after the
// noise of all of them has been drawn pass by pass (the order a pass that
// runs draws it in). The draws of the last passes copied are kept, so that a
// failure in one of them still names the value it wrote.
class SignalFields : public PassPatch {
public:
    struct Field {
        PreparedBlock* block = nullptr;
        std::size_t offset = 0;   // in the pass
        std::size_t drawAt = 0;   // its first draw among those of a pass
        std::shared_ptr<const SignalWriter> writer;
        std::unique_ptr<PassPatch> values;  // the source of its segment
        std::vector<std::pair<std::uint64_t, std::uint64_t>> starts;  // (ordinal, runs) of each copy's first pass
    };
    SignalFields(RandomSequence& random, std::size_t keptPasses) : random_(random), keptPasses_(keptPasses) {}

    // Adds the signal of `block` at `offset` of the pass; the source of its segment.
    const PassPatch* add(PreparedBlock& block, std::size_t offset, std::shared_ptr<const SignalWriter> writer) {
        Field f;
        f.block = &block;
        f.offset = offset;
        f.drawAt = drawsPerPass_;
        f.writer = std::move(writer);
        f.values = std::make_unique<Values>(*this, fields_.size());
        drawsPerPass_ += block.signal->drawsPerValue();
        const PassPatch* source = f.values.get();
        fields_.push_back(std::move(f));
        return source;
    }

    void patch(unsigned char* first, std::size_t stride, std::uint64_t passes, std::uint64_t ordinal) override {
        const std::size_t n = std::size_t(passes);
        const std::int32_t* draws = nullptr;
        if (drawsPerPass_ > 0) {
            // Each copy's draws are kept in a piece of their own; copies follow
            // each other's ordinals, and the pieces of the oldest passes are
            // let go (their room used again) once the later ones hold enough.
            if (!log_.empty() && ordinal != log_.back().ordinal + log_.back().passes) {
                log_.clear();
                logged_ = 0;
            }
            while (!log_.empty() && logged_ - log_.front().passes >= keptPasses_) {
                logged_ -= log_.front().passes;
                spare_.push_back(std::move(log_.front().draws));
                log_.pop_front();
            }
            Piece piece{ordinal, n, {}};
            const std::size_t count = n * drawsPerPass_;
            while (!spare_.empty() && !piece.draws) {
                if (spare_.back().size() >= count) piece.draws = std::move(spare_.back());
                spare_.pop_back();
            }
            if (!piece.draws) piece.draws = Draws(count);
            random_.next(piece.draws.data(), count);
            draws = piece.draws.data();
            log_.push_back(std::move(piece));
            logged_ += n;
        }
        for (Field& f : fields_) {
            PreparedBlock& b = *f.block;
            f.starts.emplace_back(ordinal, b.runs);
            const std::int32_t* own = nullptr;
            const std::size_t per = b.signal->drawsPerValue();
            if (per > 0 && per == drawsPerPass_) {
                own = draws;
            } else if (per > 0) {
                scratch_.resize(n * per);
                for (std::size_t q = 0; q < n; ++q)
                    std::memcpy(scratch_.data() + q * per, draws + q * drawsPerPass_ + f.drawAt, per * sizeof(std::int32_t));
                own = scratch_.data();
            }
            f.writer->write(b.runs, n, own, first + f.offset, stride);  // all fit: see addSignalPatches
            b.runs += passes;
        }
    }
    // Its segments name their own sources (Values).
    Extended valueAt(std::uint64_t, std::size_t) const override { return -1; }

private:
    // One field's value in a copied pass.
    class Values : public PassPatch {
    public:
        Values(const SignalFields& all, std::size_t field) : all_(all), field_(field) {}
        void patch(unsigned char*, std::size_t, std::uint64_t, std::uint64_t) override {}
        Extended valueAt(std::uint64_t ordinal, std::size_t) const override { return all_.valueOf(field_, ordinal); }

    private:
        const SignalFields& all_;
        std::size_t field_;
    };
    friend class Values;

    Extended valueOf(std::size_t field, std::uint64_t ordinal) const {
        const Field& f = fields_[field];
        auto at = std::upper_bound(f.starts.begin(), f.starts.end(), ordinal,
                                   [](std::uint64_t o, const std::pair<std::uint64_t, std::uint64_t>& s) { return o < s.first; });
        if (at == f.starts.begin()) return -1;
        --at;
        const std::uint64_t k = at->second + (ordinal - at->first);
        const SignalKernel& s = *f.block->signal;
        if (!s.noisy()) return s.value(k);
        for (auto p = log_.rbegin(); p != log_.rend(); ++p)
            if (ordinal >= p->ordinal && ordinal - p->ordinal < p->passes)
                return s.value(k, p->draws.data() + std::size_t(ordinal - p->ordinal) * drawsPerPass_ + f.drawAt);
        return -1;
    }

    RandomSequence& random_;
    std::size_t keptPasses_;
    std::vector<Field> fields_;
    std::size_t drawsPerPass_ = 0;
    // Room for draws that is not cleared as it is made: every value is drawn into it.
    class Draws {
    public:
        Draws() = default;
        explicit Draws(std::size_t n) : data_(new std::int32_t[n]), size_(n) {}
        std::int32_t* data() const { return data_.get(); }
        std::size_t size() const { return size_; }
        explicit operator bool() const { return data_ != nullptr; }

    private:
        std::unique_ptr<std::int32_t[]> data_;
        std::size_t size_ = 0;
    };
    struct Piece {
        std::uint64_t ordinal;  // of its first pass
        std::size_t passes;
        Draws draws;
    };
    std::deque<Piece> log_;
    std::size_t logged_ = 0;  // the passes of log_
    std::vector<Draws> spare_;
    std::vector<std::int32_t> scratch_;
};

// The passes of an inner cycle in every copied pass of the outer one: the
// inner pattern's patches write them again, outer pass after outer pass (see
// pass_copy.h). Its own segment in the outer pattern is a copy, not Patched.
class InnerPasses : public PassPatch {
public:
    InnerPasses(std::shared_ptr<const Pattern> inner, std::size_t offset, std::uint64_t passes,
                std::uint64_t ordinal)
        : inner_(std::move(inner)), offset_(offset), passes_(passes), ordinal_(ordinal) {}

    void patch(unsigned char* first, std::size_t stride, std::uint64_t passes, std::uint64_t ordinal) override {
        if (passes_ == 1) {
            // One inner pass an outer pass: all of them at the outer stride at once.
            for (const std::shared_ptr<PassPatch>& p : inner_->patches)
                p->patch(first + offset_, stride, passes, ordinal_ + ordinal);
            return;
        }
        // The outer pass q holds the inner passes ordinal_ + (ordinal + q) *
        // passes_ and on: one run of each inner patch's calls.
        const std::size_t size = inner_->pass.size();
        for (const std::shared_ptr<PassPatch>& p : inner_->patches)
            p->patchRuns(first + offset_, size, passes_, stride, passes, ordinal_ + ordinal * passes_);
    }
    Extended valueAt(std::uint64_t, std::size_t) const override { return -1; }

private:
    std::shared_ptr<const Pattern> inner_;
    std::size_t offset_;
    std::uint64_t passes_, ordinal_;
};

// The index of the segment of the pass that block `block` writes (the
// segments' count when it writes nothing there), and where it ends.
std::size_t segmentOf(const Pattern& pass, int block, std::size_t& end) {
    std::size_t k = 0;
    while (k < pass.segments.size() && pass.segments[k].block != block) ++k;
    // A segment ends where the next begins, the last one at the end of the pass. `end` is left as
    // it was when the block has no segment.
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
        if (passes > 0 && !b.counter->fitsAll(b.runs, b.runs + passes - 1)) return false;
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

bool addBitCounterPatches(Program& program, const CycleCopy& cycle, Pattern& pass) {
    for (const int index : cycle.bitCounted) {
        PreparedBlock& b = program.blocks[std::size_t(index)];
        if (b.outOfLimits || b.bitRunBlock < 0) continue;
        std::size_t end = 0;
        const std::size_t k = segmentOf(pass, b.bitRunBlock, end);
        if (k == pass.segments.size()) return false;
        const Segment& s = pass.segments[k];
        // The run's bytes as one text segment of their own.
        if (s.pattern || s.source.kind != ValueSource::Kind::Text || (end - s.start) * 8 != b.bitRunBits) return false;
        pass.patches.push_back(std::make_shared<BitCounterField>(b, std::uint64_t(s.start) * 8 + b.bitOffset));
    }
    return true;
}

bool addSignalPatches(Program& program, CycleCopy& cycle, Pattern& pass, RandomSequence& random,
                      std::size_t bufferBytes) {
    auto fields = std::make_shared<SignalFields>(random, bufferBytes / std::max<std::size_t>(pass.pass.size(), 1) + 1);
    cycle.signalWriters.resize(cycle.signals.size());
    for (std::size_t n = 0; n < cycle.signals.size(); ++n) {
        PreparedBlock& b = program.blocks[std::size_t(cycle.signals[n])];
        // A signal stopped for its limits writes and draws nothing any more.
        if (b.outOfLimits) continue;
        if (!b.signal->alwaysFits() || (b.signal->noisy() && !cycle.drawn.empty())) return false;
        std::size_t end = 0;
        const std::size_t k = segmentOf(pass, b.index, end);
        if (k == pass.segments.size()) return false;
        Segment& s = pass.segments[k];
        if (s.pattern || s.source.kind != ValueSource::Kind::Constant || end - s.start != std::size_t(b.row->width))
            return false;
        std::shared_ptr<const SignalWriter>& writer = cycle.signalWriters[n];
        if (!writer) writer = std::make_shared<const SignalWriter>(*b.signal, *b.row);
        s.source = ValueSource::patched(fields->add(b, s.start, writer));
    }
    pass.patches.push_back(std::move(fields));
    return true;
}

CycleCopies::CycleCopies(const Program& program) : slot_(program.steps.size()), cycles_(1) {
    for (std::size_t i = 0; i < program.steps.size(); ++i) {
        if (program.steps[i].kind != RunStep::Kind::CycleBegin) continue;
        slot_[i] = std::uint32_t(cycles_.size());
        cycles_.emplace_back();
    }
}

void patchedInInnermost(CycleCopies& copies, const std::vector<std::size_t>& open, int block) {
    for (std::size_t k = 0; k + 1 < open.size(); ++k) {
        CycleCopy& c = copies[open[k]];
        const int child = int(open[k + 1]);
        if (std::find(c.inner.begin(), c.inner.end(), child) == c.inner.end()) c.inner.push_back(child);
        c.nestedCounted.push_back(block);
    }
}

CycleCopies cycleCopies(const Program& program, bool seeded) {
    CycleCopies copies(program);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < program.steps.size(); ++i) {
        const RunStep& step = program.steps[i];
        switch (step.kind) {
        case RunStep::Kind::CycleBegin:
            copies[i].allowed = true;
            if (!open.empty()) copies[open.back()].withCycles = true;
            open.push_back(i);
            break;
        case RunStep::Kind::CycleEnd:
            if (!open.empty()) open.pop_back();
            break;
        case RunStep::Kind::Data: {
            const PreparedBlock& b = program.blocks[std::size_t(step.match)];
            if (!b.method) break;
            // Bit fields: fixed values and iterations write the same bits on
            // every pass; a counter's are patched into each copy by the cycle
            // right around it; random ones are drawn pass by pass.
            if (b.bits != 0) {
                for (std::size_t k = 0; k < open.size(); ++k) {
                    if (*b.method == FillMethod::Counter && k + 1 == open.size())
                        copies[open[k]].bitCounted.push_back(step.match);
                    else if (*b.method == FillMethod::Counter || *b.method == FillMethod::Random)
                        copies[open[k]].allowed = false;
                }
                break;
            }
            // What a method's bytes do from pass to pass: every method says
            // (a new one too), so that no pass is copied that would differ.
            switch (*b.method) {
            case FillMethod::Fixed:
            case FillMethod::Iteration:
            case FillMethod::Symbols: break;  // the same bytes on every pass
            case FillMethod::Checksum:
            case FillMethod::Length:
                // The same bytes on every pass where those of their range
                // are; a checksum over bytes that a patch changes is patched
                // itself, after them (ComputedRun::addPassPatch).
                for (const std::size_t k : open) copies[k].computed = true;
                break;
            case FillMethod::Counter:
                // Another value on every pass: the cycle right around it
                // patches it into each copy, the cycles around that one
                // patch that cycle's passes in turn.
                if (open.empty()) break;
                copies[open.back()].counted.push_back(step.match);
                patchedInInnermost(copies, open, step.match);
                break;
            case FillMethod::Function:
                // Another value on every pass, and noise drawn on every pass:
                // the cycle right around it patches them into each copy.
                for (std::size_t k = 0; k < open.size(); ++k) {
                    if (k + 1 == open.size())
                        copies[open[k]].signals.push_back(step.match);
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
                    else if (!b.row && k + 1 == open.size())
                        c.texts.push_back(step.match);
                    else
                        c.allowed = false;
                }
                break;
            }
            break;
        }
        }
    }
    // The cycles inside one whose passes may be copied with regions keep
    // what their regions need.
    for (CycleCopy& c : copies) {
        // Texts go with nothing else that changes.
        if (!c.texts.empty() && (c.withCycles || c.clock || !c.drawn.empty() || !c.counted.empty() || !c.bitCounted.empty() ||
                                 !c.signals.empty() || c.computed))
            c.allowed = false;
    }
    for (CycleCopy& c : copies) {
        c.runsAtStart.assign(c.nestedCounted.size(), 0);
        if (c.allowed && !c.clock)
            for (const int child : c.inner) copies[std::size_t(child)].nested = true;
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
        // Both sums are taken before this block raises them, so they are the places of its first
        // value.
        RandomFields::Field f{0, b.row, std::size_t(count), isZeroByte(b), drawn, draws};
        drawn += f.count;
        // A kept value takes at least one byte, so a larger count cannot be in the pass. This is
        // also the one bound on a terminator's count, which has no segment to compare with.
        if (count > pass.pass.size()) return nullptr;
        if (!f.zero) {
            std::size_t end = 0;
            const std::size_t k = segmentOf(pass, b.index, end);
            if (k == pass.segments.size()) return nullptr;
            const Segment& s = pass.segments[k];
            // The drawBase must equal the sum so far: this proves that the pass drew its blocks in
            // the order the patch will.
            if (s.pattern || s.source.kind != ValueSource::Kind::Drawn || s.source.drawBase != draws ||
                end - s.start != f.count * std::size_t(b.row->width))
                return nullptr;
            f.offset = s.start;
            draws += f.count;
        }
        fields.push_back(f);
    }
    // A pass with draws from elsewhere would put the patch's values out of step with the output's
    // draws.
    if (draws != pass.drawsPerPass) return nullptr;
    return std::make_shared<RandomFields>(std::move(fields), random, out);
}

std::vector<FixedRun> fixedRuns(Program& program, const std::vector<std::uint8_t>* hooks) {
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
            if (hooks && j > i && ((*hooks)[j] & ComputedRun::kEnters)) break;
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
            if (hooks && ((*hooks)[j - 1] & ComputedRun::kFinishes)) break;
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
    : writer_(writer),
      program_(program),
      computed_(writer.computed()),
      copies_(cycleCopies(program, writer.random().seeded())) {
    // A manifest describes every value with its pass numbers: every pass is run.
    if (!copying || writer.manifest()) copies_.reset();
    if (copying) runs_ = fixedRuns(program, computed_ ? &computed_->hooks() : nullptr);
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
    if (!c.texts.empty()) return textPasses(c, remaining);
    if (c.clock && std::time(nullptr) != c.second) return Outcome::Written;
    if (!c.pattern || !out.holdsPattern(c.passStart, *c.pattern)) {
        c.pattern = makePattern(begin, c, remaining);
        c.ordinal = 0;
        if (c.nested && c.passStart == c.enteredAt) {
            c.regionPattern = c.pattern;
            c.regionCopies = 0;
        }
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
            if (c.nested && c.pattern == c.regionPattern) c.regionCopies += n;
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

std::shared_ptr<Pattern> PassCopier::makePattern(std::int64_t begin, CycleCopy& c, std::int32_t remaining) {
    VerifiedOutput& out = writer_.out();
    // The inner cycles whose values change: each a region of passes all
    // written by one pattern in this pass, or the pass is not copied.
    std::vector<PassRegion> regions;
    for (const int child : c.inner) {
        const RunStep& step = program_.steps[std::size_t(child)];
        if (step.count <= 0) continue;  // it writes nothing
        const CycleCopy& ch = copies_[std::size_t(child)];
        if (!ch.nested || !ch.regionPattern || ch.enteredAt < c.passStart ||
            ch.regionCopies + 1 != std::uint64_t(step.count))
            return nullptr;
        // Passes that do not differ are copies of a fixed pattern as they are.
        if (ch.regionPattern->fixed()) continue;
        regions.push_back({ch.enteredAt, ch.regionPattern, std::uint64_t(step.count), ch.regionCopies});
    }
    // A computed field's patch knows the bytes that patches change, not those
    // of inner passes copied again: such a pass is run.
    if (!regions.empty() && c.computed) return nullptr;
    std::shared_ptr<Pattern> p = out.capturePattern(c.passStart, !c.drawn.empty(), regions);
    if (!p) return nullptr;
    if (!c.drawn.empty()) {
        std::shared_ptr<PassPatch> patch = randomPatch(program_, c, *p, writer_.random().sequence(), out);
        if (!patch) return nullptr;
        p->patches.push_back(std::move(patch));
    }
    if (!c.counted.empty() && !addCounterPatches(program_, c, *p, std::uint64_t(remaining))) return nullptr;
    // A checksum's patch sees the bytes of Patched and Drawn segments change,
    // not the bits a bit-field counter patches into a run's text segment.
    if (!c.bitCounted.empty() && (c.computed || !addBitCounterPatches(program_, c, *p))) return nullptr;
    if (!c.signals.empty() && !addSignalPatches(program_, c, *p, writer_.random().sequence(), out.capacity()))
        return nullptr;
    if (computed_ && !computed_->addPassPatch(begin, c.passStart, *p)) return nullptr;
    if (!regions.empty()) {
        // Every value the copies give the counters inside must fit their types
        // (a carrying counter's values are not monotone: each range is checked).
        for (std::size_t k = 0; k < c.nestedCounted.size(); ++k) {
            const PreparedBlock& b = program_.blocks[std::size_t(c.nestedCounted[k])];
            if (b.outOfLimits) continue;
            const std::uint64_t perPass = b.runs - c.runsAtStart[k];
            if (perPass > 0 && remaining > 0 && !b.counter->fitsAll(b.runs, b.runs + perPass * std::uint64_t(remaining) - 1))
                return nullptr;
        }
        for (const PassRegion& r : regions)
            p->patches.push_back(std::make_shared<InnerPasses>(r.pattern, std::size_t(r.from - c.passStart),
                                                               r.passes, r.ordinal));
    }
    return p;
}

namespace {

// A pass of texts as pieces: bytes that stay, and the texts of each block.
struct TextPiece {
    std::size_t from = 0, size = 0;  // bytes of the pattern's pass
    std::size_t texts = 0;           // or a block's texts
    bool terminated = false;
};
// The bytes that stay are copied kTextShort bytes at a time when no more.
constexpr std::size_t kTextShort = 16;

// `passes` passes from `at` on, their texts from `slots` (randomTextSlots) in
// order, the length of each pass's texts of a block into `lengths`; returns
// the end of the last pass. Every piece is copied in whole stores: the bytes
// a store writes past its piece are the next one's, or past the last pass in
// the room the caller keeps (kTextSlot bytes). Nothing here calls out, so
// the cursors stay in registers.
__attribute__((noinline)) unsigned char* writeTextPasses(unsigned char* at, const TextPiece* pieces, std::size_t count, std::size_t passes,
                               const unsigned char* stay, const unsigned char* slots, std::uint32_t*& lengths) {
    std::uint32_t* length = lengths;
    for (std::size_t q = 0; q < passes; ++q) {
        for (const TextPiece* piece = pieces; piece != pieces + count; ++piece) {
            if (piece->texts == 0) {
                if (piece->size <= kTextShort)
                    std::memcpy(at, stay + piece->from, kTextShort);
                else
                    std::memcpy(at, stay + piece->from, piece->size);
                at += piece->size;
                continue;
            }
            unsigned char* const first = at;
            const std::size_t terminator = piece->terminated ? 1 : 0;
            for (std::size_t t = 0; t < piece->texts; ++t, slots += kTextSlot) {
                const std::size_t size = slots[0];
                std::memcpy(at, slots + kTextSlotEnd - size, kTextSlot);
                at += size + terminator;
            }
            *length++ = std::uint32_t(at - first);
        }
    }
    lengths = length;
    return at;
}

// writeTextPasses with each text made where it goes by randomText, from
// `draws` in order (the plain kernels: a slot costs more than it saves then).
__attribute__((noinline)) unsigned char* writeTextPassesOneByOne(unsigned char* at, const TextPiece* pieces,
                                                                 std::size_t count, std::size_t passes,
                                                                 const unsigned char* stay, const std::int32_t* draws,
                                                                 std::uint32_t*& lengths) {
    static_assert(kRandomTextRoom + 1 <= kTextShort);
    std::uint32_t* length = lengths;
    for (std::size_t q = 0; q < passes; ++q) {
        for (const TextPiece* piece = pieces; piece != pieces + count; ++piece) {
            if (piece->texts == 0) {
                if (piece->size <= kTextShort)
                    std::memcpy(at, stay + piece->from, kTextShort);
                else
                    std::memcpy(at, stay + piece->from, piece->size);
                at += piece->size;
                continue;
            }
            unsigned char* const first = at;
            for (std::size_t t = 0; t < piece->texts; ++t) {
                at += randomText(*draws++, reinterpret_cast<char*>(at));
                if (piece->terminated) *at++ = '\0';
            }
            *length++ = std::uint32_t(at - first);
        }
    }
    lengths = length;
    return at;
}

// writeTextPasses for the passes of one text between at most kTextShort
// bytes that stay before it and after it (either may be none), the bytes
// that stay held in registers. `tailInSlots`: the slots hold the terminator
// and the bytes after the text already (randomTextSlots' `last`).
__attribute__((noinline)) unsigned char* writeOneTextPasses(unsigned char* at, const unsigned char* head,
                                                            std::size_t headSize, const unsigned char* tail,
                                                            std::size_t tailSize, std::size_t terminator,
                                                            bool tailInSlots, std::size_t passes,
                                                            const unsigned char* slots, std::uint32_t*& lengths) {
    unsigned char before[kTextShort], after[kTextShort];
    std::memcpy(before, head, kTextShort);
    std::memcpy(after, tail, kTextShort);
    std::uint32_t* length = lengths;
    if (tailInSlots) {
        const std::size_t more = terminator + tailSize;
        for (std::size_t q = 0; q < passes; ++q, slots += kTextSlot) {
            std::memcpy(at, before, kTextShort);
            at += headSize;
            const std::size_t size = slots[0];
            std::memcpy(at, slots + kTextSlotEnd - size, kTextSlot);
            *length++ = std::uint32_t(size + terminator);
            at += size + more;
        }
        lengths = length;
        return at;
    }
    for (std::size_t q = 0; q < passes; ++q, slots += kTextSlot) {
        std::memcpy(at, before, kTextShort);
        at += headSize;
        const std::size_t size = slots[0];
        std::memcpy(at, slots + kTextSlotEnd - size, kTextSlot);
        at += size + terminator;
        *length++ = std::uint32_t(size + terminator);
        std::memcpy(at, after, kTextShort);
        at += tailSize;
    }
    lengths = length;
    return at;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VERTULAN_PASS_SHUFFLES 1
// writeOneTextPasses for passes of at most 16 bytes whose bytes after the
// text are in the slots (`tailInSlots`): each pass put together in one
// register, the head's bytes and the slot's shuffled behind them, one store.
// Only where the slots are made with AVX-512 (randomTextSlotsInVectors).
__attribute__((target("avx512f,avx512bw,avx512vl"), noinline)) unsigned char* writeShortTextPasses(
    unsigned char* at, const unsigned char* head, std::size_t headSize, std::size_t terminator, std::size_t tailSize,
    std::size_t passes, const unsigned char* slots, std::uint32_t*& lengths) {
    // For each length n, where each byte of the pass comes from in the slot
    // (0x80: from the head).
    alignas(16) unsigned char shuffles[kRandomTextMax + 1][16];
    for (std::size_t n = 0; n <= kRandomTextMax; ++n)
        for (std::size_t j = 0; j < 16; ++j)
            shuffles[n][j] = j >= headSize && j < headSize + n + 4 ? static_cast<unsigned char>(kTextSlotEnd - n + (j - headSize))
                                                                  : 0x80;
    unsigned char before[16] = {};
    std::memcpy(before, head, headSize);
    const __m128i headBytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(before));
    const std::size_t more = headSize + terminator + tailSize;
    std::uint32_t* length = lengths;
    for (std::size_t q = 0; q < passes; ++q, slots += kTextSlot) {
        const std::size_t size = slots[0];
        const __m128i slot = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slots));
        const __m128i pass = _mm_or_si128(
            headBytes, _mm_shuffle_epi8(slot, _mm_load_si128(reinterpret_cast<const __m128i*>(shuffles[size]))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), pass);
        length[q] = std::uint32_t(size + terminator);
        at += size + more;
    }
    lengths = length + passes;
    return at;
}
#endif

}  // namespace

Outcome PassCopier::textPasses(CycleCopy& c, std::int32_t& remaining) {
    VerifiedOutput& out = writer_.out();
    using Piece = TextPiece;
    std::shared_ptr<Pattern> p = out.capturePattern(c.passStart);
    if (!p) return Outcome::Written;
    std::vector<Piece> pieces;
    std::size_t fixedBytes = 0, drawsPerPass = 0, most = 0;
    std::size_t next = 0;  // the next text block of c.texts
    for (std::size_t k = 0; k < p->segments.size(); ++k) {
        const Segment& s = p->segments[k];
        const std::size_t end = k + 1 < p->segments.size() ? p->segments[k + 1].start : p->pass.size();
        while (next < c.texts.size() && loopCount(program_.blocks[std::size_t(c.texts[next])].a) == 0) ++next;
        if (next < c.texts.size() && s.block == program_.blocks[std::size_t(c.texts[next])].index) {
            const PreparedBlock& b = program_.blocks[std::size_t(c.texts[next])];
            if (b.outOfLimits || s.pattern || s.source.kind != ValueSource::Kind::Text) return Outcome::Written;
            Piece t;
            t.texts = std::size_t(loopCount(b.a));
            t.terminated = writer_.terminated(b);
            // Far more texts than a buffer holds: the block writes them.
            if (t.texts > VerifiedOutput::kDefaultCapacity) return Outcome::Written;
            drawsPerPass += t.texts;
            most += t.texts * (kRandomTextMax + (t.terminated ? 1 : 0));
            p->varying.push_back(k);
            pieces.push_back(t);
            ++next;
            continue;
        }
        // Bytes that stay: values, and copies of runs of fixed values.
        if (s.pattern && !s.pattern->fixed()) return Outcome::Written;
        if (!pieces.empty() && pieces.back().texts == 0 && pieces.back().from + pieces.back().size == s.start)
            pieces.back().size += end - s.start;
        else
            pieces.push_back({s.start, end - s.start, 0, false});
        fixedBytes += end - s.start;
    }
    while (next < c.texts.size() && loopCount(program_.blocks[std::size_t(c.texts[next])].a) == 0) ++next;
    if (next != c.texts.size() || p->varying.empty()) return Outcome::Written;
    most += fixedBytes;
    // Passes that would fill much of a buffer run as they are.
    if (most > out.capacity() / 4) return Outcome::Written;
    const std::shared_ptr<const Pattern> pattern = std::move(p);
    // The bytes that stay, with room to copy short pieces kShort bytes at a
    // time; the bytes a piece writes past its end are the next piece's, or
    // past the last pass, within the room kept for that.
    constexpr std::size_t kShort = kTextShort;
    static_assert(kShort >= kTextSlot);
    std::vector<unsigned char> stay(pattern->pass.size() + kShort);
    std::memcpy(stay.data(), pattern->pass.data(), pattern->pass.size());
    // One text between short pieces that stay (or none): the common frame.
    std::size_t text = 0;
    while (pieces[text].texts == 0) ++text;
    const bool oneText = pieces[text].texts == 1 && pieces.size() - text <= 2 && text <= 1 &&
                         (text == 0 || pieces[0].size <= kShort) &&
                         (text + 1 == pieces.size() || (pieces[text + 1].texts == 0 && pieces[text + 1].size <= kShort));
    const std::size_t headFrom = text == 0 ? 0 : pieces[0].from, headSize = text == 0 ? 0 : pieces[0].size;
    const std::size_t tailFrom = text + 1 == pieces.size() ? 0 : pieces[text + 1].from;
    const std::size_t tailSize = text + 1 == pieces.size() ? 0 : pieces[text + 1].size;
    const std::size_t terminator = pieces[text].terminated ? 1 : 0;
    // A terminator and at most three bytes after the text, or four without
    // one, go into the slots' last word: one store a pass fewer.
    const bool tailInSlots = oneText && terminator + tailSize <= 4;
#ifdef VERTULAN_PASS_SHUFFLES
    const bool shortPasses = tailInSlots && headSize + kRandomTextMax + terminator + tailSize <= 16;
#else
    const bool shortPasses = false;
#endif
    std::uint32_t last = 0;
    if (tailInSlots) {
        unsigned char word[4] = {};
        std::memcpy(word + terminator, stay.data() + tailFrom, tailSize);
        std::memcpy(&last, word, 4);
    }
    const bool slotted = randomTextSlotsInVectors();
    const bool inRegisters = shortPasses && randomTextPassesInVectors();
    RandomSequence& random = writer_.random().sequence();
    // Passes whose texts fill some 256 slots (4 KiB) at a time, at least one.
    const std::size_t groupPasses = std::max<std::size_t>(1, 256 / drawsPerPass);
    textSlots_.resize((groupPasses * drawsPerPass + 1) * kTextSlot);
    // The draws of many passes at once, the same number each time (some
    // 33000: sixteen stretches of 2080, whose starts the sequence keeps),
    // whatever the room of each buffer; the last draws only what is left.
    // `before` is the sequence as it was before them: passes that stop
    // copying leave it after the draws they took, for the passes that run.
    const std::size_t reservoirPasses = std::max<std::size_t>(1, 16 * 2080 / drawsPerPass);
    std::size_t undrawn = std::size_t(remaining), held = 0, taken = 0;
    std::optional<RandomSequence> before;
    auto giveBack = [&] {
        if (taken == held) return;
        random = *before;
        textDraws_.resize(taken * drawsPerPass);
        random.draw3(textDraws_.data(), textDraws_.size());
        held = taken;
    };
    while (remaining > 0) {
        // Near the size cap the passes run, and the one that meets it fails as it always did.
        if (out.maxFileSize() - out.position() < std::int64_t(most)) {
            giveBack();
            break;
        }
        const std::size_t room = out.room();
        const std::size_t n = room > kShort ? std::min<std::size_t>(std::size_t(remaining), (room - kShort) / most) : 0;
        if (n == 0) {
            const Room r = out.ensureRoom(most + kShort);
            if (r == Room::FlushFailed) {
                giveBack();
                writer_.reportFailure(out.failure());
                return Outcome::Failed;
            }
            if (r != Room::Flushed) {
                giveBack();
                break;
            }
            if (writer_.service(true)) {
                giveBack();
                return Outcome::Cancelled;
            }
            continue;
        }
        out.beginVaryingPasses(pattern);
        std::vector<std::uint32_t>& lengths = out.varyingLengths();
        const std::size_t firstLength = lengths.size();
        lengths.resize(firstLength + n * pattern->varying.size());
        std::uint32_t* length = lengths.data() + firstLength;
        // The texts of a group of passes at a time, each copied whole from its slot.
        unsigned char* const begin = out.cursor();
        unsigned char* const limit = begin + room;
        unsigned char* at = begin;
        for (std::size_t q = 0; q < n;) {
            if (taken == held) {
                before = random;
                held = std::min(reservoirPasses, undrawn);
                taken = 0;
                undrawn -= held;
                textDraws_.resize(held * drawsPerPass);
                random.draw3(textDraws_.data(), textDraws_.size());
            }
            // Passes written from the kernel's registers need no slots: as many as the draws held allow.
            const std::size_t passes = std::min({inRegisters ? n - q : groupPasses, n - q, held - taken});
            const std::int32_t* const draws = textDraws_.data() + taken * drawsPerPass;
            if (!slotted) {
                at = writeTextPassesOneByOne(at, pieces.data(), pieces.size(), passes, stay.data(), draws, length);
            } else if (inRegisters) {
                // Sixteen passes at a time from the kernel's registers, the rest from slots.
                const std::size_t done = randomTextPasses(draws, passes, at, limit, stay.data() + headFrom, headSize,
                                                          terminator, tailSize, last, length);
                // The rest (fewer than 16) through the slots, groupPasses at most at a time.
                for (std::size_t from = done; from < passes;) {
                    const std::size_t some = std::min(groupPasses, passes - from);
                    randomTextSlots(draws + from, some, textSlots_.data(), last);
                    at = writeShortTextPasses(at, stay.data() + headFrom, headSize, terminator, tailSize, some,
                                              textSlots_.data(), length);
                    from += some;
                }
            } else {
                randomTextSlots(draws, passes * drawsPerPass, textSlots_.data(), oneText ? last : 0);
                if (shortPasses)
                    at = writeShortTextPasses(at, stay.data() + headFrom, headSize, terminator, tailSize, passes,
                                              textSlots_.data(), length);
                else if (oneText)
                    at = writeOneTextPasses(at, stay.data() + headFrom, headSize, stay.data() + tailFrom, tailSize,
                                            terminator, tailInSlots, passes, textSlots_.data(), length);
                else
                    at = writeTextPasses(at, pieces.data(), pieces.size(), passes, stay.data(), textSlots_.data(),
                                         length);
            }
            q += passes;
            taken += passes;
        }
        out.advance(std::size_t(at - begin));
        remaining -= std::int32_t(n);
        copied_ += n;
    }
    return Outcome::Written;
}

void PassCopier::lastPassOfRegion(std::int64_t begin) {
    CycleCopy& c = copies_[std::size_t(begin)];
    const RunStep& step = program_.steps[std::size_t(begin)];
    // A cycle of more passes made its pattern when its first pass ended.
    if (step.count != 1 || !c.allowed || c.passStart != c.enteredAt || writer_.reports() != c.reportsAtStart ||
        writer_.out().position() == c.passStart)
        return;
    if (c.clock && std::time(nullptr) != c.second) return;
    c.regionPattern = makePattern(begin, c, 0);
    c.regionCopies = 0;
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
