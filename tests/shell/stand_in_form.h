/*
 * Builds a widget whose children are created from the list of setting names, each connected so
 * that a change adds a line to one shared log. The name's prefix decides the control's class, and
 * the name as a whole decides its group box. Names go on first, then texts and states are set
 * through lookups by name, and the log is emptied last, so a test reads only what it caused
 * itself. A second class takes the place of message boxes: it records what would be shown and
 * answers questions from a list filled beforehand.
 */
#pragma once
// A small window with the named controls the shell works on, each recording
// its reactions in a log, in the same groups as the real window. It stands in
// for the main window where a test looks at the shell alone.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QWidget>

#include "shell/prompts.h"
#include "shell/settings.h"

namespace vertulan::test {

class StandInForm : public QWidget {
public:
    QStringList log;  // "check:Name", "Name=1", "Name:text", in the order they ran

    StandInForm() {
        setWindowTitle(QStringLiteral("Вертулан v."));
        // The size leaves 7 pixels past the outermost groups: the blocks group ends at 599 + 699 =
        // 1298 across and 8 + 633 = 641 down.
        resize(1305, 648);
        auto* types = group("GroupBox_Types", {8, 8, 157, 633});
        auto* fills = group("GroupBox_Fills", {172, 8, 420, 329});
        auto* actions = group("GroupBox_Actions", {172, 345, 190, 157});
        auto* file = group("GroupBox_File", {369, 345, 223, 297});
        auto* blocks = group("GroupBox_Blocks", {599, 8, 699, 633});
        auto* others = group("GroupBox_Others", {172, 509, 190, 133});
        auto* ascii = group("GroupBox_ASCII", {0, 0, 10, 10});
        ascii->hide();
        auto* picture = new QLabel(ascii);
        picture->setObjectName(QStringLiteral("Image_ASCII"));

        for (std::string_view n : kSettingsOrder) {
            const QString name = QString::fromLatin1(n.data(), qsizetype(n.size()));
            // The order of the tests matters: Edit_Name and Edit_Extension must be caught before
            // the general Edit_ test, which would put them among the fills. Edit_Cycle is excluded
            // there and falls through to the types. For radio buttons the parent also sets the
            // exclusive group, since Qt unchecks only siblings.
            QWidget* parent = name.startsWith("Edit_Position")                  ? blocks
                              : name.startsWith("CheckBox_") || name == "Edit_Name" ||
                                      name == "Edit_Extension"                  ? file
                              : isAction(name)                                  ? actions
                              : isFill(name) || (name.startsWith("Edit_") && name != "Edit_Cycle") ? fills
                                                                                : types;
            if (name.startsWith("RadioButton_")) {
                auto* b = new QRadioButton(name, parent);
                b->setObjectName(name);
                // Choosing another button in a group toggles two of them; only the one switched on
                // is logged, so one choice gives one line.
                connect(b, &QRadioButton::toggled, this, [this, name](bool on) {
                    if (on)
                        log << "check:" + name;
                });
            } else if (name.startsWith("CheckBox_")) {
                auto* b = new QCheckBox(name, parent);
                b->setObjectName(name);
                connect(b, &QCheckBox::toggled, this,
                        [this, name](bool on) { log << name + (on ? "=1" : "=0"); });
            } else {
                auto* e = new QLineEdit(parent);
                e->setObjectName(name);
                // textChanged also fires for setText, so texts set by code are logged like typed
                // ones; setting the same text again logs nothing.
                connect(e, &QLineEdit::textChanged, this, [this, name](const QString& t) { log << name + ":" + t; });
            }
        }
        for (const char* name : {"Button_About", "Button_Help", "Button_Revisions", "Button_ASCII"}) {
            auto* b = new QPushButton(others);
            b->setObjectName(QString::fromLatin1(name));
        }
        // The lookups go by object name and return null for an unknown one, so the loop above has
        // to name the buttons first.
        button("Button_About")->setText(QStringLiteral("О программе"));
        button("Button_Help")->setText(QStringLiteral("Справка"));
        button("Button_Revisions")->setText(QStringLiteral("Поведение типов данных"));
        button("Button_ASCII")->setText(QStringLiteral("Таблица ASCII"));
        auto* print = new QPushButton(QStringLiteral("Печатать алгоритм"), blocks);
        print->setObjectName(QStringLiteral("Button_Print"));

        // Design states and texts.
        radio("RadioButton_Signed_Int")->setChecked(true);
        // Stays checked together with the type button because the two have different parents.
        radio("RadioButton_Add")->setChecked(true);
        check("CheckBox_Rewrite")->setChecked(true);
        const std::pair<const char*, const char*> texts[] = {
            {"Edit_Cycle", "2147483647"},          {"Edit_Number", "9223372036854775808"},
            {"Edit_Iteration_Begin", "-9223372036854775808"},
            {"Edit_Iteration_End", "9223372036854775808"},
            {"Edit_Iteration_Step", "9223372036854775808"},
            {"Edit_Symbols", "ЪУЪ!"},              {"Edit_Symbols_Count", "9223372036854775808"},
            {"Edit_Random", "9223372036854775808"}, {"Edit_Name", "Out"},
            {"Edit_Extension", "bin"},             {"Edit_Position", "0"},
        };
        for (auto [name, text] : texts)
            edit(name)->setText(QString::fromUtf8(text));
        // The states and texts set above have already run the connected reactions; without this
        // their lines would precede those of the test.
        log.clear();
    }

    QRadioButton* radio(const QString& name) const { return findChild<QRadioButton*>(name); }
    QCheckBox* check(const QString& name) const { return findChild<QCheckBox*>(name); }
    QLineEdit* edit(const QString& name) const { return findChild<QLineEdit*>(name); }
    QPushButton* button(const QString& name) const { return findChild<QPushButton*>(name); }

private:
    static bool isFill(const QString& n) {
        return n == "RadioButton_Number" || n == "RadioButton_Iteration" || n == "RadioButton_Random" ||
               n == "RadioButton_Symbols";
    }
    static bool isAction(const QString& n) {
        return n == "RadioButton_Add_Begin" || n == "RadioButton_Delete" || n == "RadioButton_Edit" ||
               n == "RadioButton_Add_End" || n == "RadioButton_Add";
    }
    QGroupBox* group(const char* name, QRect place) {
        auto* g = new QGroupBox(this);
        g->setObjectName(QString::fromLatin1(name));
        g->setGeometry(place);
        return g;
    }
};

// Message boxes answered from a queue and recorded.
class ScriptedPrompts : public MessagePrompts {
public:
    struct Shown {
        QString caption, text;
        Icon icon;
        bool question;
    };
    QList<Shown> shown;
    QList<bool> answers;  // for questions; No once empty

    void show(QWidget*, const QString& caption, const QString& text, Icon icon) override {
        shown.append({caption, text, icon, false});
    }
    bool ask(QWidget*, const QString& caption, const QString& text) override {
        // Questions are recorded with the warning icon, as ask receives none from its caller.
        shown.append({caption, text, Icon::Warning, true});
        // The emptiness test must come first, as takeFirst needs an element. With answers {true},
        // the first question gets Yes and the second No.
        return !answers.isEmpty() && answers.takeFirst();
    }
};

}  // namespace vertulan::test
