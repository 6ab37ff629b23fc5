#include "window/text_bridge.h"

#include <QLineEdit>
#include <algorithm>

#include "core/cp1251.h"

namespace vertulan {
namespace {

constexpr char32_t kNoCharacter = 0xFFFD;  // the window's sign for byte 0x98
constexpr char kNoCharacterByte = char(0x98);

bool holds(char32_t ch) { return ch == kNoCharacter || cp1251_can_encode(ch); }

// The characters of `text` 1251 cannot hold, sorted.
std::u32string foreignCharacters(const QString& text) {
    std::u32string foreign;
    for (char32_t ch : text.toUcs4())
        if (!holds(ch)) foreign += ch;
    std::sort(foreign.begin(), foreign.end());
    return foreign;
}

bool storable(const QString& text) { return text.size() <= kMaxBoxText && canHoldIn1251(text); }

}  // namespace

std::string toCore(const QString& text) {
    std::string bytes;
    qsizetype from = 0;
    // Converted piece by piece between the signs of 0x98.
    for (;;) {
        const qsizetype at = text.indexOf(QChar(kNoCharacter), from);
        const QByteArray utf8 = text.mid(from, at < 0 ? -1 : at - from).toUtf8();
        bytes += utf8_to_cp1251(std::string_view(utf8.constData(), size_t(utf8.size())));
        if (at < 0) return bytes;
        bytes += kNoCharacterByte;
        from = at + 1;
    }
}

QString fromCore(std::string_view bytes) {
    const std::string utf8 = cp1251_to_utf8(bytes);
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

bool canHoldIn1251(const QString& text) {
    for (char32_t ch : text.toUcs4())
        if (!holds(ch)) return false;
    return true;
}

Cp1251Validator::Cp1251Validator(QLineEdit* edit) : QValidator(edit), held_(edit->text()) {
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { held_ = text; });
}

QValidator::State Cp1251Validator::validate(QString& input, int& pos) const {
    if (input.contains(u'\r') || input.contains(u'\n')) {
        // A line break, pasted, dropped or stored, becomes one blank: an edit
        // box holds one line, as do the records and the settings file.
        QString oneLine;
        oneLine.reserve(input.size());
        int newPos = pos;
        for (qsizetype i = 0; i < input.size(); ++i) {
            const QChar c = input[i];
            if (c == u'\r' && i + 1 < input.size() && input[i + 1] == u'\n') {
                if (i + 1 < pos) --newPos;
                continue;  // CR LF: the LF stands for both
            }
            oneLine += (c == u'\r' || c == u'\n') ? QChar(u' ') : c;
        }
        input = oneLine;
        pos = std::clamp(newPos, 0, int(input.size()));
    }
    if (storable(input)) return Acceptable;
    // A text the program puts into the box (which clears the box's undo
    // steps) stays, whatever this answers.
    const auto* edit = qobject_cast<const QLineEdit*>(parent());
    if (!edit || !edit->isUndoAvailable()) return Invalid;
    // The line edit undoes a refused change only when the text before it was
    // acceptable. After the program put a text into the box that the box
    // would not take from the keyboard, the refusal is made here: the change
    // goes back to that text unless it is no worse.
    if (storable(held_)) return Invalid;
    const std::u32string before = foreignCharacters(held_);
    const std::u32string after = foreignCharacters(input);
    const bool noWorse = (input.size() <= std::max(held_.size(), kMaxBoxText)) &&
                         std::includes(before.begin(), before.end(), after.begin(), after.end());
    if (noWorse) return Acceptable;
    pos = std::clamp(pos - int(input.size() - held_.size()), 0, int(held_.size()));
    input = held_;
    return Acceptable;
}

}  // namespace vertulan
