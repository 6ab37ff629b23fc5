#pragma once
// The settings file format: an INI text in Windows-1251 with CR LF line ends.
// Sections and keys keep the order they have on disk; new keys go to the end of
// their section and new sections to the end of the file. Lines the program does
// not know (other sections, other keys, comments) are kept as they are. Section
// and key names compare without regard to case, as the classic INI readers do.
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace vertulan {

class IniFile {
public:
    explicit IniFile(QString path = {});

    const QString& path() const { return path_; }

    // A bigger file is not read: the program's own settings take a small part
    // of this, and a start must not wait for the rest.
    static constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

    // Reads the file. A file that does not exist gives an empty document and
    // true; a file that exists but cannot be read, or is bigger than
    // kMaxFileSize, gives false and `error`.
    bool load(QString* error = nullptr);
    // Replaces the document with the parsed `bytes` (at most kMaxFileSize).
    void parse(const QByteArray& bytes);

    bool hasKey(QStringView section, QStringView key) const;
    // The length of the key's value in characters (one byte each), -1 when
    // the key is absent; the value itself is not decoded.
    qsizetype valueSize(QStringView section, QStringView key) const;
    // The value of the key with one pair of enclosing quotes taken off, or
    // `fallback` when the key is absent. Values have no length limit.
    QString readString(QStringView section, QStringView key, const QString& fallback) const;
    // The value as an integer (decimal, or hexadecimal after "0x"), or
    // `fallback` when the key is absent or its text is no integer.
    int readInteger(QStringView section, QStringView key, int fallback) const;

    // A value is one line: its CR and LF characters are stored as spaces.
    void writeString(QStringView section, QStringView key, const QString& value);
    void writeInteger(QStringView section, QStringView key, int value);
    // Takes the key out of its section (every line of it); nothing when absent.
    void removeKey(QStringView section, QStringView key);

    // The document as it goes to disk.
    QByteArray serialize() const;
    // Writes the document as every file of the program is written
    // (replaceFileContents): through a temporary file in the same folder that
    // then replaces the old file where it keeps all the old file had, else by
    // rewriting the file itself; a failed write leaves the old contents, and a
    // file the program may not write (read-only, immutable) is reported, not
    // replaced. `error` is a Russian sentence with the system's reason.
    bool save(QString* error = nullptr) const;

    // The integer a settings text stands for: optional sign, then decimal
    // digits or "0x" and hexadecimal digits, within 32 bits; spaces around are
    // allowed. Anything else is no integer.
    static std::optional<int> parseInteger(QStringView text);

private:
    // A line is kept as its bytes: a slice of the file as read while the
    // program leaves it alone, or bytes of its own once it is written. Texts
    // are decoded only where they are asked for, so a big file parses fast.
    // Offsets fit 32 bits: a file read is at most kMaxFileSize, and a line
    // the program writes holds one box's text. Small lines keep the parse of
    // a file of many keys quick.
    struct Line {
        qint32 begin = 0;       // in source_, or in owned_[own]
        qint32 length = 0;
        qint32 own = -1;        // >= 0: the line as the program wrote it, in owned_
        qint32 keyAt = -1;      // key and value within the line; -1: no key
        qint32 keyLength = 0;
        qint32 valueAt = 0;     // the value without its enclosing quotes
        qint32 valueLength = 0;
    };
    struct Section {
        QByteArray name;        // 1251; empty for the lines before the first section
        bool header = false;
        QList<Line> lines;
        // Folded key -> index of its first line, made at the first lookup.
        mutable QHash<QByteArray, qsizetype> keys;
        mutable bool indexed = false;
    };

    QByteArrayView bytesOf(const Line& line) const;
    QByteArrayView keyOf(const Line& line) const;
    QByteArrayView valueOf(const Line& line) const;
    const Section* findSection(QStringView name) const;
    Section& sectionFor(QStringView name);
    const Line* findLine(const Section& section, QStringView key) const;
    // A line of the program's own; keyAt -1 for one that is no key.
    Line ownLine(QByteArray bytes, qsizetype keyAt, qsizetype keyLength, qsizetype valueAt, qsizetype valueLength);

    QString path_;
    QByteArray source_;  // the bytes of the file as read
    QList<QByteArray> owned_;  // the lines the program wrote
    QList<Section> sections_;
    QHash<QByteArray, qsizetype> sectionIndex_;  // folded name -> first section
};

}  // namespace vertulan
