/*
 * Gives screens their shared behaviour around appearance, server errors and pending assignments.
 * sendPassive2ccRequest makes the screen busy and asks the secure manager; the answer returns
 * through passive2ccRequest, which ends the busy state and opens the identification screen, or
 * through responseError, which leaves the reaction to ErrorHandler.
 */
#include "QXBaseViewController.h"

#include "Application.h"
#include "ApprovalScreens.h"
#include "ErrorHandler.h"
#include "NavigationController.h"
#include "PlatformLog.h"
#include "QXSDazodozSecureManager.h"

void QXBaseViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Read at each appearance: a style that a subclass sets after calling this base method is
    // undone at disappearance, while one set before the call is itself preserved.
    preservedStatusBarStyle_ = ui::Application::shared().statusBarStyle();
}

void QXBaseViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    ui::Application::shared().setStatusBarStyle(preservedStatusBarStyle_);
}

void QXBaseViewController::requestCallBack(const std::shared_ptr<VazaMsg>& reply) {
    (void)reply;
    PlatformLog::write("-[QXBaseViewController requestCallBack:] not implemented");
}

void QXBaseViewController::responseError(const std::optional<std::string>& error,
                                         const std::optional<std::string>& errorMsg,
                                         std::int32_t errorCode) {
    (void)error;
    // shared_from_this needs the screen to be owned by a shared_ptr; otherwise it throws
    // std::bad_weak_ptr.
    ErrorHandler::handleVazaMid2Error(errorMsg, errorCode, shared_from_this());
}

void QXBaseViewController::sendPassive2ccRequest() {
    if (activityIndicatorView_) activityIndicatorView_->startAnimating();
    disableUI();
    if (!secureManager_) return;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The weak base pointer is locked and cast down because the request wants a
    // QXSRequestDelegate, which ui::ViewController alone does not provide.
    const auto self = std::static_pointer_cast<QXBaseViewController>(weak.lock());
    secureManager_->createPassive2ccRequestWithDelegate(std::weak_ptr<QXSRequestDelegate>(self));
}

void QXBaseViewController::passive2ccRequest(const std::shared_ptr<QXSRequest>& request,
                                             const std::shared_ptr<QXSignRequest>& signRequest) {
    // The busy state ends before the new screen opens, so the controls are back even when nothing
    // can be presented.
    if (activityIndicatorView_) activityIndicatorView_->stopAnimating();
    enableUI();
    gotoIdentificationWith2cc(request, signRequest);
}

void QXBaseViewController::gotoIdentificationWith2cc(
    const std::shared_ptr<QXSRequest>& request, const std::shared_ptr<QXSignRequest>& signRequest) {
    const auto& screens = ApprovalScreens::installed();
    if (!screens) {
        PlatformLog::write(
            "QXBaseViewController: no approval screens installed; the assignment is not shown");
        return;
    }
    auto identification = screens->passive2ccIdentification(request, signRequest, secureManager_);
    auto navigation = ui::NavigationController::withRoot(identification);
    if (const auto own = navigationController()) own->presentViewController(navigation, true);
}
