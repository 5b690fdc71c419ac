#pragma once

#include <QSize>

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

    // The screen's size with the interface in `orientation`.
    QSize size(InterfaceOrientation orientation) const;
    // The height of the on-screen keyboard: 216 on a phone, 264 on the pad in portrait
    // and 352 in landscape.
    int keyboardHeight(InterfaceOrientation orientation) const;
    // Only the pad follows the device into landscape.
    bool rotates() const { return isPad; }

    // The status bar strip at the top of the screen.
    static constexpr int kStatusBarHeight = 20;
};

}  // namespace ui
