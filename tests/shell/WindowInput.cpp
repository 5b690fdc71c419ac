// Only this file sees Xlib: its macros (None, Window, Status) clash with Qt's names.
#include "WindowInput.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

namespace {

using FakeKey = int (*)(Display*, unsigned int, int, unsigned long);
using FakeButton = int (*)(Display*, unsigned int, int, unsigned long);
using FakeMotion = int (*)(Display*, int, int, int, unsigned long);

// Entry points of the XTEST client library, looked up at run time. They stay null until
// sendWindowInput fills them, and it sends nothing unless all three were found.
struct TestExtension {
    FakeKey key = nullptr;
    FakeButton button = nullptr;
    FakeMotion motion = nullptr;
};

// Presses and releases one key. Xlib buffers requests, so each half is flushed before its pause;
// otherwise the press would wait in the buffer and reach the server together with the release.
void pressKey(Display* display, const TestExtension& xtest, KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(display, symbol);
    xtest.key(display, code, True, 0);
    XFlush(display);
    usleep(20000);
    xtest.key(display, code, False, 0);
    XFlush(display);
    usleep(50000);
}

}  // namespace

// Plays the actions in order and returns 0 when all were played, also for an empty list. 1 means
// an action could not be read: playing stops there, but the earlier ones have already been sent. 2
// means the library, one of its functions or the display was unavailable, and nothing was sent.
int sendWindowInput(const std::vector<std::string>& actions) {
    void* library = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!library) return 2;
    TestExtension xtest;
    xtest.key = reinterpret_cast<FakeKey>(dlsym(library, "XTestFakeKeyEvent"));
    xtest.button = reinterpret_cast<FakeButton>(dlsym(library, "XTestFakeButtonEvent"));
    xtest.motion = reinterpret_cast<FakeMotion>(dlsym(library, "XTestFakeMotionEvent"));
    Display* display = XOpenDisplay(nullptr);
    if (!display || !xtest.key || !xtest.button || !xtest.motion) {
        if (display) XCloseDisplay(display);
        dlclose(library);
        return 2;
    }
    int result = 0;
    for (const std::string& action : actions) {
        // Only the first colon splits: "click:10,20" gives "click" and "10,20". Without a colon
        // the whole action is the kind and the value is empty.
        const auto colon = action.find(':');
        const std::string kind = action.substr(0, colon);
        const std::string value = colon == std::string::npos ? "" : action.substr(colon + 1);
        if (kind == "type") {
            for (const char c : value)
                pressKey(display, xtest, XStringToKeysym(std::string(1, c).c_str()));
        } else if (kind == "key") {
            // "Control_L+Left": the keys before the last are held while the last is pressed.
            std::vector<KeyCode> held;
            std::string rest = value;
            bool known = true;
            // "Control_L+Shift_L+Left" puts two codes in held and leaves "Left" in rest. A plus at
            // the very end does not split, so it stays in rest.
            for (auto plus = rest.find('+'); plus != std::string::npos && plus + 1 < rest.size();
                 plus = rest.find('+')) {
                const KeySym modifier = XStringToKeysym(rest.substr(0, plus).c_str());
                known = known && modifier != NoSymbol;
                held.push_back(XKeysymToKeycode(display, modifier));
                rest = rest.substr(plus + 1);
            }
            const KeySym symbol = XStringToKeysym(rest.c_str());
            // Checked before any key goes down, so a name that is not known leaves no modifier
            // held.
            if (!known || symbol == NoSymbol) {
                result = 1;
                break;
            }
            for (const KeyCode code : held) xtest.key(display, code, True, 0);
            pressKey(display, xtest, symbol);
            // Released in reverse order, the last modifier pressed coming up first.
            for (auto code = held.rbegin(); code != held.rend(); ++code)
                xtest.key(display, *code, False, 0);
            XFlush(display);
        } else if (kind == "click" || kind == "move" || kind == "hold") {
            const auto comma = value.find(',');
            if (comma == std::string::npos) {
                result = 1;
                break;
            }
            const int x = std::atoi(value.substr(0, comma).c_str());
            const int y = std::atoi(value.substr(comma + 1).c_str());
            // Screen -1 means the one the pointer is already on.
            xtest.motion(display, -1, x, y, 0);
            XFlush(display);
            usleep(50000);
            if (kind == "move") continue;
            xtest.button(display, 1, True, 0);
            XFlush(display);
            // In microseconds: a hold keeps the button down for one second, a click for 50 ms.
            usleep(kind == "hold" ? 1000000 : 50000);
            xtest.button(display, 1, False, 0);
            XFlush(display);
            usleep(100000);
        } else {
            result = 1;
            break;
        }
    }
    XCloseDisplay(display);
    dlclose(library);
    return result;
}
