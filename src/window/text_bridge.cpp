#include "window/text_bridge.h"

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

QValidator::State Cp1251Validator::validate(QString& input, int&) const {
    return canHoldIn1251(input) ? Acceptable : Invalid;
}

}  // namespace vertulan
