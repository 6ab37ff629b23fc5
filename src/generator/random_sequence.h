#pragma once
// The random values of a run. A seeded run draws the sequence of the C
// library's srand(seed) followed by rand() calls (the additive feedback
// generator with 31 words of state that a 128-byte state selects), computed
// here without the library's lock and in bulk, so every system writes the
// same seeded file. Without a seed the values follow the clock's second.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>

#include "output/value_codec.h"

namespace vertulan {

class RandomSequence {
public:
    explicit RandomSequence(unsigned seed = 1) { reseed(seed); }
    // As srand(seed): 0 seeds as 1.
    void reseed(unsigned seed);
    // The next rand() value, 0 .. 2147483647.
    std::int32_t next() {
        if (pos_ == kEnd) refill();
        return std::int32_t(x_[pos_++] >> 1);
    }
    // The next `n` rand() values into `out`, as n calls of next().
    void next(std::int32_t* out, std::size_t n);
    // One random value of a block: the product of the next three rand()
    // values, wrapping in 32 bits.
    std::int32_t draw3() {
        const std::uint32_t a = std::uint32_t(next()), b = std::uint32_t(next()), c = std::uint32_t(next());
        return std::int32_t(a * b * c);
    }
    // The next `n` values of draw3() into `out`.
    void draw3(std::int32_t* out, std::size_t n);
    // The same values narrowed to one byte each, as a row of one byte writes
    // them: the low byte, or for `boolean` 1 for any value but 0.
    void drawBytes(unsigned char* out, std::size_t n, bool boolean);

    // The words the sequence goes on from (kStateWords of them)...
    static constexpr std::size_t kStateWords = 48;
    void state(std::uint32_t* words) const;
    // ...and value `index` of draw3() from such words on (index + 1 draws).
    static std::int32_t drawnAfter(const std::uint32_t* words, std::size_t index);

private:
    // Every value of the generator is the sum of the ones 3 and 31 before it,
    // which is also the sum of those 18, 31, 34, 37, 40, 43 and 46 before it:
    // with the AVX-512 kernels a batch is computed eight at a time from the 48
    // that precede it, in registers; many values at once are drawn in sixteen
    // stretches side by side (kernel_set.h: which kernels run; all give the
    // same values).
    static constexpr std::size_t kHistory = 48;
    static_assert(kStateWords == kHistory);
    static constexpr std::size_t kBatch = 3 * 1024;
    static constexpr std::size_t kEnd = kHistory + kBatch;
    void refill();
    // Draws in stretches begin from the 31 values it returns, at the end of
    // x_, and end with the history of the next batch made from them.
    std::uint32_t* beginStretches();
    void endStretches();
    alignas(64) std::uint32_t x_[kEnd];
    std::size_t pos_ = kEnd;  // the next value's index in x_
};

// Where a run's random values come from: the seeded sequence, or the clock.
class RandomSource {
public:
    // Without a seed the sequence is seeded once with the clock's second
    // the run starts in: the random method never draws from it then, and
    // the noise of a signal does, so that each run's noise differs.
    explicit RandomSource(std::optional<unsigned> seed) : seeded_(seed.has_value()) {
        sequence_.reseed(seed ? *seed : unsigned(std::time(nullptr)));
    }
    bool seeded() const { return seeded_; }
    RandomSequence& sequence() { return sequence_; }

    // Clock mode: srand(time) before each value gives one value per second;
    // it is drawn again only when the whole second changes.
    std::int32_t clockValue() {
        const std::time_t now = std::time(nullptr);
        if (!valid_ || now != second_) {
            RandomSequence s{unsigned(now)};
            value_ = s.draw3();
            second_ = now;
            valid_ = true;
        }
        return value_;
    }
    std::int32_t next() { return seeded_ ? sequence_.draw3() : clockValue(); }

private:
    bool seeded_;
    RandomSequence sequence_;
    bool valid_ = false;
    std::time_t second_ = 0;
    std::int32_t value_ = 0;
};

// The row's bytes of each drawn value, as encodeValue writes them, one after
// the other from `out`.
void encodeDrawn(const WriterRow& row, const std::int32_t* draws, std::size_t n, unsigned char* out);
// The same for `passes` groups of `n` values, the groups `drawStride` values
// apart in `draws` and `outStride` bytes apart from `out`.
void encodeDrawnPasses(const WriterRow& row, const std::int32_t* draws, std::size_t n, std::size_t drawStride,
                       unsigned char* out, std::size_t outStride, std::size_t passes);

}  // namespace vertulan
