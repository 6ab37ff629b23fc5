/*
 * Turns an errno value into a Russian phrase by scanning a constant table from the top. Rows for
 * codes that some platforms lack are compiled in only where the macro exists, so the same
 * condition can read as a phrase on one system and as a bare number on another. The result is
 * UTF-8, while Message texts are 1251, so it needs converting before it goes into one.
 */
#include "core/system_reason.h"

#include <cerrno>
#include <iterator>

namespace vertulan {
namespace {

// One table row; text points to a string literal, which lives as long as the program.
struct Reason {
    int code;
    const char* text;
};

// The codes a file operation can meet; the rarer ones are not defined everywhere.
constexpr Reason kReasons[] = {
    {EPERM, "операция не позволена"},
    {ENOENT, "нет такого файла или папки"},
    {EINTR, "системный вызов прерван"},
    {EIO, "ошибка ввода-вывода"},
    {ENXIO, "нет такого устройства или адреса"},
    {EBADF, "неверный дескриптор файла"},
    {EAGAIN, "ресурс временно недоступен"},
    {ENOMEM, "недостаточно памяти"},
    {EACCES, "отказано в доступе"},
    {EFAULT, "неверный адрес"},
    {EBUSY, "устройство или ресурс занято"},
    {EEXIST, "файл уже существует"},
    {EXDEV, "ссылка между разными устройствами"},
    {ENODEV, "нет такого устройства"},
    {ENOTDIR, "это не папка"},
    {EISDIR, "это папка"},
    {EINVAL, "недопустимый аргумент"},
    {ENFILE, "в системе открыто слишком много файлов"},
    {EMFILE, "открыто слишком много файлов"},
    {EFBIG, "файл слишком велик"},
    {ENOSPC, "на устройстве не осталось места"},
    {ESPIPE, "позиционирование невозможно"},
    {EROFS, "файловая система только для чтения"},
    {EMLINK, "слишком много ссылок"},
    {EPIPE, "канал закрыт"},
    {ENAMETOOLONG, "слишком длинное имя файла"},
    {ENOTEMPTY, "папка не пуста"},
    {ENOSYS, "функция не реализована"},
#ifdef ETXTBSY
    {ETXTBSY, "файл занят"},
#endif
#ifdef ELOOP
    {ELOOP, "слишком много уровней символьных ссылок"},
#endif
#ifdef EOVERFLOW
    {EOVERFLOW, "значение слишком велико для типа данных"},
#endif
#ifdef ENOTSUP
    {ENOTSUP, "операция не поддерживается"},
#endif
#ifdef EDQUOT
    {EDQUOT, "превышена дисковая квота"},
#endif
#ifdef ESTALE
    {ESTALE, "устаревший дескриптор файла"},
#endif
};

}  // namespace

// Works on the value passed in and never reads errno itself, so the caller has to save errno
// before another library call can overwrite it.
std::string systemReason(int error) {
    // The first match wins, so if two macros share a value on some platform, the upper row gives
    // the text.
    for (const Reason& r : kReasons)
        if (r.code == error) return r.text;
    // Zero also ends up here, as no errno macro is zero.
    return "системная ошибка " + std::to_string(error);
}

}  // namespace vertulan
