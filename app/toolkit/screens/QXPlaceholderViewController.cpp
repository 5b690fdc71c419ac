/*
 * Builds the placeholder screen and answers the rotation questions, all of which turn on the same
 * check for the pad idiom.
 */
#include "QXPlaceholderViewController.h"

#include "DeviceProfile.h"
#include "QXPlaceholderView.h"

namespace {

// A device that cannot tell its idiom counts as no pad.
bool placeholderOnPad() {
    return DeviceProfile::current().userInterfaceIdiom == DeviceProfile::kIdiomPad;
}

}  // namespace

void QXPlaceholderViewController::loadView() {
    // The portrait size is used whichever way the device is held. For a 320 by 480 screen and a
    // bar height of 20, the frame starts at y 20 and is 460 high.
    const QSize screen = ui::DeviceScreen::current().size(ui::InterfaceOrientation::Portrait);
    const QRect applicationFrame(0, ui::DeviceScreen::kStatusBarHeight, screen.width(),
                                 screen.height() - ui::DeviceScreen::kStatusBarHeight);
    auto* view = ui::make<QXPlaceholderView>(nullptr, applicationFrame, kActivityIndicatorTag);
    setView(view);
    // The indicator is found again by the tag given to the view above, so both calls must use the
    // same constant; without a match the pointer is null.
    activityIndicator_ =
        qobject_cast<ui::ActivityIndicatorView*>(ui::viewWithTag(view, kActivityIndicatorTag));
}

bool QXPlaceholderViewController::shouldAutorotateToInterfaceOrientation(
    ui::InterfaceOrientation orientation) const {
    return orientation == ui::InterfaceOrientation::Portrait || placeholderOnPad();
}

bool QXPlaceholderViewController::shouldAutorotate() const {
    return placeholderOnPad();
}

unsigned QXPlaceholderViewController::supportedInterfaceOrientations() const {
    return placeholderOnPad() ? ui::OrientationMaskAll : ui::OrientationMaskPortrait;
}
