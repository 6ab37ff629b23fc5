// Files dropped on the window: a .vrl is loaded as "Загрузить алгоритм" loads
// it, after the question about unsaved changes; other files are refused.
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include "window_fixture.h"

using namespace vertulan;
using namespace vertulan::test;

namespace {

// A file that can't be opened reads as "<missing>", so it never compares equal to an empty file.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

// One record in Windows-1251 bytes, which the window shows as "Word;;;Фиксированное значение;;;5".
// A \x escape takes all hex digits that follow it, so the text after each one must begin with a
// backslash, blank or semicolon.
const QByteArray kDropped = "Word;;;\xD4\xE8\xEA\xF1\xE8\xF0\xEE\xE2\xE0\xED\xED\xEE\xE5 \xE7\xED\xE0\xF7\xE5\xED\xE8\xE5;;;5\r\n";

// Drags `paths` over `target` and drops them there; true when the drag was accepted.
bool drop(QWidget* target, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths) urls.append(QUrl::fromLocalFile(p));
    data.setUrls(urls);
    data.setText(paths.join('\n'));  // as file managers offer it too
    const QPoint at(target->width() / 2, target->height() / 2);
    // The enter event must go first: Qt passes a drop on to the widget that accepted the drag.
    // Both events point to `data`, which outlives them because sendEvent returns only after
    // handling.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

}  // namespace

class WindowDrop : public QObject {
    Q_OBJECT
private slots:
    void droppedAlgorithmIsLoaded_data();
    void droppedAlgorithmIsLoaded();
    void otherFilesAreRefused();
};

void WindowDrop::droppedAlgorithmIsLoaded_data() {
    QTest::addColumn<bool>("onEditBox");
    QTest::addColumn<int>("before");  // 0 nothing, 1 a new unsaved block, 2 a loaded file changed
    QTest::addColumn<int>("answer");  // to the save question: 0 none asked, 1 No, 2 Yes
    // Whether the save dialog is given a name; without one it counts as cancelled.
    QTest::addColumn<bool>("dialogNamesFile");
    QTest::addColumn<bool>("loaded");
    QTest::newRow("empty window") << false << 0 << 0 << false << true;
    // The drag also carries the path as text, which a line edit could insert by itself. The box
    // must end up with the loaded file's base name instead.
    QTest::newRow("on an edit box") << true << 0 << 0 << false << true;
    QTest::newRow("changes given up") << false << 1 << 1 << false << true;
    QTest::newRow("changes saved to their file") << false << 2 << 2 << false << true;
    QTest::newRow("changes saved through the dialog") << false << 1 << 2 << true << true;
    // Yes followed by a cancelled dialog saves nothing, so the load is given up and the unsaved
    // block stays.
    QTest::newRow("save dialog closed: changes kept") << false << 1 << 2 << false << false;
}

void WindowDrop::droppedAlgorithmIsLoaded() {
    QFETCH(bool, onEditBox);
    QFETCH(int, before);
    QFETCH(int, answer);
    QFETCH(bool, dialogNamesFile);
    QFETCH(bool, loaded);
    QTemporaryDir dir;
    // The capital extension must be recognised too, and the name box gets "Кадры" without it.
    const QString dropped = dir.filePath("Кадры.VRL");
    writeFile(dropped, kDropped);
    const QString earlier = dir.filePath("earlier.vrl");
    const QByteArray earlierBytes = "Bool;;;\xD4\xE8\xEA\xF1\xE8\xF0\xEE\xE2\xE0\xED\xED\xEE\xE5 \xE7\xED\xE0\xF7\xE5\xED\xE8\xE5;;;1\r\n";
    writeFile(earlier, earlierBytes);

    Window w;
    if (before == 2) {
        FileDialog::setNextFileName(earlier);
        w.click("Button_Load");
        QCOMPARE(w.lines().size(), 1);
    }
    // With `before` 2 this makes a second line after the loaded one, and the caption gains its
    // star.
    if (before != 0) w.block("RadioButton_BYTE", "RadioButton_Number", {{"Edit_Number", "9"}});
    QCOMPARE(w.caption().contains('*'), before != 0);
    const QStringList linesBefore = w.lines();
    if (answer == 1) MessageBox::setNextAnswer(MessageAnswer::No);
    if (answer == 2) MessageBox::setNextAnswer(MessageAnswer::Yes);
    // The path is built for each row, so the last check also proves that no file appears where
    // none was asked for.
    const QString savedThroughDialog = dir.filePath("saved.vrl");
    if (dialogNamesFile) FileDialog::setNextFileName(savedThroughDialog);

    // Acceptance says nothing about loading: the row that keeps its changes must accept the drop
    // as well.
    QVERIFY(drop(onEditBox ? static_cast<QWidget*>(w.edit("Edit_Name")) : w.form.get(), {dropped}));
    if (loaded) {
        QTRY_COMPARE(w.lines(), QStringList{U("Word;;;Фиксированное значение;;;5")});
        QCOMPARE(w.caption(), U("4. Блоки алгоритма (") + dropped + U(")"));
        QCOMPARE(w.edit("Edit_Name")->text(), U("Кадры"));
    } else {
        // The load may run after the drop event returns, so events get 50 ms before the test
        // checks that nothing changed.
        QTest::qWait(50);
        QCOMPARE(w.lines(), linesBefore);
        QVERIFY(w.caption().endsWith('*'));
    }
    const QList<ShownMessage>& shown = MessageBox::shown();
    // Answer 0 expects no question at all, the other answers exactly one.
    QCOMPARE(shown.size(), answer == 0 ? 0 : 1);
    if (answer != 0) {
        QCOMPARE(shown[0].buttons, MessageButtons::YesNo);
        QVERIFY(shown[0].text.startsWith(U("Сохранить изменения в файле ")));
    }
    // What the save question kept.
    if (before == 2)
        QCOMPARE(fileBytes(earlier), answer == 2 ? earlierBytes + "Byte;;;\xD4\xE8\xEA\xF1\xE8\xF0\xEE\xE2\xE0\xED\xED\xEE\xE5 \xE7\xED\xE0\xF7\xE5\xED\xE8\xE5;;;9\r\n"
                                                 : earlierBytes);
    QCOMPARE(QFile::exists(savedThroughDialog), dialogNamesFile);
}

void WindowDrop::otherFilesAreRefused() {
    QTemporaryDir dir;
    const QString text = dir.filePath("notes.txt");
    writeFile(text, "Word;;;x;;;5\r\n");
    Window w;
    QVERIFY(!drop(w.form.get(), {text}));
    // A drag without any file is refused as well.
    QVERIFY(!drop(w.form.get(), {}));
    // Of several files the first .vrl is taken.
    const QString vrl = dir.filePath("a.vrl");
    writeFile(vrl, kDropped);
    // The text file comes first, so taking simply the first path would fail here.
    QVERIFY(drop(w.form.get(), {text, vrl}));
    QTRY_COMPARE(w.lines().size(), 1);
    QVERIFY(MessageBox::shown().isEmpty());
}

QTEST_MAIN(WindowDrop)
#include "test_window_drop.moc"
