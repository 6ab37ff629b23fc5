#include "shell/ini_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "window/text_bridge.h"

namespace vertulan {
namespace {

QString decode(const QByteArray& bytes) { return fromCore(std::string_view(bytes.constData(), size_t(bytes.size()))); }

QByteArray encode(const QString& text) { return QByteArray::fromStdString(toCore(text)); }

bool sameName(QStringView a, QStringView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool isQuote(QChar c) { return c == u'"' || c == u'\''; }

// A stored value loses its outer spaces and one pair of matching quotes when
// read back, so a value that would change that way is written in quotes.
QString quotedForDisk(const QString& value) {
    const bool outerSpace = !value.isEmpty() && (value.front().isSpace() || value.back().isSpace());
    const bool looksQuoted = value.size() >= 2 && isQuote(value.front()) && value.back() == value.front();
    return (outerSpace || looksQuoted) ? u'"' + value + u'"' : value;
}

QString unquoted(QStringView value) {
    if (value.size() >= 2 && isQuote(value.front()) && value.back() == value.front())
        return value.mid(1, value.size() - 2).toString();
    return value.toString();
}

}  // namespace

IniFile::IniFile(QString path) : path_(std::move(path)) {}

bool IniFile::load(QString* error) {
    sections_.clear();
    QFile file(path_);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Файл не открывается для чтения: %1.").arg(file.errorString());
        return false;
    }
    parse(file.readAll());
    return true;
}

void IniFile::parse(const QByteArray& bytes) {
    sections_.clear();
    sections_.append(Section{});
    QList<QByteArray> rawLines = bytes.split('\n');
    if (!rawLines.isEmpty() && rawLines.back().isEmpty())
        rawLines.removeLast();  // the line end of the last line
    for (QByteArray raw : rawLines) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString text = decode(raw);
        const QString trimmedText = text.trimmed();
        if (trimmedText.startsWith(u'[')) {
            qsizetype close = trimmedText.indexOf(u']');
            if (close < 0)
                close = trimmedText.size();
            Section section;
            section.name = trimmedText.mid(1, close - 1).trimmed();
            section.header = true;
            section.lines.append(Line{text, raw, {}, {}});  // the header line itself
            sections_.append(section);
            continue;
        }
        const qsizetype eq = text.indexOf(u'=');
        const bool comment = trimmedText.startsWith(u';');
        if (eq > 0 && !comment && !text.left(eq).trimmed().isEmpty()) {
            sections_.back().lines.append(
                Line{text, raw, text.left(eq).trimmed(), unquoted(QStringView(text).mid(eq + 1).trimmed())});
        } else {
            sections_.back().lines.append(Line{text, raw, {}, {}});
        }
    }
}

const IniFile::Section* IniFile::findSection(QStringView name) const {
    for (const Section& s : sections_)
        if (s.header && sameName(s.name, name))
            return &s;
    return nullptr;
}

IniFile::Section& IniFile::sectionFor(QStringView name) {
    for (Section& s : sections_)
        if (s.header && sameName(s.name, name))
            return s;
    Section section;
    section.name = name.toString();
    section.header = true;
    section.lines.append(Line{u'[' + section.name + u']', {}, {}, {}});
    sections_.append(section);
    return sections_.back();
}

bool IniFile::hasKey(QStringView section, QStringView key) const {
    if (const Section* s = findSection(section))
        for (const Line& line : s->lines)
            if (!line.key.isEmpty() && sameName(line.key, key))
                return true;
    return false;
}

QString IniFile::readString(QStringView section, QStringView key, const QString& fallback) const {
    if (const Section* s = findSection(section))
        for (const Line& line : s->lines)
            if (!line.key.isEmpty() && sameName(line.key, key))
                return line.value;
    return fallback;
}

int IniFile::readInteger(QStringView section, QStringView key, int fallback) const {
    if (!hasKey(section, key))
        return fallback;
    return parseInteger(readString(section, key, {})).value_or(fallback);
}

void IniFile::writeString(QStringView section, QStringView key, const QString& text) {
    // A line break would end the value and start a line of its own (a forged
    // key, say), so each CR or LF is stored as a space.
    QString value = text;
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    Section& s = sectionFor(section);
    for (Line& line : s.lines) {
        if (!line.key.isEmpty() && sameName(line.key, key)) {
            if (line.value == value)
                return;  // the line stays as it is on disk
            line.value = value;
            line.raw = line.key + u'=' + quotedForDisk(value);
            line.bytes.clear();
            return;
        }
    }
    // A new key goes after the last key of its section, before any blank
    // lines or comments that separate it from the next section.
    qsizetype at = s.lines.size();
    while (at > 1 && s.lines[at - 1].key.isEmpty() && s.lines[at - 1].raw.trimmed().isEmpty())
        --at;
    s.lines.insert(at, Line{key.toString() + u'=' + quotedForDisk(value), {}, key.toString(), value});
}

void IniFile::writeInteger(QStringView section, QStringView key, int value) {
    writeString(section, key, QString::number(value));
}

QByteArray IniFile::serialize() const {
    QByteArray out;
    for (const Section& s : sections_)
        for (const Line& line : s.lines)
            out += (line.bytes.isNull() ? encode(line.raw) : line.bytes) + "\r\n";
    return out;
}

bool IniFile::save(QString* error) const {
    const QByteArray bytes = serialize();
    const auto failed = [error](const QString& what, const QString& reason) {
        if (error)
            *error = what.arg(reason);
        return false;
    };
    QSaveFile file(path_);
    // Unbuffered, so a write the disk refuses fails here: a buffered one could
    // fail only inside commit(), which then still renamed the empty copy over
    // the good file.
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (file.write(bytes) == bytes.size() && file.error() == QFileDevice::NoError && file.commit())
            return true;
        const QString reason = file.errorString();
        file.cancelWriting();
        return failed(QStringLiteral("Запись не удалась: %1."), reason);
    }
    // A folder that takes no new file (the temporary copy) may still hold a
    // writable settings file: that one is rewritten in place.
    const QString reason = file.errorString();
    if (QFileInfo(path_).isFile()) {
        QFile direct(path_);
        if (direct.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            const bool written = direct.write(bytes) == bytes.size() && direct.flush();
            direct.close();
            if (written && direct.error() == QFileDevice::NoError)
                return true;
            return failed(QStringLiteral("Запись не удалась: %1."), direct.errorString());
        }
    }
    return failed(QStringLiteral("Файл не открывается для записи: %1."), reason);
}

std::optional<int> IniFile::parseInteger(QStringView text) {
    text = text.trimmed();
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        base = 16;
        text = text.mid(2);
    }
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : text) {
        const int digit = c.isDigit() && c.unicode() < 128 ? c.unicode() - '0'
                          : (base == 16 && c.toLower() >= u'a' && c.toLower() <= u'f')
                              ? c.toLower().unicode() - 'a' + 10
                              : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * base + digit;
        if (value > 0xFFFFFFFFLL)
            return std::nullopt;
    }
    if (base == 16)  // eight hex digits are the 32 bits of the value
        value = qint64(qint32(quint32(value)));
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return int(value);
}

}  // namespace vertulan
