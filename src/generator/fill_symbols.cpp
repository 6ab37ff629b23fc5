// The symbol string ("Строка символов"): the block's text written N times,
// with "№раза" and the record number after each when the run asks for them,
// and the terminator. As many whole texts as the buffer holds go in at once
// (text_run.h); the one that meets its end is written across the flush.
#include <charconv>
#include <string>

#include "generator/fill.h"
#include "generator/text_run.h"

namespace vertulan {

Outcome fillSymbols(RunWriter& w, PreparedBlock& b) {
    VerifiedOutput& out = w.out();
    const bool numbered = w.options().recordNumbers;
    if (b.text.empty()) {
        // What the blocks before wrote stays in the file.
        if (!out.flush()) {
            w.reportFailure(out.failure());
            return Outcome::Failed;
        }
        w.report(writeErrorMessage(WriteError::EmptyString, b.type, "", b.index, 0));
        out.close();
        return Outcome::Failed;
    }
    const std::uint64_t count = loopCount(b.a);
    std::string line = kindBytes(b.textKind, b.text);
    if (numbered) line += recordSuffix();
    const std::size_t stem = line.size();
    if (!numbered && w.terminated(b)) line.push_back('\0');
    // The size of record k with its number.
    NumberedRecords records(std::string_view(line.data(), stem), w.terminated(b));
    auto recordSize = [&](std::uint64_t k) {
        char digits[24];
        return stem + std::size_t(std::to_chars(digits, digits + sizeof digits, k).ptr - digits) + w.terminated(b);
    };
    for (std::uint64_t k = 0; k < count;) {
        // As many whole texts as the buffer holds at once (a manifest
        // describes them one by one).
        if (!w.manifest() && out.isOpen() && !out.broken()) {
            const std::uint64_t from = k;
            std::size_t bytes = 0;
            if (numbered) {
                bytes = records.write(k, count, out.cursor(), out.room());
            } else {
                k += repeatText(line, count - k, out.cursor(), out.room());
                bytes = std::size_t(k - from) * line.size();
            }
            if (k > from) {
                out.beginSegment(b.index, nullptr, ValueSource::text());
                out.advance(bytes);
                const std::size_t last = numbered ? recordSize(k - 1) : line.size();
                if (out.room() < last + 24) w.blockBar = countBar(k - 1, b.a);
                continue;
            }
        }
        if (numbered) {
            char digits[24];
            line.resize(stem);
            line.append(digits, std::size_t(std::to_chars(digits, digits + sizeof digits, k).ptr - digits));
            if (w.terminated(b)) line.push_back('\0');
        }
        if (!w.writeText(b.index, line.data(), line.size(), true)) return w.stopped();
        // The bar is seen when the buffer goes out: only then is it worth its division.
        if (out.room() < line.size() + 24) w.blockBar = countBar(k, b.a);
        ++k;
    }
    return Outcome::Written;
}

}  // namespace vertulan
