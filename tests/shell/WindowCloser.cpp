// Only this file sees Xlib: its macros (None, Window, Status) clash with Qt's names.
#include "WindowCloser.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// The viewable windows under `window` whose _NET_WM_PID is `pid`, asked to close as a
// window manager's close button asks (WM_DELETE_WINDOW). How many were asked.
int askToClose(Display* display, Window window, unsigned long pid) {
    int asked = 0;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    XWindowAttributes attributes;
    if (pidAtom != None &&
        XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &value) == Success &&
        value != nullptr && count == 1 && *reinterpret_cast<unsigned long*>(value) == pid &&
        XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        ++asked;
    }
    if (value) XFree(value);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int childCount = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &childCount)) {
        for (unsigned int i = 0; i < childCount; ++i)
            asked += askToClose(display, children[i], pid);
        if (children) XFree(children);
    }
    return asked;
}

// A window that goes while the tree is walked (the process closing on the first request)
// makes its later queries fail with BadWindow; Xlib's own handler would end this program
// for it, and the close already asked would go unreported.
int ignoreVanishedWindow(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

int closeWindowsOfProcess(unsigned long pid) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    XSetErrorHandler(ignoreVanishedWindow);
    const int asked = askToClose(display, DefaultRootWindow(display), pid);
    XSync(display, False);
    XCloseDisplay(display);
    return asked;
}
