// The program as an installed desktop program: where its settings and files
// go, the algorithm named on its command line, Qt's own texts in Russian.
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>
#include <unistd.h>

#include "shell/display_mode.h"
#include "shell/ini_file.h"
#include "shell/program_folders.h"
#include "shell/program_shell.h"
#include "shell/qt_translation.h"
#include "shell/window_prompts.h"
#include "shell/window_shell.h"
#include "window/form_main.h"
#include "window/message_box.h"
#include "window_program.h"

using namespace vertulan;

namespace {

// Answers as a user who cancels the print dialog would, so no test can stop at a window waiting
// for input.
class NoPrint : public PrintDialogPrompt {
    bool choose(QWidget*, QPrinter&) override { return false; }
};

// A folder the program cannot write into: a read-only file system for root,
// a folder without write permission for anyone else.
class ReadOnlyFolder {
public:
    // Root passes over permission bits but not over a read-only mount, hence the two ways. A
    // failed mount is not reported here: callers ask readOnly() and skip the test.
    explicit ReadOnlyFolder(const QString& path) : path_(path) {
        QDir().mkpath(path);
        if (::geteuid() == 0)
            mounted_ = ::mount("tmpfs", path.toLocal8Bit().constData(), "tmpfs", MS_RDONLY, "size=16k") == 0;
        else
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    // Unmounting comes first, so that the permissions are then set on the folder itself and not on
    // the file system that covered it.
    ~ReadOnlyFolder() {
        if (mounted_)
            ::umount(path_.toLocal8Bit().constData());
        QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Asks the system for the real outcome instead of looking at the mode: access() refuses W_OK
    // on a read-only file system even for root.
    bool readOnly() const { return ::access(path_.toLocal8Bit().constData(), W_OK) != 0; }

private:
    QString path_;
    // True only after a successful mount, so the destructor never unmounts something this object
    // did not mount.
    bool mounted_ = false;
};

struct Program : WindowProgram<NoPrint> {
    // The base class is built before this body runs, so form, messages and printDialog are ready
    // to be handed to the shell. The algorithm has to be set before start(), which takes the shell
    // over and leaves the local pointer null. Tests without a startup algorithm pass an empty
    // string.
    Program(const ProgramFolders& folders, const QString& algorithm) {
        std::unique_ptr<ProgramShell> attached = attachShell(form, folders, messages, printDialog);
        attached->setStartupAlgorithm(algorithm);
        start(std::move(attached));
    }
};

// Stores two marks that the startup tests look for later: a ticked option and an output name. Call
// it before Program is built, since the settings are read at startup.
void writeSettings(const QString& path) {
    IniFile ini(path);
    ini.writeString(u"CheckBox_Settings", u"CheckBox_CRC32_End", "1");
    ini.writeString(u"Edit_Settings", u"Edit_Name", "Сохранённое");
    QVERIFY(ini.save());
}

}  // namespace

// The first three tests ask programFolders() directly where things would go; the next three run a
// whole Program on folders they choose themselves. Messages are kept in static state of
// MessageBox, so init() and cleanup() reset it around each test. One test expects exactly one
// message, which a leftover from another would spoil.
class TestInstalledProgram : public QObject {
    Q_OBJECT
private slots:
    void init() {
        MessageBox::reset();
        MessageBox::setScripted(true);
    }
    void cleanup() { MessageBox::reset(); }
    void writableFolderKeepsEverythingBesideTheProgram();
    void readOnlyFolderSendsSettingsAndFilesToTheUsersFolders();
    void systemProgramFolderIsNeverWrittenEvenByRoot();
    void shellAndWindowUseTheirFolders();
    void startupAlgorithmIsLoadedAfterTheSettings();
    void startupAlgorithmThatCannotBeReadIsReported();
    void qtDialogsSpeakRussian();
};

void TestInstalledProgram::writableFolderKeepsEverythingBesideTheProgram() {
    QTemporaryDir dir;
    // Environment variables belong to the whole process and outlive the test, so each test that
    // calls programFolders() first sets its own.
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
    const ProgramFolders f = programFolders(dir.path());
    QCOMPARE(f.settings, dir.path());
    QCOMPARE(f.output, dir.path());
    QVERIFY(!f.perUser);
    QVERIFY(!QFileInfo::exists(dir.filePath("config")));  // nothing made in the user's folders
    QVERIFY(!QFileInfo::exists(dir.filePath("data")));
}

void TestInstalledProgram::readOnlyFolderSendsSettingsAndFilesToTheUsersFolders() {
    QTemporaryDir dir;
    // Declared after dir, so it is unmounted and opened again before the temporary folder is
    // removed.
    const ReadOnlyFolder bin(dir.filePath("usr/bin"));
    if (!bin.readOnly())
        QSKIP("no folder can be made read-only here");
    const struct {
        QByteArray configHome, dataHome;
        QString settings, output;
    } cases[] = {
        {dir.filePath("config").toLocal8Bit(), dir.filePath("data").toLocal8Bit(), dir.filePath("config/vertulan"),
         dir.filePath("data/vertulan")},
        // Unset: the defaults under the home folder.
        {QByteArray(), QByteArray(), dir.filePath("home/.config/vertulan"), dir.filePath("home/.local/share/vertulan")},
        // Relative: ignored, as the base directory rules say.
        {"relconfig", "reldata", dir.filePath("home/.config/vertulan"), dir.filePath("home/.local/share/vertulan")},
    };
    const QByteArray home = qgetenv("HOME");
    // HOME points into the temporary folder, so the default cases create their folders there and
    // not in the home of whoever runs the test.
    qputenv("HOME", dir.filePath("home").toLocal8Bit());
    const QString working = QDir::currentPath();
    // A relative path, if it were followed, would be resolved from here, and the checks after the
    // loop would find relconfig or reldata.
    QDir::setCurrent(dir.path());
    for (const auto& c : cases) {
        // An empty entry in the table stands for a variable that is not set at all, not for one
        // set to an empty text.
        c.configHome.isEmpty() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", c.configHome);
        c.dataHome.isEmpty() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", c.dataHome);
        const ProgramFolders f = programFolders(dir.filePath("usr/bin"));
        QCOMPARE(f.settings, c.settings);
        QCOMPARE(f.output, c.output);
        QVERIFY(f.perUser);
        // Returning the path is not enough: both folders must exist when the call is over, with
        // their parents, as nothing here creates them.
        QVERIFY(QFileInfo(f.settings).isDir());
        QVERIFY(QFileInfo(f.output).isDir());
    }
    QVERIFY(!QFileInfo::exists(dir.filePath("relconfig")));
    QVERIFY(!QFileInfo::exists(dir.filePath("reldata")));
    // Leaves the temporary folder before it is deleted, so that later tests do not run in a
    // working folder that is gone.
    QDir::setCurrent(working);
    qputenv("HOME", home);
}

void TestInstalledProgram::systemProgramFolderIsNeverWrittenEvenByRoot() {
    // Root may write /usr/bin, yet the package's program keeps nothing there.
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
    // The form with a slash at the end must count as the same folder as the one without.
    for (const QString& folder : {QString("/usr/bin"), QString("/usr/local/bin"), QString("/usr/bin/")}) {
        const ProgramFolders f = programFolders(folder);
        QVERIFY2(f.perUser, qPrintable(folder));
        QCOMPARE(f.settings, dir.filePath("config/vertulan"));
        QCOMPARE(f.output, dir.filePath("data/vertulan"));
    }
    // A folder below one of them is an ordinary folder.
    const QString below = dir.filePath("usr/bin");
    QDir().mkpath(below);
    QVERIFY(!programFolders(below).perUser);
}

void TestInstalledProgram::shellAndWindowUseTheirFolders() {
    QTemporaryDir dir;
    // Two different folders, so a path that used the wrong one of them shows in the checks.
    const ProgramFolders folders{dir.filePath("config"), dir.filePath("data"), true};
    QDir().mkpath(folders.settings);
    QDir().mkpath(folders.output);
    Program p(folders, QString());
    QCOMPARE(p.shell->settingsPath(), dir.filePath("config/Settings.ini"));
    QCOMPARE(p.form.programDirectory(), folders.output);

    // A run writes into the output folder, and its notice names the file there.
    p.get<QRadioButton>("RadioButton_Signed_Int")->click();
    p.get<QRadioButton>("RadioButton_Number")->click();
    p.get<QLineEdit>("Edit_Number")->setText("7");
    p.get<QRadioButton>("RadioButton_Add")->click();
    p.get<QPushButton>("Button_Block")->click();
    p.get<QPushButton>("Button_Create")->click();
    QVERIFY(QFileInfo::exists(dir.filePath("data/Out.bin")));
    QVERIFY(!MessageBox::shown().isEmpty());
    QVERIFY2(MessageBox::shown().back().text.contains(dir.filePath("data/Out.bin")),
             qPrintable(MessageBox::shown().back().text));
    // A name that would leave the folder is refused naming the folder the
    // files go to, not "the program's folder" the user cannot find them in.
    p.get<QLineEdit>("Edit_Name")->setText("../x");
    p.get<QPushButton>("Button_Create")->click();
    QCOMPARE(MessageBox::shown().back().text,
             QString("Имя и расширение файла не могут содержать символы ''/'' и ''\\'': файл создаётся в папке ") +
                 dir.filePath("data") + QString(". Создание файла отменено."));
    QVERIFY(!QFileInfo::exists(dir.filePath("x.bin")));
    p.close();
    // Checked after close(), when the settings must have been saved. They belong in config alone,
    // and data holds only the files made by a run.
    QVERIFY(QFileInfo::exists(dir.filePath("config/Settings.ini")));
    QVERIFY(!QFileInfo::exists(dir.filePath("data/Settings.ini")));
}

void TestInstalledProgram::startupAlgorithmIsLoadedAfterTheSettings() {
    QTemporaryDir dir;
    writeSettings(dir.filePath("Settings.ini"));
    // The copy gets a name of its own, so the text expected in Edit_Name can come from this file
    // only and not from the stored settings.
    const QString algorithm = dir.filePath("Кадры.vrl");
    QVERIFY(QFile::copy(QStringLiteral(VERTULAN_TEST_DATA "/alg_cycle.vrl"), algorithm));
    Program p({dir.path(), dir.path(), false}, algorithm);
    // Waits with the event loop running, as the loading need not be finished when the constructor
    // returns. The checks below rely on this wait.
    QTRY_COMPARE(p.form.blocks().counters().iBlocks_Count, 3);
    // The settings were applied first: the loaded file's name replaced the
    // stored output name, and the stored options are still there.
    QCOMPARE(p.get<QLineEdit>("Edit_Name")->text(), QString("Кадры"));
    QVERIFY(p.get<QCheckBox>("CheckBox_CRC32_End")->isChecked());
    QVERIFY(p.get<QGroupBox>("GroupBox_Blocks")->title().contains(algorithm));
    QVERIFY(!p.get<QGroupBox>("GroupBox_Blocks")->title().contains("*"));
    QVERIFY(MessageBox::shown().isEmpty());
    p.close();
}

void TestInstalledProgram::startupAlgorithmThatCannotBeReadIsReported() {
    QTemporaryDir dir;
    writeSettings(dir.filePath("Settings.ini"));
    Program p({dir.path(), dir.path(), false}, dir.filePath("нет.vrl"));
    // Also waits, and wants exactly one message: a failed load is reported once.
    QTRY_COMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().front().icon, Icon::Error);
    QVERIFY(MessageBox::shown().front().text.contains(dir.filePath("нет.vrl")));
    QCOMPARE(p.form.blocks().counters().iBlocks_Count, 0);
    // With no file loaded nothing replaces the stored name, unlike in the test before this one,
    // and no block is left from the attempt.
    QCOMPARE(p.get<QLineEdit>("Edit_Name")->text(), QString("Сохранённое"));
    p.close();
}

void TestInstalledProgram::qtDialogsSpeakRussian() {
    // Has to come before the buttons are made, since they take their texts from the translator
    // installed at that moment.
    QVERIFY2(installQtTranslation(*qApp), "qtbase_ru is not installed (qt6-translations-l10n)");
    QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Open | QDialogButtonBox::Save);
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QString("Отмена"));
    QCOMPARE(buttons.button(QDialogButtonBox::Save)->text(), QString("Сохранить"));
    QCOMPARE(buttons.button(QDialogButtonBox::Open)->text(), QString("Открыть"));
    // The print dialog's texts, and Qt's reason of a file that cannot be opened.
    QVERIFY(QCoreApplication::translate("QPrintDialog", "Print") != "Print");
    // The type column of the file dialog, whose texts Qt 6 asks for under
    // another name than Debian's translations keep them.
    QTemporaryDir folder;
    QCOMPARE(QFileIconProvider().type(QFileInfo(folder.path())), QString("Папка"));
    // The parent folder is missing too, so opening fails for root as well, and the reason given is
    // the one whose English text is ruled out below.
    QFile missing(QDir::temp().filePath("vertulan-no-such-folder/file"));
    QVERIFY(!missing.open(QIODevice::ReadOnly));
    QVERIFY2(!missing.errorString().contains("No such file"), qPrintable(missing.errorString()));
}

// Makes a full QApplication, which the widgets need and which qApp refers to above.
QTEST_MAIN(TestInstalledProgram)
#include "test_installed_program.moc"
