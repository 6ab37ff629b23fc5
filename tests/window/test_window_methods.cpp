// The fill methods beyond the four of the algorithm format (extra_methods.h):
// that every method the window knows stays in the one place they share and
// keeps its settings keys, and how several methods share that place through
// the method chooser (a second method made for the test beside the counter).
#include <QCheckBox>
#include <QComboBox>
#include <cmath>

#include "core/catalogue.h"
#include "core/cp1251.h"
#include "window/controls.h"
#include "window/extra_methods.h"
#include "window_fixture.h"

using namespace vertulan;
using namespace vertulan::test;

namespace {

QRect designRect(const DesignPlace& p) { return QRect(p.x, p.y, p.width, p.height); }
QString name(const char* n) { return QString::fromLatin1(n); }

// The two rows of the string of symbols in group 2, in design pixels.
const QRect kSharedPlace(16, 253, 614 - 16, 323 - 253);

// A window's services as the test sets them, with a log of the checks asked for.
class TestHost : public FillPanelHost {
public:
    int type = -1;
    QStringList log;

    int checkedTypeIndex() const override { return type; }
    Extended typeLimit(bool maximum) const override { return maximum ? 255 : 0; }
    void vEdit_Check(QLineEdit* edit, Extended minimum, Extended maximum) override {
        log << QStringLiteral("check %1 %2..%3").arg(edit->objectName()).arg(double(minimum)).arg(double(maximum));
    }
    void deleteSeparators(QLineEdit* edit) override { log << QStringLiteral("strip ") + edit->objectName(); }
    Extended toFloat(const QLineEdit* edit) override { return edit->text().toDouble(); }
    std::int64_t i64Get_Size() override {
        log << QStringLiteral("estimate");
        return 0;
    }
};

// A method of the test: offered where the counter is, one count box in the
// second row, its own estimate (the count's values) and refusal.
double countValues(int width, const MethodNumber& number) { return double(width) * double(number(0)); }
const char* refuseOdd(const TypeEntry&, const MethodNumber& number) {
    return std::fmod(double(number(0)), 2.0) != 0 ? "odd" : nullptr;
}
ExtraMethod testMethod() {
    return {FillMethod::Counter,
            "RadioButton_Test",
            "Проба",
            {{"Label_Test_Count", "записать", {48, 296, 168, 24}, "Edit_Test_Count", "2", {222, 292, 392, 30},
              BoxCheck::Count, false}},
            refuseOdd,
            countValues,
            std::nullopt,
            nullptr,
            {0, 0, 0, 0},
            nullptr};
}

int typeRow(std::string_view radio) {
    for (int i = 0; i < kTypeCount; ++i)
        if (kTypes[size_t(i)].radio == radio) return i;
    return -1;
}

// Group 2 with the given methods, as the window makes it.
struct Panel {
    explicit Panel(std::vector<ExtraMethod> methods) {
        group.resize(ui::S(630), ui::S(494));
        const ui::EditCradle cradle;
        extras = new ExtraMethods(host, &group, methods);
        extras->connectReactions();
        group.show();
        if (!QTest::qWaitForWindowExposed(&group)) qWarning("panel not exposed");
    }
    // The record the panel gives, as the window shows it; "-" for none.
    QString record() const {
        const std::optional<std::string> r = extras->record();
        return r ? fromCore(*r) : QStringLiteral("-");
    }
    template <class W>
    W* get(const char* n) const {
        W* w = group.findChild<W*>(name(n));
        if (!w) qFatal("no control %s", n);
        return w;
    }
    QStringList shownNames() const {
        QStringList names;
        for (QWidget* w : group.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!w->isHidden()) names << w->objectName();
        return names;
    }
    TestHost host;
    QWidget group;
    ExtraMethods* extras;
};

}  // namespace

class WindowMethods : public QObject {
    Q_OBJECT
private slots:
    void everyMethodInTheSharedPlace();
    void everyMethodShownForItsTypesOnly();
    void storedKeysAreTheUntouchedControls();
    void oneMethodNeedsNoChooser();
    void severalMethodsShareThePlace_data();
    void severalMethodsShareThePlace();
    void checkedMethodFollowsTheChooser();
    void methodOfTheChooserGivesTheRecord();
    void counterCarryBoxes_data();
    void counterCarryBoxes();
    void counterCarryBoxesLoadAndCheck();
    void functionBlockWithItsShape();
    void computedFieldsInThePanel();
};

void WindowMethods::everyMethodInTheSharedPlace() {
    // Each method's radio button, labels and boxes stay in the shared place
    // and overlap nothing of the same method; it has a caption of its own in
    // records, beyond the four methods' captions.
    QStringList names;
    for (const ExtraMethod& m : extraMethods()) {
        QVERIFY(int(m.method) > int(FillMethod::Random));
        QCOMPARE(findMethod(methodCaption(m.method)), std::optional<FillMethod>(m.method));
        QList<QPair<QString, QRect>> parts{{name(m.radioName), designRect(kChoicePlace)}};
        if (m.choice) parts.append({name(m.choice->name), designRect(m.choice->place)});
        if (m.picture) parts.append({name(m.pictureName), designRect(m.picturePlace)});
        for (const MethodBox& b : m.boxes) {
            parts.append({name(b.labelName), designRect(b.labelPlace)});
            parts.append({name(b.editName), designRect(b.editPlace)});
        }
        for (const auto& [n, r] : parts) {
            QVERIFY2(kSharedPlace.contains(r), qPrintable(n));
            QVERIFY2(!names.contains(n), qPrintable(n));
            names << n;
            for (const auto& [other, place] : parts)
                QVERIFY2(other == n || !r.intersects(place), qPrintable(n + QLatin1Char(' ') + other));
        }
    }
}

void WindowMethods::everyMethodShownForItsTypesOnly() {
    // In the window, for every type: a method's controls are shown exactly when
    // the type offers it and (with several offered) the method chooser shows
    // it, and then overlap no other shown control of group 2. The chooser is
    // shown with several, and lists them; each of them is chosen in turn.
    Window w;
    auto* chooser = w.form->findChild<QComboBox*>(QStringLiteral("ComboBox_Fill_Method"));
    QVERIFY(chooser);
    for (int n = 1; n <= kTypeCount; ++n) {
        const int i = n % kTypeCount;  // the checked "Signed Int" last
        const TypeEntry& t = kTypes[size_t(i)];
        if (i == kTypeCycleEnd) continue;  // not enabled without an open cycle
        w.click(qPrintable(QString::fromLatin1(t.radio.data(), qsizetype(t.radio.size()))));
        QStringList offeredCaptions;
        for (const ExtraMethod& m : extraMethods())
            if ((t.methods & methodBit(m.method)) != 0) offeredCaptions << U(m.shown());
        const bool several = offeredCaptions.size() > 1;
        QCOMPARE(!chooser->isHidden(), several);
        QStringList items;
        for (int k = 0; k < chooser->count(); ++k) items << chooser->itemText(k);
        if (several) QCOMPARE(items, offeredCaptions);
        for (int pick = 0; pick < std::max<int>(1, int(offeredCaptions.size())); ++pick) {
            if (several) emit chooser->activated(pick);
            QList<QWidget*> shown;
            for (QWidget* c : w.group("GroupBox_Fills")->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (!c->isHidden() && !c->objectName().isEmpty()) shown.append(c);
            for (const ExtraMethod& m : extraMethods()) {
                const bool offered = (t.methods & methodBit(m.method)) != 0 &&
                                     (!several || U(m.shown()) == offeredCaptions[pick]);
                QStringList own{name(m.radioName)};
                if (m.choice) own << name(m.choice->name);
                if (m.picture) own << name(m.pictureName);
                // An algorithm's box stays hidden behind its chooser.
                for (const MethodBox& b : m.boxes)
                    own << name(b.labelName)
                        << (b.check == BoxCheck::Algorithm
                                ? name(b.editName).replace(QStringLiteral("Edit_"), QStringLiteral("ComboBox_"))
                                : name(b.editName));
                for (const QString& o : own) {
                    QWidget* c = w.get<QWidget>(qPrintable(o));
                    QVERIFY2(!c->isHidden() == offered, qPrintable(o));
                    if (!offered) continue;
                    for (QWidget* other : shown)
                        QVERIFY2(other == c || !c->geometry().intersects(other->geometry()),
                                 qPrintable(o + QLatin1Char(' ') + other->objectName()));
                }
            }
        }
    }
}

void WindowMethods::storedKeysAreTheUntouchedControls() {
    // The keys the settings file gets after all others: the counter's as the
    // files that hold them have them, each with the state the window shows
    // before the user touches it (so an untouched one is never written).
    QStringList keys;
    for (const LaterControl& c : extraStoredControls())
        keys << QString::fromLatin1(c.name.data(), qsizetype(c.name.size())) + QLatin1Char('=') +
                    QString::fromUtf8(c.untouched.data(), qsizetype(c.untouched.size()));
    QCOMPARE(keys.join(QLatin1Char(' ')),
             U("RadioButton_Counter=0 Edit_Counter_Begin=0 Edit_Counter_Step=1 Edit_Counter_Mod= Edit_Counter_Div= "
               "RadioButton_Function=0 ComboBox_Function_Shape=синус Edit_Function_Amplitude=1 "
               "Edit_Function_Offset=0 Edit_Function_Period=100 Edit_Function_Phase=0 Edit_Function_Noise=0 "
               "RadioButton_Checksum=0 Edit_Checksum_Algorithm= Edit_Checksum_From=0 Edit_Checksum_To=0 "
               "RadioButton_Length=0 Edit_Length_From=0 Edit_Length_To=0 Edit_Length_Add=0 CheckBox_Byte_Order=0 "
               "Edit_Bits_Width=8 RadioButton_Bits=0"));
    Window w;
    for (const char* type : {"RadioButton_BYTE", "RadioButton_String"}) {
        w.click(type);
        for (const LaterControl& c : extraStoredControls()) {
            const QString n = QString::fromLatin1(c.name.data(), qsizetype(c.name.size()));
            const QString untouched = QString::fromUtf8(c.untouched.data(), qsizetype(c.untouched.size()));
            QWidget* control = w.get<QWidget>(qPrintable(n));
            if (auto* r = qobject_cast<QRadioButton*>(control))
                QCOMPARE(r->isChecked() ? QStringLiteral("1") : QStringLiteral("0"), untouched);
            else if (auto* check = qobject_cast<QCheckBox*>(control))
                QCOMPARE(QString::number(int(byteOrderOf(*check))), untouched);
            else if (auto* box = qobject_cast<QComboBox*>(control))
                QCOMPARE(box->currentText(), untouched);
            else
                QCOMPARE(qobject_cast<QLineEdit*>(control)->text(), untouched);
        }
    }
}

void WindowMethods::oneMethodNeedsNoChooser() {
    Panel p({extraMethods().front()});
    p.host.type = typeRow("RadioButton_BYTE");
    p.extras->showFor(p.host.type);
    QVERIFY(p.group.findChildren<QComboBox*>().isEmpty());
    QCOMPARE(p.get<QRadioButton>("RadioButton_Counter")->text(), U("Счётчик"));
    QCOMPARE(p.get<QRadioButton>("RadioButton_Counter")->geometry(), ui::D(16, 256, 200, 26));
}

void WindowMethods::severalMethodsShareThePlace_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("shown");
    const QStringList both = {"RadioButton_Counter", "Label_Counter_Begin", "Edit_Counter_Begin",
                              "Label_Counter_Step",  "Edit_Counter_Step",  "Label_Counter_Mod",
                              "Edit_Counter_Mod",    "Label_Counter_Div",  "Edit_Counter_Div",
                              "ComboBox_Fill_Method"};
    QTest::newRow("a type offered both") << "RadioButton_BYTE" << both;
    QTest::newRow("a text type") << "RadioButton_String" << QStringList{};
    QTest::newRow("Bool") << "RadioButton_Bool" << QStringList{};
    QTest::newRow("a cycle") << "RadioButton_Cycle_Begin" << QStringList{};
}

void WindowMethods::severalMethodsShareThePlace() {
    // One radio button with the chooser in the place of its caption, and the
    // boxes of the method chosen; nothing of the place overlaps.
    QFETCH(QString, type);
    QFETCH(QStringList, shown);
    Panel p({extraMethods().front(), testMethod()});
    p.extras->showFor(typeRow(type.toStdString()));
    QCOMPARE(p.shownNames(), shown);
    if (shown.isEmpty()) return;
    auto* chooser = p.get<QComboBox>("ComboBox_Fill_Method");
    QCOMPARE(chooser->count(), 2);
    QCOMPARE(chooser->currentText(), U("Счётчик"));
    QCOMPARE(chooser->itemText(1), U("Проба"));
    auto* radio = p.get<QRadioButton>("RadioButton_Counter");
    QVERIFY(radio->text().isEmpty());
    QCOMPARE(radio->accessibleName(), U("Счётчик"));
    for (QWidget* a : p.group.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        for (QWidget* b : p.group.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (a != b && !a->isHidden() && !b->isHidden())
                QVERIFY2(!a->geometry().intersects(b->geometry()), qPrintable(a->objectName() + b->objectName()));
    QVERIFY(ui::D(kSharedPlace.x(), kSharedPlace.y(), kSharedPlace.width(), kSharedPlace.height())
                .contains(chooser->geometry()));
}

void WindowMethods::checkedMethodFollowsTheChooser() {
    Panel p({extraMethods().front(), testMethod()});
    p.host.type = typeRow("RadioButton_BYTE");
    p.extras->showFor(p.host.type);
    auto* chooser = p.get<QComboBox>("ComboBox_Fill_Method");
    auto* counter = p.get<QRadioButton>("RadioButton_Counter");
    auto* test = p.get<QRadioButton>("RadioButton_Test");
    counter->setChecked(true);
    // The user picks the other method: the radio button now stands for it.
    chooser->setFocus();
    QTest::keyClick(chooser, Qt::Key_Down);
    QCOMPARE(chooser->currentText(), U("Проба"));
    QVERIFY(test->isChecked() && !counter->isChecked());
    QCOMPARE(p.shownNames(),
             QStringList({"RadioButton_Test", "Label_Test_Count", "Edit_Test_Count", "ComboBox_Fill_Method"}));
    QCOMPARE(p.extras->shownMethod(), 1);
    // A block or the settings check the method not in the chooser: it shows itself.
    counter->setChecked(true);
    QCOMPARE(chooser->currentText(), U("Счётчик"));
    QVERIFY(!p.get<QWidget>("Edit_Counter_Begin")->isHidden());
    QVERIFY(p.get<QWidget>("Edit_Test_Count")->isHidden());
    // With nothing checked, picking a method checks none.
    counter->setAutoExclusive(false);
    counter->setChecked(false);
    counter->setAutoExclusive(true);
    QTest::keyClick(chooser, Qt::Key_Down);
    QVERIFY(!test->isChecked() && !counter->isChecked());
    // A new type keeps the method shown when it is offered.
    p.extras->showFor(p.host.type);
    QCOMPARE(chooser->currentText(), U("Проба"));
}

void WindowMethods::methodOfTheChooserGivesTheRecord() {
    // The checked method gives the record, loads it, estimates, refuses and
    // has its boxes checked as its descriptor says.
    Panel p({extraMethods().front(), testMethod()});
    p.host.type = typeRow("RadioButton_WORD");
    p.extras->showFor(p.host.type);
    QCOMPARE(p.record(), QStringLiteral("-"));
    QVERIFY(!p.extras->estimate(2));
    QVERIFY(!p.extras->load([](QLineEdit*, size_t) { QFAIL("nothing to load"); }));
    p.get<QRadioButton>("RadioButton_Test")->setChecked(true);
    QLineEdit* count = p.get<QLineEdit>("Edit_Test_Count");
    QVERIFY(p.extras->stripsSeparators(count));
    QVERIFY(!p.extras->stripsSeparators(p.get<QLineEdit>("Edit_Counter_Step")));
    p.host.log.clear();
    count->setText(QStringLiteral("3,5"));
    QCOMPARE(p.host.log, QStringList({"check Edit_Test_Count 1..9.22337e+18", "strip Edit_Test_Count", "estimate"}));
    // Its boxes go into the record as typed.
    QCOMPARE(p.record(), U(";;;Счётчик;;;3,5"));
    count->setText(QStringLiteral("3"));
    QCOMPARE(p.extras->estimate(2).value_or(-1), 6.0);
    QCOMPARE(QString::fromLatin1(p.extras->refusal()), QStringLiteral("odd"));
    QStringList put;
    QVERIFY(p.extras->load([&](QLineEdit* e, size_t piece) { put << e->objectName() + QString::number(piece); }));
    QCOMPARE(put, QStringList{"Edit_Test_Count1"});
    // The counter's boxes: within the type, any number, no estimate of their own.
    p.get<QRadioButton>("RadioButton_Counter")->setChecked(true);
    p.host.log.clear();
    p.get<QLineEdit>("Edit_Counter_Begin")->setText(QStringLiteral("0,5"));
    p.get<QLineEdit>("Edit_Counter_Step")->setText(QStringLiteral("-2"));
    QCOMPARE(p.host.log,
             QStringList({"check Edit_Counter_Begin 0..255", "check Edit_Counter_Step -9.22337e+18..9.22337e+18"}));
    QCOMPARE(p.record(), U(";;;Счётчик;;;0.5;;;-2"));
    QCOMPARE(p.extras->estimate(2).value_or(-1), 2.0);
    // A whole start and step are taken for an integer type, a fraction is refused.
    p.get<QLineEdit>("Edit_Counter_Begin")->setText(QStringLiteral("5"));
    QCOMPARE(p.extras->refusal(), nullptr);
    p.get<QLineEdit>("Edit_Counter_Step")->setText(QStringLiteral("0.25"));
    QVERIFY(QString::fromUtf8(p.extras->refusal()).startsWith(U("Начало и шаг счётчика")));
}

void WindowMethods::counterCarryBoxes_data() {
    // The counter's MOD and DIV boxes: left empty, the record is the one of a
    // counter without them, byte for byte.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("boxes");  // start, step, MOD, DIV
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("refusal");    // its beginning; empty for none
    QTest::newRow("both empty") << "RadioButton_BYTE" << QStringList{"0", "1", "", ""} << U(";;;Счётчик;;;0;;;1")
                                << QString();
    QTest::newRow("MOD only") << "RadioButton_DWORD" << QStringList{"1999998", "1", "1000000", ""}
                              << U(";;;Счётчик;;;1999998;;;1;;;1000000") << QString();
    QTest::newRow("DIV only: MOD 0") << "RadioButton_DWORD" << QStringList{"1999998", "1", "", "1000000"}
                                     << U(";;;Счётчик;;;1999998;;;1;;;0;;;1000000") << QString();
    QTest::newRow("both") << "RadioButton_WORD" << QStringList{"-5", "3", "7", "2"} << U(";;;Счётчик;;;-5;;;3;;;7;;;2")
                          << QString();
    QTest::newRow("on a float") << "RadioButton_Double" << QStringList{"0", "0.5", "10", ""}
                                << U(";;;Счётчик;;;0;;;0.5;;;10") << U("Модуль и делитель счётчика задаются");
    QTest::newRow("a fraction with MOD") << "RadioButton_WORD" << QStringList{"0.5", "1", "10", ""}
                                         << U(";;;Счётчик;;;0.5;;;1;;;10") << U("Начало и шаг счётчика с модулем");
    QTest::newRow("DIV 0") << "RadioButton_WORD" << QStringList{"0", "1", "", "0"} << U(";;;Счётчик;;;0;;;1;;;0;;;0")
                           << U("Делитель счётчика");
    QTest::newRow("a start beyond the type without MOD") << "RadioButton_BYTE" << QStringList{"1000", "1", "", ""}
                                                         << U(";;;Счётчик;;;1000;;;1") << U("Начало счётчика без");
}

void WindowMethods::counterCarryBoxes() {
    QFETCH(QString, type);
    QFETCH(QStringList, boxes);
    QFETCH(QString, record);
    QFETCH(QString, refusal);
    Panel p({extraMethods().front()});
    p.host.type = typeRow(type.toStdString());
    p.extras->showFor(p.host.type);
    p.get<QRadioButton>("RadioButton_Counter")->setChecked(true);
    const char* names[] = {"Edit_Counter_Begin", "Edit_Counter_Step", "Edit_Counter_Mod", "Edit_Counter_Div"};
    for (int i = 0; i < 4; ++i) p.get<QLineEdit>(names[i])->setText(boxes[i]);
    QCOMPARE(p.record(), record);
    const char* why = p.extras->refusal();
    if (refusal.isEmpty())
        QVERIFY2(!why, why);
    else
        QVERIFY2(why && QString::fromUtf8(why).startsWith(refusal), why);
}

void WindowMethods::counterCarryBoxesLoadAndCheck() {
    Panel p({extraMethods().front()});
    p.host.type = typeRow("RadioButton_DWORD");
    p.extras->showFor(p.host.type);
    p.get<QRadioButton>("RadioButton_Counter")->setChecked(true);
    QLineEdit* mod = p.get<QLineEdit>("Edit_Counter_Mod");
    QLineEdit* div = p.get<QLineEdit>("Edit_Counter_Div");
    // A record without them empties the boxes; one with them fills them.
    mod->setText(QStringLiteral("9"));
    div->setText(QStringLiteral("9"));
    QStringList put;
    const auto recorder = [&](QLineEdit* e, size_t piece) { put << e->objectName() + QString::number(piece); };
    QVERIFY(p.extras->load(recorder, {}, 3));
    QCOMPARE(put, QStringList({"Edit_Counter_Begin1", "Edit_Counter_Step2"}));
    QVERIFY(mod->text().isEmpty() && div->text().isEmpty());
    put.clear();
    QVERIFY(p.extras->load(recorder, {}, 5));
    QCOMPARE(put, QStringList({"Edit_Counter_Begin1", "Edit_Counter_Step2", "Edit_Counter_Mod3", "Edit_Counter_Div4"}));
    // The start is checked within the type, or within 64 bits once MOD or DIV holds a value.
    p.host.log.clear();
    p.get<QLineEdit>("Edit_Counter_Begin")->setText(QStringLiteral("7"));
    mod->setText(QStringLiteral("1000000"));
    p.get<QLineEdit>("Edit_Counter_Begin")->setText(QStringLiteral("1700000000000000"));
    mod->clear();
    QCOMPARE(p.host.log, QStringList({"check Edit_Counter_Begin 0..255", "check Edit_Counter_Mod 0..1.84467e+19",
                                      "check Edit_Counter_Begin -9.22337e+18..1.84467e+19"}));
}

void WindowMethods::functionBlockWithItsShape() {
    // The signal in the real window: chosen through the method chooser, its
    // shape and boxes give the block's record (decimal points as "."), its
    // picture is shown beside them, a period of 0 is refused, a negative noise
    // never typed, and picking a block puts its shape and values back.
    Window w;
    w.click("RadioButton_Float");
    auto* chooser = w.get<QComboBox>("ComboBox_Fill_Method");
    QVERIFY(!chooser->isHidden());
    QCOMPARE(chooser->count(), 2);
    chooser->setCurrentIndex(chooser->findText(U("Функция")));
    Q_EMIT chooser->activated(chooser->currentIndex());
    QVERIFY(w.shown("ComboBox_Function_Shape") && w.shown("Picture_Function") && w.shown("Edit_Function_Noise"));
    QVERIFY(!w.shown("Edit_Counter_Begin"));
    w.click("RadioButton_Function");
    auto* shape = w.get<QComboBox>("ComboBox_Function_Shape");
    QCOMPARE(shape->currentText(), U("синус"));
    shape->setCurrentIndex(shape->findText(U("треугольник")));
    w.type("Edit_Function_Amplitude", QStringLiteral("2,5"));
    w.edit("Edit_Function_Offset")->setText(QStringLiteral("-1"));
    w.type("Edit_Function_Period", QStringLiteral("12.5"));
    w.type("Edit_Function_Phase", QStringLiteral("90"));
    w.type("Edit_Function_Noise", QStringLiteral("0.1"));
    w.type("Edit_Function_Noise", QStringLiteral("-"));  // no negative noise
    QCOMPARE(w.edit("Edit_Function_Noise")->text(), QStringLiteral("0.1"));
    QCOMPARE(w.form->Label_Size_Value->text(), QStringLiteral("4"));
    w.click("Button_Block");
    QVERIFY2(MessageBox::shown().isEmpty(), qPrintable(w.messageTexts().join('|')));
    QCOMPARE(w.lines(), QStringList{U("Float;;;Функция;;;треугольник;;;2.5;;;-1;;;12.5;;;90;;;0.1")});

    w.type("Edit_Function_Period", QStringLiteral("0"));
    w.click("Button_Block");
    QCOMPARE(w.messageTexts(), QStringList{U("Период функции не может быть равен 0. Обработка блока отменена.")});
    QCOMPARE(w.lines().size(), 1);
    w.edit("Edit_Function_Period")->setText(QStringLiteral("-3"));
    shape->setCurrentIndex(shape->findText(U("пила")));
    MessageBox::clearShown();
    w.click("Button_Block");
    QCOMPARE(w.lines(), (QStringList{U("Float;;;Функция;;;треугольник;;;2.5;;;-1;;;12.5;;;90;;;0.1"),
                                     U("Float;;;Функция;;;пила;;;2.5;;;-1;;;-3;;;90;;;0.1")}));

    // Another type resets the boxes and the shape; picking the block loads them.
    MessageBox::clearShown();
    w.click("RadioButton_Signed_Int");
    QCOMPARE(shape->currentText(), U("синус"));
    QCOMPARE(w.edit("Edit_Function_Period")->text(), QStringLiteral("100"));
    w.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    w.edit("Edit_Position")->setFocus();
    w.edit("Edit_Position")->setText(QStringLiteral("0"));
    w.edit("Edit_Position")->setText(QStringLiteral("1"));
    QCOMPARE(shape->currentText(), U("пила"));
    w.edit("Edit_Position")->setText(QStringLiteral("0"));
    QVERIFY(w.radio("RadioButton_Float")->isChecked());
    QVERIFY(w.radio("RadioButton_Function")->isChecked());
    QCOMPARE(chooser->currentText(), U("Функция"));
    QCOMPARE(shape->currentText(), U("треугольник"));
    QCOMPARE(w.edit("Edit_Function_Period")->text(), QStringLiteral("12.5"));
    QCOMPARE(w.edit("Edit_Function_Noise")->text(), QStringLiteral("0.1"));
    QVERIFY(MessageBox::shown().isEmpty());
    // A record without the noise (it may be left out) is complete: the box shows 0.
    w.form->vSet_Data(W(";;;Функция;;;меандр;;;3;;;0;;;7;;;0"));
    QCOMPARE(shape->currentText(), U("меандр"));
    QCOMPARE(w.edit("Edit_Function_Period")->text(), QStringLiteral("7"));
    QCOMPARE(w.edit("Edit_Function_Noise")->text(), QStringLiteral("0"));
    QVERIFY(MessageBox::shown().isEmpty());
    // One without its phase is not.
    w.form->vSet_Data(W(";;;Функция;;;синус;;;3;;;0;;;7"));
    QCOMPARE(MessageBox::shown().size(), 1);
}

void WindowMethods::computedFieldsInThePanel() {
    // The checksum and the length in the window: the algorithms of the type's
    // width, the boxes of block numbers and of the addend checked as typed,
    // the records they give, the ranges following deleted blocks, a range of
    // deleted blocks refused.
    Window w;
    auto* methods = w.get<QComboBox>("ComboBox_Fill_Method");
    auto* algorithms = w.get<QComboBox>("ComboBox_Checksum_Algorithm");
    const auto choose = [&](const QString& caption) { emit methods->activated(methods->findText(caption)); };
    const auto items = [](const QComboBox* c) {
        QStringList l;
        for (int k = 0; k < c->count(); ++k) l << c->itemText(k);
        return l;
    };
    const struct {
        const char* type;
        QStringList algorithms;
    } widths[] = {
        {"RadioButton_WORD", {"CRC-16/CCITT-FALSE", "CRC-16/MODBUS", "CRC-16/X-25", "CRC-16/XMODEM", "CRC-16/MCRF4XX", "IP"}},
        {"RadioButton_Signed_Int", {"CRC-32", "CRC-32C"}},
        {"RadioButton_BYTE", {"SUM-8", "XOR-8"}},
        {"RadioButton_Signed_Int64", {}},
    };
    for (const auto& c : widths) {
        w.click(c.type);
        choose(U("Контр. сумма"));
        QCOMPARE(w.shown("ComboBox_Checksum_Algorithm"), true);
        QCOMPARE(w.shown("Edit_Checksum_Algorithm"), false);
        QCOMPARE(items(algorithms), c.algorithms.isEmpty() ? QStringList{QString()} : c.algorithms);
    }
    for (int k = 0; k < 3; ++k) w.block("RadioButton_BYTE", "RadioButton_Number", {{"Edit_Number", QString::number(k)}});

    w.click("RadioButton_WORD");
    choose(U("Контр. сумма"));
    w.click("RadioButton_Checksum");
    w.type("Edit_Checksum_From", QStringLiteral("1x"));
    QCOMPARE(w.edit("Edit_Checksum_From")->text(), QStringLiteral("1"));
    w.type("Edit_Checksum_To", QStringLiteral("2"));
    emit algorithms->activated(1);
    w.click("Button_Block");
    QCOMPARE(w.lines().last(), U("Word;;;Контрольная сумма;;;CRC-16/MODBUS;;;1;;;2"));

    w.click("RadioButton_WORD");
    choose(U("Длина"));
    w.click("RadioButton_Length");
    w.type("Edit_Length_From", QStringLiteral("2"));
    w.type("Edit_Length_To", QStringLiteral("2"));
    w.type("Edit_Length_Add", QStringLiteral("-5,"));
    QCOMPARE(w.edit("Edit_Length_Add")->text(), QStringLiteral("-5"));
    w.click("Button_Block");
    QCOMPARE(w.lines().last(), U("Word;;;Длина;;;2;;;2;;;-5"));
    // A checksum whose range ends before it begins is refused.
    w.click("RadioButton_WORD");
    choose(U("Контр. сумма"));
    w.click("RadioButton_Checksum");
    w.type("Edit_Checksum_From", QStringLiteral("2"));
    w.type("Edit_Checksum_To", QStringLiteral("1"));
    MessageBox::clearShown();
    w.click("Button_Block");
    QCOMPARE(w.messageTexts(), QStringList{U("Начало диапазона блоков стоит после его конца. Обработка блока отменена.")});
    QCOMPARE(w.lines().size(), 5);

    // Block 2 deleted: the checksum's range narrows, the length's is gone.
    w.click("RadioButton_Delete");
    w.edit("Edit_Position")->setText(QStringLiteral("2"));
    w.click("Button_Block");
    QCOMPARE(w.lines(), QStringList({U("Byte;;;Фиксированное значение;;;0"), U("Byte;;;Фиксированное значение;;;1"),
                                     U("Word;;;Контрольная сумма;;;CRC-16/MODBUS;;;1;;;1"),
                                     U("Word;;;Длина;;;удалён;;;удалён;;;-5")}));
    // Picked, the length shows its mark, and storing it again is refused.
    w.click("RadioButton_Edit");
    w.edit("Edit_Position")->setText(QStringLiteral("3"));
    QCOMPARE(w.edit("Edit_Length_From")->text(), U("удалён"));
    QVERIFY(w.radio("RadioButton_Length")->isChecked());
    MessageBox::clearShown();
    w.click("Button_Block");
    QCOMPARE(w.messageTexts(),
             QStringList{U("Блок диапазона удалён: укажите диапазон блоков заново. Обработка блока отменена.")});
    // The checksum picked shows its algorithm in the chooser.
    w.edit("Edit_Position")->setText(QStringLiteral("2"));
    QCOMPARE(algorithms->currentText(), QStringLiteral("CRC-16/MODBUS"));
    QCOMPARE(w.edit("Edit_Checksum_From")->text(), QStringLiteral("1"));
}

QTEST_MAIN(WindowMethods)
#include "test_window_methods.moc"
