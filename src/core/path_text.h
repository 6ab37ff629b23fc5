#pragma once
// File names as UTF-8 text and back. A std::string handed to std::filesystem::path
// is taken in the system's narrow encoding: UTF-8 bytes on Linux, but the ANSI
// code page on Windows, where a name like "Тест.bin" would not survive. These
// two go through char8_t, which is UTF-8 everywhere.
#include <filesystem>
#include <string>
#include <string_view>

namespace vertulan {

std::filesystem::path pathFromUtf8(std::string_view utf8);

std::string utf8OfPath(const std::filesystem::path& path);

}  // namespace vertulan
