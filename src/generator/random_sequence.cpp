#include "generator/random_sequence.h"

#include <cstddef>
#include <algorithm>
#include <cstring>
#include <memory>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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

namespace {

bool vectorsWanted = true;

#if defined(__x86_64__) && defined(__GNUC__)
#define VERTULAN_RANDOM_VECTORS 1

bool haveVectors() {
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    return have && vectorsWanted;
}

// x[n] = x[n-18] + x[n-31] + x[n-34] + x[n-37] + x[n-40] + x[n-43] + x[n-46],
// eight values a vector, from the six vectors before the batch at x - 48:
// each vector waits only for the one two before it.
__attribute__((target("avx512f,avx512vl"))) void batchOfVectors(std::uint32_t* x, std::size_t n) {
    const __m256i* before = reinterpret_cast<const __m256i*>(x - 48);
    __m256i v6 = _mm256_load_si256(before), v5 = _mm256_load_si256(before + 1), v4 = _mm256_load_si256(before + 2),
            v3 = _mm256_load_si256(before + 3), v2 = _mm256_load_si256(before + 4), v1 = _mm256_load_si256(before + 5);
    for (std::size_t k = 0; k < n; k += 8) {
        const __m256i far = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_alignr_epi32(v3, v4, 1), _mm256_alignr_epi32(v4, v5, 6)),
                             _mm256_add_epi32(_mm256_alignr_epi32(v4, v5, 3), v5)),
            _mm256_add_epi32(_mm256_alignr_epi32(v5, v6, 5), _mm256_alignr_epi32(v5, v6, 2)));
        const __m256i v = _mm256_add_epi32(_mm256_alignr_epi32(v2, v3, 6), far);
        _mm256_store_si256(reinterpret_cast<__m256i*>(x + k), v);
        v6 = v5;
        v5 = v4;
        v4 = v3;
        v3 = v2;
        v2 = v1;
        v1 = v;
    }
}

// Sixteen products of three consecutive values at a time; returns how many were made.
__attribute__((target("avx512f"))) std::size_t productsOfVectors(const std::uint32_t* x, std::int32_t* out,
                                                                  std::size_t n) {
    // Lanes 0..10 (0..9 for the third) from the first two vectors, the rest from the third.
    const __m512i a01 = _mm512_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 0, 0, 0, 0, 0);
    const __m512i a2 = _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 4, 7, 10, 13);
    const __m512i b01 = _mm512_setr_epi32(1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 0, 0, 0, 0, 0);
    const __m512i b2 = _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 5, 8, 11, 14);
    const __m512i c01 = _mm512_setr_epi32(2, 5, 8, 11, 14, 17, 20, 23, 26, 29, 0, 0, 0, 0, 0, 0);
    const __m512i c2 = _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 6, 9, 12, 15);
    const __m512i c2first = _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    std::size_t done = 0;
    for (; done + 16 <= n; done += 16, x += 48) {
        const __m512i z0 = _mm512_loadu_si512(x), z1 = _mm512_loadu_si512(x + 16), z2 = _mm512_loadu_si512(x + 32);
        __m512i a = _mm512_permutex2var_epi32(z0, a01, z1);
        a = _mm512_mask_permutexvar_epi32(a, 0xF800, a2, z2);
        __m512i b = _mm512_permutex2var_epi32(z0, b01, z1);
        b = _mm512_mask_permutexvar_epi32(b, 0xF800, b2, z2);
        __m512i c = _mm512_permutex2var_epi32(z0, c01, z1);
        c = _mm512_mask_permutexvar_epi32(c, 0xF800, c2, z2);
        c = _mm512_mask_permutexvar_epi32(c, 0x0400, c2first, z2);
        const __m512i p = _mm512_mullo_epi32(_mm512_mullo_epi32(_mm512_maskz_srli_epi32(0xFFFF, a, 1), _mm512_maskz_srli_epi32(0xFFFF, b, 1)),
                                             _mm512_maskz_srli_epi32(0xFFFF, c, 1));
        _mm512_storeu_si512(out + done, p);
    }
    return done;
}

// Sixteen stretches of the sequence side by side, one a lane: each lane runs
// the generator's own recurrence (the value three before plus the one 31
// before, one vector a value), starting from the words it would have seen,
// which are linear in the 31 words before the first stretch: polynomials
// z^m modulo z^31 - z^28 - 1 give them. Its products are turned back into
// the order of the sequence sixteen at a time.
constexpr std::size_t kMostLaneDraws = 2080;  // draws a stretch, a multiple of 32
constexpr std::size_t kFewestLaneDraws = 64;

// a * b modulo z^31 - z^28 - 1, coefficients wrapping in 32 bits.
void timesModulo(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* r) {
    std::uint32_t c[61] = {};
    for (int i = 0; i < 31; ++i)
        for (int j = 0; j < 31; ++j) c[i + j] += a[i] * b[j];
    for (int k = 60; k >= 31; --k) {  // z^k = z^(k-3) + z^(k-31)
        c[k - 3] += c[k];
        c[k - 31] += c[k];
    }
    std::memcpy(r, c, 31 * sizeof c[0]);
}

// For stretches of `draws` each: word t of lane j's start (the value
// 3 * draws * j + t after the first of the 31 before the stretches), as its
// coefficient of each of those 31.
struct LaneStarts {
    std::size_t draws = 0;
    alignas(64) std::uint32_t c[31][31][16];  // [t][i][j]

    void make(std::size_t n) {
        draws = n;
        std::uint32_t step[31] = {}, jump[31] = {1};
        step[1] = 1;  // z, squared on to z^(3 * draws) in jump
        for (std::uint64_t m = 3 * n; m > 0; m >>= 1) {
            if (m & 1) timesModulo(jump, step, jump);
            timesModulo(step, step, step);
        }
        std::uint32_t lane[31] = {1};  // z^0
        for (int j = 0; j < 16; ++j) {
            std::uint32_t w[31];
            std::memcpy(w, lane, sizeof w);
            for (int t = 0; t < 31; ++t) {
                for (int i = 0; i < 31; ++i) c[t][i][j] = w[i];
                const std::uint32_t top = w[30];  // times z
                std::memmove(w + 1, w, 30 * sizeof w[0]);
                w[0] = top;
                w[28] += top;
            }
            timesModulo(lane, jump, lane);
        }
    }
};

// The starts of the last two lengths of stretch this thread drew (a run
// draws a few lengths over and over: whole buffers, and what is left).
const LaneStarts& laneStarts(std::size_t draws) {
    thread_local std::unique_ptr<LaneStarts[]> kept;
    thread_local int older = 0;
    if (!kept) kept.reset(new LaneStarts[2]);
    for (int k = 0; k < 2; ++k)
        if (kept[k].draws == draws) {
            older = 1 - k;
            return kept[k];
        }
    LaneStarts& s = kept[older];
    s.make(draws);
    older = 1 - older;
    return s;
}

__attribute__((target("avx512f"))) inline void transpose16(__m512i* r) {
    __m512i t[16];
#pragma GCC unroll 8
    for (int i = 0; i < 16; i += 2) {
        t[i] = _mm512_maskz_unpacklo_epi32(0xFFFF, r[i], r[i + 1]);
        t[i + 1] = _mm512_maskz_unpackhi_epi32(0xFFFF, r[i], r[i + 1]);
    }
#pragma GCC unroll 4
    for (int i = 0; i < 16; i += 4) {
        r[i] = _mm512_maskz_unpacklo_epi64(0xFF, t[i], t[i + 2]);
        r[i + 1] = _mm512_maskz_unpackhi_epi64(0xFF, t[i], t[i + 2]);
        r[i + 2] = _mm512_maskz_unpacklo_epi64(0xFF, t[i + 1], t[i + 3]);
        r[i + 3] = _mm512_maskz_unpackhi_epi64(0xFF, t[i + 1], t[i + 3]);
    }
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        t[i] = _mm512_maskz_shuffle_i32x4(0xFFFF, r[i], r[i + 4], 0x88);
        t[i + 4] = _mm512_maskz_shuffle_i32x4(0xFFFF, r[i], r[i + 4], 0xdd);
        t[i + 8] = _mm512_maskz_shuffle_i32x4(0xFFFF, r[i + 8], r[i + 12], 0x88);
        t[i + 12] = _mm512_maskz_shuffle_i32x4(0xFFFF, r[i + 8], r[i + 12], 0xdd);
    }
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm512_maskz_shuffle_i32x4(0xFFFF, t[i], t[i + 8], 0x88);
        r[i + 8] = _mm512_maskz_shuffle_i32x4(0xFFFF, t[i], t[i + 8], 0xdd);
        r[i + 4] = _mm512_maskz_shuffle_i32x4(0xFFFF, t[i + 4], t[i + 12], 0x88);
        r[i + 12] = _mm512_maskz_shuffle_i32x4(0xFFFF, t[i + 4], t[i + 12], 0xdd);
    }
}

// 16 * starts.draws products into `out` from the 31 values before them at
// `before`; the 31 values after them replace those.
__attribute__((target("avx512f"))) void stretchesInLanes(const LaneStarts& starts, std::uint32_t* before,
                                                         std::int32_t* out) {
    const std::size_t draws = starts.draws;
    // Every lane's values, value k at k modulo 96: two rounds of 48 (16
    // products) take the places of those 96 before, 31 of which they read.
    alignas(64) __m512i h[96];
    for (int t = 0; t < 31; ++t) {
        __m512i sum = _mm512_setzero_si512();
        for (int i = 0; i < 31; ++i)
            sum = _mm512_add_epi32(sum, _mm512_mullo_epi32(_mm512_set1_epi32(int(before[i])),
                                                           _mm512_load_si512(starts.c[t][i])));
        h[t] = sum;
    }
    for (std::size_t g = 0; g < draws; g += 32) {
#pragma GCC unroll 2
        for (int round = 0; round < 2; ++round) {
            __m512i d[16];
#pragma GCC unroll 16
            for (int s = 0; s < 16; ++s) {
                __m512i v[3];
#pragma GCC unroll 3
                for (int q = 0; q < 3; ++q) {
                    const int k = round * 48 + s * 3 + q;  // value k + 31 of the stretch
                    v[q] = _mm512_add_epi32(h[(k + 28) % 96], h[k % 96]);
                    h[(k + 31) % 96] = v[q];
                }
                d[s] = _mm512_mullo_epi32(_mm512_mullo_epi32(_mm512_maskz_srli_epi32(0xFFFF, v[0], 1),
                                                             _mm512_maskz_srli_epi32(0xFFFF, v[1], 1)),
                                          _mm512_maskz_srli_epi32(0xFFFF, v[2], 1));
            }
            transpose16(d);
#pragma GCC unroll 16
            for (int j = 0; j < 16; ++j)
                _mm512_storeu_si512(out + std::size_t(j) * draws + g + std::size_t(round) * 16, d[j]);
        }
    }
    // 3 * draws values later (a multiple of 96) the last 31 are at 0 .. 30.
    alignas(64) std::uint32_t lanes[16];
    for (int t = 0; t < 31; ++t) {
        _mm512_store_si512(lanes, h[t]);
        before[t] = lanes[15];
    }
}
#endif

}  // namespace

void RandomSequence::useVectors(bool on) { vectorsWanted = on; }

void RandomSequence::refill() {
    std::memcpy(x_, x_ + kEnd - kHistory, kHistory * sizeof x_[0]);
    std::uint32_t* x = x_ + kHistory;
#ifdef VERTULAN_RANDOM_VECTORS
    if (haveVectors()) {
        batchOfVectors(x, kBatch);
        pos_ = kHistory;
        return;
    }
#endif
    // Three chains, each value the one three before it (in a register) plus
    // the one 31 before it.
    std::uint32_t a = x[-3], b = x[-2], c = x[-1];
    for (std::ptrdiff_t n = 0; n < std::ptrdiff_t(kBatch); n += 3) {
        a += x[n - 31];
        b += x[n - 30];
        c += x[n - 29];
        x[n] = a;
        x[n + 1] = b;
        x[n + 2] = c;
    }
    pos_ = kHistory;
}

void RandomSequence::next(std::int32_t* out, std::size_t n) {
    while (n > 0) {
        if (pos_ == kEnd) refill();
        const std::size_t k = std::min(n, kEnd - pos_);
        for (std::size_t i = 0; i < k; ++i) out[i] = std::int32_t(x_[pos_ + i] >> 1);
        pos_ += k;
        out += k;
        n -= k;
    }
}

void RandomSequence::draw3(std::int32_t* out, std::size_t n) {
#ifdef VERTULAN_RANDOM_VECTORS
    if (n >= 16 * kFewestLaneDraws && haveVectors()) {
        // The 31 values before the next one, and after the stretches the 48
        // the next batch starts from: the 17 before the last 31 follow from
        // x[n-31] = x[n] - x[n-3].
        std::uint32_t* last = x_ + kEnd - 31;
        std::memmove(last, x_ + pos_ - 31, 31 * sizeof x_[0]);
        while (n >= 16 * kFewestLaneDraws) {
            // Stretches of a multiple of 32 draws; the lanes' stores are kept
            // off the same cache sets (a multiple of 1024 draws apart).
            std::size_t draws = std::min(kMostLaneDraws, n / 16 / 32 * 32);
            if (draws % 1024 == 0) draws -= 32;
            stretchesInLanes(laneStarts(draws), last, out);
            n -= 16 * draws;
            out += 16 * draws;
        }
        for (std::size_t k = kEnd - 32; k >= kEnd - kHistory; --k) x_[k] = x_[k + 31] - x_[k + 28];
        pos_ = kEnd;
    }
#endif
    while (n > 0) {
        const std::size_t whole = (kEnd - pos_) / 3;
        if (whole == 0) {
            *out++ = draw3();
            --n;
            continue;
        }
        const std::size_t k = n < whole ? n : whole;
        const std::uint32_t* x = x_ + pos_;
        std::size_t i = 0;
#ifdef VERTULAN_RANDOM_VECTORS
        if (haveVectors()) i = productsOfVectors(x, out, k);
#endif
        for (x += 3 * i; i < k; ++i, x += 3) out[i] = std::int32_t((x[0] >> 1) * (x[1] >> 1) * (x[2] >> 1));
        pos_ += 3 * k;
        out += k;
        n -= k;
    }
}

namespace {

// The value's low bytes most significant first, sign-extended where the row
// is wider than 32 bits.
template <int W>
void storeBigEndian(const std::int32_t* d, std::size_t n, unsigned char* out) {
    for (std::size_t i = 0; i < n; ++i, out += W) {
        const std::uint64_t x = __builtin_bswap64(std::uint64_t(std::int64_t(d[i])));
        std::memcpy(out, reinterpret_cast<const unsigned char*>(&x) + (8 - W), W);
    }
}

// The low bytes of each value, in loops the compiler turns into vector ones.
template <class T>
void storeLow(const std::int32_t* d, std::size_t n, unsigned char* out) {
    for (std::size_t i = 0; i < n; ++i) {
        const T x = T(d[i]);
        std::memcpy(out + i * sizeof(T), &x, sizeof(T));
    }
}

#ifdef VERTULAN_RANDOM_VECTORS
bool haveByteVectors() {
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vl");
    return have && vectorsWanted;
}

// The low byte of each value, sixteen at a time, the last ones under a mask;
// `passes` groups of `n` values as encodeDrawnPasses has them.
__attribute__((target("avx512f,avx512bw,avx512vl"))) void lowBytesOfVectors(const std::int32_t* d, std::size_t n,
                                                                            std::size_t dStride, unsigned char* out,
                                                                            std::size_t outStride,
                                                                            std::size_t passes) {
    const std::size_t whole = n / 16 * 16;
    const __mmask16 m = __mmask16((1u << (n - whole)) - 1);
    for (std::size_t q = 0; q < passes; ++q, d += dStride, out += outStride) {
        for (std::size_t i = 0; i < whole; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                             _mm512_maskz_cvtepi32_epi8(0xFFFF, _mm512_loadu_si512(d + i)));
        if (m) _mm_mask_storeu_epi8(out + whole, m, _mm512_maskz_cvtepi32_epi8(m, _mm512_maskz_loadu_epi32(m, d + whole)));
    }
}
#endif

void storeLowBytes(const std::int32_t* d, std::size_t n, std::size_t dStride, unsigned char* out,
                   std::size_t outStride, std::size_t passes) {
#ifdef VERTULAN_RANDOM_VECTORS
    if (haveByteVectors()) return lowBytesOfVectors(d, n, dStride, out, outStride, passes);
#endif
    for (std::size_t q = 0; q < passes; ++q, d += dStride, out += outStride) storeLow<std::uint8_t>(d, n, out);
}

template <class T>
void storeLowPasses(const std::int32_t* d, std::size_t n, std::size_t dStride, unsigned char* out,
                    std::size_t outStride, std::size_t passes) {
    for (std::size_t q = 0; q < passes; ++q, d += dStride, out += outStride) storeLow<T>(d, n, out);
}

}  // namespace

void encodeDrawnPasses(const WriterRow& row, const std::int32_t* d, std::size_t n, std::size_t dStride,
                       unsigned char* out, std::size_t outStride, std::size_t passes) {
    if (row.encoding == Encoding::Integer && !row.bigEndian) {
        switch (row.width) {
        case 1: storeLowBytes(d, n, dStride, out, outStride, passes); return;
        case 2: storeLowPasses<std::uint16_t>(d, n, dStride, out, outStride, passes); return;
        case 4: storeLowPasses<std::uint32_t>(d, n, dStride, out, outStride, passes); return;
        case 8: storeLowPasses<std::int64_t>(d, n, dStride, out, outStride, passes); return;
        }
    }
    for (std::size_t q = 0; q < passes; ++q, d += dStride, out += outStride) encodeDrawn(row, d, n, out);
}

void encodeDrawn(const WriterRow& row, const std::int32_t* d, std::size_t n, unsigned char* out) {
    if (row.encoding == Encoding::Integer && !row.bigEndian) {
        switch (row.width) {
        case 1: storeLowBytes(d, n, n, out, n, 1); return;
        case 2: storeLow<std::uint16_t>(d, n, out); return;
        case 4: storeLow<std::uint32_t>(d, n, out); return;
        case 8: storeLow<std::int64_t>(d, n, out); return;  // sign-extended
        }
    }
    if (row.encoding == Encoding::Integer) {
        switch (row.width) {
        case 2: storeBigEndian<2>(d, n, out); return;
        case 4: storeBigEndian<4>(d, n, out); return;
        case 8: storeBigEndian<8>(d, n, out); return;
        }
    }
    if (row.encoding == Encoding::Double && !row.bigEndian) {
        for (std::size_t i = 0; i < n; ++i, out += 8) {
            const double v = double(d[i]);  // exact
            std::memcpy(out, &v, 8);
        }
        return;
    }
    if (row.encoding == Encoding::Single && !row.bigEndian) {
        for (std::size_t i = 0; i < n; ++i, out += 4) {
            const float v = float(d[i]);  // rounded once, as from the extended value
            std::memcpy(out, &v, 4);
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
