#pragma once
// How Windows reads a file name: the blanks and dots that end it are dropped
// (the file "Out.bin. " is "Out.bin"), and names that differ only in case
// are one file.
#include <cwctype>
#include <string>

namespace vertulan {

inline std::wstring withoutEndingBlanksAndDots(std::wstring name) {
    while (!name.empty() && (name.back() == L' ' || name.back() == L'.')) name.pop_back();
    return name;
}

inline std::wstring inCapitals(std::wstring name) {
    for (wchar_t& c : name) c = wchar_t(std::towupper(c));
    return name;
}

}  // namespace vertulan
