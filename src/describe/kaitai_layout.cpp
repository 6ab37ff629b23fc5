#include "describe/kaitai_layout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <utility>

#include "core/catalogue.h"
#include "core/cp1251.h"
#include "generator/counter.h"
#include "output/value_codec.h"

namespace vertulan {
namespace {

using Int128 = __int128;

// Sizes beyond any file: sums saturate here.
constexpr std::int64_t kHuge = std::int64_t(1) << 62;
std::int64_t saturated(Int128 v) { return v > kHuge ? kHuge : std::int64_t(v); }

// A random text: the decimal digits of a value reduced below 256, or of a
// negative draw's magnitude (up to ten digits and the sign of -2147483648).
constexpr std::int64_t kRandomTextMin = 1, kRandomTextMax = 11;
// Iterations of at most this many values are checked value by value.
constexpr std::uint64_t kListedValues = 64;

std::string utf8(std::string_view cp1251) { return cp1251_to_utf8(cp1251); }

int digitsOf(std::uint64_t k) {
    int d = 1;
    while (k >= 10) k /= 10, ++d;
    return d;
}

// The sum of the digit counts of 0 .. n-1.
Int128 digitSum(std::uint64_t n) {
    Int128 sum = 0;
    std::uint64_t low = 0, high = 10;
    for (int d = 1; low < n; ++d) {
        const std::uint64_t top = std::min<std::uint64_t>(n, high);
        sum += Int128(top - low) * d;
        low = high;
        if (high > std::numeric_limits<std::uint64_t>::max() / 10) high = std::numeric_limits<std::uint64_t>::max();
        else high *= 10;
    }
    return sum;
}

// A YAML double-quoted scalar (JSON escapes, UTF-8 kept).
std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// A string literal of the Kaitai expression language.
std::string ksString(std::string_view utf8Text) {
    std::string out = "\"";
    for (char ch : utf8Text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// The Kaitai form of a floating value: the shortest text of the double it
// reads as, always with a point or an exponent.
std::string floatLiteral(double v) {
    char buf[64];
    const char* end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    std::string s(buf, std::size_t(end - buf));
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

// The decimal text of a 128-bit integer.
std::string int128Text(Int128 v) {
    const bool neg = v < 0;
    unsigned __int128 m = neg ? (unsigned __int128)(-v) : (unsigned __int128)v;
    std::string s;
    do s.insert(s.begin(), char('0' + int(m % 10))), m /= 10;
    while (m);
    return neg ? "-" + s : s;
}

// Whether the JavaScript runtime (the one of the Web IDE) reads the 64-bit
// integer with these bytes as the double its literal stands for. It builds
// the value from two 32-bit halves in doubles, and for a negative value with
// a low half below 2^31 it is 2^32 too large.
bool javascriptReadsExactly(bool isSigned, std::uint64_t bits) {
    const auto high = std::uint32_t(bits >> 32), low = std::uint32_t(bits);
    double read;
    if (isSigned && (high & 0x80000000u)) {
        const auto h = std::int32_t(high ^ 0xFFFFFFFFu), l = std::int32_t(low ^ 0xFFFFFFFFu);
        read = -(4294967296.0 * double(h) + double(l)) - 1;
    } else {
        read = 4294967296.0 * double(high) + double(low);
    }
    return read == (isSigned ? double(std::int64_t(bits)) : double(bits));
}

// The 64-bit integers whose sums in an expression the JavaScript runtime
// computes and reads exactly.
bool javascriptExactRange(Int128 v) { return v >= -(Int128(1) << 31) && v <= (Int128(1) << 52); }

// A byte array literal of the Kaitai expression language.
std::string ksBytes(std::string_view bytes) {
    std::string out = "[";
    for (char ch : bytes) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%s0x%02x", out.size() > 1 ? ", " : "", unsigned(static_cast<unsigned char>(ch)));
        out += buf;
    }
    return out + "]";
}

// Whether every byte of a 1251 text has a character (0x98 has none, and the
// runtimes decode it differently or not at all).
bool decodable(std::string_view cp1251) { return cp1251.find('\x98') == std::string_view::npos; }

// What one value of a numeric block reads as in Kaitai.
struct Stored {
    bool finite = true;
    std::string literal;              // an expression literal of the value
    bool javascriptExact = true;      // the JavaScript runtime reads it as the literal
    std::uint64_t significand = 0;    // Long Double
    std::uint16_t signExponent = 0;
};

bool isSignedType(const PreparedBlock& b) {
    return b.typeIndex >= 0 && kTypes[std::size_t(b.typeIndex)].kind == ValueKind::SignedInt;
}

Stored storedValue(const PreparedBlock& b, Extended v) {
    const WriterRow& row = *writerRow(b.typeIndex, false);
    unsigned char bytes[16] = {};
    encodeValue(row, v, bytes);
    Stored s;
    switch (row.encoding) {
    case Encoding::Integer:
    case Encoding::Boolean: {
        std::uint64_t bits = 0;
        std::memcpy(&bits, bytes, std::size_t(row.width));
        if (isSignedType(b)) {
            const int shift = 64 - 8 * row.width;
            s.literal = std::to_string(std::int64_t(bits << shift) >> shift);
        } else {
            s.literal = std::to_string(bits);
        }
        s.javascriptExact = row.width < 8 || javascriptReadsExactly(isSignedType(b), bits);
        break;
    }
    case Encoding::Single: {
        float f;
        std::memcpy(&f, bytes, 4);
        s.finite = std::isfinite(f);
        if (s.finite) s.literal = floatLiteral(double(f));
        break;
    }
    case Encoding::Double: {
        double d;
        std::memcpy(&d, bytes, 8);
        s.finite = std::isfinite(d);
        if (s.finite) s.literal = floatLiteral(d);
        break;
    }
    case Encoding::Extended:
        std::memcpy(&s.significand, bytes, 8);
        std::memcpy(&s.signExponent, bytes + 8, 2);
        break;
    }
    return s;
}

// The Kaitai Struct type of a block's numbers; a block with a byte order of
// its own names it ("u2be", "f8le", "long_double_be"), the others take the
// layout's.
std::string ksType(const PreparedBlock& b) {
    const WriterRow& row = *b.row;
    const std::string order = b.order == ByteOrder::Big ? "be" : b.order == ByteOrder::Little ? "le" : "";
    const std::string suffix = row.width > 1 ? order : "";
    switch (row.encoding) {
    case Encoding::Integer: return (isSignedType(b) ? "s" : "u") + std::to_string(row.width) + suffix;
    case Encoding::Boolean: return "u1";
    case Encoding::Single: return "f4" + suffix;
    case Encoding::Double: return "f8" + suffix;
    case Encoding::Extended: return order.empty() ? "long_double" : "long_double_" + order;
    }
    return "u1";
}

// The three orders of the Long Double types: the layout's, "be", "le".
int longDoubleOrder(const std::string& type) {
    if (type.size() > 3 && type.compare(type.size() - 3, 3, "_be") == 0) return 1;
    if (type.size() > 3 && type.compare(type.size() - 3, 3, "_le") == 0) return 2;
    return 0;
}
const char* const kLongDoubleOrderSuffix[3] = {"", "_be", "_le"};

// One field of the description.
struct Field {
    std::vector<std::pair<std::string, std::string>> attrs;  // in order, values ready for YAML
    std::vector<std::pair<std::string, std::string>> valid;  // one pair with an empty key: valid: VALUE
    std::string doc;

    void render(std::string& out, int indent) const {
        const std::string pad(std::size_t(indent), ' ');
        bool first = true;
        for (const auto& [k, v] : attrs) {
            out += pad + (first ? "- " : "  ") + k + ": " + v + "\n";
            first = false;
        }
        if (valid.size() == 1 && valid[0].first.empty()) {
            out += pad + "  valid: " + valid[0].second + "\n";
        } else if (!valid.empty()) {
            out += pad + "  valid:\n";
            for (const auto& [k, v] : valid) out += pad + "    " + k + ": " + v + "\n";
        }
        if (!doc.empty()) out += pad + "  doc: " + quoted(doc) + "\n";
    }
};

// What a data block writes, as the run writes it.
struct Item {
    enum class Form { Nothing, Numbers, Texts, RandomTexts, Stop };
    Form form = Form::Nothing;
    const PreparedBlock* block = nullptr;
    std::uint64_t count = 0;
    bool repeated = true;
    // Texts: the bytes before the record number; with or without the suffix and terminator.
    std::string stem;
    bool numbered = false;
    bool terminated = false;
    // Iterations.
    bool iteration = false;
    bool grid = false;
    Int128 gridBegin = 0, gridStep = 0, gridEnd = 0, gridOnGrid = 0;
    std::vector<Extended> listed;  // the first values (all of them up to kListedValues)
    Extended first = 0, last = 0;
    // Counters: how often the block runs (the passes of the cycles around it, multiplied).
    std::uint64_t runs = 1;

    std::int64_t textSize(std::uint64_t k) const {
        return std::int64_t(stem.size()) + (numbered ? std::int64_t(recordSuffix().size()) + digitsOf(k) : 0) +
               (terminated ? 1 : 0);
    }
    // Bytes of the first n values or texts (RandomTexts: the least).
    std::int64_t bytesOf(std::uint64_t n) const {
        switch (form) {
        case Form::Numbers: return saturated(Int128(n) * block->row->width);
        case Form::Texts:
            return saturated(Int128(n) * (Int128(stem.size()) + (numbered ? Int128(recordSuffix().size()) : 0) +
                                          (terminated ? 1 : 0)) +
                             (numbered ? digitSum(n) : 0));
        case Form::RandomTexts: return saturated(Int128(n) * (kRandomTextMin + (terminated ? 1 : 0)));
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
        std::uint64_t lo = 0, hi = count;
        while (lo < hi) {
            const std::uint64_t mid = lo + (hi - lo + 1) / 2;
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
    bool counts = false;    // a counter inside: the cycle's type takes the number of its pass
};

class Builder {
public:
    Builder(const Program& program, const std::vector<Block>& blocks, const LayoutOptions& o)
        : program_(program), blocks_(blocks), o_(o) {}

    KaitaiLayout build();

private:
    std::vector<Node> nodes(std::size_t from, std::size_t to, std::uint64_t runs = 1);
    Item item(const PreparedBlock& b);
    void summarise(Node& n);
    Field field(const Node& n, std::uint64_t count);
    void numbersCheck(Field& f, const Item& it, std::uint64_t count, std::string& doc);
    void javascriptNote(int index);
    Field cycleField(const std::string& type, std::int64_t passes);
    std::string blockDoc(int index) const;
    std::string cycleDoc(const Node& n) const;
    void defineCycle(const Node& n);
    // Fields of `nodes` into `out` while `room` lasts; false when the run stops inside.
    bool emit(const std::vector<Node>& nodes, std::int64_t& room, bool exact, std::string& out, int indent);
    void note(const std::string& s) { notes_.push_back(s); }
    // The type of a cycle's field: with the number of the pass that it
    // starts at, counted over the whole run, when a counter is inside.
    std::string cycleType(const Node& n, const std::string& name, const std::string& first) const;
    void counterCheck(const Item& it, Field& f, std::string& doc);
    void carryCheck(const PreparedBlock& b, const std::string& k, std::uint64_t last, Field& f, std::string& doc);

    const Program& program_;
    const std::vector<Block>& blocks_;
    const LayoutOptions& o_;
    std::vector<std::string> notes_;
    std::vector<std::string> docNotes_;   // only in the doc
    std::vector<std::pair<std::string, std::string>> types_;  // name, body
    std::set<std::string> defined_;
    std::set<std::string> numbered_;  // the cycle types with the parameter pass_no
    std::string passNo_;              // the expression of that number where fields are emitted now; "" outside cycles
    // The Long Double types used, by order (see longDoubleOrder).
    bool longDouble_[3] = {};
    bool longDoubleFixed_[3] = {};
};

std::vector<Node> Builder::nodes(std::size_t from, std::size_t to, std::uint64_t runs) {
    std::vector<Node> out;
    for (std::size_t i = from; i < to; ++i) {
        const RunStep& s = program_.steps[i];
        if (s.kind == RunStep::Kind::CycleBegin) {
            Node n;
            n.cycle = true;
            n.passes = s.count;
            const std::size_t end = std::size_t(s.match);
            n.block = int(i);  // one step per block of the table: the begin block
            const std::uint64_t inner = s.count == 0 ? 0 : runs > UINT64_MAX / std::uint64_t(s.count) ? UINT64_MAX
                                                                                                     : runs * std::uint64_t(s.count);
            n.body = nodes(i + 1, end, inner);
            summarise(n);
            out.push_back(std::move(n));
            i = end;
        } else if (s.kind == RunStep::Kind::Data) {
            const PreparedBlock& b = program_.blocks[std::size_t(s.match)];
            Node n;
            n.block = b.index;
            n.item = item(b);
            n.item.runs = runs;
            summarise(n);
            if (n.item.form != Item::Form::Nothing) out.push_back(std::move(n));
        }
    }
    return out;
}

Item Builder::item(const PreparedBlock& b) {
    Item it;
    it.block = &b;
    if (!b.method || b.outOfLimits) return it;
    const bool terminated = writesTerminator(b, o_.nullTerminator);
    switch (*b.method) {
    case FillMethod::Fixed:
        it.form = Item::Form::Numbers;
        it.count = 1;
        it.repeated = false;
        it.listed = {b.a};
        break;
    case FillMethod::Iteration: {
        it.form = Item::Form::Numbers;
        it.iteration = true;
        const Extended s = std::fabs(b.c);
        if (b.a == b.b || !(s > 0)) break;
        const bool up = b.a < b.b;
        if (const std::optional<IntegerGrid> g = integerGrid(b)) {
            it.grid = true;
            it.gridOnGrid = g->onGrid;
            it.count = std::uint64_t(g->total);
            it.gridBegin = g->begin;
            it.gridStep = g->step;
            it.gridEnd = g->end;
            break;
        }
        // The values as the writer makes them: repeated sums in extended
        // precision, the last one replaced by the end. Counted up to what any
        // file can hold.
        const Extended end = b.b, step = up ? s : -s, bound = up ? end + s : end - s;
        const std::uint64_t most = std::uint64_t(o_.maxFileSize / b.row->width) + 1;
        Extended n = b.a;
        while ((up ? n < bound : n > bound) && it.count < most) {
            const Extended v = up ? (n > end ? end : n) : (n < end ? end : n);
            if (it.count == 0) it.first = v;
            it.last = v;
            if (it.listed.size() <= kListedValues) it.listed.push_back(v);
            ++it.count;
            n = n + step;
        }
        break;
    }
    case FillMethod::Random:
        it.count = loopCount(b.a);
        if (b.row) {
            it.form = Item::Form::Numbers;
        } else {
            it.form = Item::Form::RandomTexts;
            it.terminated = terminated;
        }
        break;
    case FillMethod::Counter:
        it.form = Item::Form::Numbers;
        it.count = 1;
        it.repeated = false;
        break;
    case FillMethod::Symbols: {
        if (b.text.empty()) {
            it.form = Item::Form::Stop;
            break;
        }
        it.form = Item::Form::Texts;
        it.count = loopCount(b.a);
        it.stem = kindBytes(b.textKind, b.text);
        it.numbered = o_.recordNumbers;
        it.terminated = terminated;
        break;
    }
    }
    return it;
}

void Builder::summarise(Node& n) {
    if (!n.cycle) {
        n.stops = n.item.form == Item::Form::Stop;
        n.least = n.item.bytesOf(n.item.count);
        n.most = n.item.mostBytes();
        n.readable = !(n.item.form == Item::Form::RandomTexts && !n.item.terminated && n.item.count > 0);
        n.counts = n.item.block && n.item.block->counter;
        return;
    }
    if (n.passes == 0) return;  // its body never runs
    std::int64_t least = 0, most = 0;
    for (const Node& c : n.body) {
        n.counts = n.counts || c.counts;
        n.stops = n.stops || c.stops;
        n.readable = n.readable && c.readable;
        least = saturated(Int128(least) + c.least);
        most = saturated(Int128(most) + c.most);
    }
    n.least = saturated(Int128(least) * n.passes);
    n.most = saturated(Int128(most) * n.passes);
}

std::string Builder::blockDoc(int index) const {
    if (index < 0 || std::size_t(index) >= blocks_.size()) return "";
    return "Блок №" + std::to_string(index) + ": " + utf8(blockLine(blocks_[std::size_t(index)]));
}

// The checks are of the forms every target of the compiler builds: a value
// (or an expression of `_index`), min and max. No `expr` (Nim has no `_`),
// no list literals (C++98 has none), and a Long Double by a type whose
// parameters are the expected parts.
Field Builder::field(const Node& n, std::uint64_t count) {
    const Item& it = n.item;
    const PreparedBlock& b = *it.block;
    Field f;
    f.attrs.push_back({"id", "block_" + std::to_string(b.index)});
    std::string doc = blockDoc(b.index);
    if (it.form == Item::Form::Numbers) {
        std::string type = ksType(b);
        const bool fixed = *b.method == FillMethod::Fixed;
        const bool zeros = b.typeIndex >= 0 && kTypes[std::size_t(b.typeIndex)].kind == ValueKind::ZeroByte;
        if (fixed || (zeros && *b.method == FillMethod::Random)) {
            const Stored s = storedValue(b, fixed ? b.a : 0);
            if (type.rfind("long_double", 0) == 0) {
                const int order = longDoubleOrder(type);
                longDoubleFixed_[order] = true;
                type = std::string("long_double_fixed") + kLongDoubleOrderSuffix[order] + "(" +
                       std::to_string(s.significand) + ", " + std::to_string(s.signExponent) + ")";
            } else if (!s.finite) {
                note(blockDoc(b.index) + ": значение " + utf8(asNumber_To_String(b.a)) +
                     " не записать в выражении Kaitai Struct, проверки значения нет.");
            } else if (!s.javascriptExact) {
                javascriptNote(b.index);
            } else {
                f.valid.push_back({"", quoted(s.literal)});
            }
        } else if (b.counter) {
            counterCheck(it, f, doc);
        } else if (*b.method == FillMethod::Random) {
            doc += "; случайные значения";
            if (b.row->encoding == Encoding::Boolean) f.valid.push_back({"max", quoted("1")});
        } else if (it.iteration && count > 0 && type.rfind("long_double", 0) != 0) {
            numbersCheck(f, it, count, doc);
        }
        if (type.rfind("long_double", 0) == 0 && type.find('(') == std::string::npos)
            longDouble_[longDoubleOrder(type)] = true;
        f.attrs.push_back({"type", type});
    } else {
        // Texts, in the algorithm's code page; as bytes where a runtime could
        // not decode them.
        const bool random = it.form == Item::Form::RandomTexts;
        const bool text = random || decodable(it.stem);
        if (text) f.attrs.push_back({"type", "str"});
        if (it.terminated) {
            f.attrs.push_back({"terminator", "0"});
        } else {
            const std::int64_t stem = std::int64_t(it.stem.size());
            if (it.numbered)
                f.attrs.push_back({"size", quoted(std::to_string(stem + std::int64_t(recordSuffix().size())) +
                                                  " + _index.to_s.length")});
            else
                f.attrs.push_back({"size", std::to_string(stem)});
        }
        if (random) {
            doc += "; случайные числа текстом";
        } else if (!text) {
            doc += "; байт 0x98 (в Windows-1251 не символ): тексты описаны байтами";
            if (it.numbered) {
                doc += ", без проверки";
                note(blockDoc(b.index) + ": в тексте байт 0x98, у которого нет символа в Windows-1251; тексты с "
                                         "номерами записей описаны байтами и не проверяются.");
            } else {
                f.valid.push_back({"", quoted(ksBytes(it.stem))});
            }
        } else if (it.numbered) {
            f.valid.push_back({"", quoted(ksString(utf8(it.stem + recordSuffix())) + " + _index.to_s")});
        } else {
            f.valid.push_back({"", quoted(ksString(utf8(it.stem)))});
        }
    }
    if (it.repeated) {
        f.attrs.push_back({"repeat", "expr"});
        f.attrs.push_back({"repeat-expr", std::to_string(count)});
    }
    if (count < it.count) doc += "; файл кончается после " + std::to_string(count) + " из " + std::to_string(it.count);
    f.doc = doc;
    return f;
}

// The check of the first `count` values of an iteration.
void Builder::numbersCheck(Field& f, const Item& it, std::uint64_t count, std::string& doc) {
    const PreparedBlock& b = *it.block;
    const bool sixtyFour = b.row->width == 8 && b.row->encoding == Encoding::Integer;
    if (it.grid) {
        // begin + k * step while on the grid, then the end itself.
        if (sixtyFour && !(javascriptExactRange(it.gridBegin) && javascriptExactRange(it.gridEnd))) {
            javascriptNote(b.index);
            return;
        }
        const Int128 step = it.gridStep;
        std::string term = int128Text(it.gridBegin) +
                           (step < 0 ? " - _index * " + int128Text(-step) : " + _index * " + int128Text(step));
        if (Int128(it.count) > it.gridOnGrid)
            term = "(_index < " + int128Text(it.gridOnGrid) + " ? " + term + " : " + int128Text(it.gridEnd) + ")";
        f.valid.push_back({"", quoted(term)});
    } else if (it.count <= kListedValues) {
        // The values by _index, as nested choices.
        const std::size_t n = std::min<std::size_t>(it.listed.size(), std::size_t(count));
        std::vector<Stored> values;
        for (std::size_t k = 0; k < n; ++k) {
            values.push_back(storedValue(b, it.listed[k]));
            if (!values.back().finite) return;
            if (!values.back().javascriptExact) {
                javascriptNote(b.index);
                return;
            }
        }
        std::string term = values.back().literal;
        for (std::size_t k = n - 1; k-- > 0;)
            term = "(_index == " + std::to_string(k) + " ? " + values[k].literal + " : " + term + ")";
        f.valid.push_back({"", quoted(term)});
    } else {
        Stored lo = storedValue(b, it.first), hi = storedValue(b, it.last);
        if (it.first > it.last) std::swap(lo, hi);
        doc += "; проверяются только пределы значений";
        if (sixtyFour && !(javascriptExactRange(Int128(it.first)) && javascriptExactRange(Int128(it.last)))) {
            javascriptNote(b.index);
            return;
        }
        if (lo.finite && hi.finite) {
            f.valid.push_back({"min", quoted(lo.literal)});
            f.valid.push_back({"max", quoted(hi.literal)});
        }
    }
}

void Builder::javascriptNote(int index) {
    note(blockDoc(index) + ": такие 64-битные значения среда выполнения JavaScript (её использует Web IDE) "
                           "читает неточно, и проверки значения нет.");
}

Field Builder::cycleField(const std::string& type, std::int64_t passes) {
    Field f;
    f.attrs.push_back({"id", type});
    f.attrs.push_back({"type", type});
    if (passes >= 0) {
        f.attrs.push_back({"repeat", "expr"});
        f.attrs.push_back({"repeat-expr", std::to_string(passes)});
    }
    return f;
}

std::string Builder::cycleType(const Node& n, const std::string& name, const std::string& first) const {
    if (!n.counts) return name;
    const std::string pass = passNo_.empty() ? first : passNo_ + " * " + std::to_string(n.passes) + " + " + first;
    return quoted(name + "(" + pass + ")");
}

// A counter writes start + k * step on its k-th run, k being the number of
// the pass of the cycle around it over the whole run (pass_no), or 0 outside
// cycles. Integers are checked modulo their width (counted from the type's
// minimum, so a signed value comes out signed) where the sums stay exact in
// a reader's doubles (below 2^53); floating values against the first and the
// last value, as they are computed in 80 bits.
void Builder::counterCheck(const Item& it, Field& f, std::string& doc) {
    const PreparedBlock& b = *it.block;
    const CounterKernel& c = *b.counter;
    const std::string k = passNo_.empty() ? "0" : passNo_;
    const std::uint64_t last = it.runs == 0 ? 0 : it.runs - 1;
    if (c.carrying) {
        carryCheck(b, k, last, f, doc);
        return;
    }
    doc += "; счётчик: значение номер k (с 0) равно " + utf8(asNumber_To_String(b.a)) + " + k * " +
           utf8(asNumber_To_String(b.c));
    using U128 = unsigned __int128;
    constexpr U128 kExact = U128(1) << 53;
    if (c.integer && c.width < 8) {
        const U128 modulus = U128(1) << (8 * c.width);
        const std::uint64_t half = c.isSigned ? std::uint64_t(modulus / 2) : 0;
        const std::uint64_t start = std::uint64_t((c.bits(0) + half) % modulus);
        const std::uint64_t step = std::uint64_t(c.step % std::uint64_t(modulus));
        if (U128(start) + U128(last) * step < kExact) {
            const std::string m = std::to_string(std::uint64_t(modulus));
            std::string term = "(" + std::to_string(start) + " + " + k + " * " + std::to_string(step) + ") % " + m;
            if (half) term += " - " + std::to_string(half);
            f.valid.push_back({"", quoted(term)});
            doc += " по модулю " + m;
            return;
        }
    } else if (c.integer) {
        // 64 bits: only while no value wraps and the JavaScript runtime reads every value exactly.
        const Int128 start = c.isSigned ? Int128(std::int64_t(c.start)) : Int128(c.start);
        const Int128 step = Int128(std::int64_t(c.step));
        const Int128 end = start + Int128(last) * step;
        const Int128 lo = c.isSigned ? -(Int128(1) << 63) : 0;
        const Int128 hi = c.isSigned ? (Int128(1) << 63) - 1 : (Int128(1) << 64) - 1;
        if (end < lo || end > hi) {
            doc += "; Kaitai Struct не вычислит перенос 64-битного значения, оно не проверяется";
            return;
        }
        if (!(javascriptExactRange(start) && javascriptExactRange(end))) {
            javascriptNote(b.index);
            return;
        }
        f.valid.push_back({"", quoted(int128Text(start) + (step < 0 ? " - " + k + " * " + int128Text(-step)
                                                                    : " + " + k + " * " + int128Text(step)))});
        return;
    } else if (b.row->encoding != Encoding::Extended) {
        Stored lo = storedValue(b, c.value(0)), hi = storedValue(b, c.value(last));
        if (c.value(0) > c.value(last)) std::swap(lo, hi);
        if (lo.finite && hi.finite) {
            f.valid.push_back({"min", quoted(lo.literal)});
            f.valid.push_back({"max", quoted(hi.literal)});
        }
        doc += "; значения вычисляются в 80 битах, проверяются только пределы";
        return;
    }
    doc += "; Kaitai Struct не вычислит это точно, значение не проверяется";
}

// A carrying counter writes floor((start + k * step) / DIV) mod MOD. The
// expression language computes it exactly while every numerator stays within
// what a reader's doubles hold; floor and truncation agree while it is not
// negative.
void Builder::carryCheck(const PreparedBlock& b, const std::string& k, std::uint64_t last, Field& f,
                         std::string& doc) {
    const CounterKernel& c = *b.counter;
    const std::string start = int128Text(c.from), step = int128Text(c.by);
    std::string term = "(" + start + " + k * " + step + ")";
    if (c.divisor != 1) term = "floor(" + term + " / " + std::to_string(c.divisor) + ")";
    if (c.modulus) term += " mod " + std::to_string(c.modulus);
    doc += "; счётчик с переносом: значение номер k (с 0) равно " + term;
    const Int128 end = c.from + Int128(last) * c.by;
    if (c.from < 0 || end < 0 || !javascriptExactRange(c.from) || !javascriptExactRange(end)) {
        doc += "; Kaitai Struct не вычислит это точно, значение не проверяется";
        return;
    }
    std::string expr = "(" + start + (c.by < 0 ? " - " + k + " * " + int128Text(-c.by) : " + " + k + " * " + step) + ")";
    if (c.divisor != 1) expr = "(" + expr + " / " + std::to_string(c.divisor) + ")";
    if (c.modulus) expr = "(" + expr + " % " + std::to_string(c.modulus) + ")";
    f.valid.push_back({"", quoted(expr)});
}

std::string Builder::cycleDoc(const Node& n) const {
    const std::string line = n.block >= 0 && std::size_t(n.block) < blocks_.size()
                                 ? utf8(blockLine(blocks_[std::size_t(n.block)]))
                                 : std::string();
    return "Цикл, блок №" + std::to_string(n.block) + ": " + line + "; проходов: " + std::to_string(n.passes);
}

void Builder::defineCycle(const Node& n) {
    const std::string name = "cycle_" + std::to_string(n.block);
    if (defined_.count(name)) return;
    defined_.insert(name);
    std::string body;
    std::int64_t room = kHuge;
    const std::string outer = std::exchange(passNo_, n.counts ? "pass_no" : "");
    emit(n.body, room, false, body, 6);
    passNo_ = outer;
    types_.push_back({name, body});
    if (n.counts) numbered_.insert(name);
}

bool Builder::emit(const std::vector<Node>& nodes, std::int64_t& room, bool exact, std::string& out, int indent) {
    for (const Node& n : nodes) {
        if (!n.cycle) {
            if (n.item.form == Item::Form::Stop) {
                Field f;
                f.attrs.push_back({"id", "block_" + std::to_string(n.block)});
                f.attrs.push_back({"size", "0"});
                f.doc = blockDoc(n.block) + "; пустая строка: запись файла здесь кончается с ошибкой";
                f.render(out, indent);
                return false;
            }
            if (exact && n.least > room) {
                const std::uint64_t k = n.item.fitting(room);
                field(n, k).render(out, indent);
                room -= n.item.bytesOf(k);
                return false;
            }
            field(n, n.item.count).render(out, indent);
            room -= std::min(room, n.least);
            continue;
        }
        if (n.passes == 0 || (n.most == 0 && !n.stops)) continue;  // writes nothing
        const std::string name = "cycle_" + std::to_string(n.block);
        std::int64_t pass = 0;
        for (const Node& c : n.body) pass = saturated(Int128(pass) + c.least);
        if (!n.stops && !(exact && n.least > room)) {
            defineCycle(n);
            Field f = cycleField(name, n.passes);
            f.attrs[1].second = cycleType(n, name, "_index");
            f.doc = cycleDoc(n);
            f.render(out, indent);
            room -= std::min(room, n.least);
            continue;
        }
        // The run ends inside this cycle: its whole passes, then the pass it ends in.
        const std::int64_t whole = n.stops || pass == 0 ? 0 : std::min<std::int64_t>(n.passes, room / pass);
        if (whole > 0) {
            defineCycle(n);
            Field f = cycleField(name, whole);
            f.attrs[1].second = cycleType(n, name, "_index");
            f.doc = cycleDoc(n) + "; файл кончается после " + std::to_string(whole) + " из них";
            f.render(out, indent);
            room -= whole * pass;
        }
        const std::string part = name + "_part";
        std::string body;
        const std::string outer = std::exchange(passNo_, n.counts ? "pass_no" : "");
        emit(n.body, room, exact, body, 6);
        passNo_ = outer;
        types_.push_back({part, body});
        if (n.counts) numbered_.insert(part);
        Field f = cycleField(part, -1);
        f.attrs[1].second = cycleType(n, part, std::to_string(whole));
        f.doc = cycleDoc(n) + "; проход №" + std::to_string(whole + 1) + ", на котором файл кончается";
        f.render(out, indent);
        return false;
    }
    return true;
}

KaitaiLayout Builder::build() {
    const std::vector<Node> top = nodes(0, program_.steps.size());
    for (const PreparedBlock& b : program_.blocks)
        if (b.method && b.outOfLimits)
            docNotes_.push_back(blockDoc(b.index) + ": значение вне пределов типа, блок не пишется.");

    // The fields up to the first texts whose ends cannot be found.
    std::size_t readable = 0;
    while (readable < top.size() && top[readable].readable) ++readable;
    const std::vector<Node> described(top.begin(), top.begin() + std::ptrdiff_t(readable));

    std::int64_t least = 0, most = 0;
    for (const Node& n : top) {
        least = saturated(Int128(least) + n.least);
        most = saturated(Int128(most) + n.most);
    }
    const std::int64_t room0 = o_.maxFileSize - (o_.crcBegin ? 8 : 0);
    const bool exact = least == most;
    if (most > room0 && !exact)
        note("Файл может дойти до наибольшего размера (" + std::to_string(o_.maxFileSize) +
             " байт), и запись тогда кончится раньше; где именно, зависит от случайных текстов.");

    std::string seq;
    std::int64_t room = room0;
    const bool complete = emit(described, room, exact, seq, 2);
    if (complete && readable < top.size()) {
        Field f;
        f.attrs.push_back({"id", "rest"});
        if (o_.crcEnd)
            f.attrs.push_back({"size", quoted("_io.size - _io.pos - 8")});
        else
            f.attrs.push_back({"size-eos", "true"});
        const std::string first = blockDoc(top[readable].block);
        f.doc = "Всё, что пишется начиная с " + (top[readable].cycle ? "цикла, " + first : first) +
                ": случайные тексты без NULL-терминатора идут подряд, и где кончается каждый, не узнать.";
        note(f.doc);
        f.render(seq, 2);
    }
    if (!complete) note("Запись файла кончается раньше конца алгоритма: описаны только байты, которые остаются в файле.");
    const bool crcEnd = o_.crcEnd && complete && (!exact || least + 8 <= room0);
    if (o_.crcEnd && complete && !crcEnd)
        note("CRC32 в конце не помещается в наибольший размер файла и не пишется.");

    std::string crcDoc;
    if (o_.crcBegin || crcEnd) {
        crcDoc = "CRC-32 (как у ZIP и PNG) восемью шестнадцатеричными цифрами";
        note("Kaitai Struct не вычисляет CRC-32: поля CRC32 читаются, но не проверяются.");
    }

    std::string y;
    y += "meta:\n";
    y += "  id: " + o_.id + "\n";
    y += "  ks-version: 0.11\n";
    if (!o_.title.empty()) y += "  title: " + quoted(o_.title) + "\n";
    y += std::string("  endian: ") + (o_.bigEndian ? "be" : "le") + "\n";
    y += "  encoding: windows-1251\n";
    std::string doc = "Файл, который vertulan-cli generate пишет по алгоритму";
    if (!o_.title.empty()) doc += " " + o_.title;
    doc += std::string(". Числа ") + (o_.bigEndian ? "старшим байтом вперёд" : "младшим байтом вперёд") +
           ", тексты в Windows-1251.";
    for (const std::string& s : notes_) doc += "\n" + s;
    for (const std::string& s : docNotes_) doc += "\n" + s;
    y += "doc: " + quoted(doc) + "\n";
    y += "seq:\n";
    std::string fields;
    if (o_.crcBegin) {
        Field f;
        f.attrs = {{"id", "crc_begin"}, {"type", "str"}, {"size", "8"}, {"encoding", "ASCII"}};
        if (!complete) f.valid.push_back({"", quoted("\"00000000\"")});
        f.doc = complete ? crcDoc + " всех байтов после него"
                         : "Место CRC32 в начале: запись кончается раньше, и оно остаётся 00000000";
        f.render(fields, 2);
    }
    fields += seq;
    if (crcEnd) {
        Field f;
        f.attrs = {{"id", "crc_end"}, {"type", "str"}, {"size", "8"}, {"encoding", "ASCII"}};
        f.doc = crcDoc + (o_.crcBegin ? " всех байтов перед ним, с \"00000000\" на месте CRC32 в начале: "
                                                    "CRC32 в конце вычисляется первым"
                                      : " всех байтов перед ним");
        f.render(fields, 2);
    }
    if (fields.empty()) y.back() = ' ', y += "[]\n";
    y += fields;

    const bool anyLongDouble = std::find(std::begin(longDouble_), std::end(longDouble_), true) != std::end(longDouble_) ||
                               std::find(std::begin(longDoubleFixed_), std::end(longDoubleFixed_), true) !=
                                   std::end(longDoubleFixed_);
    if (anyLongDouble || !types_.empty()) {
        y += "types:\n";
        // Big-endian: the ten bytes reversed, so sign and exponent come first.
        // The layout's order, or a block's own (order 1 "be", 2 "le").
        const auto longDoubleSeq = [&](bool checked, int order) {
            const std::string own = order == 1 ? "be" : order == 2 ? "le" : "";
            const bool big = order == 0 ? o_.bigEndian : order == 1;
            const std::string significand = "      - id: significand\n        type: u8" + own + "\n" +
                                            (checked ? "        valid: expected_significand\n" : "");
            const std::string signExponent = "      - id: sign_exponent\n        type: u2" + own + "\n" +
                                             (checked ? "        valid: expected_sign_exponent\n" : "");
            return "    seq:\n" + (big ? signExponent + significand : significand + signExponent);
        };
        const std::string longDoubleDoc = "Long Double: x87 80 бит, 64-битная мантисса с явной целой единицей и 16 бит "
                                          "знака и порядка со смещением 16383";
        const char* const orderDoc[3] = {"", "; старшим байтом вперёд", "; младшим байтом вперёд"};
        for (int order = 0; order < 3; ++order) {
            if (longDouble_[order]) {
                y += std::string("  long_double") + kLongDoubleOrderSuffix[order] + ":\n";
                y += "    doc: " + quoted(longDoubleDoc + orderDoc[order]) + "\n";
                y += longDoubleSeq(false, order);
            }
            if (longDoubleFixed_[order]) {
                y += std::string("  long_double_fixed") + kLongDoubleOrderSuffix[order] + ":\n";
                y += "    doc: " +
                     quoted(longDoubleDoc + orderDoc[order] + "; значение с ожидаемыми мантиссой и знаком с порядком") +
                     "\n";
                y += "    params:\n";
                y += "      - id: expected_significand\n        type: u8\n";
                y += "      - id: expected_sign_exponent\n        type: u2\n";
                y += longDoubleSeq(true, order);
            }
        }
        for (const auto& [name, body] : types_) {
            y += "  " + name + ":\n";
            if (numbered_.count(name)) y += "    params:\n      - id: pass_no\n        type: u8\n";
            y += body.empty() ? "    seq: []\n" : "    seq:\n" + body;
        }
    }
    return {y, notes_};
}

}  // namespace

std::string kaitaiId(std::string_view utf8Name) {
    static const char* const kLatin[] = {
        "a", "b", "v", "g", "d", "e", "zh", "z", "i", "y", "k", "l", "m", "n", "o", "p",
        "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "", "y", "", "e", "yu", "ya"};
    const std::string bytes = utf8_to_cp1251(utf8Name);
    std::string id;
    auto add = [&](std::string_view s) {
        for (char c : s) {
            if (c == '_' && (id.empty() || id.back() == '_')) continue;
            id += c;
        }
    };
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 'A' && c <= 'Z') add(std::string(1, char(c - 'A' + 'a')));
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) add(std::string(1, char(c)));
        else if (c >= 0xC0) add(kLatin[(c - 0xC0) % 32]);
        else if (c == 0xA8 || c == 0xB8) add("e");
        else add("_");
    }
    while (!id.empty() && id.back() == '_') id.pop_back();
    // Always behind the program's name: an id of its own (`long_double`,
    // `cycle_2`), of a runtime (`kaitai_stream`), of YAML (`null`) or of a
    // target language (`none`, `true`, `string`) becomes a name no one else has.
    return id.empty() ? "vertulan" : "vertulan_" + id;
}

KaitaiLayout kaitaiLayout(const Program& program, const std::vector<Block>& blocks, const LayoutOptions& options) {
    return Builder(program, blocks, options).build();
}

}  // namespace vertulan
