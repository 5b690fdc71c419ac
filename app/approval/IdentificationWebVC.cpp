#include "IdentificationWebVC.h"

#include "NavigationItem.h"
#include "QXColors.h"
#include "QXSignRequest.h"
#include "QXUIUtil.h"
#include "VAZLogger.h"

void IdentificationWebVC::setupNavigationButtons() {
    auto self = std::static_pointer_cast<IdentificationWebVC>(shared_from_this());
    backButton_ = std::make_shared<ui::BarButtonItem>(
        "Tilbake", ui::BarButtonItem::Style::Plain,
        ui::bindAction(self, &IdentificationWebVC::didPressBackButton));
    backButton_->setTintColor(QXColors::qxDarkBlueColor());
    // It cancels the request: Escape on the computer's keyboard presses it too.
    backButton_->setCancelItem(true);
    setCancelItem(backButton_);
    navigationItem().setLeftBarButtonItem(backButton_);
}

void IdentificationWebVC::viewWillAppear(bool animated) {
    IdentificationBaseVC::viewWillAppear(animated);
    // Nothing to approve until the request has come.
    if (identificationType() == kTypeWebRequest && !loadStarted_) showRequestOnItsWay(true);
}

void IdentificationWebVC::viewDidAppear(bool animated) {
    IdentificationBaseVC::viewDidAppear(animated);
    if (identificationType() != kTypeWebRequest || loadStarted_) return;
    loadStarted_ = true;
    startIndicator();
    // The request holds its callback's target until the load ends: a token, so that a screen
    // closed during the load is not kept alive by its own request.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    setSignRequest(
        QXSignRequest::initWithString(signRequestString(), std::make_shared<bool>(true), [weak] {
            if (auto self = std::static_pointer_cast<IdentificationWebVC>(weak.lock()))
                self->requestLoaded();
        }));
}

void IdentificationWebVC::requestLoaded() {
    loaded_ = true;
    stopIndicator();
    if (handOverPayment()) return;
    showRequestOnItsWay(false);
    initiateIdentification();
}

void IdentificationWebVC::showTouchID() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    evaluateFingerprint([weak](const Bytes& token) {
        if (auto self = std::static_pointer_cast<IdentificationWebVC>(weak.lock()))
            self->sendDaruRequestWithFingerprintToken(token, true, self->callbackSelf());
    });
}

void IdentificationWebVC::didPressActionButton() {
    sendDaruRequest(true, callbackSelf());
}

void IdentificationWebVC::didPressBackButton(ui::BarButtonItem*) {
    cancelWithService();
}

void IdentificationWebVC::daruIdentityRequestSuccess(const std::string& response) {
    stopIndicator();
    const auto request = signRequest();
    // The browser takes over on a phone; a window stays: it shows the result and its close.
    showResult(0);
    // Said over the result that came, which tells of the same answer.
    if (!QXUIUtil::openURLOrTell(response, request ? request->userAgent : std::nullopt, false,
                                 ui::Speaker::screenInFront()))
        VAZLogger::error("The completion address did not open.");
}

void IdentificationWebVC::daruIdentityRequestFailure(const std::optional<std::string>& message,
                                                     const std::optional<std::string>&,
                                                     std::int32_t errorCode) {
    showFailureOrCancel(message, errorCode);
}

void IdentificationWebVC::daruIdentityRequestEstablishNewSMSSession() {
    parkForNewSmsSession();
}
