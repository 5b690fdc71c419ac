#include "IdentificationServiceVC.h"

#include "ActivationEndedRoad.h"
#include "BarButtonItem.h"
#include "IdSuccessVC.h"
#include "InterruptedApproval.h"
#include "QXSDaruIdentityRequest.h"
#include "QXSDazodozSecureManager.h"
#include "QXSignRequest.h"
#include "QXSignRequestVC.h"
#include "QXUIUtil.h"
#include "ResourceNames.h"
#include "ServerErrorCode.h"
#include "VAZLogger.h"

void IdentificationServiceVC::daruIdentityRequestRefused(
    std::int32_t errorCode, const std::optional<std::string>& message,
    const std::optional<std::string>& heading) {
    if (takeBlockedPin(errorCode)) return;
    if (errorCode == ServerErrorCode::UserNotFound) {
        // The service no longer knows the person: an answer or a cancel would meet the same
        // refusal. Only a new activation leads on, offered as the start offers it.
        stopIndicator();
        clearPin();
        cancelling_ = false;
        if (ActivationEndedRoad::take()) return;
    }
    daruIdentityRequestFailure(message, heading, errorCode);
}

void IdentificationServiceVC::daruIdentityRequestAnswered(const AnsweredRequest& answered) {
    const bool wasCancel = std::exchange(cancelling_, false);
    stopIndicator();
    clearPin();
    const auto request = signRequest();
    // Said as the result comes, of this request: they stay over it, and over what follows
    // until another request's screen comes.
    const auto about = ui::Speaker::request(requestName());
    if (!answered.approved) {
        // A cancel went through before: its page or app is sent where that cancel sent it.
        if (answered.answer &&
            !QXUIUtil::openURLOrTell(*answered.answer, request ? request->userAgent : std::nullopt,
                                     false, about))
            VAZLogger::error("The cancelled request's address did not open.");
        QXUIUtil::showAlertWithTitle(std::nullopt,
                                     std::string(AnswerOnItsWay::kAnsweredCancelledText), about);
        showResult(IdSuccessVC::kResponseCancelled);
        return;
    }
    // The approval whose own answer was lost went through: the person's cancel came too
    // late, or the PIN again was refused for it.
    QXUIUtil::showAlertWithTitle(
        std::nullopt,
        wasCancel
            ? InterruptedApproval::ownCancelText(ApprovalEnding::Approved, request.get(), false)
                  .value_or(InterruptedApproval::kApprovedBeforeCancelText)
            : std::string(AnswerOnItsWay::kAnsweredApprovedText),
        about);
    if (answered.answer) {
        // Handed on as the approval's own answer would have been.
        daruIdentityRequestSuccess(*answered.answer);
    } else {
        showResult(0);
    }
}

void IdentificationServiceVC::endForNewRequest(const std::string&, AnswerOnItsWay::Then then) {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    const auto screenOf = [weak] {
        return std::static_pointer_cast<IdentificationServiceVC>(weak.lock());
    };
    answer().endForNewRequest(
        [screenOf] {
            const auto screen = screenOf();
            return screen ? screen->endedAs() : ApprovalEnding::Nothing;
        },
        [screenOf](AnswerOnItsWay::Then told) {
            const auto screen = screenOf();
            const auto request = screen ? screen->signRequest() : nullptr;
            const auto manager = screen ? screen->secureManager() : nullptr;
            if (!request || !manager ||
                !InterruptedApproval::cancelWithoutScreen(*manager, *request,
                                                          screen->answer().answerLost(), told)) {
                told(ApprovalEnding::Nothing);
                return;
            }
            screen->setRequestEnded();
        },
        std::move(then));
}

void IdentificationServiceVC::setCancelItem(const std::shared_ptr<ui::BarButtonItem>& item) {
    answer().setCancelItem(item);
}

void IdentificationServiceVC::cancelWithService() {
    if (answerOnItsWay() || requestEnded()) return;
    cancelling_ = true;
    cancelDaruRequest(callbackSelf());
}

void IdentificationServiceVC::cancelForBlockedPin() {
    setLeavesBlockedPerson(true);
    cancelling_ = true;
    cancelDaruRequest(callbackSelf());
}

bool IdentificationServiceVC::showFailureOrCancel(const std::optional<std::string>& message,
                                                  std::int32_t errorCode) {
    const bool wasCancel = std::exchange(cancelling_, false);
    using CancelAnswer = AnswerOnItsWay::CancelAnswer;
    const CancelAnswer cancel =
        wasCancel ? answer().cancelAnswered(errorCode, message) : CancelAnswer::NotAnswered;
    const bool unknown = wasCancel ? cancel == CancelAnswer::OutcomeUnknown
                                   : answer().outcomeUnknownAfter(errorCode, message);
    if (cancel == CancelAnswer::Lost) {
        // The service may have cancelled it: the flow closes without a word that it failed,
        // and the cancel, kept, is looked up at the person's home and told as the service
        // holds it. Ended here as far as a push that comes is concerned: nothing more is
        // sent, nor said of it in a push's words.
        stopIndicator();
        clearPin();
        setRequestEnded();
        QXUIUtil::showAlertWithTitle(
            std::nullopt,
            InterruptedApproval::ownCancelText(ApprovalEnding::CancelUnconfirmed,
                                               signRequest().get(), false)
                .value_or(QXSDaruIdentityRequest::kCancelAnswerLostText),
            names::alertTag::kIdentificationOutcomeUnknown,
            std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()));
        return true;
    }
    if (unknown || cancel == CancelAnswer::Refused) {
        // The service will not take the request again, nor cancel it: the approval whose
        // answer was lost may have answered it, or it is over there for another reason. The
        // person is told that the outcome is not known (or the service's own words), and
        // the flow closes, rather than offering the PIN again for a request that is over.
        stopIndicator();
        clearPin();
        QXUIUtil::showAlertWithTitle(
            std::nullopt,
            unknown ? std::string(AnswerOnItsWay::kOutcomeUnknownText)
                    : message.value_or(QXSDaruIdentityRequest::genericFailureText()),
            names::alertTag::kIdentificationOutcomeUnknown,
            std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()));
        return true;
    }
    const bool cancelled = cancel == CancelAnswer::Cancelled;
    // A cancel's words are said as its result comes, of this request: they stay over it.
    showDaruFailure(message, cancelled
                                 ? std::optional<ui::Speaker>(ui::Speaker::request(requestName()))
                                 : std::nullopt);
    if (cancelled) showResult(IdSuccessVC::kResponseCancelled);
    return cancelled;
}
