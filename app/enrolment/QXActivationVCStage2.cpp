/*
 * Runs the second enrolment step on top of the base screen, which builds the form and sends it. It
 * takes over a skin already at hand, empties the code on each showing and stops listening when it
 * goes. On success the way out depends on how the screen was opened.
 */
#include "QXActivationVCStage2.h"

#include "Application.h"
#include "HomeScreenAnimating.h"
#include "Keyboard.h"
#include "NavigationController.h"
#include "QXSDazodozSecureManager.h"
#include "UserManager.h"

std::shared_ptr<QXActivationVCStage2> QXActivationVCStage2::initWithSecureManager(
    std::shared_ptr<QXSDazodozSecureManager> manager, std::int64_t merchantId,
    std::shared_ptr<QXRozodeVazSkin> skin) {
    (void)merchantId;
    auto screen = std::make_shared<QXActivationVCStage2>();
    screen->setUpWithSkin(std::move(manager), std::move(skin));
    return screen;
}

void QXActivationVCStage2::viewDidAppear(bool animated) {
    QXActivationViewController::viewDidAppear(animated);
    // A new visit starts with a new code; the PINs typed stay.
    if (codeField()) codeField()->textField()->setTextValue("");
}

void QXActivationVCStage2::viewWillDisappear(bool animated) {
    QXActivationViewController::viewWillDisappear(animated);
    // Runs on any disappearance, also under the info page. sendActivation hands the listener over
    // again with the next request.
    if (secureManager_) {
        secureManager_->removeActivationDelegate(
            std::dynamic_pointer_cast<QXSActivationListener>(shared_from_this()));
    }
    if (isViewLoaded()) ui::Keyboard::shared().endEditing(view(), true);
}

void QXActivationVCStage2::handleActivationSuccess() {
    if (isViewLoaded()) ui::Keyboard::shared().endEditing(view(), true);
    // Taken before the dismissal, after which the screen may no longer have a controller.
    auto navigation = navigationController();
    if (presentedAsModal()) {
        dismissViewController(true);
    }
    // Can follow the dismissal above: a presented screen in multi-user mode does both. The current
    // user is cleared before the switch, so the home screen does not start with the old one.
    if (multiUserMode()) {
        if (auto users = UserManager::sharedManager()) users->setCurrentUser(nullptr);
        auto home =
            std::dynamic_pointer_cast<HomeScreenAnimating>(ui::Application::shared().delegate());
        if (home) home->animateToHomeScreen(ui::Transition::FlipFromLeft);
    }
    if (presentedAsModal() || multiUserMode() || !navigation) return;
    // Neither presented nor for another user: the enrolment is over all the same, so the
    // screen leaves rather than stay with its inputs off.
    if (navigation->presentingViewController()) {
        navigation->dismissViewController(true);
    } else if (navigation->viewControllers().size() > 1) {
        // Only with more than one screen on the stack; a lone screen has nothing to go back to.
        navigation->popToRootViewController(true);
    }
}
