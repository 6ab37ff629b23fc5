/*
 * Finds rows of the type table and fill methods by their Windows-1251 captions, and gives the
 * captions back by index. The UTF-8 texts are converted once, on first use, into function-local
 * statics, so the returned references stay valid afterwards. A type code goes through
 * splitTypeCode, which takes off a byte-order suffix; typeEntry and asGet_Limit build on it. An
 * unknown code travels as index -1, then as a null row, and ends as the limit "0".
 */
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
    // Kept in the order of FillMethod: findAmong casts a position to the enum and methodCaption
    // indexes by it, so a caption out of place would name another method.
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

// An index outside the table, negative ones included, throws std::out_of_range.
const std::string& typeCode(int index) { return codes().at(index); }

int findType(std::string_view code) {
    const auto& t = codes();
    for (int i = 0; i < kTypeCount; ++i)
        if (t[i] == code) return i;
    return -1;
}

TypeCodeParts splitTypeCode(std::string_view code) {
    // The whole code is tried first, so a plain row such as "Word" keeps the file's order.
    if (const int i = findType(code); i >= 0) return {i, ByteOrder::File};
    for (const ByteOrder order : {ByteOrder::Big, ByteOrder::Little}) {
        const std::string_view suffix = orderSuffix(order);
        if (code.size() > suffix.size() && code.substr(code.size() - suffix.size()) == suffix) {
            const int i = findType(code.substr(0, code.size() - suffix.size()));
            // "Word BE" leaves "Word", row 20, and gives {20, Big}; "String BE" finds row 26, but
            // texts take no order, so the code stays unrecognised.
            if (i >= 0 && takesByteOrder(i)) return {i, order};
        }
    }
    return {};
}

bool takesByteOrder(int index) {
    if (index < 0 || index >= kTypeCount) return false;
    switch (kTypes[std::size_t(index)].kind) {
    case ValueKind::SignedInt:
    case ValueKind::UnsignedInt:
    case ValueKind::Single:
    case ValueKind::Double:
    case ValueKind::Extended:
    case ValueKind::Boolean: return true;
    default: return false;
    }
}

std::string_view orderSuffix(ByteOrder order) {
    switch (order) {
    case ByteOrder::Big: return " BE";
    case ByteOrder::Little: return " LE";
    case ByteOrder::File: break;
    }
    return "";
}

const TypeEntry* typeEntry(std::string_view code) {
    const int i = splitTypeCode(code).index;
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
