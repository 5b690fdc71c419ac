#include "IdentificationServiceVC.h"

#include "BarButtonItem.h"
#include "IdSuccessVC.h"
#include "InterruptedApproval.h"
#include "QXSDaruIdentityRequest.h"
#include "QXSDazodozSecureManager.h"
#include "QXSignRequest.h"

void IdentificationServiceVC::daruIdentityRequestRefused(
    std::int32_t errorCode, const std::optional<std::string>& message,
    const std::optional<std::string>& heading) {
    if (takeBlockedPin(errorCode)) return;
    daruIdentityRequestFailure(message, heading, errorCode);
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
                !InterruptedApproval::cancelWithoutScreen(*manager, *request, told)) {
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

bool IdentificationServiceVC::showFailureOrCancel(const std::optional<std::string>& message) {
    showDaruFailure(message);
    const bool cancelled = cancelling_ && message == QXSDaruIdentityRequest::kCancelledText;
    cancelling_ = false;
    if (cancelled) showResult(IdSuccessVC::kResponseCancelled);
    return cancelled;
}
