// The manifest's text of an 80-bit value: the same characters std::to_chars
// writes, for known values and for millions of values of every kind (random
// bit patterns of every exponent, subnormals, values a few steps from powers
// of ten and two and from short decimals, significands with few bits,
// iterations and running sums). VERTULAN_FLOAT_TEXT_VALUES sets how many
// values each kind gets (default 4 million) for a longer comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "describe/float_text.h"

namespace vertulan {
namespace {

long double fromParts(std::uint64_t significand, int biasedExponent, bool negative) {
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &significand, 8);
    const std::uint16_t top = std::uint16_t((biasedExponent & 0x7FFF) | (negative ? 0x8000 : 0));
    std::memcpy(bytes + 8, &top, 2);
    long double v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

std::string textOf(long double v) {
    char buf[80];
    return std::string(buf, putShortest(buf, v));
}

std::string bitsOf(long double v) {
    unsigned char bytes[10];
    std::memcpy(bytes, &v, 10);
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (int i = 9; i >= 0; --i) {
        s += hex[bytes[i] >> 4];
        s += hex[bytes[i] & 15];
        if (i == 8) s += ' ';
    }
    return s;
}

TEST(FloatText, KnownValuesInTheLibrarysForm) {
    struct Case {
        long double value;
        const char* text;
    };
    const Case cases[] = {
        {0.1L, "0.1"},
        {-0.1L, "-0.1"},
        {0.5L, "0.5"},
        {1.5L, "1.5"},
        {99.9L, "99.9"},
        {123.456L, "123.456"},
        {0.3L, "0.3"},
        {1.0L / 3, "0.33333333333333333334"},
        {2.0L / 3, "0.6666666666666666667"},
        {4.0L / 3 * 1e15L, "1333333333333333.3334"},
        {0.99999999999999999995L, "0.99999999999999999995"},
        // Whole numbers: exact digits unless "de+XX" is shorter.
        {10000.0L, "10000"},
        {100000.0L, "1e+05"},
        {1e6L, "1e+06"},
        {123456.0L, "123456"},
        {1234567.0L, "1234567"},
        {1200000.0L, "1200000"},
        {12000000.0L, "1.2e+07"},
        {9223372036854775808.0L, "9223372036854775808"},
        {18446744073709551615.0L, "18446744073709551615"},
        {1e19L, "1e+19"},
        {1e20L, "1e+20"},
        {1e100L, "1e+100"},
        // Small values: fixed down to where the scientific form is shorter.
        {0.001L, "0.001"},
        {0.0001L, "1e-04"},
        {0.00012L, "0.00012"},
        {0.000123456789L, "0.000123456789"},
        {1e-5L, "1e-05"},
        {1.5e-7L, "1.5e-07"},
        {1e-30L, "1e-30"},
        {0.0L, "0"},
        {-0.0L, "-0"},
        {std::nextafter(1.0L, 2.0L), "1.0000000000000000001"},
        {fromParts(1, 0, false), "4e-4951"},  // the least subnormal
        {fromParts(std::uint64_t(1) << 63, 0x7FFF, true), "-inf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textOf(c.value), c.text) << bitsOf(c.value);
        char buf[80];
        EXPECT_EQ(std::string(buf, putShortestByLibrary(buf, c.value)), c.text) << bitsOf(c.value);
    }
}

// Makes the i-th value of a kind from a generator seeded for its share.
using Maker = std::function<long double(std::mt19937_64&, std::uint64_t)>;

struct Kind {
    const char* name;
    Maker make;
};

long double stepsFrom(long double v, int steps) {
    const long double toward = steps > 0 ? INFINITY : -INFINITY;
    for (int i = 0; i < std::abs(steps); ++i) v = std::nextafter(v, toward);
    return v;
}

// Within the exponents the 128-bit path takes (about 2^-63 to 2^64) and a
// little beyond on both sides.
int nearExponent(std::mt19937_64& r) { return 16383 + 63 - int(r() % 200) + 8; }

const Kind kKinds[] = {
    {"random bits, every exponent", [](std::mt19937_64& r, std::uint64_t) {
         return fromParts(r(), int(r() & 0x7FFF), r() & 1);
     }},
    {"random significands near the whole numbers", [](std::mt19937_64& r, std::uint64_t) {
         return fromParts(r() | (std::uint64_t(1) << 63), nearExponent(r), r() & 1);
     }},
    {"significands with few bits", [](std::mt19937_64& r, std::uint64_t) {
         const int bits = 1 + int(r() % 64);
         std::uint64_t m = r() | (std::uint64_t(1) << 63);
         if (bits < 64) m &= ~((std::uint64_t(1) << (64 - bits)) - 1);
         return fromParts(m, nearExponent(r), r() & 1);
     }},
    {"subnormals and the largest values", [](std::mt19937_64& r, std::uint64_t i) {
         return i & 1 ? fromParts(r() >> (r() % 64), 0, r() & 1) : fromParts(r() | (std::uint64_t(1) << 63), 0x7FFE - int(r() % 64), r() & 1);
     }},
    {"a few steps from short decimals", [](std::mt19937_64& r, std::uint64_t) {
         const long double base = (long double)(r() % 100000000) / std::pow(10.0L, int(r() % 24));
         return stepsFrom(r() & 1 ? base : -base, int(r() % 9) - 4);
     }},
    {"a few steps from powers of ten and two", [](std::mt19937_64& r, std::uint64_t) {
         const long double base = r() & 1 ? std::pow(10.0L, int(r() % 60) - 35) : std::ldexp(1.0L, int(r() % 200) - 136);
         return stepsFrom(base, int(r() % 129) - 64);
     }},
    {"iterations", [](std::mt19937_64& r, std::uint64_t i) {
         static const long double steps[] = {0.1L, 0.25L, 1.0L / 3, 0.001L, 1e-5L, 7.3L, 0.5L, 1.0L, -0.1L, 0.01L};
         const long double step = steps[r() % std::size(steps)];
         return (long double)(i % 100000000) * step + (r() & 1 ? 0 : 1000.0L);
     }},
};

// Running sums, as an iteration that adds its step each value makes them;
// `sum` starts as a NaN in each share.
long double runningSum(std::uint64_t i, long double step, long double& sum) {
    if (std::isnan(sum)) sum = (long double)i * step;
    sum += step;
    return sum;
}

std::uint64_t valuesPerKind() {
    const char* env = std::getenv("VERTULAN_FLOAT_TEXT_VALUES");
    const std::uint64_t n = env ? std::strtoull(env, nullptr, 10) : 0;
    return n ? n : 4000000;
}

// Compares count values of `make` over the machine's cores; returns the
// first differences.
std::vector<std::string> compare(const std::function<long double(std::mt19937_64&, std::uint64_t, long double&)>& make,
                                 std::uint64_t count, std::uint64_t seed) {
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::string> differences;
    std::mutex lock;
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            std::mt19937_64 r(seed * 1000 + t);
            const std::uint64_t from = count * t / threads, to = count * (t + 1) / threads;
            long double state = NAN;
            for (std::uint64_t i = from; i < to; ++i) {
                const long double v = make(r, i, state);
                if (std::isnan(v)) continue;  // the manifest writes every NaN as "nan"
                char ours[80], theirs[80];
                const std::size_t a = std::size_t(putShortest(ours, v) - ours);
                const std::size_t b = std::size_t(putShortestByLibrary(theirs, v) - theirs);
                if (a != b || std::memcmp(ours, theirs, a) != 0) {
                    std::lock_guard<std::mutex> g(lock);
                    if (differences.size() < 10)
                        differences.push_back(bitsOf(v) + ": " + std::string(ours, a) + " instead of " + std::string(theirs, b));
                }
            }
        });
    }
    for (auto& th : pool) th.join();
    return differences;
}

TEST(FloatText, EveryKindOfValueAsTheLibraryWritesIt) {
    const std::uint64_t count = valuesPerKind();
    std::uint64_t seed = 1;
    for (const Kind& kind : kKinds) {
        const auto differences =
            compare([&](std::mt19937_64& r, std::uint64_t i, long double&) { return kind.make(r, i); }, count, seed++);
        EXPECT_TRUE(differences.empty()) << kind.name << ":\n" << ::testing::PrintToString(differences);
    }
    for (const long double step : {0.1L, 0.3L, 1.0L / 7, 0.001L, -2.5e-5L, 12.7L}) {
        const auto differences =
            compare([&](std::mt19937_64&, std::uint64_t i, long double& sum) { return runningSum(i, step, sum); },
                    count, seed++);
        EXPECT_TRUE(differences.empty()) << "running sums of " << double(step) << ":\n"
                                         << ::testing::PrintToString(differences);
    }
}

}  // namespace
}  // namespace vertulan
