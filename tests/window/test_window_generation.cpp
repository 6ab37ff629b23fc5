// "Создать файл" from the window: the run's refusals and notices, the lock with
// "Отмена" in place of "Создать файл", both progress bars, cancel, and closing
// the window during a run.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include "window_fixture.h"

using namespace vertulan;
using namespace vertulan::test;

namespace {

// A file that cannot be opened gives the marker "<missing>", so a test can tell it from an empty
// file, which gives "".
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The groups a run locks. The mid-run check compares their states with a list of six false values,
// so a name added here changes the length expected there.
const char* const kGroups[] = {"GroupBox_Types", "GroupBox_Fills", "GroupBox_Actions",
                               "GroupBox_Blocks", "GroupBox_File", "GroupBox_Others"};

// A block long enough that a run is still busy when a timer fires.
void addLongBlock(const Window& w) {
    // One BYTE per random value, so this asks for a file of 100 million bytes. With a much lower
    // count the run could end before the 20 ms timers fire, and the mid-run checks would find
    // nothing going on.
    w.block("RadioButton_BYTE", "RadioButton_Random", {{"Edit_Random", "100000000"}});
}

}  // namespace

// The click on Button_Create returns only after its run has ended, because the run lets events
// through while it works. Whatever must be seen or done in the middle of a run therefore goes into
// a timer or an observer set up before the click.
class WindowGeneration : public QObject {
    Q_OBJECT
private slots:
    void refusals_data();
    void refusals();
    void completedRun();
    void fileThatCannotBeOpened();
    void cancelDuringALongBlock();
    void closingDuringARunCancelsThenCloses();
    void runWritesBesideTheNameAndTakesItsNumberExclusively_data();
    void runWritesBesideTheNameAndTakesItsNumberExclusively();
    void computedFieldsAreWritten();
};

void WindowGeneration::refusals_data() {
    QTest::addColumn<int>("blocks");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("message");
    // The doubled apostrophes are two characters each in the message itself; only the backslash is
    // escaped.
    const QString separators = U("Имя и расширение файла не могут содержать символы ''/'' и ''\\'': файл создаётся в "
                                 "папке программы. Создание файла отменено.");
    QTest::newRow("empty table") << 0 << "Out" << "bin" << U("Нет данных для добавления.");
    // Two faults at once: no blocks and a name with a slash. The expected message fixes the order,
    // with the table checked before the name.
    QTest::newRow("empty table before a bad name") << 0 << "../x" << "bin" << U("Нет данных для добавления.");
    // Name and extension are both empty here, and only the name is reported, so the name is
    // checked first.
    QTest::newRow("empty name") << 1 << "" << "" << U("Поле ''Имя файла'' пустое.");
    QTest::newRow("empty extension") << 1 << "Out" << "" << U("Поле ''Расширение файла'' пустое.");
    QTest::newRow("name leaves the folder") << 1 << "../x" << "bin" << separators;
    QTest::newRow("backslash in the name") << 1 << "a\\b" << "bin" << separators;
    QTest::newRow("slash in the extension") << 1 << "Out" << "b/in" << separators;
    // Put there by the program, not typed: the file would not get the name shown.
    QTest::newRow("name 1251 cannot hold")
        << 1 << U("数据") << "bin" << U("Имя «数据» нельзя записать в кодировке Windows-1251. Создание файла отменено.");
    // The name "Out" is fine, and the message quotes the part at fault, not the whole "Out.b😀".
    QTest::newRow("extension 1251 cannot hold")
        << 1 << "Out" << U("b😀") << U("Имя «b😀» нельзя записать в кодировке Windows-1251. Создание файла отменено.");
}

// Qt Test calls this once per row of refusals_data, each time with a new folder and a new window.
void WindowGeneration::refusals() {
    QFETCH(int, blocks);
    QFETCH(QString, name);
    QFETCH(QString, extension);
    QFETCH(QString, message);
    QTemporaryDir dir;
    // The program's folder lies one level down, so that a file written for "../x" would land in
    // dir.path(), where the test looks for it.
    QDir(dir.path()).mkdir("program");
    Window w;
    w.form->setProgramDirectory(dir.filePath("program"));
    for (int i = 0; i < blocks; ++i)
        w.block("RadioButton_BYTE", "RadioButton_Number", {{"Edit_Number", "1"}});
    w.edit("Edit_Name")->setText(name);
    w.edit("Edit_Extension")->setText(extension);
    // The handler is called directly, so the rows without blocks are covered too: the window as
    // built does not show Button_Create.
    w.form->Button_CreateClick();
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().text, message);
    QCOMPARE(MessageBox::shown().first().caption, U("Ошибка!"));
    QCOMPARE(MessageBox::shown().first().icon, Icon::Error);
    // Nothing may appear in the outer folder, where "../x" points, or in the program's own. The
    // Files filter leaves the subfolder "program" out of the count.
    QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    QVERIFY(QDir(dir.filePath("program")).isEmpty());
    for (const char* g : kGroups) QVERIFY(w.group(g)->isEnabled());
}

// An algorithm with computed fields loads, its blocks can be picked, and a
// run writes the length and the checksum it computes.
void WindowGeneration::computedFieldsAreWritten() {
    QTemporaryDir dir;
    const QString path = dir.filePath("computed.vrl");
    // Blocks count from 0. The length covers blocks 2 to 2, one byte, and adds -1, which gives 0.
    // The checksum covers blocks 0 to 2, 2 + 2 + 1 = 5 bytes. Words are written low byte first:
    // 2339 is 0x0923 and becomes 23 09, and the checksum 0x74FA becomes FA 74.
    const QStringList lines{U("Word;;;Фиксированное значение;;;2339"), U("Word;;;Длина;;;2;;;2;;;-1"),
                            U("Byte;;;Фиксированное значение;;;7"),
                            U("Word;;;Контрольная сумма;;;CRC-16/CCITT-FALSE;;;0;;;2")};
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    for (const QString& l : lines) f.write(QByteArray::fromStdString(toCore(l) + "\r\n"));
    f.close();
    Window w;
    w.form->setProgramDirectory(dir.filePath("program") + U("/"));
    QVERIFY(QDir(dir.path()).mkdir("program"));
    // The name must be set before the click, which takes it in place of a user's choice in the
    // dialog.
    FileDialog::setNextFileName(path);
    w.click("Button_Load");
    QCOMPARE(w.lines(), lines);
    // Putting a row number into the position box picks that block. The comparison after the loop
    // shows that picking the computed blocks does not alter their lines.
    for (int row = 0; row < int(lines.size()); ++row) w.edit("Edit_Position")->setText(QString::number(row));
    QCOMPARE(w.lines(), lines);
    MessageBox::clearShown();
    w.click("Button_Create");
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().icon, Icon::Information);
    // 2339, the length of the byte after it minus 1, 7, the CRC-16/CCITT-FALSE of the five bytes.
    // The file takes the algorithm's name.
    QCOMPARE(fileBytes(dir.filePath("program/computed.bin")), QByteArray::fromHex("2309000007FA74"));
    for (const char* g : kGroups) QVERIFY(w.group(g)->isEnabled());
}

void WindowGeneration::completedRun() {
    QTemporaryDir dir;
    Window w;
    w.form->setProgramDirectory(dir.path() + U("/"));
    // Value 65 is written as the single byte "A". The CRC32 at the end follows as eight
    // hexadecimal characters, D3D99E8B, so the file holds 9 bytes.
    w.block("RadioButton_Unsigned_Char", "RadioButton_Number", {{"Edit_Number", "65"}});
    w.click("CheckBox_CRC32_End");
    // A spy records only what is emitted after it is made, so both stand before the run. The final
    // value of 100 alone would not show that the bars sent their changes.
    QSignalSpy blockBar(w.get<QProgressBar>("ProgressBar_Block"), &QProgressBar::valueChanged);
    QSignalSpy fileBar(w.get<QProgressBar>("ProgressBar_File"), &QProgressBar::valueChanged);
    QList<bool> lockedAtNotice;
    // The observer runs while the notice is being given, inside the click. It catches the state of
    // the lock at that moment, which a check after the click could not tell.
    MessageBox::setObserver([&](const ShownMessage&) {
        lockedAtNotice.append(!w.group("GroupBox_File")->isEnabled());
    });
    w.click("Button_Create");
    const QString path = dir.filePath("Out.bin");
    QCOMPARE(fileBytes(path), QByteArray("AD3D99E8B"));
    QCOMPARE(MessageBox::shown().size(), 1);
    const ShownMessage& m = MessageBox::shown().first();
    QCOMPARE(m.text, U("Создание файла ") + QDir::toNativeSeparators(path) + U(" завершено."));
    QCOMPARE(m.caption, U("Уведомление."));
    QCOMPARE(m.icon, Icon::Information);
    QCOMPARE(lockedAtNotice, QList<bool>{false});  // unlocked before the notice
    QCOMPARE(w.get<QProgressBar>("ProgressBar_Block")->value(), 100);
    QCOMPARE(w.get<QProgressBar>("ProgressBar_File")->value(), 100);
    QVERIFY(!blockBar.isEmpty());
    QVERIFY(!fileBar.isEmpty());
    QVERIFY(w.shown("Button_Create"));
    QVERIFY(!w.shown("Button_Cancel"));
    QVERIFY(!w.form->runInProgress());
}

void WindowGeneration::fileThatCannotBeOpened() {
    QTemporaryDir dir;
    Window w;
    // The folder "gone" is never made, so the output file cannot be opened in it. The failed run
    // must still undo its lock and bring Button_Create back.
    w.form->setProgramDirectory(dir.filePath("gone"));
    w.block("RadioButton_BYTE", "RadioButton_Number", {{"Edit_Number", "1"}});
    w.click("Button_Create");
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().text, U("Файл ") + QDir::toNativeSeparators(dir.filePath("gone/Out.bin")) + U(" не открылся (поток)!"));
    QCOMPARE(MessageBox::shown().first().caption, U("Ошибка!"));
    for (const char* g : kGroups) QVERIFY(w.group(g)->isEnabled());
    QVERIFY(w.shown("Button_Create"));
    QVERIFY(!w.shown("Button_Cancel"));
}

void WindowGeneration::cancelDuringALongBlock() {
    QTemporaryDir dir;
    Window w;
    w.form->setProgramDirectory(dir.path());
    addLongBlock(w);
    // Each starting value is the opposite of what is expected or falls short of it, so the checks
    // fail if the timer does not fire during the run.
    struct Seen {
        bool running = false, cancelShown = false, createShown = true, cancelEnabled = false;
        QList<bool> groupsEnabled;
        int listContrast = 0;  // lightness of the background minus that of the text
    } seen;
    // The timer only records. A QVERIFY inside the lambda would return from the lambda alone and
    // let the test go on.
    QTimer::singleShot(20, w.form.get(), [&] {
        seen.running = w.form->runInProgress();
        seen.cancelShown = w.shown("Button_Cancel");
        seen.createShown = w.shown("Button_Create");
        seen.cancelEnabled = w.button("Button_Cancel")->isEnabled();
        for (const char* g : kGroups) seen.groupsEnabled.append(w.group(g)->isEnabled());
        const QWidget* list = w.get<QWidget>("StringGrid_Blocks");
        // The list stands in a disabled group, so the Disabled colours are the ones that count.
        // Lightness runs from 0 to 255.
        seen.listContrast = list->palette().color(QPalette::Disabled, QPalette::Base).lightness() -
                            list->palette().color(QPalette::Disabled, QPalette::Text).lightness();
        w.click("Button_Cancel");  // a real click: the button works inside the locked window
    });
    w.click("Button_Create");
    QVERIFY(seen.running);
    QVERIFY(seen.cancelShown);
    QVERIFY(!seen.createShown);
    QVERIFY(seen.cancelEnabled);
    QCOMPARE(seen.groupsEnabled, QList<bool>(6, false));
    QVERIFY2(seen.listContrast > 100, "the locked list's lines must stay readable");
    const QString path = dir.filePath("Out.bin");
    QVERIFY(!QFile::exists(path));
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().text, U("Создание файла ") + QDir::toNativeSeparators(path) + U(" отменено."));
    QCOMPARE(MessageBox::shown().first().caption, U("Уведомление."));
    // A cancelled run shares the caption "Уведомление." with a completed one but carries the Error
    // icon instead of Information.
    QCOMPARE(MessageBox::shown().first().icon, Icon::Error);
    QVERIFY(w.get<QProgressBar>("ProgressBar_File")->value() < 100);
    for (const char* g : kGroups) QVERIFY(w.group(g)->isEnabled());
    QVERIFY(w.shown("Button_Create"));
    QVERIFY(!w.shown("Button_Cancel"));

    // The next run starts afresh and completes.
    MessageBox::clearShown();
    // The long block is edited, not joined by a second one: its random method stays chosen and the
    // count drops to 3, hence a file of 3 bytes.
    w.edit("Edit_Random")->setText("3");
    w.click("RadioButton_Edit");
    w.click("Button_Block");
    w.click("Button_Create");
    QCOMPARE(QFileInfo(path).size(), 3);
    QVERIFY(MessageBox::shown().last().text.endsWith(U(" завершено.")));
}

void WindowGeneration::closingDuringARunCancelsThenCloses() {
    QTemporaryDir dir;
    Window w;
    w.form->setProgramDirectory(dir.path());
    addLongBlock(w);
    QSignalSpy queried(w.form.get(), &TForm_Main::closeQueried);
    bool closedAtOnce = true;
    // close() returns false when the window refuses to close. Starting from true, the check also
    // fails if the timer never fires.
    QTimer::singleShot(20, w.form.get(), [&] { closedAtOnce = w.form->close(); });
    w.click("Button_Create");
    QVERIFY(!closedAtOnce);  // the run was still going: the window waited for it
    QVERIFY(!w.form->runInProgress());
    // The window closes by itself some time after the run has ended, so the check lets events run
    // until it is hidden.
    QTRY_VERIFY(!w.form->isVisible());
    // The refused close and the later real one together ask only once.
    QCOMPARE(queried.count(), 1);
    QVERIFY(!QFile::exists(dir.filePath("Out.bin")));
    QVERIFY(MessageBox::shown().first().text.endsWith(U(" отменено.")));
}

// The window's runs write under a temporary name beside the output name and
// take a numbered name by creating it. Out.bin holds an older file; Out0.bin
// is a link that leads nowhere: a name that exists, which a run must not write
// through.
void WindowGeneration::runWritesBesideTheNameAndTakesItsNumberExclusively_data() {
    QTest::addColumn<bool>("rewrite");
    QTest::addColumn<QString>("name");
    QTest::newRow("replacing Out.bin") << true << "Out.bin";
    // Out.bin and Out0.bin are both taken, so the first free name is Out1.bin.
    QTest::newRow("numbered, past a dangling link") << false << "Out1.bin";
}

void WindowGeneration::runWritesBesideTheNameAndTakesItsNumberExclusively() {
    QFETCH(bool, rewrite);
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QDir folder(dir.path());
    {
        QFile old(folder.filePath("Out.bin"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
#ifdef Q_OS_WIN
    // Windows has no such link for a program to make: a file stands for it.
    {
        QFile other(folder.filePath("Out0.bin"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("other");
    }
#else
    // QFile::exists() returns false for a link whose target is missing, so a run that trusted it
    // would take Out0.bin as free. The folder "nowhere" is checked later to show that nothing was
    // written through the link.
    QVERIFY(QFile::link(folder.filePath("nowhere/target.bin"), folder.filePath("Out0.bin")));
#endif
    Window w;
    w.form->setProgramDirectory(dir.path());
    w.check("CheckBox_Rewrite")->setChecked(rewrite);
    addLongBlock(w);
    // The pattern is the output name, a dot, exactly six characters and ".part". Hidden files are
    // listed too, so none is overlooked.
    const auto temporaries = [&] { return folder.entryList({name + ".??????.part"}, QDir::Files | QDir::Hidden); };
    QStringList midRun;
    QByteArray underNameMidRun;
    QTimer::singleShot(20, w.form.get(), [&] {
        midRun = temporaries();
        underNameMidRun = fileBytes(folder.filePath(name));
        w.click("Button_Cancel");
    });
    w.click("Button_Create");
    QCOMPARE(midRun.size(), 1);
    // No values under the name: the file it replaces was emptied, the numbered one taken empty.
    QCOMPARE(underNameMidRun, QByteArray(""));
    QCOMPARE(MessageBox::shown().last().text, U("Создание файла ") + QDir::toNativeSeparators(folder.filePath(name)) + U(" отменено."));
    QVERIFY(temporaries().isEmpty());
    // The cancel deletes the file under the name, and nothing else.
    QVERIFY(!QFile::exists(folder.filePath(name)));
    if (!rewrite) QCOMPARE(fileBytes(folder.filePath("Out.bin")), QByteArray("old"));
#ifdef Q_OS_WIN
    QCOMPARE(fileBytes(folder.filePath("Out0.bin")), QByteArray("other"));
#else
    // The link must still be a link with its old target, neither replaced by a file nor deleted.
    QCOMPARE(QFileInfo(folder.filePath("Out0.bin")).symLinkTarget(), folder.filePath("nowhere/target.bin"));
#endif
    QVERIFY(!folder.exists("nowhere"));

    // A run that completes puts its file under the same name.
    MessageBox::clearShown();
    // The cancel freed the name again, so the second run without rewriting arrives at Out1.bin
    // once more and not at Out2.bin.
    w.edit("Edit_Random")->setText("3");
    w.click("RadioButton_Edit");
    w.click("Button_Block");
    w.click("Button_Create");
    QCOMPARE(MessageBox::shown().last().text, U("Создание файла ") + QDir::toNativeSeparators(folder.filePath(name)) + U(" завершено."));
    QCOMPARE(QFileInfo(folder.filePath(name)).size(), 3);
    QVERIFY(temporaries().isEmpty());
    QVERIFY(!folder.exists("nowhere"));
}

// Supplies main() with a QApplication and runs the private slots. The .moc include below is needed
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(WindowGeneration)
#include "test_window_generation.moc"
