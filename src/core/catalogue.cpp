#include "core/catalogue.h"

#include "core/cp1251.h"

namespace vertulan {
namespace {

const std::array<std::string, kTypeCount>& codes() {
    static const auto table = [] {
        std::array<std::string, kTypeCount> t;
        for (int i = 0; i < kTypeCount; ++i) t[i] = W(kTypes[i].code_utf8);
        return t;
    }();
    return table;
}

const std::array<std::string, 8>& methodCaptions() {
    static const std::array<std::string, 8> captions{
        W("Фиксированное значение"), W("Последовательный перебор"), W("Строка символов"),
        W("Произвольно чисел/символов"), W("Счётчик"), W("Контрольная сумма"), W("Длина"),
        W("Функция")};
    return captions;
}

std::optional<FillMethod> findAmong(std::string_view caption, std::size_t count) {
    const auto& c = methodCaptions();
    for (std::size_t i = 0; i < count; ++i)
        if (c[i] == caption) return FillMethod(i);
    return std::nullopt;
}

}  // namespace

const std::string& typeCode(int index) { return codes().at(index); }

int findType(std::string_view code) {
    const auto& t = codes();
    for (int i = 0; i < kTypeCount; ++i)
        if (t[i] == code) return i;
    return -1;
}

const TypeEntry* typeEntry(std::string_view code) {
    int i = findType(code);
    return i < 0 ? nullptr : &kTypes[i];
}

std::string asGet_Limit(std::string_view code, bool maximum) {
    const TypeEntry* entry = typeEntry(code);
    Extended limit = entry ? (maximum ? entry->maximum : entry->minimum) : 0;
    return asNumber_To_String(limit);
}

const std::string& methodCaption(FillMethod method) { return methodCaptions().at(std::size_t(method)); }

std::optional<FillMethod> findMethod(std::string_view caption) {
    const std::optional<FillMethod> m = findAmong(caption, methodCaptions().size());
    return m && panelMethod(*m) ? m : std::nullopt;
}

std::optional<FillMethod> findRecordMethod(std::string_view caption) {
    return findAmong(caption, methodCaptions().size());
}

const std::string& noMethodCaption() {
    static const std::string caption = W("(без метода)");
    return caption;
}

}  // namespace vertulan
