// The window on the screen it is shown on (see CMakeLists.txt: 1280 x 720,
// 1366 x 768, 1920 x 1080 at 150 %, 1920 x 1080 scaled by 2, and a large
// one): where the design size fits with the frame nothing changes; where it
// does not, the whole window is on the screen, its controls keep their places
// inside a scroll area, and every one of them can be brought into view, reached
// by the pointer and by Tab, and used.
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "window_fixture.h"

using namespace vertulan;
using namespace vertulan::test;

namespace {

const QSize kDesign(1305, 648);

// Whether the design size fits the screen's free area with the window's frame.
bool designFits(const TForm_Main& f) {
    const QSize frame = f.frameGeometry().size() - f.size();
    const QSize room = f.screen()->availableGeometry().size() - frame;
    return kDesign.width() <= room.width() && kDesign.height() <= room.height();
}

// The part of the window in which controls are seen, in its coordinates.
QRect seenArea(const TForm_Main& f) {
    if (!f.scrollArea()) return f.rect();
    const QWidget* view = f.scrollArea()->viewport();
    return QRect(view->mapTo(&f, QPoint(0, 0)), view->size());
}

QRect placeIn(const TForm_Main& f, const QWidget* w) { return QRect(w->mapTo(&f, QPoint(0, 0)), w->size()); }

// The controls the user works with: every named widget of the window that is
// shown, but the group boxes (which hold them) and the scroll area's own.
QList<QWidget*> controls(const TForm_Main& f) {
    QList<QWidget*> out;
    for (QWidget* w : f.findChildren<QWidget*>()) {
        const QString name = w->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || !w->isVisibleTo(&f) ||
            qobject_cast<QGroupBox*>(w) || w == f.scrollArea() || name == QLatin1String("Form_Content"))
            continue;
        out.append(w);
    }
    return out;
}

// Scrolls a control into view as the user would with the bars: its middle
// to the middle of the view, or its left and top edges where it is larger.
void bringIntoView(const TForm_Main& f, QWidget* w) {
    QScrollArea* area = f.scrollArea();
    if (!area) return;
    const QRect place(w->mapTo(area->widget(), QPoint(0, 0)), w->size());
    const QSize view = area->viewport()->size();
    const auto to = [](QScrollBar* bar, int start, int length, int room) {
        bar->setValue(length <= room ? start + length / 2 - room / 2 : start);
    };
    to(area->horizontalScrollBar(), place.x(), place.width(), view.width());
    to(area->verticalScrollBar(), place.y(), place.height(), view.height());
}

}  // namespace

class WindowSmallScreen : public QObject {
    Q_OBJECT
private slots:
    void wholeWindowOnTheScreen();
    void designUnchangedWhereItFits();
    void everyControlCanBeSeenAndPointedAt();
    void rightEdgeButtonsWork();
    void tabBringsTheFocusIntoView();
};

void WindowSmallScreen::wholeWindowOnTheScreen() {
    Window w;
    const TForm_Main& f = *w.form;
    const QRect area = f.screen()->availableGeometry();
    qInfo("screen %dx%d, window %dx%d%s", area.width(), area.height(), f.width(), f.height(),
          f.scrollArea() ? ", scrolled" : "");
    QVERIFY2(area.contains(f.frameGeometry()),
             qPrintable(QString("frame %1,%2 %3x%4 on %5x%6")
                            .arg(f.frameGeometry().x()).arg(f.frameGeometry().y())
                            .arg(f.frameGeometry().width()).arg(f.frameGeometry().height())
                            .arg(area.width()).arg(area.height())));
    QCOMPARE(f.minimumSize(), f.maximumSize());  // still of a fixed size
    QCOMPARE(f.scrollArea() != nullptr, !designFits(f));
    if (f.scrollArea()) {
        // As large as the screen allows: one side takes the screen's whole room.
        const QSize frame = f.frameGeometry().size() - f.size();
        const QSize room = area.size() - frame;
        QVERIFY(f.width() == room.width() || f.height() == room.height());
        QCOMPARE(f.scrollArea()->geometry(), f.rect());
        QCOMPARE(f.scrollArea()->widget()->size(), kDesign);
    }
}

void WindowSmallScreen::designUnchangedWhereItFits() {
    Window w;
    const TForm_Main& f = *w.form;
    // The groups at their design places, in the window or in the scroll area's
    // content, which has the window's design size.
    const QWidget* parent = f.scrollArea() ? f.scrollArea()->widget() : w.form.get();
    const struct {
        const char* name;
        QRect place;  // design pixels
    } groups[] = {
        {"GroupBox_Types", {12, 12, 236, 950}},  {"GroupBox_Fills", {258, 12, 630, 494}},
        {"GroupBox_Actions", {258, 517, 285, 235}}, {"GroupBox_Others", {258, 763, 285, 199}},
        {"GroupBox_File", {554, 517, 334, 445}},    {"GroupBox_Blocks", {898, 12, 1048, 950}},
        {"GroupBox_ASCII", {898, 12, 1048, 950}},
    };
    const auto s = [](int v) { return qRound(v * 2.0 / 3.0); };
    for (const auto& g : groups) {
        QGroupBox* box = w.group(g.name);
        QCOMPARE(box->parentWidget(), parent);
        QCOMPARE(box->geometry(), QRect(s(g.place.x()), s(g.place.y()), s(g.place.width()), s(g.place.height())));
    }
    QCOMPARE(w.button("Button_Cancel")->parentWidget(), parent);
    if (designFits(f)) {
        QCOMPARE(f.size(), kDesign);
        QVERIFY(!f.scrollArea());
        QVERIFY(!f.findChild<QScrollArea*>(QStringLiteral("ScrollArea_Form")));
    }
}

void WindowSmallScreen::everyControlCanBeSeenAndPointedAt() {
    Window w;
    TForm_Main& f = *w.form;
    const QList<QWidget*> all = controls(f);
    QVERIFY2(all.size() > 60, qPrintable(QString::number(all.size())));
    for (QWidget* c : all) {
        bringIntoView(f, c);
        const QRect seen = seenArea(f), place = placeIn(f, c);
        // Whole where it fits the view, else as much of it as the view holds.
        if (c->width() <= seen.width() && c->height() <= seen.height())
            QVERIFY2(seen.contains(place), qPrintable(c->objectName()));
        else
            QVERIFY2(seen.intersected(place).size() == place.size().boundedTo(seen.size()), qPrintable(c->objectName()));
        // The pointer at its middle finds it, not a bar or another control.
        const QPoint middle = seen.intersected(place).center();
        QWidget* at = f.childAt(middle);
        QVERIFY2(at == c || c->isAncestorOf(at), qPrintable(c->objectName() + " is under " +
                                                            (at ? at->objectName() : QString("nothing"))));
    }
}

void WindowSmallScreen::rightEdgeButtonsWork() {
    // "Загрузить алгоритм" and the edge of group 4: off a 1280 x 720 screen
    // without the scroll area.
    Window w;
    TForm_Main& f = *w.form;
    QPushButton* load = w.button("Button_Load");
    bringIntoView(f, load);
    QVERIFY(seenArea(f).contains(placeIn(f, load)));
    FileDialog::setNextFileName(QString());  // the dialog is cancelled
    QTest::mouseClick(f.childAt(placeIn(f, load).center()), Qt::LeftButton);
    QCOMPARE(FileDialog::requests(), 1);
    // The position box and its buttons, right of the list's caption.
    w.block("RadioButton_BYTE", "RadioButton_Number", {{"Edit_Number", "1"}});
    w.block("RadioButton_BYTE", "RadioButton_Number", {{"Edit_Number", "2"}});
    QPushButton* minus = w.button("Button_Minus");
    bringIntoView(f, minus);
    QTest::mouseClick(f.childAt(placeIn(f, minus).center()), Qt::LeftButton);
    QCOMPARE(w.edit("Edit_Position")->text(), QStringLiteral("0"));
    QWidget* edge = w.group("GroupBox_Blocks");
    if (f.scrollArea()) {
        QScrollBar* across = f.scrollArea()->horizontalScrollBar();
        across->setValue(across->maximum());
    }
    QVERIFY(seenArea(f).right() >= placeIn(f, edge).right());
}

void WindowSmallScreen::tabBringsTheFocusIntoView() {
    Window w;
    TForm_Main& f = *w.form;
    w.block("RadioButton_BYTE", "RadioButton_Number", {{"Edit_Number", "1"}});  // the list's buttons shown
    QApplication::setActiveWindow(&f);
    w.radio("RadioButton_BYTE")->setFocus();
    QStringList reached;
    for (int k = 0; k < 200 && !reached.contains(QStringLiteral("Button_Clear")); ++k) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        QVERIFY(now);
        reached.append(now->objectName());
        const QRect place = placeIn(f, now);
        if (now->width() <= seenArea(f).width() && now->height() <= seenArea(f).height())
            QVERIFY2(seenArea(f).contains(place), qPrintable(now->objectName()));
    }
    for (const char* name : {"Edit_Position", "Button_Load", "Button_Save", "Button_Clear", "Button_Create"})
        QVERIFY2(reached.contains(QLatin1String(name)), name);
}

QTEST_MAIN(WindowSmallScreen)
#include "test_window_small_screen.moc"
