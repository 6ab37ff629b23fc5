/*
 * Turns the numbers, texts and CRC texts handed to it, each with its offset in the output, into
 * JSON lines. setBlock and setPasses only mark the description stale; currentMeta makes a new one
 * when the next number or text arrives. Lines gather in buffer_ and writeOut puts them into the
 * file at written_, so a line's position is written_ plus its place in the buffer. What was
 * recorded stays in items_ until verified() passes its end; finish() makes the lines of the
 * remaining items again from the bytes the output file really holds. Call open() first and
 * finish() last, as finish() writes out the final buffered lines.
 */
#include "generator/manifest.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/catalogue.h"
#include "core/cp1251.h"
#include "generator/program.h"

namespace vertulan {
namespace {

// A 1251 byte inside a JSON string: its UTF-8 form, escaped where JSON asks.
struct Escaped {
    // The longest form is that of a control byte, six characters: 0x0A becomes a backslash and
    // u000a.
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

// The table is built once, at the first call.
const std::array<Escaped, 256>& escapes() {
    static const std::array<Escaped, 256> t = makeEscapes();
    return t;
}

char* put(char* p, std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

char* putNumber(char* p, std::int64_t v) { return std::to_chars(p, p + 24, v).ptr; }

// Copies the whole seven-byte array for every input byte and advances by the used size only, which
// avoids a variable-length copy. The destination therefore needs room for up to six bytes beyond
// the end of the text.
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
    // Six characters per byte is the worst case, and the one extra byte takes the overhang of
    // putText's last seven-byte copy.
    std::string s(cp1251.size() * 6 + 1, '\0');
    s.resize(std::size_t(putText(s.data(), cp1251.data(), cp1251.size()) - s.data()));
    return s;
}

// The shortest text that reads back to the same value of that width; every
// NaN is "nan", the infinities "inf" and "-inf".
template <class T>
char* putFloating(char* p, T v) {
    // The sign and payload of a NaN would otherwise let to_chars give differing texts.
    if (std::isnan(v)) return put(p, "nan");
    return std::to_chars(p, p + 64, v).ptr;
}

// The value that the row's bytes hold, as text.
char* putValue(char* p, const WriterRow& row, bool isSigned, const unsigned char* bytes) {
    unsigned char le[16];
    const unsigned char* q = bytes;
    if (row.bigEndian) {
        littleEndianBytes(row, bytes, le);
        q = le;
    }
    switch (row.encoding) {
    case Encoding::Integer:
    case Encoding::Boolean: {
        // Starting from zero leaves the bytes above the row's width clear, so an unsigned value
        // needs no mask. The copy relies on a little-endian host.
        std::uint64_t bits = 0;
        std::memcpy(&bits, q, std::size_t(row.width));
        if (!isSigned) return std::to_chars(p, p + 24, bits).ptr;
        // Moves the value's sign bit to bit 63 and back, which extends the sign. For width 2, the
        // bits FFFE are shifted by 48 each way and give -2.
        const int shift = 64 - 8 * row.width;
        const std::int64_t v = std::int64_t(bits << shift) >> shift;
        return std::to_chars(p, p + 24, v).ptr;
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
        // Only the ten value bytes are stored in the output; the rest of the variable is padding.
        std::memcpy(&x, q, 10);
        return putFloating(p, x);
    }
    }
    return p;
}

std::string_view kindName(int kind) {
    // Indexed by the numeric value of Kind, so the order here must follow that enumeration.
    static constexpr std::string_view names[] = {"number", "text", "crc"};
    return names[kind];
}

}  // namespace

Manifest::Manifest(FileIo& io) : io_(io), buffer_(kBufferSize) {}

// Only closes the file: lines still in the buffer are not written here.
Manifest::~Manifest() {
    if (fd_ >= 0) io_.close(fd_);
}

bool Manifest::open(const std::filesystem::path& path, const OpenHow& how) {
    close();
    path_ = path;
    fd_ = openFile(io_, path, how);
    return fd_ >= 0;
}

// Keeps the pass numbers as ready text, {2, 5} as "2,5", because the same list goes into many
// lines. An unchanged list costs one comparison.
void Manifest::setPasses(const std::vector<std::int32_t>& passes) {
    if (passes == passes_) return;
    passes_ = passes;
    // passCount_ is the number of texts in use, not the vector's size, so strings left over from
    // before a compaction in verified() are filled again with their memory kept.
    if (passCount_ == passTexts_.size()) passTexts_.emplace_back();
    std::string& text = passTexts_[passCount_];
    text.clear();
    char digits[16];
    for (std::size_t i = 0; i < passes_.size(); ++i) {
        if (i) text += ',';
        text.append(digits, std::size_t(std::to_chars(digits, digits + sizeof digits, passes_[i]).ptr - digits));
    }
    currentPasses_ = std::uint32_t(passCount_++);
    metaStale_ = true;
}

std::size_t Manifest::metaSize(const Meta& m) const {
    return m.block ? m.block->before.size() + passTexts_[m.passes].size() + m.block->after.size() : 0;
}

char* Manifest::putMeta(char* p, const Meta& m) const {
    if (!m.block) return p;
    return put(put(put(p, m.block->before), passTexts_[m.passes]), m.block->after);
}

void Manifest::setBlock(const PreparedBlock& block) {
    // Blocks are told apart by address, here and in blockTexts_, so a prepared block must stay in
    // place and unchanged while the manifest uses it.
    if (block_ == &block) return;
    block_ = &block;
    metaStale_ = true;
}

// Adds a description only when a line needs one, so several setBlock and setPasses calls in a row
// cost a single entry. The reference returned is good until the next description is added.
const Manifest::Meta& Manifest::currentMeta() {
    if (metaStale_ || metas_.empty()) {
        Meta m;
        if (block_) {
            auto [at, made] = blockTexts_.try_emplace(block_);
            // Meta keeps a pointer to this text, so blockTexts_ must be a map whose elements do
            // not move when others are inserted.
            BlockText& t = at->second;
            if (made) {
                t.before = ",\"block\":" + std::to_string(block_->index) + ",\"pass\":[";
                t.after = "],\"type\":\"" + jsonText(block_->type) + "\"";
            }
            m = {&t, currentPasses_, block_->row,
                 block_->typeIndex >= 0 && kTypes[std::size_t(block_->typeIndex)].kind == ValueKind::SignedInt};
        }
        metas_.push_back(m);
        current_ = std::uint32_t(metas_.size() - 1);
        metaStale_ = false;
    }
    return metas_[current_];
}

// Gives n contiguous bytes for one whole line. The buffer is written out before it grows, so no
// line is split and the pointer holds until the next call.
char* Manifest::reserve(std::size_t n) {
    if (used_ + n > buffer_.size()) {
        writeOut();
        if (n > buffer_.size()) buffer_.resize(n);
    }
    return buffer_.data() + used_;
}

bool Manifest::writeOut() {
    // After one failure nothing more is written; failed_ stays set and finish() reports it.
    if (used_ > 0 && !failed_ && writeAllAt(io_, fd_, buffer_.data(), used_, std::int64_t(written_)) != used_)
        failed_ = true;
    // Advances even when the write failed, so that positions taken before and after stay
    // consistent.
    written_ += used_;
    used_ = 0;
    return !failed_;
}

void Manifest::remember(std::int64_t offset, std::int64_t size, Kind kind) {
    // position() must still be the start of the item's first line, so this is called before the
    // line is made, and after currentMeta, which sets current_.
    items_.push_back({offset, size, position(), current_, kind});
}

// Drops the items that end at or before `offset`: one of 50 bytes at 100 goes once 150 is reached.
// Descriptions and pass texts are compacted only when no item is left, since items refer to them
// by index.
void Manifest::verified(std::int64_t offset) {
    if (offset == verified_) return;
    verified_ = offset;
    while (head_ < items_.size() && items_[head_].offset + items_[head_].size <= offset) ++head_;
    if (head_ == items_.size()) {
        items_.clear();
        head_ = 0;
        if (metas_.size() > 1 || passCount_ > 1) {
            // Only the current description and pass numbers are still needed
            // (a stale description none: the next line makes its own).
            std::swap(passTexts_[0], passTexts_[currentPasses_]);
            passCount_ = 1;
            currentPasses_ = 0;
            if (metaStale_ || metas_.empty()) {
                metas_.clear();
                metaStale_ = true;
            } else {
                Meta keep = metas_[current_];
                // A description that is not stale uses the current pass text, which the swap has
                // just put into slot 0.
                keep.passes = 0;
                metas_.assign(1, keep);
            }
            current_ = 0;
        }
    } else if (head_ > 4096 && head_ * 2 > items_.size()) {
        // Waiting until more than half of the items are done means fewer are moved than dropped,
        // so the erasing stays cheap however long the run.
        items_.erase(items_.begin(), items_.begin() + std::ptrdiff_t(head_));
        head_ = 0;
    }
}

void Manifest::numbers(std::int64_t offset, const unsigned char* bytes, std::size_t count) {
    const Meta& meta = currentMeta();
    // Without a row there is no width or encoding to read the bytes by.
    if (!meta.row || count == 0) return;
    remember(offset, std::int64_t(count), Kind::Number);
    numberLines(offset, bytes, count, meta);
}

void Manifest::numberLines(std::int64_t offset, const unsigned char* bytes, std::size_t count, const Meta& meta) {
    const WriterRow& row = *meta.row;
    const std::size_t w = std::size_t(row.width);
    // Everything between the offset and the value is the same for the whole run of values.
    char middle[64];
    char* m = put(middle, ",\"size\":");
    m = putNumber(m, std::int64_t(w));
    m = put(m, ",\"kind\":\"number\"");
    const std::string_view head(middle, std::size_t(m - middle));
    // The 96 bytes cover the fixed text around the offset and the value, and the two numbers
    // themselves.
    const std::size_t longest = head.size() + metaSize(meta) + 96;
    // Takes whole values only: 8 bytes of width 4 give lines at offset and offset + 4. finish()
    // describes an incomplete last value with cutLine.
    for (std::size_t at = 0; at + w <= count; at += w) {
        char* p = reserve(longest);
        p = put(p, "{\"offset\":");
        p = putNumber(p, offset + std::int64_t(at));
        p = put(p, head);
        p = putMeta(p, meta);
        p = put(p, ",\"value\":\"");
        p = putValue(p, row, meta.isSigned, bytes + at);
        p = put(p, "\"}\n");
        commit(p);
    }
}

void Manifest::text(std::int64_t offset, const char* data, std::size_t size) {
    const Meta& meta = currentMeta();
    remember(offset, std::int64_t(size), Kind::Text);
    textLine(offset, data, size, meta);
}

void Manifest::textLine(std::int64_t offset, const char* data, std::size_t size, const Meta& meta) {
    // Eight per byte: up to six characters escaped and two in hex. The 96 also absorbs putText's
    // overhang.
    char* p = reserve(metaSize(meta) + size * 8 + 96);
    p = put(p, "{\"offset\":");
    p = putNumber(p, offset);
    p = put(p, ",\"size\":");
    p = putNumber(p, std::int64_t(size));
    p = put(p, ",\"kind\":\"text\"");
    p = putMeta(p, meta);
    p = put(p, ",\"text\":\"");
    p = putText(p, data, size);
    p = put(p, "\",\"hex\":\"");
    p = putHex(p, data, size);
    p = put(p, "\"}\n");
    commit(p);
}

void Manifest::crc(std::int64_t offset, std::string_view text) {
    items_.push_back({offset, std::int64_t(text.size()), position(), current_, Kind::Crc});
    crcLine(offset, text);
}

void Manifest::crcLine(std::int64_t offset, std::string_view text) {
    char* p = reserve(text.size() * 6 + 96);
    p = put(p, "{\"offset\":");
    p = putNumber(p, offset);
    p = put(p, ",\"size\":");
    p = putNumber(p, std::int64_t(text.size()));
    p = put(p, ",\"kind\":\"crc\",\"text\":\"");
    // Notes where the eight characters will stand in the manifest, so finish() can replace them.
    // In a manifest's first line that is position 42. It is taken after reserve(), which may have
    // moved the buffer's contents to the file.
    if (offset == 0 && text.size() == 8) {
        crcAtBeginning_ = true;
        crcBeginningText_ = written_ + std::uint64_t(p - buffer_.data());
    }
    p = putText(p, text.data(), text.size());
    p = put(p, "\"}\n");
    commit(p);
}

// Describes a piece of which the output holds only the first `size` bytes. An incomplete number
// has no value to show, so it gets its hex alone; `meta` may be null.
void Manifest::cutLine(std::int64_t offset, const char* data, std::size_t size, const Meta* meta, Kind kind) {
    char* p = reserve((meta ? metaSize(*meta) : 0) + size * 8 + 128);
    p = put(p, "{\"offset\":");
    p = putNumber(p, offset);
    p = put(p, ",\"size\":");
    p = putNumber(p, std::int64_t(size));
    p = put(p, ",\"kind\":\"");
    p = put(p, kindName(int(kind)));
    p = put(p, "\"");
    if (meta && kind != Kind::Crc) p = putMeta(p, *meta);
    p = put(p, ",\"cut\":true");
    if (kind != Kind::Number) {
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
    // The line holding the leading CRC is about to go, so its position must not be patched later;
    // if the line is made again, crcLine sets it anew.
    if (crcAtBeginning_ && crcBeginningText_ >= pos) crcAtBeginning_ = false;
    // With 1000 bytes written and 200 buffered, cutting to 1100 only shortens the buffer to 100. A
    // cut below 1000 empties it and shortens the file as well.
    if (pos >= written_) {
        used_ = std::size_t(pos - written_);
        return true;
    }
    used_ = 0;
    written_ = pos;
    if (!failed_ && io_.truncate(fd_, std::int64_t(pos)) != 0) failed_ = true;
    return !failed_;
}

// Overwrites in place, so the new text must be exactly as long as the old. With written_ at 100,
// eight bytes at 96 go four to the file and four to the start of the buffer.
void Manifest::patch(std::uint64_t pos, const char* data, std::size_t size) {
    // The part already in the file is written there, the rest into the buffer.
    const std::size_t inFile = pos >= written_ ? 0 : std::size_t(std::min<std::uint64_t>(size, written_ - pos));
    if (inFile > 0 && !failed_ && writeAllAt(io_, fd_, data, inFile, std::int64_t(pos)) != inFile) failed_ = true;
    if (size > inFile) std::memcpy(buffer_.data() + std::size_t(pos + inFile - written_), data + inFile, size - inFile);
}

bool Manifest::finish(const std::filesystem::path& output, bool allVerified) {
    if (fd_ < 0) return false;
    std::error_code ec;
    std::int64_t fileSize = std::int64_t(std::filesystem::file_size(output, ec));
    // On an error file_size returns the largest unsigned value, which would be -1 here.
    if (ec) fileSize = 0;
    FileIo& real = systemIo();
    const int in = real.open(output, O_RDONLY, 0);
    auto readFile = [&](std::int64_t offset, std::size_t size) {
        std::string bytes(size, '\0');
        // An output that cannot be opened or read gives an empty string, and a short read gives
        // what was there.
        const ssize_t n = in >= 0 ? readAt(real, in, bytes.data(), size, offset) : -1;
        bytes.resize(n < 0 ? 0 : std::size_t(n));
        return bytes;
    };

    if (!allVerified && head_ < items_.size()) {
        // The lines of the bytes not verified, made again from what the file holds.
        const std::vector<Item> pending(items_.begin() + std::ptrdiff_t(head_), items_.end());
        // Items are in line order, so cutting at the first pending one removes the lines of all
        // the others too.
        truncateTo(pending.front().line);
        const std::int64_t from = pending.front().offset;
        const std::string bytes = readFile(from, std::size_t(std::max<std::int64_t>(0, fileSize - from)));
        const std::int64_t end = from + std::int64_t(bytes.size());
        for (const Item& item : pending) {
            if (item.offset >= end) break;
            const std::size_t have = std::size_t(std::min(item.size, end - item.offset));
            const char* data = bytes.data() + (item.offset - from);
            // Handled before the description is looked up, because a CRC may have been recorded
            // while metas_ was empty.
            if (item.kind == Kind::Crc) {
                if (have == std::size_t(item.size))
                    crcLine(item.offset, {data, have});
                else
                    cutLine(item.offset, data, have, nullptr, item.kind);
                continue;
            }
            const Meta& meta = metas_[item.meta];
            switch (item.kind) {
            case Kind::Number: {
                const std::size_t w = std::size_t(meta.row->width);
                // With width 4 and 10 bytes present, 8 make two ordinary lines and the last 2 a
                // cut line at offset + 8.
                const std::size_t whole = have / w * w;
                numberLines(item.offset, reinterpret_cast<const unsigned char*>(data), whole, meta);
                if (whole < have) cutLine(item.offset + std::int64_t(whole), data + whole, have - whole, &meta, item.kind);
                break;
            }
            case Kind::Text:
                if (have == std::size_t(item.size))
                    textLine(item.offset, data, have, meta);
                else
                    cutLine(item.offset, data, have, &meta, item.kind);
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
        // The bytes go in unescaped, so they are taken only if each stands for itself in JSON and
        // the length stays eight.
        const bool plain = text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) {
                               return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
                           });
        if (plain) patch(crcBeginningText_, text.data(), 8);
    }
    if (in >= 0) real.close(in);
    writeOut();
    const bool closed = io_.close(fd_) == 0;
    // Keeps the destructor and close() from closing the descriptor a second time.
    fd_ = -1;
    return closed && !failed_;
}

void Manifest::close() {
    if (fd_ >= 0) io_.close(fd_);
    fd_ = -1;
}

}  // namespace vertulan
