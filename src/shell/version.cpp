#include "shell/version.h"

#include "shell/version_record.h"
#include "window/text_bridge.h"

#ifdef _WIN32
#include <windows.h>
#include <vector>
#endif

namespace vertulan {

#ifdef _WIN32
// On Windows the record is the program file's version resource.
std::span<const std::uint8_t> programVersionRecord() {
    static const std::vector<std::uint8_t> record = [] {
        std::vector<std::uint8_t> bytes;
        // Long paths too: up to the longest name the wide functions take.
        std::vector<wchar_t> path(32768);
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0 || n >= path.size())
            return bytes;
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.data(), &handle);
        if (size == 0)
            return bytes;
        bytes.resize(size);
        if (!GetFileVersionInfoW(path.data(), 0, size, bytes.data()))
            bytes.clear();
        return bytes;
    }();
    return record;
}
#else
namespace {
const std::uint8_t kVersionRecord[] = {
#include "version_record.inc"
};
}  // namespace

std::span<const std::uint8_t> programVersionRecord() { return kVersionRecord; }
#endif

QString asGet_Version_Part(int n) {
    return fromCore(versionPart(programVersionRecord(), n));
}

QString programCaption() { return QStringLiteral("Вертулан v.") + asGet_Version_Part(0); }

}  // namespace vertulan
