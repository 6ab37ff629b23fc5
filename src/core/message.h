#pragma once
// A modal message the program shows: caption, text and icon. Texts are 1251.
#include <string>

namespace vertulan {

enum class Icon { Error, Warning, Information };

struct Message {
    std::string caption;
    std::string text;
    Icon icon = Icon::Error;

    bool operator==(const Message&) const = default;
};

// The caption of every error box.
std::string errorCaption();  // "Ошибка!"

inline Message errorMessage(std::string text) { return {errorCaption(), std::move(text), Icon::Error}; }

}  // namespace vertulan
