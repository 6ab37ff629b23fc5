#include "shell/display_mode.h"

#include <QGuiApplication>
#include <QScreen>

namespace vertulan {

void vSet_Resolution(DisplayModes& modes, int width, int height) {
    for (int i = 0;; ++i) {
        const std::optional<QSize> size = modes.mode(i);
        if (!size)
            break;
        if (size->width() == width && size->height() == height)
            modes.request(i);
    }
}

bool belowMinimumResolution(QSize screen) { return screen.width() < 1280 || screen.height() < 720; }

QSize qtScreenSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return screen->size() * screen->devicePixelRatio();
}

}  // namespace vertulan
