#include "shell/font_warmup.h"

#if defined(VERTULAN_HAVE_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#include <sched.h>
#endif

namespace vertulan {

#if defined(VERTULAN_HAVE_FONTCONFIG)
namespace {

// Moves the calling thread to the processors other than `cpu`, where there
// are others. Left to the scheduler, the reading mostly ran on the
// processor of the program's main thread (11 starts in 15 here), the two
// sharing it throughout: the application's start then took 2 to 3 ms longer.
void keepOff(int cpu) {
    cpu_set_t allowed;
    if (cpu < 0 || sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2 ||
        !CPU_ISSET(cpu, &allowed))
        return;
    CPU_CLR(cpu, &allowed);
    sched_setaffinity(0, sizeof allowed, &allowed);
}

}  // namespace
#endif

FontWarmup::FontWarmup() {
#if defined(VERTULAN_HAVE_FONTCONFIG)
    // Reading the configuration files and the font caches takes longer than
    // anything else before the window's first text; the display connection
    // and Qt's plugins are loaded meanwhile. The configuration becomes the
    // process's current one, which Qt's font database then finds ready.
    const int programCpu = sched_getcpu();
    thread_ = std::thread([programCpu] {
        keepOff(programCpu);
        FcInit();
    });
#endif
}

void FontWarmup::wait() {
    if (thread_.joinable())
        thread_.join();
}

}  // namespace vertulan
