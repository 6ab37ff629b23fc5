// The fill panel by type, the live checks with their last valid texts, the size
// estimate, and the rule that a state set by the program runs the user's reaction.
#include <QSignalSpy>

#include "core/number_text.h"
#include "window_fixture.h"

using namespace vertulan;
using namespace vertulan::test;

using Texts = QList<QPair<QString, QString>>;  // edit name, text

namespace {

// The loop in fillPanelByType walks this list, so a control missing here goes unchecked even when
// a row names it as shown.
const QStringList kFillControls = {
    "RadioButton_Number", "Edit_Number", "RadioButton_Iteration", "Label_Iteration_Begin", "Edit_Iteration_Begin",
    "Label_Iteration_End", "Edit_Iteration_End", "Label_Iteration_Step", "Edit_Iteration_Step",
    "RadioButton_Symbols", "Edit_Symbols", "Label_Symbols_Count", "Edit_Symbols_Count", "Label_Symbols",
    "CheckBox_String_Number", "RadioButton_Random", "Edit_Random", "Label_Random", "Edit_Cycle", "Label_Cycle",
    "GroupBox_Fills", "RadioButton_Counter", "Label_Counter_Begin", "Edit_Counter_Begin", "Label_Counter_Step",
    "Edit_Counter_Step"};
// What a numeric type shows apart from the counter, which has a list of its own because Bool shows
// this part without it.
const QStringList kNumberShown = {"RadioButton_Number", "Edit_Number", "RadioButton_Iteration",
                                  "Label_Iteration_Begin", "Edit_Iteration_Begin", "Label_Iteration_End",
                                  "Edit_Iteration_End", "Label_Iteration_Step", "Edit_Iteration_Step",
                                  "RadioButton_Random", "Edit_Random", "Label_Random", "GroupBox_Fills"};
// Rows for types that can count add this list to kNumberShown; Bool, the text types, NULL and the
// cycle begin leave it out.
const QStringList kCounterShown = {"RadioButton_Counter", "Label_Counter_Begin", "Edit_Counter_Begin",
                                   "Label_Counter_Step", "Edit_Counter_Step"};
// String and AnsiString share this list. The number, iteration and counter controls are absent, so
// the test demands that they are hidden for text.
const QStringList kTextShown = {"RadioButton_Symbols", "Edit_Symbols", "Label_Symbols_Count", "Edit_Symbols_Count",
                                "Label_Symbols", "CheckBox_String_Number", "RadioButton_Random", "Edit_Random",
                                "Label_Random", "GroupBox_Fills"};

// The lookups of Window take a const char*, while the data rows hold QString. The array returned
// is a temporary: constData() on it is good until the end of the full expression, so pass it
// straight into the call and don't store the pointer.
QByteArray latin(const QString& s) { return s.toLatin1(); }

}  // namespace

// Qt Test runs the private slots, and a slot with a matching _data slot runs once per row of that
// table. The class holds no fields: a test builds its own Window, so no state of a form passes
// from one test or row to the next.
class WindowPanels : public QObject {
    Q_OBJECT
private slots:
    void fillPanelByType_data();
    void fillPanelByType();
    void sameTypeAgainChangesNothing();
    void clickSelectsWholeText();
    void liveCheck_data();
    void liveCheck();
    void restoreReentersOnceAndNeverLoops();
    void sizeEstimate_data();
    void sizeEstimate();
    void estimateAfterTypeChange_data();
    void estimateAfterTypeChange();
    void zeroStepBecomesOne();
    void crcBoxesClearEachOther_data();
    void crcBoxesClearEachOther();
    void typeChoiceResetsBeforeValuesArrive();
    void equalStatesRunNothing();
};

// A row gives the type's radio button, the controls that must be visible, and the edits whose text
// matters. Edits left out of the last column are not compared, so an empty list checks visibility
// and the cleared methods alone. Values must follow the order and the exact types of the columns,
// since QFETCH looks them up by name and type.
void WindowPanels::fillPanelByType_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("shownControls");
    QTest::addColumn<Texts>("texts");
    // The "1" for Edit_Random proves a reset, because the test enters 7 there before it chooses
    // the type.
    QTest::newRow("Byte") << "RadioButton_BYTE" << kNumberShown + kCounterShown
                          << Texts{{"Edit_Number", "0"}, {"Edit_Iteration_Begin", "0"}, {"Edit_Iteration_End", "255"},
                                   {"Edit_Iteration_Step", "1"}, {"Edit_Random", "1"}, {"Edit_Symbols", ""},
                                   {"Edit_Symbols_Count", "1"}, {"Edit_Counter_Begin", "0"},
                                   {"Edit_Counter_Step", "1"}};
    // "Bool" holds 0 and 1 only: it does not count.
    QTest::newRow("Bool") << "RadioButton_Bool" << kNumberShown << Texts{{"Edit_Iteration_End", "1"}};
    // The end of the range is 2^63 = 9223372036854775808, one more than a signed 64-bit integer
    // holds, so the text cannot pass through such an integer unharmed.
    QTest::newRow("Unsigned Long Long")
        << "RadioButton_Unsigned_Long_Long" << kNumberShown + kCounterShown
        << Texts{{"Edit_Iteration_Begin", "0"}, {"Edit_Iteration_End", "9223372036854775808"}};
    QTest::newRow("Signed Char") << "RadioButton_Signed_Char" << kNumberShown + kCounterShown
                                 << Texts{{"Edit_Iteration_Begin", "-128"}, {"Edit_Iteration_End", "127"}};
    QTest::newRow("Double") << "RadioButton_Double" << kNumberShown + kCounterShown
                            << Texts{{"Edit_Iteration_Begin", "-9223372036854775808"},
                                     {"Edit_Iteration_End", "9223372036854775808"}};
    // The iteration edits are hidden for this type but must still be reset to 0. A hidden edit
    // keeps its text and can be read like a visible one.
    QTest::newRow("String") << "RadioButton_String" << kTextShown
                            << Texts{{"Edit_Iteration_Begin", "0"}, {"Edit_Iteration_End", "0"}, {"Edit_Symbols", ""}};
    QTest::newRow("AnsiString") << "RadioButton_AnsiString" << kTextShown << Texts{};
    // Random filling is the one method left here; the number, iteration, symbols and counter
    // controls must be hidden.
    QTest::newRow("NULL") << "RadioButton_NULL"
                          << QStringList{"RadioButton_Random", "Edit_Random", "Label_Random", "GroupBox_Fills"}
                          << Texts{{"Edit_Random", "1"}};
    // The cycle count keeps its text.
    QTest::newRow("cycle begin") << "RadioButton_Cycle_Begin" << QStringList{"Edit_Cycle", "Label_Cycle"}
                                 << Texts{{"Edit_Cycle", "2147483647"}};
}

// Leaves a method and a value behind on purpose, then chooses the row's type and checks
// visibility, texts and methods in turn.
void WindowPanels::fillPanelByType() {
    QFETCH(QString, type);
    QFETCH(QStringList, shownControls);
    QFETCH(Texts, texts);
    Window w;
    // Without this a reset that did nothing could pass: the checked method and the 7 are what the
    // type's reaction has to clear. The click comes first, under the type a new window starts
    // with.
    w.click("RadioButton_Random");
    w.edit("Edit_Random")->setText("7");
    w.click(latin(type).constData());
    QVERIFY(w.radio(latin(type).constData())->isChecked());
    // Comparing the two booleans catches both errors, a control that should be hidden and one that
    // should be shown. The message names the control, as the loop would otherwise hide which one
    // failed.
    for (const QString& name : kFillControls)
        QVERIFY2(w.shown(latin(name).constData()) == shownControls.contains(name), qPrintable(name));
    for (const auto& [name, text] : texts) QCOMPARE(w.edit(latin(name).constData())->text(), text);
    // A new type leaves the user without a chosen method, including Random, which was checked
    // above.
    for (const char* method : {"RadioButton_Number", "RadioButton_Iteration", "RadioButton_Symbols",
                               "RadioButton_Random", "RadioButton_Counter"})
        QVERIFY2(!w.radio(method)->isChecked(), method);
}

// Clicking a radio button that is already checked changes no state, so the reset must not run. If
// it did, the 5 would turn into 0 and the method would be unchecked, as equalStatesRunNothing
// shows for a real change of type.
void WindowPanels::sameTypeAgainChangesNothing() {
    Window w;
    w.click("RadioButton_Double");
    w.click("RadioButton_Number");
    w.edit("Edit_Number")->setText("5");
    w.click("RadioButton_Double");
    QCOMPARE(w.edit("Edit_Number")->text(), U("5"));
    QVERIFY(w.radio("RadioButton_Number")->isChecked());
}

void WindowPanels::clickSelectsWholeText() {
    Window w;
    w.click("RadioButton_BYTE");
    for (const char* name : {"Edit_Number", "Edit_Iteration_Begin", "Edit_Iteration_End", "Edit_Iteration_Step",
                             "Edit_Symbols", "Edit_Symbols_Count", "Edit_Random", "Edit_Name", "Edit_Extension",
                             "Edit_Counter_Begin", "Edit_Counter_Step"}) {
        QLineEdit* e = w.edit(name);
        // Byte hides the symbols edits, and a simulated click needs a visible widget, so the edit
        // is shown by hand.
        e->show();
        // 123 lies within Byte's 0 to 255, so a live check has no cause to put another text in its
        // place before the selection is compared.
        e->setText("123");
        // Starts from an empty selection, so that what is found afterwards comes from the click.
        e->deselect();
        // An ordinary click in a line edit just places the cursor; the full selection has to come
        // from the window's own reaction.
        QTest::mouseClick(e, Qt::LeftButton, {}, QPoint(4, e->height() / 2));
        QCOMPARE(e->selectedText(), U("123"));
    }
}

void WindowPanels::liveCheck_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("first");   // set first: it passes and becomes the last valid text
    QTest::addColumn<QString>("second");  // then this
    QTest::addColumn<QString>("expected");
    QTest::addColumn<char>("separator");
    QTest::newRow("Byte keeps 255") << "RadioButton_BYTE" << "Edit_Number" << "7" << "255" << "255" << ',';
    QTest::newRow("Byte 256 snaps back") << "RadioButton_BYTE" << "Edit_Number" << "255" << "256" << "255" << ',';
    QTest::newRow("Byte -1 snaps back") << "RadioButton_BYTE" << "Edit_Number" << "255" << "-1" << "255" << ',';
    QTest::newRow("erased text snaps back") << "RadioButton_BYTE" << "Edit_Number" << "12" << "" << "12" << ',';
    QTest::newRow("letter in step") << "RadioButton_Signed_Int" << "Edit_Iteration_Step" << "2" << "2a" << "2"
                                    << ',';
    QTest::newRow("negative step stays") << "RadioButton_Signed_Int" << "Edit_Iteration_Step" << "2" << "-3"
                                         << "-3" << ',';
    QTest::newRow("fraction step stays") << "RadioButton_Double" << "Edit_Iteration_Step" << "2" << "0,25"
                                         << "0,25" << ',';
    QTest::newRow("fraction with '.' too") << "RadioButton_Double" << "Edit_Iteration_Step" << "2" << "0.25"
                                           << "0.25" << ',';
    QTest::newRow("random 0 snaps back") << "RadioButton_BYTE" << "Edit_Random" << "4" << "0" << "4" << ',';
    QTest::newRow("random 1,5 becomes 15") << "RadioButton_BYTE" << "Edit_Random" << "4" << "1,5" << "15" << ',';
    QTest::newRow("random 1.5 becomes 15") << "RadioButton_BYTE" << "Edit_Random" << "4" << "1.5" << "15" << '.';
    QTest::newRow("count 0 snaps back") << "RadioButton_String" << "Edit_Symbols_Count" << "3" << "0" << "3" << ',';
    QTest::newRow("count trailing separator") << "RadioButton_String" << "Edit_Symbols_Count" << "3" << "8,"
                                              << "8" << ',';
    QTest::newRow("cycle keeps max") << "RadioButton_Cycle_Begin" << "Edit_Cycle" << "5" << "2147483647"
                                     << "2147483647" << ',';
    QTest::newRow("cycle keeps 0") << "RadioButton_Cycle_Begin" << "Edit_Cycle" << "5" << "0" << "0" << ',';
    // Without its separator the text would fail: it never becomes the last valid text.
    QTest::newRow("cycle, separator hides overflow") << "RadioButton_Cycle_Begin" << "Edit_Cycle" << "5"
                                                     << "214748365,0" << "5" << ',';
    QTest::newRow("random, separator hides overflow") << "RadioButton_BYTE" << "Edit_Random" << "4"
                                                      << "922337203685477581,0" << "4" << ',';
    QTest::newRow("cycle beyond max") << "RadioButton_Cycle_Begin" << "Edit_Cycle" << "5" << "2147483648" << "5"
                                      << ',';
    QTest::newRow("text type: number only 0") << "RadioButton_String" << "Edit_Number" << "0" << "1" << "0" << ',';
    QTest::newRow("NULL: begin only 0") << "RadioButton_NULL" << "Edit_Iteration_Begin" << "0" << "-1" << "0"
                                        << ',';
    QTest::newRow("Signed Int bound") << "RadioButton_Signed_Int" << "Edit_Iteration_End" << "1" << "2147483648"
                                      << "1" << ',';
    QTest::newRow("Unsigned __Int64 max") << "RadioButton_Unsigned_Int64" << "Edit_Iteration_End" << "1"
                                          << "9223372036854775808" << "9223372036854775808" << ',';
    // The counter's boxes are checked as the iteration's begin and step.
    QTest::newRow("counter start within the type") << "RadioButton_BYTE" << "Edit_Counter_Begin" << "255" << "256"
                                                    << "255" << ',';
    QTest::newRow("counter start letter") << "RadioButton_Signed_Char" << "Edit_Counter_Begin" << "-128" << "-1x"
                                          << "-128" << ',';
    QTest::newRow("counter step may count an unsigned type down") << "RadioButton_BYTE" << "Edit_Counter_Step" << "1"
                                                                  << "-1" << "-1" << ',';
    QTest::newRow("counter step fraction") << "RadioButton_Double" << "Edit_Counter_Step" << "1" << "0,001"
                                           << "0,001" << ',';
    QTest::newRow("counter step beyond 2^63") << "RadioButton_Double" << "Edit_Counter_Step" << "1"
                                              << "9223372036854775809" << "1" << ',';
    // A hex form passes the form's check valued by its digits ("0x1F" is 1),
    // but the run reads it as 0: the box does not take it.
    QTest::newRow("hex form snaps back") << "RadioButton_BYTE" << "Edit_Number" << "7" << "0x1F" << "7" << ',';
    QTest::newRow("hex form with '.'") << "RadioButton_Double" << "Edit_Iteration_End" << "7" << "0x1F" << "7"
                                       << '.';
    QTest::newRow("hex count snaps back") << "RadioButton_BYTE" << "Edit_Random" << "4" << "0x10" << "4" << ',';
    QTest::newRow("hex cycle count snaps back") << "RadioButton_Cycle_Begin" << "Edit_Cycle" << "5" << "0x10" << "5"
                                                << ',';
    QTest::newRow("hex counter step snaps back") << "RadioButton_Double" << "Edit_Counter_Step" << "1" << "0x2"
                                                 << "1" << ',';
    QTest::newRow("a lone comma is 0 to both") << "RadioButton_Double" << "Edit_Number" << "7" << "," << "," << ',';
}

// Runs both texts through setText. Its signal is delivered directly, so the check and any restore
// are finished when the call returns and no event loop has to run.
void WindowPanels::liveCheck() {
    QFETCH(QString, type);
    QFETCH(QString, edit);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, expected);
    QFETCH(char, separator);
    Window w(separator);
    if (!w.radio(latin(type).constData())->isChecked()) w.click(latin(type).constData());
    QLineEdit* e = w.edit(latin(edit).constData());
    e->setText(first);
    QCOMPARE(e->text(), first);
    // The property "Hint" holds the last valid text, and a restore takes its value from there. If
    // the edit already contained the first text, setText emits nothing and the property must have
    // been right beforehand.
    QCOMPARE(e->property("Hint").toString(), first);
    e->setText(second);
    QCOMPARE(e->text(), expected);
    // The property must match what the edit shows. A refused text is not stored, and a cleaned one
    // is stored in its cleaned form, "15" for "1,5".
    QCOMPARE(e->property("Hint").toString(), expected);
    QVERIFY(MessageBox::shown().isEmpty());  // a failed check reports nothing
}

// A restore sets the text from inside the reaction to a text change, so it triggers the same
// reaction again. The test counts signals to show that this nesting ends.
void WindowPanels::restoreReentersOnceAndNeverLoops() {
    Window w;
    w.click("RadioButton_BYTE");
    QLineEdit* e = w.edit("Edit_Number");
    e->setText("200");
    // Created after 200 is in place, so the count starts with the bad text.
    QSignalSpy changes(e, &QLineEdit::textChanged);
    e->setText("300");
    // 300 exceeds Byte's 255 and gives the first signal; putting back 200 gives the second. 200
    // passes, so nothing further is set.
    QCOMPARE(changes.count(), 2);  // the text typed, then the restore
    QCOMPARE(e->text(), U("200"));

    // A last valid text that fails the check itself (a design value outside
    // the type's range) is put back unchanged and the chain stops.
    e->setProperty("Hint", U("-2147483647"));
    // Drops the signals of the first case, so that the next count stands alone.
    changes.clear();
    e->setText("300");
    // 300 fails and -2147483647 replaces it, which makes two signals. That text fails as well, but
    // setting an edit to the text it already has emits no signal, so the chain cannot go on.
    QCOMPARE(changes.count(), 2);
    QCOMPARE(e->text(), U("-2147483647"));

    // The design value of an edit that never passed a check comes back too.
    Window fresh;
    // No type was clicked in this window, so the edit still carries the value it was built with,
    // and the letter brings that value back.
    fresh.edit("Edit_Number")->setText("x");
    QCOMPARE(fresh.edit("Edit_Number")->text(), U("-2147483647"));
    fresh.edit("Edit_Cycle")->setText("");
    QCOMPARE(fresh.edit("Edit_Cycle")->text(), U("10"));

    // Typed key by key, the last valid text is the one before the bad key.
    fresh.click("RadioButton_BYTE");
    // The first key replaces the selected text, so the edit passes through "2", "25" and "256".
    // The first two fit Byte and are stored in turn; the third fails and leaves 25.
    fresh.type("Edit_Number", "256");
    QCOMPARE(fresh.edit("Edit_Number")->text(), U("25"));
}

// The expected label is the size of one value times the number of values, with a second term in
// some rows. An empty method means that no method is clicked.
void WindowPanels::sizeEstimate_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("method");
    QTest::addColumn<Texts>("texts");
    QTest::addColumn<bool>("nullTerminator");
    QTest::addColumn<char>("separator");
    QTest::addColumn<QString>("label");
    QTest::newRow("Long Double fixed") << "RadioButton_Long_Double" << "RadioButton_Number" << Texts{} << false
                                       << ',' << "10";
    // Both ends count: 0 to 10 in steps of 1 is 11 values, and 11 x 8 bytes = 88.
    QTest::newRow("iteration 0..10 step 1")
        << "RadioButton_Double" << "RadioButton_Iteration"
        << Texts{{"Edit_Iteration_Begin", "0"}, {"Edit_Iteration_End", "10"}, {"Edit_Iteration_Step", "1"}} << false
        << ',' << "88";
    QTest::newRow("Signed Int 0..10 step 1")
        << "RadioButton_Unsigned_Int" << "RadioButton_Iteration"
        << Texts{{"Edit_Iteration_Begin", "0"}, {"Edit_Iteration_End", "10"}, {"Edit_Iteration_Step", "1"}} << false
        << ',' << "44";
    // At 4 bytes a value, 20 means 5 values. 10 / 3 is not whole: three full steps and one begun
    // step make 4, and the first value makes 5.
    QTest::newRow("0..10 step 3")
        << "RadioButton_Unsigned_Int" << "RadioButton_Iteration"
        << Texts{{"Edit_Iteration_Begin", "0"}, {"Edit_Iteration_End", "10"}, {"Edit_Iteration_Step", "3"}} << false
        << ',' << "20";
    // The same count as for 0 to 10 with step 3, since the direction of the run does not alter the
    // size.
    QTest::newRow("10..0 step -3")
        << "RadioButton_Long_Signed_Int" << "RadioButton_Iteration"
        << Texts{{"Edit_Iteration_Begin", "10"}, {"Edit_Iteration_End", "0"}, {"Edit_Iteration_Step", "-3"}} << false
        << ',' << "20";
    // 3 symbols repeated 4 times make 12 bytes.
    QTest::newRow("symbols abc x4") << "RadioButton_String" << "RadioButton_Symbols"
                                    << Texts{{"Edit_Symbols", "abc"}, {"Edit_Symbols_Count", "4"}} << false << ','
                                    << "12";
    // Each of the 4 repeats gets a terminator of its own. The label keeps the two parts apart and
    // does not add them up to 16.
    QTest::newRow("symbols abc x4 with terminator")
        << "RadioButton_String" << "RadioButton_Symbols" << Texts{{"Edit_Symbols", "abc"}, {"Edit_Symbols_Count", "4"}}
        << true << ',' << "12 + 4";
    // 4 characters x 2 repeats = 8. Counting UTF-8 bytes would give 7 per repeat and 14 in all, so
    // the size must not be taken from the UTF-8 form.
    QTest::newRow("Cyrillic symbols are one byte each")
        << "RadioButton_AnsiString" << "RadioButton_Symbols"
        << Texts{{"Edit_Symbols", U("ЪУЪ!")}, {"Edit_Symbols_Count", "2"}} << false << ',' << "8";
    // The second term appears although the terminator box is off; for symbols it depends on that
    // box.
    QTest::newRow("String random 5") << "RadioButton_String" << "RadioButton_Random" << Texts{{"Edit_Random", "5"}}
                                     << false << ',' << "5 + 5";
    QTest::newRow("NULL random 3") << "RadioButton_NULL" << "RadioButton_Random" << Texts{{"Edit_Random", "3"}}
                                   << false << ',' << "3 + 3";
    // 3 values x 2 bytes = 6. The terminator box is on here and must add nothing to a numeric
    // type.
    QTest::newRow("Word random 3") << "RadioButton_WORD" << "RadioButton_Random" << Texts{{"Edit_Random", "3"}}
                                   << true << ',' << "6";
    QTest::newRow("no method") << "RadioButton_Double" << "" << Texts{} << false << ',' << "0";
    // A run writes a single value, so the size is the 10 bytes of one Long Double; the begin of 5
    // and the step of 2 play no part.
    QTest::newRow("counter: one value per run") << "RadioButton_Long_Double" << "RadioButton_Counter"
                                                << Texts{{"Edit_Counter_Begin", "5"}, {"Edit_Counter_Step", "2"}}
                                                << false << ',' << "10";
    QTest::newRow("cycle begin") << "RadioButton_Cycle_Begin" << "" << Texts{} << false << ',' << "0";
    // 2^63 values of one byte. The label falls back to 15 significant digits with an exponent and
    // uses the window's decimal separator, as the next row shows with '.'.
    QTest::newRow("huge random, ','") << "RadioButton_BYTE" << "RadioButton_Random"
                                      << Texts{{"Edit_Random", "9223372036854775808"}} << false << ','
                                      << "9,22337203685478E18";
    QTest::newRow("huge random, '.'") << "RadioButton_BYTE" << "RadioButton_Random"
                                      << Texts{{"Edit_Random", "9223372036854775808"}} << false << '.'
                                      << "9.22337203685478E18";
    // Beyond 32 bits the label shows the true size, not a wrapped number.
    QTest::newRow("iteration beyond 32 bits")
        << "RadioButton_Unsigned_Long_Long" << "RadioButton_Iteration"
        << Texts{{"Edit_Iteration_Begin", "0"}, {"Edit_Iteration_End", "9223372036854775808"},
                 {"Edit_Iteration_Step", "1"}}
        << false << ',' << "7,37869762948382E19";
    // 1000000000 values still fit a 32-bit integer, but times 8 bytes they do not. The
    // multiplication itself has to be done in a wider type.
    QTest::newRow("product beyond 32 bits")
        << "RadioButton_Long_Long_Signed_Int" << "RadioButton_Iteration"
        << Texts{{"Edit_Iteration_Begin", "0"}, {"Edit_Iteration_End", "999999999"}, {"Edit_Iteration_Step", "1"}}
        << false << ',' << "8000000000";
}

// The type comes first because choosing it resets texts and methods; values entered earlier would
// be lost. Nothing asks for a refresh, so the label must follow each change by itself.
void WindowPanels::sizeEstimate() {
    QFETCH(QString, type);
    QFETCH(QString, method);
    QFETCH(Texts, texts);
    QFETCH(bool, nullTerminator);
    QFETCH(char, separator);
    QFETCH(QString, label);
    Window w(separator);
    w.click(latin(type).constData());
    if (!method.isEmpty()) w.click(latin(method).constData());
    for (const auto& [name, text] : texts) w.edit(latin(name).constData())->setText(text);
    w.check("CheckBox_NULL")->setChecked(nullTerminator);
    QCOMPARE(w.label("Label_Size_Value")->text(), label);
    QVERIFY(w.label("Label_Size_Value")->font().bold());
    // Even sizes far beyond any real file must not raise a message while the user is still
    // entering values.
    QVERIFY(MessageBox::shown().isEmpty());
}

// The first three columns must lead to a size other than 0, or the test stops before it changes
// the type.
void WindowPanels::estimateAfterTypeChange_data() {
    // A new type leaves no method checked: the estimate is 0, whatever the
    // method of the type before showed.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("method");
    QTest::addColumn<Texts>("texts");
    QTest::addColumn<QString>("after");
    QTest::newRow("Int64 iteration, then Byte")
        << "RadioButton_Signed_Int64" << "RadioButton_Iteration" << Texts{} << "RadioButton_BYTE";
    QTest::newRow("String random 4, then cycle begin")
        << "RadioButton_String" << "RadioButton_Random" << Texts{{"Edit_Random", "4"}} << "RadioButton_Cycle_Begin";
    QTest::newRow("Byte random 1, then String")
        << "RadioButton_BYTE" << "RadioButton_Random" << Texts{{"Edit_Random", "1"}} << "RadioButton_String";
    QTest::newRow("String symbols, then NULL")
        << "RadioButton_String" << "RadioButton_Symbols" << Texts{{"Edit_Symbols", "abc"}} << "RadioButton_NULL";
    QTest::newRow("Double fixed, then Long Double")
        << "RadioButton_Double" << "RadioButton_Number" << Texts{} << "RadioButton_Long_Double";
}

void WindowPanels::estimateAfterTypeChange() {
    QFETCH(QString, before);
    QFETCH(QString, method);
    QFETCH(Texts, texts);
    QFETCH(QString, after);
    Window w;
    w.click(latin(before).constData());
    w.click(latin(method).constData());
    for (const auto& [name, text] : texts) w.edit(latin(name).constData())->setText(text);
    // Proves that there was an estimate to clear; a label stuck at 0 would otherwise pass.
    QVERIFY(w.label("Label_Size_Value")->text() != U("0"));
    w.click(latin(after).constData());
    QCOMPARE(w.label("Label_Size_Value")->text(), U("0"));
    // The stored size must be cleared with the label, as the two could drift apart.
    QCOMPARE(w.form->i64Get_Size(), 0);
}

void WindowPanels::zeroStepBecomesOne() {
    Window w;
    w.click("RadioButton_Signed_Int64");
    w.click("RadioButton_Iteration");
    w.edit("Edit_Iteration_Begin")->setText("0");
    w.edit("Edit_Iteration_End")->setText("10");
    // Enters the 0 by key press, over the selected old text, so the correction is tested on the
    // path a user takes.
    w.type("Edit_Iteration_Step", "0");
    QCOMPARE(w.edit("Edit_Iteration_Step")->text(), U("1"));
    // With the step corrected to 1 there are 11 values of 8 bytes, 88 in all. The estimate must
    // use the corrected step, since a step of 0 would never reach 10.
    QCOMPARE(w.label("Label_Size_Value")->text(), U("88"));
    QCOMPARE(w.form->i64Get_Size(), 88);
}

// The columns are the state before, the box clicked and the state after. No row starts with both
// boxes checked, a state that clicks cannot produce by these rules.
void WindowPanels::crcBoxesClearEachOther_data() {
    QTest::addColumn<bool>("begin");
    QTest::addColumn<bool>("end");
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<bool>("beginAfter");
    QTest::addColumn<bool>("endAfter");
    QTest::newRow("none, begin") << false << false << "CheckBox_CRC32_Begin" << true << false;
    QTest::newRow("none, end") << false << false << "CheckBox_CRC32_End" << false << true;
    // Clicking one box while the other is checked clears both: the clicked box does not stay on. A
    // second click is needed to check it, which is then the "none, begin" case.
    QTest::newRow("end, begin") << false << true << "CheckBox_CRC32_Begin" << false << false;
    QTest::newRow("begin, end") << true << false << "CheckBox_CRC32_End" << false << false;
    QTest::newRow("begin, begin") << true << false << "CheckBox_CRC32_Begin" << false << false;
}

void WindowPanels::crcBoxesClearEachOther() {
    QFETCH(bool, begin);
    QFETCH(bool, end);
    QFETCH(QString, clicked);
    QFETCH(bool, beginAfter);
    QFETCH(bool, endAfter);
    Window w;
    if (begin) w.click("CheckBox_CRC32_Begin");
    if (end) w.click("CheckBox_CRC32_End");
    // Confirms that the preparing clicks gave the row's starting state, so a failure further down
    // belongs to the click under test.
    QCOMPARE(w.check("CheckBox_CRC32_Begin")->isChecked(), begin);
    QCOMPARE(w.check("CheckBox_CRC32_End")->isChecked(), end);
    w.click(latin(clicked).constData());
    QCOMPARE(w.check("CheckBox_CRC32_Begin")->isChecked(), beginAfter);
    QCOMPARE(w.check("CheckBox_CRC32_End")->isChecked(), endAfter);
}

void WindowPanels::typeChoiceResetsBeforeValuesArrive() {
    Window w;
    // The parts are separated by ";;;": an empty one, the method's name, then begin 0, end 65535
    // and step 5.
    const std::string record = toCore(U(";;;Последовательный перебор;;;0;;;65535;;;5"));
    // Type first, then the values: the block is shown as stored.
    w.form->vSet_Type(toCore(U("Short Unsigned Int")));
    w.form->vSet_Data(record);
    QVERIFY(w.radio("RadioButton_Short_Unsigned_Int")->isChecked());
    QVERIFY(w.radio("RadioButton_Iteration")->isChecked());
    QCOMPARE(w.edit("Edit_Iteration_Begin")->text(), U("0"));
    QCOMPARE(w.edit("Edit_Iteration_End")->text(), U("65535"));
    QCOMPARE(w.edit("Edit_Iteration_Step")->text(), U("5"));
    // Reading the block back must give the same string, including its empty first part.
    QCOMPARE(w.form->asGet_Data(), record);
    // The other way round the type's reaction wipes what had just arrived.
    w.form->vSet_Data(toCore(U(";;;Фиксированное значение;;;7")));
    // Byte differs from the type checked so far, so the reaction runs and replaces the 7 with 0.
    // Callers must therefore set the type before the data.
    w.form->vSet_Type(toCore(U("Byte")));
    QCOMPARE(w.edit("Edit_Number")->text(), U("0"));
    QVERIFY(!w.radio("RadioButton_Number")->isChecked());
}

void WindowPanels::equalStatesRunNothing() {
    Window w;
    w.click("RadioButton_Double");
    w.click("RadioButton_Number");
    w.edit("Edit_Number")->setText("5");
    // Attached once the edit holds 5, so any signal counted comes from setting the same text
    // again.
    QSignalSpy changes(w.edit("Edit_Number"), &QLineEdit::textChanged);
    w.edit("Edit_Number")->setText("5");
    QCOMPARE(changes.count(), 0);
    w.radio("RadioButton_Double")->setChecked(true);  // already checked: no reset
    QCOMPARE(w.edit("Edit_Number")->text(), U("5"));
    // Checking another type from the program runs its reaction as a click would.
    w.radio("RadioButton_Float")->setChecked(true);
    // Float was not checked before, so the state really changes: the 5 is reset, the method is
    // cleared, and Double gives way to the new type.
    QCOMPARE(w.edit("Edit_Number")->text(), U("0"));
    QVERIFY(!w.radio("RadioButton_Number")->isChecked());
    QVERIFY(!w.radio("RadioButton_Double")->isChecked());
}

// Supplies main() with the application object that widgets need. The moc file has to be included
// below because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(WindowPanels)
#include "test_window_panels.moc"
