/*
 * Checks that system error codes become Russian text. One test pins the wording of common file
 * errors; the other sweeps codes 1 to 199 and accepts either a text free of Latin letters or the
 * numbered fallback.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "core/system_reason.h"

using namespace vertulan;

TEST(SystemReason, FileErrorsReadInRussian) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {EACCES, "отказано в доступе"},
        {ENOENT, "нет такого файла или папки"},
        {ENOSPC, "на устройстве не осталось места"},
        {EROFS, "файловая система только для чтения"},
        {EISDIR, "это папка"},
        {ENOTDIR, "это не папка"},
        {EDQUOT, "превышена дисковая квота"},
    };
    for (const auto& c : cases) EXPECT_EQ(systemReason(c.code), c.text) << c.code;
}

TEST(SystemReason, EveryCodeIsRussianOrNamedByNumber) {
    for (int code = 1; code < 200; ++code) {
        const std::string text = systemReason(code);
        ASSERT_FALSE(text.empty()) << code;
        // The fallback must carry the code itself, so a text naming another number goes on to the
        // letter checks.
        if (text == "системная ошибка " + std::to_string(code)) continue;
        for (unsigned char c : text)
            EXPECT_FALSE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) << code << ": " << text;
        EXPECT_GE(static_cast<unsigned char>(text[0]), 0xD0) << "a Cyrillic small letter first: " << text;
    }
    EXPECT_EQ(systemReason(0x7ABC), "системная ошибка 31420");
}
