#include "DeviceScreen.h"

#include "DeviceProfile.h"

namespace ui {

bool isLandscape(InterfaceOrientation orientation) {
    return orientation == InterfaceOrientation::LandscapeLeft ||
           orientation == InterfaceOrientation::LandscapeRight;
}

DeviceScreen DeviceScreen::fromProfile(const DeviceProfile& profile) {
    DeviceScreen screen;
    if (profile.userInterfaceIdiom == DeviceProfile::kIdiomPad) {
        screen.isPad = true;
        screen.portraitSize = QSize(768, 1024);
        return screen;
    }
    const int height = profile.screenHeight > 0 ? static_cast<int>(profile.screenHeight) : 667;
    int width = 375;
    if (height == 480 || height == 568) width = 320;
    if (height == 736) width = 414;
    screen.portraitSize = QSize(width, height);
    return screen;
}

DeviceScreen DeviceScreen::current() {
    return fromProfile(DeviceProfile::current());
}

namespace {

std::optional<int>& widthLimit() {
    static std::optional<int> limit;
    return limit;
}

std::optional<int>& heightLimit() {
    static std::optional<int> limit;
    return limit;
}

}  // namespace

QSize DeviceScreen::size(InterfaceOrientation orientation) const {
    if (rotates() && isLandscape(orientation)) {
        QSize turned = portraitSize.transposed();
        if (widthLimit() && *widthLimit() < turned.width()) turned.setWidth(*widthLimit());
        return turned;
    }
    if (rotates() && heightLimit() && *heightLimit() < portraitSize.height())
        return QSize(portraitSize.width(), *heightLimit());
    return portraitSize;
}

void DeviceScreen::setTurnedWidthLimit(std::optional<int> width) {
    widthLimit() = width;
}

std::optional<int> DeviceScreen::turnedWidthLimit() {
    return widthLimit();
}

void DeviceScreen::setUprightHeightLimit(std::optional<int> height) {
    heightLimit() = height;
}

std::optional<int> DeviceScreen::uprightHeightLimit() {
    return heightLimit();
}

int DeviceScreen::keyboardHeight(InterfaceOrientation orientation) const {
    if (!isPad) return 216;
    return isLandscape(orientation) ? 352 : 264;
}

}  // namespace ui
