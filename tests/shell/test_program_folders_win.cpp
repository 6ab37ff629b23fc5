// Where the Windows program keeps Settings.ini and its output files: beside
// itself where it can write, in the user's folders for a program in
// Program Files (also where an administrator could write there).
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "shell/program_folders.h"

using namespace vertulan;

class TestProgramFoldersWin : public QObject {
    Q_OBJECT
private slots:
    void writableFolderKeepsEverythingBesideTheProgram();
    void programFilesUsesTheUsersFolders_data();
    void programFilesUsesTheUsersFolders();
};

void TestProgramFoldersWin::writableFolderKeepsEverythingBesideTheProgram() {
    QTemporaryDir dir;
    const ProgramFolders f = programFolders(dir.path());
    QVERIFY(!f.perUser);
    QCOMPARE(f.settings, dir.path());
    QCOMPARE(f.output, dir.path());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});  // the probe is gone
}

void TestProgramFoldersWin::programFilesUsesTheUsersFolders_data() {
    QTest::addColumn<QString>("folder");
    const QString programFiles = QDir::fromNativeSeparators(qEnvironmentVariable("ProgramFiles"));
    QTest::newRow("installed") << programFiles + "/Vertulan";
    QTest::newRow("other case, other separators") << QDir::toNativeSeparators(programFiles.toUpper() + "/Vertulan");
    QTest::newRow("Windows' folder") << QDir::fromNativeSeparators(qEnvironmentVariable("SystemRoot"));
}

void TestProgramFoldersWin::programFilesUsesTheUsersFolders() {
    QFETCH(QString, folder);
    QVERIFY(!qEnvironmentVariable("ProgramFiles").isEmpty());
    const ProgramFolders f = programFolders(folder);
    QVERIFY(f.perUser);
    QCOMPARE(f.settings, QDir::cleanPath(QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA")) + "/Vertulan"));
    QCOMPARE(f.output,
             QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Vertulan"));
    QVERIFY(QDir(f.settings).exists());
    QVERIFY(QDir(f.output).exists());
}

QTEST_MAIN(TestProgramFoldersWin)
#include "test_program_folders_win.moc"
