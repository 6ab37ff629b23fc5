#include "generator/random_sequence.h"

#include <cstddef>
#include <algorithm>
#include <cstring>
#include <memory>

#include "core/kernel_set.h"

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

// Many draws at once are drawn in sixteen stretches of the sequence side by
// side, one a lane: each lane runs the generator's own recurrence (the value
// three before plus the one 31 before, one add a value), starting from the
// words it would have seen, which are linear in the 31 words before the first
// stretch: polynomials z^m modulo z^31 - z^28 - 1 give them. The products of
// the lanes are turned back into the order of the sequence. The AVX-512
// kernel holds the sixteen lanes in one register, the AVX2 one eight lanes at
// a time, the plain one runs loops over the lanes that the compiler makes
// vector code of.
constexpr std::size_t kMostLaneDraws = 2080;  // draws a stretch, a multiple of 32
constexpr std::size_t kFewestLaneDraws = 64;
constexpr int kLanes = 16;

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
    // The same for the 31 words after the sixteen stretches (word t is the
    // value 3 * draws * 16 + t after the first before them).
    alignas(64) std::uint32_t after[31][32];  // [i][t], t < 31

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
        std::memset(after, 0, sizeof after);
        for (int t = 0; t < 31; ++t) {
            for (int i = 0; i < 31; ++i) after[i][t] = lane[i];
            const std::uint32_t top = lane[30];
            std::memmove(lane + 1, lane, 30 * sizeof lane[0]);
            lane[0] = top;
            lane[28] += top;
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


// The lanes' first 31 words from the 31 values before the stretches.
inline void laneWords(const LaneStarts& starts, const std::uint32_t* before, std::uint32_t (*h)[kLanes]) {
    for (int t = 0; t < 31; ++t) {
        std::uint32_t sum[kLanes] = {};
        for (int i = 0; i < 31; ++i)
            for (int j = 0; j < kLanes; ++j) sum[j] += before[i] * starts.c[t][i][j];
        std::memcpy(h[t], sum, sizeof sum);
    }
}

// 16 * starts.draws products into `out` from the 31 values before them at
// `before`; the 31 values after them replace those. Plain loops over the
// lanes; the products of 16 draws of every lane are put in order at once.
void stretchesInPlainLanes(const LaneStarts& starts, std::uint32_t* before, std::int32_t* out) {
    const std::size_t draws = starts.draws;
    // Every lane's values, value k at k modulo 96, as in the vector kernels.
    alignas(64) std::uint32_t h[96][kLanes];
    laneWords(starts, before, h);
    for (std::size_t g = 0; g < draws; g += 32) {
        for (int round = 0; round < 2; ++round) {
            alignas(64) std::uint32_t d[16][kLanes];
            for (int s = 0; s < 16; ++s) {
                alignas(64) std::uint32_t v[3][kLanes];
                for (int q = 0; q < 3; ++q) {
                    const int k = round * 48 + s * 3 + q;  // value k + 31 of the stretch
                    const std::uint32_t* a = h[(k + 28) % 96];
                    const std::uint32_t* b = h[k % 96];
                    for (int j = 0; j < kLanes; ++j) v[q][j] = a[j] + b[j];
                    std::memcpy(h[(k + 31) % 96], v[q], sizeof v[q]);
                }
                for (int j = 0; j < kLanes; ++j) d[s][j] = (v[0][j] >> 1) * (v[1][j] >> 1) * (v[2][j] >> 1);
            }
            for (int j = 0; j < kLanes; ++j) {
                std::int32_t* row = out + std::size_t(j) * draws + g + std::size_t(round) * 16;
                for (int s = 0; s < 16; ++s) row[s] = std::int32_t(d[s][j]);
            }
        }
    }
    // 3 * draws values later (a multiple of 96) the last 31 are at 0 .. 30.
    for (int t = 0; t < 31; ++t) before[t] = h[t][kLanes - 1];
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VERTULAN_RANDOM_VECTORS 1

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

// Sixteen products of each lane (d[s]: step s of the sixteen lanes) put in
// order: lane j's at out + j * draws + at.
struct WordsOfLanes {
    std::int32_t* out;
    __attribute__((target("avx512f"))) void put(__m512i* d, std::size_t draws, std::size_t at) const {
        transpose16(d);
#pragma GCC unroll 16
        for (int j = 0; j < 16; ++j) _mm512_storeu_si512(out + std::size_t(j) * draws + at, d[j]);
    }
};

// The same narrowed to one byte each (Bool: 1 for any product but 0), the
// sixteen bytes of each lane stored at once.
template <bool Bool>
struct BytesOfLanes {
    unsigned char* out;
    __attribute__((target("avx512f,avx512bw,avx512vl"))) void put(__m512i* d, std::size_t draws,
                                                                  std::size_t at) const {
        const __m512i low = Bool ? _mm512_set1_epi32(1) : _mm512_set1_epi32(0xFF);
        // Within each 128-bit part q (lanes 4q .. 4q+3), packed four steps a
        // register: b[k] byte 4s + r is step 4k + s of lane 4q + r.
        __m512i b[4];
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            __m512i e[4];
#pragma GCC unroll 4
            for (int s = 0; s < 4; ++s)
                e[s] = Bool ? _mm512_maskz_min_epu32(0xFFFF, d[4 * k + s], low)
                             : _mm512_maskz_and_epi32(0xFFFF, d[4 * k + s], low);
            b[k] = _mm512_maskz_packus_epi16(~__mmask64(0), _mm512_maskz_packus_epi32(~__mmask32(0), e[0], e[1]),
                                             _mm512_maskz_packus_epi32(~__mmask32(0), e[2], e[3]));
        }
        // Each lane's four steps in one word (byte 4r + s), then each lane's
        // sixteen steps in one 128-bit part: c[r] part q is lane 4q + r.
        const __m512i lanesFirst = _mm512_maskz_broadcast_i32x4(
            0xFFFF, _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) b[k] = _mm512_maskz_shuffle_epi8(~__mmask64(0), b[k], lanesFirst);
        const __m512i t0 = _mm512_maskz_unpacklo_epi32(0xFFFF, b[0], b[1]),
                      t1 = _mm512_maskz_unpackhi_epi32(0xFFFF, b[0], b[1]),
                      t2 = _mm512_maskz_unpacklo_epi32(0xFFFF, b[2], b[3]),
                      t3 = _mm512_maskz_unpackhi_epi32(0xFFFF, b[2], b[3]);
        const __m512i c[4] = {_mm512_maskz_unpacklo_epi64(0xFF, t0, t2), _mm512_maskz_unpackhi_epi64(0xFF, t0, t2),
                              _mm512_maskz_unpacklo_epi64(0xFF, t1, t3), _mm512_maskz_unpackhi_epi64(0xFF, t1, t3)};
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::size_t(r) * draws + at),
                             _mm512_mask_extracti32x4_epi32(_mm_setzero_si128(), 0xF, c[r], 0));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::size_t(4 + r) * draws + at),
                             _mm512_mask_extracti32x4_epi32(_mm_setzero_si128(), 0xF, c[r], 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::size_t(8 + r) * draws + at),
                             _mm512_mask_extracti32x4_epi32(_mm_setzero_si128(), 0xF, c[r], 2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::size_t(12 + r) * draws + at),
                             _mm512_mask_extracti32x4_epi32(_mm_setzero_si128(), 0xF, c[r], 3));
        }
    }
};

// 16 * starts.draws products from the 31 values before them at `before`,
// each sixteen of a lane handed to `out`; the 31 values after them replace
// those.
template <class Out>
__attribute__((target("avx512f,avx512bw,avx512vl"))) void stretchesInLanes(const LaneStarts& starts,
                                                                           std::uint32_t* before, Out out) {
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
            out.put(d, draws, g + std::size_t(round) * 16);
            // A round's values and stores done before the next one's begin:
            // the compiler would otherwise start the next rounds' sums early
            // and spill them (a fifth slower).
            asm volatile("" ::: "memory");
        }
    }
    // 3 * draws values later (a multiple of 96) the last 31 are at 0 .. 30.
    alignas(64) std::uint32_t lanes[16];
    for (int t = 0; t < 31; ++t) {
        _mm512_store_si512(lanes, h[t]);
        before[t] = lanes[15];
    }
}

// Eight rows of eight values turned into eight columns.
__attribute__((target("avx2"))) inline void transpose8(__m256i* r) {
    __m256i t[8], u[8];
#pragma GCC unroll 4
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
    }
#pragma GCC unroll 2
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
        r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
}

// Eight products of each of eight lanes (d[s]: step s of the lanes) put in
// order: lane j's at lanes + j * draws + at.
struct WordsOfHalfLanes {
    std::int32_t* out;
    std::int32_t* lanes(int half, std::size_t draws) const { return out + std::size_t(8 * half) * draws; }
    __attribute__((target("avx2"))) static void put(std::int32_t* lanes, __m256i* d, std::size_t draws,
                                                    std::size_t at) {
        transpose8(d);
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes + std::size_t(j) * draws + at), d[j]);
    }
};

// The same narrowed to one byte each (Bool: 1 for any product but 0), the
// eight bytes of each lane stored at once.
template <bool Bool>
struct BytesOfHalfLanes {
    unsigned char* out;
    unsigned char* lanes(int half, std::size_t draws) const { return out + std::size_t(8 * half) * draws; }
    __attribute__((target("avx2"))) static void put(unsigned char* lanes, __m256i* d, std::size_t draws,
                                                    std::size_t at) {
        const __m256i low = Bool ? _mm256_set1_epi32(1) : _mm256_set1_epi32(0xFF);
        // Within each 128-bit half q (lanes 4q .. 4q+3), b[k] byte 4s + r is
        // step 4k + s of lane 4q + r; then byte 4r + s.
        const __m256i lanesFirst = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8,
                                                    12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        __m256i b[2];
#pragma GCC unroll 2
        for (int k = 0; k < 2; ++k) {
            __m256i e[4];
#pragma GCC unroll 4
            for (int s = 0; s < 4; ++s)
                e[s] = Bool ? _mm256_min_epu32(d[4 * k + s], low) : _mm256_and_si256(d[4 * k + s], low);
            b[k] = _mm256_shuffle_epi8(
                _mm256_packus_epi16(_mm256_packus_epi32(e[0], e[1]), _mm256_packus_epi32(e[2], e[3])), lanesFirst);
        }
        // c01 half q: lanes 4q and 4q + 1, eight steps each; c23 the next two.
        const __m256i c01 = _mm256_unpacklo_epi32(b[0], b[1]), c23 = _mm256_unpackhi_epi32(b[0], b[1]);
        const __m128i c0 = _mm256_castsi256_si128(c01), c1 = _mm256_extracti128_si256(c01, 1);
        const __m128i c2 = _mm256_castsi256_si128(c23), c3 = _mm256_extracti128_si256(c23, 1);
        auto lane = [&](int j) { return reinterpret_cast<__m128i*>(lanes + std::size_t(j) * draws + at); };
        _mm_storel_epi64(lane(0), c0);
        _mm_storeh_pd(reinterpret_cast<double*>(lane(1)), _mm_castsi128_pd(c0));
        _mm_storel_epi64(lane(2), c2);
        _mm_storeh_pd(reinterpret_cast<double*>(lane(3)), _mm_castsi128_pd(c2));
        _mm_storel_epi64(lane(4), c1);
        _mm_storeh_pd(reinterpret_cast<double*>(lane(5)), _mm_castsi128_pd(c1));
        _mm_storel_epi64(lane(6), c3);
        _mm_storeh_pd(reinterpret_cast<double*>(lane(7)), _mm_castsi128_pd(c3));
    }
};

// Eight lanes' words from the 31 words before the stretches: the sum over i
// of before[i] times the eight words at first + i * stride (one row of
// LaneStarts::c or of LaneStarts::after, 32-byte aligned).
__attribute__((target("avx2"))) inline __m256i wordsFromBefore(const std::uint32_t* before, const std::uint32_t* first,
                                                              std::size_t stride) {
    __m256i sum = _mm256_setzero_si256();
    for (int i = 0; i < 31; ++i)
        sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(_mm256_set1_epi32(int(before[i])),
                                                       _mm256_load_si256(reinterpret_cast<const __m256i*>(first + i * stride))));
    return sum;
}

// stretchesInLanes with eight lanes a register: lanes 0..7, then 8..15.
// Its instructions are scheduled with the registers in view: without it the
// compiler puts all 24 sums of a round before their products and spills
// them (sixteen registers), and the words for the log are drawn a seventh
// slower.
#if defined(__clang__)
#define VERTULAN_REGISTER_SCHEDULED
#else
#define VERTULAN_REGISTER_SCHEDULED __attribute__((optimize("schedule-insns", "sched-pressure")))
#endif
template <class Out>
__attribute__((target("avx2"))) VERTULAN_REGISTER_SCHEDULED void stretchesInHalfLanes(const LaneStarts& starts,
                                                                                     std::uint32_t* before, Out out) {
    const std::size_t draws = starts.draws;
    alignas(32) __m256i h[96];
    for (int half = 0; half < 2; ++half) {
        for (int t = 0; t < 31; ++t) h[t] = wordsFromBefore(before, starts.c[t][0] + 8 * half, 16);
        const auto lanes = out.lanes(half, draws);
        for (std::size_t g = 0; g < draws; g += 32) {
#pragma GCC unroll 4
            for (int round = 0; round < 4; ++round) {
                __m256i d[8];
#pragma GCC unroll 8
                for (int s = 0; s < 8; ++s) {
                    __m256i v[3];
#pragma GCC unroll 3
                    for (int q = 0; q < 3; ++q) {
                        const int k = round * 24 + s * 3 + q;  // value k + 31 of the stretch
                        v[q] = _mm256_add_epi32(h[(k + 28) % 96], h[k % 96]);
                        h[(k + 31) % 96] = v[q];
                    }
                    d[s] = _mm256_mullo_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(v[0], 1), _mm256_srli_epi32(v[1], 1)),
                                              _mm256_srli_epi32(v[2], 1));
                }
                Out::put(lanes, d, draws, g + std::size_t(round) * 8);
                asm volatile("" ::: "memory");  // as in stretchesInLanes (a sixth slower without)
            }
        }
    }
    // Lane 15's last 31 values, at 0 .. 30 as in stretchesInLanes.
    alignas(32) std::uint32_t lanes[8];
    for (int t = 0; t < 31; ++t) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), h[t]);
        before[t] = lanes[7];
    }
}

// Bytes of the draws (their low byte) in sixteen stretches side by side, the
// sixteen lanes in one register of 16-bit words: the low 16 bits of every
// value follow from the low 16 bits of those before it, and the low byte of
// a product from its factors' low bytes, so half-width words give the bytes
// with half the work of stretchesInHalfLanes. The 31 words after the
// stretches (whole, for the values that follow) come from the ones before
// them at once (starts.after).
__attribute__((target("avx2"))) void byteStretchesInShortLanes(const LaneStarts& starts, std::uint32_t* before,
                                                               unsigned char* out) {
    const std::size_t draws = starts.draws;
    alignas(32) __m256i h[96];
    const __m256i words = _mm256_set1_epi32(0xFFFF);
    for (int t = 0; t < 31; ++t) {
        const __m256i sum[2] = {wordsFromBefore(before, starts.c[t][0], 16), wordsFromBefore(before, starts.c[t][0] + 8, 16)};
        // Lanes 0..15 in order: packus works within each 128-bit half.
        h[t] = _mm256_permute4x64_epi64(
            _mm256_packus_epi32(_mm256_and_si256(sum[0], words), _mm256_and_si256(sum[1], words)), 0xD8);
    }
    alignas(32) std::uint32_t next[32];
    for (int t = 0; t < 32; t += 8)
        _mm256_store_si256(reinterpret_cast<__m256i*>(next + t), wordsFromBefore(before, starts.after[0] + t, 32));
    const __m256i low = _mm256_set1_epi16(0xFF);
    // Within each 128-bit half q: byte 2l + u of lane 8q + l, step u.
    const __m256i pairs = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8, 1, 9, 2, 10,
                                           3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    for (std::size_t g = 0; g < draws; g += 32) {
#pragma GCC unroll 4
        for (int round = 0; round < 4; ++round) {
            __m256i d[8];
#pragma GCC unroll 8
            for (int s = 0; s < 8; ++s) {
                __m256i v[3];
#pragma GCC unroll 3
                for (int q = 0; q < 3; ++q) {
                    const int k = round * 24 + s * 3 + q;  // value k + 31 of the stretch
                    v[q] = _mm256_add_epi16(h[(k + 28) % 96], h[k % 96]);
                    h[(k + 31) % 96] = v[q];
                }
                d[s] = _mm256_mullo_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(v[0], 1), _mm256_srli_epi16(v[1], 1)),
                                          _mm256_srli_epi16(v[2], 1));
            }
            // p[k] half q: step 2k of lanes 8q .. 8q+7, then step 2k + 1; as
            // pairs, word l is lane 8q + l's two steps.
            __m256i p[4];
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k)
                p[k] = _mm256_shuffle_epi8(
                    _mm256_packus_epi16(_mm256_and_si256(d[2 * k], low), _mm256_and_si256(d[2 * k + 1], low)), pairs);
            // r: four steps of lanes 0..3 (r0, r2) and 4..7 (r1, r3) of each half.
            const __m256i r0 = _mm256_unpacklo_epi16(p[0], p[1]), r1 = _mm256_unpackhi_epi16(p[0], p[1]);
            const __m256i r2 = _mm256_unpacklo_epi16(p[2], p[3]), r3 = _mm256_unpackhi_epi16(p[2], p[3]);
            // c[m] half q: the eight steps of lanes 8q + 2m and 8q + 2m + 1.
            const __m256i c[4] = {_mm256_unpacklo_epi32(r0, r2), _mm256_unpackhi_epi32(r0, r2),
                                  _mm256_unpacklo_epi32(r1, r3), _mm256_unpackhi_epi32(r1, r3)};
            unsigned char* const at = out + g + std::size_t(round) * 8;
#pragma GCC unroll 4
            for (int m = 0; m < 4; ++m) {
                const __m128i lo = _mm256_castsi256_si128(c[m]), hi = _mm256_extracti128_si256(c[m], 1);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(at + std::size_t(2 * m) * draws), lo);
                _mm_storeh_pd(reinterpret_cast<double*>(at + std::size_t(2 * m + 1) * draws), _mm_castsi128_pd(lo));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(at + std::size_t(8 + 2 * m) * draws), hi);
                _mm_storeh_pd(reinterpret_cast<double*>(at + std::size_t(9 + 2 * m) * draws), _mm_castsi128_pd(hi));
            }
            asm volatile("" ::: "memory");  // as in stretchesInLanes
        }
    }
    std::memcpy(before, next, 31 * sizeof next[0]);
}

// Eight products of three consecutive values at a time; returns how many were made.
__attribute__((target("avx2"))) std::size_t productsOfHalfVectors(const std::uint32_t* x, std::int32_t* out,
                                                                  std::size_t n) {
    // Which value of each of the three vectors every lane takes (the lanes of
    // the other two vectors are blended over it).
    const __m256i a0 = _mm256_setr_epi32(0, 3, 6, 0, 0, 0, 0, 0), a1 = _mm256_setr_epi32(0, 0, 0, 1, 4, 7, 0, 0),
                  a2 = _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 2, 5);
    const __m256i b0 = _mm256_setr_epi32(1, 4, 7, 0, 0, 0, 0, 0), b1 = _mm256_setr_epi32(0, 0, 0, 2, 5, 0, 0, 0),
                  b2 = _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 3, 6);
    const __m256i c0 = _mm256_setr_epi32(2, 5, 0, 0, 0, 0, 0, 0), c1 = _mm256_setr_epi32(0, 0, 0, 3, 6, 0, 0, 0),
                  c2 = _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 4, 7);
    std::size_t done = 0;
    for (; done + 8 <= n; done += 8, x += 24) {
        const __m256i z0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x)),
                      z1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 8)),
                      z2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 16));
        const __m256i a = _mm256_blend_epi32(
            _mm256_blend_epi32(_mm256_permutevar8x32_epi32(z0, a0), _mm256_permutevar8x32_epi32(z1, a1), 0x38),
            _mm256_permutevar8x32_epi32(z2, a2), 0xC0);
        const __m256i b = _mm256_blend_epi32(
            _mm256_blend_epi32(_mm256_permutevar8x32_epi32(z0, b0), _mm256_permutevar8x32_epi32(z1, b1), 0x18),
            _mm256_permutevar8x32_epi32(z2, b2), 0xE0);
        const __m256i c = _mm256_blend_epi32(
            _mm256_blend_epi32(_mm256_permutevar8x32_epi32(z0, c0), _mm256_permutevar8x32_epi32(z1, c1), 0x1C),
            _mm256_permutevar8x32_epi32(z2, c2), 0xE0);
        const __m256i p = _mm256_mullo_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(a, 1), _mm256_srli_epi32(b, 1)),
                                             _mm256_srli_epi32(c, 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done), p);
    }
    return done;
}
#endif

}  // namespace

void RandomSequence::refill() {
    std::memcpy(x_, x_ + kEnd - kHistory, kHistory * sizeof x_[0]);
    std::uint32_t* x = x_ + kHistory;
#ifdef VERTULAN_RANDOM_VECTORS
    if (useAvx512Kernels()) {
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

namespace {

// The draws of each stretch when `n` are left to draw, a multiple of 32; the
// lanes' stores are kept off the same cache sets (a multiple of 1024 draws
// apart).
std::size_t stretchDraws(std::size_t n) {
    std::size_t draws = std::min(kMostLaneDraws, n / kLanes / 32 * 32);
    if (draws % 1024 == 0) draws -= 32;
    return draws;
}

// The low byte of each value, or for Bool 1 for any value but 0.
void narrow(const std::int32_t* d, std::size_t n, unsigned char* out, bool boolean) {
    if (boolean)
        for (std::size_t i = 0; i < n; ++i) out[i] = d[i] != 0 ? 1 : 0;
    else
        for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(d[i]);
}

}  // namespace

std::uint32_t* RandomSequence::beginStretches() {
    // The 31 values before the next one, and after the stretches the 48
    // the next batch starts from: the 17 before the last 31 follow from
    // x[n-31] = x[n] - x[n-3].
    std::uint32_t* last = x_ + kEnd - 31;
    std::memmove(last, x_ + pos_ - 31, 31 * sizeof x_[0]);
    return last;
}

void RandomSequence::endStretches() {
    for (std::size_t k = kEnd - 32; k >= kEnd - kHistory; --k) x_[k] = x_[k + 31] - x_[k + 28];
    pos_ = kEnd;
}

void RandomSequence::state(std::uint32_t* words) const {
    std::memcpy(words, x_ + pos_ - kHistory, kHistory * sizeof x_[0]);
}

std::int32_t RandomSequence::drawnAfter(const std::uint32_t* words, std::size_t index) {
    RandomSequence s;
    std::memcpy(s.x_ + kEnd - kHistory, words, kHistory * sizeof s.x_[0]);
    s.pos_ = kEnd;
    for (std::size_t k = 0; k < 3 * index; ++k) s.next();
    return s.draw3();
}

void RandomSequence::drawBytes(unsigned char* out, std::size_t n, bool boolean) {
    if (n >= kLanes * kFewestLaneDraws) {
        const KernelSet kernels = randomKernels();
        std::uint32_t* last = beginStretches();
        while (n >= kLanes * kFewestLaneDraws) {
            const std::size_t draws = stretchDraws(n);
            const LaneStarts& starts = laneStarts(draws);
            switch (kernels) {
#ifdef VERTULAN_RANDOM_VECTORS
            case KernelSet::Avx512:
                if (boolean) stretchesInLanes(starts, last, BytesOfLanes<true>{out});
                else stretchesInLanes(starts, last, BytesOfLanes<false>{out});
                break;
            case KernelSet::Avx2:
                if (boolean) stretchesInHalfLanes(starts, last, BytesOfHalfLanes<true>{out});
                else byteStretchesInShortLanes(starts, last, out);
                break;
#endif
            default: {
                // Drawn into a stretch's room of words, then narrowed.
                thread_local std::unique_ptr<std::int32_t[]> words;
                if (!words) words.reset(new std::int32_t[kLanes * kMostLaneDraws]);
                stretchesInPlainLanes(starts, last, words.get());
                narrow(words.get(), kLanes * draws, out, boolean);
                break;
            }
            }
            n -= kLanes * draws;
            out += kLanes * draws;
        }
        endStretches();
    }
    // Fewer than a stretch's worth, a piece at a time.
    std::int32_t piece[256];
    while (n > 0) {
        const std::size_t k = std::min<std::size_t>(n, 256);
        draw3(piece, k);
        narrow(piece, k, out, boolean);
        out += k;
        n -= k;
    }
}

void RandomSequence::draw3(std::int32_t* out, std::size_t n) {
    if (n >= kLanes * kFewestLaneDraws) {
        const KernelSet kernels = randomKernels();
        std::uint32_t* last = beginStretches();
        while (n >= kLanes * kFewestLaneDraws) {
            const std::size_t draws = stretchDraws(n);
            const LaneStarts& starts = laneStarts(draws);
            switch (kernels) {
#ifdef VERTULAN_RANDOM_VECTORS
            case KernelSet::Avx512: stretchesInLanes(starts, last, WordsOfLanes{out}); break;
            case KernelSet::Avx2: stretchesInHalfLanes(starts, last, WordsOfHalfLanes{out}); break;
#endif
            default: stretchesInPlainLanes(starts, last, out); break;
            }
            n -= kLanes * draws;
            out += kLanes * draws;
        }
        endStretches();
    }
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
        switch (randomKernels()) {
        case KernelSet::Avx512: i = productsOfVectors(x, out, k); break;
        case KernelSet::Avx2: i = productsOfHalfVectors(x, out, k); break;
        default: break;
        }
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

// Each value rounded to the nearest float, as the cast of its extended value
// rounds it: the integer is exact in both, so both round it once.
template <bool BigEndian>
[[gnu::always_inline]] inline void storeSingles(const std::int32_t* d, std::size_t n, unsigned char* out) {
    for (std::size_t i = 0; i < n; ++i) {
        const float f = float(d[i]);
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        if constexpr (BigEndian) bits = __builtin_bswap32(bits);
        std::memcpy(out + i * 4, &bits, 4);
    }
}

// Each value as a double (exact).
template <bool BigEndian>
[[gnu::always_inline]] inline void storeDoubles(const std::int32_t* d, std::size_t n, unsigned char* out) {
    for (std::size_t i = 0; i < n; ++i) {
        const double v = double(d[i]);
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        if constexpr (BigEndian) bits = __builtin_bswap64(bits);
        std::memcpy(out + i * 8, &bits, 8);
    }
}

// The ten bytes of each value's extended form, made from its magnitude: the
// mantissa with its leading bit on top, the biased exponent, the sign (and
// ten zero bytes for 0).
template <bool BigEndian>
[[gnu::always_inline]] inline void storeExtendeds(const std::int32_t* d, std::size_t n, unsigned char* out) {
    for (std::size_t i = 0; i < n; ++i, out += 10) {
        const bool negative = d[i] < 0;
        const std::uint64_t magnitude = negative ? 0u - std::uint32_t(d[i]) : std::uint32_t(d[i]);
        std::uint64_t mantissa = 0;
        std::uint16_t signExponent = 0;
        if (magnitude != 0) {
            const int zeros = __builtin_clzll(magnitude);
            mantissa = magnitude << zeros;
            signExponent = std::uint16_t((16383 + 63 - zeros) | (negative ? 0x8000 : 0));
        }
        if constexpr (BigEndian) {
            signExponent = __builtin_bswap16(signExponent);
            mantissa = __builtin_bswap64(mantissa);
            std::memcpy(out, &signExponent, 2);
            std::memcpy(out + 2, &mantissa, 8);
        } else {
            std::memcpy(out, &mantissa, 8);
            std::memcpy(out + 8, &signExponent, 2);
        }
    }
}

void storeBools(const std::int32_t* d, std::size_t n, unsigned char* out) {
    for (std::size_t i = 0; i < n; ++i) out[i] = d[i] != 0 ? 1 : 0;
}

// The loops above as plain functions, and compiled for AVX2 (the compiler's
// vector code of them: conversions and byte swaps eight values at a time).
template <bool BigEndian>
void singles(const std::int32_t* d, std::size_t n, unsigned char* out) { storeSingles<BigEndian>(d, n, out); }
template <bool BigEndian>
void doubles(const std::int32_t* d, std::size_t n, unsigned char* out) { storeDoubles<BigEndian>(d, n, out); }
template <bool BigEndian>
void extendeds(const std::int32_t* d, std::size_t n, unsigned char* out) { storeExtendeds<BigEndian>(d, n, out); }

#ifdef VERTULAN_RANDOM_VECTORS
template <bool BigEndian>
__attribute__((target("avx2"))) void singlesOfHalfVectors(const std::int32_t* d, std::size_t n, unsigned char* out) {
    storeSingles<BigEndian>(d, n, out);
}
template <bool BigEndian>
__attribute__((target("avx2"))) void doublesOfHalfVectors(const std::int32_t* d, std::size_t n, unsigned char* out) {
    storeDoubles<BigEndian>(d, n, out);
}

// Four values at a time: the bits of their doubles (exact) give each
// mantissa (the double's shifted up under the leading bit) and exponent
// (rebiased; 0 stays 0). Each value's ten bytes go out as a 16-byte store
// whose last six bytes the next value's store overwrites, so the last value
// of the run is left to storeExtendeds.
template <bool BigEndian>
__attribute__((target("avx2"))) void extendedsOfHalfVectors(const std::int32_t* d, std::size_t n,
                                                            unsigned char* out) {
    const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi64x(std::int64_t(0x8000000000000000ull));
    const __m256i exponentMask = _mm256_set1_epi64x(0x7FF), rebias = _mm256_set1_epi64x(16383 - 1023),
                  sign = _mm256_set1_epi64x(0x8000);
    // Big-endian: the ten bytes reversed within each 128-bit half.
    const __m256i reversed = _mm256_setr_epi8(9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 10, 11, 12, 13, 14, 15, 9, 8, 7, 6, 5,
                                              4, 3, 2, 1, 0, 10, 11, 12, 13, 14, 15);
    std::size_t i = 0;
    for (; i + 5 <= n; i += 4, out += 40) {
        const __m256i bits =
            _mm256_castpd_si256(_mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i))));
        const __m256i exponent = _mm256_and_si256(_mm256_srli_epi64(bits, 52), exponentMask);
        const __m256i nonzero = _mm256_cmpgt_epi64(exponent, zero);
        const __m256i mantissa = _mm256_or_si256(_mm256_slli_epi64(bits, 11), _mm256_and_si256(nonzero, top));
        const __m256i signExponent =
            _mm256_or_si256(_mm256_add_epi64(exponent, _mm256_and_si256(nonzero, rebias)),
                            _mm256_and_si256(_mm256_srli_epi64(bits, 48), sign));
        __m256i even = _mm256_unpacklo_epi64(mantissa, signExponent);  // values 0 and 2
        __m256i odd = _mm256_unpackhi_epi64(mantissa, signExponent);   // values 1 and 3
        if constexpr (BigEndian) {
            even = _mm256_shuffle_epi8(even, reversed);
            odd = _mm256_shuffle_epi8(odd, reversed);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(even));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 10), _mm256_castsi256_si128(odd));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 20), _mm256_extracti128_si256(even, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 30), _mm256_extracti128_si256(odd, 1));
    }
    storeExtendeds<BigEndian>(d + i, n - i, out);
}

// Eight values at a time the same way in 512-bit registers; their 80 bytes
// are gathered from the eight mantissas and the eight sign-exponents by two
// byte permutations and go out as two stores (64 and 16 bytes), where the
// kernel above makes one store of 16 bytes a value, a quarter of which cross
// a cache line. The last n % 8 values are left to storeExtendeds.
bool haveByteShuffles() {
    static const bool have = __builtin_cpu_supports("avx512vbmi");
    return have;
}

// Byte j of the 80 of eight values: value j / 10, its byte j % 10 (the
// mantissa's eight, then the sign-exponent's two; big-endian reversed), as
// an index into the mantissas (0..63) followed by the sign-exponents (64..127).
template <bool BigEndian>
constexpr unsigned char extendedByteSource(int j) {
    const int value = j / 10, at = BigEndian ? 9 - j % 10 : j % 10;
    return static_cast<unsigned char>(at < 8 ? 8 * value + at : 64 + 8 * value + at - 8);
}

template <bool BigEndian>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) void extendedsOfVectors(const std::int32_t* d,
                                                                                      std::size_t n,
                                                                                      unsigned char* out) {
    alignas(64) unsigned char source[80];
    for (int j = 0; j < 80; ++j) source[j] = extendedByteSource<BigEndian>(j);
    const __m512i first = _mm512_load_si512(source);
    const __m512i second = _mm512_castsi128_si512(_mm_load_si128(reinterpret_cast<const __m128i*>(source + 64)));
    const __m512i top = _mm512_set1_epi64(std::int64_t(0x8000000000000000ull));
    const __m512i exponentMask = _mm512_set1_epi64(0x7FF), rebias = _mm512_set1_epi64(16383 - 1023),
                  sign = _mm512_set1_epi64(0x8000);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8, out += 80) {
        const __m512i bits =
            _mm512_castpd_si512(_mm512_cvtepi32_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i))));
        const __m512i exponent = _mm512_and_si512(_mm512_srli_epi64(bits, 52), exponentMask);
        const __mmask8 nonzero = _mm512_test_epi64_mask(exponent, exponent);
        const __m512i shifted = _mm512_slli_epi64(bits, 11);
        const __m512i mantissa = _mm512_mask_or_epi64(shifted, nonzero, shifted, top);
        const __m512i signExponent =
            _mm512_or_si512(_mm512_mask_add_epi64(exponent, nonzero, exponent, rebias),
                            _mm512_and_si512(_mm512_srli_epi64(bits, 48), sign));
        _mm512_storeu_si512(out, _mm512_permutex2var_epi8(mantissa, first, signExponent));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 64),
                         _mm512_castsi512_si128(_mm512_permutex2var_epi8(mantissa, second, signExponent)));
    }
    storeExtendeds<BigEndian>(d + i, n - i, out);
}
#endif

// `passes` groups of `n` values as encodeDrawnPasses has them.
using PassesStore = void (*)(const std::int32_t* d, std::size_t n, std::size_t dStride, unsigned char* out,
                             std::size_t outStride, std::size_t passes);

template <void (*Store)(const std::int32_t*, std::size_t, unsigned char*)>
void eachPass(const std::int32_t* d, std::size_t n, std::size_t dStride, unsigned char* out, std::size_t outStride,
              std::size_t passes) {
    for (std::size_t q = 0; q < passes; ++q, d += dStride, out += outStride) Store(d, n, out);
}

#ifdef VERTULAN_RANDOM_VECTORS
// The low byte of each value (Bool: 1 for any value but 0), sixteen at a
// time, the last ones under a mask.
template <bool Bool>
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline __m128i bytesOfVector(__mmask16 lanes,
                                                                                  const std::int32_t* at) {
    const __m512i v = _mm512_maskz_loadu_epi32(lanes, at);
    if constexpr (Bool) return _mm_maskz_mov_epi8(_mm512_mask_test_epi32_mask(lanes, v, v), _mm_set1_epi8(1));
    else return _mm512_maskz_cvtepi32_epi8(lanes, v);
}

template <bool Bool>
__attribute__((target("avx512f,avx512bw,avx512vl"))) void bytesOfVectors(const std::int32_t* d, std::size_t n,
                                                                         std::size_t dStride, unsigned char* out,
                                                                         std::size_t outStride, std::size_t passes) {
    const std::size_t whole = n / 16 * 16;
    const __mmask16 m = __mmask16((1u << (n - whole)) - 1);
    for (std::size_t q = 0; q < passes; ++q, d += dStride, out += outStride) {
        for (std::size_t i = 0; i < whole; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytesOfVector<Bool>(0xFFFF, d + i));
        if (m) _mm_mask_storeu_epi8(out + whole, m, bytesOfVector<Bool>(m, d + whole));
    }
}

// Eight values' bytes as the low bytes of their words.
template <bool Bool>
__attribute__((target("avx2"))) inline __m256i byteWords(const std::int32_t* at) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    if constexpr (Bool) return _mm256_andnot_si256(_mm256_cmpeq_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(1));
    else return _mm256_and_si256(v, _mm256_set1_epi32(0xFF));
}

// The same 32 at a time in 256-bit registers, then eight at a time (the
// short runs of a frame's fields), the rest one by one.
template <bool Bool>
__attribute__((target("avx2"))) void bytesOfHalfVectors(const std::int32_t* d, std::size_t n, std::size_t dStride,
                                                        unsigned char* out, std::size_t outStride,
                                                        std::size_t passes) {
    const std::size_t whole = n / 32 * 32, eights = n / 8 * 8;
    // packus works within each 128-bit half: the eight groups of four bytes back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i zero = _mm256_setzero_si256();
    for (std::size_t q = 0; q < passes; ++q, d += dStride, out += outStride) {
        for (std::size_t i = 0; i < whole; i += 32) {
            const __m256i w01 = _mm256_packus_epi32(byteWords<Bool>(d + i), byteWords<Bool>(d + i + 8));
            const __m256i w23 = _mm256_packus_epi32(byteWords<Bool>(d + i + 16), byteWords<Bool>(d + i + 24));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                                _mm256_permutevar8x32_epi32(_mm256_packus_epi16(w01, w23), order));
        }
        for (std::size_t i = whole; i < eights; i += 8) {
            // Four bytes in the low word of each half.
            const __m256i b = _mm256_packus_epi16(_mm256_packus_epi32(byteWords<Bool>(d + i), zero), zero);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i),
                             _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(b, order)));
        }
        for (std::size_t i = eights; i < n; ++i) out[i] = Bool ? (d[i] != 0 ? 1 : 0) : std::uint8_t(d[i]);
    }
}
#endif

// The kernel of the row's values, or nullptr where they go one by one
// through encodeValue.
PassesStore storeOf(const WriterRow& row) {
    const bool be = row.bigEndian;
    switch (row.encoding) {
    case Encoding::Integer:
        switch (row.width) {
        case 1:
#ifdef VERTULAN_RANDOM_VECTORS
            if (randomKernels() == KernelSet::Avx512) return bytesOfVectors<false>;
            if (randomKernels() == KernelSet::Avx2) return bytesOfHalfVectors<false>;
#endif
            return eachPass<storeLow<std::uint8_t>>;
        case 2: return be ? eachPass<storeBigEndian<2>> : eachPass<storeLow<std::uint16_t>>;
        case 4: return be ? eachPass<storeBigEndian<4>> : eachPass<storeLow<std::uint32_t>>;
        case 8: return be ? eachPass<storeBigEndian<8>> : eachPass<storeLow<std::int64_t>>;  // sign-extended
        }
        return nullptr;
#ifdef VERTULAN_RANDOM_VECTORS
    case Encoding::Single:
        if (useAvx2Kernels()) return be ? eachPass<singlesOfHalfVectors<true>> : eachPass<singlesOfHalfVectors<false>>;
        return be ? eachPass<singles<true>> : eachPass<singles<false>>;
    case Encoding::Double:
        if (useAvx2Kernels()) return be ? eachPass<doublesOfHalfVectors<true>> : eachPass<doublesOfHalfVectors<false>>;
        return be ? eachPass<doubles<true>> : eachPass<doubles<false>>;
    case Encoding::Extended:
        if (randomKernels() == KernelSet::Avx512 && haveByteShuffles())
            return be ? eachPass<extendedsOfVectors<true>> : eachPass<extendedsOfVectors<false>>;
        if (useAvx2Kernels())
            return be ? eachPass<extendedsOfHalfVectors<true>> : eachPass<extendedsOfHalfVectors<false>>;
        return be ? eachPass<extendeds<true>> : eachPass<extendeds<false>>;
#else
    case Encoding::Single: return be ? eachPass<singles<true>> : eachPass<singles<false>>;
    case Encoding::Double: return be ? eachPass<doubles<true>> : eachPass<doubles<false>>;
    case Encoding::Extended: return be ? eachPass<extendeds<true>> : eachPass<extendeds<false>>;
#endif
    case Encoding::Boolean:
#ifdef VERTULAN_RANDOM_VECTORS
        if (randomKernels() == KernelSet::Avx512) return bytesOfVectors<true>;
        if (randomKernels() == KernelSet::Avx2) return bytesOfHalfVectors<true>;
#endif
        return eachPass<storeBools>;
    }
    return nullptr;
}

}  // namespace

void encodeDrawnPasses(const WriterRow& row, const std::int32_t* d, std::size_t n, std::size_t dStride,
                       unsigned char* out, std::size_t outStride, std::size_t passes) {
    if (const PassesStore store = storeOf(row)) return store(d, n, dStride, out, outStride, passes);
    const std::size_t w = std::size_t(row.width);
    for (std::size_t q = 0; q < passes; ++q, d += dStride, out += outStride)
        for (std::size_t i = 0; i < n; ++i) encodeValue(row, Extended(d[i]), out + i * w);
}

void encodeDrawn(const WriterRow& row, const std::int32_t* d, std::size_t n, unsigned char* out) {
    encodeDrawnPasses(row, d, n, n, out, n * std::size_t(row.width), 1);
}

}  // namespace vertulan
