/*
 * Runs an approval that another app started. When the view first appears, a sign request is built
 * from the caller's values, and requestLoaded later hands a payment over or settles the signature
 * type, adapts the layout and starts the identification. The approval leaves through the inherited
 * sending methods, and the service's reply comes back to one of the three daruIdentityRequest
 * methods. A successful reply must yield an address that opens before the result is shown.
 * signatureType_ is settled only in requestLoaded, so tests on it mean something only after the
 * load.
 */
#include "IdentificationAppToAppVC.h"

#include <QLabel>
#include <algorithm>

#include "AppToAppParams.h"
#include "JsonOwner.h"
#include "NavigationItem.h"
#include "QXColors.h"
#include "QXSDaruIdentityRequest.h"
#include "QXSDazodozSecureManager.h"
#include "QXSignRequest.h"
#include "QXUIUtil.h"
#include "ReturnAddress.h"
#include "URLLauncher.h"
#include "URLOpener.h"
#include "VAZLogger.h"
#include "View.h"

namespace {

// A missing key and a value that is not a string both give nullopt. The text is copied, so the
// result outlives the JSON tree. Letter case counts: "PE" does not find "pe".
std::optional<std::string> jsonText(const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (!cJSON_IsString(item) || !item->valuestring) return std::nullopt;
    return std::string(item->valuestring);
}

}  // namespace

void IdentificationAppToAppVC::setupNavigationButtons() {
    auto self = std::static_pointer_cast<IdentificationAppToAppVC>(shared_from_this());
    cancelButton_ = std::make_shared<ui::BarButtonItem>(
        "Avbryt", ui::BarButtonItem::Style::Plain,
        ui::bindAction(self, &IdentificationAppToAppVC::didPressCancelButton));
    cancelButton_->setTintColor(QXColors::qxBlueColor());
    cancelButton_->setCancelItem(true);
    setCancelItem(cancelButton_);
    navigationItem().setLeftBarButtonItem(cancelButton_);
    // Only a cancel the calling app can take is offered.
    const auto params = appToAppParams();
    const bool canOpen =
        params && params->cancelUrl && URLLauncher::shared()->canOpenURL(*params->cancelUrl);
    // The button goes off the bar again when there are no parameters, no cancel address or nothing
    // to open it with. cancelButton_ itself stays set.
    if (!canOpen) navigationItem().setLeftBarButtonItem(nullptr);
}

void IdentificationAppToAppVC::viewWillAppear(bool animated) {
    IdentificationBaseVC::viewWillAppear(animated);
    // Nothing to approve until the request has come.
    if (!loadStarted_ && appToAppParams()) showRequestOnItsWay(true);
}

void IdentificationAppToAppVC::viewDidAppear(bool animated) {
    IdentificationBaseVC::viewDidAppear(animated);
    if (loadStarted_) return;
    // One load per screen: a return from a screen on top finds the flag set and leaves the request
    // alone. It is set before the parameters are looked at, so a first appearance without them
    // counts too.
    loadStarted_ = true;
    const auto params = appToAppParams();
    if (!params) return;
    showAppToAppActivationUI_ = params->scheme == std::optional<std::string>("activate");
    if (showAppToAppActivationUI_ && params->responseUrl) {
        // A caller named "Bank" gives "Gå til Bank app". The title is also kept in btLoginTitle_,
        // apart from the button.
        btLoginTitle_ = "Gå til " + ReturnAddress::callerName(*params->responseUrl) + " app";
        if (actionButton()) actionButton()->setTitle(*btLoginTitle_);
    }
    auto manager = secureManager();
    // Started before the request is made, because requestLoaded stops it; the other way round, a
    // callback that came at once would leave it turning.
    startIndicator();
    setSignRequest(QXSignRequest::initWithPse(
        {.pse = params->pseValues.PSE,
         .e = params->pseValues.E,
         .m = params->pseValues.M,
         .op = params->pseValues.Op,
         .respurl = params->responseUrl,
         .cancelurl = params->cancelUrl},
        manager ? std::optional<std::string>(manager->environment().daruUrl()) : std::nullopt,
        std::make_shared<bool>(true), [weak = weak_from_this()] {
            // The screen may have closed while the request loaded; the lock then gives null and
            // nothing runs.
            if (auto self = std::static_pointer_cast<IdentificationAppToAppVC>(weak.lock()))
                self->requestLoaded();
        }));
}

void IdentificationAppToAppVC::requestLoaded() {
    loaded_ = true;
    stopIndicator();
    // After a handover the navigation shows the approval form instead of this screen, so nothing
    // below may run.
    if (handOverPayment()) return;
    // Must come before layoutUI, which branches on it. A request without a source message gives 0.
    signatureType_ = requestSignatureType();
    layoutUI();
    showRequestOnItsWay(false);
    initiateIdentification();
}

void IdentificationAppToAppVC::layoutUI() {
    if (signatureType_ != kSignatureWithoutPin) return;
    // No PIN: one button approves, under a greeting.
    if (pinTitleLabel()) pinTitleLabel()->clear();
    if (QLabel* label = errorMessageLabel()) {
        const auto manager = secureManager();
        const std::string name = manager ? manager->commonName().value_or("") : "";
        const auto params = appToAppParams();
        const std::string caller =
            params && params->responseUrl ? ReturnAddress::callerName(*params->responseUrl) : "";
        label->setText(QString::fromStdString("Hei " + name + ", \n" + kGreetingText + " " +
                                              caller + " appen"));
        // Room for the lines of the greeting: a label 40 high grows to 72, one 90 high keeps its
        // 90.
        label->setGeometry(label->x(), label->y(), label->width(), std::max(label->height(), 72));
        ui::setAlpha(label, 1);
        // A greeting, not an error: in the screen's own blue.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QXColors::qxBlueColor());
        label->setPalette(palette);
    }
    if (passcodeField()) ui::setHidden(passcodeField(), true);
    // The bar otherwise comes up with the keyboard of the PIN field, which is hidden here. It may
    // be loaded anew in this call, so the enabling below has to follow it.
    placeActionButtonOnScreen();
    setActionButtonEnabled(true);
    if (touchIdButton()) ui::setHidden(touchIdButton(), true);
}

void IdentificationAppToAppVC::showTouchID() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The token is wiped as soon as this callback returns, so it is passed on at once and not
    // stored.
    evaluateFingerprint([weak](const Bytes& token) {
        if (auto self = std::static_pointer_cast<IdentificationAppToAppVC>(weak.lock()))
            self->sendDaruRequestWithFingerprintToken(token, false, self->callbackSelf());
    });
}

void IdentificationAppToAppVC::didPressActionButton() {
    sendDaruRequest(false, callbackSelf());
}

void IdentificationAppToAppVC::didPressCancelButton(ui::BarButtonItem*) {
    cancelWithService();
}

void IdentificationAppToAppVC::daruIdentityRequestSuccess(const std::string& response) {
    stopIndicator();
    const auto request = signRequest();
    const Json answer = parseJson(response);
    const auto pe = answer ? jsonText(answer.get(), "PE") : std::nullopt;
    const auto held =
        ReturnAddress::confirmedAddress(answer ? jsonText(answer.get(), "address") : std::nullopt,
                                        request ? request->bxRespUrl : std::nullopt);
    // Without a PE in the answer there is no address to build, which ends in the same failure text
    // as a refused address or an answer that does not parse.
    const auto address = pe ? ReturnAddress::answerAddress(held, *pe) : std::nullopt;
    if (!address) {
        // Better no answer than a cut or misdirected one: the holder hears it went wrong.
        VAZLogger::error("The answer cannot be given to the calling app.");
        showDaruFailure(QXSDaruIdentityRequest::genericFailureText());
        return;
    }
    URLOpener opener(*address, request->userAgent);
    if (!opener.openURL()) {
        // The service has the approval but the caller never heard it: the holder is told.
        VAZLogger::error("The calling app's return address did not open.");
        showDaruFailure(std::string(kAnswerNotOpenedText));
        // showDaruFailure has switched the button off. With a PIN, typing switches it on again;
        // without one nothing else would, so it is done here.
        setActionButtonEnabled(signatureType_ == kSignatureWithoutPin);
        return;
    }
    // The calling app takes over on a phone; a window stays: the request is answered, so
    // the result and its close follow instead of a form for a request that is done.
    showResult(0);
}

void IdentificationAppToAppVC::daruIdentityRequestFailure(const std::optional<std::string>& message,
                                                          const std::optional<std::string>&,
                                                          std::int32_t errorCode) {
    if (showFailureOrCancel(message, errorCode)) return;
    if (signatureType_ == kSignatureWithoutPin) setActionButtonEnabled(true);
}

void IdentificationAppToAppVC::daruIdentityRequestEstablishNewSMSSession() {
    parkForNewSmsSession();
    // Parking clears the PIN and so disables the button, which is why this comes second.
    if (signatureType_ == kSignatureWithoutPin) setActionButtonEnabled(true);
}
