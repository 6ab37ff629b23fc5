// The settings file reader and writer: encoding, line ends, order, unknown
// content, integers, quoting, length and the replace-on-save write.
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QProcess>
#include <QTest>
#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

#include "shell/ini_file.h"

using vertulan::IniFile;

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file. Callers compare
// the result with bytes that are not empty, so a missing file still fails the comparison.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The destructor closes the file, so the bytes are on disk for the next reader once this returns.
// A failed check returns from this helper only: it marks the test as failed, but the calling test
// runs on.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

}  // namespace

// Two ways into IniFile are used here: parse() takes bytes directly, while load() and save() go
// through the path given to the constructor. The file tests work in their own QTemporaryDir, so
// they share no state and may run in any order. Slots ending in _data feed the rows that the slot
// of the same name fetches.
class TestIniFile : public QObject {
    Q_OBJECT
private slots:
    void integersTable_data();
    void integersTable();
    void readsWhatItWrote_data();
    void readsWhatItWrote();
    void newFileKeepsWriteOrderInCp1251WithCrLf();
    void foreignFileKeepsUnknownContent();
    void missingKeysAndSectionsGiveDefaults();
    void lineBreaksCannotForgeKeys();
    void unreadableFileIsReported();
    void folderThatTakesNoNewFiles();
    void fullDiskKeepsTheOldFile_data();
    void fullDiskKeepsTheOldFile();
    void tooBigFileIsNeitherReadNorWritten();
};

void TestIniFile::integersTable_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    QTest::newRow("one") << "1" << true << 1;
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("negative") << "-17" << true << -17;
    QTest::newRow("plus") << "+5" << true << 5;
    QTest::newRow("spaces around") << "  42 " << true << 42;
    QTest::newRow("hex") << "0x1F" << true << 31;
    QTest::newRow("hex upper X") << "0XfF" << true << 255;
    // Hex text is held to 32 bits and then taken as a signed int, so all ones become -1. Decimal
    // text is held to the int range instead: 2147483648 is refused below, although its bits would
    // fit.
    QTest::newRow("hex 32 bits") << "0xFFFFFFFF" << true << -1;
    QTest::newRow("int max") << "2147483647" << true << 2147483647;
    // The literal is a 64-bit one because 2147483648 does not fit an int before the minus is
    // applied.
    QTest::newRow("int min") << "-2147483648" << true << int(-2147483648LL);
    QTest::newRow("above int") << "2147483648" << false << 0;
    QTest::newRow("hex too long") << "0x100000000" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("word") << "yes" << false << 0;
    QTest::newRow("trailing junk") << "12abc" << false << 0;
    QTest::newRow("bare 0x") << "0x" << false << 0;
    QTest::newRow("fraction") << "1.5" << false << 0;
    QTest::newRow("inner space") << "1 2" << false << 0;
    // A Unicode digit outside ASCII: a parser that accepted each character Unicode calls a digit
    // would read this as 1.
    QTest::newRow("arabic-indic digit") << QString::fromUtf8("\u0661") << false << 0;
}

void TestIniFile::integersTable() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    // The result is an optional, so a parsed 0 stays distinct from a refused text. The value
    // column of the invalid rows is only filler and is not compared.
    const auto parsed = IniFile::parseInteger(text);
    QCOMPARE(parsed.has_value(), valid);
    if (valid)
        QCOMPARE(*parsed, value);

    // Through a file: an invalid text gives the caller's default.
    IniFile ini;
    ini.parse("[S]\r\nK=" + text.toUtf8() + "\r\n");
    // 77 is the value of no row, so getting it back can only mean that the default was used.
    QCOMPARE(ini.readInteger(u"S", u"K", 77), valid ? value : 77);
}

void TestIniFile::readsWhatItWrote_data() {
    // Each row is a value that a plain "key=value" line could lose or change: outer spaces
    // trimmed, quotes stripped as if they were the file's own, or "=", ";" and brackets taken as
    // syntax.
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << "Out";
    QTest::newRow("empty") << "";
    QTest::newRow("cyrillic") << "ЪУЪ!";
    QTest::newRow("outer spaces") << "  два пробела  ";
    QTest::newRow("one space") << " ";
    QTest::newRow("quoted") << "\"в кавычках\"";
    QTest::newRow("single quoted") << "'x'";
    QTest::newRow("lone quote") << "\"";
    QTest::newRow("equals and semicolon") << "a=b;c";
    QTest::newRow("brackets") << "[not a section]";
    // The text is 5003 characters long, and "end" is its tail, so a value cut at any buffer size
    // shows in the comparison.
    QTest::newRow("longer than 2047") << QString(5000, u'я') + "end";
}

void TestIniFile::readsWhatItWrote() {
    QFETCH(QString, value);
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    IniFile out(path);
    out.writeString(u"Edit_Settings", u"Edit_Symbols", value);
    // A second key after the tested one shows that the value ended where it should and did not
    // swallow or break the next line.
    out.writeString(u"Edit_Settings", u"Edit_Name", "after");
    QVERIFY(out.save());

    IniFile in(path);
    QVERIFY(in.load());
    // No row holds the text "default", so a key that was lost cannot pass as one that was read,
    // not even in the row with the empty value.
    QCOMPARE(in.readString(u"Edit_Settings", u"Edit_Symbols", "default"), value);
    QCOMPARE(in.readString(u"Edit_Settings", u"Edit_Name", "default"), QString("after"));
}

void TestIniFile::newFileKeepsWriteOrderInCp1251WithCrLf() {
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    IniFile ini(path);
    // The writes jump between sections on purpose. A section stands where it was first written and
    // a key joins the end of its own section, so RadioButton_A lands below RadioButton_B although
    // Edit_Name was written between them.
    ini.writeString(u"RadioButton_Settings", u"RadioButton_B", "1");
    ini.writeString(u"Edit_Settings", u"Edit_Name", "Выход");
    ini.writeString(u"RadioButton_Settings", u"RadioButton_A", "0");
    ini.writeInteger(u"CheckBox_Settings", u"CheckBox_NULL", 1);
    ini.writeString(u"Edit_Settings", u"Edit_Extension", "bin");
    ini.writeString(u"radiobutton_settings", u"radiobutton_b", "0");  // same key, other case
    QVERIFY(ini.save());

    // Names keep the spelling of their first write, while the last write under another case only
    // changes the value from 1 to 0. "Выход" takes five bytes, one for each letter, where UTF-8
    // would take ten.
    const QByteArray expected =
        "[RadioButton_Settings]\r\nRadioButton_B=0\r\nRadioButton_A=0\r\n"
        "[Edit_Settings]\r\nEdit_Name=\xc2\xfb\xf5\xee\xe4\r\nEdit_Extension=bin\r\n"
        "[CheckBox_Settings]\r\nCheckBox_NULL=1\r\n";
    QCOMPARE(readAll(path), expected);
    QVERIFY(!QFile::exists(path + ".tmp"));
    // The listing catches a leftover under any name, not just the ".tmp" one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"Settings.ini"});
}

void TestIniFile::foreignFileKeepsUnknownContent() {
    // A file edited by hand: LF line ends, comments, blank lines, other
    // sections and keys, spaces around names, a section in other case.
    QFile fixture(QStringLiteral(VERTULAN_TEST_DATA "/shell_foreign_settings.ini"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    const QByteArray original = fixture.readAll();

    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    writeAll(path, original);

    IniFile ini(path);
    QVERIFY(ini.load());
    // Reading comes before the writes below, so these values are from the file as loaded and not
    // from this object's own changes.
    QCOMPARE(ini.readInteger(u"RadioButton_Settings", u"RadioButton_Float", 0), 1);
    QCOMPARE(ini.readInteger(u"RadioButton_Settings", u"RadioButton_Random", 0), 16);  // 0x10
    QCOMPARE(ini.readString(u"Edit_Settings", u"Edit_Name", "?"), QString("Телеметрия"));
    QCOMPARE(ini.readString(u"Edit_Settings", u"Edit_Symbols", "?"), QString("  a b  "));
    // The duplicate decides only what is read: both lines stay in the file, and the new key is
    // expected after the second one.
    QCOMPARE(ini.readString(u"Edit_Settings", u"Edit_Random", "?"), QString("first"));  // first of two
    QCOMPARE(ini.readString(u"Foreign", u"Answer", "?"), QString("42"));

    ini.writeString(u"Edit_Settings", u"Edit_Name", "Out");
    ini.writeString(u"Edit_Settings", u"Edit_Extension", "dat");  // a new key
    ini.writeString(u"CheckBox_Settings", u"CheckBox_Rewrite", "0");  // a new section
    QVERIFY(ini.save());

    const QByteArray saved = readAll(path);
    // A doubled CR would mean that a line end was converted twice.
    QVERIFY(!saved.contains("\r\r"));
    const QList<QByteArray> lines = saved.split('\n');
    // The piece after the last LF is empty only when the file ends with a line end. The loop below
    // leaves this piece out, since it has no CR to check.
    QCOMPARE(lines.back(), QByteArray());
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        QVERIFY2(lines[i].endsWith('\r'), lines[i].constData());

    // Everything but the changed line is still there, in its place.
    QByteArray expected = original;
    // This replacement has to come first: the ones after it look for or insert text that already
    // has CR LF. The rewritten Edit_Name line loses the spaces around its name, a new key follows
    // the last key of its section, and a new section goes to the end.
    expected.replace("\n", "\r\n");
    expected.replace(" Edit_Name = \xd2\xe5\xeb\xe5\xec\xe5\xf2\xf0\xe8\xff", "Edit_Name=Out");
    expected.replace("Edit_Random=second\r\n", "Edit_Random=second\r\nEdit_Extension=dat\r\n");
    expected += "[CheckBox_Settings]\r\nCheckBox_Rewrite=0\r\n";
    QCOMPARE(saved, expected);
}

void TestIniFile::missingKeysAndSectionsGiveDefaults() {
    QTemporaryDir dir;
    IniFile ini(dir.filePath("absent.ini"));
    QVERIFY(ini.load());  // no file is no error
    QCOMPARE(ini.readString(u"Edit_Settings", u"Edit_Name", "Out"), QString("Out"));
    QCOMPARE(ini.readInteger(u"CheckBox_Settings", u"CheckBox_Rewrite", 1), 1);
    QVERIFY(!ini.hasKey(u"Edit_Settings", u"Edit_Name"));

    // Neither line may count: the first stands before any section header, the second is a comment
    // inside the right section.
    ini.parse("Edit_Name=outside any section\r\n[Edit_Settings]\r\n;Edit_Name=commented\r\n");
    QCOMPARE(ini.readString(u"Edit_Settings", u"Edit_Name", "Out"), QString("Out"));
}

void TestIniFile::lineBreaksCannotForgeKeys() {
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    IniFile out(path);
    // Each CR and each LF becomes one space, so the CR LF after "ab" gives two and the lone LF and
    // the final CR give one each. The value then ends in a space, and the quotes in the file keep
    // that space when it is read back.
    out.writeString(u"Edit_Settings", u"Edit_Symbols", "ab\r\n[RadioButton_Settings]\nRadioButton_Delete=1\r");
    QVERIFY(out.save());
    QCOMPARE(readAll(path),
             QByteArray("[Edit_Settings]\r\nEdit_Symbols=\"ab  [RadioButton_Settings] RadioButton_Delete=1 \"\r\n"));
    IniFile in(path);
    QVERIFY(in.load());
    QCOMPARE(in.readString(u"Edit_Settings", u"Edit_Symbols", {}),
             QString("ab  [RadioButton_Settings] RadioButton_Delete=1 "));
    QVERIFY(!in.hasKey(u"RadioButton_Settings", u"RadioButton_Delete"));
}

void TestIniFile::unreadableFileIsReported() {
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    // A folder cannot be opened as a file even by root, so the failure does not depend on who runs
    // the test.
    QVERIFY(QDir().mkpath(path));  // a folder where the file should be
    IniFile ini(path);
    QString error;
    QVERIFY(!ini.load(&error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!ini.save(&error));
    QVERIFY(!error.isEmpty());
    QVERIFY(QFileInfo(path).isDir());
}

void TestIniFile::folderThatTakesNoNewFiles() {
    // A program folder without write access that holds a writable settings
    // file, as an administrator may set it up: the file is rewritten in place.
    // The folder is closed by its mode, or for root by the immutable flag.
#ifdef _WIN32
    QSKIP("a folder closed by its mode or the immutable flag is a Linux test");
#else
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    writeAll(path, "[Edit_Settings]\r\nEdit_Name=Out\r\n");
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QString folder = dir.path();
    bool immutable = false;
    // Root passes over permission bits, so only the immutable flag can close the folder for it.
    // Both ways leave the existing file open to writing.
    if (geteuid() == 0)
        immutable = QProcess::execute("chattr", {"+i", folder}) == 0;
    else
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Declared after dir, so it is destroyed first: the folder is open again by the time
    // QTemporaryDir removes it. It also runs when a failed check or the skip below leaves the test
    // early.
    const auto reopen = qScopeGuard([&] {
        if (immutable)
            QProcess::execute("chattr", {"-i", folder});
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    {
        // Tries the closing out instead of trusting it, since chattr may be absent or the file
        // system may not know the flag.
        QFile probe(dir.filePath("probe"));
        if (probe.open(QIODevice::WriteOnly))
            QSKIP("this folder cannot be closed to new files here");
    }

    IniFile ini(path);
    QVERIFY(ini.load());
    ini.writeString(u"Edit_Settings", u"Edit_Name", "Телеметрия");
    QString error;
    QVERIFY2(ini.save(&error), qPrintable(error));
    // The new name takes ten bytes where "Out" took three, so the file must grow in place, with no
    // temporary copy beside it.
    QCOMPARE(readAll(path), QByteArray("[Edit_Settings]\r\nEdit_Name=\xd2\xe5\xeb\xe5\xec\xe5\xf2\xf0\xe8\xff\r\n"));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"Settings.ini"});

    // Without a file there is nothing to rewrite: reported.
    IniFile absent(dir.filePath("Other.ini"));
    absent.writeString(u"Edit_Settings", u"Edit_Name", "Out");
    QVERIFY(!absent.save(&error));
    QVERIFY(!error.isEmpty());
#endif
}

void TestIniFile::fullDiskKeepsTheOldFile_data() {
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<QString>("name");
    // Small: it stays in the write buffer.
    QTest::newRow("through a temporary file") << QByteArray("size=64k") << QString("Telemetry");
    // No inode left for the temporary copy: the file is rewritten in place,
    // and the new text, longer than the file's page, finds no room beyond it.
    QTest::newRow("in place") << QByteArray("size=64k,nr_inodes=3") << QString(5000, u'x');
}

void TestIniFile::fullDiskKeepsTheOldFile() {
    QFETCH(QByteArray, options);
    QFETCH(QString, name);
#ifdef _WIN32
    QSKIP("a small file system mounted for the test is a Linux test");
#else
    QTemporaryDir dir;
    const QString mnt = dir.filePath("small");
    QVERIFY(QDir().mkpath(mnt));
    // The user is checked first, so mount() is called by root only.
    if (geteuid() != 0 || mount("tmpfs", mnt.toLocal8Bit().constData(), "tmpfs", 0, options.constData()) != 0)
        QSKIP("cannot mount a small file system here");
    // Runs before dir is destroyed, because a folder with a file system mounted on it cannot be
    // removed.
    const auto unmount = qScopeGuard([&] { umount(mnt.toLocal8Bit().constData()); });
    const QString path = mnt + "/Settings.ini";
    const QByteArray old = "[Edit_Settings]\r\nEdit_Name=Out\r\n";
    writeAll(path, old);
    {
        // The filler is closed at the end of this block but not deleted, so it goes on holding the
        // space while save() runs.
        QFile filler(mnt + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // QFile buffers what it is given, so a write may succeed on a full disk. The flush after
        // each block is what makes the lack of room show and ends the loop.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    IniFile ini(path);
    QVERIFY(ini.load());
    ini.writeString(u"Edit_Settings", u"Edit_Name", name);
    QString error;
    // Failing is not enough: the error must be filled in and the 32 old bytes must still be there,
    // whichever way the save was tried.
    QVERIFY(!ini.save(&error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(readAll(path), old);
#endif
}

void TestIniFile::tooBigFileIsNeitherReadNorWritten() {
    // Reading it would hold up the start; writing it back would need reading it.
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The closing ";" starts a comment that takes in all the zero bytes after it, so at the
        // allowed size the file still reads as one section with one key.
        f.write("[Edit_Settings]\r\nEdit_Name=Big\r\n;");
        QVERIFY(f.resize(IniFile::kMaxFileSize + 1));  // the rest is zero bytes, sparse
    }
    IniFile ini(path);
    QString error;
    QVERIFY(!ini.load(&error));
    QCOMPARE(error, QString("Файл больше 64 МБ: он не читается, и настройки в него не записываются."));
    // A refused load must leave nothing behind, not even the key at the very start of the file.
    QVERIFY(!ini.hasKey(u"Edit_Settings", u"Edit_Name"));
    QCOMPARE(QFileInfo(path).size(), IniFile::kMaxFileSize + 1);

    // One byte less is accepted, so the limit itself is a permitted size. The same object loads
    // again after its earlier failure.
    QVERIFY(QFile::resize(path, IniFile::kMaxFileSize));  // at the limit: read
    QVERIFY(ini.load(&error));
    QCOMPARE(ini.readString(u"Edit_Settings", u"Edit_Name", {}), QString("Big"));
}

// Only a QCoreApplication is made, so these tests need no display.
QTEST_GUILESS_MAIN(TestIniFile)
#include "test_ini_file.moc"
