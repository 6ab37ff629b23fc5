// Display modes through the Windows display settings API. A change is
// dynamic: it lasts for the session and is not stored in the registry.
#include "shell/display_mode.h"

#include <windows.h>

namespace vertulan {
namespace {

class WindowsDisplayModes final : public DisplayModes {
public:
    QSize currentSize() override {
        return QSize(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    }
    std::optional<QSize> mode(int index) override {
        DEVMODEW mode{};
        mode.dmSize = sizeof mode;
        if (index < 0 || !EnumDisplaySettingsW(nullptr, DWORD(index), &mode))
            return std::nullopt;
        return QSize(int(mode.dmPelsWidth), int(mode.dmPelsHeight));
    }
    void request(int index) override {
        DEVMODEW mode{};
        mode.dmSize = sizeof mode;
        if (!EnumDisplaySettingsW(nullptr, DWORD(index), &mode))
            return;
        mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
        // Flags 0: a dynamic change of the current mode, not stored in the
        // registry.
        ChangeDisplaySettingsW(&mode, 0);
    }
};

}  // namespace

std::unique_ptr<DisplayModes> platformDisplayModes() { return std::make_unique<WindowsDisplayModes>(); }

}  // namespace vertulan
