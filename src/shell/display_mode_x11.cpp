// Display modes through the X Resize and Rotate extension, on the
// application's own connection to the X server. The sizes of the screen
// configuration are the modes; a change is made for the running X session
// only.
#include <QGuiApplication>

#include "shell/display_mode.h"

#include <cstdlib>
#include <xcb/randr.h>
#include <xcb/xcb.h>

namespace vertulan {
namespace {

class X11DisplayModes final : public DisplayModes {
public:
    explicit X11DisplayModes(xcb_connection_t* connection) : connection_(connection) {}
    ~X11DisplayModes() override { std::free(info_); }
    X11DisplayModes(const X11DisplayModes&) = delete;
    X11DisplayModes& operator=(const X11DisplayModes&) = delete;

    QSize currentSize() override { return qtScreenSize(); }

    std::optional<QSize> mode(int index) override {
        if (!connect() || index < 0)
            return std::nullopt;
        const xcb_randr_screen_size_t* sizes = xcb_randr_get_screen_info_sizes(info_);
        if (!sizes || index >= xcb_randr_get_screen_info_sizes_length(info_))
            return std::nullopt;
        return QSize(sizes[index].width, sizes[index].height);
    }

    void request(int index) override {
        if (!connect())
            return;
        xcb_randr_set_screen_config_reply_t* reply = xcb_randr_set_screen_config_reply(
            connection_,
            xcb_randr_set_screen_config(connection_, root_, XCB_CURRENT_TIME, info_->config_timestamp,
                                        uint16_t(index), info_->rotation, 0),
            nullptr);
        std::free(reply);
        // A change makes the configuration's time stamp stale; a further
        // request needs the new one.
        std::free(info_);
        info_ = fetchInfo();
    }

private:
    // The modes are needed only on a screen below the minimum size: the
    // screen configuration is fetched at the first use.
    bool connect() {
        if (tried_)
            return info_ != nullptr;
        tried_ = true;
        const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection_, &xcb_randr_id);
        if (!randr || !randr->present)
            return false;
        // The default screen of the display the program was started on.
        char* host = nullptr;
        int display = 0, screenNumber = 0;
        if (xcb_parse_display(nullptr, &host, &display, &screenNumber))
            std::free(host);
        else
            screenNumber = 0;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screenNumber && screens.rem > 1; ++i)
            xcb_screen_next(&screens);
        if (!screens.rem)
            return false;
        root_ = screens.data->root;
        info_ = fetchInfo();
        return info_ != nullptr;
    }

    xcb_randr_get_screen_info_reply_t* fetchInfo() {
        return xcb_randr_get_screen_info_reply(connection_, xcb_randr_get_screen_info(connection_, root_), nullptr);
    }

    xcb_connection_t* connection_;
    bool tried_ = false;
    xcb_window_t root_ = 0;
    xcb_randr_get_screen_info_reply_t* info_ = nullptr;
};

class NoDisplayModes final : public DisplayModes {
public:
    QSize currentSize() override { return qtScreenSize(); }
    std::optional<QSize> mode(int) override { return std::nullopt; }
    void request(int) override {}
};

}  // namespace

std::unique_ptr<DisplayModes> platformDisplayModes() {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 && x11->connection())
            return std::make_unique<X11DisplayModes>(x11->connection());
    }
    return std::make_unique<NoDisplayModes>();
}

}  // namespace vertulan
