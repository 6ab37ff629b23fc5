#pragma once
// The one place where texts cross between the window (QString) and the core
// (std::string of Windows-1251 bytes).
#include <QString>
#include <QValidator>
#include <string>
#include <string_view>

namespace vertulan {

// 1251 bytes of a window text; a character 1251 cannot hold becomes '?'.
std::string toCore(const QString& text);

// The window text of 1251 bytes.
QString fromCore(std::string_view bytes);

// A fixed text of the program (UTF-8 source) as a window text.
inline QString T(const char* utf8) { return QString::fromUtf8(utf8); }

// Whether every character of `text` has a 1251 byte.
bool canHoldIn1251(const QString& text);

// Refuses typed or pasted text holding characters 1251 cannot hold, so what the
// user sees in an edit box is what is stored and written. Each line break
// (CR LF, CR or LF) however it arrives becomes one blank.
class Cp1251Validator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

}  // namespace vertulan
