#pragma once
// The font configuration of the system read on a thread of its own while the
// application connects to the display, so the window's first text need not
// wait for it. Where there is no such configuration to read, nothing is done.
#include <thread>

namespace vertulan {

class FontWarmup {
public:
    FontWarmup();
    // Waits for the reading; called before the first control with a text.
    void wait();
    ~FontWarmup() { wait(); }

    FontWarmup(const FontWarmup&) = delete;
    FontWarmup& operator=(const FontWarmup&) = delete;

private:
    std::thread thread_;
};

}  // namespace vertulan
