#include "window/text_bridge.h"

#include <algorithm>

#include "core/cp1251.h"

namespace vertulan {

std::string toCore(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return utf8_to_cp1251(std::string_view(utf8.constData(), size_t(utf8.size())));
}

QString fromCore(std::string_view bytes) {
    const std::string utf8 = cp1251_to_utf8(bytes);
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

bool canHoldIn1251(const QString& text) {
    for (char32_t ch : text.toUcs4())
        if (!cp1251_can_encode(ch)) return false;
    return true;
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
    return canHoldIn1251(input) ? Acceptable : Invalid;
}

}  // namespace vertulan
