// Times one start of a program on the X display: from just before the
// process is started to the moment a top-level window whose title begins with
// TITLE is mapped. Prints the seconds, then ends the program (SIGTERM).
//   startup_time TITLE PROGRAM [ARGUMENTS...]
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include "x11_title.h"

namespace {

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TITLE PROGRAM [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    const std::string title = argv[1];
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);

    const double start = now();
    const pid_t pid = fork();
    if (pid == 0) {
        // The start, for a build that reports its own steps against it
        // (instrumented by hand while looking for what the start spends).
        char text[64];
        std::snprintf(text, sizeof text, "%.6f", start);
        setenv("STARTUP_T0", text, 1);
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    const int fd = ConnectionNumber(d);
    double mapped = -1;
    while (mapped < 0 && now() - start < 30) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify && titleOf(d, e.xmap.window).rfind(title, 0) == 0) {
                mapped = now();
                break;
            }
        }
        if (mapped >= 0) break;
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "%s ended before its window was mapped\n", argv[2]);
            return 1;
        }
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        timeval tv{0, 20000};
        select(fd + 1, &set, nullptr, nullptr, &tv);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    if (mapped < 0) {
        std::fprintf(stderr, "no window titled '%s' within 30 s\n", title.c_str());
        return 1;
    }
    std::printf("%.4f\n", mapped - start);
    return 0;
}
