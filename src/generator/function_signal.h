#pragma once
// The value kernel of a signal block ("Функция"): on its k-th run (k from 0,
// counted over every pass of every cycle around it, as the counter counts)
// the block writes
//
//     OFFSET + AMPLITUDE * f(t) + NOISE * z,   t = frac(k / PERIOD + PHASE / 360)
//
// with f one of four shapes and z a standard normal value drawn from the
// run's random sequence. Everything is computed by the program itself, so
// every system writes the same bytes:
//
// - t is never summed from run to run. PERIOD and PHASE are taken as the
//   exact rationals of the decimals the program writes for them (whole
//   numbers as their digits, others as their shortest decimal: a period of
//   3.3 is 33/10 runs), and t is R / N for an integer phase counter R that
//   runs k exactly modulo N. Where those rationals need more than 64 bits,
//   the period's exact binary value is taken and the phase is rounded to
//   the nearest 2^-63 of a period; t's error still does not grow with k.
// - f(t) is computed from R and N: the shapes' corners (t = 0, 1/4, 1/2,
//   3/4) and their jumps are decided in integers; the sine is a polynomial
//   of the program's own in 80-bit precision after reduction to an eighth
//   of a period.
// - z comes from Box-Muller with a logarithm and a cosine of the program's
//   own, in IEEE double arithmetic without fused operations.
//
// A value of an integer type is rounded to the nearest whole number, halves
// away from zero; floating types get the 80-bit value, which the codec
// rounds once to the type.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue.h"
#include "core/message.h"
#include "core/number_text.h"
#include "core/text.h"
#include "generator/random_sequence.h"
#include "output/value_codec.h"

namespace vertulan {

enum class SignalShape : std::uint8_t {
    Sine,      // "синус": sin(2 pi t)
    Triangle,  // "треугольник": 4t, 2 - 4t from t = 1/4, 4t - 4 from t = 3/4 (in phase with the sine)
    Square,    // "меандр": 1, -1 from t = 1/2
    Saw,       // "пила": 2t, 2t - 2 from t = 1/2
};

// The method's caption in a record, "Функция" (1251).
const std::string& signalMethodCaption();
// The shape's name in a record (1251): "синус", "треугольник", "меандр", "пила".
const std::string& signalShapeCaption(SignalShape shape);
// The shape whose name equals `caption` (1251, byte for byte), if any.
std::optional<SignalShape> findSignalShape(std::string_view caption);

// The numbers of a signal, as read from its record.
struct SignalParameters {
    SignalShape shape = SignalShape::Sine;
    Extended amplitude = 1;
    Extended offset = 0;
    Extended period = 1;  // runs, never 0; a negative period runs the signal backwards
    Extended phase = 0;   // degrees
    Extended noise = 0;   // standard deviation, 0: no noise and no draws
};

// The arithmetic the kernel is made of, for its tests.
namespace signal_math {

// sin(2 pi r / n) for 0 <= r < n, in 80-bit precision.
Extended sinTurns(std::uint64_t r, std::uint64_t n);
// The nearest whole number, halves away from zero (NaN and infinities as they are).
Extended roundHalfAway(Extended v);
// ln(x) for a whole x from 1 to 2^31, in double precision.
double logOfWhole(std::uint32_t x);
// cos(2 pi r / 2^31) for 0 <= r < 2^31, in double precision.
double cosTurns31(std::uint32_t r);
// The standard normal value of two rand() values (0 .. 2^31 - 1), Box-Muller:
// sqrt(-2 ln u1) * cos(2 pi u2) with u1 = (first + 1) / 2^31, in (0, 1],
// and u2 = second / 2^31. Its magnitude is at most sqrt(62 ln 2) = 6.56.
double standardNormal(std::int32_t first, std::int32_t second);
// standardNormal of the pairs draws[2i], draws[2i + 1] into out[i], i < n.
void standardNormals(const std::int32_t* draws, std::size_t n, double* out);

}  // namespace signal_math

struct SignalMade;

class SignalKernel {
public:
    // A kernel with noise draws this many rand() values for each value, in
    // this order: the first for the radius, the second for the angle of
    // Box-Muller (the second output of the pair is not used, so every value
    // costs the same draws). A kernel without noise draws none.
    static constexpr std::size_t kDrawsPerNoisyValue = 2;

    // Made by makeSignal.
    SignalKernel() = default;

    const SignalParameters& parameters() const { return p_; }
    bool noisy() const { return p_.noise > 0; }
    std::size_t drawsPerValue() const { return noisy() ? kDrawsPerNoisyValue : 0; }
    // Whether the values are rounded to whole numbers (the integer types).
    bool integer() const { return integer_; }

    // t of run k as the exact fraction phaseAt(k) / modulus().
    std::uint64_t modulus() const { return n_; }
    std::uint64_t phaseAt(std::uint64_t k) const;
    // The runs after which the values without noise repeat.
    std::uint64_t repeatRuns() const { return repeat_; }
    // f(r / modulus()), -1 .. 1.
    Extended shapeAt(std::uint64_t r) const;

    // The value of run k without its noise: OFFSET + AMPLITUDE * f(t), not rounded.
    Extended clean(std::uint64_t k) const;
    // The value of run k as written: `draws` holds drawsPerValue() rand()
    // values (it is not read by a kernel without noise); rounded for
    // integer types.
    Extended value(std::uint64_t k, const std::int32_t* draws = nullptr) const;
    // The same with the noise's draws taken from `random` (its next() values).
    Extended value(std::uint64_t k, RandomSequence& random) const;
    // The values of the n runs first, first + 1, ... into out[0 .. n), the
    // same as n calls of value(); `draws` holds n * drawsPerValue() rand()
    // values, those of each run after the ones before it.
    void values(std::uint64_t first, std::size_t n, const std::int32_t* draws, Extended* out) const;

    // Whether a value is one the type holds (NaN is none).
    bool fits(Extended v) const { return lo_ <= v && v <= hi_; }
    // Whether every value of every run fits, whatever the noise draws: a
    // run need not check its values one by one.
    bool alwaysFits() const { return alwaysFits_; }

private:
    friend SignalMade makeSignal(const TypeEntry& entry, const SignalParameters& p);
    friend class SignalWriter;
    Extended finish(Extended clean, const std::int32_t* draws) const;
    bool fitsEveryRun() const;

    SignalParameters p_;
    bool integer_ = false;
    Extended lo_ = 0, hi_ = 0;
    // t of run k is R / n_ with R = (k * step_ + start_) mod n_.
    std::uint64_t n_ = 1, step_ = 0, start_ = 0;
    std::uint64_t repeat_ = 1;
    // The least R of the second, third and fourth quarter (t >= 1/4, 1/2, 3/4).
    std::uint64_t quarter_[3] = {};
    // Short repeats: the clean value of every run k mod repeat_.
    std::vector<Extended> table_;
    bool alwaysFits_ = false;
};

// The bytes of a signal's values in one row (type and byte order), many runs
// at a time, as a cycle's copied passes need them: a kernel without noise
// whose values repeat within a table and all fit keeps the bytes of one
// repeat and copies them. The kernel must outlive the writer.
class SignalWriter {
public:
    SignalWriter(const SignalKernel& kernel, const WriterRow& row);
    // The row's bytes of the values of runs first, first + 1, ..., n of
    // them, `stride` bytes apart from `out` (encodeValue of value()); `draws`
    // as values() reads them. Returns how many were written: all n, or the
    // number of runs before the first value that does not fit the type
    // (value() of that run tells which), whose bytes are not written.
    std::size_t write(std::uint64_t first, std::size_t n, const std::int32_t* draws, unsigned char* out,
                      std::size_t stride) const;

private:
    const SignalKernel& kernel_;
    WriterRow row_;
    std::vector<unsigned char> bytes_;  // one repeat's values, when kept
    std::vector<double> cleanDoubles_;  // noisy, of a small integer type: the table's values nearest in doubles
};

// Why a signal cannot be made from its numbers.
enum class SignalFault : std::uint8_t {
    None,
    NotNumeric,      // "Bool", the texts, the terminator, the cycle markers
    ZeroPeriod,
    NegativeNoise,
    NumberLimits,    // a number beyond what a number text may hold (+-2^63), or not finite
};

struct SignalMade {
    std::optional<SignalKernel> kernel;
    SignalFault fault = SignalFault::None;
    Extended badNumber = 0;  // NumberLimits: the number
};

// The kernel of a signal of type `entry`.
SignalMade makeSignal(const TypeEntry& entry, const SignalParameters& p);

// What the run makes of a signal block's record.
struct SignalRecord {
    std::optional<SignalKernel> kernel;
    // A refusal of the run before anything is written (1251): the method on
    // a type that cannot take it, too few values, an unknown shape, a period
    // of 0, a negative noise.
    std::optional<Message> refusal;
    // A number of the record beyond the number range: reported as a value
    // out of the type's limits, as the other methods report one (the block
    // writes nothing, the run goes on).
    std::optional<Extended> outOfLimits;
};

// Reads the pieces of block `block`'s record (recordPieces: the method, then
// SHAPE, AMPLITUDE, OFFSET, PERIOD, PHASE and an optional NOISE) for a block
// of type `type` (1251). Further pieces are ignored, as for every method.
SignalRecord readSignalRecord(int block, std::string_view type, const StringList& pieces);

}  // namespace vertulan
