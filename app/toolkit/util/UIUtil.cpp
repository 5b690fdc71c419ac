/*
 * Sorts the device's screen into size classes and hands out fixed colours and fonts. The size
 * tests take the portrait height in points from the current DeviceProfile and multiply it by the
 * scale, which comes from a test override if one is set and otherwise from Qt's primary screen.
 * Because isTall, resolution and screenScale share that one source, an override changes all three
 * together and stays in force until resetForTesting.
 */
#include "UIUtil.h"

#include <QGuiApplication>
#include <QScreen>
#include <optional>

#include "ColorHex.h"
#include "DeviceProfile.h"
#include "DeviceScreen.h"
#include "Font.h"

namespace {

// Returned by reference so that setting, reading and resetting act on the same static value, which
// is created empty on first use.
std::optional<double>& scaleOverride() {
    static std::optional<double> scale;
    return scale;
}

// Pixels a point; 1 when the screen cannot tell.
double currentScale() {
    // What counts is whether an override is set, not its value, so even an override of 0 wins over
    // the screen.
    if (scaleOverride()) return *scaleOverride();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) return screen->devicePixelRatio();
    return 1.0;
}

// An unknown idiom is an empty optional, which equals no value, so such a device is treated as not
// a pad.
bool padIdiom(const DeviceProfile& profile) {
    return profile.userInterfaceIdiom == DeviceProfile::kIdiomPad;
}

// The portrait height is used whatever way the device is held, so turning it does not change the
// size class. A height of 568 points at scale 2 gives 1136 pixels.
double pixelHeight(const DeviceProfile& profile) {
    const double points = ui::DeviceScreen::fromProfile(profile).portraitSize.height();
    return points * currentScale();
}

// A literal that cannot be parsed gives an invalid QColor rather than a failure.
QColor utilColor(const char* literal) {
    return ColorHex::colorWithHexString(literal).value_or(QColor());
}

}  // namespace

bool UIUtil::isTall() {
    const DeviceProfile profile = DeviceProfile::current();
    // Only a phone answers; a device that cannot tell its idiom counts as one.
    if (profile.userInterfaceIdiom && *profile.userInterfaceIdiom != DeviceProfile::kIdiomPhone)
        return false;
    // This is a lower bound, unlike the exact matches in resolution(): a higher phone screen is
    // tall here and still unknown there.
    return pixelHeight(profile) >= 1136.0;
}

std::uint32_t UIUtil::resolution() {
    const DeviceProfile profile = DeviceProfile::current();
    const double scale = currentScale();
    const double pixels = pixelHeight(profile);
    // Both scale and height must match exactly. A phone of 480 points at scale 2 has 960 pixels
    // and gives 2; the same phone at scale 3 has 1440 and falls through to unknown.
    if (!padIdiom(profile)) {
        if (scale == 1.0 && pixels == 480) return 1;
        if (scale == 2.0 && pixels == 960) return 2;
        if (scale == 2.0 && pixels == 1136) return 3;
    } else {
        if (scale == 1.0 && pixels == 1024) return 4;
        if (scale == 2.0 && pixels == 2048) return 5;
    }
    return kResolutionUnknown;
}

QColor UIUtil::qxDarkGreen() {
    return utilColor("78A22F");
}
QColor UIUtil::qxOffGreen() {
    return utilColor("95B45B");
}
QColor UIUtil::qxCyan() {
    return utilColor("20B5EA");
}
QColor UIUtil::qxRed() {
    return utilColor("EF422F");
}
QColor UIUtil::qxDarkBlue() {
    return utilColor("005173");
}
QColor UIUtil::qxLightBlue() {
    return utilColor("4E7C9B");
}
QColor UIUtil::qxColorTableCellHeader() {
    // One digit away from qxRed, EF472F against EF422F, so the two are not interchangeable.
    return utilColor("EF472F");
}
QColor UIUtil::qxColorProfileBorder() {
    return utilColor("BDBDBD");
}

QFont UIUtil::qxFontDisplay1() {
    return ui::Font::withName("Roboto-Regular", 34);
}
QFont UIUtil::qxTitleFont() {
    return ui::Font::withName("Roboto-Medium", 20);
}
QFont UIUtil::qxHeadlineFont() {
    return ui::Font::withName("Roboto-Regular", 24);
}
QFont UIUtil::qxLabelFont() {
    return ui::Font::withName("Roboto-Regular", 18);
}

double UIUtil::screenScale() {
    return currentScale();
}

void UIUtil::setScreenScaleForTesting(double scale) {
    scaleOverride() = scale;
}

void UIUtil::resetForTesting() {
    // Empties the override, so the next reading asks the primary screen again.
    scaleOverride().reset();
}
