/*
 * Opens the stored address at the first appearance; the flag is set before the call, so later
 * appearances open nothing.
 */
#include "QXRedirectPlaceHolderVC.h"

#include "Application.h"

void QXRedirectPlaceHolderVC::viewDidAppear(bool animated) {
    QXPlaceholderViewController::viewDidAppear(animated);
    if (!redirectUrl_ || opened_) return;
    opened_ = true;
    ui::Application::shared().openURL(*redirectUrl_);
}
