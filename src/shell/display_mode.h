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
};

// Requests, in turn, every mode of exactly `width` x `height`, enumerating
// from mode 0 until the enumeration ends. Nothing happens when no mode matches.
void vSet_Resolution(DisplayModes& modes, int width, int height);

// True when the screen is smaller than 1280 x 720 in either direction.
bool belowMinimumResolution(QSize screen);

// The platform's display modes: XRandR on X11, the display settings API on
// Windows; elsewhere (or without a display server) a set with no modes whose
// current size is that of Qt's primary screen.
std::unique_ptr<DisplayModes> platformDisplayModes();

// The size in device pixels of Qt's primary screen (empty without one).
QSize qtScreenSize();

}  // namespace vertulan
