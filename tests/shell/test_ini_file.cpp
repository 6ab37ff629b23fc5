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
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#endif

#include "shell/ini_file.h"

using vertulan::IniFile;

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file. The callers
// compare the result with text that is not empty, so a missing file still fails their check.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return from this helper only: a failed write marks the test as failed, but
// the calling test goes on. The file is closed on leaving, so the bytes are on disk before the
// caller loads them.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

}  // namespace

// Qt Test runs each private slot as a test. A slot with the suffix _data fills the table for the
// slot of the same name, which then runs once per row and takes its columns with QFETCH.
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
    void theFileKeepsWhatItWasOrIsNotReplaced();
};

// In the rows marked false the third column is only a filler: the test does not look at it and
// expects the caller's default instead.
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
    // Hexadecimal text is taken as a 32-bit pattern, so all bits set gives -1. Decimal text has to
    // fit the signed range: 2147483648 is refused although 0x80000000 would have fitted in the
    // same 32 bits.
    QTest::newRow("hex 32 bits") << "0xFFFFFFFF" << true << -1;
    QTest::newRow("int max") << "2147483647" << true << 2147483647;
    // The literal 2147483648 does not fit an int, so it is negated as a long long and then
    // narrowed.
    QTest::newRow("int min") << "-2147483648" << true << int(-2147483648LL);
    QTest::newRow("above int") << "2147483648" << false << 0;
    QTest::newRow("hex too long") << "0x100000000" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("word") << "yes" << false << 0;
    QTest::newRow("trailing junk") << "12abc" << false << 0;
    QTest::newRow("bare 0x") << "0x" << false << 0;
    QTest::newRow("fraction") << "1.5" << false << 0;
    QTest::newRow("inner space") << "1 2" << false << 0;
    // This character is a digit by its Unicode class, so a parser that asked only for that class
    // would let it through. The row holds the parser to ASCII digits.
    QTest::newRow("arabic-indic digit") << QString::fromUtf8("\u0661") << false << 0;
}

void TestIniFile::integersTable() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    const auto parsed = IniFile::parseInteger(text);
    QCOMPARE(parsed.has_value(), valid);
    if (valid)
        QCOMPARE(*parsed, value);

    // Through a file: an invalid text gives the caller's default.
    IniFile ini;
    // The text goes into the line raw, not through writeString, so the parser sees it without any
    // quoting: the row "  42 " becomes "K=  42 ". The empty row gives a key that exists but has no
    // number, and that also has to end in the default.
    ini.parse("[S]\r\nK=" + text.toUtf8() + "\r\n");
    // 77 is the value of no row, so a default cannot be mistaken for a parsed number.
    QCOMPARE(ini.readInteger(u"S", u"K", 77), valid ? value : 77);
}

void TestIniFile::readsWhatItWrote_data() {
    // Most of these values collide with the syntax of the file: outer spaces and quotes can be
    // lost when a line is read, and an equals sign, a semicolon or brackets can be taken for
    // structure. Each must come back character for character.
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
    QTest::newRow("longer than 2047") << QString(5000, u'я') + "end";
}

void TestIniFile::readsWhatItWrote() {
    QFETCH(QString, value);
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    IniFile out(path);
    out.writeString(u"Edit_Settings", u"Edit_Symbols", value);
    // A second key behind the tested one shows that the value did not run over its line and
    // swallow or damage what follows.
    out.writeString(u"Edit_Settings", u"Edit_Name", "after");
    QVERIFY(out.save());

    IniFile in(path);
    QVERIFY(in.load());
    // No row holds the word "default", so a lost key cannot pass for a value that was read.
    QCOMPARE(in.readString(u"Edit_Settings", u"Edit_Symbols", "default"), value);
    QCOMPARE(in.readString(u"Edit_Settings", u"Edit_Name", "default"), QString("after"));
}

void TestIniFile::newFileKeepsWriteOrderInCp1251WithCrLf() {
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    IniFile ini(path);
    // Sections and keys stand in the order of their first write. RadioButton_A is written after
    // Edit_Name, yet it joins the section that already exists, so the calls may jump between
    // sections without making a second header.
    ini.writeString(u"RadioButton_Settings", u"RadioButton_B", "1");
    ini.writeString(u"Edit_Settings", u"Edit_Name", "Выход");
    ini.writeString(u"RadioButton_Settings", u"RadioButton_A", "0");
    ini.writeInteger(u"CheckBox_Settings", u"CheckBox_NULL", 1);
    ini.writeString(u"Edit_Settings", u"Edit_Extension", "bin");
    // Names are matched without regard to case. The value changes from 1 to 0 at its old place,
    // and the spelling of the first write stays in the file.
    ini.writeString(u"radiobutton_settings", u"radiobutton_b", "0");  // same key, other case
    QVERIFY(ini.save());

    // The escaped bytes are the Cyrillic word in code page 1251, one byte a letter. In UTF-8 it
    // would take ten bytes instead of five.
    const QByteArray expected =
        "[RadioButton_Settings]\r\nRadioButton_B=0\r\nRadioButton_A=0\r\n"
        "[Edit_Settings]\r\nEdit_Name=\xc2\xfb\xf5\xee\xe4\r\nEdit_Extension=bin\r\n"
        "[CheckBox_Settings]\r\nCheckBox_NULL=1\r\n";
    QCOMPARE(readAll(path), expected);
    QVERIFY(!QFile::exists(path + ".tmp"));
    // The full listing also catches a temporary file left under some other name than the one
    // checked above.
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
    // The test saves over its file, so it works on a copy and leaves the fixture as it was.
    writeAll(path, original);

    IniFile ini(path);
    QVERIFY(ini.load());
    QCOMPARE(ini.readInteger(u"RadioButton_Settings", u"RadioButton_Float", 0), 1);
    QCOMPARE(ini.readInteger(u"RadioButton_Settings", u"RadioButton_Random", 0), 16);  // 0x10
    QCOMPARE(ini.readString(u"Edit_Settings", u"Edit_Name", "?"), QString("Телеметрия"));
    QCOMPARE(ini.readString(u"Edit_Settings", u"Edit_Symbols", "?"), QString("  a b  "));
    QCOMPARE(ini.readString(u"Edit_Settings", u"Edit_Random", "?"), QString("first"));  // first of two
    QCOMPARE(ini.readString(u"Foreign", u"Answer", "?"), QString("42"));

    // The three writes go to three different places: a line that exists, the end of a section that
    // exists, and the end of the file.
    ini.writeString(u"Edit_Settings", u"Edit_Name", "Out");
    ini.writeString(u"Edit_Settings", u"Edit_Extension", "dat");  // a new key
    ini.writeString(u"CheckBox_Settings", u"CheckBox_Rewrite", "0");  // a new section
    QVERIFY(ini.save());

    const QByteArray saved = readAll(path);
    // A doubled carriage return would mean that a line kept its old one and got another on saving.
    QVERIFY(!saved.contains("\r\r"));
    // Text that ends in a line feed splits into its lines and one empty piece at the end. That
    // piece proves the last line is closed, and the loop below leaves it out.
    const QList<QByteArray> lines = saved.split('\n');
    QCOMPARE(lines.back(), QByteArray());
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        QVERIFY2(lines[i].endsWith('\r'), lines[i].constData());

    // Everything but the changed line is still there, in its place.
    QByteArray expected = original;
    // The line ends are converted first, because the replacements below already search for or
    // insert CR LF. Done last, this step would double their carriage returns.
    expected.replace("\n", "\r\n");
    // A changed line is written anew as name=value, so the spaces around its name go. Lines that
    // were not changed keep theirs.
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

    // Neither line may answer for the key: the first stands before any section header, the second
    // is a comment although the text after the semicolon looks like a key.
    ini.parse("Edit_Name=outside any section\r\n[Edit_Settings]\r\n;Edit_Name=commented\r\n");
    QCOMPARE(ini.readString(u"Edit_Settings", u"Edit_Name", "Out"), QString("Out"));
}

void TestIniFile::lineBreaksCannotForgeKeys() {
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    IniFile out(path);
    // Each CR and each LF becomes one space, so CR LF gives two. The last CR leaves a space at the
    // end of the value, and the quotes in the saved line keep that space from being lost on
    // reading.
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
    // A missing file loads without error, so this case needs something that exists at the path but
    // cannot be read as a file.
    QVERIFY(QDir().mkpath(path));  // a folder where the file should be
    IniFile ini(path);
    QString error;
    QVERIFY(!ini.load(&error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!ini.save(&error));
    QVERIFY(!error.isEmpty());
    // A failed save must not remove the folder or put a file in its place.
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
    // Mode bits do not stop root, so root needs the immutable flag. For other users, read and
    // search without write lets them open the settings file but not create or rename anything
    // beside it.
    if (geteuid() == 0)
        immutable = QProcess::execute("chattr", {"+i", folder}) == 0;
    else
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // QVERIFY and QSKIP leave the function early, so the folder is opened again by a guard. It is
    // declared after dir and therefore runs before dir deletes the folder. The flag goes first,
    // since the mode of an immutable folder cannot be changed.
    const auto reopen = qScopeGuard([&] {
        if (immutable)
            QProcess::execute("chattr", {"-i", folder});
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    {
        // Whether the folder is really closed depends on the file system and on chattr being
        // there, so it is tried with a real file instead of trusting the calls above.
        QFile probe(dir.filePath("probe"));
        if (probe.open(QIODevice::WriteOnly))
            QSKIP("this folder cannot be closed to new files here");
    }

    IniFile ini(path);
    QVERIFY(ini.load());
    ini.writeString(u"Edit_Settings", u"Edit_Name", "Телеметрия");
    QString error;
    QVERIFY2(ini.save(&error), qPrintable(error));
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
    // These are mount options of tmpfs. With nr_inodes=3 the root folder, Settings.ini and the
    // filler use up all the inodes, which leaves none for a temporary file.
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
    // Mounting needs root. For other users the first condition already decides, and no mount is
    // tried.
    if (geteuid() != 0 || mount("tmpfs", mnt.toLocal8Bit().constData(), "tmpfs", 0, options.constData()) != 0)
        QSKIP("cannot mount a small file system here");
    // Declared after dir, so it runs first: a folder with something mounted on it cannot be
    // removed.
    const auto unmount = qScopeGuard([&] { umount(mnt.toLocal8Bit().constData()); });
    const QString path = mnt + "/Settings.ini";
    const QByteArray old = "[Edit_Settings]\r\nEdit_Name=Out\r\n";
    // The settings file has to be written before the filler takes the rest of the space.
    writeAll(path, old);
    {
        QFile filler(mnt + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // QFile buffers its writes, so a full disk may show only on flush. The loop ends at the
        // first block that fails in either call.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    IniFile ini(path);
    QVERIFY(ini.load());
    ini.writeString(u"Edit_Settings", u"Edit_Name", name);
    QString error;
    QVERIFY(!ini.save(&error));
    QVERIFY(!error.isEmpty());
    // The old text must be whole, not cut short or mixed with the new one, whichever way the save
    // was tried.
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
        // The semicolon opens a comment, so the zero bytes that follow belong to a comment line
        // and the key before them stays readable once the size is allowed.
        f.write("[Edit_Settings]\r\nEdit_Name=Big\r\n;");
        QVERIFY(f.resize(IniFile::kMaxFileSize + 1));  // the rest is zero bytes, sparse
    }
    IniFile ini(path);
    QString error;
    QVERIFY(!ini.load(&error));
    QCOMPARE(error, QString("Файл больше 64 МБ: он не читается, и настройки в него не записываются."));
    // The readable start of the file must not be taken over either: a refused load leaves no keys
    // from it.
    QVERIFY(!ini.hasKey(u"Edit_Settings", u"Edit_Name"));
    QCOMPARE(QFileInfo(path).size(), IniFile::kMaxFileSize + 1);

    QVERIFY(QFile::resize(path, IniFile::kMaxFileSize));  // at the limit: read
    // The same object loads again after a refusal, so the earlier failure must not stick to it.
    QVERIFY(ini.load(&error));
    QCOMPARE(ini.readString(u"Edit_Settings", u"Edit_Name", {}), QString("Big"));
}

#ifndef _WIN32
namespace {

// Reads all extended attributes as name and value, so two states of a file can be compared with
// ==. An access list shows up here too, under its system name. If the names cannot be listed, the
// map is empty.
std::map<std::string, std::string> attributesOf(const QByteArray& path) {
    std::map<std::string, std::string> found;
    std::string names(4096, '\0');
    const ssize_t n = listxattr(path.constData(), names.data(), names.size());
    // The names lie one after another, each closed by a zero byte. With "user.origin" alone n is
    // 12: the zero is found at 11, the next start is 12, and the loop ends.
    for (std::size_t at = 0; n > 0 && at < std::size_t(n); at = names.find('\0', at) + 1) {
        std::string value(4096, '\0');
        const ssize_t size = getxattr(path.constData(), names.c_str() + at, value.data(), value.size());
        // A value that cannot be read is kept as an empty one, so its name still counts in the
        // comparison.
        value.resize(size < 0 ? 0 : std::size_t(size));
        found[names.c_str() + at] = value;
    }
    return found;
}

// Switches one inode flag and leaves the others as they are. False means that the file did not
// open or that the file system refuses to read or set such flags.
bool setFlag(const QByteArray& path, int flag, bool on) {
    // Opened for reading only, because an immutable file cannot be opened for writing and the flag
    // could then not be cleared again.
    const int fd = open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | flag : flags & ~flag;
    // Nothing is written if the flags could not be read, since the others would then be lost.
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

// An access list: the owner rw-, the user nobody rw-, the group r--, the
// mask rw-, others --- (the system's own form of it, version 2).
std::string anAccessList() {
    // Two 16-bit fields and one 32-bit field make eight bytes without padding, so the array can be
    // appended as raw bytes. The whole list is 4 + 5 * 8 = 44 bytes.
    struct Entry {
        quint16 tag, perm;
        quint32 id;
    };
    // The permission digits are those of a file mode: 6 is rw-, 4 is r--. Only the entry for a
    // named user carries an id; the others hold 0xFFFFFFFF in its place.
    const Entry entries[] = {{0x01, 6, 0xFFFFFFFFu}, {0x02, 6, 65534}, {0x04, 4, 0xFFFFFFFFu},
                             {0x10, 6, 0xFFFFFFFFu}, {0x20, 0, 0xFFFFFFFFu}};
    std::string bytes(4, '\0');
    bytes[0] = 2;
    bytes.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return bytes;
}

// Saves `ini` as the user nobody, in a process of its own; the error text,
// or "saved".
QString saveAsNobody(const IniFile& ini) {
    // Giving up root cannot be undone in the same process, and the later cases still need it, so
    // the save runs in a child and its result comes back through a pipe.
    int ends[2];
    if (pipe(ends) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        // The groups go first and the user last: once the user id is dropped, the process may no
        // longer change its groups.
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(2);
        QString error;
        const QByteArray text = ini.save(&error) ? QByteArray("saved") : error.toUtf8();
        (void)!write(ends[1], text.constData(), size_t(text.size()));
        // _exit skips destructors and exit handlers, so the child does not delete the temporary
        // folder the parent is still using.
        _exit(0);
    }
    // The parent must close its own writing end, or read would never report the end of the data
    // and the loop below would hang.
    close(ends[1]);
    QByteArray text;
    char buffer[512];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    close(ends[0]);
    int status = 0;
    // Waiting comes after reading, so a child blocked on a full pipe cannot stall both processes.
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? QString::fromUtf8(text) : QString("the child did not run");
}

}  // namespace
#endif

void TestIniFile::theFileKeepsWhatItWasOrIsNotReplaced() {
    // The rule of every file the program writes: a new file renamed over the
    // old one only where it keeps all the old one was, else the file itself
    // rewritten; a file the program may not write is reported, as it was.
#ifdef _WIN32
    QSKIP("links, owners, access lists and attributes of Linux");
#else
    if (geteuid() != 0)
        QSKIP("other users' files and the flags chattr sets need root");
    QTemporaryDir dir;
    // QTemporaryDir makes a folder for its owner alone. Opened to others, it lets the child create
    // files here, so a refusal there comes from the file and not from the folder.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
    const QString path = dir.filePath("Settings.ini");
    const QByteArray name = QFile::encodeName(path), old = "[Edit_Settings]\r\nEdit_Name=Out\r\n";
    const QByteArray saved = "[Edit_Settings]\r\nEdit_Name=New\r\n";
    // Each case changes a fresh file in setup, then states the expected message and whether the
    // inode stays. Only the user attributes expect a new inode, as a new file can carry them; a
    // refused save leaves the old inode too.
    const struct {
        const char* what;
        std::function<bool()> setup;  // false: the file system here cannot make the case
        bool asNobody;
        QString refusal;  // empty: saved
        bool inPlace;
    } cases[] = {
        {"a second link", [&] { return link(name.constData(), QFile::encodeName(dir.filePath("Copy.ini")).constData()) == 0; },
         false, {}, true},
        {"another user's file", [&] { return chown(name.constData(), 65534, 65534) == 0; }, false, {}, true},
        {"an access list: group r--, mask rw-",
         [&] {
             // With an access list the group bits of the mode show the mask, rw-, while the group
             // itself has r--. A copy made from the mode alone would give the group write access.
             const std::string acl = anAccessList();
             return setxattr(name.constData(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
         },
         false, {}, true},
        {"user attributes", [&] { return setxattr(name.constData(), "user.origin", "probe", 5, 0) == 0; }, false, {},
         false},
        {"an immutable file", [&] { return setFlag(name, FS_IMMUTABLE_FL, true); }, false,
         "Файл не открывается для записи: файл помечен как неизменяемый, chattr +i.", true},
        {"the user's own read-only file",
         [&] { return chown(name.constData(), 65534, 65534) == 0 && chmod(name.constData(), 0444) == 0; }, true,
         "Файл не открывается для записи: файл только для чтения.", true},
        {"a read-only file, written by root", [&] { return chmod(name.constData(), 0444) == 0; }, false,
         "Файл не открывается для записи: файл только для чтения.", true},
    };
    for (const auto& c : cases) {
        const QByteArray what = c.what;
        // Owner, mode, attributes and links of the previous case go with its files, so no case
        // sees what another one set.
        QFile::remove(dir.filePath("Copy.ini"));
        QFile::remove(path);
        writeAll(path, old);
        if (!c.setup()) {
            qInfo("skipped here: %s", c.what);
            continue;
        }
        // Taken after setup, so it records the state the save has to keep.
        struct stat before {};
        QVERIFY(stat(name.constData(), &before) == 0);
        const std::map<std::string, std::string> attributes = attributesOf(name);
        IniFile ini(path);
        QVERIFY(ini.load());
        ini.writeString(u"Edit_Settings", u"Edit_Name", "New");
        QString error;
        const QString outcome = c.asNobody ? saveAsNobody(ini) : (ini.save(&error) ? QString("saved") : error);
        QCOMPARE(outcome, c.refusal.isEmpty() ? QString("saved") : c.refusal);
        // Cleared before the checks on the file, since an immutable file could be removed neither
        // by the next round nor with the temporary folder. For the other cases this changes
        // nothing.
        setFlag(name, FS_IMMUTABLE_FL, false);
        QVERIFY2(readAll(path) == (c.refusal.isEmpty() ? saved : old), what);
        struct stat after {};
        QVERIFY(stat(name.constData(), &after) == 0);
        // Rewriting keeps the inode number. A new file renamed over the old one has another,
        // because both exist at once until the rename.
        QVERIFY2((after.st_ino == before.st_ino) == c.inPlace, what);
        // Replacing a file with two links would drop the count from 2 to 1 and leave the old text
        // under the other name.
        QVERIFY2(after.st_nlink == before.st_nlink && after.st_uid == before.st_uid && after.st_gid == before.st_gid &&
                     after.st_mode == before.st_mode,
                 what);
        QVERIFY2(attributesOf(name) == attributes, what);
        if (before.st_nlink > 1)
            QCOMPARE(readAll(dir.filePath("Copy.ini")), saved);
        // The filter matches any name that contains Settings.ini, hidden ones included, so a
        // leftover such as Settings.ini.tmp would raise the count to 2.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter("Settings.ini").size(), 1);
    }
#endif
}

// The guiless main needs no display. The moc output is included below because the class with
// Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestIniFile)
#include "test_ini_file.moc"
