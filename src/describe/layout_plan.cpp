/*
 * Turns the flat step list of a prepared program into a tree of nodes with their sizes. nodes()
 * handles one level: it recurses into the body of a cycle, shapes an Item for a data block, and
 * calls summarise() once the children are ready, so sizes grow from the leaves up. A second pass
 * over the finished level gives length fields the size of their range. The nodes point into the
 * program, which must outlive them.
 */
#include "describe/layout_plan.h"

#include <limits>
#include <utility>

#include "describe/layout_methods.h"

namespace vertulan::layout {
namespace {

// A block without a method or out of limits keeps the default form Nothing, which nodes() drops.
// Bit fields go to bitsShape() before the method's own row is asked.
Item item(const PreparedBlock& b, const LayoutOptions& o) {
    Item it;
    it.block = &b;
    if (!b.method || b.outOfLimits) return it;
    if (b.bits > 0) {
        bitsShape(it, b);
        return it;
    }
    methodLayout(*b.method).shape(it, b, o);
    return it;
}

void summarise(Node& n) {
    if (!n.cycle) {
        n.stops = n.item.form == Item::Form::Stop;
        n.least = n.item.bytesOf(n.item.count);
        n.most = n.item.mostBytes();
        n.readable = !(n.item.form == Item::Form::RandomTexts && !n.item.terminated && n.item.count > 0);
        n.counts = n.item.followsPass;
        return;
    }
    if (n.passes == 0) return;  // its body never runs
    std::int64_t least = 0, most = 0;
    for (const Node& c : n.body) {
        n.counts = n.counts || c.counts;
        n.stops = n.stops || c.stops;
        n.readable = n.readable && c.readable;
        // Each sum is made in 128 bits and capped at kHuge, so neither the additions here nor the
        // products with the passes below can overflow.
        least = saturated(Int128(least) + c.least);
        most = saturated(Int128(most) + c.most);
    }
    n.least = saturated(Int128(least) * n.passes);
    n.most = saturated(Int128(most) * n.passes);
}

std::vector<Node> nodes(const Program& program, const LayoutOptions& o, std::size_t from, std::size_t to,
                        std::uint64_t runs) {
    std::vector<Node> out;
    // Room for one node a step of this level (a cycle counts once): a long
    // algorithm's nodes are held without a spare part of the list.
    std::size_t level = 0;
    for (std::size_t i = from; i < to; ++i, ++level)
        if (program.steps[i].kind == RunStep::Kind::CycleBegin) i = std::size_t(program.steps[i].match);
    out.reserve(level);
    for (std::size_t i = from; i < to; ++i) {
        const RunStep& s = program.steps[i];
        if (s.kind == RunStep::Kind::CycleBegin) {
            Node n;
            n.cycle = true;
            n.passes = s.count;
            const std::size_t end = std::size_t(s.match);
            n.block = int(i);  // one step per block of the table: the begin block
            // Passes of nested cycles multiply: 3 passes around 4 give 12 runs inside. The
            // division tests for overflow first and caps the product at UINT64_MAX.
            const std::uint64_t inner = s.count == 0 ? 0 : runs > UINT64_MAX / std::uint64_t(s.count) ? UINT64_MAX
                                                                                                     : runs * std::uint64_t(s.count);
            n.body = nodes(program, o, i + 1, end, inner);
            summarise(n);
            out.push_back(std::move(n));
            i = end;
        } else if (s.kind == RunStep::Kind::Data) {
            const PreparedBlock& b = program.blocks[std::size_t(s.match)];
            Node n;
            n.block = b.index;
            n.item = item(b, o);
            n.item.runs = runs;
            if (b.computed >= 0) n.item.computed = &program.computed[std::size_t(b.computed)];
            summarise(n);
            if (n.item.form != Item::Form::Nothing) out.push_back(std::move(n));
        }
    }
    // The ranges of the body's lengths: a size known before reading where
    // every byte of the range has one (no random texts, no stop).
    for (Node& n : out) {
        const ComputedField* f = n.cycle ? nullptr : n.item.computed;
        if (!f || f->method != FillMethod::Length) continue;
        std::int64_t least = 0, most = 0;
        bool stops = false;
        for (const Node& c : out) {
            // A cycle counts whole when its begin block lies in the range.
            if (c.block < f->firstStep || c.block > f->lastStep) continue;
            least = saturated(Int128(least) + c.least);
            most = saturated(Int128(most) + c.most);
            stops = stops || c.stops;
        }
        // Sums capped at kHuge may look equal while the true sizes differ, so they give no range
        // size.
        if (least == most && !stops && least < kHuge) n.item.rangeBytes = least;
    }
    return out;
}

}  // namespace

// For n = 12 the first round adds 10 numbers of one digit and the second 2 of two digits: 10 + 4 =
// 14.
Int128 digitSum(std::uint64_t n) {
    Int128 sum = 0;
    std::uint64_t low = 0, high = 10;
    for (int d = 1; low < n; ++d) {
        const std::uint64_t top = std::min<std::uint64_t>(n, high);
        sum += Int128(top - low) * d;
        low = high;
        // 10^19 times ten would wrap, so the band of twenty digits ends at the largest 64-bit
        // value.
        if (high > std::numeric_limits<std::uint64_t>::max() / 10) high = std::numeric_limits<std::uint64_t>::max();
        else high *= 10;
    }
    return sum;
}

std::vector<Node> planRun(const Program& program, const LayoutOptions& options) {
    return nodes(program, options, 0, program.steps.size(), 1);
}

}  // namespace vertulan::layout
