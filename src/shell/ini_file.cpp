/*
 * Holds a settings file as slices of its original bytes and edits it line by line. parse() cuts
 * the text into sections of Line records that store offsets only, and bytesOf() turns a record
 * back into bytes, from source_ for lines as read or from owned_ for lines written since. Lookups
 * go through two hashes of case-folded names: one for sections, filled while parsing, and one per
 * section for keys, filled at its first lookup. An edit swaps or adds records and must keep both
 * hashes in step. serialize() joins the lines again, and save() hands them to
 * replaceFileContents().
 */
#include "shell/ini_file.h"

#include <cerrno>
#include <filesystem>
#include <limits>
#include <string_view>

#include <QFile>

#include "output/file_replace.h"
#include "window/text_bridge.h"

namespace vertulan {
namespace {

QString decode(QByteArrayView bytes) { return fromCore(std::string_view(bytes.data(), size_t(bytes.size()))); }

QByteArray encode(const QString& text) { return QByteArray::fromStdString(toCore(text)); }

// The blanks QString::trimmed() removes, as 1251 bytes (0xA0 is the no-break space).
bool isBlank(char c) {
    // The cast matters where char is signed: the byte 0xA0 is negative there and would never equal
    // 0xA0.
    return c == ' ' || (c >= '\t' && c <= '\r') || static_cast<unsigned char>(c) == 0xA0;
}

// Offsets of `bytes` within its line without the blanks at either end.
void trim(QByteArrayView line, qsizetype* at, qsizetype* length) {
    while (*length > 0 && isBlank(line[*at])) ++*at, --*length;
    while (*length > 0 && isBlank(line[*at + *length - 1])) --*length;
}

// Names compare without regard to case, Latin and Cyrillic letters alike.
char folded(char c) {
    // Where char is signed, bytes from 0x80 up are negative, so the ranges below are tested on the
    // unsigned value.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z') return char(u + 32);
    if (u >= 0xC0 && u <= 0xDF) return char(u + 32);  // А..Я -> а..я
    if (u == 0xA8) return char(0xB8);                 // Ё -> ё
    return c;
}

// Folding maps one byte to one byte, so the result is as long as the name.
QByteArray foldedName(QByteArrayView name) {
    QByteArray out(name.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < name.size(); ++i) out[i] = folded(name[i]);
    return out;
}

// Encodes before folding, so a name asked for by the program gives the same hash key as the same
// name read from the file's bytes.
QByteArray foldedName(QStringView name) { return foldedName(QByteArrayView(encode(name.toString()))); }

// Keeps the first line of a name, as a walk from the top would find it.
void indexFirst(QHash<QByteArray, qsizetype>& index, QByteArray name, qsizetype at) {
    if (!index.contains(name))
        index.insert(std::move(name), at);
}

// The QChar form serves values about to be written, the char form bytes being parsed; both must
// accept the same quotes, or needsQuotes() would misjudge what parse() strips.
bool isQuote(QChar c) { return c == u'"' || c == u'\''; }
bool isQuote(char c) { return c == '"' || c == '\''; }

// A stored value loses its outer spaces and one pair of matching quotes when
// read back, so a value that would change that way is written in quotes.
bool needsQuotes(const QString& value) {
    const bool outerSpace = !value.isEmpty() && (value.front().isSpace() || value.back().isSpace());
    // The text "x" with its own quotes is written as ""x"", and reading takes off just the outer
    // pair. A single quote character needs no protection, since parse() strips quotes only from
    // two characters up.
    const bool looksQuoted = value.size() >= 2 && isQuote(value.front()) && value.back() == value.front();
    return outerSpace || looksQuoted;
}

}  // namespace

IniFile::IniFile(QString path) : path_(std::move(path)) {}

bool IniFile::load(QString* error) {
    // Cleared before the file is looked at, so a failed load leaves an empty document and not the
    // previous one.
    sections_.clear();
    sectionIndex_.clear();
    source_.clear();
    owned_.clear();
    QFile file(path_);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Файл не открывается для чтения: %1.").arg(file.errorString());
        return false;
    }
    if (file.size() > kMaxFileSize) {
        if (error)
            *error = QStringLiteral("Файл больше %1 МБ: он не читается, и настройки в него не записываются.")
                         .arg(kMaxFileSize / (1024 * 1024));
        return false;
    }
    parse(file.readAll());
    return true;
}

// Splits the bytes at LF, drops a CR before it, and records for each line where its key and value
// lie. For "a=1", CR, LF, "b=2" the first line begins at 0 with length 3 and the second at 5 with
// length 3.
void IniFile::parse(const QByteArray& bytes) {
    // Line stores its offsets as qint32, which this limit guarantees to be enough.
    Q_ASSERT(bytes.size() <= kMaxFileSize);
    source_ = bytes;
    sections_.clear();
    sectionIndex_.clear();
    owned_.clear();
    // Section 0 takes the lines before the first header. It is not entered in sectionIndex_, so
    // its keys are not found by lookups, yet serialize() still writes its lines.
    sections_.append(Section{});
    const QByteArrayView all(source_);
    qsizetype pos = 0;
    while (pos < all.size()) {
        // The last line may lack an LF; it then runs to the end of the bytes, and serialize() will
        // give it a line end.
        qsizetype end = all.indexOf('\n', pos);
        const qsizetype next = end < 0 ? all.size() : end + 1;
        if (end < 0)
            end = all.size();
        Line line;
        line.begin = qint32(pos);
        line.length = qint32(end - pos);
        if (line.length > 0 && all[end - 1] == '\r')
            --line.length;
        pos = next;
        const QByteArrayView text = all.sliced(line.begin, line.length);
        qsizetype at = 0, length = text.size();
        trim(text, &at, &length);
        if (length > 0 && text[at] == '[') {
            // `close` counts from the bracket at `at`. For "[ Main ]" it is 7, so the name starts
            // as offset 1, length 6, and trimming makes it offset 2, length 4. Without a closing
            // bracket the name runs to the end of the line; text after the bracket stays in the
            // line but not in the name.
            const qsizetype close = text.sliced(at, length).indexOf(']');
            qsizetype nameAt = at + 1, nameLength = (close < 0 ? length : close) - 1;
            trim(text, &nameAt, &nameLength);
            Section section;
            section.name = text.sliced(nameAt, nameLength).toByteArray();
            section.header = true;
            section.lines.append(line);  // the header line itself
            // sections_.size() is the index the section gets by the append below. A repeated
            // header makes a section of its own, but the index keeps pointing to the first, so
            // keys under the repeat are written back without being found.
            indexFirst(sectionIndex_, foldedName(QByteArrayView(section.name)), sections_.size());
            sections_.append(std::move(section));
            continue;
        }
        // A line without '=', or with nothing but blanks before it, keeps keyAt at -1 and is
        // carried along as plain text.
        const qsizetype eq = text.indexOf('=');
        const bool comment = length > 0 && text[at] == ';';
        if (eq > 0 && !comment) {
            qsizetype keyAt = 0, keyLength = eq;
            trim(text, &keyAt, &keyLength);
            if (keyLength > 0) {
                qsizetype valueAt = eq + 1, valueLength = text.size() - eq - 1;
                trim(text, &valueAt, &valueLength);
                // The length test stops a lone quote from counting as both the opening and the
                // closing one. For Name = "a b" the value is first trimmed to offset 7, length 5,
                // and without its quotes becomes offset 8, length 3.
                if (valueLength >= 2 && isQuote(text[valueAt]) && text[valueAt + valueLength - 1] == text[valueAt]) {
                    ++valueAt;
                    valueLength -= 2;
                }
                line.keyAt = qint32(keyAt);
                line.keyLength = qint32(keyLength);
                line.valueAt = qint32(valueAt);
                line.valueLength = qint32(valueLength);
            }
        }
        sections_.back().lines.append(line);
    }
}

// The view points into source_ or an entry of owned_, so it must not outlive a change to those
// bytes. For a line of the program's own, begin is 0.
QByteArrayView IniFile::bytesOf(const Line& line) const {
    const QByteArray& bytes = line.own < 0 ? source_ : owned_[line.own];
    return QByteArrayView(bytes).sliced(line.begin, line.length);
}

// Only for lines with keyAt >= 0; a header, comment or blank line has -1, which is no valid
// offset. Callers test this first.
QByteArrayView IniFile::keyOf(const Line& line) const { return bytesOf(line).sliced(line.keyAt, line.keyLength); }

QByteArrayView IniFile::valueOf(const Line& line) const {
    return bytesOf(line).sliced(line.valueAt, line.valueLength);
}

// The pointer goes into sections_ and is good only until that list changes.
const IniFile::Section* IniFile::findSection(QStringView name) const {
    const auto it = sectionIndex_.constFind(foldedName(name));
    return it == sectionIndex_.cend() ? nullptr : &sections_[*it];
}

IniFile::Section& IniFile::sectionFor(QStringView name) {
    const QByteArray key = foldedName(name);
    if (const auto it = sectionIndex_.constFind(key); it != sectionIndex_.cend())
        return sections_[*it];
    Section section;
    section.name = encode(name.toString());
    section.header = true;
    section.lines.append(ownLine('[' + section.name + ']', -1, 0, 0, 0));
    sectionIndex_.insert(key, sections_.size());
    sections_.append(std::move(section));
    return sections_.back();
}

IniFile::Line IniFile::ownLine(QByteArray bytes, qsizetype keyAt, qsizetype keyLength, qsizetype valueAt,
                              qsizetype valueLength) {
    Q_ASSERT(bytes.size() <= std::numeric_limits<qint32>::max());
    Line line;
    // The index is taken before the append. Entries of owned_ are not removed singly, even when a
    // line is rewritten, because other lines refer to theirs by position; parse() and load() clear
    // the list together with the sections.
    line.own = qint32(owned_.size());
    line.length = qint32(bytes.size());
    line.keyAt = qint32(keyAt);
    line.keyLength = qint32(keyLength);
    line.valueAt = qint32(valueAt);
    line.valueLength = qint32(valueLength);
    owned_.append(std::move(bytes));
    return line;
}

const IniFile::Line* IniFile::findLine(const Section& section, QStringView key) const {
    // The first lookup fills the section's mutable `keys`, so even a const read can modify the
    // object. Where a key repeats, its first line wins.
    if (!section.indexed) {
        for (qsizetype i = 0; i < section.lines.size(); ++i)
            if (section.lines[i].keyAt >= 0)
                indexFirst(section.keys, foldedName(keyOf(section.lines[i])), i);
        section.indexed = true;
    }
    const auto it = section.keys.constFind(foldedName(key));
    return it == section.keys.cend() ? nullptr : &section.lines[*it];
}

bool IniFile::hasKey(QStringView section, QStringView key) const {
    const Section* s = findSection(section);
    return s && findLine(*s, key);
}

QString IniFile::readString(QStringView section, QStringView key, const QString& fallback) const {
    if (const Section* s = findSection(section))
        if (const Line* line = findLine(*s, key))
            return decode(valueOf(*line));
    return fallback;
}

qsizetype IniFile::valueSize(QStringView section, QStringView key) const {
    if (const Section* s = findSection(section))
        if (const Line* line = findLine(*s, key))
            return line->valueLength;
    // Tells an absent key (-1) from one with an empty value (0).
    return -1;
}

int IniFile::readInteger(QStringView section, QStringView key, int fallback) const {
    if (!hasKey(section, key))
        return fallback;
    return parseInteger(readString(section, key, {})).value_or(fallback);
}

void IniFile::removeKey(QStringView section, QStringView key) {
    const auto it = sectionIndex_.constFind(foldedName(section));
    if (it == sectionIndex_.cend())
        return;
    Section& s = sections_[*it];
    const QByteArray folded = foldedName(key);
    // Removes repeats too; otherwise the next line with the same key would become the one that
    // lookups find.
    const auto removed = s.lines.removeIf(
        [&](const Line& line) { return line.keyAt >= 0 && foldedName(keyOf(line)) == folded; });
    if (removed) {
        // Lines after a removed one have moved up, so the stored positions no longer hold;
        // findLine() rebuilds them at the next lookup.
        s.keys.clear();
        s.indexed = false;
    }
}

void IniFile::writeString(QStringView section, QStringView key, const QString& text) {
    // A line break would end the value and start a line of its own (a forged
    // key, say), so each CR or LF is stored as a space.
    QString value = text;
    // Done before needsQuotes() looks at the value: a text ending in a line break now ends in a
    // space and gets its quotes.
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    Section& s = sectionFor(section);
    const QByteArray valueBytes = encode(value);
    const auto keyLine = [&](const QByteArray& keyBytes) {
        const bool quoted = needsQuotes(value);
        QByteArray bytes = keyBytes + '=';
        if (quoted)
            bytes += '"';
        bytes += valueBytes;
        if (quoted)
            bytes += '"';
        // The offsets must match what parse() would find. Key Name with a value of a space and x
        // gives Name=" x", so the value is at 4 + 1 + 1 = 6 with length 2, the quotes left out.
        return ownLine(std::move(bytes), 0, keyBytes.size(), keyBytes.size() + 1 + (quoted ? 1 : 0), valueBytes.size());
    };
    if (const Line* found = findLine(s, key)) {
        Line& line = s.lines[found - s.lines.constData()];
        // Compares without the enclosing quotes, so an equal value also keeps its quotes and
        // spacing from disk.
        if (valueOf(line) == QByteArrayView(valueBytes))
            return;  // the line stays as it is on disk
        // The key keeps its spelling from the file, not the caller's; blanks around it and around
        // '=' are dropped.
        line = keyLine(keyOf(line).toByteArray());
        return;
    }
    // A new key goes after the last key of its section, before any blank
    // lines that separate it from the next section (no key comes after them,
    // so the index of every key stays as it is).
    qsizetype at = s.lines.size();
    // Stops at 1 so that the header stays first. With a header, one key and two blank lines, `at`
    // goes from 4 to 2.
    while (at > 1 && s.lines[at - 1].keyAt < 0 && bytesOf(s.lines[at - 1]).trimmed().isEmpty())
        --at;
    s.lines.insert(at, keyLine(encode(key.toString())));
    // findLine() above has already indexed this section, so adding the one entry keeps the index
    // complete.
    s.keys.insert(foldedName(key), at);
}

void IniFile::writeInteger(QStringView section, QStringView key, int value) {
    writeString(section, key, QString::number(value));
}

QByteArray IniFile::serialize() const {
    // A first pass adds up the line lengths plus two bytes each for CR LF, so the output is
    // reserved once.
    qsizetype size = 0;
    for (const Section& s : sections_)
        for (const Line& line : s.lines)
            size += bytesOf(line).size() + 2;
    QByteArray out;
    out.reserve(size);
    for (const Section& s : sections_)
        for (const Line& line : s.lines)
            out.append(bytesOf(line)).append("\r\n", 2);
    return out;
}

bool IniFile::save(QString* error) const {
    const QByteArray bytes = serialize();
    // The rule of every file the program writes: a new file renamed over the
    // old one where it keeps all the old one had (links, owner, access list,
    // attributes), otherwise the file itself rewritten; a file the program may
    // not write is not replaced. A failure leaves the old contents.
#ifdef _WIN32
    const std::filesystem::path path(path_.toStdWString());
#else
    const std::filesystem::path path(QFile::encodeName(path_).toStdString());
#endif
    const ReplaceOutcome done = replaceFileContents(path, std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (done.ok)
        return true;
    // The sentence is built only if the caller wants it; the result is false either way.
    if (error) {
        QString reason = done.notAFile ? QStringLiteral("это не обычный файл")
                                       : QString::fromStdString(failureReason(done));
        if (!done.leftover.empty())
            reason += QStringLiteral("; пустой временный файл %1 можно удалить")
                          .arg(QString::fromStdWString(done.leftover.wstring()));
        // Whether the write itself failed (the disk) or the file could not be
        // taken for writing at all.
        const bool writeFailed = done.protection == Protection::None && !done.notAFile &&
                                 (done.error == ENOSPC || done.error == EIO || done.error == EFBIG
#ifdef EDQUOT
                                  || done.error == EDQUOT
#endif
                                 );
        *error = (writeFailed ? QStringLiteral("Запись не удалась: %1.") : QStringLiteral("Файл не открывается для записи: %1."))
                     .arg(reason);
    }
    return false;
}

std::optional<int> IniFile::parseInteger(QStringView text) {
    text = text.trimmed();
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    int base = 10;
    // More than two characters are required, so a bare "0x" is read as decimal and fails at the x.
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        base = 16;
        text = text.mid(2);
    }
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : text) {
        // isDigit() also accepts digits of other scripts, hence the limit to codes below 128.
        const int digit = c.isDigit() && c.unicode() < 128 ? c.unicode() - '0'
                          : (base == 16 && c.toLower() >= u'a' && c.toLower() <= u'f')
                              ? c.toLower().unicode() - 'a' + 10
                              : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * base + digit;
        // Checked after each digit, so the value before the next multiplication is at most
        // 0xFFFFFFFF and cannot overflow 64 bits however long the text is.
        if (value > 0xFFFFFFFFLL)
            return std::nullopt;
    }
    // 0xFFFFFFFF becomes -1 here, and a minus sign then applies to that result: -0xFFFFFFFF gives
    // 1.
    if (base == 16)  // eight hex digits are the 32 bits of the value
        value = qint64(qint32(quint32(value)));
    if (negative)
        value = -value;
    // Comes after the sign, so -2147483648 is accepted while 2147483648 is not.
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return int(value);
}

}  // namespace vertulan
