#include "core/path_text.h"

namespace vertulan {

// On Linux both are the bytes as they are (no check of the UTF-8); on Windows
// they convert to and from the UTF-16 of the path.
std::filesystem::path pathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8OfPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace vertulan
