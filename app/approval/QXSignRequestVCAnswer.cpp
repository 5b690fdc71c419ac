// The approval screen's answers: OK, the card code in the form each road carries it, the
// answer to the caller, the SMS round trip, cancelling, and every failure with its alerts.

#include <chrono>
#include <tuple>
#include <utility>

#include "ActivationEndedRoad.h"
#include "BarButtonItem.h"
#include "CVC.h"
#include "CommonUtil.h"
#include "ErrorHandler.h"
#include "FingerprintToken.h"
#include "IdentificationAppToAppVC.h"
#include "InterruptedApproval.h"
#include "JsonOwner.h"
#include "KeptApprovalOutcomes.h"
#include "Keyboard.h"
#include "LocalStorage.h"
#include "MainLoop.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "QXBaseActivationVC.h"
#include "QXInputValidation.h"
#include "QXLabeledTextField.h"
#include "QXS2ccRequest.h"
#include "QXSDaruIdentityRequest.h"
#include "QXSDazodozSecureManager.h"
#include "QXSPassive2ccRequest.h"
#include "QXSignAndPayView.h"
#include "QXSignRequest.h"
#include "QXSignRequestVC.h"
#include "QXUIUtil.h"
#include "QxidUtils.h"
#include "ResourceNames.h"
#include "ReturnAddress.h"
#include "SecretWipe.h"
#include "SelfServiceVC.h"
#include "ServerErrorCode.h"
#include "SignRequestKind.h"
#include "Storyboard.h"
#include "TextEncoding.h"
#include "URLOpener.h"
#include "UserManager.h"
#include "VAZLogger.h"

namespace {

constexpr std::int64_t kSelfServiceChangePin = 1;
constexpr auto kClosingAlertDelay = std::chrono::seconds(1);
constexpr const char* kEnterPinText = "Tast inn din PIN-kode";

// A plain screen showing `view`, for presenting a message view modally.
class SignRequestMessageScreen : public ui::ViewController {
  public:
    explicit SignRequestMessageScreen(QWidget* view) : message_(view) {}
    std::string className() const override { return "SignRequestMessageVC"; }

  protected:
    void loadView() override { setView(message_); }

  private:
    QWidget* message_;
};

}  // namespace

SecretText QXSignRequestVC::pinText() const {
    return spView_ ? spView_->pinField()->textField()->secretValue() : SecretText();
}

void QXSignRequestVC::wipeFields() {
    if (!spView_) return;
    spView_->pinField()->textField()->setTextValue("");
    if (!hasStoredCvc_) spView_->cvcField()->textField()->setTextValue("");
}

// ---- OK -----------------------------------------------------------------------------------

void QXSignRequestVC::didPressOkButton() {
    if (!spView_ || !spView_->okButton()->isEnabled()) return;
    // A request a push has ended (its cancel on its way, the screen kept until its reply)
    // takes no decision: the service would take whichever came first, and the person would
    // be told the other.
    if (requestEnded_) return;
    if (is2ccPath()) {
        prepare2ccCommitRequest();
        return;
    }
    if (signatureType_ != '3' && !QXInputValidation::validatePIN(pinText().view())) {
        showAlertWithTitle(std::nullopt, kEnterPinText, false);
        return;
    }
    createDaruRequest();
}

void QXSignRequestVC::prepare2ccCommitRequest() {
    requestWithPinCode_ = true;
    if (cc2Policy3d_ == 2) {
        if (cc2ControlCode_) {
            if (spView_->codeField()->textField()->textValue() != *cc2ControlCode_) {
                logQXAnalyticEventError("Invalid 3D Code");
                showAlertWithTitle(std::nullopt, "Engangskode er feil", false);
                return;
            }
        } else {
            logQXAnalyticEventError("Missing 3D Code");
        }
    }
    if ((signatureType_ == '4' || signatureType_ == '2') &&
        !QXInputValidation::validatePIN(pinText().view())) {
        logQXAnalyticEventError("Invalid PIN");
        showAlertWithTitle(std::nullopt, kEnterPinText, false);
        return;
    }
    if (signRequestType_ == SignRequestKind::LoadAndPay && !hasStoredCvc_ &&
        !QXInputValidation::validateCVC(spView_->cvcField()->textField()->secretValue().view())) {
        logQXAnalyticEventError("Invalid cvc");
        showAlertWithTitle(std::nullopt,
                           "Skriv inn en gyldig sikkerhetskode. Koden finner du på baksiden av "
                           "betalingskortet",
                           false);
        return;
    }
    startIndicator();
    if (QWidget* root = view()) root->setFocus();
    disableInput();
    logQXAnalyticEventStart();
    commit2cc();
}

void QXSignRequestVC::commit2cc() {
    if (initType_ == InitType::Passive2cc) {
        SecretText pin = pinText();
        wipeFields();
        // The request in hand takes the PIN while it waits for a decision.
        if (passive2ccRequest_ && passive2ccRequest_->awaitsDecision()) {
            answer_.sent();
            passive2ccRequest_->continueWithPin(pin);
            return;
        }
        // A commit that ended its request (a wrong PIN, another refusal, or no reply): the
        // assignment is fetched again (with a fresh challenge) and answered with the PIN
        // just typed.
        if (!manager_) return;
        pendingPin_ = std::move(pin);
        pendingAssignmentId_ =
            passive2ccRequest_ ? passive2ccRequest_->requestId2cc() : std::nullopt;
        std::weak_ptr<QXSRequestDelegate> delegate = self();
        manager_->createPassive2ccRequestWithDelegate(delegate);
        return;
    }
    send2ccCommit();
}

void QXSignRequestVC::send2ccCommit() {
    if (!cc2Request_) {
        stopIndicator();
        enableInput();
        return;
    }
    if (!cc2Request_->awaitsDecision() && fetchAgainBeforeCommit_ && cc2RequestString_ &&
        manager_) {
        // A wrong PIN ended the request: the assignment is fetched again (with a fresh
        // challenge) and answered with the PIN and card code just typed.
        dropPendingDecision();
        pendingPin_ = pinText();
        CardCode code = cardCodeToSend(false);
        pendingCardCode_ = std::move(code.plain);
        pendingEncryptedCardCode_ = std::move(code.encrypted);
        pendingCardCodeKey_ = std::move(code.key);
        pendingAssignmentId_ = cc2Request_->requestId2cc();
        wipeFields();
        cc2Request_ = manager_->create2ccRequestWithData(*cc2RequestString_, self());
        if (!cc2Request_) {
            dropPendingDecision();
            stopIndicator();
            enableInput();
        }
        return;
    }
    if (!cc2Request_->awaitsDecision()) {
        wipeFields();
        reportNoAssignment();
        return;
    }
    const SecretText pin = pinText();
    const CardCode code = cardCodeToSend(false);
    const SecretText noCode;
    answer_.sent();
    cc2Request_->continueWithPin(pin, code.plain ? *code.plain : noCode, code.encrypted, code.key);
    wipeFields();
}

void QXSignRequestVC::dropPendingDecision() {
    wipeSecret(pendingPin_);
    wipeSecret(pendingCardCode_);
    wipeSecret(pendingEncryptedCardCode_);
    wipeSecret(pendingCardCodeKey_);
    pendingAssignmentId_.reset();
}

bool QXSignRequestVC::commitFetchedAgain(const std::shared_ptr<QXS2ccRequest>& request) {
    if (!pendingPin_ || !request) return false;
    fetchAgainBeforeCommit_ = false;
    // The fetch's own end comes after this notice and stops the indicator: the commit goes
    // once it has, so that its state is not taken for the fetch's.
    std::weak_ptr<QXSignRequestVC> weak = self();
    MainLoop::main().post([weak, request] {
        if (auto screen = weak.lock()) screen->sendHeldDecision(request);
    });
    return true;
}

void QXSignRequestVC::sendHeldDecision(const std::shared_ptr<Assignment2ccRequest>& request) {
    if (!pendingPin_) return;
    if (pendingAssignmentId_ && request->requestId2cc() != pendingAssignmentId_) {
        // Another assignment waits now: the PIN was not typed for it.
        dropPendingDecision();
        reportNoAssignment();
        return;
    }
    startIndicator();
    disableInput();
    requestWithPinCode_ = true;
    if (auto passive = std::dynamic_pointer_cast<QXSPassive2ccRequest>(request)) {
        passive2ccRequest_ = passive;
        const SecretText pin = std::move(*pendingPin_);
        dropPendingDecision();
        answer_.sent();
        passive2ccRequest_->continueWithPin(pin);
        return;
    }
    auto pushed = std::dynamic_pointer_cast<QXS2ccRequest>(request);
    if (!pushed) {
        dropPendingDecision();
        reportNoAssignment();
        return;
    }
    const SecretText pin = std::move(*pendingPin_);
    const std::optional<SecretText> plain = std::move(pendingCardCode_);
    const std::optional<SecretText> key = std::move(pendingCardCodeKey_);
    std::optional<std::string> encrypted = pendingEncryptedCardCode_;
    dropPendingDecision();
    const SecretText noCode;
    answer_.sent();
    pushed->continueWithPin(pin, plain ? *plain : noCode, encrypted, key);
    wipeSecret(encrypted);
}

void QXSignRequestVC::reportNoAssignment() {
    stopIndicator();
    enableInput();
    showAlertWithTitle(std::nullopt, std::string(ErrorHandler::kNoPendingAssignmentText), false);
}

QXSignRequestVC::CardCode QXSignRequestVC::cardCodeToSend(bool hexForm) {
    CardCode code;
    // The road's text form of raw bytes: hexadecimal for the identification service's
    // query, one ISO 8859-1 character a byte for the 2cc commit (which carries bytes).
    const auto asText = [hexForm](const Bytes& bytes) {
        return hexForm ? CommonUtil::hexifiedString(bytes) : textFromLatin1(bytes);
    };
    // Each answer decides anew what it remembers: an earlier attempt's code whose key the
    // service refused must not be kept by this one.
    pendingRememberedCode_.reset();
    sentRememberedCode_.reset();
    if (encryptedCVC_) {
        sentRememberedCode_ = CommonUtil::dataFromHexString(*encryptedCVC_);
        code.encrypted = asText(*sentRememberedCode_);
        return code;
    }
    SecretText typed = spView_ ? spView_->cvcField()->textField()->secretValue() : SecretText();
    if (spView_ && spView_->showCVCStoreOption() && spView_->rememberChecked()) {
        auto enciphered = CVC(typed.view()).encipher();
        const bool cardKnown = divoAccount_ && divoAccount_->cardNumber && divoAccount_->cardExpiry;
        // Written unconfirmed before it is sent, so that a process ended before the answer
        // still finds the code whose key the service most likely holds. Not written, the
        // service gets no key either and the code goes as typed, so that device and service
        // still agree; the person is told that it is not remembered.
        if (enciphered && cardKnown &&
            !CVC::rememberUnconfirmedCVC(enciphered->ciphertext, cardCodeOwner(),
                                         *divoAccount_->cardNumber, *divoAccount_->cardExpiry)) {
            wipeSecret(enciphered->key);
            enciphered.reset();
            VAZLogger::error("The card code to remember could not be written; it goes as typed.");
            // Of this request's card code: they stay over the message its answer brings.
            QXUIUtil::showAlertWithTitle(std::nullopt, CVC::notRememberedText(),
                                         aboutThisRequest());
        } else if (enciphered) {
            code.encrypted = asText(enciphered->ciphertext);
            std::string key = asText(enciphered->key);
            code.key = SecretText(key);
            wipeSecret(key);
            wipeSecret(enciphered->key);
            encryptedCVC_.reset();
            // Kept for the card once the approval has gone through, as a withdrawal keeps it.
            pendingRememberedCode_ = enciphered->ciphertext;
            return code;
        } else {
            VAZLogger::error("The card code could not be enciphered; it goes as typed.");
        }
    }
    code.plain = std::move(typed);
    return code;
}

void QXSignRequestVC::createDaruRequest() {
    if (!manager_ || !signRequest_) return;
    logQXAnalyticEventStart();
    startIndicator();
    disableInput();
    if (signatureType_ == '2' && spView_) spView_->pinField()->textField()->resignFirstResponder();
    const QXSignRequest& request = *signRequest_;
    const bool notAppToApp = request.source != QXSignRequest::kSourceAppToApp;
    SecretText pin = pinText();
    answer_.sent();
    const auto target = answer_.heardBy(KeptApprovalOutcomes::keptUntilHeard(
        request, true, std::static_pointer_cast<QXSDaruIdentityRequestCallback>(self())));
    if (signRequestType_ == SignRequestKind::Payment ||
        signRequestType_ == SignRequestKind::LoadAndPay) {
        requestWithPinCode_ = true;
        CardCode code;
        if (signRequestType_ == SignRequestKind::LoadAndPay) code = cardCodeToSend(true);
        QXSDazodozSecureManager::Payment payment{.amount = request.amount,
                                                 .cvc2 = std::move(code.plain),
                                                 .encryptedCVC = std::move(code.encrypted),
                                                 .key = std::move(code.key)};
        QXSDazodozSecureManager::Approval approval{.pinCode = std::move(pin),
                                                   .merchantChallenge = request.challenge,
                                                   .sourceMessage = sourceMsg_,
                                                   .policyId = request.policyId,
                                                   .oneMoreStepBeforeFinalize = notAppToApp,
                                                   .url = request.responseUrl};
        if (smsKey_) {
            manager_->continuePaymentWithOffer(std::move(payment), std::move(approval), target,
                                               *smsKey_);
        } else {
            manager_->preparePaymentWithOffer(std::move(payment), std::move(approval), target);
        }
    } else {
        const bool withPin = signatureType_ == '2' || signatureType_ == '4';
        if (withPin) requestWithPinCode_ = true;
        QXSDazodozSecureManager::Approval approval{
            .pinCode =
                withPin ? std::move(pin) : SecretText(QXSDazodozSecureManager::kPlaceholderPin),
            .merchantChallenge = request.challenge,
            .sourceMessage = sourceMsg_,
            .policyId = request.policyId,
            .oneMoreStepBeforeFinalize = notAppToApp,
            .url = request.responseUrl};
        if (smsKey_) {
            approval.challenge = "ContinueIdentification";
            manager_->continueIdentificationWithChallenge(std::move(approval), target, *smsKey_);
        } else {
            approval.challenge = "PrepareIdentify";
            manager_->prepareIdentificationWithChallenge(std::move(approval), target);
        }
    }
    wipeFields();
}

// ---- Answers of the identification service -------------------------------------------------

CardCodeOwner QXSignRequestVC::cardCodeOwner() const {
    return manager_ ? manager_->cardCodeOwner() : CardCodeOwner{};
}

void QXSignRequestVC::keepRememberedCode(CodeAnswer answer) {
    bool sentCodeDropped = false;
    if (divoAccount_ && divoAccount_->cardNumber && divoAccount_->cardExpiry) {
        const CardCodeOwner owner = cardCodeOwner();
        const std::string& card = *divoAccount_->cardNumber;
        const std::string& expiry = *divoAccount_->cardExpiry;
        if (pendingRememberedCode_) {
            if (answer == CodeAnswer::Approved) {
                CVC::updateStoredCVC(pendingRememberedCode_, owner, card, expiry);
            } else if (answer != CodeAnswer::Unanswered) {
                CVC::discardUnconfirmedCVC(*pendingRememberedCode_, owner, card, expiry);
            }
        } else if (sentRememberedCode_) {
            if (answer == CodeAnswer::Approved) {
                CVC::confirmStoredCVC(*sentRememberedCode_, owner, card, expiry);
            } else if (answer == CodeAnswer::CodeRefused) {
                // The service cannot open the code sent, whether it was written before an
                // answer that never came or was confirmed long ago (the service may have
                // lost its key): sent again it would be refused again.
                CVC::forgetRefusedCVC(*sentRememberedCode_, owner, card, expiry);
                sentCodeDropped = true;
            }
        }
    }
    pendingRememberedCode_.reset();
    sentRememberedCode_.reset();
    if (sentCodeDropped) showRememberedCodeAgain();
}

QXSignRequestVC::CodeAnswer QXSignRequestVC::codeAnswerOf(std::int32_t errorCode) {
    if (errorCode == ServerErrorCode::LocalFailure) return CodeAnswer::Unanswered;
    // The service's own refusal page does not say which check failed: it may be the card
    // code's, as may a request it cannot act on. An error reply with any other code refused
    // something else (a wrong PIN, a blocked one, the counters), before the code was looked
    // at: a code it holds stays.
    if (errorCode == 0 || errorCode == ServerErrorCode::BadRequest) return CodeAnswer::CodeRefused;
    return CodeAnswer::Refused;
}

void QXSignRequestVC::showRememberedCodeAgain() {
    encryptedCVC_.reset();
    if (divoAccount_ && divoAccount_->cardNumber && divoAccount_->cardExpiry) {
        encryptedCVC_ =
            retreiveStoredEncryptedCVC(*divoAccount_->cardNumber, *divoAccount_->cardExpiry);
    }
    hasStoredCvc_ = encryptedCVC_.has_value();
    showCVCStoreOption_ = !hasStoredCvc_ && cardCodeMayBeRemembered_;
    if (!spView_) return;
    spView_->cvcField()->textField()->setTextValue(hasStoredCvc_ ? CVC::kStoredCodePlaceholder
                                                                 : "");
    spView_->setShowCVCStoreOption(showCVCStoreOption_ &&
                                   signRequestType_ == SignRequestKind::LoadAndPay);
    spView_->relayout();
}

std::optional<std::string> QXSignRequestVC::handAppAnswerOver(const std::string& response) {
    // The answer goes only to the return address the service confirms for the request.
    const Json answer = parseJson(response);
    const cJSON* named =
        answer ? cJSON_GetObjectItemCaseSensitive(answer.get(), "address") : nullptr;
    const auto address = ReturnAddress::confirmedAddress(
        cJSON_IsString(named) ? std::optional<std::string>(named->valuestring) : std::nullopt,
        signRequest_->bxRespUrl);
    const auto url = ReturnAddress::answerAddress(address, response);
    if (!url) {
        VAZLogger::error("The calling app's return address is missing or not valid.");
        const bool payment = signRequestType_ == SignRequestKind::Payment ||
                             signRequestType_ == SignRequestKind::LoadAndPay;
        return QXSDaruIdentityRequest::genericFailureText(
            payment ? QXSDaruIdentityRequest::kTypePayment
                    : QXSDaruIdentityRequest::kTypeIdentification);
    }
    if (!URLOpener::initWithURLString(*url, signRequest_->userAgent).openURL())
        return std::string(IdentificationAppToAppVC::kAnswerNotOpenedText);
    return std::nullopt;
}

void QXSignRequestVC::daruIdentityRequestSuccess(const std::string& response) {
    logQXAnalyticEventSuccess();
    stopIndicator();
    keepRememberedCode(CodeAnswer::Approved);
    if (!signRequest_) return;
    if (signRequest_->source == QXSignRequest::kSourceAppToApp) {
        if (const auto failed = handAppAnswerOver(response)) {
            answerNotHandedBack(*failed);
            return;
        }
        showAnsweredMessage();
        return;
    }
    showAnsweredMessage();
    // Of this request, said as its message comes over the form: they stay over it.
    if (!QXUIUtil::openURLOrTell(response, signRequest_->userAgent, false, aboutThisRequest()))
        VAZLogger::error("The completion address did not open.");
}

void QXSignRequestVC::daruIdentityRequestAnswered(const AnsweredRequest& answered) {
    stopIndicator();
    const bool wasCancel = std::exchange(cancelling_, false);
    const bool payment = signRequestType_ == SignRequestKind::Payment ||
                         signRequestType_ == SignRequestKind::LoadAndPay;
    const std::string title = payment ? "Dazodoz betaling" : "Dazodoz ID";
    const std::optional<std::string> userAgent =
        signRequest_ ? signRequest_->userAgent : std::nullopt;
    if (!answered.approved) {
        // A cancel went through before: its page or app is sent where that cancel sent it.
        keepRememberedCode(CodeAnswer::Refused);
        if (answered.answer &&
            !QXUIUtil::openURLOrTell(*answered.answer, userAgent, false, aboutThisRequest()))
            VAZLogger::error("The cancelled request's address did not open.");
        presentMessage(title, AnswerOnItsWay::kAnsweredCancelledText, std::nullopt);
        return;
    }
    // The approval whose own answer was lost went through, with the card code it carried:
    // the caller gets the answer the service holds, as the approval's own would have
    // handed it, and the person hears that it was approved.
    keepRememberedCode(CodeAnswer::Approved);
    endedApproved_ = true;
    std::string text = wasCancel ? InterruptedApproval::ownCancelText(ApprovalEnding::Approved,
                                                                      signRequest_.get(), false)
                                       .value_or(InterruptedApproval::kApprovedBeforeCancelText)
                       : payment ? AnswerOnItsWay::kAnsweredApprovedPaymentText
                                 : AnswerOnItsWay::kAnsweredApprovedText;
    const bool fromApp = signRequest_ && signRequest_->source == QXSignRequest::kSourceAppToApp;
    if (fromApp && answered.answer) {
        if (const auto failed = handAppAnswerOver(*answered.answer)) {
            presentMessage(title, text + " " + *failed, std::nullopt);
            return;
        }
    }
    presentMessage(title, text, std::string("Du kan nå lukke Dazodoz Roduvov."));
    if (!fromApp && answered.answer &&
        !QXUIUtil::openURLOrTell(*answered.answer, userAgent, false, aboutThisRequest()))
        VAZLogger::error("The completion address did not open.");
}

std::string QXSignRequestVC::requestName() const {
    const std::string name = QXUIUtil::requestName(
        initType_ == InitType::Cc2Request ? cc2RequestString_ : std::nullopt, signRequest_.get());
    // Known by no name yet: one of this screen alone, so that its own words stay over it.
    return name.empty() ? "screen " + std::to_string(reinterpret_cast<std::uintptr_t>(this)) : name;
}

ui::Speaker QXSignRequestVC::aboutThisRequest() const {
    return ui::Speaker::request(requestName());
}

void QXSignRequestVC::answerNotHandedBack(const std::string& message) {
    // The service has the approval, but the caller never heard it: the holder is told, and
    // the form is given back so that nothing looks done that is not.
    enableInput();
    requestWithPinCode_ = false;
    if (spView_) {
        spView_->pinField()->textField()->setTextValue("");
        spView_->okButton()->setTitle("Prøv igjen");
    }
    showAlertWithTitle(std::nullopt, message, false);
}

void QXSignRequestVC::daruIdentityRequestEstablishNewSMSSession() {
    stopIndicator();
    keepRememberedCode(CodeAnswer::Refused);
    enableInput();
    if (signRequest_ && !signRequest_->persist(kSmsRoundTripFile)) {
        VAZLogger::error("The sign request could not be parked for the SMS round trip.");
    }
    presentMessage("Bekreft identitet",
                   "For å fortsette må du bekrefte din identitet. Du vil motta en tekstmelding. "
                   "Åpne meldingen og følg instruksjonene.",
                   std::nullopt);
}

void QXSignRequestVC::daruIdentityRequestRefused(std::int32_t errorCode,
                                                 const std::optional<std::string>& message,
                                                 const std::optional<std::string>& heading) {
    if (errorCode == ServerErrorCode::UserNotFound) {
        // The service no longer knows the person: an answer or a cancel would meet the same
        // refusal. Only a new activation leads on, offered as the start offers it.
        stopIndicator();
        cancelling_ = false;
        if (ActivationEndedRoad::take()) return;
    }
    if (errorCode != ServerErrorCode::TooManyPinRetries) {
        daruIdentityRequestFailure(message, heading, errorCode);
        return;
    }
    stopIndicator();
    // The refusal says nothing of the card code.
    keepRememberedCode(CodeAnswer::Refused);
    enableInput();
    requestWithPinCode_ = false;
    if (spView_) spView_->pinField()->textField()->setTextValue("");
    showPinBlockedAlert();
}

void QXSignRequestVC::daruIdentityRequestFailure(const std::optional<std::string>& message,
                                                 const std::optional<std::string>& heading,
                                                 std::int32_t errorCode) {
    stopIndicator();
    const bool wasCancel = std::exchange(cancelling_, false);
    const bool payment = signRequestType_ == SignRequestKind::Payment ||
                         signRequestType_ == SignRequestKind::LoadAndPay;
    const std::string title = payment ? "Dazodoz betaling" : "Dazodoz ID";
    using CancelAnswer = AnswerOnItsWay::CancelAnswer;
    const CancelAnswer cancel =
        wasCancel ? answer_.cancelAnswered(errorCode, message) : CancelAnswer::NotAnswered;
    if (wasCancel ? cancel == CancelAnswer::OutcomeUnknown
                  : answer_.outcomeUnknownAfter(errorCode, message)) {
        // The service will not take the request again, nor cancel it, which an earlier
        // approval whose answer was lost may have answered: the form cannot be tried again,
        // and the person is told that the outcome is not known rather than that it failed
        // or was cancelled. A code sent then may have been kept with it.
        keepRememberedCode(CodeAnswer::Unanswered);
        presentMessage(title, AnswerOnItsWay::kOutcomeUnknownText, std::nullopt);
        return;
    }
    keepRememberedCode(codeAnswerOf(errorCode));
    if (cancel == CancelAnswer::Lost) {
        // The service may have cancelled it: no form to try again on, and no word that it
        // failed. The cancel stays kept, and the person's home looks it up and tells what
        // the service holds.
        presentMessage(title,
                       InterruptedApproval::ownCancelText(ApprovalEnding::CancelUnconfirmed,
                                                          signRequest_.get(), false)
                           .value_or(QXSDaruIdentityRequest::kCancelAnswerLostText),
                       std::nullopt);
        return;
    }
    if (cancel == CancelAnswer::Cancelled) {
        // The request is over: said in its own words, with the way home, not as a failure
        // with a form to try again on.
        presentMessage(title, payment ? "Betaling avbrutt" : "Oppdrag avbrutt", std::nullopt);
        return;
    }
    if (cancel == CancelAnswer::Refused) {
        // Over at the service, or unknown to it: a form left here could neither be sent
        // nor cancelled. The service's words, with the way home.
        presentMessage(title,
                       message.value_or(QXSDaruIdentityRequest::genericFailureText(
                           payment ? QXSDaruIdentityRequest::kTypePayment
                                   : QXSDaruIdentityRequest::kTypeIdentification)),
                       std::nullopt);
        return;
    }
    enableInput();
    requestWithPinCode_ = false;
    if (spView_) {
        spView_->pinField()->textField()->setTextValue("");
        spView_->okButton()->setTitle("Prøv igjen");
    }
    showAlertWithTitle(heading, message, false);
}

// ---- Answers of the 2cc requests -----------------------------------------------------------

void QXSignRequestVC::finished2ccSignRequest(const std::shared_ptr<QXSRequest>& request) {
    (void)request;
    answer_.heard();
    QxidUtils::resetWrongPinCounter();
    const bool cancelled = (cc2Request_ && cc2Request_->isCancelRequest()) ||
                           (passive2ccRequest_ && passive2ccRequest_->requestCancelled());
    keepRememberedCode(cancelled ? CodeAnswer::Refused : CodeAnswer::Approved);
    showComplete2ccMessage();
}

void QXSignRequestVC::showComplete2ccMessage() {
    std::string heading = "Dazodoz ID";
    std::string text;
    const bool cancelled = (cc2Request_ && cc2Request_->isCancelRequest()) ||
                           (passive2ccRequest_ && passive2ccRequest_->requestCancelled());
    endedApproved_ = !cancelled;
    if (cancelled) {
        text = "Oppdrag avbrutt";
    } else {
        logQXAnalyticEventSuccess();
        std::tie(heading, text) = completedTexts();
    }
    if (dismissWhenFinished_) {
        std::weak_ptr<QXSignRequestVC> weak = self();
        MainLoop::main().postDelayed(kClosingAlertDelay, [weak, heading, text] {
            if (auto screen = weak.lock()) screen->showAlertWithTitle(heading, text, true);
        });
        return;
    }
    presentMessage(heading, text, std::string("Du kan nå lukke Dazodoz Roduvov."));
}

std::pair<std::string, std::string> QXSignRequestVC::completedTexts() const {
    const std::int64_t type = signRequest_ ? signRequest_->type : 0;
    if (type == 2 || type == 4) return {"Dazodoz ID", "Identifisering utført."};
    if (type == 3) return {"Dazodoz betaling", "Betalingsforespørsel er sendt."};
    return {"Dazodoz ID", "Oppdragen er utført."};
}

void QXSignRequestVC::showAnsweredMessage() {
    endedApproved_ = true;
    // On a phone the caller's page or app takes over; a window stays, so it says that the
    // request is done and that the application may be closed. A payment from the account
    // is a payment too, not an unnamed assignment as a 2cc request of its number would be.
    const std::int64_t type = signRequest_ ? signRequest_->type : 0;
    const auto [heading, text] =
        type == SignRequestKind::Payment || type == SignRequestKind::LoadAndPay
            ? std::pair<std::string, std::string>{"Dazodoz betaling",
                                                  "Betalingsforespørsel er sendt."}
            : completedTexts();
    presentMessage(heading, text, std::string("Du kan nå lukke Dazodoz Roduvov."));
}

void QXSignRequestVC::presentMessage(const std::string& heading, const std::string& text,
                                     const std::optional<std::string>& subtext) {
    requestEnded_ = true;
    // The form's fields keep no keys under the message: Enter reaches its "Lukk".
    if (isViewLoaded()) ui::Keyboard::shared().endEditing(view(), true);
    QWidget* message = createMessageViewWithHeading(heading, text, subtext);
    addWayHomeButton(message);
    presentViewController(std::make_shared<SignRequestMessageScreen>(message), true);
}

// ---- Cancel -------------------------------------------------------------------------------

void QXSignRequestVC::didPressBackButton() {
    // A cancel behind an approval on its way would be refused, or would leave the person
    // believing the opposite of what the service records: it waits for the outcome. A
    // request that has ended (a push's cancel on its way) is not cancelled twice.
    if (answer_.onItsWay() || requestEnded_) return;
    // Another app's request is cancelled with the service as a web page's is: the service
    // records it and names the address the app registered, where the cancel goes.
    const bool serviceCancels =
        requestSource_ == RequestSource::Web ||
        (requestSource_ == RequestSource::AppToApp && signRequest_ && signRequest_->responseUrl);
    if (serviceCancels && signRequest_ && manager_) {
        cancelling_ = true;
        answer_.sent();
        manager_->cancelDaruIdentityWithPolicyId(
            signRequest_->policyId, signRequest_->responseUrl, signRequest_->userAgent,
            answer_.heardBy(KeptApprovalOutcomes::keptUntilHeard(
                *signRequest_, false,
                std::static_pointer_cast<QXSDaruIdentityRequestCallback>(self()))));
        return;
    }
    if (cc2RequestString_) {
        if (cc2Request_ && cc2Request_->awaitsDecision()) {
            answer_.sent();
            cc2Request_->continueAsCancel2ccRequest();
        }
        return;
    }
    if (initType_ == InitType::Passive2cc) {
        if (!passive2ccRequest_ && manager_) {
            std::weak_ptr<QXSRequestDelegate> delegate = self();
            passive2ccRequest_ =
                manager_->createPassive2ccRequestWithRequest(signRequest_, delegate);
        }
        if (passive2ccRequest_ && passive2ccRequest_->awaitsDecision()) {
            answer_.sent();
            passive2ccRequest_->continueAsCancel2ccRequest();
        }
        return;
    }
    if (signRequest_ && signRequest_->cancelUrl) {
        URLOpener::initWithURLString(*signRequest_->cancelUrl, signRequest_->userAgent).openURL();
    }
}

bool QXSignRequestVC::showBackButton() const {
    if (signRequest_ && signRequest_->cancelUrl) return true;
    if (cc2RequestString_ || initType_ == InitType::Passive2cc) return true;
    return requestSource_ == RequestSource::Web;
}

// ---- Failures -----------------------------------------------------------------------------

void QXSignRequestVC::responseError(const std::optional<std::string>& error,
                                    const std::optional<std::string>& errorMsg,
                                    std::int32_t errorCode) {
    (void)error;
    answer_.heard();
    stopIndicator();
    // The fetch that was to take a typed PIN was refused: the PIN goes with it.
    dropPendingDecision();
    // Refused: the service took no key of a code enciphered for remembering. It refuses a
    // remembered code it cannot open as a request it cannot act on.
    keepRememberedCode(errorCode == ServerErrorCode::BadRequest ? CodeAnswer::CodeRefused
                                                                : CodeAnswer::Refused);
    logQXAnalyticEventError("Server error");
    switch (static_cast<ServerErrorCode>(errorCode)) {
        case ServerErrorCode::ClientSignatureVerificationFailed: {
            enableInput();
            if (spView_) spView_->pinField()->textField()->setTextValue("");
            const bool signedByUser = requestWithPinCode_;
            requestWithPinCode_ = false;
            // The refusal ended the pushed assignment's request; the next PIN goes on the
            // assignment fetched again.
            fetchAgainBeforeCommit_ = signedByUser && initType_ == InitType::Cc2Request;
            if (signedByUser) {
                showAlertWithTitle(std::nullopt, errorMsg, false);
            } else {
                handleReactivation();
            }
            break;
        }
        case ServerErrorCode::TooManyPinRetries:
            // The refusal ended the pushed assignment's request: with a new PIN, it is
            // fetched again.
            fetchAgainBeforeCommit_ = requestWithPinCode_ && initType_ == InitType::Cc2Request;
            showPinBlockedAlert();
            break;
        case ServerErrorCode::SequenceError:
            handlePinCodeError(errorMsg);
            break;
        case ServerErrorCode::FingerprintTokenRejected:
            FingerprintToken::forget();
            enableInput();
            break;
        case ServerErrorCode::UserNotFound:
            // The service no longer knows the person: every answer, a cancel too, would meet
            // the same refusal. Only a new activation leads on, offered as the start offers it.
            if (ActivationEndedRoad::take()) break;
            [[fallthrough]];
        default:
            if (dismissWhenFinished_) {
                showAlertWithTitle(std::nullopt, errorMsg, true);
            } else {
                enableInput();
                showErrorMessageInView(errorMsg);
            }
            break;
    }
}

void QXSignRequestVC::handlePinCodeError(const std::optional<std::string>& message) {
    const std::int64_t count = QxidUtils::getAndIncreaseWrongPinCounter();
    if (spView_) spView_->pinField()->textField()->setTextValue("");
    if (count % 3 == 2) {
        auto alert = ui::AlertView::create(
            "Identifisering feilet",
            "Hvis du er sikker på at du tastet riktig PIN-kode kan årsaken være at "
            "applikasjonen har blitt overført til en annen telefon eller at den har blitt lagt "
            "inn fra iTunes. Du må i så fall bekrefte din identitet for å fortsette",
            self(), "Prøv igjen", {"Bekreft identitet"});
        alert->setTag(kAlertWrongPinConfirmIdentity);
        alert->show();
        return;
    }
    auto alert = ui::AlertView::create("", message.value_or(""), self(), "OK", {});
    alert->show();
    enableInput();
}

void QXSignRequestVC::handleReactivation() {
    if (verifyMidRequest_) verifyMidRequest_->cancel();
    verifyMidRequest_.reset();
    // The request is parked first, so that nothing is lost if the device stops here.
    if (signRequest_ && !signRequest_->persist(kReenrolmentFile)) {
        VAZLogger::error("The sign request could not be parked for the re-enrolment.");
    }
    showAlertWithTag(kAlertReidentify);
}

void QXSignRequestVC::showPinBlockedAlert() {
    auto alert = ui::AlertView::create(
        "", "Din PIN-kode er blokkert. Gå til selvbetjening for å opprette ny.", self(), "Fortsett",
        {});
    alert->setTag(kAlertPinBlocked);
    alert->show();
}

void QXSignRequestVC::cancelForBlockedPin() {
    leavesBlockedPerson_ = true;
    // Only these cancels end on a message whose "Lukk" takes the person on; any other
    // leaves at once.
    const bool endsOnAMessage =
        requestSource_ == RequestSource::Web ||
        (requestSource_ == RequestSource::AppToApp && signRequest_ && signRequest_->responseUrl) ||
        cc2RequestString_ || initType_ == InitType::Passive2cc;
    didPressBackButton();
    if (!endsOnAMessage) closeFlow();
}

void QXSignRequestVC::showAlertWithTag(std::int64_t tag) {
    std::shared_ptr<ui::AlertView> alert;
    if (tag == kAlertReidentify) {
        alert =
            ui::AlertView::create("Bekreft din identitet",
                                  "Du må bekrefte din identitet for å gå videre", self(), "OK", {});
    }
    if (!alert) return;
    alert->setTag(tag);
    alert->show();
}

bool QXSignRequestVC::removeUserForReenrolment() {
    // The person's remembered card codes go with the person, and stay with a person the
    // store refused to remove (the users database keeps its user, so they are removed here
    // instead); other people's stay.
    const auto users = UserManager::sharedManager();
    if (const auto user = users->currentUser()) {
        if (!users->deleteUser(user)) {
            // An enrolment beside the record kept would leave two of the person, and the
            // request parked for it would wait for an enrolment that never comes.
            LocalStorage::deleteFile(kReenrolmentFile);
            auto alert = ui::AlertView::create("", QXUIUtil::kRemovalFailedText, self(), "OK", {});
            alert->setTag(kAlertRemovalFailed);
            alert->show();
            return false;
        }
    } else {
        users->forgetCurrentUsersCardCodes();
    }
    users->setCurrentUser(nullptr);
    if (manager_) manager_->setCurrentUser(std::nullopt);
    return true;
}

void QXSignRequestVC::presentActivation(bool withMerchant) {
    if (!manager_) return;
    manager_->addActivationListener(self());
    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
    auto enrolment = storyboard ? storyboard->instantiateInitialViewController() : nullptr;
    if (!enrolment) {
        VAZLogger::error("The enrolment screens are missing.");
        return;
    }
    if (withMerchant && signRequest_) {
        auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(enrolment);
        auto top = navigation ? navigation->topViewController() : enrolment;
        if (auto* step = dynamic_cast<QXBaseActivationVC*>(top.get())) {
            step->setMerchantID(signRequest_->merchant);
            step->setSkinID(signRequest_->merchantSkin);
        }
    }
    presentViewController(enrolment, true);
}

void QXSignRequestVC::alertButtonClicked(ui::AlertView& alert, int index) {
    switch (alert.tag()) {
        case kAlertPinBlocked:
            if (index == 0) gotoSelfService();
            break;
        case kAlertCloseScreen:
            if (leavesBlockedPerson_) {
                closeFlow();
            } else {
                dismissViewController(true);
            }
            break;
        case kAlertWrongPinConfirmIdentity:
            if (index == 1) {
                if (signRequest_ && !signRequest_->persist(kReenrolmentFile)) {
                    VAZLogger::error("The sign request could not be parked for the re-enrolment.");
                }
                if (removeUserForReenrolment()) presentActivation(false);
            }
            break;
        case kAlertReidentify:
            // The user stays until re-enrolment really starts.
            if (removeUserForReenrolment()) presentActivation(true);
            break;
        case kAlertRemovalFailed:
            // The person goes on with the request: a PIN, or the bar's way back, which a
            // refusal before the form came leaves to be put up here.
            if (!spView_) {
                takeRequestSource();
                customizeNavBar();
                if (!showBackButton()) navigationItem().setLeftBarButtonItem(nullptr);
                // Nothing more is on its way.
                if (auto* indicator =
                        placeholderView_ ? placeholderView_->activityIndicator() : nullptr)
                    indicator->stopAnimating();
            }
            enableInput();
            break;
        case kAlertForgottenPin2cc:
            if (index == 1) gotoSelfService();
            break;
        default:
            break;
    }
    // Where the form stays, the person types on at once.
    giveFormTheKeysLater();
}

void QXSignRequestVC::showAlertWithTitle(const std::optional<std::string>& title,
                                         const std::optional<std::string>& message,
                                         bool dismissVC) {
    auto alert = ui::AlertView::create(title.value_or(""), message.value_or(""), self(), "OK", {});
    if (dismissVC) alert->setTag(kAlertCloseScreen);
    alert->show();
}

void QXSignRequestVC::showErrorMessageInView(const std::optional<std::string>& message) {
    QWidget* messageView =
        createMessageViewWithHeading("Ugyldig forespørsel", message.value_or(""));
    // Nothing else leads on from a request that cannot be shown.
    addWayHomeButton(messageView);
    if (uiLoaded_) {
        presentViewController(std::make_shared<SignRequestMessageScreen>(messageView), true);
    } else {
        switchViewsFromPlaceholderTo(messageView);
    }
}

void QXSignRequestVC::didTouchForgetButton() {
    if (spView_) spView_->forgetButton()->setTitleColor(QXUIUtil::profileColorMain());
}

void QXSignRequestVC::didPressForgetButton() {
    if (spView_) spView_->forgetButton()->setTitleColor(QXUIUtil::profileColorMain75());
    if (initType_ == InitType::Cc2Request) {
        auto alert =
            ui::AlertView::create("", "Ønsker du å sette ny PIN-kode? Dette vil avbryte oppdraget.",
                                  self(), "Avbryt", {"Fortsett"});
        alert->setTag(kAlertForgottenPin2cc);
        alert->show();
        return;
    }
    gotoSelfService();
}

void QXSignRequestVC::gotoSelfService() {
    checkAfterSelfService_ = true;
    auto selfService = SelfServiceVC::createSelfServiceVC(manager_, kSelfServiceChangePin);
    navigationItem().setBackBarButtonItem(
        std::make_shared<ui::BarButtonItem>("Avbryt", ui::BarButtonItem::Style::Bordered));
    if (auto navigation = navigationController()) {
        navigation->pushViewController(selfService, true);
    } else {
        presentViewController(ui::NavigationController::withRoot(selfService), true);
    }
}

void QXSignRequestVC::requestFailed() {
    VAZLogger::info("Request failed.");
    answer_.heard();
    // The fetch that was to take a typed PIN did not come: the PIN goes with it.
    dropPendingDecision();
    requestWithPinCode_ = false;
    stopIndicator();
    enableInput();
    QXUIUtil::showServiceControllerWithIdentifier(names::scene::kNoConnectionViewController);
}

void QXSignRequestVC::passive2ccRequest(const std::shared_ptr<QXSRequest>& request,
                                        const std::shared_ptr<QXSignRequest>& signRequest) {
    auto passive = std::dynamic_pointer_cast<QXSPassive2ccRequest>(request);
    if (!passive || !pendingPin_) return;
    if (signRequest && passive->requestId2cc() == pendingAssignmentId_) signRequest_ = signRequest;
    // As for a pushed assignment, the commit goes once the fetch has ended.
    std::weak_ptr<QXSignRequestVC> weak = self();
    MainLoop::main().post([weak, passive] {
        if (auto screen = weak.lock()) screen->sendHeldDecision(passive);
    });
}

void QXSignRequestVC::requestFinished() {
    stopIndicator();
    verifyMidRequest_.reset();
    requestWithPinCode_ = false;
    enableInput();
}
