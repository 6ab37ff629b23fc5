// The block command with its refusals, the table edits with the current row and
// the modified mark, the block list and its navigation, panels <-> records.
#include <QCheckBox>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>

#include "algorithm/block_table.h"
#include "core/number_text.h"
#include "window_fixture.h"

using namespace vertulan;
using namespace vertulan::test;

using Texts = QList<QPair<QString, QString>>;

namespace {

// Widget names travel through the tables as QString, while the fixture's lookups take a const
// char*. Use constData() of the result only within the same call: the temporary array is gone when
// that statement ends.
QByteArray latin(const QString& s) { return s.toLatin1(); }

// The stored record of a fixed-value Byte block: type, method and value joined by ";;;". Row r
// after addBytes() is byteLine of r + 1.
QString byteLine(const QString& v) { return U("Byte;;;Фиксированное значение;;;") + v; }
// The block that edits() writes. Its type differs from the Byte rows of addBytes(), so its place
// in the list is plain; the type, method and 7 set in edits() have to match it.
const QString kX = U("Word;;;Фиксированное значение;;;7");

// Blocks "Byte fixed 1", "Byte fixed 2", ... added one after another.
void addBytes(const Window& w, int count) {
    // Counted from 1, so that row r holds the value r + 1 and the rows can be told apart after a
    // move or a delete. A count of 0 leaves the table empty, which some data rows use.
    for (int i = 1; i <= count; ++i)
        w.block("RadioButton_BYTE", "RadioButton_Number", {{"Edit_Number", QString::number(i)}});
}

// Goes through the position field, so the row counts from 0 and the form's own handling of that
// field does the move. A QLineEdit set to the text it already holds signals no change; tests that
// want a block loaded afresh therefore pick another row first, as records() does with 0 and then
// 1.
void pick(const Window& w, int row) { w.edit("Edit_Position")->setText(QString::number(row)); }

// An algorithm file of the given lines (CR LF, 1251) loaded through the dialog.
void loadLines(const Window& w, const QTemporaryDir& dir, const QStringList& lines, const char* name = "algo.vrl") {
    // The name matters to callers that check the caption: modifiedMark() builds the same path from
    // the default "algo.vrl".
    const QString path = dir.filePath(QLatin1String(name));
    QFile f(path);
    // Opened without QIODevice::Text, so the CR LF written below reaches the disk unchanged on
    // each platform. A failure ends the program, since a QVERIFY in a helper would return from the
    // helper only and let the test go on.
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    for (const QString& l : lines) {
        // The last line gets its CR LF too, so the file ends with a line end and not in the middle
        // of a record.
        const std::string bytes = toCore(l) + "\r\n";
        f.write(bytes.data(), qint64(bytes.size()));
    }
    // Closed before the load: until then part of the text may still sit in the buffer of QFile,
    // and the window opens the path on its own.
    f.close();
    // The answer of the file dialog has to be set before the click, because the click runs the
    // load to its end and the callers check the result right after it.
    FileDialog::setNextFileName(path);
    w.click("Button_Load");
}

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is no test of its own: it fills
// the table for the slot of the same name, which then runs once for each row. Each test builds a
// new Window, so no blocks pass from one test to the next.
class WindowBlocks : public QObject {
    Q_OBJECT
private slots:
    void blockCommand_data();
    void blockCommand();
    void conversionFailureCountsAsMinusOne();
    void deleteNeedsNoTypeOrMethod();
    void actionChoiceSwitchesPanels();
    void edits_data();
    void edits();
    void modifiedMark();
    void clearAsksFirst();
    void byteOrderOfTheBlock();
    void bitFieldChoice_data();
    void bitFieldChoice();
    void bitFieldBlocks();
    void listControlsByPosition_data();
    void listControlsByPosition();
    void positionFieldMovesThePick();
    void cycleEndChoiceFollowsOpenCycles();
    void pickLoadsBlockAndTakesFocus();
    void pointerMovesFocusAndColour();
    void toolTipShowsMarkupAsTyped_data();
    void toolTipShowsMarkupAsTyped();
    void rebuildAtRowZeroKeepsPanels();
    void records_data();
    void records();
    void counterRecordReadsAsShown_data();
    void counterRecordReadsAsShown();
    void numbersReadAsShown_data();
    void numbersReadAsShown();
    void loadedNumbersShowWhatTheRunReads_data();
    void loadedNumbersShowWhatTheRunReads();
    void incompleteRecordIsReportedOnce();
    void incompleteRecordOnlyForTheShownBlock();
    void fullTable();
};

// One row is one press of the block button. A refused row gives the message and leaves the line
// empty; an accepted row does the reverse. blockCommand() chooses its checks by whether the
// message is empty.
void WindowBlocks::blockCommand_data() {
    QTest::addColumn<QString>("type");    // "" = none checked
    QTest::addColumn<QString>("method");  // "" = none
    QTest::addColumn<QString>("action");  // "" = none checked
    QTest::addColumn<Texts>("texts");
    QTest::addColumn<QString>("message");  // "" = accepted
    QTest::addColumn<QString>("line");     // the stored line when accepted
    const Texts iter = {};
    // The three texts of an iteration in the order begin, end, step, which is also their order in
    // the stored record.
    auto it = [](const char* b, const char* e, const char* s) {
        return Texts{{"Edit_Iteration_Begin", b}, {"Edit_Iteration_End", e}, {"Edit_Iteration_Step", s}};
    };
    // Shared by the two rows whose step leads away from the end: 10 to 1 with step 1, and 1 to 10
    // with step -1.
    const QString direction = U("Неверная комбинация перебора (возможно, шаг имеет неверный знак). Обработка блока "
                                "отменена.");
    QTest::newRow("no type") << "" << "RadioButton_Number" << "RadioButton_Add" << Texts{}
                             << U("Тип данных не выбран. Обработка блока отменена.") << "";
    QTest::newRow("no method") << "RadioButton_BYTE" << "" << "RadioButton_Add" << Texts{}
                               << U("Метод заполнения не выбран. Обработка блока отменена.") << "";
    QTest::newRow("no action") << "RadioButton_BYTE" << "RadioButton_Number" << "" << Texts{}
                               << U("Способ обработки блока не выбран. Обработка блока отменена.") << "";
    // All three choices are missing, yet just the type's message is expected. This fixes the order
    // of the checks together with the three rows above, where one choice is missing at a time.
    QTest::newRow("type before method before action") << "" << "" << "" << Texts{}
                                                      << U("Тип данных не выбран. Обработка блока отменена.") << "";
    // The step of 0 is unusable as well, but the equal bounds have to be reported first and alone.
    QTest::newRow("equal bounds first") << "RadioButton_Signed_Int" << "RadioButton_Iteration" << "RadioButton_Add"
                                        << it("5", "5", "0")
                                        << U("Начальное и конечное число равны. Обработка блока отменена.") << "";
    QTest::newRow("10 to 1 step 1") << "RadioButton_Signed_Int" << "RadioButton_Iteration" << "RadioButton_Add"
                                    << it("10", "1", "1") << direction << "";
    QTest::newRow("1 to 10 step -1") << "RadioButton_Signed_Int" << "RadioButton_Iteration" << "RadioButton_Add"
                                     << it("1", "10", "-1") << direction << "";
    // The same bounds as the refused row before it, with the sign of the step turned: direction
    // alone decides between refusal and acceptance.
    QTest::newRow("1 to 10 step 1") << "RadioButton_Signed_Int" << "RadioButton_Iteration" << "RadioButton_Add"
                                    << it("1", "10", "1") << ""
                                    << U("Signed Int;;;Последовательный перебор;;;1;;;10;;;1");
    QTest::newRow("10 to 1 step -1") << "RadioButton_Signed_Int" << "RadioButton_Iteration" << "RadioButton_Add"
                                     << it("10", "1", "-1") << ""
                                     << U("Signed Int;;;Последовательный перебор;;;10;;;1;;;-1");
    QTest::newRow("empty symbols") << "RadioButton_String" << "RadioButton_Symbols" << "RadioButton_Add"
                                   << Texts{{"Edit_Symbols", ""}}
                                   << U("Символ/строка пустая. Обработка блока отменена.") << "";
    // "ab;;;cd" also contains a single ';', so this row passes only while the test for the whole
    // separator comes before the test for one semicolon.
    QTest::newRow("separator in symbols")
        << "RadioButton_String" << "RadioButton_Symbols" << "RadioButton_Add" << Texts{{"Edit_Symbols", "ab;;;cd"}}
        << U("Символ/строка содержит в себе сепаратор (;;;). Обработка блока отменена.") << "";
    QTest::newRow("one semicolon in symbols")
        << "RadioButton_AnsiString" << "RadioButton_Symbols" << "RadioButton_Add" << Texts{{"Edit_Symbols", "a;b"}}
        << U("Символ/строка содержит в себе символ ';'. Обработка блока отменена.") << "";
    // Two semicolons are not the separator, so the message about the single character is the right
    // one here.
    QTest::newRow("two semicolons in symbols")
        << "RadioButton_AnsiString" << "RadioButton_Symbols" << "RadioButton_Add" << Texts{{"Edit_Symbols", ";;x"}}
        << U("Символ/строка содержит в себе символ ';'. Обработка блока отменена.") << "";
    // A blank counts as text, not as empty, and has to survive between the separators: ";;; ;;;2".
    QTest::newRow("one blank passes") << "RadioButton_String" << "RadioButton_Symbols" << "RadioButton_Add"
                                      << Texts{{"Edit_Symbols", " "}, {"Edit_Symbols_Count", "2"}} << ""
                                      << U("String;;;Строка символов;;; ;;;2");
    // A cycle block has no fill method. The empty method is accepted for it, and the record
    // carries a fixed text in the method's place so that the count 4 stays the third piece.
    QTest::newRow("cycle begin needs no method") << "RadioButton_Cycle_Begin" << "" << "RadioButton_Add_End"
                                                 << Texts{{"Edit_Cycle", "4"}} << ""
                                                 << U("Начало ЦИКЛа;;;(без метода);;;4");
    QTest::newRow("random") << "RadioButton_Double" << "RadioButton_Random" << "RadioButton_Add_Begin"
                            << Texts{{"Edit_Random", "10"}} << "" << U("Double;;;Произвольно чисел/символов;;;10");
    QTest::newRow("NULL random") << "RadioButton_NULL" << "RadioButton_Random" << "RadioButton_Add"
                                 << Texts{{"Edit_Random", "1"}} << ""
                                 << U("NULL-терминатор (1Б);;;Произвольно чисел/символов;;;1");
    // Start and step of a counter, in the order of the record.
    const auto counter = [](const char* start, const char* step) {
        return Texts{{"Edit_Counter_Begin", start}, {"Edit_Counter_Step", step}};
    };
    const QString whole = U("Начало и шаг счётчика должны быть целыми числами для целого типа данных. Обработка "
                            "блока отменена.");
    // Only the start and the step are checked, not where the counter gets to: 250 with step 1 is
    // accepted although the seventh value would be 256, beyond a byte.
    QTest::newRow("counter of an integer type") << "RadioButton_BYTE" << "RadioButton_Counter" << "RadioButton_Add"
                                                << counter("250", "1") << "" << U("Byte;;;Счётчик;;;250;;;1");
    // The comma is read as a decimal point, so "0,5" is a half and is refused for a whole-number
    // type. It is neither cut to 0 nor taken as 05.
    QTest::newRow("integer counter, fractional step") << "RadioButton_Signed_Int" << "RadioButton_Counter"
                                                      << "RadioButton_Add" << counter("0", "0,5") << whole << "";
    QTest::newRow("integer counter, fractional start") << "RadioButton_WORD" << "RadioButton_Counter"
                                                       << "RadioButton_Add" << counter("1.5", "1") << whole << "";
    // A comma typed in the box becomes a point in the record, "1,5" to "1.5", while a number typed
    // with a point stays as it is.
    QTest::newRow("floating counter, fractions") << "RadioButton_Float" << "RadioButton_Counter"
                                                 << "RadioButton_Add_End" << counter("1,5", "-0.25") << ""
                                                 << U("Float;;;Счётчик;;;1.5;;;-0.25");
    Q_UNUSED(iter);
}

// Presses the block button once with the row's choices and texts. Type, method and texts are set
// in that order because choosing another type resets the fill panel and would undo what was set
// there before.
void WindowBlocks::blockCommand() {
    QFETCH(QString, type);
    QFETCH(QString, method);
    QFETCH(QString, action);
    QFETCH(Texts, texts);
    QFETCH(QString, message);
    QFETCH(QString, line);
    Window w;
    // Qt ignores setChecked(false) on the checked button of an exclusive group, so the form's own
    // helper is needed to leave the group without a choice.
    if (type.isEmpty())
        TForm_Main::setRadioChecked(w.radio("RadioButton_Signed_Int"), false);
    else
        w.click(latin(type).constData());
    if (!method.isEmpty()) w.click(latin(method).constData());
    if (action.isEmpty())
        TForm_Main::setRadioChecked(w.radio("RadioButton_Add"), false);
    else
        w.radio(latin(action).constData())->setChecked(true);
    for (const auto& [name, text] : texts) w.edit(latin(name).constData())->setText(text);
    w.click("Button_Block");
    if (message.isEmpty()) {
        // The texts of unexpected messages go into the failure output, which otherwise would tell
        // only that the list was not empty.
        QVERIFY2(MessageBox::shown().isEmpty(), qPrintable(w.messageTexts().join('|')));
        QCOMPARE(w.lines(), QStringList{line});
        QCOMPARE(w.caption(), U("4. Блоки алгоритма*"));
    } else {
        QCOMPARE(MessageBox::shown().size(), 1);
        const ShownMessage& m = MessageBox::shown().first();
        QCOMPARE(m.text, message);
        QCOMPARE(m.caption, U("Ошибка!"));
        QCOMPARE(m.icon, Icon::Error);
        QCOMPARE(m.buttons, MessageButtons::Ok);
        // An empty table reads back as one empty line and not as an empty list, hence the list
        // with one empty string. A refused block must leave both the table and the unmarked
        // caption as they were.
        QCOMPARE(w.lines(), QStringList{QString()});
        QCOMPARE(w.caption(), U("4. Блоки алгоритма"));
    }
}

// A text that cannot be converted is reported and then counts as -1. Here the begin "abc" becomes
// -1 and meets the end -1, so the check for equal bounds fires as a second message.
void WindowBlocks::conversionFailureCountsAsMinusOne() {
    Window w;
    w.click("RadioButton_Signed_Int");
    w.click("RadioButton_Iteration");
    // A text the live check would refuse arrives while the window is disabled.
    w.form->setEnabled(false);
    w.edit("Edit_Iteration_Begin")->setText("abc");
    w.edit("Edit_Iteration_End")->setText("-1");
    w.form->setEnabled(true);
    // Drops whatever was shown while the boxes were being filled, so that only the messages of the
    // command itself are compared below.
    MessageBox::clearShown();
    w.form->Button_BlockClick();
    // The order matters: the conversion complains while the numbers are read, before the bounds
    // can be compared.
    QCOMPARE(w.messageTexts(), (QStringList{fromCore(notANumberMessage("abc").text),
                                            U("Начальное и конечное число равны. Обработка блока отменена.")}));
    QCOMPARE(w.lines(), QStringList{QString()});
}

// With Delete chosen, the checks for a type and a method must not run: the panel has no type at
// all, and the block still goes.
void WindowBlocks::deleteNeedsNoTypeOrMethod() {
    Window w;
    addBytes(w, 2);
    pick(w, 0);
    w.click("RadioButton_Delete");
    TForm_Main::setRadioChecked(w.radio("RadioButton_BYTE"), false);
    // Makes sure that the type really is unchosen. Otherwise the deletion below would prove
    // nothing.
    QCOMPARE(w.form->asGet_Type(), std::string());
    w.click("Button_Block");
    QVERIFY(MessageBox::shown().isEmpty());
    QCOMPARE(w.lines(), QStringList{byteLine("2")});
}

// Delete needs neither a type nor a fill, so both groups disappear with it. On the way back the
// fill group depends on the type chosen in the meantime.
void WindowBlocks::actionChoiceSwitchesPanels() {
    Window w;
    addBytes(w, 1);
    w.click("RadioButton_Delete");
    QVERIFY(!w.shown("GroupBox_Types"));
    QVERIFY(!w.shown("GroupBox_Fills"));
    // A type chosen while deleting leaves the fill panel as it is.
    w.form->vSet_Type(toCore(U("Double")));
    QVERIFY(!w.shown("GroupBox_Fills"));
    // The type set during the deletion, Double, has fill methods, so leaving Delete brings both
    // groups back.
    w.click("RadioButton_Edit");
    QVERIFY(w.shown("GroupBox_Types"));
    QVERIFY(w.shown("GroupBox_Fills"));
    // The cycle type is chosen before Delete so that the return to Add has to consult the type and
    // not simply show both groups again.
    w.click("RadioButton_Cycle_Begin");
    w.click("RadioButton_Delete");
    w.click("RadioButton_Add");
    QVERIFY(w.shown("GroupBox_Types"));
    QVERIFY(!w.shown("GroupBox_Fills"));  // stays hidden for a cycle type
}

// Each row starts from the blocks 1 .. n of addBytes(), picks a row, runs one operation and names
// the table and the current row expected afterwards. The current row follows an added or moved
// block.
void WindowBlocks::edits_data() {
    QTest::addColumn<int>("blocks");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("currentAfter");
    const QString a = byteLine("1"), b = byteLine("2"), c = byteLine("3");
    QTest::newRow("add after A of A,B") << 2 << 0 << "RadioButton_Add" << QStringList{a, kX, b} << 1;
    QTest::newRow("add after the last") << 2 << 1 << "RadioButton_Add" << QStringList{a, b, kX} << 2;
    QTest::newRow("add at the beginning") << 2 << 1 << "RadioButton_Add_Begin" << QStringList{kX, a, b} << 0;
    QTest::newRow("add at the end") << 2 << 0 << "RadioButton_Add_End" << QStringList{a, b, kX} << 2;
    // In an empty table there is nothing to insert behind, so the new block lands on row 0 and not
    // on row 1.
    QTest::newRow("add to an empty table") << 0 << 0 << "RadioButton_Add" << QStringList{kX} << 0;
    QTest::newRow("add at the end of an empty table") << 0 << 0 << "RadioButton_Add_End" << QStringList{kX} << 0;
    QTest::newRow("edit B of A,B,C") << 3 << 1 << "RadioButton_Edit" << QStringList{a, kX, c} << 1;
    // After a deletion the current row goes one back but not below 0: deleting row 2 leads to 1,
    // row 1 to 0, and row 0 stays at 0.
    QTest::newRow("delete A of A,B,C") << 3 << 0 << "RadioButton_Delete" << QStringList{b, c} << 0;
    QTest::newRow("delete C of A,B,C") << 3 << 2 << "RadioButton_Delete" << QStringList{a, b} << 1;
    QTest::newRow("delete B of A,B,C") << 3 << 1 << "RadioButton_Delete" << QStringList{a, c} << 0;
    QTest::newRow("delete the only block") << 1 << 0 << "RadioButton_Delete" << QStringList{QString()} << 0;
    QTest::newRow("up B of A,B,C") << 3 << 1 << "Button_Up" << QStringList{b, a, c} << 0;
    QTest::newRow("down B of A,B,C") << 3 << 1 << "Button_Down" << QStringList{a, c, b} << 2;
}

// Runs one row of edits_data(). The move buttons act at once, while the action choices only take
// effect with the block button.
void WindowBlocks::edits() {
    QFETCH(int, blocks);
    QFETCH(int, current);
    QFETCH(QString, operation);
    QFETCH(QStringList, lines);
    QFETCH(int, currentAfter);
    Window w;
    addBytes(w, blocks);
    pick(w, current);
    // The row expected afterwards means something only if the operation really starts from the row
    // asked for.
    QCOMPARE(w.form->currentRow(), current);
    if (operation.startsWith(QLatin1String("Button_"))) {
        w.click(latin(operation).constData());
    } else {
        // The pick above has loaded a Byte block into the panel; the type, method and value set
        // here replace it, so that an added or edited block is kX. For Delete the panel's content
        // plays no part.
        w.radio(latin(operation).constData())->setChecked(true);
        w.click("RadioButton_WORD");
        w.click("RadioButton_Number");
        w.edit("Edit_Number")->setText("7");
        w.click("Button_Block");
    }
    QVERIFY2(MessageBox::shown().isEmpty(), qPrintable(w.messageTexts().join('|')));
    QCOMPARE(w.lines(), lines);
    QCOMPARE(w.form->currentRow(), currentAfter);
    // The form, the position field and the list each have their own idea of the current row. An
    // operation has to leave all three the same.
    QCOMPARE(w.edit("Edit_Position")->text(), QString::number(currentAfter));
    QCOMPARE(w.get<QTableView>("StringGrid_Blocks")->currentIndex().row(), currentAfter);
    QCOMPARE(w.caption(), U("4. Блоки алгоритма*"));
}

// Follows the star in the caption: set by a change, removed by a load, and left alone by calls
// that change nothing.
void WindowBlocks::modifiedMark() {
    QTemporaryDir dir;
    Window w;
    QCOMPARE(w.caption(), U("4. Блоки алгоритма"));
    // Nothing storable (no method): no change, no mark.
    w.click("RadioButton_BYTE");
    // Called directly, past the refusals of the block button, to reach the case where the panel
    // has a type but no record to store.
    w.form->vData_Add(0);
    QCOMPARE(w.caption(), U("4. Блоки алгоритма"));
    addBytes(w, 2);
    QCOMPARE(w.caption(), U("4. Блоки алгоритма*"));
    // Clearing without a current file leaves the caption as it is.
    w.form->vData_Clear();
    QCOMPARE(w.caption(), U("4. Блоки алгоритма*"));

    // Loading replaces the modified algorithm, so the star goes and the path of the file appears
    // in its place.
    loadLines(w, dir, {byteLine("1"), byteLine("2")});
    const QString loaded = U("4. Блоки алгоритма (") + dir.filePath("algo.vrl") + U(")");
    QCOMPARE(w.caption(), loaded);
    // A move changes the algorithm, so it is marked too.
    pick(w, 1);
    w.click("Button_Up");
    QCOMPARE(w.caption(), loaded + U("*"));
    loadLines(w, dir, {byteLine("1")});
    QCOMPARE(w.caption(), loaded);
    // With a file loaded, clearing is a change against that file and sets the star, unlike the
    // clearing above without one.
    w.form->vData_Clear();
    QCOMPARE(w.caption(), loaded + U("*"));
    // Clearing the empty table again must not add a second star.
    w.form->vData_Clear();
    QCOMPARE(w.caption(), loaded + U("*"));
}

void WindowBlocks::byteOrderOfTheBlock() {
    // The block's own byte order: a check box of three states beside the
    // iteration, for the numbers of more than one byte; its suffix goes into
    // the type code and comes back from a loaded block.
    Window w;
    QCheckBox* order = w.check("CheckBox_Byte_Order");
    // A single byte has no order, so the box is offered only from Word on.
    w.click("RadioButton_BYTE");
    QVERIFY(!w.shown("CheckBox_Byte_Order"));
    w.click("RadioButton_WORD");
    QVERIFY(w.shown("CheckBox_Byte_Order"));
    QCOMPARE(order->text(), U("порядок файла"));
    // Clicks go round from unchecked (the file's order) to checked (BE), to partially checked (LE)
    // and back to unchecked.
    w.click(order);
    QCOMPARE(order->text(), U("порядок BE"));
    w.click("RadioButton_Number");
    w.edit("Edit_Number")->setText("7");
    w.click("Button_Block");
    // The order is part of the type code and not a piece of its own: "Word BE" is followed
    // directly by the separator and the method.
    QCOMPARE(w.lines(), QStringList{U("Word BE;;;Фиксированное значение;;;7")});
    w.click(order);
    QCOMPARE(order->text(), U("порядок LE"));
    w.click(order);
    QCOMPARE(order->text(), U("порядок файла"));
    // Another type starts in the file's order.
    w.click(order);
    w.click("RadioButton_DWORD");
    QCOMPARE(order->checkState(), Qt::Unchecked);

    const QTemporaryDir dir;
    // Bit-field blocks are kept as they are.
    const QStringList bitLines = {U("Биты 3;;;Фиксированное значение;;;5"), U("Биты 13;;;Счётчик;;;0;;;1")};
    loadLines(w, dir, bitLines, "bits.vrl");
    QCOMPARE(w.lines(), bitLines);
    // Picking loads a block into the panel and must not write it back in another form.
    pick(w, 1);
    QCOMPARE(w.lines(), bitLines);

    // One row for each case: LE, no suffix, BE, and a suffix on a type for which the box is not
    // shown.
    const QStringList lines = {U("Word LE;;;Фиксированное значение;;;5"), U("Word;;;Фиксированное значение;;;6"),
                               U("Long Double BE;;;Счётчик;;;0;;;0.5"), U("Byte BE;;;Фиксированное значение;;;1")};
    loadLines(w, dir, lines);
    QCOMPARE(w.lines(), lines);
    // The states by row: LE is partially checked, no suffix unchecked, BE checked. Row 3, "Byte
    // BE", is checked too although its box is hidden; that is how the suffix survives an edit of a
    // byte.
    const Qt::CheckState states[] = {Qt::PartiallyChecked, Qt::Unchecked, Qt::Checked, Qt::Checked};
    for (int row = 0; row < 4; ++row) {
        pick(w, row);
        QCOMPARE(order->checkState(), states[row]);
        QCOMPARE(w.shown("CheckBox_Byte_Order"), row != 3);
        // Edited as it is, the block stays byte for byte.
        w.radio("RadioButton_Edit")->setChecked(true);
        w.click("Button_Block");
        QCOMPARE(w.lines(), lines);
    }
}

// The maximum is 2^N - 1, for example 2047 for 11 bits and 7 for 3. The 64-bit row is the
// exception given at its column.
void WindowBlocks::bitFieldChoice_data() {
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("count");  // the random method's count, or empty
    QTest::addColumn<QString>("maximum");  // the window's numbers end at 2^63
    // Number of values times width: 8 values of 3 bits are 24 bits and shown as 3 bytes, while 5
    // values are 15 bits and stay in bits because 15 is no multiple of 8.
    QTest::addColumn<QString>("estimate");
    QTest::newRow("11 bits, one value") << "11" << "RadioButton_Counter" << "" << "2047" << U("11 бит");
    QTest::newRow("16 bits are two bytes") << "16" << "RadioButton_Number" << "" << "65535" << "2";
    QTest::newRow("8 values of 3 bits are 3 bytes") << "3" << "RadioButton_Random" << "8" << "7" << "3";
    QTest::newRow("5 values of 3 bits") << "3" << "RadioButton_Random" << "5" << "7" << U("15 бит");
    QTest::newRow("one bit") << "1" << "RadioButton_Number" << "" << "1" << U("1 бит");
    QTest::newRow("64 bits") << "64" << "RadioButton_Counter" << "" << "9223372036854775808" << "8";
}

void WindowBlocks::bitFieldChoice() {
    // "Биты" with its width N is a type of its own: the panel offers a bit
    // field's methods within 0 .. 2^N - 1 and estimates in bits where the
    // block is not whole bytes.
    QFETCH(QString, width);
    QFETCH(QString, method);
    QFETCH(QString, count);
    QFETCH(QString, maximum);
    QFETCH(QString, estimate);
    Window w;
    // The width goes in before the type is chosen, so the panel is set up for this width from the
    // start.
    w.type("Edit_Bits_Width", width);
    w.click("RadioButton_Bits");
    QVERIFY(w.radio("RadioButton_Bits")->isChecked());
    for (const char* offered : {"RadioButton_Number", "RadioButton_Iteration", "RadioButton_Random", "RadioButton_Counter"})
        QVERIFY2(w.shown(offered), offered);
    for (const char* refused : {"RadioButton_Symbols", "RadioButton_Function", "RadioButton_Checksum"})
        QVERIFY2(!w.shown(refused), refused);
    QVERIFY(w.shown("CheckBox_Byte_Order"));
    QCOMPARE(w.edit("Edit_Iteration_Begin")->text(), QStringLiteral("0"));
    // The largest value of the field is offered as the end of the iteration, which shows that the
    // limits follow from the width.
    QCOMPARE(w.edit("Edit_Iteration_End")->text(), maximum);
    // The live check keeps the fixed value within the field.
    w.type("Edit_Number", maximum + "0");
    QCOMPARE(w.edit("Edit_Number")->text(), maximum);
    w.click(qPrintable(method));
    // Only the random method has a count. The other rows estimate a single value, so 16 bits come
    // out as 2 bytes.
    if (!count.isEmpty()) w.type("Edit_Random", count);
    QCOMPARE(w.label("Label_Size_Value")->text(), estimate);
    w.click("Button_Block");
    QCOMPARE(w.lines().size(), 1);
    // The separator belongs to the compared beginning; without it a width of 1 would also match a
    // stored "Биты 11".
    QVERIFY2(w.lines().front().startsWith(U("Биты ") + width + U(";;;")), qPrintable(w.lines().front()));
}

// Bit-field blocks from the width box to the record and back: the limits of the width, the reset
// on a new width, the order suffix, and loaded blocks edited without a change.
void WindowBlocks::bitFieldBlocks() {
    Window w;
    QLineEdit* width = w.edit("Edit_Bits_Width");
    QCOMPARE(width->text(), QStringLiteral("8"));
    // The width takes 1 .. 64 only.
    for (const char* refused : {"0", "65", "-1", "x"}) {
        w.type("Edit_Bits_Width", QString::fromLatin1(refused));
        // Rules out only the refused text itself. What the box holds instead is left open here.
        QVERIFY2(width->text() != QLatin1String(refused), refused);
    }
    w.type("Edit_Bits_Width", QStringLiteral("11"));
    QCOMPARE(width->text(), QStringLiteral("11"));
    w.click("RadioButton_Bits");
    w.click("RadioButton_Counter");
    w.edit("Edit_Counter_Begin")->setText("5");
    w.edit("Edit_Counter_Step")->setText("3");
    QCOMPARE(w.label("Label_Size_Value")->text(), U("11 бит"));
    w.click("Button_Block");
    QCOMPARE(w.lines(), QStringList{U("Биты 11;;;Счётчик;;;5;;;3")});
    // A start beyond 2^11 - 1 is refused as any type's.
    w.edit("Edit_Counter_Begin")->setText("2048");
    QCOMPARE(w.edit("Edit_Counter_Begin")->text(), QStringLiteral("5"));
    // A new width is a new type: the panel starts again within its limits.
    w.type("Edit_Bits_Width", QStringLiteral("12"));
    QVERIFY(!w.radio("RadioButton_Counter")->isChecked());
    QCOMPARE(w.edit("Edit_Iteration_End")->text(), QStringLiteral("4095"));
    // The block's own order goes into the code.
    w.click("RadioButton_Number");
    w.edit("Edit_Number")->setText("9");
    // One click from the file's order gives BE, which follows the width in the code: "Биты 12 BE".
    w.click(w.check("CheckBox_Byte_Order"));
    w.radio("RadioButton_Add_End")->setChecked(true);
    w.click("Button_Block");
    QCOMPARE(w.lines(), (QStringList{U("Биты 11;;;Счётчик;;;5;;;3"), U("Биты 12 BE;;;Фиксированное значение;;;9")}));

    // Loaded blocks put their type, N, order and values back; edited as they
    // are, they stay byte for byte.
    const QTemporaryDir dir;
    // The last line is no bit field. It is used after the loop to see the choice leave "Биты"
    // again.
    const QStringList lines = {U("Биты 3;;;Фиксированное значение;;;5"), U("Биты 13;;;Счётчик;;;0;;;1"),
                               U("Биты 24 LE;;;Последовательный перебор;;;1;;;100;;;2"),
                               U("Word;;;Фиксированное значение;;;6")};
    loadLines(w, dir, lines, "bits.vrl");
    QCOMPARE(w.lines(), lines);
    // What the panel should show for a loaded block: its width, its order and one box of its
    // method. Each row names a different box, since the three blocks use different methods.
    struct Row {
        const char* width;
        Qt::CheckState order;
        const char* box;
        const char* value;
    };
    const Row rows[] = {{"3", Qt::Unchecked, "Edit_Number", "5"},
                        {"13", Qt::Unchecked, "Edit_Counter_Step", "1"},
                        {"24", Qt::PartiallyChecked, "Edit_Iteration_End", "100"}};
    for (int row = 0; row < 3; ++row) {
        pick(w, row);
        QVERIFY(w.radio("RadioButton_Bits")->isChecked());
        QCOMPARE(width->text(), QLatin1String(rows[row].width));
        QCOMPARE(w.check("CheckBox_Byte_Order")->checkState(), rows[row].order);
        QCOMPARE(w.edit(rows[row].box)->text(), QLatin1String(rows[row].value));
        // Written back at once from the panel: a width, order or value that was loaded wrongly
        // would change the line.
        w.radio("RadioButton_Edit")->setChecked(true);
        w.click("Button_Block");
        QCOMPARE(w.lines(), lines);
    }
    // Width and order belong to the bit fields before it; an ordinary block has to move the choice
    // to its own type.
    pick(w, 3);
    QVERIFY(!w.radio("RadioButton_Bits")->isChecked());
    QVERIFY(w.radio("RadioButton_WORD")->isChecked());
}

void WindowBlocks::clearAsksFirst() {
    Window w;
    addBytes(w, 3);
    // The answer must be in place before the click, since the question is asked and answered
    // within it.
    MessageBox::setNextAnswer(MessageAnswer::No);
    w.click("Button_Clear");
    QCOMPARE(MessageBox::shown().size(), 1);
    const ShownMessage& m = MessageBox::shown().first();
    QCOMPARE(m.caption, U("Подтверждение стирания алгоритма."));
    QCOMPARE(m.text, U("Продолжить?"));
    QCOMPARE(m.icon, Icon::Warning);
    QCOMPARE(m.buttons, MessageButtons::YesNo);
    // "No" has to leave all three blocks in the table.
    QCOMPARE(w.lines().size(), 3);
    // The answer is set again for the second question, this time to go through with it.
    MessageBox::setNextAnswer(MessageAnswer::Yes);
    w.click("Button_Clear");
    QCOMPARE(w.lines(), QStringList{QString()});
    QCOMPARE(w.form->currentRow(), 0);
    // With no blocks left, the controls that need one disappear, as in the empty row of
    // listControlsByPosition_data().
    QVERIFY(!w.shown("Edit_Position"));
    QVERIFY(!w.shown("Button_Clear"));
}

void WindowBlocks::listControlsByPosition_data() {
    QTest::addColumn<int>("blocks");
    QTest::addColumn<int>("position");
    // Up and Minus need a row above the current one, Down and Plus a row below. A single block has
    // neither, so none of the four is shown.
    QTest::addColumn<QString>("shownButtons");  // of Up Down Minus Plus
    QTest::newRow("empty") << 0 << 0 << "";
    QTest::newRow("one block") << 1 << 0 << "";
    QTest::newRow("0 of 3") << 3 << 0 << "Down Plus";
    QTest::newRow("1 of 3") << 3 << 1 << "Up Down Minus Plus";
    QTest::newRow("2 of 3") << 3 << 2 << "Up Minus";
}

void WindowBlocks::listControlsByPosition() {
    QFETCH(int, blocks);
    QFETCH(int, position);
    QFETCH(QString, shownButtons);
    Window w;
    addBytes(w, blocks);
    pick(w, position);
    const QStringList expected = shownButtons.split(' ', Qt::SkipEmptyParts);
    // Both directions are checked: a named button must be shown, and one that is not named must be
    // hidden.
    for (const char* b : {"Up", "Down", "Minus", "Plus"})
        QVERIFY2(w.shown(("Button_" + QByteArray(b)).constData()) == expected.contains(QLatin1String(b)), b);
    // These controls work on existing blocks and so depend on there being one. The three names
    // after them are expected with an empty table too, as they are the way to get a first block.
    const bool any = blocks > 0;
    for (const char* name : {"Edit_Position", "RadioButton_Add_Begin", "RadioButton_Add_End", "RadioButton_Edit",
                             "RadioButton_Delete", "Button_Save", "Button_Print", "Button_Clear", "Button_Create"})
        QVERIFY2(w.shown(name) == any, name);
    for (const char* name : {"Label_Number", "RadioButton_Add", "Button_Load"}) QVERIFY2(w.shown(name), name);
    QCOMPARE(w.edit("Edit_Position")->text(), QString::number(position));
}

// Row r holds the value r + 1, so the number box tells whether the block was loaded along with the
// move.
void WindowBlocks::positionFieldMovesThePick() {
    Window w;
    addBytes(w, 3);
    pick(w, 1);
    QCOMPARE(w.form->currentRow(), 1);
    // Beyond the last row: the last valid text returns and the pick stays.
    w.type("Edit_Position", "7");
    QCOMPARE(w.edit("Edit_Position")->text(), U("1"));
    QCOMPARE(w.form->currentRow(), 1);
    w.click("Button_Plus");
    QCOMPARE(w.form->currentRow(), 2);
    QVERIFY(!w.shown("Button_Plus"));
    w.form->findChild<QPushButton*>("Button_Plus")->click();  // hidden, but even so refused
    QCOMPARE(w.edit("Edit_Position")->text(), U("2"));
    // Two steps back from row 2 lead to row 0, whose block has the value 1.
    w.click("Button_Minus");
    w.click("Button_Minus");
    QCOMPARE(w.form->currentRow(), 0);
    QCOMPARE(w.edit("Edit_Number")->text(), U("1"));
    // The separators go: "0,2" is position 2, and "1,0" would be 10, beyond the
    // last row, so it is refused (and its restore does not loop).
    w.edit("Edit_Position")->setText("0,2");
    QCOMPARE(w.edit("Edit_Position")->text(), U("2"));
    QCOMPARE(w.form->currentRow(), 2);
    w.edit("Edit_Position")->setText("1,0");
    QCOMPARE(w.edit("Edit_Position")->text(), U("2"));
    QCOMPARE(w.form->currentRow(), 2);
}

// The end of a cycle can be chosen only while a cycle is open. One begin opens it, a plain block
// inside changes nothing, and one end closes it again.
void WindowBlocks::cycleEndChoiceFollowsOpenCycles() {
    Window w;
    QRadioButton* end = w.radio("RadioButton_Cycle_End");
    QVERIFY(!end->isEnabled());
    w.block("RadioButton_Cycle_Begin");
    QVERIFY(end->isEnabled());
    w.block("RadioButton_BYTE", "RadioButton_Number", {{"Edit_Number", "1"}});
    w.block("RadioButton_Cycle_End");
    // The end block has no method and no count of its own; its record has a 0 in the count's
    // place.
    QCOMPARE(w.lines().last(), U("Конец ЦИКЛа;;;(без метода);;;0"));
    // The block just added is the current row, yet its type must not stay chosen: with no cycle
    // open, a further end would have no begin.
    QVERIFY(!end->isEnabled());
    QVERIFY(!end->isChecked());
    QCOMPARE(w.form->asGet_Type(), std::string());  // no type stays checked
    // Picking the closing block checks it, and the rebuild unchecks it again.
    pick(w, 0);
    pick(w, 2);
    QVERIFY(!end->isChecked());
    QCOMPARE(w.form->asGet_Type(), std::string());
}

void WindowBlocks::pickLoadsBlockAndTakesFocus() {
    Window w;
    w.block("RadioButton_Short_Unsigned_Int", "RadioButton_Iteration",
            {{"Edit_Iteration_Begin", "0"}, {"Edit_Iteration_End", "65535"}, {"Edit_Iteration_Step", "5"}});
    w.block("RadioButton_AnsiString", "RadioButton_Symbols", {{"Edit_Symbols", " abc "}, {"Edit_Symbols_Count", "3"}});
    // Qt gives keyboard focus only inside an active window, so the focus checks below need the
    // window active first.
    w.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    // The focus starts in the position field; finding it on the list after the pick shows that the
    // pick moved it.
    w.edit("Edit_Position")->setFocus();
    pick(w, 0);
    QVERIFY(w.radio("RadioButton_Short_Unsigned_Int")->isChecked());
    QVERIFY(w.radio("RadioButton_Iteration")->isChecked());
    QCOMPARE(w.edit("Edit_Iteration_End")->text(), U("65535"));
    QCOMPARE(w.edit("Edit_Iteration_Step")->text(), U("5"));
    QTableView* list = w.get<QTableView>("StringGrid_Blocks");
    QVERIFY(list->hasFocus());
    // White is the colour of the list with focus; without it the list is grey, as
    // pointerMovesFocusAndColour() checks.
    QCOMPARE(list->palette().color(QPalette::Base), QColor(Qt::white));
    // Picking with the keys: the stored blanks of a symbol string are not shown.
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(w.form->currentRow(), 1);
    QVERIFY(w.radio("RadioButton_Symbols")->isChecked());
    QCOMPARE(w.edit("Edit_Symbols")->text(), U("abc"));
    QCOMPARE(w.edit("Edit_Position")->text(), U("1"));
    // Picking with the mouse.
    const QRect row0 = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row0.center());
    QCOMPARE(w.form->currentRow(), 0);
    QVERIFY(w.radio("RadioButton_Short_Unsigned_Int")->isChecked());
    // The group 3 choice stays as it was.
    QVERIFY(w.radio("RadioButton_Add")->isChecked());
}

// Moving the pointer over the list gives it the focus and the white colour; moving over a group or
// the window itself takes both away.
void WindowBlocks::pointerMovesFocusAndColour() {
    Window w;
    addBytes(w, 2);
    w.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    QTableView* list = w.get<QTableView>("StringGrid_Blocks");
    // Sends the move straight to the widget, so the test does not depend on where the real pointer
    // is or on which widget lies under it.
    const auto moveOver = [](QWidget* target) {
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
    };
    moveOver(list->viewport());
    QVERIFY(list->hasFocus());
    QCOMPARE(list->palette().color(QPalette::Base), QColor(Qt::white));
    // The second block was added last and is the current row, so its line is the tooltip.
    QCOMPARE(list->toolTip(), byteLine("2"));
    for (const char* group : {"GroupBox_Types", "GroupBox_Fills", "GroupBox_Actions", "GroupBox_Blocks",
                              "GroupBox_File", "GroupBox_Others"}) {
        // Back to the list before each group: otherwise the focus would already be gone after the
        // first, and the others would pass without doing anything.
        moveOver(list->viewport());
        QVERIFY(list->hasFocus());
        moveOver(w.group(group));
        QVERIFY2(!list->hasFocus(), group);
        // Whichever group the pointer is over, the focus goes to the same one, the group of the
        // blocks.
        QCOMPARE(QApplication::focusWidget(), w.group("GroupBox_Blocks"));
        QCOMPARE(list->palette().color(QPalette::Base), QColor(0xC0, 0xC0, 0xC0));
    }
    moveOver(list->viewport());
    moveOver(w.form.get());
    QVERIFY(!list->hasFocus());

    // The tooltip shown over any line is the whole text of the current row.
    moveOver(list->viewport());
    // The pointer is over row 0 while row 1 is current, so the expected text tells the current
    // row's line from that of the row under the pointer.
    const QPoint over = list->visualRect(list->model()->index(0, 0)).center();
    QHelpEvent help(QEvent::ToolTip, over, list->viewport()->mapToGlobal(over));
    QApplication::sendEvent(list->viewport(), &help);
    QTRY_COMPARE(QToolTip::text(), byteLine("2"));
}

void WindowBlocks::toolTipShowsMarkupAsTyped_data() {
    QTest::addColumn<QString>("symbols");
    QStringList words;
    for (int i = 0; i < 120; ++i) words << U("слово%1").arg(i);
    // Read as HTML, the tags would vanish and the two blanks would become one; either would make
    // the tooltip differ from the line.
    QTest::newRow("markup") << U("<b>bold</b> & <i>x</i>  two blanks");
    // The long texts are far wider than a screen on one line. One looks like markup and the other
    // does not, because Qt wraps the two kinds of tooltip differently.
    QTest::newRow("markup and 120 words") << U("<b> ") + words.join(' ');
    QTest::newRow("plain and 120 words") << words.join(' ');
}

void WindowBlocks::toolTipShowsMarkupAsTyped() {
    // The tooltip reads as the line does, and a long one is wrapped to the
    // screen whether or not it looks like markup.
    QFETCH(QString, symbols);
    Window w;
    w.block("RadioButton_String", "RadioButton_Symbols", {{"Edit_Symbols", symbols}, {"Edit_Symbols_Count", "1"}});
    const QString line = U("String;;;Строка символов;;;") + symbols + U(";;;1");
    QCOMPARE(w.lines(), QStringList{line});
    w.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    QTableView* list = w.get<QTableView>("StringGrid_Blocks");
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), list->viewport()->mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move);
    const QPoint over = list->visualRect(list->model()->index(0, 0)).center();
    QHelpEvent help(QEvent::ToolTip, over, list->viewport()->mapToGlobal(over));
    QApplication::sendEvent(list->viewport(), &help);
    // Waits for the tooltip and fails only if it does not come up in time.
    QTRY_VERIFY(QToolTip::isVisible());
    // What the tooltip's label shows, read the way it reads its text.
    const QString tip = QToolTip::text();
    QTextDocument shown;
    // The tooltip is a label that decides by the same function whether its text is rich. Taking
    // the same way here gives the text a user would read, with the markup already applied.
    if (Qt::mightBeRichText(tip))
        shown.setHtml(tip);
    else
        shown.setPlainText(tip);
    QCOMPARE(shown.toPlainText(), line);
    QWidget* label = nullptr;
    // QToolTip gives no access to its widget, so the label is looked up among the top-level
    // windows by the object name Qt gives it.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QLatin1String("qtooltip_label") && top->isVisible()) label = top;
    QVERIFY(label);
    QVERIFY2(label->width() <= list->screen()->geometry().width(), qPrintable(QString::number(label->width())));
    // The tooltip is shared by the whole program. Left open, it would satisfy the wait for
    // visibility in the next row with the old text.
    QToolTip::hideText();
}

void WindowBlocks::rebuildAtRowZeroKeepsPanels() {
    Window w;
    addBytes(w, 2);
    // Loads block 0 into the panel first, so the number box holds 1 before the deletion. After it
    // row 0 is the block with 2, but the current row is 0 as before.
    pick(w, 0);
    w.click("RadioButton_Delete");
    w.click("Button_Block");  // deletes block 0, rebuilds at row 0
    QCOMPARE(w.lines(), QStringList{byteLine("2")});
    // The panels still show what they showed: block 0 as it was before.
    QCOMPARE(w.edit("Edit_Number")->text(), U("1"));
}

// The texts are written exactly as the record keeps them, with points and without outer blanks,
// because records() compares the boxes with them again after the block was picked anew.
void WindowBlocks::records_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("method");
    QTest::addColumn<Texts>("texts");
    QTest::addColumn<QString>("line");
    QTest::newRow("fixed") << "RadioButton_Signed_Int" << "RadioButton_Number" << Texts{{"Edit_Number", "100"}}
                           << U("Signed Int;;;Фиксированное значение;;;100");
    QTest::newRow("iteration") << "RadioButton_Short_Unsigned_Int" << "RadioButton_Iteration"
                               << Texts{{"Edit_Iteration_Begin", "0"}, {"Edit_Iteration_End", "65535"},
                                        {"Edit_Iteration_Step", "5"}}
                               << U("Short Unsigned Int;;;Последовательный перебор;;;0;;;65535;;;5");
    QTest::newRow("symbols") << "RadioButton_AnsiString" << "RadioButton_Symbols"
                             << Texts{{"Edit_Symbols", "abc"}, {"Edit_Symbols_Count", "3"}}
                             << U("AnsiString;;;Строка символов;;;abc;;;3");
    QTest::newRow("random") << "RadioButton_Double" << "RadioButton_Random" << Texts{{"Edit_Random", "10"}}
                            << U("Double;;;Произвольно чисел/символов;;;10");
    QTest::newRow("cycle") << "RadioButton_Cycle_Begin" << "" << Texts{{"Edit_Cycle", "4"}}
                           << U("Начало ЦИКЛа;;;(без метода);;;4");
    QTest::newRow("counter") << "RadioButton_Short_Signed_Int" << "RadioButton_Counter"
                             << Texts{{"Edit_Counter_Begin", "-5"}, {"Edit_Counter_Step", "-2"}}
                             << U("Short Signed Int;;;Счётчик;;;-5;;;-2");
    QTest::newRow("counter of a time") << "RadioButton_Double" << "RadioButton_Counter"
                                       << Texts{{"Edit_Counter_Begin", "0.5"}, {"Edit_Counter_Step", "0.001"}}
                                       << U("Double;;;Счётчик;;;0.5;;;0.001");
}

void WindowBlocks::records() {
    QFETCH(QString, type);
    QFETCH(QString, method);
    QFETCH(Texts, texts);
    QFETCH(QString, line);
    Window w;
    // A first block of another kind, so that there is a row to go to and come back from. The block
    // under test becomes row 1.
    w.block("RadioButton_Signed_Int", "RadioButton_Number", {{"Edit_Number", "1"}});
    w.click(latin(type).constData());
    if (!method.isEmpty()) w.click(latin(method).constData());
    for (const auto& [name, text] : texts) w.edit(latin(name).constData())->setText(text);
    w.click("Button_Block");
    QCOMPARE(w.lines().last(), line);
    // Picking another block and coming back shows the same panel state.
    pick(w, 0);
    pick(w, 1);
    QVERIFY(w.radio(latin(type).constData())->isChecked());
    if (!method.isEmpty()) QVERIFY(w.radio(latin(method).constData())->isChecked());
    for (const auto& [name, text] : texts) QCOMPARE(w.edit(latin(name).constData())->text(), text);
    // The record put together from the panel must equal the stored one, which is what makes an
    // edit without a change harmless.
    QCOMPARE(fromCore(w.form->asGet_Type() + w.form->asGet_Data()), line);
    QVERIFY(MessageBox::shown().isEmpty());
}

// The rows with commas are the point of the test; those with points and whole numbers have to come
// through untouched.
void WindowBlocks::counterRecordReadsAsShown_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("line");
    QTest::newRow("a time typed with commas") << "RadioButton_Double" << "0,5" << "0,001"
                                              << U("Double;;;Счётчик;;;0.5;;;0.001");
    QTest::newRow("a negative fraction") << "RadioButton_Float" << "-2,25" << "-0,125"
                                         << U("Float;;;Счётчик;;;-2.25;;;-0.125");
    QTest::newRow("points stay") << "RadioButton_Long_Double" << "1.5" << "0.25"
                                 << U("Long Double;;;Счётчик;;;1.5;;;0.25");
    QTest::newRow("whole numbers") << "RadioButton_Signed_Int" << "-7" << "3" << U("Signed Int;;;Счётчик;;;-7;;;3");
}

void WindowBlocks::counterRecordReadsAsShown() {
    // The run reads "0,001" in a record as 0: a counter typed with a comma
    // would write its start for ever. Its record holds the values the window
    // checked, in the form the run reads.
    QFETCH(QString, type);
    QFETCH(QString, start);
    QFETCH(QString, step);
    QFETCH(QString, line);
    Window w;
    w.block("RadioButton_Signed_Int", "RadioButton_Number", {{"Edit_Number", "1"}});
    w.block(latin(type).constData(), "RadioButton_Counter", {{"Edit_Counter_Begin", start}, {"Edit_Counter_Step", step}});
    QCOMPARE(w.lines().last(), line);
    // The pieces are type, method, start and step, so the numbers stand at 2 and 3.
    const QStringList pieces = line.split(U(";;;"));
    // The left side reads the record as a plain number, the right side reads the typed text with
    // the comma as decimal sign. "0,5" in the box and "0.5" in the record must give the same
    // value.
    QCOMPARE(dString_To_Number(toCore(pieces[2])), dString_To_Float(toCore(start), ',', {}));
    QCOMPARE(dString_To_Number(toCore(pieces[3])), dString_To_Float(toCore(step), ',', {}));
    // Picked again, the block shows its record and writes the same one.
    pick(w, 0);
    pick(w, 1);
    // The box shows the form of the record, not of the typing: "0,001" typed before comes back as
    // "0.001".
    QCOMPARE(w.edit("Edit_Counter_Begin")->text(), pieces[2]);
    QCOMPARE(w.edit("Edit_Counter_Step")->text(), pieces[3]);
    QCOMPARE(fromCore(w.form->asGet_Type() + w.form->asGet_Data()), line);
    QVERIFY(MessageBox::shown().isEmpty());
}

void WindowBlocks::numbersReadAsShown_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("method");
    QTest::addColumn<Texts>("texts");
    QTest::addColumn<QString>("line");
    QTest::newRow("fraction") << "RadioButton_Float" << "RadioButton_Number" << Texts{{"Edit_Number", "-2,5"}}
                              << U("Float;;;Фиксированное значение;;;-2.5");
    QTest::newRow("an iteration typed with commas")
        << "RadioButton_Double" << "RadioButton_Iteration"
        << Texts{{"Edit_Iteration_Begin", "0,5"}, {"Edit_Iteration_End", "2,5"}, {"Edit_Iteration_Step", "0,25"}}
        << U("Double;;;Последовательный перебор;;;0.5;;;2.5;;;0.25");
    // Only the sign is exchanged and no zero is added, so "-,5" is stored as "-.5".
    QTest::newRow("a sign before the comma") << "RadioButton_Double" << "RadioButton_Number"
                                             << Texts{{"Edit_Number", "-,5"}} << U("Double;;;Фиксированное значение;;;-.5");
    QTest::newRow("points stay") << "RadioButton_Long_Double" << "RadioButton_Number" << Texts{{"Edit_Number", "1.5"}}
                                 << U("Long Double;;;Фиксированное значение;;;1.5");
    QTest::newRow("whole numbers") << "RadioButton_Signed_Int" << "RadioButton_Iteration"
                                   << Texts{{"Edit_Iteration_Begin", "-7"}, {"Edit_Iteration_End", "8"},
                                            {"Edit_Iteration_Step", "3"}}
                                   << U("Signed Int;;;Последовательный перебор;;;-7;;;8;;;3");
}

void WindowBlocks::numbersReadAsShown() {
    // The run reads "-2,5" in a record as -2: a block's numbers are written
    // in the form the run reads as the number the box checked.
    QFETCH(QString, type);
    QFETCH(QString, method);
    QFETCH(Texts, texts);
    QFETCH(QString, line);
    Window w;
    w.block("RadioButton_Signed_Int", "RadioButton_Number", {{"Edit_Number", "1"}});
    w.click(latin(type).constData());
    w.click(latin(method).constData());
    for (const auto& [name, text] : texts) w.edit(latin(name).constData())->setText(text);
    w.click("Button_Block");
    QCOMPARE(w.lines().last(), line);
    const QStringList pieces = line.split(U(";;;"));
    // The k-th box belongs to piece 2 + k of the record, so the texts in the table have to stand
    // in the record's order: begin, end, step.
    for (int k = 0; k < texts.size(); ++k)
        QCOMPARE(dString_To_Number(toCore(pieces[2 + k])), dString_To_Float(toCore(texts[k].second), ',', {}));
    // Picked again, the block shows its record and writes the same one.
    pick(w, 0);
    pick(w, 1);
    for (int k = 0; k < texts.size(); ++k) QCOMPARE(w.edit(latin(texts[k].first).constData())->text(), pieces[2 + k]);
    QCOMPARE(fromCore(w.form->asGet_Type() + w.form->asGet_Data()), line);
    QVERIFY(MessageBox::shown().isEmpty());
}

// Each record's number is read as far as it makes sense: "1,5" gives 1, "0x10" gives 0, "12abc"
// gives 12 and "abc" gives 0. An exponent is followed, so "1e3" shows as 1000, while "-2.5" and
// the lone point keep their form.
void WindowBlocks::loadedNumbersShowWhatTheRunReads_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a comma") << U("Double;;;Фиксированное значение;;;1,5") << "Edit_Number" << "1";
    QTest::newRow("hex form") << U("Byte;;;Фиксированное значение;;;0x10") << "Edit_Number" << "0";
    QTest::newRow("letters after") << U("Byte;;;Фиксированное значение;;;12abc") << "Edit_Number" << "12";
    QTest::newRow("an exponent") << U("Double;;;Фиксированное значение;;;1e3") << "Edit_Number" << "1000";
    QTest::newRow("a plus") << U("Byte;;;Фиксированное значение;;;+5") << "Edit_Number" << "5";
    QTest::newRow("a begin read as 0") << U("Double;;;Последовательный перебор;;;0,5;;;10;;;1")
                                       << "Edit_Iteration_Begin" << "0";
    QTest::newRow("no number") << U("Byte;;;Счётчик;;;abc;;;1") << "Edit_Counter_Begin" << "0";
    QTest::newRow("a count") << U("AnsiString;;;Строка символов;;;ab;;;3x") << "Edit_Symbols_Count" << "3";
    QTest::newRow("as it stands") << U("Double;;;Фиксированное значение;;;-2.5") << "Edit_Number" << "-2.5";
    QTest::newRow("a lone point") << U("Double;;;Фиксированное значение;;;.") << "Edit_Number" << ".";
}

void WindowBlocks::loadedNumbersShowWhatTheRunReads() {
    // A hand-edited or older file holds number texts the run reads by their
    // beginning: the box shows the number the run uses, the block keeps its record.
    QFETCH(QString, line);
    QFETCH(QString, edit);
    QFETCH(QString, shown);
    QTemporaryDir dir;
    Window w;
    // A value that no row expects, so that a box left untouched by the pick cannot pass for the
    // right answer.
    w.edit(latin(edit).constData())->setText("7");
    loadLines(w, dir, {line});
    pick(w, 0);
    QCOMPARE(w.edit(latin(edit).constData())->text(), shown);
    // The box shows the number in its read form, but the line must keep the text of the file:
    // picking a block is not an edit.
    QCOMPARE(w.lines(), QStringList{line});
    QVERIFY(MessageBox::shown().isEmpty());
}

void WindowBlocks::incompleteRecordIsReportedOnce() {
    QTemporaryDir dir;
    Window w;
    // The type and a step are set before the load, so that the first block finds its own type
    // already chosen and a known text in the box it has no piece for.
    w.click("RadioButton_Signed_Int");
    w.edit("Edit_Iteration_Step")->setText("9");
    // An iteration needs three numbers and this record has two; the second block is complete.
    loadLines(w, dir, {U("Signed Int;;;Последовательный перебор;;;1;;;5"), byteLine("2")});
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().caption, U("Ошибка!"));
    QVERIFY(MessageBox::shown().first().text.contains(U("Последовательный перебор;;;1;;;5")));
    // The boxes before the missing piece got their texts, the rest kept theirs.
    QVERIFY(w.radio("RadioButton_Iteration")->isChecked());
    QCOMPARE(w.edit("Edit_Iteration_Begin")->text(), U("1"));
    QCOMPARE(w.edit("Edit_Iteration_End")->text(), U("5"));
    // The type was checked already, so the panel was not reset: the step keeps its text.
    QCOMPARE(w.edit("Edit_Iteration_Step")->text(), U("9"));
    // Leaves for the complete block, which adds no message, and returns, which adds exactly one.
    pick(w, 1);
    pick(w, 0);
    QCOMPARE(MessageBox::shown().size(), 2);  // once more for the second pick, not once per rebuild
}

void WindowBlocks::incompleteRecordOnlyForTheShownBlock() {
    // A rebuild passes through row 0 on its way to the new row; an incomplete
    // block 0 must not raise a box while other, complete blocks are picked.
    QTemporaryDir dir;
    Window w;
    loadLines(w, dir, {U("Signed Int;;;Фиксированное значение"), byteLine("1"), byteLine("2"), byteLine("3")});
    // Loading ends on row 0, the incomplete block, so it is reported here. The message is then
    // cleared to count from zero.
    QCOMPARE(MessageBox::shown().size(), 1);
    MessageBox::clearShown();
    pick(w, 2);
    pick(w, 3);
    // Row 3 goes and the current row becomes 2, whose block has the value 2. Block 0 is not shown
    // at the end of this, so nothing may be said about it.
    w.radio("RadioButton_Delete")->setChecked(true);
    w.click("Button_Block");
    QCOMPARE(w.form->currentRow(), 2);
    QCOMPARE(w.edit("Edit_Number")->text(), U("2"));
    QCOMPARE(w.messageTexts(), QStringList{});
    // Deleting down to block 0 ends on the incomplete block: said once.
    w.click("Button_Block");
    w.click("Button_Block");
    QCOMPARE(w.form->currentRow(), 0);
    QCOMPARE(MessageBox::shown().size(), 1);
    // The message quotes the record after its type, so the reader can find the block.
    QVERIFY(MessageBox::shown().first().text.contains(U("(;;;Фиксированное значение)")));
}

void WindowBlocks::fullTable() {
    QTemporaryDir dir;
    Window w;
    QStringList lines;
    // Counts up to and including kTableSlots, one line more than the table holds. The remainder
    // keeps each value within a byte: row 256 holds 0 again.
    for (int i = 0; i <= kTableSlots; ++i) lines.append(byteLine(QString::number(i % 256)));
    loadLines(w, dir, lines);
    QCOMPARE(w.lines().size(), kTableSlots);
    // The line beyond the table is not silently dropped: the user is told.
    QCOMPARE(MessageBox::shown().size(), 1);
    QVERIFY(MessageBox::shown().first().text.contains(U("10000")));
    // The last row, where there is nothing below to step to but still a row above.
    pick(w, 9999);
    QCOMPARE(w.form->currentRow(), 9999);
    QVERIFY(!w.shown("Button_Plus"));
    QVERIFY(w.shown("Button_Up"));
    w.click("RadioButton_WORD");
    w.click("RadioButton_Number");
    // Each way of adding has to be refused, not only the one at the end: inserting at the front
    // would push the last block out of the table.
    for (const char* action : {"RadioButton_Add", "RadioButton_Add_Begin", "RadioButton_Add_End"}) {
        MessageBox::clearShown();
        w.radio(action)->setChecked(true);
        w.click("Button_Block");
        QCOMPARE(w.messageTexts(), QStringList{fromCore(tableFullText())});
        QCOMPARE(w.lines().size(), kTableSlots);
        // 9999 % 256 is 15. The last and the first line together show that no row was shifted or
        // overwritten.
        QCOMPARE(w.lines().last(), byteLine(QString::number(9999 % 256)));
        QCOMPARE(w.lines().first(), byteLine("0"));
    }
    // Editing in a full table still works.
    w.radio("RadioButton_Edit")->setChecked(true);
    // An edit replaces a row and needs no free slot, so the count stays the same.
    w.click("Button_Block");
    QCOMPARE(w.lines().size(), kTableSlots);
}

// Supplies main() with the application object and runs the class. The moc output has to be
// included after it in this file, because a class with Q_OBJECT is defined here and not in a
// header.
QTEST_MAIN(WindowBlocks)
#include "test_window_blocks.moc"
