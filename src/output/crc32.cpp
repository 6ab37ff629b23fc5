#include "output/crc32.h"

#include <fcntl.h>

#include <array>
#include <cstring>
#include <algorithm>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "core/kernel_set.h"

#ifdef VERTULAN_HAVE_ZLIB
#include <zlib.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VERTULAN_CRC_FOLDING 1
#endif

namespace vertulan {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;

using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables makeTables() {
    Tables t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ kPolynomial : c >> 1;
        t[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n)
        for (int s = 1; s < 8; ++s) t[s][n] = (t[s - 1][n] >> 8) ^ t[0][t[s - 1][n] & 0xFFu];
    return t;
}

constexpr Tables kTables = makeTables();

// Polynomials over GF(2) modulo the CRC polynomial, bit-reflected as the
// register is: 0x80000000 is 1, 0x40000000 is x.
constexpr std::uint32_t multiplyModP(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (std::uint32_t m = 0x80000000u; m != 0; m >>= 1) {
        if (a & m) product ^= b;
        b = (b & 1u) ? (b >> 1) ^ kPolynomial : b >> 1;
    }
    return product;
}

// x to the power 2^k, for k = 0..31; x^(2^32) is x again, as x's order
// divides 2^32 - 1 for this polynomial.
constexpr std::array<std::uint32_t, 32> makePowers() {
    std::array<std::uint32_t, 32> p{};
    p[0] = 0x40000000u;
    for (std::size_t k = 1; k < p.size(); ++k) p[k] = multiplyModP(p[k - 1], p[k - 1]);
    return p;
}

constexpr std::array<std::uint32_t, 32> kPowers = makePowers();

}  // namespace

std::uint32_t crc32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength) {
    // Appending n bytes multiplies the first part's remainder by x^(8n).
    std::uint32_t shift = 0x80000000u;
    for (unsigned k = 3; secondLength != 0; secondLength >>= 1, ++k)
        if (secondLength & 1u) shift = multiplyModP(kPowers[k & 31u], shift);
    return multiplyModP(shift, first) ^ second;
}

#ifdef VERTULAN_CRC_FOLDING
namespace {

// The kernels the processor has and kernel_set.h's ceiling allows: the
// 128-bit folding under AVX2's ceiling too, the 512-bit one under AVX-512's.
bool haveFolding() {
    static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return have && kernelCeiling() != KernelSet::Scalar;
}

bool haveWideFolding() {
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
    return have && kernelCeiling() == KernelSet::Avx512;
}

// 256-bit carry-less multiplication without AVX-512 (processors since 2019
// that have no AVX-512 mostly have it).
bool haveHalfWideFolding() {
    static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
    return have && kernelCeiling() >= KernelSet::Avx2;
}

// Each 128-bit lane of `a` times the constants' halves, added to `b`.
__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i fold512(__m512i a, __m512i k, __m512i b) {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(a, k, 0x00), _mm512_clmulepi64_epi128(a, k, 0x11), b,
                                     0x96);
}

// The same folding with four 512-bit lanes, 256 bytes at a time, while at
// least 256 bytes are left: the register's remainder as four 128-bit lanes
// for the kernel below to go on with; returns the bytes it took.
__attribute__((target("avx512f,vpclmulqdq"))) std::size_t wideFold(std::uint32_t reg, const unsigned char* p,
                                                                   std::size_t count, __m128i lanes[4]) {
    if (count < 512) return 0;
    // x^(2048 + 32) and x^(2048 - 32), then x^(512 + 32) and x^(512 - 32), modulo the polynomial.
    const __m512i k256 = _mm512_set_epi64(0x01322d1430, 0x011542778a, 0x01322d1430, 0x011542778a, 0x01322d1430,
                                          0x011542778a, 0x01322d1430, 0x011542778a);
    const __m512i k64 = _mm512_set_epi64(0x01c6e41596, 0x0154442bd4, 0x01c6e41596, 0x0154442bd4, 0x01c6e41596,
                                         0x0154442bd4, 0x01c6e41596, 0x0154442bd4);
    __m512i a0 = _mm512_loadu_si512(p), a1 = _mm512_loadu_si512(p + 64), a2 = _mm512_loadu_si512(p + 128),
            a3 = _mm512_loadu_si512(p + 192);
    a0 = _mm512_xor_si512(a0, _mm512_castsi128_si512(_mm_cvtsi32_si128(int(reg))));
    std::size_t done = 256;
    for (; count - done >= 256; done += 256) {
        a0 = fold512(a0, k256, _mm512_loadu_si512(p + done));
        a1 = fold512(a1, k256, _mm512_loadu_si512(p + done + 64));
        a2 = fold512(a2, k256, _mm512_loadu_si512(p + done + 128));
        a3 = fold512(a3, k256, _mm512_loadu_si512(p + done + 192));
    }
    a0 = fold512(fold512(fold512(a0, k64, a1), k64, a2), k64, a3);
    _mm512_storeu_si512(lanes, a0);
    return done;
}

__attribute__((target("avx2,vpclmulqdq"))) inline __m256i fold256(__m256i a, __m256i k, __m256i b) {
    return _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(a, k, 0x00), _mm256_clmulepi64_epi128(a, k, 0x11)),
                            b);
}

// wideFold with four 256-bit lanes, 128 bytes at a time, while at least 128
// bytes are left.
__attribute__((target("avx2,vpclmulqdq"))) std::size_t halfWideFold(std::uint32_t reg, const unsigned char* p,
                                                                    std::size_t count, __m128i lanes[4]) {
    if (count < 256) return 0;
    // x^(1024 + 32) and x^(1024 - 32), then x^(512 + 32) and x^(512 - 32), modulo the polynomial.
    const __m256i k128 = _mm256_set_epi64x(0x014a7fe880, 0x01e88ef372, 0x014a7fe880, 0x01e88ef372);
    const __m256i k64 = _mm256_set_epi64x(0x01c6e41596, 0x0154442bd4, 0x01c6e41596, 0x0154442bd4);
    const __m256i* in = reinterpret_cast<const __m256i*>(p);
    __m256i a0 = _mm256_xor_si256(_mm256_loadu_si256(in), _mm256_castsi128_si256(_mm_cvtsi32_si128(int(reg)))),
            a1 = _mm256_loadu_si256(in + 1), a2 = _mm256_loadu_si256(in + 2), a3 = _mm256_loadu_si256(in + 3);
    std::size_t done = 128;
    for (in += 4; count - done >= 128; done += 128, in += 4) {
        a0 = fold256(a0, k128, _mm256_loadu_si256(in));
        a1 = fold256(a1, k128, _mm256_loadu_si256(in + 1));
        a2 = fold256(a2, k128, _mm256_loadu_si256(in + 2));
        a3 = fold256(a3, k128, _mm256_loadu_si256(in + 3));
    }
    // The first 32 bytes 64 bytes on, onto the third; the second onto the fourth.
    a2 = fold256(a0, k64, a2);
    a3 = fold256(a1, k64, a3);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), a2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes + 2), a3);
    return done;
}

// The register over a multiple of 16 bytes, at least 64, by carry-less
// multiplication: four 128-bit lanes folded forward 64 bytes at a time, then
// into one, then reduced to 32 bits (Barrett). The constants are powers of x
// modulo the polynomial, bit-reflected as the register is.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t foldedCrc(std::uint32_t reg, const unsigned char* p,
                                                                 std::size_t count) {
    alignas(16) static const std::uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const std::uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const std::uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const std::uint64_t poly[] = {0x01db710641, 0x01f7011641};
    __m128i x1, x2, x3, x4;
    __m128i lanes[4];
    const std::size_t wide = haveWideFolding()       ? wideFold(reg, p, count, lanes)
                             : haveHalfWideFolding() ? halfWideFold(reg, p, count, lanes)
                                                     : 0;
    if (wide) {
        x1 = lanes[0];
        x2 = lanes[1];
        x3 = lanes[2];
        x4 = lanes[3];
        p += wide;
        count -= wide;
    } else {
        x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
        x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(int(reg)));
        p += 64;
        count -= 64;
    }
    __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    while (count >= 64) {
        const __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00), x6 = _mm_clmulepi64_si128(x2, x0, 0x00),
                      x7 = _mm_clmulepi64_si128(x3, x0, 0x00), x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
        x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, x0, 0x11), x5),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        x2 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x2, x0, 0x11), x6),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
        x3 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x3, x0, 0x11), x7),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
        x4 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x4, x0, 0x11), x8),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
        p += 64;
        count -= 64;
    }
    // Four lanes into one.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    for (const __m128i next : {x2, x3, x4})
        x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, x0, 0x11), next), _mm_clmulepi64_si128(x1, x0, 0x00));
    while (count >= 16) {
        x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, x0, 0x11),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                           _mm_clmulepi64_si128(x1, x0, 0x00));
        p += 16;
        count -= 16;
    }
    // 128 bits to 64, then to 32.
    x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
    x3 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, x3), x0, 0x00), x2);
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    x2 = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, x3), x0, 0x10), x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return std::uint32_t(_mm_extract_epi32(x1, 1));
}

}  // namespace
#endif

void Crc32::update(const void* data, std::size_t count) {
#ifdef VERTULAN_CRC_FOLDING
    // The folding kernel takes whole 16-byte blocks, at least four.
    if (count >= 64 && haveFolding()) {
        const std::size_t folded = count & ~std::size_t(15);
        reg_ = foldedCrc(reg_, static_cast<const unsigned char*>(data), folded);
        data = static_cast<const unsigned char*>(data) + folded;
        count -= folded;
    }
#endif
#ifdef VERTULAN_HAVE_ZLIB
    // zlib's kernel is the same CRC, only faster; it keeps the register inverted.
    if (count > 0) reg_ = ~std::uint32_t(crc32_z(~reg_, static_cast<const Bytef*>(data), count));
#else
    updateSliced(data, count);
#endif
}

void Crc32::updateSliced(const void* data, std::size_t count) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint32_t c = reg_;
    while (count >= 8) {
        std::uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= c;
        c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
            kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
            kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
        p += 8;
        count -= 8;
    }
    while (count--) c = kTables[0][(c ^ *p++) & 0xFFu] ^ (c >> 8);
    reg_ = c;
}

std::uint32_t crc32Of(const void* data, std::size_t count) {
    Crc32 crc;
    crc.update(data, count);
    return crc.result();
}

std::string crcText(std::uint32_t crc) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i, crc >>= 4) text[std::size_t(i)] = kDigits[crc & 0xFu];
    return text;
}

namespace {

constexpr std::size_t kChunk = std::size_t(1) << 20;

// The CRC of [from, to) of an open file, or of [from, end of file) when `to`
// is negative; `shortRange` is set when the file ended before `to`.
std::optional<std::uint32_t> rangeCrc(FileIo& io, int fd, std::int64_t from, std::int64_t to, bool* shortRange,
                                      const std::atomic<bool>* stop) {
    // Where memory is short (ulimit -v), a small buffer on the stack does.
    std::unique_ptr<unsigned char[]> big(new (std::nothrow) unsigned char[kChunk]);
    unsigned char small[std::size_t(1) << 16];
    unsigned char* const buffer = big ? big.get() : small;
    const std::size_t chunk = big ? kChunk : sizeof small;
    Crc32 crc;
    std::int64_t at = from;
    while (to < 0 || at < to) {
        if (stop && stop->load()) return std::nullopt;
        const std::size_t want = to < 0 ? chunk : std::size_t(std::min<std::int64_t>(std::int64_t(chunk), to - at));
        const ssize_t n = readAt(io, fd, buffer, want, at);
        if (n < 0) return std::nullopt;
        if (n == 0) {
            if (shortRange && to >= 0) *shortRange = true;
            break;
        }
        crc.update(buffer, std::size_t(n));
        at += n;
    }
    return crc.result();
}

}  // namespace

std::optional<std::uint32_t> fileCrc(FileIo& io, int fd, std::int64_t offset, const std::atomic<bool>* stop) {
    const std::int64_t from = offset < 0 ? 0 : offset;
    // An offset at or past the end is the empty range, however far past.
    const std::int64_t size = io.size(fd);
    if (size >= 0 && from >= size) return 0u;
#ifdef VERTULAN_HAVE_ZLIB
    // A big file is read in a few parts at once and their CRCs combined.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int parts = int(std::min<unsigned>(cores, 4));
    if (parts > 1 && size - from >= (std::int64_t(64) << 20)) {
        const std::int64_t part = (size - from) / parts;
        std::vector<std::optional<std::uint32_t>> crcs(static_cast<std::size_t>(parts));
        std::vector<char> shortRange(static_cast<std::size_t>(parts), 0);
        std::vector<std::thread> threads;
        // No thread to spare (a limit on memory or processes): one thread
        // reads it all.
        bool starved = false;
        try {
            for (int i = 0; i < parts; ++i) {
                const std::int64_t a = from + part * i, b = i + 1 == parts ? -1 : a + part;
                threads.emplace_back([&, i, a, b] {
                    bool s = false;
                    crcs[std::size_t(i)] = rangeCrc(io, fd, a, b, &s, stop);
                    shortRange[std::size_t(i)] = s;
                });
            }
        } catch (const std::system_error&) {
            starved = true;
        }
        for (std::thread& t : threads) t.join();
        if (starved) return rangeCrc(io, fd, from, -1, nullptr, stop);
        bool whole = true;
        for (int i = 0; i < parts; ++i) {
            if (!crcs[std::size_t(i)]) return std::nullopt;
            whole = whole && !shortRange[std::size_t(i)];
        }
        // The last part read to the end of the file; its length is what it
        // read, which holds while the size stayed as it was.
        if (whole && io.size(fd) == size) {
            std::uint32_t crc = crcs[0].value();
            for (int i = 1; i < parts; ++i) {
                const std::int64_t len = i + 1 == parts ? size - from - part * (parts - 1) : part;
                crc = crc32Combine(crc, crcs[std::size_t(i)].value(), std::uint64_t(len));
            }
            return crc;
        }
    }
#endif
    return rangeCrc(io, fd, from, -1, nullptr, stop);
}

std::optional<std::string> sGet_CRC32(const std::filesystem::path& path, std::int64_t offset, FileIo& io) {
    const int fd = io.open(path, O_RDONLY, 0);
    if (fd < 0) return std::nullopt;
    const std::optional<std::uint32_t> crc = fileCrc(io, fd, offset);
    io.close(fd);
    if (!crc) return std::nullopt;
    return crcText(*crc);
}

}  // namespace vertulan
