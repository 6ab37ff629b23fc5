/*
 * Builds a fresh main window for a test and drives it through simulated clicks and keys or by
 * direct access to its controls. The constructor scripts the message boxes and file dialogs before
 * it creates the form, so nothing can block a run by waiting for an answer. Those scripts are
 * shared by the whole process: a second Window built beside the first clears the messages recorded
 * so far.
 */
#pragma once
// A main window for one test: every message box and file dialog scripted, the
// window shown offscreen, controls found by their object names.
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <memory>

#include "window/file_dialog.h"
#include "window/form_main.h"
#include "window/message_box.h"
#include "window/text_bridge.h"

namespace vertulan::test {

inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }

class Window {
public:
    explicit Window(char separator = ',', bool show = true) {
        MessageBox::reset();
        MessageBox::setScripted(true);
        FileDialog::reset();
        FileDialog::setScripted(true);
        form = std::make_unique<TForm_Main>();
        // Set before a test enters any text, because the live checks and the size label depend on
        // it.
        form->setDecimalSeparator(separator);
        if (show) {
            form->show();
            if (!QTest::qWaitForWindowExposed(form.get())) qWarning("window not exposed");
        }
    }
    // Runs before the form is destroyed, since members outlive the destructor's body. The next
    // window then starts without leftover answers or messages.
    ~Window() {
        MessageBox::reset();
        FileDialog::reset();
    }

    template <class W>
    W* get(const char* name) const {
        W* w = form->findChild<W*>(QLatin1String(name));
        // Ends the whole run, so callers can use the pointer without a null check.
        if (!w) qFatal("no control %s", name);
        return w;
    }
    QRadioButton* radio(const char* name) const { return get<QRadioButton>(name); }
    QLineEdit* edit(const char* name) const { return get<QLineEdit>(name); }
    QCheckBox* check(const char* name) const { return get<QCheckBox>(name); }
    QPushButton* button(const char* name) const { return get<QPushButton>(name); }
    QLabel* label(const char* name) const { return get<QLabel>(name); }
    QGroupBox* group(const char* name) const { return get<QGroupBox>(name); }

    // A click as the user makes it.
    void click(QAbstractButton* b) const { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }
    void click(const char* name) const { click(get<QAbstractButton>(name)); }

    // Replaces an edit's text by typing, as the user does.
    void type(const char* name, const QString& text) const {
        QLineEdit* e = edit(name);
        e->setFocus();
        // The first key then replaces the old text in one change, with no empty text in between
        // for a live check to refuse.
        e->selectAll();
        if (text.isEmpty())
            QTest::keyClick(e, Qt::Key_Backspace);
        else
            typeText(e, text);
    }

    // Key presses carrying any characters (QTest::keyClicks takes Latin-1 only).
    static void typeText(QWidget* target, const QString& text) {
        for (const QChar ch : text) {
            // The key code is 0 because the edit takes its input from the event's text, which may
            // be Cyrillic.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(target, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(target, &release);
        }
    }

    // Chooses a type, a method and values, and stores the block with the checked action.
    void block(const char* typeRadio, const char* methodRadio = nullptr,
               std::initializer_list<std::pair<const char*, QString>> values = {}) const {
        click(typeRadio);
        if (methodRadio) click(methodRadio);
        for (const auto& [name, text] : values) edit(name)->setText(text);
        click("Button_Block");
    }

    QString caption() const { return group("GroupBox_Blocks")->title(); }
    QStringList lines() const { return form->blockLines(); }
    // Asks whether the control itself was hidden, so the answer also holds when the window is not
    // on screen.
    bool shown(const char* name) const { return !get<QWidget>(name)->isHidden(); }

    QStringList messageTexts() const {
        QStringList texts;
        for (const ShownMessage& m : MessageBox::shown()) texts.append(m.text);
        return texts;
    }

    std::unique_ptr<TForm_Main> form;
};

}  // namespace vertulan::test
