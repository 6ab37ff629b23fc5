#pragma once
// The settings file format: an INI text in Windows-1251 with CR LF line ends.
// Sections and keys keep the order they have on disk; new keys go to the end of
// their section and new sections to the end of the file. Lines the program does
// not know (other sections, other keys, comments) are kept as they are. Section
// and key names compare without regard to case, as the classic INI readers do.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace vertulan {

class IniFile {
public:
    explicit IniFile(QString path = {});

    const QString& path() const { return path_; }

    // Reads the file. A file that does not exist gives an empty document and
    // true; a file that exists but cannot be read gives false and `error`.
    bool load(QString* error = nullptr);
    // Replaces the document with the parsed `bytes`.
    void parse(const QByteArray& bytes);

    bool hasKey(QStringView section, QStringView key) const;
    // The value of the key with one pair of enclosing quotes taken off, or
    // `fallback` when the key is absent. Values have no length limit.
    QString readString(QStringView section, QStringView key, const QString& fallback) const;
    // The value as an integer (decimal, or hexadecimal after "0x"), or
    // `fallback` when the key is absent or its text is no integer.
    int readInteger(QStringView section, QStringView key, int fallback) const;

    // A value is one line: its CR and LF characters are stored as spaces.
    void writeString(QStringView section, QStringView key, const QString& value);
    void writeInteger(QStringView section, QStringView key, int value);

    // The document as it goes to disk.
    QByteArray serialize() const;
    // Writes the document through a temporary file in the same folder that
    // then replaces the old file, so a failed write leaves the old file whole.
    // Where the folder takes no new file, an existing writable file is
    // rewritten in place. `error` is a Russian sentence with the system's
    // reason.
    bool save(QString* error = nullptr) const;

    // The integer a settings text stands for: optional sign, then decimal
    // digits or "0x" and hexadecimal digits, within 32 bits; spaces around are
    // allowed. Anything else is no integer.
    static std::optional<int> parseInteger(QStringView text);

private:
    struct Line {
        QString raw;    // the line as text (for lines that are no key)
        QByteArray bytes;  // the line as read, written back while unchanged
        QString key;    // empty for lines that are no key
        QString value;  // the value as stored, quotes already removed
    };
    struct Section {
        QString name;   // empty for the lines before the first section
        bool header = false;
        QList<Line> lines;
    };

    const Section* findSection(QStringView name) const;
    Section& sectionFor(QStringView name);

    QString path_;
    QList<Section> sections_;
};

}  // namespace vertulan
