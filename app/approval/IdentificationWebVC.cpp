#include "IdentificationWebVC.h"

#include "IdSuccessVC.h"
#include "Keyboard.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "QXColors.h"
#include "QXSDaruIdentityRequest.h"
#include "QXSDazodozSecureManager.h"
#include "QXSignRequest.h"
#include "QXSignRequestVC.h"
#include "QXUIUtil.h"
#include "VAZLogger.h"

namespace {

// Request kinds that are payments.
constexpr std::int64_t kWebPayment = 1;
constexpr std::int64_t kWebLoadAndPay = 3;

}  // namespace

void IdentificationWebVC::setupNavigationButtons() {
    auto self = std::static_pointer_cast<IdentificationWebVC>(shared_from_this());
    backButton_ = std::make_shared<ui::BarButtonItem>(
        "Tilbake", ui::BarButtonItem::Style::Plain,
        ui::bindAction(self, &IdentificationWebVC::didPressBackButton));
    backButton_->setTintColor(QXColors::qxDarkBlueColor());
    // It cancels the request: Escape on the computer's keyboard presses it too.
    backButton_->setCancelItem(true);
    navigationItem().setLeftBarButtonItem(backButton_);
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
    initiateIdentification();
}

bool IdentificationWebVC::handOverPayment() {
    // This screen signs identifications only. A merchant's payment must be signed as a
    // payment, over its amount, which the person must see: the approval form does both.
    const auto request = signRequest();
    if (!request || !request->valid ||
        (request->type != kWebPayment && request->type != kWebLoadAndPay))
        return false;
    const auto navigation = navigationController();
    const auto manager = secureManager();
    if (!navigation || !manager) return false;
    auto approval = std::make_shared<QXSignRequestVC>(request, manager);
    navigation->setViewControllers({approval}, false);
    return true;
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
    cancelling_ = true;
    cancelDaruRequest(callbackSelf());
}

void IdentificationWebVC::daruIdentityRequestSuccess(const std::string& response) {
    stopIndicator();
    const auto request = signRequest();
    // The browser takes over on a phone; a window stays: it shows the result and its close.
    showResult(0);
    if (!QXUIUtil::openURLOrTell(response, request ? request->userAgent : std::nullopt, false))
        VAZLogger::error("The completion address did not open.");
}

void IdentificationWebVC::daruIdentityRequestFailure(const std::optional<std::string>& message,
                                                     const std::optional<std::string>&) {
    showDaruFailure(message);
    const bool cancelled = cancelling_ && message == QXSDaruIdentityRequest::kCancelledText;
    cancelling_ = false;
    if (cancelled) showResult(IdSuccessVC::kResponseCancelled);
}

void IdentificationWebVC::showResult(std::uint64_t responseType) {
    if (isViewLoaded()) ui::Keyboard::shared().endEditing(view(), true);
    auto result = std::make_shared<IdSuccessVC>();
    result->setDismissWhenFinished(dismissWhenFinished());
    result->setResponseType(responseType);
    if (auto manager = secureManager()) result->setName(manager->commonName());
    if (auto navigation = navigationController()) navigation->pushViewController(result, true);
}

void IdentificationWebVC::daruIdentityRequestEstablishNewSMSSession() {
    parkForNewSmsSession();
}
