// Logs, as they happen, the titles of the top-level windows of an X display
// and the end of each titled window, for the end-to-end test: a window that
// lives for a tenth of a second (the upload dialog of a small mod) is missed
// by any polling tool, but not by a client that listens for the events.
//
// Prints "ready" once it listens, then one line per event:
//   title 0x<window> <title>   a window got this title (or was created with it)
//   gone 0x<window>            a window that had a title was destroyed
// Runs until it is killed or the display goes away.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdio>
#include <map>
#include <string>

namespace {

// A window may be gone before its first event is handled; that is no error here.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

std::string windowTitle(Display* display, Window window, Atom netWmName, Atom utf8String)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, netWmName, 0, 4096, False, utf8String, &type, &format, &count, &remaining,
                           &data)
            == Success
        && data && format == 8)
        title.assign(reinterpret_cast<const char*>(data), count);
    if (data)
        XFree(data);
    if (title.empty()) {
        XTextProperty name {};
        if (XGetWMName(display, window, &name) && name.value && name.format == 8)
            title.assign(reinterpret_cast<const char*>(name.value), name.nitems);
        if (name.value)
            XFree(name.value);
    }
    return title;
}

} // namespace

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "window_title_log: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8String = XInternAtom(display, "UTF8_STRING", False);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("ready\n");

    std::map<Window, std::string> titles;
    auto report = [&](Window window) {
        const std::string title = windowTitle(display, window, netWmName, utf8String);
        if (title.empty() || titles[window] == title)
            return;
        titles[window] = title;
        std::printf("title 0x%lx %s\n", window, title.c_str());
    };

    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case CreateNotify: {
            const Window window = event.xcreatewindow.window;
            // Its own structure events follow it after a window manager has reparented it.
            XSelectInput(display, window, PropertyChangeMask | StructureNotifyMask);
            report(window);
            break;
        }
        case PropertyNotify:
            if (event.xproperty.atom == netWmName || event.xproperty.atom == XA_WM_NAME)
                report(event.xproperty.window);
            break;
        case DestroyNotify: {
            const auto known = titles.find(event.xdestroywindow.window);
            if (known != titles.end()) {
                std::printf("gone 0x%lx\n", known->first);
                titles.erase(known);
            }
            break;
        }
        default:
            break;
        }
    }
}
