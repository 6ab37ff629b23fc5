// Test helper for a real X display: waits for a top-level window whose title
// starts with a text, prints its full title, and optionally asks it to close
// the way a window manager does (WM_DELETE_WINDOW).
//   x11_window_tool wait TITLE_START [SECONDS]
//   x11_window_tool close TITLE_START
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string titleOf(Display* d, Window w) {
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

Window find(Display* d, Window w, const std::string& start) {
    if (titleOf(d, w).rfind(start, 0) == 0)
        return w;
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; ++i)
            found = find(d, children[i], start);
        if (children)
            XFree(children);
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s wait|close TITLE_START [SECONDS]\n", argv[0]);
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    const std::string command = argv[1], start = argv[2];
    const double seconds = argc > 3 ? std::atof(argv[3]) : 10;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    Window w = 0;
    while (!(w = find(d, DefaultRootWindow(d), start))) {
        if (command != "wait" || std::chrono::steady_clock::now() > until) {
            std::fprintf(stderr, "no window titled \"%s...\"\n", start.c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (command == "wait") {
        std::printf("%s\n", titleOf(d, w).c_str());
    } else {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
    }
    XCloseDisplay(d);
    return 0;
}
