#pragma once

#include <QSize>
#include <optional>

struct DeviceProfile;

namespace ui {

// The platform's interface orientations, numbered as the screens compare them.
enum class InterfaceOrientation : int {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
};

bool isLandscape(InterfaceOrientation orientation);

// The device's screen as the window shows it, in points: the size a phone of the profile's
// screen height has (320 x 480, 320 x 568, 375 x 667, 414 x 736; 375 wide for any other
// height), or 768 x 1024 for the pad idiom, which alone rotates. One point is one
// device-independent pixel of the desktop.
struct DeviceScreen {
    bool isPad = false;
    QSize portraitSize{375, 667};

    static DeviceScreen fromProfile(const DeviceProfile& profile);
    // From DeviceProfile::current().
    static DeviceScreen current();

    // The screen's size with the interface in `orientation`: the turned pad no wider than
    // the desktop's room (setTurnedWidthLimit), the upright one no taller
    // (setUprightHeightLimit).
    QSize size(InterfaceOrientation orientation) const;
    // How wide the turned pad may be: the width of the room a desktop narrower than the turned
    // pad leaves it, with the window's frame and the scroll bar its height then needs; none
    // where the desktop has the room. A desktop window cannot show more, and a screen it cut
    // at the side would hide the bar's right button and the last column of keys. Set by the
    // window that fits the screen into the desktop; for the whole process.
    static void setTurnedWidthLimit(std::optional<int> width);
    static std::optional<int> turnedWidthLimit();
    // How tall the upright pad may be: the height a desktop a little shorter than the pad
    // leaves under the window's frame (a screen 1024 pixels high), where the pad's screens
    // are laid out whole instead of scrolling with their bottom bar cut off; none where the
    // desktop has the room, or is too short for it (kLeastUprightPadHeight), where the
    // window scrolls. Set by the window as it shows; for the whole process.
    static void setUprightHeightLimit(std::optional<int> height);
    static std::optional<int> uprightHeightLimit();
    // The shortest the upright pad is laid out: its screens keep everything clear of the
    // keyboard and their bottom bars down to this height.
    static constexpr int kLeastUprightPadHeight = 900;
    // The height of the on-screen keyboard: 216 on a phone, 264 on the pad in portrait
    // and 352 in landscape.
    int keyboardHeight(InterfaceOrientation orientation) const;
    // Only the pad follows the device into landscape.
    bool rotates() const { return isPad; }

    // The status bar strip at the top of the screen.
    static constexpr int kStatusBarHeight = 20;
};

}  // namespace ui
