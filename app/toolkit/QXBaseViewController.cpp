/*
 * Gives screens a common base that restores the status bar style on leaving and runs the passive
 * 2cc flow. sendPassive2ccRequest blocks the screen and asks the secure manager for the request;
 * passive2ccRequest unblocks it and opens the identification screen, which takes over as the
 * request's delegate.
 */
#include "QXBaseViewController.h"

#include "Application.h"
#include "ErrorHandler.h"
#include "IdentificationVC.h"
#include "NavigationController.h"
#include "PlatformLog.h"
#include "QXSDazodozSecureManager.h"
#include "QXSPassive2ccRequest.h"

void QXBaseViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Read anew at each appearance. A subclass that sets its own style must do so after calling
    // this method, or its own style is what gets saved and restored.
    preservedStatusBarStyle_ = ui::Application::shared().statusBarStyle();
}

void QXBaseViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    ui::Application::shared().setStatusBarStyle(preservedStatusBarStyle_);
}

// The fallback for a screen that does not override it: the reply is dropped and only a log line
// remains.
void QXBaseViewController::requestCallBack(const std::shared_ptr<VazaMsg>& reply) {
    (void)reply;
    PlatformLog::write("-[QXBaseViewController requestCallBack:] not implemented");
}

void QXBaseViewController::responseError(const std::optional<std::string>& error,
                                         const std::optional<std::string>& errorMsg,
                                         std::int32_t errorCode) {
    (void)error;
    ErrorHandler::handleVazaMid2Error(errorMsg, errorMsg, errorCode);
}

void QXBaseViewController::sendPassive2ccRequest() {
    if (activityIndicatorView_) activityIndicatorView_->startAnimating();
    disableUI();
    if (!secureManager_) return;
    // weak_from_this yields the ui::ViewController base, which is not a request delegate, hence
    // the cast down before converting. The manager receives only a weak reference, so a running
    // request does not keep a closed screen alive.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    const auto self = std::static_pointer_cast<QXBaseViewController>(weak.lock());
    secureManager_->createPassive2ccRequestWithDelegate(std::weak_ptr<QXSRequestDelegate>(self));
}

void QXBaseViewController::passive2ccRequest(const std::shared_ptr<QXSRequest>& request,
                                             const std::shared_ptr<QXSignRequest>& signRequest) {
    // Undoes the spinner and the block set by sendPassive2ccRequest before moving on, so this
    // screen is usable again once the identification is dismissed.
    if (activityIndicatorView_) activityIndicatorView_->stopAnimating();
    enableUI();
    gotoIdentificationWith2cc(request, signRequest);
}

void QXBaseViewController::gotoIdentificationWith2cc(
    const std::shared_ptr<QXSRequest>& request, const std::shared_ptr<QXSignRequest>& signRequest) {
    auto identification = std::make_shared<IdentificationVC>();
    auto navigation = ui::NavigationController::withRoot(identification);
    identification->setSecureManager(secureManager_);
    // From now on the request's news go to the identification screen, not to this one.
    if (request) request->setDelegate(identification);
    identification->setDismissWhenFinished(true);
    identification->setPassive2ccRequest(request);
    identification->setSignRequest(signRequest);
    identification->setIdentificationType(IdentificationBaseVC::kTypePassive2cc);
    // Presented last, when the screen has its manager, request and type. Without a navigation
    // controller of its own, this screen presents nothing.
    if (const auto own = navigationController()) own->presentViewController(navigation, true);
}
