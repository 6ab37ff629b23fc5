// Display modes through the X Resize and Rotate extension. The sizes of the
// screen configuration are the modes; a change is made for the running X
// session only.
#include <QGuiApplication>

#include "shell/display_mode.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace vertulan {
namespace {

class X11DisplayModes final : public DisplayModes {
public:
    X11DisplayModes() = default;
    ~X11DisplayModes() override {
        if (config_)
            XRRFreeScreenConfigInfo(config_);
        if (display_)
            XCloseDisplay(display_);
    }
    X11DisplayModes(const X11DisplayModes&) = delete;
    X11DisplayModes& operator=(const X11DisplayModes&) = delete;

    QSize currentSize() override { return qtScreenSize(); }

    std::optional<QSize> mode(int index) override {
        if (!connect() || index < 0)
            return std::nullopt;
        int count = 0;
        XRRScreenSize* sizes = XRRConfigSizes(config_, &count);
        if (!sizes || index >= count)
            return std::nullopt;
        return QSize(sizes[index].width, sizes[index].height);
    }

    void request(int index) override {
        if (!connect())
            return;
        Rotation rotation = 0;
        XRRConfigCurrentConfiguration(config_, &rotation);
        XRRSetScreenConfig(display_, config_, root_, index, rotation, CurrentTime);
        XSync(display_, False);
        // A change makes the configuration's time stamp stale; a further
        // request needs the new one.
        XRRFreeScreenConfigInfo(config_);
        config_ = XRRGetScreenInfo(display_, root_);
    }

private:
    // The modes are needed only on a screen below the minimum size: the
    // connection and the screen configuration are fetched at the first use.
    bool connect() {
        if (tried_)
            return config_ != nullptr;
        tried_ = true;
        display_ = XOpenDisplay(nullptr);
        if (!display_)
            return false;
        int eventBase = 0, errorBase = 0;
        if (!XRRQueryExtension(display_, &eventBase, &errorBase)) {
            XCloseDisplay(display_);
            display_ = nullptr;
            return false;
        }
        root_ = DefaultRootWindow(display_);
        config_ = XRRGetScreenInfo(display_, root_);
        return config_ != nullptr;
    }

    bool tried_ = false;
    Display* display_ = nullptr;
    Window root_ = 0;
    XRRScreenConfiguration* config_ = nullptr;
};

class NoDisplayModes final : public DisplayModes {
public:
    QSize currentSize() override { return qtScreenSize(); }
    std::optional<QSize> mode(int) override { return std::nullopt; }
    void request(int) override {}
};

}  // namespace

std::unique_ptr<DisplayModes> platformDisplayModes() {
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_unique<X11DisplayModes>();
    return std::make_unique<NoDisplayModes>();
}

}  // namespace vertulan
