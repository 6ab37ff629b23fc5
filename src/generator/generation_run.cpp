#include "generator/generation_run.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <vector>

#include "algorithm/algorithm_file.h"
#include "core/cp1251.h"
#include "core/path_text.h"
#include "generator/fraction_run.h"
#include "generator/pass_copy.h"
#include "generator/program.h"
#include "generator/random_sequence.h"
#include "generator/text_run.h"
#include "output/crc32.h"
#include "output/output_target.h"
#include "output/value_codec.h"
#include "output/verified_output.h"

namespace vertulan {

static_assert(std::endian::native == std::endian::little, "the writer stores values in host byte order");

namespace {

using Int128 = __int128;
using Clock = std::chrono::steady_clock;

// The extended value nearest to 1/255 (bytes 81 80 80 80 80 80 80 80 F7 3F).
const Extended kOneIn255 = 1.0L / 255.0L;

// Within this many values the random fill looks at the clock once.
constexpr std::uint64_t kClockEvery = 1024;

// A random value of a text block: reduced below 256 by repeated products
// with 1/255 when positive, then its 32-bit magnitude in decimal digits
// (-2147483648 keeps its sign).
std::size_t randomText(std::int32_t r, char* out) {
    Extended v = Extended(r);
    while (v > 255) v = v * kOneIn255;
    std::int32_t t = std::int32_t(std::trunc(v));
    if (t < 0 && t != std::numeric_limits<std::int32_t>::min()) t = -t;
    return std::size_t(std::to_chars(out, out + 16, t).ptr - out);
}

int percentOf(Extended part, Extended whole) {
    if (whole == 0 || std::isnan(part) || std::isnan(whole)) return -1;
    const Extended p = std::trunc(part * 100 / whole);
    if (!(p > 0)) return 0;
    if (p > 100) return 100;
    return int(p);
}

// The block bar of a counted block after value k: k * 100 / count, with the
// count as stored (it may be fractional).
int countBar(std::uint64_t k, Extended count) { return std::max(0, percentOf(Extended(k), count)); }

enum class Outcome { Written, Skipped, Failed, Cancelled };

class Engine {
public:
    Engine(GenerationRun& run, const RunOptions& options, RunHost& host, VerifiedOutput& out,
           std::chrono::nanoseconds interval)
        : run_(run), options_(options), host_(host), out_(out), interval_(interval), random_(options.seed) {}

    bool errorReported = false;
    int blockBar = 0, fileBar = 0;
    std::string shownPath;  // the output name as messages show it

    void report(const Message& m) {
        errorReported = true;
        ++reports_;
        host_.showMessage(m);
    }
    // How many messages the run has shown so far.
    std::uint64_t reports() const { return reports_; }

    // Reports a write that did not verify (a mismatch first as its own
    // message) and closes the file.
    void reportFailure(const WriteFailure& f) {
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
        if (!force && interval_.count() > 0 && --untilClock_ > 0) return run_.cancelRequested();
        untilClock_ = kServiceEvery;
        const auto now = Clock::now();
        if (force || interval_.count() <= 0 || now - lastService_ >= interval_) {
            lastService_ = now;
            publish();
            host_.processPending();
        }
        return run_.cancelRequested();
    }

    Outcome writeBlock(PreparedBlock& b);

    // A pass of a cycle begins.
    // Where it began is kept in every mode: a pass that writes nothing ends
    // its cycle at once even where passes are never copied.
    void passBegins(CycleCopy& c) {
        c.passStart = out_.position();
        c.reportsAtStart = reports_;
        if (c.allowed && c.clock) c.second = std::time(nullptr);
    }
    // A pass of a cycle ended with `remaining` passes still to run: when it
    // showed nothing and is the pattern of every later pass, as many of them
    // as can be are copied instead of run.
    Outcome copyPasses(CycleCopy& c, std::int32_t& remaining);
    std::uint64_t copied = 0;  // passes copied so far
    // Every value and text written is described there too.
    void setManifest(ManifestSink* manifest) { manifest_ = manifest; }

    // Writes a run of fixed numbers at once when it fits the buffer as it is;
    // false when its blocks are to be written one by one.
    bool fixedRun(const FixedRun& run);
    void setProgram(Program& program) { program_ = &program; }

    // A text of no block (the CRC texts): written or not, never reported.
    bool writeRawText(std::string_view text) { return writeText(-1, text.data(), text.size(), false); }

private:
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

    enum class Put { Ok, NewSegment, Stop };
    Put makeRoom(std::size_t width, int block, Extended value);
    bool writeText(int block, const char* data, std::size_t size, bool reportFailures);

    Outcome fixed(PreparedBlock& b);
    Outcome counter(PreparedBlock& b);
    Outcome signal(PreparedBlock& b);
    Outcome iteration(PreparedBlock& b);
    template <int W, bool BigEndian>
    Outcome grid(PreparedBlock& b, const IntegerGrid& g);
    template <bool BigEndian>
    Outcome gridOfWidth(PreparedBlock& b, const IntegerGrid& g);
    Outcome sequence(PreparedBlock& b, Extended n, Extended s, bool ascending);
    Outcome randomNumbers(PreparedBlock& b);
    Outcome repeated(PreparedBlock& b, Extended value, std::uint64_t count, bool followClock);
    Outcome randomTexts(PreparedBlock& b);
    Outcome symbols(PreparedBlock& b);
    bool terminated(const PreparedBlock& b) const { return writesTerminator(b, options_.nullTerminator); }

    GenerationRun& run_;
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
    Program* program_ = nullptr;
};

Engine::Put Engine::makeRoom(std::size_t width, int block, Extended value) {
    switch (out_.ensureRoom(width)) {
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

bool Engine::writeText(int block, const char* data, std::size_t size, bool reportFailures) {
    auto fail = [&](const WriteFailure& f) {
        if (reportFailures) reportFailure(f);
        stop_ = Outcome::Failed;
        return false;
    };
    const WriteFailure mine{false, true, block, -1};
    if (!out_.isOpen() || out_.broken()) return fail(mine);
    if (out_.position() + std::int64_t(size) > out_.maxFileSize()) {
        // The whole text or nothing: what is buffered goes out first.
        if (!out_.flush()) return fail(out_.failure());
        return fail(mine);
    }
    out_.beginSegment(block, nullptr, ValueSource::text());
    if (manifest_) {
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

Outcome Engine::copyPasses(CycleCopy& c, std::int32_t& remaining) {
    if (remaining <= 0 || reports_ != c.reportsAtStart) return Outcome::Written;
    const std::int64_t size = out_.position() - c.passStart;
    // A pass that wrote nothing drew no random value and described nothing:
    // every pass after it would do the same.
    if (size == 0) {
        remaining = 0;
        return Outcome::Written;
    }
    if (!c.allowed) return Outcome::Written;
    if (c.clock && std::time(nullptr) != c.second) return Outcome::Written;
    if (!c.pattern || !out_.holdsPattern(c.passStart, *c.pattern)) {
        std::shared_ptr<Pattern> p = out_.capturePattern(c.passStart, !c.drawn.empty());
        if (p && !c.drawn.empty()) {
            if (std::shared_ptr<PassPatch> patch = randomPatch(*program_, c, *p, random_.sequence(), out_))
                p->patches.push_back(std::move(patch));
            else
                p.reset();
        }
        if (p && !c.counted.empty() && !addCounterPatches(*program_, c, *p, std::uint64_t(remaining))) p.reset();
        c.pattern = std::move(p);
        c.ordinal = 0;
        if (!c.pattern) return Outcome::Written;
    }
    while (remaining > 0) {
        if (c.clock && std::time(nullptr) != c.second) break;
        // Whole passes only up to the size cap: the pass that meets it is run,
        // and fails as it always did.
        const std::int64_t fit = (out_.maxFileSize() - out_.position()) / size;
        if (fit <= 0) break;
        const std::uint64_t n =
            out_.copyPasses(c.pattern, std::min<std::uint64_t>(std::uint64_t(remaining), std::uint64_t(fit)), c.ordinal);
        if (n > 0) {
            remaining -= std::int32_t(n);
            copied += n;
            c.ordinal += n;
            continue;
        }
        const Room r = out_.ensureRoom(std::size_t(size));
        if (r == Room::FlushFailed) {
            reportFailure(out_.failure());
            return Outcome::Failed;
        }
        if (r != Room::Flushed) break;
        if (service(true)) return Outcome::Cancelled;
    }
    return Outcome::Written;
}

bool Engine::fixedRun(const FixedRun& run) {
    if (!run.bytes || out_.room() < run.bytes->pass.size()) return false;
    // Past so many lines of a manifest awaiting their flush, blocks go one by
    // one until the buffer's segments flush it.
    if (manifest_ && manifest_->unverifiedLines() >= ManifestSink::kMaxUnverifiedLines) return false;
    const std::int64_t at = out_.position();
    const unsigned char* bytes = out_.cursor();
    if (out_.copyPasses(run.bytes, 1) != 1) return false;
    if (manifest_) {
        // Each block's value as if it had been written on its own.
        manifest_->verified(out_.verified());
        for (std::size_t k = 0; k < run.blocks.size(); ++k) {
            const Segment& s = run.bytes->segments[k];
            manifest_->numbers(*run.blocks[k], at + std::int64_t(s.start), bytes + s.start, std::size_t(s.row->width));
        }
    }
    return true;
}

Outcome Engine::writeBlock(PreparedBlock& b) {
    if (!b.method) return Outcome::Written;
    if (manifest_) manifest_->setBlock(b);
    // A counter's value that its type cannot hold stops it as a value out of
    // limits stops any block: reported once, skipped from then on.
    if (b.counter && !b.outOfLimits && !b.counter->fits(b.runs)) b.outOfLimits = b.counter->value(b.runs);
    if (b.outOfLimits) {
        // Reported once per run: a cycle around the block skips it silently
        // on its later passes instead of repeating the same message.
        if (!b.limitsReported) {
            // The values still buffered are checked first: a failure among
            // them ends the run before this block is reached.
            if (!out_.flush()) {
                reportFailure(out_.failure());
                return Outcome::Failed;
            }
            report(writeErrorMessage(WriteError::Limits, b.type, "", b.index, *b.outOfLimits));
        }
        b.limitsReported = true;
        return Outcome::Skipped;
    }
    switch (*b.method) {
    case FillMethod::Fixed: return fixed(b);
    case FillMethod::Iteration: return iteration(b);
    case FillMethod::Random: return b.row ? randomNumbers(b) : randomTexts(b);
    case FillMethod::Symbols: return symbols(b);
    case FillMethod::Counter: return counter(b);
    case FillMethod::Function: return signal(b);
    case FillMethod::Checksum:
    case FillMethod::Length: break;  // refused before the run
    }
    return Outcome::Written;
}

Outcome Engine::counter(PreparedBlock& b) {
    const Extended v = b.counter->value(b.runs);
    const std::size_t w = std::size_t(b.row->width);
    if (makeRoom(w, b.index, v) == Put::Stop) return stop_;
    ++b.runs;
    out_.beginSegment(b.index, b.row, ValueSource::constant(v));
    encodeValue(*b.row, v, out_.cursor());
    advance(w);
    return Outcome::Written;
}

// A signal ("Функция"): one value a run of the block, from the kernel of
// function_signal.h at k = the block's earlier runs; a noisy one draws its
// noise's two rand() values from the run's random sequence first. A value
// its type cannot hold stops the block as a value out of limits stops any
// block: its draws are spent, the block is reported once and writes nothing
// from then on (it draws nothing more either).
Outcome Engine::signal(PreparedBlock& b) {
    const SignalKernel& s = *b.signal;
    std::int32_t draws[SignalKernel::kDrawsPerNoisyValue];
    if (s.noisy()) random_.sequence().next(draws, SignalKernel::kDrawsPerNoisyValue);
    const Extended v = s.value(b.runs, draws);
    ++b.runs;
    if (!s.fits(v)) {
        b.outOfLimits = v;
        return writeBlock(b);
    }
    const std::size_t w = std::size_t(b.row->width);
    if (makeRoom(w, b.index, v) == Put::Stop) return stop_;
    out_.beginSegment(b.index, b.row, ValueSource::constant(v));
    encodeValue(*b.row, v, out_.cursor());
    advance(w);
    return Outcome::Written;
}

Outcome Engine::fixed(PreparedBlock& b) {
    const std::size_t w = std::size_t(b.row->width);
    if (makeRoom(w, b.index, b.a) == Put::Stop) return stop_;
    out_.beginSegment(b.index, b.row, ValueSource::constant(b.a));
    if (!b.encoded) {
        encodeValue(*b.row, b.a, b.bytes);
        b.encoded = true;
    }
    std::memcpy(out_.cursor(), b.bytes, w);
    advance(w);
    return Outcome::Written;
}

// The low W bytes of x in the byte order of the row.
template <int W, bool BigEndian>
inline void storeBits(unsigned char* p, std::uint64_t x) {
    if constexpr (BigEndian) {
        const std::uint64_t y = __builtin_bswap64(x);
        std::memcpy(p, reinterpret_cast<const unsigned char*>(&y) + (8 - W), W);
    } else {
        std::memcpy(p, &x, W);
    }
}

template <int W, bool BigEndian>
Outcome Engine::grid(PreparedBlock& b, const IntegerGrid& g) {
    // The values' low bytes are those of the same sums in wrapping 64-bit
    // arithmetic.
    const Int128 begin = g.begin, step = g.step, end = g.end, onGrid = g.onGrid, total = g.total;
    const std::uint64_t stepBits = std::uint64_t(step);
    const Extended denominator = b.b + b.c;
    Span sp = span();
    bool segment = true;
    Int128 k = 0;
    while (k < total) {
        std::size_t room = std::size_t(sp.end - sp.p) / W;
        if (room == 0) {
            commit(sp);
            // The bar of the value written last.
            if (const int bar = percentOf(Extended(g.valueAt(k - 1)), denominator); k > 0 && bar >= 0) blockBar = bar;
            if (makeRoom(W, b.index, Extended(g.valueAt(k))) == Put::Stop) return stop_;
            sp = span();
            segment = true;
            continue;
        }
        if (segment) {
            commit(sp);
            out_.beginSegment(b.index, b.row, ValueSource::sequence(Extended(g.valueAt(k)), Extended(step), Extended(end)));
            segment = false;
        }
        if (k < onGrid) {
            const std::size_t n = std::size_t(std::min<Int128>(Int128(room), onGrid - k));
            std::uint64_t x = std::uint64_t(begin + k * step);
            unsigned char* p = sp.p;
            for (std::size_t i = 0; i < n; ++i, p += W, x += stepBits) storeBits<W, BigEndian>(p, x);
            sp.p = p;
            k += Int128(n);
        } else {
            storeBits<W, BigEndian>(sp.p, std::uint64_t(end));
            sp.p += W;
            ++k;
        }
    }
    commit(sp);
    return Outcome::Written;
}

Outcome Engine::sequence(PreparedBlock& b, Extended n, Extended s, bool up) {
    FractionRun run(n, s, b.b, up);
    const Extended denominator = b.b + b.c;
    const std::size_t w = std::size_t(b.row->width);
    bool any = false;
    Extended last = 0;
    while (run.more()) {
        std::size_t room = out_.room() / w;
        if (room == 0) {
            // The bar of the value written last.
            if (const int bar = percentOf(last, denominator); any && bar >= 0) blockBar = bar;
            if (makeRoom(w, b.index, run.value()) == Put::Stop) return stop_;
            room = out_.room() / w;
        }
        out_.beginSegment(b.index, b.row, ValueSource::sequence(run.n, run.step, run.end));
        const std::size_t k = writeFractions(*b.row, run, out_.cursor(), room, last);
        advance(k * w);
        any = any || k > 0;
    }
    return Outcome::Written;
}

Outcome Engine::iteration(PreparedBlock& b) {
    const Extended s = std::fabs(b.c);
    if (b.a == b.b || !(s > 0)) return Outcome::Written;
    if (const std::optional<IntegerGrid> g = integerGrid(b))
        return b.row->bigEndian ? gridOfWidth<true>(b, *g) : gridOfWidth<false>(b, *g);
    return sequence(b, b.a, s, b.a < b.b);
}

template <bool BigEndian>
Outcome Engine::gridOfWidth(PreparedBlock& b, const IntegerGrid& g) {
    switch (b.row->width) {
    case 1: return grid<1, false>(b, g);
    case 2: return grid<2, BigEndian>(b, g);
    case 4: return grid<4, BigEndian>(b, g);
    default: return grid<8, BigEndian>(b, g);
    }
}

Outcome Engine::repeated(PreparedBlock& b, Extended value, std::uint64_t count, bool followClock) {
    const std::size_t w = std::size_t(b.row->width);
    unsigned char bytes[16];
    encodeValue(*b.row, value, bytes);
    Span s = span();
    bool segment = true;
    std::uint64_t k = 0;
    while (k < count) {
        if (followClock && k % kClockEvery == 0) {
            const Extended now = Extended(random_.clockValue());
            if (now != value) {
                value = now;
                encodeValue(*b.row, value, bytes);
                segment = true;
            }
        }
        if (std::size_t(s.end - s.p) < w) {
            commit(s);
            if (k > 0) blockBar = countBar(k - 1, b.a);
            if (makeRoom(w, b.index, value) == Put::Stop) return stop_;
            s = span();
            segment = true;
        }
        if (segment) {
            commit(s);
            out_.beginSegment(b.index, b.row, ValueSource::constant(value));
            segment = false;
        }
        std::uint64_t n = std::uint64_t(s.end - s.p) / w;
        n = std::min(n, count - k);
        if (followClock) n = std::min(n, kClockEvery - k % kClockEvery);
        unsigned char* p = s.p;
        if (w == 1) {
            std::memset(p, bytes[0], n);
        } else {
            repeatText(std::string_view(reinterpret_cast<const char*>(bytes), w), n, p, std::size_t(n) * w);
        }
        s.p += n * w;
        k += n;
    }
    commit(s);
    return Outcome::Written;
}

Outcome Engine::randomNumbers(PreparedBlock& b) {
    const std::uint64_t count = loopCount(b.a);
    if (count == 0) return Outcome::Written;
    // The terminator writes 0 for every value, but a value is still drawn:
    // with a seed, the blocks after it see the same draws as otherwise.
    const bool zero = kTypes[std::size_t(b.typeIndex)].kind == ValueKind::ZeroByte;
    if (!random_.seeded()) return zero ? repeated(b, 0, count, false) : repeated(b, Extended(random_.clockValue()), count, true);
    RandomSequence& random = random_.sequence();
    DrawLog& draws = out_.draws();
    const std::size_t w = std::size_t(b.row->width);
    std::uint64_t k = 0;
    while (k < count) {
        std::size_t n = std::size_t(std::min<std::uint64_t>(out_.room() / w, count - k));
        std::int32_t first = 0;
        bool drawnFirst = false;
        if (n == 0) {
            // The value that finds the buffer full is drawn before it goes out.
            first = random.draw3();
            drawnFirst = true;
            if (k > 0) blockBar = countBar(k - 1, b.a);
            if (makeRoom(w, b.index, zero ? 0 : Extended(first)) == Put::Stop) return stop_;
            n = std::size_t(std::min<std::uint64_t>(out_.room() / w, count - k));
        }
        out_.beginSegment(b.index, b.row, zero ? ValueSource::constant(0) : ValueSource::drawn(draws.size()));
        if (zero) {
            for (std::size_t i = drawnFirst ? 1 : 0; i < n; ++i) random.draw3();
            std::memset(out_.cursor(), 0, n);
        } else {
            std::int32_t* values = draws.append(n);
            if (drawnFirst) values[0] = first;
            random.draw3(values + (drawnFirst ? 1 : 0), n - (drawnFirst ? 1 : 0));
            encodeDrawn(*b.row, values, n, out_.cursor());
        }
        advance(n * w);
        k += n;
    }
    return Outcome::Written;
}

Outcome Engine::randomTexts(PreparedBlock& b) {
    const std::uint64_t count = loopCount(b.a);
    char text[16];  // at most 11 digits and sign, and the terminator
    std::int32_t r = 0;
    std::size_t n = 0;
    for (std::uint64_t k = 0; k < count; ++k) {
        if (random_.seeded() || k % kClockEvery == 0) {
            const std::int32_t next = random_.next();
            if (k == 0 || next != r) {
                n = randomText(next, text);
                if (terminated(b)) text[n++] = '\0';
            }
            r = next;
        }
        if (!writeText(b.index, text, n, true)) return stop_;
        // The bar is seen when the buffer goes out: only then is it worth its division.
        if (out_.room() < sizeof text) blockBar = countBar(k, b.a);
    }
    return Outcome::Written;
}

Outcome Engine::symbols(PreparedBlock& b) {
    if (b.text.empty()) {
        // What the blocks before wrote stays in the file.
        if (!out_.flush()) {
            reportFailure(out_.failure());
            return Outcome::Failed;
        }
        report(writeErrorMessage(WriteError::EmptyString, b.type, "", b.index, 0));
        out_.close();
        return Outcome::Failed;
    }
    const std::uint64_t count = loopCount(b.a);
    std::string line = kindBytes(b.textKind, b.text);
    if (options_.recordNumbers) line += recordSuffix();
    const std::size_t stem = line.size();
    if (!options_.recordNumbers && terminated(b)) line.push_back('\0');
    // The size of record k with its number.
    auto recordSize = [&](std::uint64_t k) {
        char digits[24];
        return stem + std::size_t(std::to_chars(digits, digits + sizeof digits, k).ptr - digits) + terminated(b);
    };
    for (std::uint64_t k = 0; k < count;) {
        // As many whole texts as the buffer holds at once (a manifest
        // describes them one by one).
        if (!manifest_ && out_.isOpen() && !out_.broken()) {
            const std::uint64_t from = k;
            std::size_t bytes = 0;
            if (options_.recordNumbers) {
                bytes = numberedTexts(std::string_view(line.data(), stem), terminated(b), k, count, out_.cursor(),
                                      out_.room());
            } else {
                k += repeatText(line, count - k, out_.cursor(), out_.room());
                bytes = std::size_t(k - from) * line.size();
            }
            if (k > from) {
                out_.beginSegment(b.index, nullptr, ValueSource::text());
                out_.advance(bytes);
                const std::size_t last = options_.recordNumbers ? recordSize(k - 1) : line.size();
                if (out_.room() < last + 24) blockBar = countBar(k - 1, b.a);
                continue;
            }
        }
        if (options_.recordNumbers) {
            char digits[24];
            line.resize(stem);
            line.append(digits, std::size_t(std::to_chars(digits, digits + sizeof digits, k).ptr - digits));
            if (terminated(b)) line.push_back('\0');
        }
        if (!writeText(b.index, line.data(), line.size(), true)) return stop_;
        // The bar is seen when the buffer goes out: only then is it worth its division.
        if (out_.room() < line.size() + 24) blockBar = countBar(k, b.a);
        ++k;
    }
    return Outcome::Written;
}

std::string toUtf8Name(const std::string& s) { return cp1251_to_utf8(s); }

// The end of a completed run: the size of the file and the CRC texts. Each
// CRC is read from the file through the run's own descriptor (never by its
// name again) and held against the CRC of the bytes the run wrote there.
Outcome finishFile(Engine& engine, VerifiedOutput& out, const RunOptions& o) {
    auto changed = [&] {
        engine.report(changedMessage(engine.shownPath));
        out.close();
        return Outcome::Failed;
    };
    if (!out.sizeIntact()) return changed();
    if (o.crcEnd) {
        const std::optional<std::uint32_t> crc = out.fileCrc(0);
        if (crc && crc != out.writtenCrc(0)) return changed();
        const std::string text = crc ? crcText(*crc) : std::string();
        if (!crc || !engine.writeRawText(text) || !out.flush() || out.broken()) {
            if (out.interrupted()) return Outcome::Cancelled;
            if (out.failure().changed) return changed();
            engine.report(writeErrorMessage(WriteError::CrcEnd, "", text, 0, -1));
            out.close();
            return Outcome::Failed;
        }
    }
    if (o.crcBegin) {
        const std::optional<std::uint32_t> crc = out.fileCrc(8);
        if (crc && crc != out.writtenCrc(8)) return changed();
        const std::string text = crc ? crcText(*crc) : std::string();
        if (!crc || !out.writeAt(0, text.data(), text.size())) {
            if (out.interrupted()) return Outcome::Cancelled;
            engine.report(writeErrorMessage(WriteError::CrcBegin, "", text, 0, -1));
            out.close();
            return Outcome::Failed;
        }
    }
    if (!out.sizeIntact()) return changed();  // nothing cut or added while the CRCs were read
    return Outcome::Written;
}

// A completed or failed run puts a closed file under its name; false once
// that has failed and been reported. A second call does nothing.
bool placeOutput(Engine& engine, OutputTarget& target, const std::string& shown) {
    if (target.placeTried()) return true;
    switch (target.place()) {
    case OutputTarget::Placed::Done: return true;
    case OutputTarget::Placed::Changed: engine.report(changedMessage(shown)); return false;
    case OutputTarget::Placed::Failed: {
        const int error = errno;
        engine.report(notPlacedMessage(shown, displayPath(target.temporary()), error));
        return false;
    }
    }
    return false;
}

}  // namespace

std::filesystem::path outputPath(const RunOptions& o, long long number) {
    const std::string name = toUtf8Name(o.name), ext = toUtf8Name(o.extension);
    return o.directory / pathFromUtf8(name + (number < 0 ? std::string() : std::to_string(number)) + "." + ext);
}

GenerationRun::GenerationRun(const BlockTable& table, RunOptions options, RunHost& host)
    : table_(table),
      options_(std::move(options)),
      host_(host),
      io_(&systemIo()),
      manifestIo_(&systemIo()),
      capacity_(VerifiedOutput::kDefaultCapacity),
      maxFileSize_(VerifiedOutput::kMaxFileSize) {}

GenerationRun::~GenerationRun() = default;

RunResult GenerationRun::execute() {
    RunResult result;
    auto refuse = [&](const Message& m) {
        host_.showMessage(m);
        result.errorReported = true;
        result.status = RunStatus::Refused;
        return result;
    };

    // Refusals, in this order, before anything is created.
    const CycleCounters& counters = table_.counters();
    if (counters.iBlocks_Count == 0) return refuse(errorMessage(W("Нет данных для добавления.")));
    if (auto m = balanceRefusal(counters)) return refuse(*m);
    if (options_.name.empty()) return refuse(errorMessage(W("Поле ''Имя файла'' пустое.")));
    if (options_.extension.empty()) return refuse(errorMessage(W("Поле ''Расширение файла'' пустое.")));
    Prepared prepared = prepareAlgorithm(table_.blocks());
    if (const Problem* p = prepared.refusal()) return refuse(p->message);
    Program& program = prepared.program;
    if (options_.bigEndian)
        for (PreparedBlock& b : program.blocks) b.row = writerRow(b.typeIndex, true);

    OutputTarget target(*io_);
    const OutputTarget::Choice choice = target.choose(options_.rewrite, [&](long long number) { return outputPath(options_, number); });
    result.path = target.name();
    const std::string shownPath = displayPath(result.path);
    if (choice == OutputTarget::Choice::NotRegular) return refuse(notRegularMessage(shownPath));
    // With a manifest every value is described as it is written, pass by pass.
    // It is replaced as the output file is, and it is never that file.
    std::unique_ptr<ManifestSink> manifest;
    OutputTarget manifestTarget(*manifestIo_);
    auto discardAll = [&] {
        if (manifest) manifest->close();
        manifestTarget.discard();
        target.discard();
    };
    if (!options_.manifest.empty()) {
        const std::string shownManifest = displayPath(options_.manifest);
        // Its lines are patched in place: a pipe or a device cannot take them.
        if (manifestTarget.chooseFile(options_.manifest) == OutputTarget::Choice::NotRegular) {
            discardAll();
            return refuse(notRegularMessage(shownManifest));
        }
        if (choice == OutputTarget::Choice::Ready && sameFile(*io_, manifestTarget.file(), target.file())) {
            discardAll();
            return refuse(sameFileMessage(shownManifest, shownPath));
        }
        if (manifestMaker_) manifest = manifestMaker_(*manifestIo_);
        if (!manifest || !manifestTarget.open([&](const std::filesystem::path& p, const OpenHow& how) { return manifest->open(p, how); })) {
            discardAll();
            return refuse(errorMessage(W("Файл манифеста ") + shownManifest + W(" не открылся!")));
        }
    }
    VerifiedOutput out(*io_, capacity_, maxFileSize_);
    if (choice != OutputTarget::Choice::Ready ||
        !target.open([&](const std::filesystem::path& p, const OpenHow& how) { return out.open(p, how); })) {
        discardAll();
        return refuse(errorMessage(W("Файл ") + shownPath + W(" не открылся (поток)!")));
    }
    // Every file has opened: the files the run replaces are emptied now.
    target.start();
    manifestTarget.start();
    // A signal that cancels ends a blocked write; the CRCs of what the run
    // writes are kept for the CRCs it reads back from the file at the end.
    out.setStopFlag(&cancel_);
    if (options_.crcEnd) out.keepCrcFrom(0);
    if (options_.crcBegin) out.keepCrcFrom(8);

    Engine engine(*this, options_, host_, out, serviceInterval_);
    engine.setManifest(manifest.get());
    engine.setProgram(program);
    engine.shownPath = shownPath;
    host_.setBlockProgress(0);
    host_.setFileProgress(0);
    engine.shown(0, 0);
    host_.lockInterface(true);

    // The manifest fits the file as it is left; a manifest that could not be
    // written is deleted, and the run has failed.
    auto manifestFailed = [&] {
        engine.report(errorMessage(W("Не удалось записать файл манифеста ") + displayPath(options_.manifest) +
                                   W(". Возможно, нет места на диске.")));
        manifest->close();
        manifestTarget.discard();
        manifest.reset();
    };
    // The manifest ends for the file as it is left, and goes under its name.
    auto finishManifest = [&](bool allVerified) {
        if (!manifest) return true;
        if (!manifest->finish(result.path, allVerified)) {
            manifestFailed();
            return false;
        }
        return placeOutput(engine, manifestTarget, displayPath(options_.manifest));
    };
    // A failed run leaves its file under the output name, as far as it got.
    auto endFailed = [&] {
        copiedPasses_ = engine.copied;
        out.close();
        placeOutput(engine, target, shownPath);
        finishManifest(false);
        engine.publish();
        host_.lockInterface(false);
        result.status = RunStatus::Failed;
        result.errorReported = true;
        return result;
    };
    // The pass numbers of the cycles around a step, for the manifest: the
    // begin steps entered and not yet left, outermost first.
    std::vector<std::int64_t> openCycles;
    std::vector<std::int32_t> passes;
    bool passesMoved = true;  // a cycle step came since they were last given

    if (options_.crcBegin) engine.writeRawText("00000000");

    const int total = counters.iBlocks_Count;
    std::vector<CycleCopy> copies = cycleCopies(program, options_.seed.has_value());
    // A manifest describes every value with its pass numbers: every pass is run.
    std::vector<FixedRun> runs;
    if (!passCopying_ || manifest) copies.assign(copies.size(), CycleCopy{});
    if (passCopying_) runs = fixedRuns(program);
    copiedPasses_ = 0;
    std::int64_t furthest = -1;  // the file bar follows the furthest step reached
    bool cancelled = false;
    engine.service(true);
    for (std::int64_t i = 0; i < std::int64_t(program.steps.size()); ++i) {
        if (cancelRequested()) {
            cancelled = true;
            break;
        }
        RunStep& step = program.steps[std::size_t(i)];
        switch (step.kind) {
        case RunStep::Kind::CycleBegin:
            if (step.count == 0) {
                i = step.match;  // a count of 0 runs its body never
                break;
            }
            if (step.value == 0) {
                step.value = step.count - 1;
            } else {
                --step.value;
            }
            engine.passBegins(copies[std::size_t(i)]);
            if (manifest && (openCycles.empty() || openCycles.back() != i)) openCycles.push_back(i);
            passesMoved = true;
            break;
        case RunStep::Kind::Data: {
            if (engine.service(false)) {
                cancelled = true;
                break;
            }
            engine.blockBar = 0;
            if (manifest && passesMoved) {
                passes.clear();
                for (const std::int64_t b : openCycles) {
                    const RunStep& begin = program.steps[std::size_t(b)];
                    passes.push_back(begin.count - begin.value);
                }
                manifest->setPasses(passes);
                passesMoved = false;
            }
            Outcome o = Outcome::Written;
            if (!runs.empty() && engine.fixedRun(runs[std::size_t(i)]))
                i = runs[std::size_t(i)].last;
            else
                o = engine.writeBlock(program.blocks[std::size_t(step.match)]);
            if (o == Outcome::Failed && !out.interrupted()) return endFailed();
            if (manifest && manifest->failed()) {
                if (!out.flush()) engine.reportFailure(out.failure());
                return endFailed();
            }
            if (o == Outcome::Cancelled || o == Outcome::Failed) {
                cancelled = true;
                break;
            }
            engine.blockBar = 100;
            break;
        }
        case RunStep::Kind::CycleEnd: {
            passesMoved = true;
            RunStep& begin = program.steps[std::size_t(step.value)];
            if (begin.value != 0) {
                const Outcome o = engine.copyPasses(copies[std::size_t(step.value)], begin.value);
                if (o == Outcome::Failed && !out.interrupted()) return endFailed();
                if (o == Outcome::Cancelled || o == Outcome::Failed) {
                    cancelled = true;
                    break;
                }
            }
            if (begin.value != 0) {
                i = step.value - 1;
                if (engine.service(false)) cancelled = true;
            } else if (manifest && !openCycles.empty()) {
                openCycles.pop_back();
            }
            break;
        }
        }
        if (cancelled) break;
        if (i > furthest) {
            furthest = i;
            const int v = int(i * 100 / total);
            if (v > engine.fileBar) engine.fileBar = v;
        }
    }
    result.errorReported = engine.errorReported;
    copiedPasses_ = engine.copied;

    // A value still buffered that cannot be written would have ended the run
    // before the cancel was seen.
    if (!out.flush() && !out.interrupted()) {
        engine.reportFailure(out.failure());
        return endFailed();
    }
    if (out.interrupted()) cancelled = true;
    if (!cancelled) {
        const Outcome o = finishFile(engine, out, options_);
        if (o == Outcome::Failed) return endFailed();
        cancelled = o == Outcome::Cancelled;
    }

    if (cancelled) {
        out.close();
        discardAll();
        engine.publish();
        host_.lockInterface(false);
        cancel_.store(false);
        host_.showMessage({W("Уведомление."), W("Создание файла ") + shownPath + W(" отменено."), Icon::Error});
        result.status = RunStatus::Cancelled;
        return result;
    }
    // The manifest reads the file where it now lies, under its name.
    out.close();
    if (!placeOutput(engine, target, shownPath)) return endFailed();
    if (!finishManifest(true)) return endFailed();
    host_.lockInterface(false);
    host_.setBlockProgress(100);
    host_.setFileProgress(100);
    host_.showMessage({W("Уведомление."), W("Создание файла ") + shownPath + W(" завершено."), Icon::Information});
    result.status = RunStatus::Completed;
    return result;
}

}  // namespace vertulan
