/*
 * Keeps a flag that tells whether an answer is out, and makes the screen's cancel item and the
 * pushes that would end its request follow it. sent() raises the flag and heard() lowers it; in
 * between, endForNewRequest() queues its callers instead of cancelling. heardBy() wraps a
 * request's callback so that heard() runs by itself when the outcome comes. The two methods that
 * sort failures by code and text share the memory of an approval whose answer was lost.
 */
#include "AnswerOnItsWay.h"

#include "BarButtonItem.h"
#include "MainLoop.h"
#include "QXSDaruIdentityRequest.h"
#include "ServerErrorCode.h"

namespace {

// The identification service's refusal page names no error code.
constexpr std::int32_t kServicePageRefusal = 0;

// Tells the heard() of its holder before the outcome reaches the screen.
class HeardOutcome : public QXSDaruIdentityRequestCallback {
  public:
    HeardOutcome(std::function<void()> heard,
                 std::shared_ptr<QXSDaruIdentityRequestCallback> target)
        : heard_(std::move(heard)), target_(std::move(target)) {}

    void daruIdentityRequestSuccess(const std::string& response) override {
        // heard_ goes first: if the target sends again while it handles the outcome, its sent()
        // must not be undone by the heard() of this one.
        heard_();
        target_->daruIdentityRequestSuccess(response);
    }
    void daruIdentityRequestFailure(const std::optional<std::string>& message,
                                    const std::optional<std::string>& heading,
                                    std::int32_t errorCode) override {
        heard_();
        target_->daruIdentityRequestFailure(message, heading, errorCode);
    }
    void daruIdentityRequestRefused(std::int32_t errorCode,
                                    const std::optional<std::string>& message,
                                    const std::optional<std::string>& heading) override {
        heard_();
        target_->daruIdentityRequestRefused(errorCode, message, heading);
    }
    void daruIdentityRequestAnswered(const AnsweredRequest& answered) override {
        heard_();
        target_->daruIdentityRequestAnswered(answered);
    }
    void daruIdentityRequestEstablishNewSMSSession() override {
        heard_();
        target_->daruIdentityRequestEstablishNewSMSSession();
    }

  private:
    const std::function<void()> heard_;
    const std::shared_ptr<QXSDaruIdentityRequestCallback> target_;
};

}  // namespace

AnswerOnItsWay::~AnswerOnItsWay() {
    for (auto& waiter : waiters_) {
        // Posted with the function moved into the closure, so it runs after this object has gone
        // and touches nothing of it.
        MainLoop::main().post([then = std::move(waiter.then)] { then(ApprovalEnding::Nothing); });
    }
}

void AnswerOnItsWay::setCancelItem(const std::shared_ptr<ui::BarButtonItem>& item) {
    cancelItem_ = item;
    // An item handed over while an answer is out starts disabled, as sent() could not reach it.
    if (item && onItsWay_) item->setEnabled(false);
}

void AnswerOnItsWay::sent() {
    onItsWay_ = true;
    if (const auto item = cancelItem_.lock()) item->setEnabled(false);
}

void AnswerOnItsWay::heard() {
    if (!onItsWay_) return;
    onItsWay_ = false;
    if (const auto item = cancelItem_.lock()) item->setEnabled(true);
    if (waiters_.empty()) return;
    // Posting lets the target take the outcome in before endedAs() is asked. The exchange empties
    // the list, so each waiter goes on once, and the closure needs nothing of this object.
    MainLoop::main().post([waiters = std::exchange(waiters_, {})] {
        for (const auto& waiter : waiters) {
            // If the outcome approved the request, endedAs() can say Approved and `then` hears
            // that without a cancel; Nothing means the request is still open and is cancelled now.
            const ApprovalEnding ended = waiter.endedAs();
            if (ended != ApprovalEnding::Nothing) {
                waiter.then(ended);
            } else {
                waiter.cancel(waiter.then);
            }
        }
    });
}

std::shared_ptr<QXSDaruIdentityRequestCallback> AnswerOnItsWay::heardBy(
    std::shared_ptr<QXSDaruIdentityRequestCallback> target) {
    // The request keeps its target until the outcome, and the screen keeps this: the
    // screen is alive when the outcome comes.
    return std::make_shared<HeardOutcome>([this] { heard(); }, std::move(target));
}

void AnswerOnItsWay::endForNewRequest(std::function<ApprovalEnding()> endedAs,
                                      std::function<void(Then)> cancel, Then then) {
    // Neither function is called yet, since the outcome still to come decides what both should do.
    if (onItsWay_) {
        waiters_.push_back({std::move(endedAs), std::move(cancel), std::move(then)});
        return;
    }
    // The request ended before this push came, so `then` gets Nothing and not the ending itself,
    // unlike a waiter whose request ended while it waited.
    if (endedAs() != ApprovalEnding::Nothing) {
        then(ApprovalEnding::Nothing);
        return;
    }
    cancel(std::move(then));
}

bool AnswerOnItsWay::outcomeUnknownAfter(std::int32_t errorCode,
                                         const std::optional<std::string>& message) {
    // Tested before the flag is set below, so the lost answer itself gives false and a later
    // refusal with code 0 gives true. Without an earlier loss the same refusal gives false.
    if (answerLost_ && errorCode == kServicePageRefusal) return true;
    if (errorCode == ServerErrorCode::LocalFailure &&
        message == QXSDaruIdentityRequest::kAnswerLostText)
        answerLost_ = true;
    return false;
}

AnswerOnItsWay::CancelAnswer AnswerOnItsWay::cancelAnswered(
    std::int32_t errorCode, const std::optional<std::string>& message) {
    // A confirmed cancel comes with the same code as a refusal, so its text has to be compared
    // before the code alone decides.
    if (errorCode == kServicePageRefusal && message == QXSDaruIdentityRequest::kCancelledText)
        return CancelAnswer::Cancelled;
    // A cancel whose answer was lost is not remembered as a lost approval: it approved
    // nothing.
    if (errorCode == ServerErrorCode::LocalFailure &&
        message == QXSDaruIdentityRequest::kCancelAnswerLostText)
        return CancelAnswer::Lost;
    if (errorCode != kServicePageRefusal) return CancelAnswer::NotAnswered;
    return outcomeUnknownAfter(errorCode, message) ? CancelAnswer::OutcomeUnknown
                                                   : CancelAnswer::Refused;
}
