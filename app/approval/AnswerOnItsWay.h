#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QXSDaruIdentityRequest.h"
#include "QXSDaruIdentityRequestCallback.h"

namespace ui {
class BarButtonItem;
}

// What became of an open approval's request when a push ended it, for the person to be
// told. Ordered by weight: where several approvals were open, the heaviest is told.
enum class ApprovalEnding {
    // Nothing was open, or it had ended before: nothing to tell.
    Nothing,
    // The service answered that the request had expired: nothing approved or cancelled it.
    Expired,
    // The service confirmed the cancel.
    Cancelled,
    // The answer that was on its way approved the request.
    Approved,
    // The cancel did not go through: the request may still wait at the service.
    NotCancelled,
    // The cancel's answer never came: the service may have taken it or never seen it.
    CancelUnconfirmed,
    // The service refused the cancel after an approval whose answer was lost, and nothing
    // tells whether that approval was taken: told as AnswerOnItsWay::kOutcomeUnknownText.
    OutcomeUnknown,
    // The service refused the cancel because it no longer knows the device (its activation
    // ended there): nothing this device sends is answered any more, and only a new
    // activation leads on.
    DeviceUnknown,
    // Looked up after its form had gone, the assignment still waits for an answer: nothing
    // took the approval whose answer was lost, and the assignment is offered again.
    StillWaits,
};

// An approval's answer (or cancel) sent to the service whose outcome has not come. While
// it is on its way the screen offers no cancel, since a cancel behind it would either be
// refused or tell the person the opposite of what the service records; and a push that
// would end the request waits for the outcome. Every approval screen holds one and keeps
// the rule through it. Main thread only.
class AnswerOnItsWay {
  public:
    using Then = std::function<void(ApprovalEnding)>;

    AnswerOnItsWay() = default;
    // A push still waiting for the outcome goes on, as with nothing to tell.
    ~AnswerOnItsWay();
    AnswerOnItsWay(const AnswerOnItsWay&) = delete;
    AnswerOnItsWay& operator=(const AnswerOnItsWay&) = delete;

    // The screen's cancel, disabled while an answer is on its way. Held weakly; none clears.
    void setCancelItem(const std::shared_ptr<ui::BarButtonItem>& item);

    // An answer or a cancel went out.
    void sent();
    // Its outcome came, whatever it was. The pushes that waited go on once the screen has
    // taken the outcome in (after the events being handled now).
    void heard();
    bool onItsWay() const { return onItsWay_; }
    // An approval went and its answer never came: the service may have taken it.
    bool answerLost() const { return answerLost_; }

    // `target`, and heard() before it hears the outcome: for an identification-service
    // request, which tells its target once.
    std::shared_ptr<QXSDaruIdentityRequestCallback> heardBy(
        std::shared_ptr<QXSDaruIdentityRequestCallback> target);

    // The rule for a push over the approval. With nothing on its way: an ended request
    // gives Nothing, an open one is ended by `cancel` (which tells `then`). With an answer
    // on its way, the same once its outcome is in, except that a request the outcome ended
    // is told as `endedAs` says. `endedAs` says how the request has ended (Nothing while it
    // is open); both may be called after the screen has gone, and must then give Nothing
    // and tell `then` Nothing.
    void endForNewRequest(std::function<ApprovalEnding()> endedAs, std::function<void(Then)> cancel,
                          Then then);

    // Said when an approval's answer was lost after it may have reached the service, and
    // when the service refuses the request again after such an approval: the approval may
    // have gone through, and nothing tells which.
    static constexpr const char* kOutcomeUnknownText = QXSDaruIdentityRequest::kAnswerLostText;
    // Said when the service refuses the request as answered before, and says how: an
    // approval whose own answer was lost had gone through, or a cancel had.
    static constexpr const char* kAnsweredApprovedText =
        "Forespørselen var allerede besvart: den ble godkjent.";
    static constexpr const char* kAnsweredApprovedPaymentText =
        "Forespørselen var allerede besvart: betalingen ble godkjent.";
    static constexpr const char* kAnsweredCancelledText =
        "Forespørselen var allerede besvart: den ble avbrutt.";

    // Each failure of an approval (not of a cancel) passes through here. True when it is
    // the service's refusal of a request whose earlier approval lost its answer: the
    // approval may have been taken, so the person is told kOutcomeUnknownText, not a
    // failure with the form to try again on. The lost answer itself is remembered as such;
    // it is told in those words too, with the form left to try again on, since the service
    // refuses an approval it has taken. An approval that surely did not go out is none.
    bool outcomeUnknownAfter(std::int32_t errorCode, const std::optional<std::string>& message);

    // What the identification service's answer to a cancel says, every one of which comes
    // as a failure.
    enum class CancelAnswer {
        // The service cancelled the request.
        Cancelled,
        // The service refused the cancel after an approval whose answer was lost: the
        // request is over there, and that approval may have been taken. Told as
        // kOutcomeUnknownText.
        OutcomeUnknown,
        // The service refused the cancel with its own page: the request is over there (or
        // not known to it), and nothing more can be done with it here.
        Refused,
        // No answer of the service's own (the connection failed, or the binary service
        // refused the session): the request may still wait, and the person may try again.
        NotAnswered,
        // The cancel went out and its answer was lost: the service may have cancelled the
        // request. It stays kept, and is looked up at the person's home.
        Lost,
    };
    // Each failure of a cancel passes through here; the rule of outcomeUnknownAfter decides
    // whether a refusal leaves the outcome unknown. Never Cancelled for a refusal.
    CancelAnswer cancelAnswered(std::int32_t errorCode, const std::optional<std::string>& message);

  private:
    struct Waiter {
        std::function<ApprovalEnding()> endedAs;
        std::function<void(Then)> cancel;
        Then then;
    };

    bool onItsWay_ = false;
    // An approval went and its answer never came: the service may have taken it.
    bool answerLost_ = false;
    std::weak_ptr<ui::BarButtonItem> cancelItem_;
    std::vector<Waiter> waiters_;
};
