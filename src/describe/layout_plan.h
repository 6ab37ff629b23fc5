#pragma once
// The plan of a layout: what a run writes, as a tree of nodes (a cycle with
// its body, a data block with its Item: the form, number, sizes and values of
// what it writes). What a block of each method writes comes from the
// method's row (layout_methods.h); sizes here only follow the Item's form, so
// a new method plugs in by filling an Item, and a new form of bytes by a case
// in Item's sizes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "describe/kaitai_layout.h"
#include "describe/layout_literals.h"
#include "generator/program.h"

namespace vertulan::layout {

// Sizes beyond any file: sums saturate here.
constexpr std::int64_t kHuge = std::int64_t(1) << 62;
inline std::int64_t saturated(Int128 v) { return v > kHuge ? kHuge : std::int64_t(v); }

// A random text: the decimal digits of a value reduced below 256, or of a
// negative draw's magnitude (up to ten digits and the sign of -2147483648).
constexpr std::int64_t kRandomTextMin = 1, kRandomTextMax = 11;
// Iterations of at most this many values are checked value by value.
constexpr std::uint64_t kListedValues = 64;

// The sum of the digit counts of 0 .. n-1.
Int128 digitSum(std::uint64_t n);

// What a data block writes, as the run writes it.
struct Item {
    // Bits: the values of a bit field; the first that writes of a run of
    // them counts the run's bytes (runBytes), the others none.
    enum class Form { Nothing, Numbers, Texts, RandomTexts, Stop, Bits };
    Form form = Form::Nothing;
    const PreparedBlock* block = nullptr;
    std::uint64_t count = 0;
    bool repeated = true;
    // Texts: the bytes before the record number; with or without the suffix and terminator.
    std::string stem;
    bool numbered = false;
    bool terminated = false;
    // Iterations.
    bool grid = false;
    Int128 gridBegin = 0, gridStep = 0, gridEnd = 0, gridOnGrid = 0;
    std::vector<Extended> listed;  // fixed: its value
    Extended first = 0, last = 0;
    // Values that follow the number of the pass of the cycles around the
    // block (a counter): the type of each cycle around takes that number.
    bool followsPass = false;
    // How often the block runs (the passes of the cycles around it, multiplied).
    std::uint64_t runs = 1;
    // A computed field (checksum, length): its record, and for a length the
    // bytes its range writes where every run of it writes as many (else -1).
    const ComputedField* computed = nullptr;
    std::int64_t rangeBytes = -1;
    std::int64_t runBytes = 0;  // Bits

    // Bytes of the first n values or texts (RandomTexts: the least).
    std::int64_t bytesOf(std::uint64_t n) const {
        switch (form) {
        case Form::Numbers: return saturated(Int128(n) * block->row->width);
        case Form::Texts:
            return saturated(Int128(n) * (Int128(stem.size()) + (numbered ? Int128(recordSuffix().size()) : 0) +
                                          (terminated ? 1 : 0)) +
                             (numbered ? digitSum(n) : 0));
        case Form::RandomTexts: return saturated(Int128(n) * (kRandomTextMin + (terminated ? 1 : 0)));
        case Form::Bits: return n == count ? runBytes : 0;
        default: return 0;
        }
    }
    std::int64_t mostBytes() const {
        if (form == Form::RandomTexts) return saturated(Int128(count) * (kRandomTextMax + (terminated ? 1 : 0)));
        return bytesOf(count);
    }
    // How many whole values or texts fit into `room` bytes.
    std::uint64_t fitting(std::int64_t room) const {
        if (form == Form::Numbers) return std::min<std::uint64_t>(count, std::uint64_t(room / block->row->width));
        if (form == Form::Bits) return runBytes <= room ? count : 0;  // a run is described whole or not at all
        std::uint64_t lo = 0, hi = count;
        while (lo < hi) {
            // The upper middle; hi - lo + 1 would wrap for the count of 2^64 - 1 texts.
            const std::uint64_t mid = lo + (hi - lo) / 2 + (hi - lo) % 2;
            if (bytesOf(mid) <= room) lo = mid;
            else hi = mid - 1;
        }
        return lo;
    }
};

struct Node {
    bool cycle = false;
    int block = -1;        // the block of the item, or the cycle's begin block
    std::int32_t passes = 0;
    std::vector<Node> body;
    Item item;
    // Bytes of the whole node: least and most (they differ only for random texts).
    std::int64_t least = 0, most = 0;
    bool stops = false;     // the run ends inside (an empty symbol string)
    bool readable = true;   // false: texts whose ends no reader can find
    bool counts = false;    // values inside follow the pass: the cycle's type takes the number of its pass
};

// The nodes of the whole program; blocks that write nothing are left out.
std::vector<Node> planRun(const Program& program, const LayoutOptions& options);

}  // namespace vertulan::layout
