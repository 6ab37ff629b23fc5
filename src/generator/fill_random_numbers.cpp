// Random numbers ("Произвольно чисел/символов" of a number type or the
// terminator): with a seed, the values of the run's sequence drawn a buffer's
// room at a time and kept in the output's draws (a failure names its value;
// those of one byte in long runs are drawn again for it instead);
// without one, the clock's value of the second, repeated while it lasts.
// Inside a cycle whose passes are copied, seeded values are drawn into the
// copies by randomPatch (pass_copy.cpp).
#include <cstring>

#include "generator/fill.h"
#include "generator/text_run.h"

namespace vertulan {
namespace {

// `count` copies of `value`, re-read from the clock every kClockEvery values
// when `followClock`.
Outcome repeated(RunWriter& w, PreparedBlock& b, Extended value, std::uint64_t count, bool followClock) {
    VerifiedOutput& out = w.out();
    const std::size_t width = std::size_t(b.row->width);
    unsigned char bytes[16];
    encodeValue(*b.row, value, bytes);
    RunWriter::Span s = w.span();
    bool segment = true;
    std::uint64_t k = 0;
    while (k < count) {
        if (followClock && k % kClockEvery == 0) {
            const Extended now = Extended(w.random().clockValue());
            if (now != value) {
                value = now;
                encodeValue(*b.row, value, bytes);
                segment = true;
            }
        }
        if (std::size_t(s.end - s.p) < width) {
            w.commit(s);
            if (k > 0) w.blockBar = countBar(k - 1, b.a);
            if (w.makeRoom(width, b.index, value) == RunWriter::Put::Stop) return w.stopped();
            s = w.span();
            segment = true;
        }
        if (segment) {
            w.commit(s);
            out.beginSegment(b.index, b.row, ValueSource::constant(value));
            segment = false;
        }
        std::uint64_t n = std::uint64_t(s.end - s.p) / width;
        n = std::min(n, count - k);
        if (followClock) n = std::min(n, kClockEvery - k % kClockEvery);
        unsigned char* p = s.p;
        if (width == 1) {
            std::memset(p, bytes[0], n);
        } else {
            repeatText(std::string_view(reinterpret_cast<const char*>(bytes), width), n, p, std::size_t(n) * width);
        }
        s.p += n * width;
        k += n;
    }
    w.commit(s);
    return Outcome::Written;
}

}  // namespace

Outcome fillRandomNumbers(RunWriter& w, PreparedBlock& b) {
    VerifiedOutput& out = w.out();
    RandomSource& source = w.random();
    const std::uint64_t count = loopCount(b.a);
    if (count == 0) return Outcome::Written;
    // The terminator writes 0 for every value, but a value is still drawn:
    // with a seed, the blocks after it see the same draws as otherwise.
    const bool zero = kTypes[std::size_t(b.typeIndex)].kind == ValueKind::ZeroByte;
    if (!source.seeded())
        return zero ? repeated(w, b, 0, count, false) : repeated(w, b, Extended(source.clockValue()), count, true);
    RandomSequence& random = source.sequence();
    DrawLog& draws = out.draws();
    const std::size_t width = std::size_t(b.row->width);
    // Many values of one byte are narrowed as they are drawn, straight into
    // the buffer: their draws are not kept but drawn again from the state
    // they began at, should a failure ask for one. Fewer than are drawn in
    // stretches side by side gain nothing from it, and the state would
    // outweigh their draws.
    constexpr std::size_t kNarrowedAtOnce = 1024;
    const bool bytes = !zero && width == 1 &&
                       (b.row->encoding == Encoding::Integer || b.row->encoding == Encoding::Boolean);
    const bool boolean = b.row->encoding == Encoding::Boolean;
    static_assert(RandomSequence::kStateWords == DrawLog::kStateWords);
    std::uint32_t state[RandomSequence::kStateWords];
    std::uint64_t k = 0;
    while (k < count) {
        std::size_t n = std::size_t(std::min<std::uint64_t>(out.room() / width, count - k));
        std::int32_t first = 0;
        bool drawnFirst = false;
        const bool stated = bytes && count - k >= kNarrowedAtOnce;
        if (stated) random.state(state);
        if (n == 0) {
            // The value that finds the buffer full is drawn before it goes out.
            first = random.draw3();
            drawnFirst = true;
            if (k > 0) w.blockBar = countBar(k - 1, b.a);
            if (w.makeRoom(width, b.index, zero ? 0 : Extended(first)) == RunWriter::Put::Stop) return w.stopped();
            n = std::size_t(std::min<std::uint64_t>(out.room() / width, count - k));
        }
        out.beginSegment(b.index, b.row, zero ? ValueSource::constant(0) : ValueSource::drawn(draws.size()));
        if (zero) {
            // Drawn as bytes into the room they take, then written as the zeros they are.
            unsigned char* p = out.cursor();
            random.drawBytes(p + (drawnFirst ? 1 : 0), n - (drawnFirst ? 1 : 0), false);
            std::memset(p, 0, n);
        } else if (stated && n >= kNarrowedAtOnce) {
            unsigned char* p = out.cursor();
            if (drawnFirst) encodeDrawn(*b.row, &first, 1, p);
            random.drawBytes(p + (drawnFirst ? 1 : 0), n - (drawnFirst ? 1 : 0), boolean);
            draws.appendReplayed(n, state, RandomSequence::drawnAfter);
        } else {
            std::int32_t* values = draws.append(n);
            if (drawnFirst) values[0] = first;
            random.draw3(values + (drawnFirst ? 1 : 0), n - (drawnFirst ? 1 : 0));
            encodeDrawn(*b.row, values, n, out.cursor());
        }
        w.advance(n * width);
        k += n;
    }
    return Outcome::Written;
}

}  // namespace vertulan
