/*
 * Writes a manifest of the output as lines of JSON for its numbers, texts, bit fields and CRCs,
 * with their places and values. setBlock() and setPasses() choose the description of the lines
 * that follow; numbers(), text(), bits() and crc() then note an Item and add lines to buffer_.
 * verified() drops items whose bytes are settled. finish() makes the lines of the remaining items
 * again from the bytes in the output, corrects a CRC at the beginning, writes the buffer and
 * closes. Positions count from the start of the manifest, with written_ bytes lying before the
 * buffer.
 */
#include "describe/manifest.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/catalogue.h"
#include "core/cp1251.h"
#include "describe/float_text.h"
#include "generator/program.h"

namespace vertulan {
namespace {

// A 1251 byte inside a JSON string: its UTF-8 form, escaped where JSON asks.
struct Escaped {
    std::array<char, 7> bytes{};
    std::uint8_t size = 0;
};

std::array<Escaped, 256> makeEscapes() {
    std::array<Escaped, 256> t{};
    static const char* digits = "0123456789abcdef";
    for (int b = 0; b < 256; ++b) {
        Escaped& e = t[std::size_t(b)];
        auto add = [&](char c) { e.bytes[e.size++] = c; };
        if (b == '"' || b == '\\') {
            add('\\');
            add(char(b));
        } else if (b < 0x20) {
            for (char c : {'\\', 'u', '0', '0'}) add(c);
            add(digits[b >> 4]);
            add(digits[b & 15]);
        } else if (b < 0x80) {
            add(char(b));
        } else {
            const std::string u = cp1251_to_utf8(std::string(1, char(b)));
            for (char c : u) add(c);
        }
    }
    return t;
}

const std::array<Escaped, 256>& escapes() {
    static const std::array<Escaped, 256> t = makeEscapes();
    return t;
}

// The put functions write at p and return the place after their text. They do not check the room,
// which the caller has to reserve.
char* put(char* p, std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

// The decimal digits of v, two at a time.
char* putDecimal(char* p, std::uint64_t v) {
    static constexpr std::array<char, 200> pairs = [] {
        std::array<char, 200> t{};
        for (int i = 0; i < 100; ++i) {
            t[std::size_t(2 * i)] = char('0' + i / 10);
            t[std::size_t(2 * i + 1)] = char('0' + i % 10);
        }
        return t;
    }();
    // 10^19 is the last power of ten in 64 bits. The product after it wraps, which is defined for
    // unsigned values, and is not stored.
    static constexpr std::array<std::uint64_t, 20> powers = [] {
        std::array<std::uint64_t, 20> t{};
        std::uint64_t x = 1;
        for (std::uint64_t& e : t) {
            e = x;
            x *= 10;
        }
        return t;
    }();
    // Zero has no bits, so the estimate below would give it no digits.
    if (v < 10) {
        *p = char('0' + v);
        return p + 1;
    }
    // A number of b bits has t or t + 1 digits, t = floor(b * log10(2)): 10^t decides.
    const int t = ((64 - std::countl_zero(v)) * 1233) >> 12;
    // For 999 and 1000, both of 10 bits, t is 12330 >> 12 = 3; of the two, 1000 reaches 10^3 and
    // gets a fourth digit.
    char* const end = p + t + (v >= powers[std::size_t(t)]);
    char* q = end;
    // Pairs fill in from the right end; one or two digits remain for the front.
    for (; v >= 100; v /= 100) {
        q -= 2;
        std::memcpy(q, &pairs[std::size_t(v % 100) * 2], 2);
    }
    if (v >= 10)
        std::memcpy(q - 2, &pairs[std::size_t(v) * 2], 2);
    else
        q[-1] = char('0' + v);
    return end;
}

char* putNumber(char* p, std::int64_t v) {
    if (v >= 0) return putDecimal(p, std::uint64_t(v));
    *p = '-';
    // The negation is done unsigned, since the magnitude of the lowest 64-bit value, 2^63, does
    // not fit a signed one.
    return putDecimal(p + 1, std::uint64_t(0) - std::uint64_t(v));
}

// Whether the `w` bytes at a and b are the same.
bool sameBytes(const unsigned char* a, const unsigned char* b, std::size_t w) {
    switch (w) {
    case 1: return *a == *b;
    case 2: return std::memcmp(a, b, 2) == 0;
    case 4: return std::memcmp(a, b, 4) == 0;
    case 8: return std::memcmp(a, b, 8) == 0;
    default: return std::memcmp(a, b, w) == 0;
    }
}

// Needs room for six characters a byte plus one: the last copy moves seven bytes even when fewer
// count. jsonText() sizes its string by this.
char* putText(char* p, const char* data, std::size_t size) {
    const auto& t = escapes();
    for (std::size_t i = 0; i < size; ++i) {
        const Escaped& e = t[static_cast<unsigned char>(data[i])];
        std::memcpy(p, e.bytes.data(), e.bytes.size());
        p += e.size;
    }
    return p;
}

char* putHex(char* p, const char* data, std::size_t size) {
    static const char* digits = "0123456789abcdef";
    for (std::size_t i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        *p++ = digits[b >> 4];
        *p++ = digits[b & 15];
    }
    return p;
}

std::string jsonText(std::string_view cp1251) {
    std::string s(cp1251.size() * 6 + 1, '\0');
    s.resize(std::size_t(putText(s.data(), cp1251.data(), cp1251.size()) - s.data()));
    return s;
}

// The shortest text that reads back to the same value of that width; every
// NaN is "nan", the infinities "inf" and "-inf".
template <class T>
char* putFloating(char* p, T v) {
    if (std::isnan(v)) return put(p, "nan");
    return std::to_chars(p, p + 64, v).ptr;
}

// The value that the row's bytes hold, as text.
char* putValue(char* p, const WriterRow& row, bool isSigned, const unsigned char* bytes) {
    unsigned char le[16];
    const unsigned char* q = bytes;
    // The decoding below copies bytes straight into host values, so it expects them in
    // little-endian order.
    if (row.bigEndian) {
        littleEndianBytes(row, bytes, le);
        q = le;
    }
    switch (row.encoding) {
    case Encoding::Integer:
    case Encoding::Boolean: {
        std::uint64_t bits = 0;
        std::memcpy(&bits, q, std::size_t(row.width));
        if (!isSigned) return putDecimal(p, bits);
        const int shift = 64 - 8 * row.width;
        return putNumber(p, std::int64_t(bits << shift) >> shift);
    }
    case Encoding::Single: {
        float f;
        std::memcpy(&f, q, 4);
        return putFloating(p, f);
    }
    case Encoding::Double: {
        double d;
        std::memcpy(&d, q, 8);
        return putFloating(p, d);
    }
    case Encoding::Extended: {
        Extended x = 0;
        std::memcpy(&x, q, 10);
        if (std::isnan(x)) return put(p, "nan");
        return putShortest(p, x);
    }
    }
    return p;
}

std::string_view kindName(int kind) {
    // The order of the names has to follow the Kind values, which cutLine() passes as the index.
    static constexpr std::string_view names[] = {"number", "text", "crc", "bits"};
    return names[kind];
}

}  // namespace

// The buffer is longer than its nominal size by kSpare. Copies of fixed width, such as the 24
// bytes in putOffset(), can reach past the text they add.
Manifest::Manifest(FileIo& io) : io_(io), buffer_(kBufferSize + kSpare) {}

// Text still in the buffer is dropped here; finish() is what writes it out.
Manifest::~Manifest() {
    if (fd_ >= 0) io_.close(fd_);
}

bool Manifest::open(const std::filesystem::path& path, const OpenHow& how) {
    close();
    path_ = path;
    fd_ = openFile(io_, path, how);
    return fd_ >= 0;
}

void Manifest::setPasses(const std::vector<std::int32_t>& passes) {
    if (passes == passes_) return;
    passes_ = passes;
    // Slots left over from before a reset in verified() are used again. Items hold the index of
    // their text, so a text must stay unchanged while such items are pending.
    if (passCount_ == passTexts_.size()) passTexts_.emplace_back();
    std::string text;
    char digits[16];
    for (std::size_t i = 0; i < passes_.size(); ++i) {
        if (i) text += ',';
        text.append(digits, std::size_t(std::to_chars(digits, digits + sizeof digits, passes_[i]).ptr - digits));
    }
    passTexts_[passCount_].assign(text);
    currentPasses_ = std::uint32_t(passCount_++);
}

std::size_t Manifest::metaSize(const BlockMeta* m, std::uint32_t passes) const {
    return m ? m->middle - m->before + passTexts_[passes].size() + m->after : 0;
}

// Starts at before, as these lines write their own size and kind, and ends ahead of the value key
// that numberLines() uses.
char* Manifest::putMeta(char* p, const BlockMeta* m, std::uint32_t passes) const {
    if (!m) return p;
    p = m->text.put(p, m->before, m->middle - m->before);
    return m->text.put(passTexts_[passes].put(p), m->middle, m->after);
}

// The text of a block is laid out in pieces: up to before, the size and kind of a number; up to
// middle, the block and the open pass list; then after characters with the type; and last the
// opening of the value. The pass numbers go in at middle.
void Manifest::makeBlockMeta(const PreparedBlock& block) {
    const std::size_t slot = std::size_t(block.index);
    if (slot >= blockMetas_.size()) blockMetas_.resize(slot + 1);
    auto m = std::make_unique<BlockMeta>();
    m->row = block.row;
    m->isSigned = block.typeIndex >= 0 && kTypes[std::size_t(block.typeIndex)].kind == ValueKind::SignedInt;
    m->fixed = block.method == FillMethod::Fixed;
    std::string text;
    if (block.row) text = ",\"size\":" + std::to_string(block.row->width) + ",\"kind\":\"number\"";
    m->before = std::uint32_t(text.size());
    text += ",\"block\":" + std::to_string(block.index) + ",\"pass\":[";
    m->middle = std::uint32_t(text.size());
    text += "],\"type\":\"" + jsonText(block.type) + "\"";
    m->after = std::uint32_t(text.size() - m->middle);
    text += ",\"value\":\"";
    m->text.assign(text);
    blockMetas_[slot] = std::move(m);
}

// A description is made once for an index and then kept, so it does not follow later changes to
// the block.
void Manifest::setBlock(const PreparedBlock& block) {
    const std::size_t slot = std::size_t(block.index);
    if (slot >= blockMetas_.size() || !blockMetas_[slot]) makeBlockMeta(block);
    current_ = std::uint32_t(slot);
}

// Pointers into the buffer from before this call no longer hold: it empties the buffer and may
// move it to make room for a line longer than limit_.
char* Manifest::reserveAfterWrite(std::size_t n) {
    writeOut();
    if (n > limit_) {
        limit_ = n;
        buffer_.resize(limit_ + kSpare);
    }
    return buffer_.data() + used_;
}

bool Manifest::writeOut() {
    if (used_ > 0 && !failed_ && writeAllAt(io_, fd_, buffer_.data(), used_, std::int64_t(written_)) != used_)
        failed_ = true;
    // The count goes on after a failure as well, so the positions noted in items stay consistent;
    // the failure itself is kept in failed_.
    written_ += used_;
    used_ = 0;
    return !failed_;
}

// Has to run before the line is put, because position() is noted as its start and finish() cuts
// there.
void Manifest::remember(std::int64_t offset, std::size_t size, Kind kind) {
    items_.push_back({offset, position(), std::uint32_t(size), current_, currentPasses_, kind});
}

// An item goes once its last byte lies before offset: with offset 100, four bytes at 96 go and
// four at 98 stay.
void Manifest::verified(std::int64_t offset) {
    if (offset == verified_) return;
    verified_ = offset;
    while (head_ < items_.size() && items_[head_].offset + items_[head_].size <= offset) ++head_;
    // With no item left, nothing refers to an older pass text, so the slots can start over with
    // the current one in slot 0.
    if (head_ == items_.size()) {
        items_.clear();
        head_ = 0;
        if (passCount_ > 1) {
            // Only the current pass numbers are still needed.
            std::swap(passTexts_[0], passTexts_[currentPasses_]);
            passCount_ = 1;
            currentPasses_ = 0;
        }
    } else if (head_ > 4096 && head_ * 2 > items_.size()) {
        // By now more than half the list is done with, so fewer items are moved than were dropped,
        // which keeps the cost per item low.
        items_.erase(items_.begin(), items_.begin() + std::ptrdiff_t(head_));
        head_ = 0;
    }
}

inline void Manifest::numberLines(std::int64_t offset, const unsigned char* bytes, std::size_t count,
                                  BlockMeta& meta, std::uint32_t passes) {
    const WriterRow& row = *meta.row;
    const std::size_t w = std::size_t(row.width);
    const Part& pass = passTexts_[passes];
    const std::size_t tail = meta.text.size() - meta.middle;
    // As much room as the line of the value and its description ever took.
    const std::size_t longest = meta.text.size() + pass.size() + 86;
    // Bytes short of a whole value at the end get no line here; finish() gives such a rest to
    // cutLine().
    for (std::size_t at = 0; at + w <= count; at += w) {
        char* p = reserve(longest);
        p = put(p, "{\"offset\":");
        p = putOffset(p, offset + std::int64_t(at));
        p = meta.text.put(pass.put(meta.text.put(p, 0, meta.middle)), meta.middle, tail);
        const unsigned char* value = bytes + at;
        // lastSize 0 means that nothing is kept yet. The kept text includes the closing quote,
        // brace and line break; its full array is copied and p moves by the part that counts.
        if (meta.lastSize && sameBytes(value, meta.lastBytes, w)) {
            std::memcpy(p, meta.lastText, sizeof meta.lastText);
            p += meta.lastSize;
        } else {
            char* const from = p;
            p = putValue(p, row, meta.isSigned, value);
            p = put(p, "\"}\n");
            if (meta.fixed && std::size_t(p - from) <= sizeof meta.lastText) {
                std::memcpy(meta.lastBytes, value, w);
                std::memcpy(meta.lastText, from, std::size_t(p - from));
                meta.lastSize = std::uint8_t(p - from);
            }
        }
        commit(p);
    }
}

// One item covers the whole run of values, however many lines it makes. Without a block or a
// numeric row, nothing is noted or written.
void Manifest::numbers(std::int64_t offset, const unsigned char* bytes, std::size_t count) {
    if (current_ == kNoBlock || count == 0) return;
    BlockMeta& meta = *blockMetas_[current_];
    if (!meta.row) return;
    remember(offset, count, Kind::Number);
    numberLines(offset, bytes, count, meta, currentPasses_);
}

void Manifest::numbers(const PreparedBlock& block, std::int64_t offset, const unsigned char* bytes, std::size_t count) {
    setBlock(block);
    numbers(offset, bytes, count);
}

char* Manifest::putOffset(char* p, std::int64_t offset) {
    // A step below ten limits the carry to one: from 1998 with step 4 the last digit is 12,
    // leaving 2 and a carry that turns 199 into 200, so 2002.
    const std::int64_t step = offset - lastOffset_;
    bool counted = lastOffset_ >= 0 && step >= 0 && step < 10;
    if (counted) {
        // Counted on in the digits of the last one.
        std::size_t i = offsetSize_ - 1;
        int digit = offsetText_[i] - '0' + int(step);
        while (digit >= 10 && i > 0) {
            offsetText_[i] = char('0' + digit - 10);
            digit = offsetText_[--i] - '0' + 1;
        }
        if (digit < 10)
            offsetText_[i] = char('0' + digit);
        else
            counted = false;  // one digit more
    }
    // Also reached when the carry runs out of digits, as from 999 to 1003; the half-changed text
    // is then overwritten in full.
    if (!counted) offsetSize_ = std::uint8_t(putDecimal(offsetText_, std::uint64_t(offset)) - offsetText_);
    lastOffset_ = offset;
    // The copy has a fixed width, so 24 bytes must be free at p even for a short offset.
    std::memcpy(p, offsetText_, 24);
    return p + offsetSize_;
}

void Manifest::text(std::int64_t offset, const char* data, std::size_t size) {
    remember(offset, size, Kind::Text);
    textLine(offset, data, size, metaOf(current_), currentPasses_);
}

void Manifest::textLine(std::int64_t offset, const char* data, std::size_t size, const BlockMeta* meta,
                        std::uint32_t passes) {
    // Eight characters a byte: up to six in the text and two in the hex.
    char* p = reserve(metaSize(meta, passes) + size * 8 + 96);
    p = put(p, "{\"offset\":");
    p = putNumber(p, offset);
    p = put(p, ",\"size\":");
    p = putNumber(p, std::int64_t(size));
    p = put(p, ",\"kind\":\"text\"");
    p = putMeta(p, meta, passes);
    p = put(p, ",\"text\":\"");
    p = putText(p, data, size);
    p = put(p, "\",\"hex\":\"");
    p = putHex(p, data, size);
    p = put(p, "\"}\n");
    commit(p);
}

void Manifest::bits(std::int64_t offset, std::size_t size, int bit, int width, bool littleEndian,
                    std::uint64_t value) {
    // The bit, width and byte order are kept in the item so that finish() can take the value out
    // of the file again.
    items_.push_back({offset, position(), std::uint32_t(size), current_, currentPasses_, Kind::Bits,
                      std::uint8_t(bit), std::uint8_t(width), littleEndian});
    bitsLine(offset, size, bit, width, littleEndian, value, metaOf(current_), currentPasses_);
}

void Manifest::bitsLine(std::int64_t offset, std::size_t size, int bit, int width, bool littleEndian,
                        std::uint64_t value, const BlockMeta* meta, std::uint32_t passes) {
    char* p = reserve(metaSize(meta, passes) + 160);
    p = put(p, "{\"offset\":");
    p = putNumber(p, offset);
    p = put(p, ",\"size\":");
    p = putNumber(p, std::int64_t(size));
    p = put(p, ",\"kind\":\"bits\",\"bit\":");
    p = putNumber(p, bit);
    p = put(p, ",\"bits\":");
    p = putNumber(p, width);
    if (littleEndian) p = put(p, ",\"order\":\"le\"");
    p = putMeta(p, meta, passes);
    p = put(p, ",\"value\":\"");
    p = putDecimal(p, value);
    p = put(p, "\"}\n");
    commit(p);
}

void Manifest::crc(std::int64_t offset, std::string_view text) {
    items_.push_back({offset, position(), std::uint32_t(text.size()), kNoBlock, 0, Kind::Crc});
    crcLine(offset, text);
}

void Manifest::crcLine(std::int64_t offset, std::string_view text) {
    char* p = reserve(text.size() * 6 + 96);
    p = put(p, "{\"offset\":");
    p = putNumber(p, offset);
    p = put(p, ",\"size\":");
    p = putNumber(p, std::int64_t(text.size()));
    p = put(p, ",\"kind\":\"crc\",\"text\":\"");
    // Notes where the text begins in the manifest, so that finish() can overwrite it in place;
    // this has to happen right before putText().
    if (offset == 0 && text.size() == 8) {
        crcAtBeginning_ = true;
        crcBeginningText_ = written_ + std::uint64_t(p - buffer_.data());
    }
    p = putText(p, text.data(), text.size());
    p = put(p, "\"}\n");
    commit(p);
}

// Describes an item that the file holds in part. The hex gives the bytes that are there, the cut
// key marks the line, and numbers and bit fields get no text key.
void Manifest::cutLine(std::int64_t offset, const char* data, std::size_t size, const BlockMeta* meta,
                       std::uint32_t passes, Kind kind) {
    char* p = reserve(metaSize(meta, passes) + size * 8 + 128);
    p = put(p, "{\"offset\":");
    p = putNumber(p, offset);
    p = put(p, ",\"size\":");
    p = putNumber(p, std::int64_t(size));
    p = put(p, ",\"kind\":\"");
    p = put(p, kindName(int(kind)));
    p = put(p, "\"");
    if (kind != Kind::Crc) p = putMeta(p, meta, passes);
    p = put(p, ",\"cut\":true");
    if (kind != Kind::Number && kind != Kind::Bits) {
        p = put(p, ",\"text\":\"");
        p = putText(p, data, size);
        p = put(p, "\"");
    }
    p = put(p, ",\"hex\":\"");
    p = putHex(p, data, size);
    p = put(p, "\"}\n");
    commit(p);
}

bool Manifest::truncateTo(std::uint64_t pos) {
    // The CRC text lies in the part cut off; crcLine() sets the flag again if its line is remade.
    if (crcAtBeginning_ && crcBeginningText_ >= pos) crcAtBeginning_ = false;
    if (pos >= written_) {
        used_ = std::size_t(pos - written_);
        return true;
    }
    used_ = 0;
    written_ = pos;
    if (!failed_ && io_.truncate(fd_, std::int64_t(pos)) != 0) failed_ = true;
    return !failed_;
}

void Manifest::patch(std::uint64_t pos, const char* data, std::size_t size) {
    // The part already in the file is written there, the rest into the buffer.
    const std::size_t inFile = pos >= written_ ? 0 : std::size_t(std::min<std::uint64_t>(size, written_ - pos));
    // With written_ 100, pos 96 and size 8, four bytes go to the file and four to the start of the
    // buffer.
    if (inFile > 0 && !failed_ && writeAllAt(io_, fd_, data, inFile, std::int64_t(pos)) != inFile) failed_ = true;
    if (size > inFile) std::memcpy(buffer_.data() + std::size_t(pos + inFile - written_), data + inFile, size - inFile);
}

bool Manifest::finish(const std::filesystem::path& output, bool allVerified) {
    if (fd_ < 0) return false;
    std::error_code ec;
    std::int64_t fileSize = std::int64_t(std::filesystem::file_size(output, ec));
    if (ec) fileSize = 0;
    FileIo& real = systemIo();
    const int in = real.open(output, O_RDONLY, 0);
    // A failed or short read gives a shorter string, so callers go by its size.
    auto readFile = [&](std::int64_t offset, std::size_t size) {
        std::string bytes(size, '\0');
        const ssize_t n = in >= 0 ? readAt(real, in, bytes.data(), size, offset) : -1;
        bytes.resize(n < 0 ? 0 : std::size_t(n));
        return bytes;
    };

    if (!allVerified && head_ < items_.size()) {
        // The lines of the bytes not verified, made again from what the file holds.
        const std::vector<Item> pending(items_.begin() + std::ptrdiff_t(head_), items_.end());
        // Everything from the first pending line on is cut off and made again in order, as remade
        // lines may differ in length.
        truncateTo(pending.front().line);
        const std::int64_t from = pending.front().offset;
        const std::string bytes = readFile(from, std::size_t(std::max<std::int64_t>(0, fileSize - from)));
        const std::int64_t end = from + std::int64_t(bytes.size());
        for (const Item& item : pending) {
            // The list is taken to be in order of offset, so the items after this one get no lines
            // either.
            if (item.offset >= end) break;
            const std::size_t have = std::size_t(std::min<std::int64_t>(item.size, end - item.offset));
            const char* data = bytes.data() + (item.offset - from);
            if (item.kind == Kind::Crc) {
                if (have == std::size_t(item.size))
                    crcLine(item.offset, {data, have});
                else
                    cutLine(item.offset, data, have, nullptr, 0, item.kind);
                continue;
            }
            BlockMeta* meta = item.block == kNoBlock ? nullptr : blockMetas_[item.block].get();
            switch (item.kind) {
            case Kind::Number: {
                const std::size_t w = std::size_t(meta->row->width);
                // With 10 bytes and width 4, two values are whole and the last 2 bytes become a
                // cut line.
                const std::size_t whole = have / w * w;
                numberLines(item.offset, reinterpret_cast<const unsigned char*>(data), whole, *meta, item.passes);
                if (whole < have)
                    cutLine(item.offset + std::int64_t(whole), data + whole, have - whole, meta, item.passes, item.kind);
                break;
            }
            case Kind::Text:
                if (have == std::size_t(item.size))
                    textLine(item.offset, data, have, meta, item.passes);
                else
                    cutLine(item.offset, data, have, meta, item.passes, item.kind);
                break;
            case Kind::Bits:
                if (have == std::size_t(item.size)) {
                    // The field's value as the file holds it.
                    std::uint64_t v = 0;
                    if (item.littleEndian) {
                        for (std::size_t k = have; k-- > 0;) v = v << 8 | static_cast<unsigned char>(data[k]);
                    } else {
                        // A 64-bit field that starts inside a byte spans nine bytes, hence 128
                        // bits. Bits count from the top: two bytes with bit 3 and width 7 leave 6
                        // below.
                        unsigned __int128 all = 0;
                        for (std::size_t k = 0; k < have; ++k) all = all << 8 | static_cast<unsigned char>(data[k]);
                        const int below = int(have) * 8 - item.bit - item.width;
                        v = std::uint64_t(all >> below);
                        // Shifting by 64 is undefined, and a value of full width needs no mask.
                        if (item.width < 64) v &= (std::uint64_t(1) << item.width) - 1;
                    }
                    bitsLine(item.offset, have, item.bit, item.width, item.littleEndian, v, meta, item.passes);
                } else {
                    cutLine(item.offset, data, have, meta, item.passes, item.kind);
                }
                break;
            case Kind::Crc: break;
            }
        }
        items_.clear();
        head_ = 0;
    }
    if (crcAtBeginning_ && fileSize >= 8) {
        // The text the file holds at its beginning: the final CRC, or the
        // placeholder when the run did not get that far.
        const std::string text = readFile(0, 8);
        // Such characters take one byte each in JSON, so the eight put in place keep the length of
        // the line.
        const bool plain = text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) {
                               return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
                           });
        if (plain) patch(crcBeginningText_, text.data(), 8);
    }
    if (in >= 0) real.close(in);
    writeOut();
    // A write error can surface as late as the close, so its result counts too. Clearing fd_ keeps
    // the destructor from closing it again.
    const bool closed = io_.close(fd_) == 0;
    fd_ = -1;
    return closed && !failed_;
}

// Does not write the buffer. Setting fd_ to -1 makes a second call do nothing.
void Manifest::close() {
    if (fd_ >= 0) io_.close(fd_);
    fd_ = -1;
}

std::unique_ptr<ManifestSink> makeManifest(FileIo& io) { return std::make_unique<Manifest>(io); }

}  // namespace vertulan
