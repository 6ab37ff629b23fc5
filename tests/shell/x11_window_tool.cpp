// Test helper for a real X display: waits for a top-level window whose title
// starts with a text, prints its full title, and optionally asks it to close
// the way a window manager does (WM_DELETE_WINDOW), or drops a file on it as
// a file manager does (the XDND protocol, the file as text/uri-list).
//   x11_window_tool wait TITLE_START [SECONDS]
//   x11_window_tool close TITLE_START
//   x11_window_tool drop TITLE_START FILE   (0 when the window took the drop)
//   x11_window_tool place TITLE_START       (prints X Y WIDTH HEIGHT on the screen)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "x11_title.h"

namespace {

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

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

void sendClientMessage(Display* d, Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, to, False, NoEventMask, &e);
    XFlush(d);
}

// The XDND source side: enter, one position at the middle of the window, and
// the drop once the window says it takes it, serving the file's URI when the
// window asks for the data. Returns 0 when the window took the drop.
int dropFile(Display* d, Window target, const std::string& file) {
    char* absolute = realpath(file.c_str(), nullptr);
    if (!absolute) {
        std::fprintf(stderr, "no file %s\n", file.c_str());
        return 2;
    }
    std::string uri = "file://";
    for (const char* p = absolute; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            uri += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        }
    }
    std::free(absolute);
    uri += "\r\n";

    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long version = 0;
    if (XGetWindowProperty(d, target, atom(d, "XdndAware"), 0, 1, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success && data && count == 1) {
        version = *reinterpret_cast<long*>(data);
    }
    if (data) XFree(data);
    if (version < 3) {
        std::fprintf(stderr, "the window takes no drops (no XdndAware)\n");
        return 1;
    }
    version = std::min(version, 5L);

    const Window source = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, CopyFromParent, InputOnly,
                                        CopyFromParent, 0, nullptr);
    XSelectInput(d, source, PropertyChangeMask);
    // A server time stamp: that of a property change on the source window.
    XChangeProperty(d, source, atom(d, "XdndTypeList"), XA_ATOM, 32, PropModeReplace, nullptr, 0);
    XEvent e;
    do XNextEvent(d, &e);
    while (e.type != PropertyNotify);
    const Time time = e.xproperty.time;

    const Atom uriList = atom(d, "text/uri-list");
    const Atom selection = atom(d, "XdndSelection");
    XSetSelectionOwner(d, selection, source, time);
    int x = 0, y = 0;
    Window child;
    XWindowAttributes attributes;
    XGetWindowAttributes(d, target, &attributes);
    XTranslateCoordinates(d, target, DefaultRootWindow(d), attributes.width / 2, attributes.height / 2, &x, &y,
                          &child);
    const long position = (long(x) << 16) | long(y);
    sendClientMessage(d, target, atom(d, "XdndEnter"), long(source), version << 24, long(uriList), 0, 0);
    sendClientMessage(d, target, atom(d, "XdndPosition"), long(source), 0, position, long(time),
                      long(atom(d, "XdndActionCopy")));

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool dropped = false;
    while (std::chrono::steady_clock::now() < until) {
        if (!XPending(d)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        XNextEvent(d, &e);
        if (e.type == ClientMessage && e.xclient.message_type == atom(d, "XdndStatus") && !dropped) {
            if (!(e.xclient.data.l[1] & 1)) {
                sendClientMessage(d, target, atom(d, "XdndLeave"), long(source), 0, 0, 0, 0);
                std::fprintf(stderr, "the window refused the drop\n");
                return 1;
            }
            sendClientMessage(d, target, atom(d, "XdndDrop"), long(source), 0, long(time), 0, 0);
            dropped = true;
        } else if (e.type == ClientMessage && e.xclient.message_type == atom(d, "XdndFinished")) {
            return dropped && (version < 5 || (e.xclient.data.l[1] & 1)) ? 0 : 1;
        } else if (e.type == SelectionRequest) {
            const XSelectionRequestEvent& r = e.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = r.requestor;
            reply.xselection.selection = r.selection;
            reply.xselection.target = r.target;
            reply.xselection.time = r.time;
            reply.xselection.property = None;
            if (r.target == uriList) {
                const Atom property = r.property != None ? r.property : r.target;
                XChangeProperty(d, r.requestor, property, uriList, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(uri.data()), int(uri.size()));
                reply.xselection.property = property;
            }
            XSendEvent(d, r.requestor, False, NoEventMask, &reply);
            XFlush(d);
        }
    }
    std::fprintf(stderr, "the window did not finish the drop\n");
    return 1;
}

// Windows come and go while the tree is walked (a question box closing as the
// main window appears): a request on one that is gone fails on its own, as the
// window simply is not there, instead of ending the tool.
int ignoreVanishedWindows(Display*, XErrorEvent* e) {
    if (e->error_code == BadWindow)
        return 0;
    std::fprintf(stderr, "X error %d on request %d\n", e->error_code, e->request_code);
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s wait|close|place TITLE_START [SECONDS] | drop TITLE_START FILE\n", argv[0]);
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    XSetErrorHandler(ignoreVanishedWindows);
    const std::string command = argv[1], start = argv[2];
    const double seconds = argc > 3 && command != "drop" ? std::atof(argv[3]) : 10;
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
    } else if (command == "place") {
        XWindowAttributes a{};
        int x = 0, y = 0;
        Window child = 0;
        if (!XGetWindowAttributes(d, w, &a) ||
            !XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child)) {
            std::fprintf(stderr, "the window has no place\n");
            return 1;
        }
        std::printf("%d %d %d %d\n", x, y, a.width, a.height);
    } else if (command == "drop") {
        if (argc < 4) {
            std::fprintf(stderr, "drop needs a file\n");
            return 2;
        }
        const int result = dropFile(d, w, argv[3]);
        XCloseDisplay(d);
        return result;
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
