#pragma once
// How the window makes its controls: design sizes, fonts, and one maker per
// kind of control, shared by the main window and the fill methods' unit so
// that every control of the window is made alike.
#include <QFont>
#include <QRect>
#include <QString>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace vertulan::ui {

// Design sizes are at 144 pixels per inch; Qt's logical pixels are at 96.
int S(int design);
QRect D(int x, int y, int w, int h);

// The window's font at a design height.
QFont uiFont(int designHeight, bool bold);

// Dynamic properties of the controls: "Hint" holds an edit box's last valid
// text (a group's: the current algorithm file), "Tag" a type's width.
inline constexpr const char* kHint = "Hint";
inline constexpr const char* kTag = "Tag";
QString hintOf(const QWidget* w);

// Each control gets its font before its text, so the text is measured and
// laid out once, in the font it is shown in.
QGroupBox* makeGroup(QWidget* parent, const char* name, const char* caption, QRect place);
QRadioButton* makeRadio(QWidget* parent, const char* name, const QString& caption, QRect place);
QCheckBox* makeCheck(QWidget* parent, const char* name, const char* caption, QRect place);
QLabel* makeLabel(QWidget* parent, const char* name, const char* caption, QRect place, bool bold = false);
QPushButton* makeButton(QWidget* parent, const char* name, const char* caption, QRect place, int fontHeight = 18);
// An edit box; `lastValid` is its last valid text ("Hint"), null for none.
QLineEdit* makeEdit(QWidget* parent, const char* name, const char* text, QRect place, const char* lastValid);
// Sets an edit box's text only where it differs: an equal text runs no reaction.
void setEditText(QLineEdit* edit, const QString& text);

// While one lives, edit boxes are made in a widget of their own font and moved
// into their group at once: an edit box lays out its text as it is made, in
// its parent's font. The window holds one while it builds its groups.
class EditCradle {
public:
    EditCradle();
    ~EditCradle();
    EditCradle(const EditCradle&) = delete;
    EditCradle& operator=(const EditCradle&) = delete;

private:
    QWidget* widget_;
};

}  // namespace vertulan::ui
