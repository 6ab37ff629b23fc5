#include "generator/random_sequence.h"

#include <cstddef>
#include <cstring>

namespace vertulan {

void RandomSequence::reseed(unsigned seed) {
    if (seed == 0) seed = 1;
    // The library's 31 words: each the one before times 16807 modulo 2^31 - 1
    // (Schrage's method, in its signed 32-bit arithmetic).
    std::int32_t state[31];
    std::int32_t word = std::int32_t(seed);
    state[0] = word;
    for (int i = 1; i < 31; ++i) {
        const std::int64_t hi = word / 127773, lo = word % 127773;
        word = std::int32_t(16807 * lo - 2836 * hi);
        if (word < 0) word += 2147483647;
        state[i] = word;
    }
    // As one sequence: the words in the order the generator replaces them
    // (it begins at the fourth), then the 310 values srand discards.
    std::uint32_t v[31 + 310];
    for (int j = 0; j < 31; ++j) v[j] = std::uint32_t(state[(3 + j) % 31]);
    for (int n = 31; n < 31 + 310; ++n) v[n] = v[n - 31] + v[n - 3];
    std::memcpy(x_ + kEnd - kHistory, v + 31 + 310 - kHistory, kHistory * sizeof x_[0]);
    pos_ = kEnd;
}

void RandomSequence::refill() {
    std::memmove(x_, x_ + kEnd - kHistory, kHistory * sizeof x_[0]);
    std::uint32_t* x = x_ + kHistory;
    for (std::ptrdiff_t n = 0; n < std::ptrdiff_t(kBatch); ++n) x[n] = x[n - 9] + x[n - 31] + x[n - 34] + x[n - 37];
    pos_ = kHistory;
}

void RandomSequence::draw3(std::int32_t* out, std::size_t n) {
    while (n > 0) {
        const std::size_t whole = (kEnd - pos_) / 3;
        if (whole == 0) {
            *out++ = draw3();
            --n;
            continue;
        }
        const std::size_t k = n < whole ? n : whole;
        const std::uint32_t* x = x_ + pos_;
        for (std::size_t i = 0; i < k; ++i, x += 3) out[i] = std::int32_t((x[0] >> 1) * (x[1] >> 1) * (x[2] >> 1));
        pos_ += 3 * k;
        out += k;
        n -= k;
    }
}

namespace {

template <int W>
void storeInts(const std::int32_t* d, std::size_t n, unsigned char* out, bool bigEndian) {
    for (std::size_t i = 0; i < n; ++i, out += W) {
        // The value's low bytes, sign-extended where the row is wider than 32 bits.
        std::uint64_t x = std::uint64_t(std::int64_t(d[i]));
        if (bigEndian) {
            x = __builtin_bswap64(x);
            std::memcpy(out, reinterpret_cast<const unsigned char*>(&x) + (8 - W), W);
        } else {
            std::memcpy(out, &x, W);
        }
    }
}

}  // namespace

void encodeDrawn(const WriterRow& row, const std::int32_t* d, std::size_t n, unsigned char* out) {
    if (row.encoding == Encoding::Integer && !row.bigEndian) {
        switch (row.width) {
        case 1: storeInts<1>(d, n, out, false); return;
        case 2: storeInts<2>(d, n, out, false); return;
        case 4: storeInts<4>(d, n, out, false); return;
        case 8: storeInts<8>(d, n, out, false); return;
        }
    }
    if (row.encoding == Encoding::Integer) {
        switch (row.width) {
        case 2: storeInts<2>(d, n, out, true); return;
        case 4: storeInts<4>(d, n, out, true); return;
        case 8: storeInts<8>(d, n, out, true); return;
        }
    }
    if (row.encoding == Encoding::Double && !row.bigEndian) {
        for (std::size_t i = 0; i < n; ++i, out += 8) {
            const double v = double(d[i]);  // exact
            std::memcpy(out, &v, 8);
        }
        return;
    }
    if (row.encoding == Encoding::Boolean) {
        for (std::size_t i = 0; i < n; ++i) out[i] = d[i] != 0 ? 1 : 0;
        return;
    }
    const std::size_t w = std::size_t(row.width);
    for (std::size_t i = 0; i < n; ++i, out += w) encodeValue(row, Extended(d[i]), out);
}

}  // namespace vertulan
