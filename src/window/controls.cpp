/*
 * Turns design measures into pixels and builds ready-placed controls from them, each owned by its
 * Qt parent. The makers share one order: object name, place and font, then the dynamic properties
 * that other code reads back. Edit boxes take a detour through a file-wide pointer, which an
 * EditCradle sets while it lives and makeEdit reads; without one they are made directly in their
 * parent.
 */
#include "window/controls.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <cmath>
#include <limits>

#include "window/form_main.h"
#include "window/text_bridge.h"

namespace vertulan::ui {
namespace {

// The widget edit boxes are made in while an EditCradle lives.
QWidget* gEditCradle = nullptr;

}  // namespace

// Two thirds of the design size, rounded to the nearest pixel: 18 gives 12, 100 gives 67.
int S(int design) { return int(std::lround(design * 2.0 / 3.0)); }
// Position and size are rounded separately, so a right edge can miss the scaled one by a pixel: x
// 514 and w 100 give 343 + 67 = 410, while S(614) is 409.
QRect D(int x, int y, int w, int h) { return QRect(S(x), S(y), S(w), S(h)); }

QFont uiFont(int designHeight, bool bold) {
    QFont f(windowFontFamily());
    f.setPixelSize(S(designHeight));
    f.setBold(bold);
#ifdef _WIN32
    // Widths of the font's design, as the window's texts have elsewhere, not
    // widened to whole pixels a letter.
    f.setHintingPreference(QFont::PreferVerticalHinting);
#endif
    return f;
}

// Empty both for a control without the property and for one whose stored text is empty.
QString hintOf(const QWidget* w) { return w->property(kHint).toString(); }

QGroupBox* makeGroup(QWidget* parent, const char* name, const char* caption, QRect place) {
    auto* g = new QGroupBox(parent);
    g->setObjectName(QLatin1String(name));
    g->setGeometry(place);
    g->setFont(uiFont(18, true));
    g->setTitle(T(caption));
    QPalette pal = g->palette();
    pal.setColor(QPalette::Window, QPalette().color(QPalette::Button));
    g->setPalette(pal);
    g->setAutoFillBackground(true);
    g->setMouseTracking(true);
    return g;
}

QRadioButton* makeRadio(QWidget* parent, const char* name, const QString& caption, QRect place) {
    auto* r = new QRadioButton(caption, parent);
    r->setObjectName(QLatin1String(name));
    r->setGeometry(place);
    r->setFont(uiFont(18, false));
    r->setProperty(kTag, 0);
    return r;
}

QCheckBox* makeCheck(QWidget* parent, const char* name, const char* caption, QRect place) {
    auto* c = new QCheckBox(T(caption), parent);
    c->setObjectName(QLatin1String(name));
    c->setGeometry(place);
    c->setFont(uiFont(18, false));
    c->setProperty(kTag, 0);
    return c;
}

QLabel* makeLabel(QWidget* parent, const char* name, const char* caption, QRect place, bool bold) {
    auto* l = new QLabel(T(caption), parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(place);
    l->setFont(uiFont(18, bold));
    l->setTextFormat(Qt::PlainText);  // a label may show what the user typed (the size estimate's count)
    l->setProperty(kTag, 0);
    return l;
}

QPushButton* makeButton(QWidget* parent, const char* name, const char* caption, QRect place, int fontHeight) {
    auto* b = new QPushButton(T(caption), parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(place);
    b->setFont(uiFont(fontHeight, true));
    // In a dialog, an auto-default button could be clicked by Enter pressed in another control.
    b->setAutoDefault(false);
    b->setProperty(kTag, 0);
    return b;
}

QLineEdit* makeEdit(QWidget* parent, const char* name, const char* text, QRect place, const char* lastValid) {
    auto* e = new QLineEdit(gEditCradle ? gEditCradle : parent);
    e->setFont(uiFont(18, false));
    // The font set above stays with the box through the move; setParent also hides a widget, so it
    // must be shown afterwards.
    if (e->parentWidget() != parent) e->setParent(parent);
    e->setObjectName(QLatin1String(name));
    e->setGeometry(place);
    e->setText(T(text));
    e->setValidator(new Cp1251Validator(e));
    // Qt would cut a text at 32767 characters; a long symbol string from a file must arrive whole.
    e->setMaxLength(std::numeric_limits<int>::max());
    e->setProperty(kTag, 0);
    if (lastValid) e->setProperty(kHint, T(lastValid));
    return e;
}

void setEditText(QLineEdit* edit, const QString& text) {
    // Even with an equal text, setText would move the cursor to the end and drop the selection and
    // undo history.
    if (edit->text() != text) edit->setText(text);
}

EditCradle::EditCradle() : widget_(new QWidget) {
    // Must match the font in makeEdit, or each box lays out its text again.
    widget_->setFont(uiFont(18, false));
    // There is one pointer and no nesting: a second cradle would replace the first, and whichever
    // ends first clears it for both.
    gEditCradle = widget_;
}

EditCradle::~EditCradle() {
    gEditCradle = nullptr;
    delete widget_;
}

}  // namespace vertulan::ui
