// The window as built: its properties, the control catalogue with names, kinds,
// captions, design texts, last valid texts and tags, and that nothing is clipped.
#include <algorithm>
#include <QClipboard>
#include <QFontDatabase>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>
#include <QSignalSpy>
#include <QStyle>

#include "core/catalogue.h"
#include "window_fixture.h"

using namespace vertulan;
using namespace vertulan::test;

// Most slots build a fresh Window and look at it in its design state, before anything is clicked.
// The slots ending in _data supply rows, and the slot of the same name without the ending runs
// once for each row.
class WindowLayout : public QObject {
    Q_OBJECT
private slots:
    void windowProperties();
    void groups_data();
    void groups();
    void controls_data();
    void controls();
    void typeChoices();
    void designVisibility();
    void nothingClipped();
    void counterInTheFreeSpace();
    void bitFieldInTheFreeRoom();
    void settingsOrderIsCreationOrder();
    void editsRefuseCharactersWithout1251();
    void filterAfterATextTheProgramPut_data();
    void filterAfterATextTheProgramPut();
    void everyByteComesBackFromTheWindow();
    void shellHooks();
    void tabFollowsTheLayout();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void realMessageBox();
};

void WindowLayout::windowProperties() {
    Window w;
    TForm_Main& f = *w.form;
    QCOMPARE(f.objectName(), QStringLiteral("Form_Main"));
    QCOMPARE(f.windowTitle(), U("Вертулан v."));
    QCOMPARE(f.size(), QSize(1305, 648));
    // Equal minimum and maximum sizes are what makes the window impossible to resize.
    QCOMPARE(f.minimumSize(), f.maximumSize());
    QVERIFY(f.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(f.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(f.palette().color(QPalette::Window), QColor(0xC0, 0xDC, 0xC0));
    const QString family = windowFontFamily();
    QCOMPARE(f.font().family(), family);
    // Without the named font, whichever family was chosen must at least cover Cyrillic, because
    // the captions are Russian. The family is printed on failure, since it depends on the machine.
    QVERIFY2(family == QLatin1String("MS Sans Serif") ||
                 QFontDatabase::writingSystems(family).contains(QFontDatabase::Cyrillic),
             qPrintable(family));
    // Centred on its screen (the test's holds it; on smaller ones, see
    // test_window_small_screen); its caption and its left edge on the screen.
    const QRect screen = f.screen()->availableGeometry();
    // The frame includes the caption bar and borders, so it is the whole window that is centred,
    // not its client area.
    const QRect frame = f.frameGeometry();
    // Integer centres round, hence the tolerance of 2 pixels below. The std::max there keeps the
    // left and top edges on the screen when the frame is larger than it: a frame 700 high on a
    // screen 600 high gives 299 - 350 = -51, and 0 is expected.
    const int centredLeft = screen.center().x() - frame.width() / 2;
    const int centredTop = screen.center().y() - frame.height() / 2;
    QVERIFY(qAbs(frame.left() - std::max(centredLeft, screen.left())) <= 2);
    QVERIFY(qAbs(frame.top() - std::max(centredTop, screen.top())) <= 2);
    QVERIFY(screen.contains(frame.topLeft()));
}

// The places are in the pixels of the design; groups() scales them by two thirds before comparing,
// so a group that moves is entered here in design pixels.
void WindowLayout::groups_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("place");  // design pixels
    QTest::newRow("1") << "GroupBox_Types" << U("1. Тип данных") << QRect(12, 12, 236, 950);
    QTest::newRow("2") << "GroupBox_Fills" << U("2. Метод заполнения (внимательно с предельными значениями!)")
                       << QRect(258, 12, 630, 494);
    QTest::newRow("3") << "GroupBox_Actions" << U("3. Способ обработки блока") << QRect(258, 517, 285, 235);
    QTest::newRow("6") << "GroupBox_Others" << U("6. Разное") << QRect(258, 763, 285, 199);
    QTest::newRow("5") << "GroupBox_File" << U("5. Файл телеметрии по алгоритму") << QRect(554, 517, 334, 445);
    QTest::newRow("4") << "GroupBox_Blocks" << U("4. Блоки алгоритма") << QRect(898, 12, 1048, 950);
    // The same rectangle as group 4: the character table covers the block list exactly, which
    // designVisibility() checks again on the built window.
    QTest::newRow("7") << "GroupBox_ASCII" << U("7. Таблица ASCII (щелчок или двойной щелчок скроет эту таблицу)")
                       << QRect(898, 12, 1048, 950);
}

void WindowLayout::groups() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, place);
    Window w;
    QGroupBox* g = w.group(qPrintable(name));
    QCOMPARE(g->title(), caption);
    QCOMPARE(g->parentWidget(), w.form.get());
    // Position and size are rounded separately. For GroupBox_Types the design rectangle 12, 12,
    // 236, 950 becomes 8, 8, 157, 633, since 236 * 2 / 3 = 157.33 and 950 * 2 / 3 = 633.33.
    const auto s = [](int v) { return qRound(v * 2.0 / 3.0); };
    QCOMPARE(g->geometry(), QRect(s(place.x()), s(place.y()), s(place.width()), s(place.height())));
    QVERIFY(g->font().bold());
}

// One row for each control outside the list of types, which typeChoices() takes from the
// catalogue. The text column is compared for buttons, labels and edits only; for the list and the
// progress bars it is left empty and not looked at.
void WindowLayout::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hint");  // last valid text; "-" for none
    // The hint defaults to "-", which stands for an edit without the property, so an edit whose
    // property holds an empty text would still differ from it. Object names and class names are
    // plain Latin-1; captions and hints go through U() for their Cyrillic.
    const auto row = [](const char* name, const char* kind, const char* group, const char* text,
                        const char* hint = "-") {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind) << QString::fromLatin1(group)
                            << U(text) << U(hint);
    };
    // The shown text and the last valid text are separate things and need not agree: this box
    // shows 2147483647 and holds 10 as its hint.
    row("Edit_Cycle", "QLineEdit", "GroupBox_Types", "2147483647", "10");
    row("Label_Cycle", "QLabel", "GroupBox_Types", "раз");
    row("RadioButton_Number", "QRadioButton", "GroupBox_Fills", "Фиксированное значение");
    // The shown 9223372036854775808 is 2 to the power 63, one more than a signed 64-bit integer
    // holds, so these design texts must stay text and not pass through such a number.
    row("Edit_Number", "QLineEdit", "GroupBox_Fills", "9223372036854775808", "-2147483647");
    row("RadioButton_Iteration", "QRadioButton", "GroupBox_Fills", "Последовательный перебор");
    row("Label_Iteration_Begin", "QLabel", "GroupBox_Fills", "с");
    row("Edit_Iteration_Begin", "QLineEdit", "GroupBox_Fills", "-9223372036854775808", "-2147483647");
    row("Label_Iteration_End", "QLabel", "GroupBox_Fills", "по (включительно)");
    row("Edit_Iteration_End", "QLineEdit", "GroupBox_Fills", "9223372036854775808", "2147483647");
    row("Label_Iteration_Step", "QLabel", "GroupBox_Fills", "шагом");
    row("Edit_Iteration_Step", "QLineEdit", "GroupBox_Fills", "9223372036854775808", "1");
    row("RadioButton_Symbols", "QRadioButton", "GroupBox_Fills", "Строка символов");
    row("Edit_Symbols", "QLineEdit", "GroupBox_Fills", "ЪУЪ!");
    row("Label_Symbols_Count", "QLabel", "GroupBox_Fills", "записать");
    row("Edit_Symbols_Count", "QLineEdit", "GroupBox_Fills", "9223372036854775808", "1");
    row("Label_Symbols", "QLabel", "GroupBox_Fills", "раз");
    row("RadioButton_Random", "QRadioButton", "GroupBox_Fills", "Произвольно чисел/символов");
    row("Edit_Random", "QLineEdit", "GroupBox_Fills", "9223372036854775808", "1");
    row("Label_Random", "QLabel", "GroupBox_Fills", "раз");
    row("RadioButton_Counter", "QRadioButton", "GroupBox_Fills", "Счётчик");
    row("Label_Counter_Begin", "QLabel", "GroupBox_Fills", "с");
    row("Edit_Counter_Begin", "QLineEdit", "GroupBox_Fills", "0", "0");
    row("Label_Counter_Step", "QLabel", "GroupBox_Fills", "шагом");
    row("Edit_Counter_Step", "QLineEdit", "GroupBox_Fills", "1", "1");
    row("Label_Size", "QLabel", "GroupBox_Fills", "Расчетное кол-во байтов:");
    row("Label_Size_Value", "QLabel", "GroupBox_Fills", "0");
    row("RadioButton_Add", "QRadioButton", "GroupBox_Actions", "Добавить (после)");
    row("RadioButton_Add_Begin", "QRadioButton", "GroupBox_Actions", "Добавить в начало");
    row("RadioButton_Add_End", "QRadioButton", "GroupBox_Actions", "Добавить в конец");
    row("RadioButton_Edit", "QRadioButton", "GroupBox_Actions", "Редактировать");
    row("RadioButton_Delete", "QRadioButton", "GroupBox_Actions", "Удалить");
    row("Button_Block", "QPushButton", "GroupBox_Actions", "Обработать блок");
    row("StringGrid_Blocks", "QTableView", "GroupBox_Blocks", "");
    row("Label_Number", "QLabel", "GroupBox_Blocks", "Блок №");
    row("Edit_Position", "QLineEdit", "GroupBox_Blocks", "0", "0");
    row("Button_Minus", "QPushButton", "GroupBox_Blocks", "-");
    row("Button_Plus", "QPushButton", "GroupBox_Blocks", "+");
    row("Button_Up", "QPushButton", "GroupBox_Blocks", "Вверх");
    row("Button_Down", "QPushButton", "GroupBox_Blocks", "Вниз");
    row("Button_Load", "QPushButton", "GroupBox_Blocks", "Загрузить алгоритм");
    row("Button_Save", "QPushButton", "GroupBox_Blocks", "Сохранить алгоритм");
    row("Button_Print", "QPushButton", "GroupBox_Blocks", "Печатать алгоритм");
    row("Button_Clear", "QPushButton", "GroupBox_Blocks", "Стереть алгоритм");
    row("CheckBox_CRC32_Begin", "QCheckBox", "GroupBox_File", "CRC32 в начале");
    row("CheckBox_CRC32_End", "QCheckBox", "GroupBox_File", "CRC32 в конце");
    row("CheckBox_NULL", "QCheckBox", "GroupBox_File", "NULL-терминатор в конце строк");
    row("CheckBox_String_Number", "QCheckBox", "GroupBox_File", "Добавлять № записи к строкам");
    row("Label_Name", "QLabel", "GroupBox_File", "Имя файла");
    // This box and Edit_Extension have no Hint property, unlike the numeric boxes above.
    row("Edit_Name", "QLineEdit", "GroupBox_File", "Out");
    row("Label_Extension", "QLabel", "GroupBox_File", "Расширение файла");
    row("Edit_Extension", "QLineEdit", "GroupBox_File", "bin");
    row("CheckBox_Rewrite", "QCheckBox", "GroupBox_File", "Перезаписать файл при создании");
    row("ProgressBar_Block", "QProgressBar", "GroupBox_File", "");
    row("ProgressBar_File", "QProgressBar", "GroupBox_File", "");
    row("Button_Create", "QPushButton", "GroupBox_File", "Создать файл");
    // The parent is the form and not GroupBox_File. Qt disables the children of a disabled widget,
    // so inside the group the button would be locked together with it during a run and could not
    // cancel anything.
    row("Button_Cancel", "QPushButton", "Form_Main", "Отмена");
    row("Button_About", "QPushButton", "GroupBox_Others", "О программе");
    row("Button_Help", "QPushButton", "GroupBox_Others", "Справка");
    row("Button_Revisions", "QPushButton", "GroupBox_Others", "Поведение типов данных");
    row("Button_ASCII", "QPushButton", "GroupBox_Others", "Таблица ASCII");
    row("Image_ASCII", "QLabel", "GroupBox_ASCII", "");
}

void WindowLayout::controls() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, group);
    QFETCH(QString, text);
    QFETCH(QString, hint);
    Window w;
    QWidget* c = w.get<QWidget>(qPrintable(name));
    // inherits() also accepts subclasses, so a control may be a class of the program's own as long
    // as it derives from the kind named in the row. The real class name is printed on failure.
    QVERIFY2(c->inherits(qPrintable(kind)), c->metaObject()->className());
    QCOMPARE(c->parentWidget()->objectName(), group);
    // Each cast that fits adds its own checks. A radio button, a check box and a push button all
    // pass through this one as QAbstractButton.
    if (auto* b = qobject_cast<QAbstractButton*>(c)) QCOMPARE(b->text(), text);
    if (auto* l = qobject_cast<QLabel*>(c)) QCOMPARE(l->text(), text);
    if (auto* e = qobject_cast<QLineEdit*>(c)) {
        QCOMPARE(e->text(), text);
        // A missing property is turned into "-" so that it can be compared with the column;
        // toString() alone would make it look like an empty hint.
        QCOMPARE(e->property("Hint").isValid() ? e->property("Hint").toString() : U("-"), hint);
    }
    if (auto* bar = qobject_cast<QProgressBar*>(c)) {
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
    }
}

// Walks the catalogue of types and compares each entry with the radio button built for it, so an
// entry added to kTypes is checked here without a new row.
void WindowLayout::typeChoices() {
    Window w;
    // Starts above any possible position, so the first entry passes and each later one must lie
    // strictly below the one before.
    int lastTop = -1;
    for (const TypeEntry& t : kTypes) {
        // The entry gives its text as a pointer and a length, so it is copied into a QByteArray to
        // get the terminating zero. The temporary lives until the end of this statement, long
        // enough for the call.
        QRadioButton* r = w.radio(QByteArray(t.radio.data(), qsizetype(t.radio.size())).constData());
        QCOMPARE(r->text(), QString::fromUtf8(t.code_utf8.data(), qsizetype(t.code_utf8.size())));
        // The Tag property carries the width from the catalogue, so the two must change together.
        QCOMPARE(r->property("Tag").toInt(), t.width);
        QCOMPARE(r->parentWidget(), w.group("GroupBox_Types"));
        QVERIFY2(r->y() > lastTop, qPrintable(r->objectName()));  // top to bottom in catalogue order
        lastTop = r->y();
        QCOMPARE(r->isChecked(), t.radio == "RadioButton_Signed_Int");
        // The end of a cycle is the one choice disabled at the start, because no cycle is open
        // yet.
        QCOMPARE(r->isEnabled(), t.radio != "RadioButton_Cycle_End");
    }
    // The cycle count box stands between the two cycle choices.
    QVERIFY(w.edit("Edit_Cycle")->y() > w.radio("RadioButton_Cycle_Begin")->y());
    QVERIFY(w.edit("Edit_Cycle")->y() < w.radio("RadioButton_Cycle_End")->y());
    QVERIFY(w.radio("RadioButton_Add")->isChecked());
    QVERIFY(w.check("CheckBox_Rewrite")->isChecked());
    QVERIFY(!w.check("CheckBox_CRC32_Begin")->isChecked());
}

// With an empty algorithm the controls that need a block are hidden: editing, deleting, moving,
// saving, printing, clearing and creating the file. Adding and loading stay available.
void WindowLayout::designVisibility() {
    Window w;
    for (const char* name : {"RadioButton_Add_Begin", "RadioButton_Add_End", "RadioButton_Edit", "RadioButton_Delete",
                             "Edit_Position", "Button_Up", "Button_Down", "Button_Minus", "Button_Plus", "Button_Save",
                             "Button_Print", "Button_Clear", "Button_Create", "Button_Cancel", "GroupBox_ASCII"})
        QVERIFY2(!w.shown(name), name);
    for (const char* name : {"RadioButton_Add", "Label_Number", "Button_Load", "Button_Block", "StringGrid_Blocks",
                             "Button_About", "Button_ASCII", "GroupBox_Fills"})
        QVERIFY2(w.shown(name), name);
    // An empty table is one empty line, not an empty list; tests that expect no blocks must
    // compare with that.
    QCOMPARE(w.lines(), QStringList{QString()});
    QCOMPARE(w.group("GroupBox_ASCII")->geometry(), w.group("GroupBox_Blocks")->geometry());
    QCOMPARE(w.get<QTableView>("StringGrid_Blocks")->palette().color(QPalette::Base), QColor(0xC0, 0xC0, 0xC0));
}

// Compares each named control with its parent's area and its text with the room it has, in the
// font actually in use. A font with wider letters can therefore make this fail without a change in
// the layout.
void WindowLayout::nothingClipped() {
    Window w;
    for (QWidget* c : w.form->findChildren<QWidget*>()) {
        // Unnamed children and those whose names start with "qt_" are parts Qt makes inside its
        // own widgets; their places are not this window's to decide.
        if (c->objectName().isEmpty() || c->objectName().startsWith(QLatin1String("qt_"))) continue;
        QWidget* parent = c->parentWidget();
        QVERIFY2(parent->rect().contains(c->geometry()), qPrintable(c->objectName()));
        if (auto* b = qobject_cast<QAbstractButton*>(c)) {
            // The wanted and the real size go into the failure text, for example "hint 120x20 size
            // 100x17", which shows by how much a caption misses.
            const QString what = b->objectName() + QStringLiteral(" hint ") + QString::number(b->sizeHint().width()) +
                                 QLatin1Char('x') + QString::number(b->sizeHint().height()) + QStringLiteral(" size ") +
                                 QString::number(b->width()) + QLatin1Char('x') + QString::number(b->height());
            // A push button's hint holds a minimum width of the style; its text must fit.
            if (qobject_cast<QPushButton*>(b))
                QVERIFY2(b->fontMetrics().horizontalAdvance(b->text()) + 8 <= b->width(), qPrintable(what));
            else
                QVERIFY2(b->sizeHint().width() <= b->width(), qPrintable(what));
            // Height: the text and the indicator fit (the hint adds a focus margin).
            QVERIFY2(b->fontMetrics().height() <= b->height(), qPrintable(what));
            // The round indicator can be taller than the text, so it is measured on its own
            // against the button's height.
            const int indicator = b->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, b);
            QVERIFY2(indicator <= b->height(), qPrintable(what));
        } else if (auto* l = qobject_cast<QLabel*>(c); l && !l->text().isEmpty()) {
            // For labels the bare text width is compared, without any margin; empty labels, such
            // as the one holding the picture, are passed over.
            QVERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= l->width(), qPrintable(l->objectName()));
            QVERIFY2(l->fontMetrics().height() <= l->height(), qPrintable(l->objectName()));
        } else if (auto* e = qobject_cast<QLineEdit*>(c)) {
            // The 4 pixels leave room for the edit's frame above and below the text.
            QVERIFY2(e->fontMetrics().height() + 4 <= e->height(), qPrintable(e->objectName()));
        } else if (auto* g = qobject_cast<QGroupBox*>(c)) {
            QVERIFY2(g->fontMetrics().horizontalAdvance(g->title()) + 8 <= g->width(), qPrintable(g->objectName()));
        }
    }
    // The longest estimate: a text type's random count at its maximum, with " + " and the count again.
    w.click("RadioButton_String");
    w.click("RadioButton_Random");
    w.edit("Edit_Random")->setText("9223372036854775808");
    const QLabel* size = w.label("Label_Size_Value");
    // The first number is cut to 15 significant digits with a decimal comma; the second is the
    // count in full. Together they make the widest text this label is checked for.
    QCOMPARE(size->text(), U("9,22337203685478E18 + 9223372036854775808"));
    // The value has to start to the right of the drawn caption. The caption's text width is used
    // and not its label's width, so the two labels may overlap where nothing is drawn.
    QVERIFY(size->geometry().left() >= w.label("Label_Size")->x() +
                                           w.label("Label_Size")->fontMetrics().horizontalAdvance(
                                               w.label("Label_Size")->text()));
    QVERIFY(w.group("GroupBox_Fills")->rect().contains(size->geometry()));
    // A wrapping label fits when its height for the given width does; a label on one line is
    // judged by its width.
    const bool fits = size->wordWrap() ? size->heightForWidth(size->width()) <= size->height()
                                       : size->fontMetrics().horizontalAdvance(size->text()) <= size->width();
    QVERIFY2(fits, "the estimate is cut off");
}

void WindowLayout::counterInTheFreeSpace() {
    // For every type the counter's controls overlap no shown control, and
    // the counter is offered exactly to the types that count. The design state
    // shows every control but the counter's.
    Window w;
    // Guards the premise of the loop: the counter starts hidden and the string of symbols shown.
    // Without it the first comparisons could pass for the wrong reason.
    QVERIFY(!w.shown("RadioButton_Counter") && w.shown("RadioButton_Symbols"));
    const char* counter[] = {"RadioButton_Counter", "Label_Counter_Begin", "Edit_Counter_Begin",
                             "Label_Counter_Step", "Edit_Counter_Step"};
    for (int n = 1; n <= kTypeCount; ++n) {
        // The order is 1, 2 and so on up to the last index, then 0. The type at 0 is checked from
        // the start, and clicking a checked radio button toggles nothing, so taking it first would
        // test the design state and not a choice made.
        const int i = n % kTypeCount;  // the checked "Signed Int" last
        const TypeEntry& t = kTypes[size_t(i)];
        if (i == kTypeCycleEnd) continue;  // not enabled without an open cycle
        w.click(qPrintable(QString::fromLatin1(t.radio.data(), qsizetype(t.radio.size()))));
        // The methods of a type are a set of bits, one for each fill method; the counter's bit
        // decides whether its five controls are expected.
        const bool counts = (t.methods & methodBit(FillMethod::Counter)) != 0;
        for (const char* name : counter) QVERIFY2(w.shown(name) == counts, name);
        QList<QWidget*> shown;
        // isHidden() tells whether the control itself was hidden, regardless of its parents, and
        // the direct children share one coordinate system, so their geometries can be compared as
        // they are.
        for (QWidget* c : w.group("GroupBox_Fills")->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!c->isHidden() && !c->objectName().isEmpty()) shown.append(c);
        // Only pairs with a counter control on the left are tested; an overlap between two other
        // controls is not this test's concern. A control is not compared with itself.
        for (QWidget* a : shown) {
            if (!a->objectName().contains(QLatin1String("_Counter"))) continue;
            for (QWidget* b : shown)
                QVERIFY2(a == b || !a->geometry().intersects(b->geometry()),
                         qPrintable(QString::fromUtf8(t.code_utf8.data(), qsizetype(t.code_utf8.size())) +
                                    QLatin1Char(' ') + a->objectName() + QLatin1Char(' ') + b->objectName()));
        }
    }
    // The counter takes the string of symbols' place without reaching the random method.
    QVERIFY(w.radio("RadioButton_Counter")->geometry().bottom() < w.radio("RadioButton_Random")->y());
    QVERIFY(w.edit("Edit_Counter_Step")->geometry().bottom() < w.radio("RadioButton_Random")->y());
}

void WindowLayout::bitFieldInTheFreeRoom() {
    // The bit field's choice and width stand in group 1 right of the short
    // captions "Bool" and "Byte": clear of every type choice's indicator and
    // caption, and of the middle of its row, where the pointer finds it; no
    // other control of the group is touched. (The places of the other
    // controls are pinned by controls().)
    Window w;
    QWidget* types = w.group("GroupBox_Types");
    // The choice comes first and the width box second; the checks after the loops rely on this
    // order through bits[0] and bits[1].
    const QList<QWidget*> bits = {w.radio("RadioButton_Bits"), w.edit("Edit_Bits_Width")};
    for (QWidget* b : bits) {
        QCOMPARE(b->parentWidget(), types);
        QVERIFY2(!b->isHidden(), qPrintable(b->objectName()));
        // contentsRect() leaves out the group's frame and title, so the controls may not touch
        // those either.
        QVERIFY2(types->contentsRect().contains(b->geometry()), qPrintable(b->objectName()));
    }
    QVERIFY(!bits[0]->geometry().intersects(bits[1]->geometry()));
    for (QWidget* c : types->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (bits.contains(c) || c->objectName().isEmpty()) continue;
        auto* radio = qobject_cast<QRadioButton*>(c);
        for (QWidget* b : bits) {
            const QString what = b->objectName() + QLatin1Char(' ') + c->objectName();
            // Controls other than radio buttons are held to their whole rectangle. A radio
            // button's rectangle can reach far to the right of its caption, so for those only the
            // part that reacts to a click is compared.
            if (!radio) {
                QVERIFY2(!b->geometry().intersects(c->geometry()), qPrintable(what));
                continue;
            }
            QStyleOptionButton option;
            // initFrom() fills in the state, font and rectangle but not the caption, so the text
            // is set separately; without it the style would measure a button with no caption.
            option.initFrom(radio);
            option.text = radio->text();
            // The style returns the area in the radio button's own coordinates; moving it by pos()
            // puts it into the group's, where the bit field's geometry is given.
            const QRect caption =
                radio->style()->subElementRect(QStyle::SE_RadioButtonClickRect, &option, radio).translated(radio->pos());
            QVERIFY2(!b->geometry().intersects(caption), qPrintable(what));
            QVERIFY2(!b->geometry().contains(radio->geometry().center()), qPrintable(what));
            // childAt() returns the topmost child at a point. If a bit field control lay over the
            // middle of the row, it would be returned here in place of the radio button.
            QCOMPARE(types->childAt(radio->geometry().center()), radio);
        }
    }
    // The other way round: no type choice may cover the middle of the new controls and take their
    // clicks.
    QCOMPARE(types->childAt(bits[0]->geometry().center()), bits[0]);
    QCOMPARE(types->childAt(bits[1]->geometry().center()), bits[1]);
    // Its row is the row of "Bool"; the width under its caption.
    QCOMPARE(bits[0]->y(), w.radio("RadioButton_Bool")->y());
    QVERIFY(bits[1]->x() > bits[0]->x() && bits[1]->geometry().right() <= bits[0]->geometry().right());
}

// findChildren() follows the child list of each parent, which is in the order of creation. Raising
// or lowering a widget moves it in that list, so doing that to a control would break this test as
// surely as creating it elsewhere.
void WindowLayout::settingsOrderIsCreationOrder() {
    // The stored settings are applied in the order the controls were created.
    const QStringList expected = U(
        "RadioButton_Unsigned_Int RadioButton_Short_Signed_Int RadioButton_Signed_Int RadioButton_Float "
        "RadioButton_Double RadioButton_Unsigned_Char RadioButton_Signed_Char RadioButton_String "
        "RadioButton_AnsiString RadioButton_Signed_Int64 RadioButton_NULL RadioButton_Short_Unsigned_Int "
        "RadioButton_Long_Signed_Int RadioButton_Long_Unsigned_Int RadioButton_Long_Double RadioButton_Cycle_Begin "
        "RadioButton_Unsigned_Int64 Edit_Cycle RadioButton_Cycle_End RadioButton_Long_Long_Unsigned_Int "
        "RadioButton_Long_Long_Signed_Int RadioButton_Signed_Long RadioButton_Signed_Long_Long RadioButton_Float_Long "
        "RadioButton_Float_Long_Long RadioButton_DWORD RadioButton_WORD RadioButton_BYTE RadioButton_Single "
        "RadioButton_Bool RadioButton_Unsigned_Long RadioButton_Unsigned_Long_Long RadioButton_Number Edit_Number "
        "RadioButton_Iteration Edit_Iteration_Begin Edit_Iteration_End Edit_Iteration_Step RadioButton_Random "
        "RadioButton_Symbols Edit_Symbols Edit_Symbols_Count Edit_Random RadioButton_Add_Begin RadioButton_Delete "
        "RadioButton_Edit RadioButton_Add_End RadioButton_Add CheckBox_CRC32_Begin CheckBox_CRC32_End Edit_Name "
        "Edit_Extension CheckBox_Rewrite CheckBox_NULL CheckBox_String_Number Edit_Position")
                                     .split(QLatin1Char(' '));
    Window w(',', false);
    // The controls fall into three lists that follow one another in the stored settings: the first
    // ones, those added for later functions, and the bit field's two.
    QStringList found, extra, bits;
    for (QWidget* c : w.form->findChildren<QWidget*>()) {
        const QString n = c->objectName();
        // Asked first, because RadioButton_Bits and Edit_Bits_Width also begin with prefixes
        // accepted below and would otherwise end up in the first list.
        if (n.contains(QLatin1String("_Bits")))
            bits.append(n);
        else if (n.startsWith(QLatin1String("RadioButton_")) || n.startsWith(QLatin1String("Edit_")) ||
            n.startsWith(QLatin1String("CheckBox_")) || n.startsWith(QLatin1String("ComboBox_Function")))
            (n.contains(QLatin1String("_Counter")) || n.contains(QLatin1String("_Function")) ||
                     n.contains(QLatin1String("_Checksum")) || n.contains(QLatin1String("_Length")) ||
                     n == QLatin1String("CheckBox_Byte_Order")
                 ? extra
                 : found)
                .append(n);
    }
    QCOMPARE(found, expected);
    // The controls of the counter, the signal, the checksum and the length and
    // the block's byte order are stored after all of these, in the order they are made.
    QCOMPARE(extra, U("RadioButton_Counter Edit_Counter_Begin Edit_Counter_Step Edit_Counter_Mod Edit_Counter_Div "
                      "RadioButton_Function ComboBox_Function_Shape Edit_Function_Amplitude Edit_Function_Offset "
                      "Edit_Function_Period Edit_Function_Phase Edit_Function_Noise RadioButton_Checksum "
                      "Edit_Checksum_Algorithm Edit_Checksum_From Edit_Checksum_To RadioButton_Length Edit_Length_From "
                      "Edit_Length_To Edit_Length_Add CheckBox_Byte_Order")
                        .split(QLatin1Char(' ')));
    // The bit field's width and choice, in group 1, are stored after those.
    QCOMPARE(bits, U("Edit_Bits_Width RadioButton_Bits").split(QLatin1Char(' ')));
    // Ties the lists found in the window to the program's own table of later controls. Its last
    // three names must be CheckBox_Byte_Order, Edit_Bits_Width and RadioButton_Bits, the last of
    // the extra ones followed by the bit field's.
    QStringList stored;
    for (const LaterControl& c : extraStoredControls()) stored << QString::fromLatin1(c.name.data(), qsizetype(c.name.size()));
    QCOMPARE(stored.mid(stored.size() - 3), (extra.mid(extra.size() - 1) + bits));
}

void WindowLayout::editsRefuseCharactersWithout1251() {
    Window w;
    // All three characters exist in 1251, although none is an ASCII letter, so the box takes them.
    // The two typed next do not exist there, and the text must stay as it was.
    w.type("Edit_Symbols", U("Ё№€"));
    QCOMPARE(w.edit("Edit_Symbols")->text(), U("Ё№€"));
    Window::typeText(w.edit("Edit_Symbols"), U("中Ā"));
    QCOMPARE(w.edit("Edit_Symbols")->text(), U("Ё№€"));
    w.type("Edit_Name", U("Отчёт"));
    Window::typeText(w.edit("Edit_Name"), U("日"));
    QCOMPARE(w.edit("Edit_Name")->text(), U("Отчёт"));
    // The same characters reach the core as their 1251 bytes.
    QCOMPARE(toCore(U("Ё№€")), std::string("\xA8\xB9\x88"));
    // The way back from bytes to text gives the same three characters, so nothing is lost in
    // either direction.
    QCOMPARE(fromCore("\xA8\xB9\x88"), U("Ё№€"));
}

void WindowLayout::filterAfterATextTheProgramPut_data() {
    // A text the program put into a box that the keyboard could not have made
    // (a character 1251 cannot hold, a text longer than the box takes): what is
    // typed after it is refused as it is after a text that could.
    QTest::addColumn<QString>("held");
    // The typed column holds either characters or the marker "<Backspace>", which the test turns
    // into a key press.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");
    // Exactly as long as the box takes, so a single further letter is already too many; the 70000
    // letters below stand for a text put there beyond that.
    const QString limit(kMaxBoxText, QLatin1Char('a'));
    const QString longer(70000, QLatin1Char('a'));
    QTest::newRow("valid text, foreign typed") << U("Отчёт") << U("😀é") << U("Отчёт");
    QTest::newRow("foreign text, foreign typed") << U("数据") << U("😀é") << U("数据");
    QTest::newRow("foreign text, a letter typed") << U("数据") << U("ж") << U("数据ж");
    // The character is already in the box and is refused all the same: holding it does not make it
    // acceptable from the keyboard.
    QTest::newRow("foreign text, the same character again") << U("数据") << U("数") << U("数据");
    QTest::newRow("text at the limit, a letter typed") << limit << U("b") << limit;
    QTest::newRow("longer text, a letter typed") << longer << U("b") << longer;
    // Deleting must work on a text the keyboard could not have made, or the user could not shorten
    // it. From 70000 letters 69999 remain.
    QTest::newRow("longer text, one character deleted") << longer << U("<Backspace>") << longer.chopped(1);
    QTest::newRow("foreign text, one character deleted") << U("数据") << U("<Backspace>") << U("数");
}

void WindowLayout::filterAfterATextTheProgramPut() {
    QFETCH(QString, held);
    QFETCH(QString, typed);
    QFETCH(QString, result);
    Window w;
    // Two boxes are tried, the file's name and the string of symbols, so the rule is not tested on
    // a single control.
    for (const char* name : {"Edit_Name", "Edit_Symbols"}) {
        QLineEdit* box = w.edit(name);
        box->setText(held);
        box->setFocus();
        // Puts the cursor at the end without selecting, so that typing adds to the held text
        // instead of replacing it and Backspace takes its last character.
        box->end(false);
        if (typed == QLatin1String("<Backspace>"))
            QTest::keyClick(box, Qt::Key_Backspace);
        else
            Window::typeText(box, typed);
        QVERIFY2(box->text() == result, name);
        // The box takes what it takes from any valid text afterwards.
        Window::typeText(box, U("😀"));
        // Checked a second time to show that the filter still refuses after the first key, whether
        // that key was taken or not.
        QVERIFY2(box->text() == result, name);
    }
    // A text the program puts into such a box is taken as it is.
    for (const QString& next : {QString(80000, QLatin1Char('b')), U("x😀")}) {
        w.edit("Edit_Symbols")->setText(next);
        QCOMPARE(w.edit("Edit_Symbols")->text(), next);
    }
    // Pasted text longer than the box takes is refused whole.
    QLineEdit* box = w.edit("Edit_Symbols");
    // Emptied first, so that the length of the pasted text alone decides. With kMaxBoxText + 1
    // letters it is one too long, and the box stays empty instead of keeping the part that would
    // fit.
    box->clear();
    QApplication::clipboard()->setText(QString(kMaxBoxText + 1, QLatin1Char('p')));
    box->paste();
    QCOMPARE(box->text(), QString());
}

void WindowLayout::everyByteComesBackFromTheWindow() {
    // Byte 0x98 has no character: the window shows it as U+FFFD and gives
    // back 0x98, so every text of a file returns to its bytes.
    std::string all;
    // Bytes 1 to 255, each once; the zero byte is left out.
    for (int b = 1; b < 256; ++b) all += char(b);
    QCOMPARE(toCore(fromCore(all)), all);
    // The literal is split because a hexadecimal escape takes every hex digit that follows:
    // "\x98b" would be read as one escape.
    QCOMPARE(fromCore("a\x98" "b"), U("a\uFFFDb"));
    QVERIFY(canHoldIn1251(fromCore(all)));
    // A character with no 1251 byte turns into "?" and cannot be recovered, which is why such text
    // has to be recognised with canHoldIn1251() before it is converted.
    QCOMPARE(toCore(U("数")), std::string("?"));
}

// The modifiers are passed as integers. Enter carries KeypadModifier because Qt reports the key on
// the number pad that way, while Return is the main key.
void WindowLayout::enterPressesTheFocusedButton_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("clicks");
    QTest::newRow("Return on \"Обработать блок\"") << "Button_Block" << int(Qt::Key_Return) << 0 << 1;
    QTest::newRow("Enter on \"+\"") << "Button_Plus" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
    QTest::newRow("Return on \"Таблица ASCII\"") << "Button_ASCII" << int(Qt::Key_Return) << 0 << 1;
    QTest::newRow("Space, as before") << "Button_ASCII" << int(Qt::Key_Space) << 0 << 1;
    // The row with no click: Return together with Ctrl must not count as a press.
    QTest::newRow("Ctrl+Return presses nothing") << "Button_Block" << int(Qt::Key_Return) << int(Qt::ControlModifier)
                                                 << 0;
}

void WindowLayout::enterPressesTheFocusedButton() {
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, clicks);
    Window w;
    QPushButton* b = w.button(qPrintable(button));
    // Button_Plus is hidden while the algorithm is empty, and a hidden widget cannot hold the
    // focus.
    b->show();
    w.form->activateWindow();
    // hasFocus() is true only in the active window, so the test waits for activation before it
    // sets and checks the focus.
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    b->setFocus();
    QVERIFY(b->hasFocus());
    QSignalSpy clicked(b, &QPushButton::clicked);
    QTest::keyClick(b, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(clicked.count(), clicks);
}

void WindowLayout::shellHooks() {
    // The window is not shown yet, so the spy below is in place before the first show.
    Window w(',', false);
    QSignalSpy activated(w.form.get(), &TForm_Main::firstActivated);
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    w.form->hide();
    w.form->show();
    // Shown twice, activated for the first time once: hiding and showing again must not repeat the
    // signal.
    QCOMPARE(activated.count(), 1);

    // The character table covers the block list; its button toggles it, a click
    // or a double click on the picture hides it.
    QGroupBox* ascii = w.group("GroupBox_ASCII");
    QWidget* picture = w.get<QLabel>("Image_ASCII");
    w.click("Button_ASCII");
    QVERIFY(ascii->isVisible());
    w.click("Button_ASCII");
    QVERIFY(!ascii->isVisible());
    // Opened again before each of the two mouse checks, because the step before has just hidden
    // it.
    w.click("Button_ASCII");
    QTest::mouseClick(picture, Qt::LeftButton);
    QVERIFY(!ascii->isVisible());
    w.click("Button_ASCII");
    QTest::mouseDClick(picture, Qt::LeftButton);
    QVERIFY(!ascii->isVisible());

    // The output folder defaults to the program's and drops a trailing separator.
    QCOMPARE(w.form->programDirectory(), QCoreApplication::applicationDirPath());
    w.form->setProgramDirectory(U("/tmp/out/"));
    // Without this, names built as folder, separator and file would hold the separator twice.
    // Tests may pass the folder with or without it.
    QCOMPARE(w.form->programDirectory(), U("/tmp/out"));
    QCOMPARE(w.form->blockLines(), QStringList{QString()});
}

// Tab order is set apart from creation order: RadioButton_Signed_Int was created just before
// RadioButton_Float, yet Tab goes on to RadioButton_Unsigned_Int.
void WindowLayout::tabFollowsTheLayout() {
    Window w(',', false);
    // The next control Tab stops at (labels and groups take no focus from Tab).
    const auto after = [&](const char* name) {
        // The focus chain is a ring that also holds labels, groups and hidden widgets. The loop
        // skips what takes no Tab focus but not what is hidden, so Edit_Position is found although
        // the design state hides it.
        QWidget* next = w.get<QWidget>(name)->nextInFocusChain();
        while (!(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
        return next->objectName();
    };
    QCOMPARE(after("RadioButton_Signed_Int"), U("RadioButton_Unsigned_Int"));
    QCOMPARE(after("RadioButton_Cycle_Begin"), U("Edit_Cycle"));
    QCOMPARE(after("Edit_Cycle"), U("RadioButton_Cycle_End"));
    // The step from the last type of group 1 into the first method of group 2 shows that the order
    // also runs on across groups.
    QCOMPARE(after("RadioButton_Cycle_End"), U("RadioButton_Number"));
    // By creation the random method would come next; by layout it is the string of symbols.
    QCOMPARE(after("Edit_Iteration_Step"), U("RadioButton_Symbols"));
    QCOMPARE(after("Edit_Extension"), U("CheckBox_Rewrite"));
    QCOMPARE(after("StringGrid_Blocks"), U("Edit_Position"));
    // The checksum's algorithm chooser stands in the place of its hidden box.
    QCOMPARE(after("RadioButton_Checksum"), U("ComboBox_Checksum_Algorithm"));
    QCOMPARE(after("ComboBox_Checksum_Algorithm"), U("Edit_Checksum_From"));
    QCOMPARE(after("Edit_Length_Add"), U("RadioButton_Random"));
}

void WindowLayout::realMessageBox() {
    Window w;
    MessageBox::reset();  // not scripted: a real modal box
    QStringList buttons;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Set before the question is asked, because ask() does not return until the box is closed. The
    // timer fires inside the box's own event loop, reads the box and answers it.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        for (QAbstractButton* b : box->buttons()) buttons.append(b->text());
        // Choosing No closes the box and makes ask() return false, which is checked first.
        box->button(QMessageBox::No)->click();
    });
    const bool yes = MessageBox::ask(w.form.get(), U("Внимание."), U("Продолжить?"));
    QVERIFY(!yes);
    QCOMPARE(title, U("Внимание."));
    QCOMPARE(text, U("Продолжить?"));
    QCOMPARE(icon, QMessageBox::Warning);
    // The order of the buttons follows the platform's style, so they are sorted before the
    // comparison; "Да" comes before "Нет".
    buttons.sort();
    QCOMPARE(buttons, (QStringList{U("Да"), U("Нет")}));
}

// Makes the main function with a QApplication for these widgets. As the class is declared in this
// .cpp file, its moc output has to be included after it.
QTEST_MAIN(WindowLayout)
#include "test_window_layout.moc"
