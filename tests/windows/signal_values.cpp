// Prints the bytes of a table of signal values ("Функция"): every shape,
// integer and floating types, fractional periods and phases, runs up to
// 10^12, noise from fixed seeds, and the noise's own functions. Built for
// Linux and as a Windows program; the test runs both (the second under Wine)
// and compares what they print, byte for byte.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/catalogue.h"
#include "core/cp1251.h"
#include "generator/function_signal.h"
#include "generator/random_sequence.h"
#include "output/value_codec.h"

namespace {

using namespace vertulan;

// Bytes come out in memory order, so on a little-endian machine the double 1.0 prints as
// 000000000000f03f. Reading through unsigned char keeps a byte such as 0xff at two digits, where a
// signed char would be widened to ffffffff.
void printBytes(const void* p, std::size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) std::printf("%02x", b[i]);
}

// The type must be a name the catalogue knows, because main dereferences the results of both
// lookups directly.
struct Case {
    const char* type;
    SignalShape shape;
    Extended amplitude, offset, period, phase, noise;
};

// The L suffix matters for values such as 12.3456789012345678901L, whose digits a double literal
// would round away.
const Case kCases[] = {
    {"Double", SignalShape::Sine, 1, 0, 12.5L, 0, 0},
    {"Long Double", SignalShape::Sine, 1, 0, 1000.001L, 33.3L, 0},
    {"Float", SignalShape::Sine, 3.5L, -1, 100000.5L, -45, 0},
    {"Long Double", SignalShape::Triangle, 1, 0, 3.3L, 120, 0},
    {"Double", SignalShape::Square, 2, 1, 7, 0.1L, 0},
    {"Long Double", SignalShape::Saw, 1, 0, -12.3456789012345678901L, 0.1234567890123456789L, 0},
    {"Byte", SignalShape::Sine, 100, 128, 12.5L, 0, 0},
    {"Short Signed Int", SignalShape::Triangle, 30000, 0, 1000.5L, 90, 0},
    {"Signed Int", SignalShape::Saw, 1000, 0.5L, 4, 0, 0},
    {"Unsigned __Int64", SignalShape::Sine, 1e15L, 2e15L, 99991, 0, 0},
    {"Double", SignalShape::Sine, 1, 0, 12.5L, 0, 0.25L},
    {"Long Double", SignalShape::Sine, 10, 5, 1e6L, 0, 1},
    {"Signed Int", SignalShape::Sine, 1000, 0, 50, 0, 50},
    {"Float", SignalShape::Triangle, 1, 0, 12.5L, 0, 0.01L},
};

}  // namespace

int main() {
    std::printf("sine\n");
    for (std::uint64_t n : {7ull, 360ull, 1000000007ull, 0xFFFFFFFFFFFFFFC5ull})
        for (std::uint64_t i = 0; i < 64; ++i) {
            // The product needs 128 bits: the largest n times 63 does not fit in 64. Since i stays
            // below 64, the quotient is below n and fits again; n = 360 with i = 16 gives 90, a
            // quarter turn.
            const Extended s = signal_math::sinTurns(std::uint64_t((unsigned __int128)n * i / 64), n);
            // Ten bytes hold the 80-bit value; whatever follows them in the object is padding with
            // no defined content.
            printBytes(&s, 10);
            std::printf("\n");
        }
    std::printf("noise\n");
    RandomSequence raw(3);
    for (int i = 0; i < 512; ++i) {
        std::int32_t d[2];
        raw.next(d, 2);
        const double z = signal_math::standardNormal(d[0], d[1]);
        printBytes(&z, 8);
        std::printf("\n");
    }
    // These 600 draws continue the sequence after the 1024 taken above, two for each of the 300
    // values.
    std::vector<std::int32_t> pairs(2 * 300);
    raw.next(pairs.data(), pairs.size());
    std::vector<double> bulk(300);
    signal_math::standardNormals(pairs.data(), bulk.size(), bulk.data());
    printBytes(bulk.data(), bulk.size() * sizeof(double));
    std::printf("\n");

    for (const Case& c : kCases) {
        const SignalMade made =
            makeSignal(*typeEntry(W(c.type)), {c.shape, c.amplitude, c.offset, c.period, c.phase, c.noise});
        if (!made.kernel) {
            std::printf("no kernel for %s\n", c.type);
            return 1;
        }
        const SignalKernel& k = *made.kernel;
        const WriterRow& row = *writerRow(findType(W(c.type)));
        std::printf("%s %u\n", c.type, unsigned(c.shape));
        // A fresh generator for each case keeps its output independent of the cases before it.
        RandomSequence random(77);
        // The later runs cross a power of ten at i = 10, where base + i reaches 10^9 and 10^12.
        for (std::uint64_t base : {0ull, 999999990ull, 999999999990ull}) {
            for (std::uint64_t i = 0; i < 40; ++i) {
                const Extended v = k.value(base + i, random);
                unsigned char bytes[16];
                encodeValue(row, v, bytes);
                printBytes(bytes, std::size_t(row.width));
                std::printf(" ");
            }
            std::printf("\n");
        }
        // Many at once, as a cycle's copied passes write them.
        const std::size_t n = 700, per = k.drawsPerValue();
        // The extra element keeps the vector non-empty when a kernel takes no draws, so data()
        // still points at real storage.
        std::vector<std::int32_t> draws(n * per + 1);
        random.next(draws.data(), draws.size());
        std::vector<unsigned char> out(n * std::size_t(row.width));
        SignalWriter(k, row).write(123456789ull, n, draws.data(), out.data(), std::size_t(row.width));
        printBytes(out.data(), out.size());
        std::printf("\n");
    }
    return 0;
}
