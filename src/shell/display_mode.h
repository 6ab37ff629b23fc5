#pragma once
// The screen's display modes: what the start-up check and the offer to switch
// to 1280 x 720 need from the platform.
#include <QSize>
#include <memory>
#include <optional>

namespace vertulan {

class DisplayModes {
public:
    virtual ~DisplayModes() = default;
    // The size in device pixels of the primary screen now.
    virtual QSize currentSize() = 0;
    // The size of mode `index` of the primary display, or nothing once the
    // enumeration has run past the last mode.
    virtual std::optional<QSize> mode(int index) = 0;
    // Switches the primary display to mode `index` for this session only (the
    // lasting system setting is not changed). The result is not reported.
    virtual void request(int index) = 0;
    // Device pixels per pixel of the window (QT_SCALE_FACTOR, the system's
    // scaling for dense screens): Qt's primary screen's ratio.
    virtual double windowScale();
};

// Requests, in turn, every mode of exactly `width` x `height`, enumerating
// from mode 0 until the enumeration ends. Nothing happens when no mode matches.
void vSet_Resolution(DisplayModes& modes, int width, int height);

// The smallest screen in device pixels the window fits at `scale`: 1280 x 720
// pixels of the window.
QSize minimumResolution(double scale = 1);

// True when the screen is smaller than minimumResolution(scale) in either direction.
bool belowMinimumResolution(QSize screen, double scale = 1);

// The platform's display modes: XRandR on X11, the display settings API on
// Windows; elsewhere (or without a display server) a set with no modes whose
// current size is that of Qt's primary screen.
std::unique_ptr<DisplayModes> platformDisplayModes();

// The size in device pixels of Qt's primary screen (empty without one).
QSize qtScreenSize();

}  // namespace vertulan
