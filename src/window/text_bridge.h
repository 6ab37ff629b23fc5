#pragma once
// The one place where texts cross between the window (QString) and the core
// (std::string of Windows-1251 bytes).
#include <QString>
#include <QValidator>
#include <string>
#include <string_view>

class QLineEdit;

namespace vertulan {

// 1251 bytes of a window text; a character 1251 cannot hold becomes '?'.
// U+FFFD, which the window shows for byte 0x98 (a byte without a character),
// goes back to 0x98: a text read from a file returns to its bytes.
std::string toCore(const QString& text);

// The window text of 1251 bytes.
QString fromCore(std::string_view bytes);

// A fixed text of the program (UTF-8 source) as a window text.
inline QString T(const char* utf8) { return QString::fromUtf8(utf8); }

// Whether every character of `text` has a 1251 byte (U+FFFD being 0x98).
bool canHoldIn1251(const QString& text);

// The longest text an edit box takes from the keyboard or the clipboard, in
// characters: what the settings file gives back at the next start.
inline constexpr qsizetype kMaxBoxText = 65536;

// Refuses typed or pasted text holding characters 1251 cannot hold, or making
// the box's text longer than kMaxBoxText, so what the user sees in an edit box
// is what is stored and written. Each line break (CR LF, CR or LF) however it
// arrives becomes one blank. A text the program put into the box (a long
// symbol string from an algorithm) may be longer; a change to it is then
// refused unless it makes the text no longer and adds no such character.
class Cp1251Validator : public QValidator {
public:
    explicit Cp1251Validator(QLineEdit* edit);
    State validate(QString& input, int& pos) const override;

private:
    QString held_;  // the box's text before the change being validated
};

}  // namespace vertulan
