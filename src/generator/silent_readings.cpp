#include "generator/silent_readings.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/catalogue.h"
#include "core/cp1251.h"
#include "core/number_text.h"
#include "core/text.h"
#include "generator/fraction_run.h"
#include "output/verified_output.h"

namespace vertulan {
namespace {

// The fields of a record or a line as they stand before trimming: those of
// recordPieces (or of the loader's split of a line), one for one.
StringList rawFields(std::string_view record) {
    if (const std::size_t zero = record.find('\0'); zero != std::string_view::npos) record = record.substr(0, zero);
    StringList fields;
    std::size_t i = 0;
    while (i < record.size()) {
        while (i < record.size() && record[i] == ';') ++i;
        const std::size_t start = i;
        while (i < record.size() && record[i] != ';') ++i;
        if (i > start) fields.emplace_back(record.substr(start, i - start));
    }
    return fields;
}

std::string inQuotes(std::string_view text) { return W("«") + std::string(text) + W("»"); }

// The number fields of a method's record: the piece and what it is.
struct NumberField {
    std::size_t piece;
    const char* what;  // UTF-8
};

std::vector<NumberField> numberFields(FillMethod m) {
    switch (m) {
    case FillMethod::Fixed: return {{1, "значение"}};
    case FillMethod::Iteration: return {{1, "начало перебора"}, {2, "конец перебора"}, {3, "шаг перебора"}};
    case FillMethod::Symbols: return {{2, "число повторов строки"}};
    case FillMethod::Random: return {{1, "количество значений"}};
    case FillMethod::Counter: return {{1, "начало счётчика"}, {2, "шаг счётчика"}};
    case FillMethod::Function:
        return {{2, "амплитуда функции"}, {3, "смещение функции"}, {4, "период функции"}, {5, "фаза функции"},
                {6, "шум функции"}};
    case FillMethod::Checksum:
    case FillMethod::Length: break;
    }
    return {};
}

// The values after the method field that the run reads from a record of
// `have` of them: a signal's noise is read where it is given, and so are a
// counter's MOD and DIV (checked whole, or refused).
std::size_t valuesRead(FillMethod m, std::size_t have) {
    if (m == FillMethod::Function) return std::min<std::size_t>(have, 6);
    if (m == FillMethod::Counter) return std::min<std::size_t>(have, 4);
    return std::size_t(valuesNeeded(m));
}

// The sum at which an iteration's step is lost, for a block the run writes
// as a sum of fractions (an integer grid is counted, never summed).
std::optional<Extended> lostStepOf(const PreparedBlock& b) {
    const Extended s = std::fabs(b.c);
    if (!b.row || b.outOfLimits || b.a == b.b || !(s > 0) || integerGrid(b)) return std::nullopt;
    return lostStep(FractionRun(b.a, s, b.b, b.a < b.b));
}

}  // namespace

std::vector<SilentReading> silentReadings(const std::vector<Block>& blocks, const Prepared& prepared,
                                          const std::vector<std::string>& lines) {
    std::vector<const PreparedBlock*> preparedOf(blocks.size(), nullptr);
    for (const PreparedBlock& b : prepared.program.blocks)
        if (b.index >= 0 && std::size_t(b.index) < blocks.size()) preparedOf[std::size_t(b.index)] = &b;

    std::vector<SilentReading> out;
    const std::string blockWord = W("блок №");
    StringList pieces;  // each block's, in the strings of the block before
    for (int i = 0; i < int(blocks.size()); ++i) {
        const Block& block = blocks[std::size_t(i)];
        if (block.isFree()) break;
        auto say = [&](std::string text) { out.push_back({i, blockWord + std::to_string(i) + ": " + text}); };
        recordPiecesInto(pieces, block.record);
        // Values after the method field that the run reads.
        std::size_t read = 0;
        if (block.type.find(typeCode(kTypeCycleBegin)) != std::string::npos ||
            block.type.find(typeCode(kTypeCycleEnd)) != std::string::npos) {
            read = 1;  // the count of a cycle's beginning, the "0" of its end
        } else {
            const std::optional<FillMethod> method = pieces.empty() ? std::nullopt : findMethod(pieces[0]);
            // A record the run refuses or does not read is an error of its own.
            if (!method || pieces.size() - 1 < std::size_t(valuesNeeded(*method))) continue;
            read = valuesRead(*method, pieces.size() - 1);
            for (const NumberField& f : numberFields(*method)) {
                if (f.piece > read) continue;  // an optional value left out
                const std::string& text = pieces[f.piece];
                if (numberLength(text) != text.size())
                    say(W(f.what) + " " + inQuotes(text) + W(" читается как ") +
                        asNumber_To_String(dString_To_Number(text)) + ".");
            }
            if (*method == FillMethod::Symbols) {
                // The string as the file holds it (the type code and the method before it), or as the record does.
                const bool inFile = std::size_t(i) < lines.size();
                const StringList raw = rawFields(inFile ? trimmed(lines[std::size_t(i)]) : block.record);
                const std::size_t at = inFile ? 2 : 1;
                if (!pieces[1].empty() && raw.size() > at && raw[at] != pieces[1])
                    say(W("строка символов ") + inQuotes(raw[at]) + W(" пишется без пробелов по краям: ") +
                        inQuotes(pieces[1]) + ".");
            }
            if (*method == FillMethod::Iteration && preparedOf[std::size_t(i)]) {
                if (const std::optional<Extended> at = lostStepOf(*preparedOf[std::size_t(i)]))
                    say(W("шаг ") + inQuotes(pieces[3]) + W(" теряется в точности сумм у значения ") +
                        asNumber_To_String(*at) +
                        W(": перебор не кончается и пишет это значение до предела размера файла (") +
                        std::to_string(VerifiedOutput::kMaxFileSize) + W(" байтов)."));
            }
        }
        if (pieces.size() > 1 + read) {
            std::string fields;
            for (std::size_t k = 1 + read; k < pieces.size(); ++k)
                fields += (fields.empty() ? "" : ", ") + inQuotes(pieces[k]);
            say(pieces.size() == 2 + read ? W("поле ") + fields + W(" после значений не читается.")
                                          : W("поля ") + fields + W(" после значений не читаются."));
        }
    }
    return out;
}

}  // namespace vertulan
