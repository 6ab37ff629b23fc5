#include "shell/font_warmup.h"

#if defined(VERTULAN_HAVE_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif

namespace vertulan {

FontWarmup::FontWarmup() {
#if defined(VERTULAN_HAVE_FONTCONFIG)
    // Reading the configuration files and the font caches takes longer than
    // anything else before the window's first text; the display connection
    // and Qt's plugins are loaded meanwhile. The configuration becomes the
    // process's current one, which Qt's font database then finds ready.
    thread_ = std::thread([] { FcInit(); });
#endif
}

void FontWarmup::wait() {
    if (thread_.joinable())
        thread_.join();
}

}  // namespace vertulan
