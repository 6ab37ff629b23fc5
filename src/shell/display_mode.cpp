/*
 * Picks display modes by exact size through the DisplayModes interface, and compares the screen
 * with the smallest size the window needs, in device pixels.
 */
#include "shell/display_mode.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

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

QSize minimumResolution(double scale) {
    // Written as a negation so that NaN, like zero and negative scales, becomes 1.
    if (!(scale > 0))
        scale = 1;
    // The small subtraction absorbs rounding noise: 720 * 1.1 comes out just above 792, and a
    // plain ceil would give 793.
    return QSize(int(std::ceil(1280 * scale - 1e-9)), int(std::ceil(720 * scale - 1e-9)));
}

bool belowMinimumResolution(QSize screen, double scale) {
    const QSize minimum = minimumResolution(scale);
    return screen.width() < minimum.width() || screen.height() < minimum.height();
}

double DisplayModes::windowScale() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

QSize qtScreenSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return screen->size() * screen->devicePixelRatio();
}

}  // namespace vertulan
