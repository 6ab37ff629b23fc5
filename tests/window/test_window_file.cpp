// Saving and loading the algorithm from the window: the dialogs, the overwrite
// and close questions, the caption and hint of the blocks group, failures.
#include <QDir>
#include <QFile>
#include <QClipboard>
#include <QFileDialog>
#include <QMimeData>
#include <QTimer>
#include <QSignalSpy>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>
#include <QStyleOptionViewItem>
#include <QTreeView>

#include "window_fixture.h"

using namespace vertulan;
using namespace vertulan::test;

namespace {

// The table line of a fixed Byte block: byteLine(7) is "Byte;;;Фиксированное значение;;;7".
QString byteLine(int v) { return U("Byte;;;Фиксированное значение;;;") + QString::number(v); }

// Adds blocks with the values 1 to `count`. Numbering starts again at each call, so two calls with
// 1 give byteLine(1) twice.
void addBytes(const Window& w, int count) {
    for (int i = 1; i <= count; ++i)
        w.block("RadioButton_BYTE", "RadioButton_Number", {{"Edit_Number", QString::number(i)}});
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The bytes expected in a saved file: each line converted by toCore and ended by CR LF, the last
// one included.
QByteArray vrl(const QStringList& lines) {
    QByteArray out;
    for (const QString& l : lines) out += QByteArray::fromStdString(toCore(l)) + "\r\n";
    return out;
}

// A file that can't be set up ends the whole test program through qFatal, so no test goes on with
// wrong input.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

// The caption of an unchanged current file. Tests append "*" themselves where a change is
// expected.
QString captionOf(const QString& path) { return U("4. Блоки алгоритма (") + path + U(")"); }

}  // namespace

// Dialogs and questions are scripted: the name or answer must be set before the click or close
// that needs it, because that call runs the whole exchange. A name serves one dialog, so each
// further dialog needs its own.
class WindowFile : public QObject {
    Q_OBJECT
private slots:
    void saveThroughDialog_data();
    void saveThroughDialog();
    void overwriteQuestion();
    void secondSaveIsSilent();
    void cancelledDialogsChangeNothing();
    void failedSaveChangesNothing();
    void loadTolerantFile();
    void failedLoadLosesNothing();
    void longSymbolStringArrivesWhole();
    void nameWithout1251StaysOutOfTheBox_data();
    void nameWithout1251StaysOutOfTheBox();
    void unchangedBlockKeepsItsBytes();
    void zeroByteFileAndOtherExtensions();
    void closeQuestion_data();
    void closeQuestion();
    void lineBreaksBecomeBlanks_data();
    void lineBreaksBecomeBlanks();
    void pastedLineBreakNeverReachesTheFile();
    void openDialogTakesAMissingName();
    void openDialogShowsItsColumnsWhole();
    void markAndPathKeptApart_data();
    void markAndPathKeptApart();
};

void WindowFile::saveThroughDialog_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("no extension") << "test" << "test.vrl";
    QTest::newRow("extension") << "test.vrl" << "test.vrl";
    // The extension is compared with case when saving: "test.VRL" doesn't count as having it and
    // becomes "test.VRL.vrl".
    QTest::newRow("other case") << "test.VRL" << "test.VRL.vrl";
    QTest::newRow("Cyrillic name") << U("алгоритм") << U("алгоритм.vrl");
}

void WindowFile::saveThroughDialog() {
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QTemporaryDir dir;
    Window w;
    addBytes(w, 2);
    FileDialog::setNextFileName(dir.filePath(typed));
    w.click("Button_Save");
    const QString path = dir.filePath(written);
    QCOMPARE(fileBytes(path), vrl({byteLine(1), byteLine(2)}));
    QCOMPARE(w.caption(), captionOf(path));
    // The hint holds the bare path, while the caption wraps it in the group's title.
    QCOMPARE(w.group("GroupBox_Blocks")->property("Hint").toString(), path);
    QVERIFY(MessageBox::shown().isEmpty());
}

void WindowFile::overwriteQuestion() {
    QTemporaryDir dir;
    const QString path = dir.filePath("test.vrl");
    writeFile(path, "old");
    Window w;
    addBytes(w, 1);
    FileDialog::setNextFileName(path);
    MessageBox::setNextAnswer(MessageAnswer::No);
    w.click("Button_Save");
    QCOMPARE(MessageBox::shown().size(), 1);
    const ShownMessage& m = MessageBox::shown().first();
    QCOMPARE(m.text, U("Файл ") + path + U(" существует. Переписать?"));
    QCOMPARE(m.caption, U("Внимание."));
    QCOMPARE(m.icon, Icon::Warning);
    QCOMPARE(m.buttons, MessageButtons::YesNo);
    // After No the old bytes remain, and the caption still shows no path: a chosen name becomes
    // current only once the file is written.
    QCOMPARE(fileBytes(path), QByteArray("old"));
    QCOMPARE(w.caption(), U("4. Блоки алгоритма*"));

    FileDialog::setNextFileName(path);
    MessageBox::setNextAnswer(MessageAnswer::Yes);
    w.click("Button_Save");
    QCOMPARE(fileBytes(path), vrl({byteLine(1)}));
    QCOMPARE(w.caption(), captionOf(path));
}

void WindowFile::secondSaveIsSilent() {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.vrl");
    Window w;
    addBytes(w, 1);
    FileDialog::setNextFileName(path);
    w.click("Button_Save");
    addBytes(w, 1);
    QCOMPARE(w.caption(), captionOf(path) + U("*"));
    // The first save has already used a dialog, so the count is compared with this value and not
    // with zero.
    const int dialogs = FileDialog::requests();
    w.click("Button_Save");
    QCOMPARE(FileDialog::requests(), dialogs);
    QVERIFY(MessageBox::shown().isEmpty());  // no overwrite question for the current file
    QCOMPARE(fileBytes(path), vrl({byteLine(1), byteLine(1)}));
    QCOMPARE(w.caption(), captionOf(path));
}

void WindowFile::cancelledDialogsChangeNothing() {
    Window w;
    addBytes(w, 2);
    w.click("Button_Save");  // scripted without a name: cancelled
    QCOMPARE(w.caption(), U("4. Блоки алгоритма*"));
    w.click("Button_Load");
    QCOMPARE(w.lines().size(), 2);
    QCOMPARE(w.caption(), U("4. Блоки алгоритма*"));
    // Both dialogs must really have opened; otherwise buttons that do nothing would pass this
    // test.
    QCOMPARE(FileDialog::requests(), 2);
    QVERIFY(MessageBox::shown().isEmpty());
}

void WindowFile::failedSaveChangesNothing() {
    QTemporaryDir dir;
    Window w;
    addBytes(w, 1);
    // The folders "missing/sub" don't exist, so the file can't be created there.
    FileDialog::setNextFileName(dir.filePath("missing/sub/a.vrl"));
    w.click("Button_Save");
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().caption, U("Ошибка!"));
    QCOMPARE(MessageBox::shown().first().icon, Icon::Error);
    QCOMPARE(w.caption(), U("4. Блоки алгоритма*"));
    // The failed path must not become the current file.
    QCOMPARE(w.group("GroupBox_Blocks")->property("Hint").toString(), QString());

    // The current file's folder disappears: the mark stays, the table too.
    QDir(dir.path()).mkdir("sub");
    const QString path = dir.filePath("sub/a.vrl");
    FileDialog::setNextFileName(path);
    // This save succeeds and makes sub/a.vrl current, so the later one goes straight to that path
    // without a dialog.
    w.click("Button_Save");
    addBytes(w, 1);
    QDir(dir.filePath("sub")).removeRecursively();
    // Drops the messages recorded so far, so that the count below covers just the save into the
    // removed folder.
    MessageBox::clearShown();
    w.click("Button_Save");
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(w.caption(), captionOf(path) + U("*"));
    QCOMPARE(w.lines().size(), 2);
}

void WindowFile::loadTolerantFile() {
    // The folder of the sample files comes from the environment; the test needs VERTULAN_TEST_DATA
    // to be set.
    const QString path = QString::fromLocal8Bit(qgetenv("VERTULAN_TEST_DATA")) + U("/win_loose.vrl");
    Window w;
    // These unsaved blocks are replaced without a question: the load button, unlike a drop on the
    // window, doesn't ask about changes.
    addBytes(w, 3);
    FileDialog::setNextFileName(path);
    w.click("Button_Load");
    QVERIFY2(MessageBox::shown().isEmpty(), qPrintable(w.messageTexts().join('|')));
    // Single semicolons, blanks, an empty line, LF or CR alone; a line shorter
    // than 10 characters ends the load.
    QCOMPARE(w.lines(), (QStringList{U("Signed Int;;;Фиксированное значение;;;100"),
                                     U("Word;;;Последовательный перебор;;;1;;;10;;;1"),
                                     U("Начало ЦИКЛа;;;(без метода);;;4"), U("Конец ЦИКЛа;;;(без метода);;;0")}));
    QCOMPARE(w.caption(), captionOf(path));
    QCOMPARE(w.group("GroupBox_Blocks")->property("Hint").toString(), path);
    QCOMPARE(w.edit("Edit_Name")->text(), U("win_loose"));
    // A load selects the first row and fills the panels from it, so the type, the method and the
    // value 100 below all come from the first record.
    QCOMPARE(w.form->currentRow(), 0);
    QVERIFY(w.radio("RadioButton_Signed_Int")->isChecked());
    QVERIFY(w.radio("RadioButton_Number")->isChecked());
    QCOMPARE(w.edit("Edit_Number")->text(), U("100"));
    QVERIFY(w.shown("Button_Save"));
}

void WindowFile::failedLoadLosesNothing() {
    QTemporaryDir dir;
    Window w;
    addBytes(w, 2);
    FileDialog::setNextFileName(dir.filePath("none.vrl"));
    w.click("Button_Load");
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().caption, U("Ошибка!"));
    // The file is missing, so the lines, the changed mark and the output name must all stay as
    // they were before the click.
    QCOMPARE(w.lines(), (QStringList{byteLine(1), byteLine(2)}));
    QCOMPARE(w.caption(), U("4. Блоки алгоритма*"));
    QCOMPARE(w.edit("Edit_Name")->text(), U("Out"));
}

void WindowFile::longSymbolStringArrivesWhole() {
    // Longer than a line edit takes by default: nothing may be cut on the way to the panels.
    QTemporaryDir dir;
    const QString path = dir.filePath("long.vrl");
    // QLineEdit holds 32767 characters by default, so 40000 would lose its tail if the limit
    // weren't raised.
    const QString symbols(40000, QLatin1Char('s'));
    writeFile(path, vrl({U("AnsiString;;;Строка символов;;;") + symbols + U(";;;2")}));
    Window w;
    FileDialog::setNextFileName(path);
    w.click("Button_Load");
    QCOMPARE(w.edit("Edit_Symbols")->text(), symbols);
    // Storing the selected row again sends the text back from the box to the table, which checks
    // the other direction too.
    w.click("RadioButton_Edit");
    w.click("Button_Block");
    QCOMPARE(w.lines(), QStringList{U("AnsiString;;;Строка символов;;;") + symbols + U(";;;2")});
}

void WindowFile::nameWithout1251StaysOutOfTheBox_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("Chinese") << U("数据");
    QTest::newRow("a title-case digraph") << U("ǅ");
    // The "x" alone could be written; the character after it takes two UTF-16 units, and the name
    // must be judged as a whole.
    QTest::newRow("beyond the basic plane") << U("x😀");
}

void WindowFile::nameWithout1251StaysOutOfTheBox() {
    // The file would be written as "??.bin" while the box showed the name:
    // the box keeps the name it had, and says why.
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name + U(".vrl"));
    writeFile(path, vrl({byteLine(7)}));
    Window w;
    // A typed name differs from the initial one, so the test can tell a kept name from a reset
    // one. All its letters exist in 1251.
    w.type("Edit_Name", U("Отчёт"));
    FileDialog::setNextFileName(path);
    w.click("Button_Load");
    // The name is the only thing refused: the algorithm itself loads, and the message is a warning
    // and not an error.
    QCOMPARE(w.lines(), QStringList{byteLine(7)});
    QCOMPARE(w.edit("Edit_Name")->text(), U("Отчёт"));
    QCOMPARE(MessageBox::shown().size(), 1);
    const ShownMessage& m = MessageBox::shown().first();
    QCOMPARE(m.caption, U("Внимание."));
    QCOMPARE(m.icon, Icon::Warning);
    QCOMPARE(m.text, U("Имя «") + name + U("» нельзя записать в кодировке Windows-1251: имя файла осталось «Отчёт»."));
    // The box refuses such characters typed after its name, too.
    Window::typeText(w.edit("Edit_Name"), U("😀é"));
    QCOMPARE(w.edit("Edit_Name")->text(), U("Отчёт"));
}

void WindowFile::unchangedBlockKeepsItsBytes() {
    // 0x98 has no character in 1251: a block stored again without an edit,
    // or with an edit beside that byte, keeps it.
    QTemporaryDir dir;
    const QString path = dir.filePath("a.vrl");
    // The byte 0x98 stands in a literal of its own, since "\x98b" would be read as one longer hex
    // escape. The CR LF at the end makes the record equal to what a save writes.
    const QByteArray record = toCore(U("AnsiString;;;Строка символов;;;a")).c_str() + QByteArray("\x98") + "b;;;2\r\n";
    writeFile(path, record);
    Window w;
    FileDialog::setNextFileName(path);
    w.click("Button_Load");
    w.click("RadioButton_Edit");
    w.click("Button_Block");
    // The loaded .vrl is the current file, so this save needs no dialog name.
    w.click("Button_Save");
    QCOMPARE(fileBytes(path), record);
    w.edit("Edit_Symbols")->setFocus();
    // Moves the cursor behind the last character without selecting, so the typed letter is added
    // after "b" and replaces nothing.
    w.edit("Edit_Symbols")->end(false);
    Window::typeText(w.edit("Edit_Symbols"), U("в"));
    w.click("Button_Block");
    w.click("Button_Save");
    // Only the end of the text differs: "b;;;2" becomes "bв;;;2" while 0x98 before it stays. The
    // replacement works on a copy because QByteArray::replace changes its object.
    QCOMPARE(fileBytes(path), QByteArray(record).replace("b;;;2", toCore(U("bв;;;2")).c_str()));
}

void WindowFile::zeroByteFileAndOtherExtensions() {
    QTemporaryDir dir;
    const QString empty = dir.filePath("empty.vrl");
    writeFile(empty, {});
    Window w;
    addBytes(w, 2);
    FileDialog::setNextFileName(empty);
    w.click("Button_Load");
    // An empty file gives one empty line, not an empty table: the expected list has one element.
    QCOMPARE(w.lines(), QStringList{QString()});
    QCOMPARE(w.caption(), captionOf(empty));
    // With nothing but that empty line the save button is hidden, although the file has become
    // current.
    QVERIFY(!w.shown("Button_Save"));

    // A file of another extension becomes current, but the next save asks for a
    // name; the base name drops the last four characters, after "/" or "\".
#ifdef Q_OS_WIN
    QVERIFY(QDir(dir.path()).mkdir("x"));  // "\\" separates folders here
#endif
    // On Linux the backslash is part of the file name, on Windows it separates a folder. Either
    // way "x\algo.txt" must give "algo": ".txt" goes, then all up to the backslash.
    const QString txt = dir.filePath(U("x\\algo.txt"));
    writeFile(txt, vrl({byteLine(9)}));
    FileDialog::setNextFileName(txt);
    w.click("Button_Load");
    QCOMPARE(w.edit("Edit_Name")->text(), U("algo"));
    QCOMPARE(w.caption(), captionOf(txt));
    const int dialogs = FileDialog::requests();
    w.click("Button_Save");  // cancelled dialog
    QCOMPARE(FileDialog::requests(), dialogs + 1);
}

// The answers are numbered the other way round than in the drop test: here 1 is Yes and 2 is No.
void WindowFile::closeQuestion_data() {
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<int>("answer");  // 0 none expected, 1 Yes, 2 No
    QTest::newRow("no changes: no question") << false << false << 0;
    QTest::newRow("new algorithm, No") << false << true << 2;
    QTest::newRow("new algorithm, Yes: the save dialog") << false << true << 1;
    QTest::newRow("file, No") << true << true << 2;
    QTest::newRow("file, Yes: saved") << true << true << 1;
}

void WindowFile::closeQuestion() {
    QFETCH(bool, fromFile);
    QFETCH(bool, changed);
    QFETCH(int, answer);
    QTemporaryDir dir;
    const QString path = dir.filePath("c.vrl");
    Window w;
    if (fromFile) {
        writeFile(path, vrl({byteLine(1)}));
        FileDialog::setNextFileName(path);
        w.click("Button_Load");
    }
    if (changed) addBytes(w, 1);
    // The spy must exist before close() is called, since it counts only signals sent after it was
    // connected.
    QSignalSpy queried(w.form.get(), &TForm_Main::closeQueried);
    if (answer) MessageBox::setNextAnswer(answer == 1 ? MessageAnswer::Yes : MessageAnswer::No);
    const int dialogs = FileDialog::requests();
    QVERIFY(w.form->close());  // never refused
    QCOMPARE(queried.count(), 1);
    QVERIFY(!w.form->isVisible());
    if (!answer) {
        QVERIFY(MessageBox::shown().isEmpty());
        return;
    }
    QCOMPARE(MessageBox::shown().size(), 1);
    const ShownMessage& m = MessageBox::shown().first();
    // A new algorithm has no path, so its question ends in a blank and "?" with no name between
    // them.
    QCOMPARE(m.text, U("Сохранить изменения в файле ") + (fromFile ? path : QString()) + U("?"));
    QCOMPARE(m.caption, U("Внимание."));
    QCOMPARE(m.icon, Icon::Warning);
    QCOMPARE(m.buttons, MessageButtons::YesNo);
    const bool saved = answer == 1;
    // Only Yes for a new algorithm opens a dialog. No name is scripted for it, so it is cancelled,
    // and the window has closed all the same.
    QCOMPARE(FileDialog::requests(), dialogs + (saved && !fromFile ? 1 : 0));
    if (fromFile)
        QCOMPARE(fileBytes(path), saved ? vrl({byteLine(1), byteLine(1)}) : vrl({byteLine(1)}));
}

void WindowFile::lineBreaksBecomeBlanks_data() {
    // However a line break gets into an edit box, the box holds one line: each
    // CR LF, CR or LF becomes one blank.
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("held");
    const QList<QPair<const char*, QString>> breaks = {{"LF", "ab\ncd"}, {"CR", "ab\rcd"}, {"CR LF", "ab\r\ncd"}};
    for (const char* box : {"Edit_Symbols", "Edit_Name", "Edit_Extension"})
        for (const auto& [kind, text] : breaks)
            QTest::addRow("%s, paste, %s", box, kind) << box << "paste" << text << "ab cd";
    // The other ways in are tried on one box only; pasting is tried on all three.
    for (const char* how : {"drop", "input method", "program"})
        for (const auto& [kind, text] : breaks)
            QTest::addRow("Edit_Symbols, %s, %s", how, kind) << "Edit_Symbols" << how << text << "ab cd";
    // Each CR LF pair counts once, so the two pairs after "a" give two blanks and the last LF
    // gives one: "a  b ". Blanks at the end aren't trimmed.
    QTest::newRow("two lines of two breaks") << "Edit_Name" << "paste" << U("a\r\n\r\nb\n") << U("a  b ");
}

void WindowFile::lineBreaksBecomeBlanks() {
    QFETCH(QString, box);
    QFETCH(QString, how);
    QFETCH(QString, text);
    QFETCH(QString, held);
    Window w;
    w.click("RadioButton_String");
    QLineEdit* edit = w.edit(box.toLatin1().constData());
    // Empties the box first, because the final check compares its whole text.
    edit->setText(QString());
    edit->setFocus();
    if (how == "paste") {
        QGuiApplication::clipboard()->setText(text);
        // If the clipboard itself changed the break, the paste would prove nothing, so this is
        // checked first.
        QCOMPARE(QGuiApplication::clipboard()->text(), text);  // the platform's clipboard holds the break
        QTest::keySequence(edit, QKeySequence::Paste);
    } else if (how == "drop") {
        QMimeData mime;
        mime.setText(text);
        const QPointF at(5, edit->height() / 2);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit, &enter);
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit, &drop);
    } else if (how == "input method") {
        // An input method delivers its text as a commit string in one event and not as key
        // presses, so it takes a path of its own into the box.
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(edit, &commit);
    } else {
        edit->setText(text);  // as the settings file's value is put in
    }
    QCOMPARE(edit->text(), held);
}

void WindowFile::pastedLineBreakNeverReachesTheFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath("paste.vrl");
    Window w;
    w.click("RadioButton_String");
    w.click("RadioButton_Symbols");
    QGuiApplication::clipboard()->setText("ab\r\ncd");
    QLineEdit* symbols = w.edit("Edit_Symbols");
    symbols->setFocus();
    QTest::keySequence(symbols, QKeySequence::Paste);
    w.edit("Edit_Symbols_Count")->setText("2");
    w.click("Button_Block");
    // A second record follows, so a break left inside the first would shift the lines and show up
    // when the file is loaded again.
    w.block("RadioButton_BYTE", "RadioButton_Number", {{"Edit_Number", "7"}});
    FileDialog::setNextFileName(path);
    w.click("Button_Save");
    const QStringList lines{U("String;;;Строка символов;;;ab cd;;;2"), byteLine(7)};
    QCOMPARE(fileBytes(path), vrl(lines));
    // The save used up the first name, so the load dialog needs it once more.
    FileDialog::setNextFileName(path);
    w.click("Button_Load");
    QCOMPARE(w.lines(), lines);
    QVERIFY2(MessageBox::shown().isEmpty(), qPrintable(w.messageTexts().join('|')));
}

void WindowFile::openDialogTakesAMissingName() {
    // The real open dialog: a name of no file is taken, and the program says
    // what is wrong with it.
    QTemporaryDir dir;
    const QString path = dir.filePath("none.vrl");
    Window w;
    // One unsaved block, which must survive the failed load.
    addBytes(w, 1);
#ifdef Q_OS_WIN
    QSKIP("Windows' own file dialog has no box a test can type into");
#endif
    FileDialog::setScripted(false);
    bool typed = false;
    // The click below blocks while the dialog is open, so the typing is queued beforehand and runs
    // in the dialog's own event loop. The captured locals stay alive because the click returns
    // before the test ends.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* name = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
        if (!name) return;
        typed = true;
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    });
    // Closes whatever modal window is open every three seconds, so a dialog that got no name can't
    // hang the test.
    QTimer rescue;
    connect(&rescue, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    rescue.start(3000);
    w.click("Button_Load");
    // Without this, a dialog whose name box wasn't found would be noticed only through the missing
    // message.
    QVERIFY(typed);
    QCOMPARE(w.messageTexts(), QStringList{U("Файл алгоритма ") + path +
                                           U(" не открылся: его нет или это не файл. Алгоритм не изменён.")});
    QCOMPARE(w.lines(), QStringList{byteLine(1)});
}

void WindowFile::openDialogShowsItsColumnsWhole() {
#ifdef Q_OS_WIN
    QSKIP("Windows' own file dialog sizes its columns itself");
#endif
    // At its first size the size, type and date of every file read whole. The
    // dialog keeps its column widths in Qt's own settings: a first one has none.
    QTemporaryDir config;
    // Must come before the dialog is created: the path applies to QSettings objects made
    // afterwards, and the empty folder holds no saved column widths.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    QTemporaryDir dir;
    // The long name makes the name column compete with the others for room.
    for (const char* name : {"a.vrl", "telemetry_frames.vrl", "b.vrl"}) writeFile(dir.filePath(name), QByteArray(500, 'x'));
    Window w;
    FileDialog::reset();  // the real dialog
    QStringList cut;
    int rows = 0;
    // Filled in while the dialog is open, since it is gone by the time the checks run.
    QRect dialogPlace, screen;
    // Polls until the dialog has listed all three files, because its model fills in the
    // background. It is a std::function so that it can call itself. 100 tries 50 ms apart allow
    // about five seconds, then the dialog is closed.
    std::function<void(int)> inspect = [&](int triesLeft) {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog && QDir(dialog->directory()) != QDir(dir.path())) dialog->setDirectory(dir.path());
        auto* files = dialog ? dialog->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
        const QModelIndex root = files ? files->rootIndex() : QModelIndex();
        if (!files || files->model()->rowCount(root) < 3) {
            // The counter is captured by value: as a parameter it is gone when the timer fires,
            // while the rest belongs to the test function, which is still running.
            if (triesLeft > 0) QTimer::singleShot(50, [&, triesLeft] { inspect(triesLeft - 1); });
            else if (dialog) dialog->reject();
            return;
        }
        // Lets pending layout work finish before widths are measured.
        QCoreApplication::processEvents();
        rows = files->model()->rowCount(root);
        // Columns start at 1, so the name column isn't measured.
        for (int r = 0; r < rows; ++r)
            for (int c = 1; c < files->model()->columnCount(root); ++c) {
                const QModelIndex index = files->model()->index(r, c, root);
                QStyleOptionViewItem option;
                option.initFrom(files);
                // The delegate's size hint is the width the whole text needs. A text that needs
                // 120 pixels in a column of 100 would be shown shortened and is recorded.
                if (files->itemDelegateForIndex(index)->sizeHint(option, index).width() > files->columnWidth(c))
                    cut << index.data().toString();
            }
        dialogPlace = dialog->frameGeometry();
        screen = dialog->screen()->availableGeometry();
        // Closing without a choice makes getOpenFileName return the empty string that the test
        // expects.
        dialog->reject();
    };
    QTimer::singleShot(0, [&] { inspect(100); });
    QCOMPARE(FileDialog::getOpenFileName(w.form.get(), algorithmFileFilter(), U("Загрузить алгоритм")), QString());
    // Shows that the inspection really ran; with no rows seen, the list of cut texts would be
    // empty and prove nothing.
    QCOMPARE(rows, 3);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(U(", "))));
    // Room for the columns must not be won by making the dialog wider than the screen.
    QVERIFY(dialogPlace.width() <= screen.width());
}

void WindowFile::markAndPathKeptApart_data() {
    // Names a Linux file may have: a "*" in the path is no modified mark, a "("
    // no sign of a current file, and "&" no shortcut key of the caption.
    QTest::addColumn<QString>("name");
#ifndef Q_OS_WIN  // no "*" in a Windows name
    QTest::newRow("star inside") << "a*b.vrl";
    QTest::newRow("star at the end") << "ab.vrl*";
#endif
    QTest::newRow("parentheses") << "(x).vrl";
    QTest::newRow("ampersand") << "a&b.vrl";
}

void WindowFile::markAndPathKeptApart() {
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    writeFile(path, vrl({byteLine(1)}));
    // The caption doubles each "&" so that it is drawn as a character: "a&b.vrl" shows as
    // "a&&b.vrl". The parameter is a copy because replace changes it in place.
    const auto shown = [](QString caption) { return caption.replace(U("&"), U("&&")); };
    Window w;
    FileDialog::setNextFileName(path);
    w.click("Button_Load");
    QCOMPARE(w.caption(), shown(captionOf(path)));
    addBytes(w, 1);
    QCOMPARE(w.caption(), shown(captionOf(path)) + U("*"));
    // No dialog name is scripted, so the save must go to the current path itself, whatever
    // characters it holds.
    w.click("Button_Save");
    QCOMPARE(fileBytes(path), vrl({byteLine(1), byteLine(1)}));
    QCOMPARE(w.caption(), shown(captionOf(path)));
    QCOMPARE(w.group("GroupBox_Blocks")->property("Hint").toString(), path);
    w.click("Button_Clear");  // not confirmed: nothing changes
    MessageBox::setNextAnswer(MessageAnswer::Yes);
    w.click("Button_Clear");
    // Clearing empties the table but keeps the current file, so the path stays in the caption and
    // the mark is added.
    QCOMPARE(w.caption(), shown(captionOf(path)) + U("*"));
    MessageBox::clearShown();
    // The cleared table counts as an unsaved change, so closing asks. The question gives the plain
    // path, with "&" not doubled and no mark added.
    QVERIFY(w.form->close());
    QCOMPARE(w.messageTexts(), QStringList{U("Сохранить изменения в файле ") + path + U("?")});
}

QTEST_MAIN(WindowFile)
#include "test_window_file.moc"
