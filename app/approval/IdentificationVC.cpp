#include "IdentificationVC.h"

#include <utility>

#include "ActivationEndedRoad.h"
#include "ActivationStoryboard.h"
#include "AlertView.h"
#include "Assignment2ccRequest.h"
#include "ErrorHandler.h"
#include "IdSuccessVC.h"
#include "IdentificationOTPEnterVC.h"
#include "IdentificationOTPShowVC.h"
#include "IdentificationStyle.h"
#include "InterruptedApproval.h"
#include "KeptApprovalOutcomes.h"
#include "Keyboard.h"
#include "LocalStorage.h"
#include "MainLoop.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "Nib.h"
#include "QXBaseActivationVC.h"
#include "QXColors.h"
#include "QXInputValidation.h"
#include "QXS2ccRequest.h"
#include "QXSDazodozSecureManager.h"
#include "QXSPassive2ccRequest.h"
#include "QXSignRequest.h"
#include "QXTypography.h"
#include "QXUIUtil.h"
#include "RequestInstance.h"
#include "ResourceNames.h"
#include "SecretWipe.h"
#include "ServerErrorCode.h"
#include "Storyboard.h"
#include "UserManager.h"
#include "VAZLogger.h"
#include "View.h"

namespace {

// Offers an assignment again once the words that say so have been answered, or taken away
// unread; once.
class OfferOnceRead : public ui::AlertViewDelegate {
  public:
    explicit OfferOnceRead(std::optional<std::string> payload) : payload_(std::move(payload)) {}
    void alertButtonClicked(ui::AlertView&, int) override { offer(); }
    void offer() {
        if (std::exchange(offered_, true)) return;
        InterruptedApproval::offerAgain(payload_);
    }

  private:
    const std::optional<std::string> payload_;
    bool offered_ = false;
};

// The screen's own report of a decision with no assignment to go on.
constexpr auto kNoAssignmentCode = static_cast<std::int32_t>(ServerErrorCode::LocalFailure);
constexpr std::int32_t kPolicyShowCode = 1;
constexpr std::int32_t kPolicyEnterCode = 2;
// The assignment's banner: a blue border and no buttons, as it stays while the person
// decides.
constexpr std::uint64_t kAssignmentMessageType = 0;
constexpr std::uint64_t kAssignmentMessageActions = 0;

// Cancels an assignment whose request has ended (after a wrong PIN, or an approval whose
// answer was lost) once it is fetched again, with a fresh challenge, after the screen that
// asked has gone; or looks up what became of one. A pushed assignment is fetched by its
// payload, which names it. One the person fetched is fetched as the holder's pending one,
// which says something of it only while it is that one: else it is cancelled over the
// challenge its own fetch brought, the one way left to ask the service of that very
// assignment. It keeps itself, and the request, until the cancellation's exchange has
// ended, and tells what became of the assignment once, when someone asks.
class AssignmentCanceller : public QXSRequestDelegate,
                            public std::enable_shared_from_this<AssignmentCanceller> {
  public:
    using Then = AnswerOnItsWay::Then;
    using OwnChallenge = KeptApprovalOutcomes::OwnChallenge;

    // `approvalMayHaveGone`: an approval was sent whose answer never came, so an assignment
    // no longer waiting may have been taken by it. `cancelMayHaveGone`: a cancel was, so one
    // no longer waiting may have been cancelled by it.
    explicit AssignmentCanceller(std::optional<std::string> requestId, Then then = nullptr,
                                 bool approvalMayHaveGone = false, bool cancelMayHaveGone = false)
        : requestId_(std::move(requestId)),
          then_(std::move(then)),
          approvalMayHaveGone_(approvalMayHaveGone),
          cancelMayHaveGone_(cancelMayHaveGone) {}

    // An outcome it cannot confirm is kept, to be looked up again once the new request's
    // road has ended: for a request a push ended, whose screen is gone.
    void keepOutcomeUnknown() { keepsOutcomeUnknown_ = true; }
    // The assignment found still waiting is left waiting, and told StillWaits: for an
    // approval whose answer was lost on its form, which nobody asked to end.
    void onlyLookUp() { onlyLookUp_ = true; }
    // It looks up what was kept of `person`'s request, which stays kept until told.
    void lookUpOfKept(std::string person) {
        lookUpOfKept_ = true;
        person_ = std::move(person);
    }
    // It is the person's own cancel, whose outcome, kept unknown, is told in its words,
    // naming the request so.
    void ownCancel(KeptApprovalOutcomes::Name name = {}) {
        ownCancel_ = true;
        if (name.text || name.payment) name_ = std::move(name);
    }
    // The request the fetch brings, which names the assignment as its ending is told, is
    // put in `named` (a kept assignment's look-up has no screen to name it by).
    void nameIn(std::shared_ptr<InterruptedApproval::EndedRequest> named) {
        named_ = std::move(named);
    }
    // What answers the assignment over its own challenge, where the holder's pending one is
    // another by now.
    void answersOverOwnChallenge(std::optional<OwnChallenge> own) {
        ownChallenge_ = std::move(own);
    }

    // Fetches the assignment again, from the payload when there is one, else as the pending
    // one. False when no fetch could start.
    bool start(QXSDazodozSecureManager& manager, const std::optional<std::string>& payload) {
        takeOn(manager, payload);
        const auto delegate = std::static_pointer_cast<QXSRequestDelegate>(self_);
        if (payload) {
            request_ = manager.create2ccRequestWithData(*payload, delegate);
        } else {
            request_ = manager.createPassive2ccRequestWithDelegate(delegate);
        }
        // A push arriving meanwhile drops the fetches it makes stale; this one ends a request
        // the person or a push asked to end, and is told.
        if (request_) {
            request_->keepWhenDropped();
        } else {
            self_.reset();
        }
        return request_ != nullptr;
    }

    // Asks the service of the assignment itself, over its own challenge, without a fetch.
    void askAbout(QXSDazodozSecureManager& manager) {
        takeOn(manager, std::nullopt);
        askItself();
    }

    // Takes over a fetch of the assignment that the screen sent and that is still on its
    // way (the look-up after an approval whose answer was lost), rather than fetching it
    // again behind it: that fetch's answer is the one that says what became of it.
    void adopt(QXSDazodozSecureManager& manager, std::shared_ptr<Assignment2ccRequest> fetch,
               std::optional<std::string> payload) {
        takeOn(manager, std::move(payload));
        request_ = std::move(fetch);
        request_->keepWhenDropped();
        request_->setDelegate(std::static_pointer_cast<QXSRequestDelegate>(self_));
    }

    void requestCallBack(const std::shared_ptr<VazaMsg>&) override {}
    void responseError(const std::optional<std::string>& error, const std::optional<std::string>&,
                       std::int32_t errorCode) override {
        if (error == Assignment2ccRequest::kUnreadableReplyError) {
            // An answer that could not be read, as one lost: the service may have acted.
            requestFailed();
            return;
        }
        // Said as it happened: a cancel refused, or the fetch before it (for a look-up, or
        // for the cancel) answered that the assignment is not there to be had.
        if (cancelSent_) {
            VAZLogger::error("The assignment could not be cancelled: code %d.", errorCode);
        } else {
            VAZLogger::info("The assignment's fetch for its %s was refused: code %d.",
                            onlyLookUp_ ? "look-up" : "cancel", errorCode);
        }
        if (errorCode == ServerErrorCode::UserNotFound) {
            tell(ApprovalEnding::DeviceUnknown);
            return;
        }
        const bool aboutItself = cancelSent_ || payload_.has_value();
        if (!aboutItself && (errorCode == ServerErrorCode::AssignmentExpired ||
                             errorCode == ServerErrorCode::NoPendingAssignment)) {
            // The holder's pending assignment, whichever it is, has run out or there is none:
            // that says nothing of this one, which is asked about itself.
            askItself();
            return;
        }
        if (errorCode == ServerErrorCode::AssignmentExpired) {
            // Run out unanswered: an approval whose answer was lost was not taken either.
            tell(ApprovalEnding::Expired);
            return;
        }
        tell(errorCode == ServerErrorCode::NoPendingAssignment ? noLongerWaiting()
                                                               : ApprovalEnding::NotCancelled);
    }
    void requestFailed() override {
        VAZLogger::error("The assignment's cancel had no answer.");
        // Lost on the fetch, nothing was cancelled, though an approval whose answer was lost
        // may have been taken; lost on the cancel, nobody knows.
        tell(cancelSent_ || approvalMayHaveGone_ || cancelMayHaveGone_
                 ? ApprovalEnding::CancelUnconfirmed
                 : ApprovalEnding::NotCancelled);
    }
    bool implementsRequestFailed() const override { return true; }
    void established2CCRequest(const std::shared_ptr<QXSRequest>& request,
                               const std::shared_ptr<QXSignRequest>& signRequest) override {
        cancel(request, signRequest);
    }
    void passive2ccRequest(const std::shared_ptr<QXSRequest>& request,
                           const std::shared_ptr<QXSignRequest>& signRequest) override {
        cancel(request, signRequest);
    }
    void finished2ccSignRequest(const std::shared_ptr<QXSRequest>&) override {
        tell(ApprovalEnding::Cancelled);
    }
    bool implementsFinished2ccSignRequest() const override { return true; }
    void requestFinished() override {
        // The fetch's own end comes as the cancellation starts (a passive request leaves the
        // queue first) or while it is on its way.
        if (!request_ || !(request_->awaitsDecision() || request_->isCommitting())) {
            tell(ApprovalEnding::NotCancelled);
            self_.reset();
        }
    }

  private:
    // Held by itself until told, under the keys of the person whose request it ends: only
    // they can look it up again.
    void takeOn(QXSDazodozSecureManager& manager, std::optional<std::string> payload) {
        self_ = shared_from_this();
        manager_ = std::static_pointer_cast<QXSDazodozSecureManager>(manager.shared_from_this());
        payload_ = std::move(payload);
        if (!person_) person_ = KeptApprovalOutcomes::currentPerson();
    }

    void cancel(const std::shared_ptr<QXSRequest>& request,
                const std::shared_ptr<QXSignRequest>& signRequest) {
        auto fetched = std::dynamic_pointer_cast<Assignment2ccRequest>(request);
        // A fetch by the push's payload brings the assignment the push named, or none.
        const bool named = requestId_ ? fetched && fetched->requestId2cc() == requestId_
                                      : fetched && payload_.has_value();
        if (!named) {
            // Another assignment waits now: it is not the one asked about, so it is left to
            // its own screen, and this one is asked about itself.
            askItself();
            return;
        }
        request_ = fetched;
        if (named_) named_->request = signRequest;
        if (onlyLookUp_) {
            tell(ApprovalEnding::StillWaits);
            const auto ending = std::move(self_);
            return;
        }
        // Found waiting: nothing sent before took it.
        foundWaiting_ = true;
        cancelSent_ = true;
        fetched->continueAsCancel2ccRequest();
    }

    // The holder's pending assignment says nothing of this one: it is cancelled over its own
    // challenge, whose answer names it. Without one nothing more can be learnt of it.
    void askItself() {
        const auto manager = manager_.lock();
        auto own = std::exchange(ownChallenge_, std::nullopt);
        if (manager && own && requestId_) {
            auto request = QXSPassive2ccRequest::initWithOwnChallenge(
                *requestId_, own->assignmentJson, own->policy3d, own->controlCode3d,
                own->challengeId, own->challenge, manager,
                std::static_pointer_cast<QXSRequestDelegate>(shared_from_this()));
            if (request) {
                VAZLogger::info("An assignment no longer the pending one is asked about itself.");
                askedItself_ = own;
                request_ = request;
                if (named_) named_->request = request->signRequest();
                cancelSent_ = true;
                request->continueAsCancel2ccRequest();
                return;
            }
        }
        // Nothing this device sent may have ended it: nothing to tell of it. Else what it
        // became stays unknown, and a kept one is told so, once.
        if (!approvalMayHaveGone_ && !cancelMayHaveGone_) {
            tell(ApprovalEnding::Nothing);
        } else {
            tell(lookUpOfKept_ ? ApprovalEnding::OutcomeUnknown
                               : ApprovalEnding::CancelUnconfirmed);
        }
        const auto ending = std::move(self_);
    }

    // The service says of the assignment itself that it waits no more. It ends an
    // assignment only by an answer from its holder's device, or by its expiry, which it
    // names: what this device may have sent says which, where only one of the two answers
    // may have gone. (Neither: something else ended it, and nothing is told.)
    ApprovalEnding noLongerWaiting() const {
        // Found waiting by this fetch, nothing sent before took it.
        const bool approval = approvalMayHaveGone_ && !foundWaiting_;
        const bool cancel = cancelMayHaveGone_ && !foundWaiting_;
        if (approval && cancel) return ApprovalEnding::OutcomeUnknown;
        if (approval) return ApprovalEnding::Approved;
        return cancel ? ApprovalEnding::Cancelled : ApprovalEnding::Nothing;
    }

    void tell(ApprovalEnding ending) {
        if (told_ || !then_) return;
        told_ = true;
        if (ending == ApprovalEnding::CancelUnconfirmed && keepsOutcomeUnknown_) {
            keepAsked();
        } else if (ending != ApprovalEnding::CancelUnconfirmed && requestId_ && person_ &&
                   !lookUpOfKept_) {
            // Learnt: what was kept of it, by its form or a push, is asked no more. A kept
            // one's look-up leaves it kept until it has been told.
            KeptApprovalOutcomes::forget(*person_, *requestId_);
        }
        then_(ending);
    }

    // Asked again later, the same assignment is fetched by its payload, or answered over
    // its own challenge, by the same person; kept on the disk until then. A cancel that went
    // out after the fetch found the assignment still waiting says that the approval before
    // had not been taken: no longer waiting then says that the cancel was.
    void keepAsked() {
        if (!requestId_ || !person_) {
            VAZLogger::error("An assignment whose outcome is not known cannot be looked up again.");
            return;
        }
        // What was kept of it before (its name, say) stays.
        KeptApprovalOutcomes::Outcome kept = KeptApprovalOutcomes::find(*person_, *requestId_)
                                                 .value_or(KeptApprovalOutcomes::Outcome{});
        kept.person = *person_;
        kept.requestId = *requestId_;
        kept.kind =
            payload_ ? KeptApprovalOutcomes::Kind::Pushed : KeptApprovalOutcomes::Kind::Fetched;
        kept.payload = payload_.value_or("");
        if (!payload_) {
            // The challenge the cancel went over, or the one the fetch brought: the next
            // look-up asks the assignment itself over it.
            if (askedItself_) {
                kept.ownChallenge = askedItself_;
            } else if (const auto own = KeptApprovalOutcomes::ownChallengeOf(request_.get())) {
                kept.ownChallenge = own;
            } else if (ownChallenge_) {
                kept.ownChallenge = ownChallenge_;
            }
        }
        if (name_) kept.name = *name_;
        if (named_ && named_->request)
            kept.name = KeptApprovalOutcomes::nameOf(named_->request.get());
        kept.approvalMayHaveGone = approvalMayHaveGone_ && !foundWaiting_;
        kept.cancelMayHaveGone = (cancelMayHaveGone_ && !foundWaiting_) || cancelSent_;
        kept.endWhenWaiting = !onlyLookUp_;
        kept.byPush = !onlyLookUp_ && !ownCancel_;
        KeptApprovalOutcomes::keep(kept);
    }

    const std::optional<std::string> requestId_;
    const Then then_;
    const bool approvalMayHaveGone_;
    const bool cancelMayHaveGone_;
    bool told_ = false;
    // The cancel went out: a failure after it leaves its outcome unknown.
    bool cancelSent_ = false;
    // The fetch brought the assignment itself, still waiting.
    bool foundWaiting_ = false;
    bool keepsOutcomeUnknown_ = false;
    bool onlyLookUp_ = false;
    bool ownCancel_ = false;
    bool lookUpOfKept_ = false;
    std::optional<KeptApprovalOutcomes::Name> name_;
    std::shared_ptr<InterruptedApproval::EndedRequest> named_;
    std::optional<OwnChallenge> ownChallenge_;
    // The own challenge the cancel went over, where it did.
    std::optional<OwnChallenge> askedItself_;
    std::weak_ptr<QXSDazodozSecureManager> manager_;
    std::optional<std::string> payload_;
    std::optional<std::string> person_;
    std::shared_ptr<Assignment2ccRequest> request_;
    std::shared_ptr<AssignmentCanceller> self_;
};

std::function<void()>& assignmentCancelledListener() {
    static std::function<void()> listener;
    return listener;
}

}  // namespace

IdentificationVC::~IdentificationVC() {
    dropPendingDecision();
    // A screen that goes without an end of its own (replaced with everything shown) ended
    // its road too; told from the loop, as the screens around it may be going as well.
    if (whenEnded_) MainLoop::main().post(std::exchange(whenEnded_, {}));
}

void IdentificationVC::lookUpKept(QXSDazodozSecureManager& manager,
                                  const KeptApprovalOutcomes::Outcome& kept,
                                  InterruptedApproval::ThenTold then) {
    // The record holds the payload, to offer the assignment again by; the fetch brings the
    // request that names it.
    auto named =
        std::make_shared<InterruptedApproval::EndedRequest>(InterruptedApproval::endedOf(kept));
    const bool pushed = kept.kind == KeptApprovalOutcomes::Kind::Pushed;
    auto canceller = std::make_shared<AssignmentCanceller>(
        kept.requestId, [then, named](ApprovalEnding ending) { then(ending, *named); },
        kept.approvalMayHaveGone, kept.cancelMayHaveGone);
    canceller->keepOutcomeUnknown();
    canceller->lookUpOfKept(kept.person);
    if (!kept.endWhenWaiting) canceller->onlyLookUp();
    if (named->ownCancel) canceller->ownCancel(kept.name);
    canceller->nameIn(named);
    // A pushed assignment is fetched by its payload; one the person fetched, as the holder's
    // pending assignment again while it is that one, else over its own challenge.
    if (!pushed) canceller->answersOverOwnChallenge(kept.ownChallenge);
    if (!canceller->start(manager, pushed ? std::optional<std::string>(kept.payload)
                                          : std::optional<std::string>()))
        then(ApprovalEnding::CancelUnconfirmed, *named);
}

void IdentificationVC::stillWaits(const std::shared_ptr<QXSRequest>& request) {
    // The service handed the assignment out as waiting: an approval of it whose outcome was
    // kept unknown was never taken, and the person has it before them again.
    const auto* fetched = dynamic_cast<const Assignment2ccRequest*>(request.get());
    const auto person = KeptApprovalOutcomes::currentPerson();
    if (fetched && fetched->requestId2cc() && person &&
        KeptApprovalOutcomes::holds(*person, *fetched->requestId2cc())) {
        VAZLogger::info("An assignment whose outcome was not known still waits.");
        KeptApprovalOutcomes::forget(*person, *fetched->requestId2cc());
    }
}

void IdentificationVC::roadEnded() {
    if (whenEnded_) MainLoop::main().post(std::exchange(whenEnded_, {}));
}

void IdentificationVC::setAssignmentCancelledListener(std::function<void()> listener) {
    assignmentCancelledListener() = std::move(listener);
}

void IdentificationVC::setupNavigationButtons() {
    auto self = std::static_pointer_cast<IdentificationVC>(shared_from_this());
    cancelButton_ = std::make_shared<ui::BarButtonItem>(
        "Avbryt", ui::BarButtonItem::Style::Plain,
        ui::bindAction(self, &IdentificationVC::didPressCancelButton));
    cancelButton_->setCancelItem(true);
    forgetButton_ = std::make_shared<ui::BarButtonItem>(
        "Glemt PIN?", ui::BarButtonItem::Style::Plain,
        ui::bindAction(self, &IdentificationVC::didPressForgetButton));
    for (const auto& item : {cancelButton_, forgetButton_}) {
        item->setTintColor(QXColors::qxDarkBlueColor());
        item->setTitleTextAttributes(QXTypography::qxBody1(), QXColors::qxBlueColor());
    }
    answer().setCancelItem(cancelButton_);
    navigationItem().setLeftBarButtonItem(cancelButton_);
    navigationItem().setRightBarButtonItem(forgetButton_);
}

void IdentificationVC::viewDidAppear(bool animated) {
    // Back from self-service the service says first whether the PIN is still blocked: the
    // fingerprint is asked for once it is not, never for a request that the block ends.
    const bool backFromSelfService = wentToSelfService();
    IdentificationBaseVC::viewDidAppear(animated);
    if (std::exchange(outcomeUnknown_, false)) {
        learnOutcome();
        return;
    }
    if (std::exchange(fetchFailed_, false) && !assignmentIsCancelled_) {
        send2ccRequest();
        return;
    }
    if (!requestAlreadyHandled_) {
        if (identificationType() == kType2ccPayload) {
            requestAlreadyHandled_ = true;
            send2ccRequest();
        } else if (identificationType() == kTypePassive2cc) {
            requestAlreadyHandled_ = true;
            // Fetched for this screen as waiting: what was kept of it, unknown, is not.
            stillWaits(passive2ccRequest());
            showAssignment();
            continueWithAssignment();
        }
        return;
    }
    if (!assignmentIsCancelled_ && !backFromSelfService) prepareToShowTouchId();
}

void IdentificationVC::continueWithAssignment() {
    const auto request = signRequest();
    const std::int32_t policy = request ? request->policy3d : 0;
    const auto self = std::static_pointer_cast<IdentificationVC>(shared_from_this());
    auto navigation = navigationController();
    if (policy == kPolicyShowCode && navigation) {
        auto show = std::make_shared<IdentificationOTPShowVC>();
        show->setModalTransitionStyle(ui::ModalTransitionStyle::CoverVertical);
        show->setDelegate(std::static_pointer_cast<IdentificationOTPDelegate>(self));
        show->setOtp(request->controlCode3d);
        navigation->presentViewController(show, true);
    } else if (policy == kPolicyEnterCode && navigation) {
        auto enter = std::make_shared<IdentificationOTPEnterVC>();
        enter->setModalTransitionStyle(ui::ModalTransitionStyle::CoverVertical);
        enter->setDelegate(std::static_pointer_cast<IdentificationOTPDelegate>(self));
        enter->setReceivedOtp(request->controlCode3d);
        navigation->presentViewController(enter, true);
    } else {
        prepareToShowTouchId();
    }
}

void IdentificationVC::showAssignment() {
    const auto request = signRequest();
    if (!request) return;
    std::string text = request->text.value_or("");
    if (request->type == QXS2ccRequest::kTypePayment || request->amount != 0) {
        if (!text.empty()) text += "\n";
        text +=
            "Beløp: " + QXUIUtil::formatAmount(request->amount, request->currency.value_or("NOK"));
    }
    if (text.empty()) return;
    showMessage(text, kAssignmentMessageType, kAssignmentMessageActions);
}

void IdentificationVC::prepareToShowTouchId() {
    if (fingerprintApprovalExists() && !askingFingerprint_) showTouchID();
}

void IdentificationVC::showTouchID() {
    askingFingerprint_ = true;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    const auto ended = [weak] {
        if (auto self = std::static_pointer_cast<IdentificationVC>(weak.lock()))
            self->askingFingerprint_ = false;
    };
    evaluateFingerprint(
        [weak](const Bytes& token) {
            auto self = std::static_pointer_cast<IdentificationVC>(weak.lock());
            if (!self || self->assignmentIsCancelled_ || self->answerOnItsWay()) return;
            self->startIndicator();
            if (self->fetchAgainFor(Decision::Token, nullptr, token)) return;
            if (self->hasAssignmentRequest()) {
                self->keepOutcomeNotKnown();
                self->answer().sent();
            }
            if (self->identificationType() == kTypePassive2cc) {
                if (auto passive = self->passiveRequest())
                    passive->continueWithFingerPrintToken(token);
            } else if (self->identificationType() == kType2ccPayload) {
                if (self->cc2Request_) self->cc2Request_->continueWithFingerprintToken(token);
            }
        },
        ended);
}

void IdentificationVC::send2ccRequest() {
    auto manager = secureManager();
    if (!manager) return;
    startIndicator();
    cc2Request_ = manager->create2ccRequestWithData(
        cc2RequestString(), std::static_pointer_cast<QXSRequestDelegate>(selfShared()));
    if (!cc2Request_) stopIndicator();
}

void IdentificationVC::established2CCRequest(const std::shared_ptr<QXSRequest>& request,
                                             const std::shared_ptr<QXSignRequest>& signRequest) {
    stillWaits(request);
    if (fetchingAgain_) {
        decideFetchedAgain(request, signRequest);
        return;
    }
    stopIndicator();
    if (auto pushed = std::dynamic_pointer_cast<QXS2ccRequest>(request)) cc2Request_ = pushed;
    setSignRequest(signRequest);
    setupTouchIdButton();
    showAssignment();
    continueWithAssignment();
}

void IdentificationVC::identificaitonOTPShowVC(ui::ViewController&, bool accepted) {
    if (accepted) {
        prepareToShowTouchId();
    } else {
        processCancel();
    }
}

void IdentificationVC::didPressActionButton() {
    prepare2ccCommitRequest();
}

void IdentificationVC::prepare2ccCommitRequest() {
    // One decision per request: a second one while the first is on its way would find no
    // request awaiting it, and saying so would let a cancel go behind the first. A request
    // the window has said has ended, or that a push is ending, takes none.
    if (assignmentIsCancelled_ || answerOnItsWay() || requestEnded() || probingPush_ ||
        nothingToAnswer_)
        return;
    // A copy of its own: the field's is wiped as the commit goes.
    const std::optional<SecretText> typed = pinCodeCopy();
    const SecretText noPin;
    const SecretText& pin = typed ? *typed : noPin;
    if (needsPin(requestSignatureType()) && !QXInputValidation::validatePIN(pin.view())) {
        QXUIUtil::showAlertWithTitle(std::nullopt, std::string(kTypePinText),
                                     ui::Speaker::screen(*this));
        return;
    }
    if (fetchAgainFor(Decision::Pin, &pin)) return;
    if (!hasAssignmentRequest()) {
        responseError(std::string("No assignment"), std::string("No assignment"),
                      kNoAssignmentCode);
        return;
    }
    startIndicator();
    commit2cc(pin);
}

void IdentificationVC::commit2cc(const SecretText& pin) {
    // The PIN counts as sent once it goes out: a PIN of the wrong form is refused by the
    // request before anything is sent. The screen keeps no copy of it.
    if (QXInputValidation::validatePIN(pin.view())) setRequestWithPinCode(true);
    clearPin();
    if (hasAssignmentRequest()) {
        keepOutcomeNotKnown();
        answer().sent();
    }
    if (identificationType() == kTypePassive2cc) {
        if (auto passive = passiveRequest()) passive->continueWithPin(pin);
    } else if (cc2Request_) {
        cc2Request_->continueWithPin(pin);
    }
}

bool IdentificationVC::fetchAgainFor(Decision decision, const SecretText* pin,
                                     std::optional<Bytes> token) {
    if (!fetchAgainBeforeDeciding_ || hasAssignmentRequest()) return false;
    if (fetchingAgain_) {
        // One fetch at a time: the decision already held goes with it.
        wipeSecret(token);
        return true;
    }
    auto manager = secureManager();
    const auto answered = answeredAssignmentId();
    if (!manager || !answered) return false;
    dropPendingDecision();
    pending_ = decision;
    if (pin) pendingPin_ = pin->copy();
    // A copy, and the original wiped: a moved-from buffer may keep its bytes.
    pendingToken_ = token;
    wipeSecret(token);
    pendingAssignmentId_ = answered;
    fetchingAgain_ = true;
    clearPin();
    startIndicator();
    const auto delegate = std::static_pointer_cast<QXSRequestDelegate>(selfShared());
    if (identificationType() == kType2ccPayload) {
        cc2Request_ = manager->create2ccRequestWithData(cc2RequestString(), delegate);
        if (!cc2Request_) {
            fetchingAgain_ = false;
            dropPendingDecision();
            stopIndicator();
            return false;
        }
    } else {
        // The request in hand holds the challenge that answers this very assignment, should
        // the holder's pending one be another by now.
        if (const auto passive = passiveRequest(); passive && passive->requestId2cc() == answered)
            lostAssignment_ = passive;
        manager->createPassive2ccRequestWithDelegate(delegate);
    }
    // After an approval whose reply could not be read, an assignment no longer waiting may
    // have been taken by it.
    learningOutcome_ = approvalMayHaveGone_;
    return true;
}

void IdentificationVC::decideFetchedAgain(const std::shared_ptr<QXSRequest>& request,
                                          const std::shared_ptr<QXSignRequest>& signRequest) {
    // The assignment still waits: the approval never reached the service, and the form
    // takes the decision again.
    const auto* fetched = dynamic_cast<const Assignment2ccRequest*>(request.get());
    if (identificationType() == kTypePassive2cc &&
        (!fetched || fetched->requestId2cc() != pendingAssignmentId_)) {
        // Another assignment is the holder's pending one now: it is not shown as this one,
        // and says nothing of it. This one is asked about itself; the other is left to
        // its own road.
        fetchingAgain_ = false;
        dropPendingDecision();
        askAnsweredAssignmentItself();
        return;
    }
    learningOutcome_ = false;
    approvalMayHaveGone_ = false;
    fetchingAgain_ = false;
    fetchAgainBeforeDeciding_ = false;
    lostAssignment_.reset();
    const bool cancelling = std::exchange(cancelOnceLearned_, false);
    if (identificationType() == kTypePassive2cc) {
        setPassive2ccRequest(request);
    } else if (auto pushed = std::dynamic_pointer_cast<QXS2ccRequest>(request)) {
        cc2Request_ = pushed;
    }
    if (!fetched || fetched->requestId2cc() != pendingAssignmentId_) {
        // Another assignment waits now: the held decision was not made for it, and the
        // person sees it first.
        dropPendingDecision();
        stopIndicator();
        setSignRequest(signRequest);
        showAssignment();
        identification_style::takeKeyboard(passcodeField());
        return;
    }
    setSignRequest(signRequest);
    if (cancelling) {
        // The approval never reached the service: the cancel the person asked for goes now.
        dropPendingDecision();
        stopIndicator();
        processCancel2();
        return;
    }
    const Decision decision = pending_;
    const std::optional<SecretText> pin = std::move(pendingPin_);
    auto token = pendingToken_;
    dropPendingDecision();
    const SecretText noPin;
    switch (decision) {
        case Decision::Pin:
            commit2cc(pin ? *pin : noPin);
            break;
        case Decision::Token:
            if (token) {
                if (hasAssignmentRequest()) {
                    keepOutcomeNotKnown();
                    answer().sent();
                }
                if (auto passive = passiveRequest();
                    passive && identificationType() == kTypePassive2cc) {
                    passive->continueWithFingerPrintToken(*token);
                } else if (cc2Request_) {
                    cc2Request_->continueWithFingerprintToken(*token);
                }
            }
            break;
        case Decision::None:
            stopIndicator();
            break;
    }
    wipeSecret(token);
}

void IdentificationVC::learnOutcome() {
    if (assignmentIsCancelled_) return;
    fetchAgainBeforeDeciding_ = true;
    learningOutcome_ = fetchAgainFor(Decision::None);
}

void IdentificationVC::askAnsweredAssignmentItself() {
    const auto manager = secureManager();
    const auto answered = answeredAssignmentId();
    const bool cancelling = cancelOnceLearned_;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    const auto told = [weak, cancelling](ApprovalEnding ending) {
        if (auto self = std::static_pointer_cast<IdentificationVC>(weak.lock()))
            self->toldOfItself(ending, cancelling);
    };
    if (!manager || !answered) {
        told(ApprovalEnding::CancelUnconfirmed);
        return;
    }
    auto canceller = std::make_shared<AssignmentCanceller>(answered, told, approvalMayHaveGone_);
    // A cancel over its own challenge whose answer is lost too is kept as such.
    canceller->keepOutcomeUnknown();
    canceller->onlyLookUp();
    if (cancelling) canceller->ownCancel(KeptApprovalOutcomes::nameOf(signRequest().get()));
    auto own = KeptApprovalOutcomes::ownChallengeOf(lostAssignment_.get());
    if (!own) {
        const auto person = KeptApprovalOutcomes::currentPerson();
        if (const auto kept =
                person ? KeptApprovalOutcomes::find(*person, *answered) : std::nullopt)
            own = kept->ownChallenge;
    }
    canceller->answersOverOwnChallenge(std::move(own));
    startIndicator();
    canceller->askAbout(*manager);
}

void IdentificationVC::toldOfItself(ApprovalEnding ending, bool cancelling) {
    stopIndicator();
    learningOutcome_ = false;
    cancelOnceLearned_ = false;
    switch (ending) {
        case ApprovalEnding::Approved:
            approvalMayHaveGone_ = false;
            fetchAgainBeforeDeciding_ = false;
            lostAssignment_.reset();
            if (cancelling) {
                setRequestEnded(true);
                if (isViewLoaded()) ui::Keyboard::shared().endEditing(view(), true);
                QXUIUtil::showAlertWithTitle(
                    std::nullopt,
                    InterruptedApproval::ownCancelText(ApprovalEnding::Approved,
                                                       signRequest().get(), false)
                        .value_or(InterruptedApproval::kApprovedBeforeCancelText),
                    names::alertTag::kIdentificationCancelled,
                    std::static_pointer_cast<ui::AlertViewDelegate>(selfShared()));
                return;
            }
            gotoIdSuccessVC(0);
            return;
        case ApprovalEnding::Cancelled:
        case ApprovalEnding::Expired: {
            // Still waiting, the assignment could be asked about only by cancelling it (the
            // shop hears it); or it had run out. Either way it can be answered no more, and
            // the words' own button closes the flow.
            approvalMayHaveGone_ = false;
            fetchAgainBeforeDeciding_ = false;
            lostAssignment_.reset();
            setRequestWithPinCode(false);
            clearPin();
            if (cancelling && ending == ApprovalEnding::Cancelled) {
                dismissFlow();
                return;
            }
            InterruptedApproval::EndedRequest ended;
            ended.request = signRequest();
            ended.endedByPush = false;
            ended.wasApproval = true;
            ended.kind = KeptApprovalOutcomes::Kind::Fetched;
            if (ending == ApprovalEnding::Expired) {
                setRequestExpired();
            } else {
                setRequestEnded();
            }
            roadEnded();
            if (isViewLoaded()) ui::Keyboard::shared().endEditing(view(), true);
            QXUIUtil::showAlertWithTitle(
                std::nullopt,
                InterruptedApproval::learntOutcomeText(ending, ended)
                    .value_or(std::string(kExpiredText)),
                ending == ApprovalEnding::Expired ? names::alertTag::kIdentificationExpired
                                                  : names::alertTag::kIdentificationCancelled,
                std::static_pointer_cast<ui::AlertViewDelegate>(selfShared()));
            return;
        }
        case ApprovalEnding::DeviceUnknown:
            if (!ActivationEndedRoad::take())
                QXUIUtil::showAlertWithTitle(std::nullopt,
                                             std::string(QXUIUtil::kDeviceUnknownText),
                                             ui::Speaker::screen(*this));
            return;
        default:
            // Nothing says yet what became of it: kept, and asked again by "Prøv igjen".
            fetchAgainBeforeDeciding_ = true;
            approvalMayHaveGone_ = true;
            enableUI();
            tellOutcomeNotKnown();
            return;
    }
}

void IdentificationVC::keepOutcomeNotKnown() {
    // Kept before the decision goes and until its answer has come, so that a window closed
    // (or killed) meanwhile asks at the next start: a pushed assignment by its payload, one
    // the person fetched as the holder's pending assignment, or else over its own challenge.
    const auto id = answeredAssignmentId();
    const auto person = KeptApprovalOutcomes::currentPerson();
    if (!id || !person) return;
    KeptApprovalOutcomes::Outcome kept =
        KeptApprovalOutcomes::find(*person, *id).value_or(KeptApprovalOutcomes::Outcome{});
    kept.person = *person;
    kept.requestId = *id;
    const bool pushed = identificationType() == kType2ccPayload && cc2RequestString();
    kept.kind = pushed ? KeptApprovalOutcomes::Kind::Pushed : KeptApprovalOutcomes::Kind::Fetched;
    kept.payload = pushed ? *cc2RequestString() : std::string();
    kept.ownChallenge =
        pushed ? std::nullopt : KeptApprovalOutcomes::ownChallengeOf(assignmentRequest());
    if (const auto request = signRequest()) kept.name = KeptApprovalOutcomes::nameOf(request.get());
    kept.approvalMayHaveGone = true;
    kept.cancelMayHaveGone = false;
    kept.endWhenWaiting = false;
    kept.byPush = false;
    KeptApprovalOutcomes::keep(kept);
}

void IdentificationVC::forgetKeptOutcome() {
    const auto id = answeredAssignmentId();
    const auto person = KeptApprovalOutcomes::currentPerson();
    if (id && person) KeptApprovalOutcomes::forget(*person, *id);
}

void IdentificationVC::tellOutcomeNotKnown() {
    keepOutcomeNotKnown();
    clearPin();
    auto alert = ui::AlertView::create(
        "", kOutcomeNotKnownYetText, std::static_pointer_cast<ui::AlertViewDelegate>(selfShared()),
        std::string("OK"), {kTryAgainButton});
    alert->setTag(names::alertTag::kIdentificationOutcomeNotKnown);
    alert->show();
}

std::optional<std::string> IdentificationVC::answeredAssignmentId() {
    if (const auto* inHand = assignmentRequest(); inHand && inHand->requestId2cc())
        assignmentId_ = inHand->requestId2cc();
    return assignmentId_;
}

void IdentificationVC::dropPendingDecision() {
    pending_ = Decision::None;
    wipeSecret(pendingPin_);
    wipeSecret(pendingToken_);
    pendingAssignmentId_.reset();
}

const Assignment2ccRequest* IdentificationVC::assignmentRequest() const {
    if (identificationType() == kTypePassive2cc) return passiveRequest().get();
    return cc2Request_.get();
}

std::shared_ptr<QXSPassive2ccRequest> IdentificationVC::passiveRequest() const {
    return std::dynamic_pointer_cast<QXSPassive2ccRequest>(passive2ccRequest());
}

bool IdentificationVC::hasAssignmentRequest() const {
    // A request that has had its answer (a refused PIN used up its challenge) takes no
    // other: the screen says so instead of waiting for a reply that never comes.
    if (auto passive = passiveRequest()) return passive->awaitsDecision();
    return cc2Request_ && cc2Request_->awaitsDecision();
}

void IdentificationVC::finished2ccSignRequest(const std::shared_ptr<QXSRequest>& request) {
    answer().heard();
    stopIndicator();
    bool cancelled = false;
    if (auto pushed = std::dynamic_pointer_cast<QXS2ccRequest>(request)) {
        cancelled = pushed->isCancelRequest();
    } else if (auto passive = std::dynamic_pointer_cast<QXSPassive2ccRequest>(request)) {
        cancelled = passive->requestCancelled();
    }
    if (!cancelled) {
        gotoIdSuccessVC(0);
        return;
    }
    // A cancel from a control-code screen waits here for the service's word; the bar's
    // cancel has closed the flow already.
    if (cancelledFromCodeScreen_) {
        hideBusyView();
        gotoIdSuccessVC(IdSuccessVC::kResponseCancelled);
    }
}

void IdentificationVC::endForNewRequest(const std::string& newPayload, AnswerOnItsWay::Then then) {
    // The same assignment pushed again opens again, and is not cancelled.
    if (identificationType() == kType2ccPayload && cc2RequestString() == newPayload) {
        then(ApprovalEnding::Nothing);
        return;
    }
    // Offered again and not come yet, nothing of it was shown: it stays waiting at the
    // service, offered again behind the push.
    if (identificationType() == kType2ccPayload && offeredAgain_ && !signRequest()) {
        then(ApprovalEnding::Nothing);
        return;
    }
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    const auto screenOf = [weak] {
        return std::static_pointer_cast<IdentificationVC>(weak.lock());
    };
    answer().endForNewRequest(
        [screenOf] {
            const auto screen = screenOf();
            if (!screen) return ApprovalEnding::Nothing;
            // The person's own cancel has closed the flow: nothing to tell.
            if (screen->assignmentIsCancelled_ && !screen->requestEnded())
                return ApprovalEnding::Cancelled;
            return screen->endedAs();
        },
        [screenOf, newPayload](AnswerOnItsWay::Then told) {
            const auto screen = screenOf();
            if (!screen) {
                told(ApprovalEnding::Nothing);
                return;
            }
            // An assignment the person fetched themselves may be the one pushed, its push
            // come late: the push's payload says which, before anything is cancelled. So
            // also after a wrong PIN ended the fetch's request, the assignment still waiting.
            const auto manager = screen->secureManager();
            if (screen->identificationType() == kTypePassive2cc &&
                (screen->hasAssignmentRequest() || screen->answeredAssignmentId()) && manager) {
                screen->probingPush_ = true;
                InterruptedApproval::unlessPushedAgain(
                    *manager, screen->answeredAssignmentId(), newPayload,
                    [screenOf, told] {
                        if (const auto screen = screenOf()) {
                            screen->probingPush_ = false;
                            screen->cancelForNewRequest(told);
                        } else {
                            told(ApprovalEnding::Nothing);
                        }
                    },
                    told);
                return;
            }
            screen->cancelForNewRequest(std::move(told));
        },
        std::move(then));
}

void IdentificationVC::cancelForNewRequest(AnswerOnItsWay::Then then) {
    dropPendingDecision();
    std::shared_ptr<Assignment2ccRequest> inHand = passiveRequest();
    if (identificationType() == kType2ccPayload) inHand = cc2Request_;
    // The look-up of an approval whose answer was lost is on its way: an assignment it finds
    // no longer waiting was taken by that approval, and a look-up lost too leaves the
    // outcome unknown, kept to be asked again, not "could not be cancelled".
    if (learningOutcome_ && identificationType() == kType2ccPayload && inHand &&
        inHand->isEstablishing() && secureManager()) {
        auto canceller = std::make_shared<AssignmentCanceller>(answeredAssignmentId(), then, true);
        canceller->keepOutcomeUnknown();
        canceller->adopt(*secureManager(), inHand, cc2RequestString());
        learningOutcome_ = false;
        approvalMayHaveGone_ = false;
        outcomeUnknown_ = false;
        assignmentIsCancelled_ = true;
        return;
    }
    const InterruptedApproval::CancelKept kept{
        identificationType() == kType2ccPayload ? cc2RequestString() : std::nullopt,
        KeptApprovalOutcomes::nameOf(signRequest().get()), true};
    if (InterruptedApproval::cancelWithoutScreen(inHand, then, kept)) {
        assignmentIsCancelled_ = true;
        return;
    }
    // An approval of the assignment the person's own fetch brought ("Bekreft oppdrag") whose
    // answer was lost: fetched again, the pending assignment is now the new one, so it is
    // cancelled over its own challenge, which also tells whether that approval was taken.
    if (identificationType() == kTypePassive2cc && (approvalMayHaveGone_ || outcomeUnknown_) &&
        InterruptedApproval::cancelAfterLostAnswer(lostAssignment_ ? lostAssignment_ : inHand, then,
                                                   kept)) {
        approvalMayHaveGone_ = false;
        outcomeUnknown_ = false;
        assignmentIsCancelled_ = true;
        return;
    }
    // A wrong PIN, or an approval whose answer was lost, ended the assignment's request: it
    // is fetched again, and cancelled, and the person is told what the service then says. A
    // pushed one is fetched by its own payload; one the person fetched is answered over its
    // own challenge once the pending one is another (the new assignment, likely).
    const auto answered = answeredAssignmentId();
    auto canceller = std::make_shared<AssignmentCanceller>(
        answered, then,
        std::exchange(outcomeUnknown_, false) || std::exchange(approvalMayHaveGone_, false));
    canceller->keepOutcomeUnknown();
    const bool pushed = identificationType() == kType2ccPayload;
    if (!pushed && identificationType() != kTypePassive2cc) {
        then(ApprovalEnding::Nothing);
        return;
    }
    if (!pushed)
        canceller->answersOverOwnChallenge(KeptApprovalOutcomes::ownChallengeOf(
            lostAssignment_ ? lostAssignment_.get() : inHand.get()));
    if (!answered || !secureManager() ||
        !canceller->start(*secureManager(),
                          pushed ? cc2RequestString() : std::optional<std::string>())) {
        then(ApprovalEnding::Nothing);
        return;
    }
    assignmentIsCancelled_ = true;
}

void IdentificationVC::gotoIdSuccessVC(std::uint64_t responseType) {
    forgetKeptOutcome();
    if (isViewLoaded()) ui::Keyboard::shared().endEditing(view(), true);
    setRequestEnded(responseType != IdSuccessVC::kResponseCancelled);
    auto success = std::make_shared<IdSuccessVC>();
    success->setDismissWhenFinished(dismissWhenFinished());
    success->setResponseType(responseType);
    if (const auto request = signRequest())
        success->setPayment(request->type == QXS2ccRequest::kTypePayment);
    if (auto manager = secureManager()) success->setName(manager->commonName());
    if (leavesBlockedPerson()) {
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        success->setWayOut([weak] {
            if (auto self = std::static_pointer_cast<IdentificationVC>(weak.lock()))
                self->leaveBlockedPerson();
        });
    }
    if (auto navigation = navigationController()) navigation->pushViewController(success, true);
    roadEnded();
}

void IdentificationVC::requestCallBack(const std::shared_ptr<VazaMsg>&) {}

void IdentificationVC::verifyMidRequestCallback(const std::shared_ptr<VazaMsg>&) {
    checkAfterSelfServiceEnded(true);
    stopIndicator();
    enableUI();
    const RequestInstance& facts = RequestInstance::sharedInstance();
    if (facts.isPinBlocked()) {
        cancelForBlockedPin();
        return;
    }
    if (facts.assignmentJson()) {
        sendPassive2ccRequestAfterSelfService();
    } else if (!assignmentIsCancelled_) {
        prepareToShowTouchId();
    }
}

void IdentificationVC::cancelForBlockedPin() {
    // Not the bar's cancel: the router must still check the session, which the block ended.
    assignmentIsCancelled_ = true;
    setLeavesBlockedPerson(true);
    dropPendingDecision();
    // The result says "cancelled" only once the service has said so; a cancel it never
    // confirms leaves the assignment waiting there, and the person is told that instead.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    const AnswerOnItsWay::Then told = [weak](ApprovalEnding ending) {
        const auto self = std::static_pointer_cast<IdentificationVC>(weak.lock());
        if (!self) return;
        self->hideBusyView();
        if (ending == ApprovalEnding::Cancelled) {
            self->gotoIdSuccessVC(IdSuccessVC::kResponseCancelled);
            return;
        }
        const char* text = ending == ApprovalEnding::Expired ? kExpiredText
                           : ending == ApprovalEnding::DeviceUnknown
                               ? QXUIUtil::kDeviceUnknownText
                               : InterruptedApproval::unconfirmedCancelText(ending);
        QXUIUtil::showAlertWithTitle(
            std::nullopt, std::string(text ? text : InterruptedApproval::kNotCancelledText),
            names::alertTag::kIdentificationNotCancelled,
            std::static_pointer_cast<ui::AlertViewDelegate>(self->selfShared()));
    };
    showBusyView();
    std::shared_ptr<Assignment2ccRequest> inHand = passiveRequest();
    if (identificationType() == kType2ccPayload) inHand = cc2Request_;
    const InterruptedApproval::CancelKept kept{
        identificationType() == kType2ccPayload ? cc2RequestString() : std::nullopt,
        KeptApprovalOutcomes::nameOf(signRequest().get()), false};
    if (hasAssignmentRequest() && InterruptedApproval::cancelWithoutScreen(inHand, told, kept))
        return;
    // The refused PIN ended the request: the assignment is fetched again and cancelled.
    const auto answered = answeredAssignmentId();
    if (answered && secureManager()) {
        auto canceller = std::make_shared<AssignmentCanceller>(answered, told);
        if (identificationType() != kType2ccPayload)
            canceller->answersOverOwnChallenge(KeptApprovalOutcomes::ownChallengeOf(inHand.get()));
        if (canceller->start(*secureManager(), identificationType() == kType2ccPayload
                                                   ? cc2RequestString()
                                                   : std::optional<std::string>()))
            return;
    }
    told(ApprovalEnding::NotCancelled);
}

void IdentificationVC::sendPassive2ccRequestAfterSelfService() {
    setPassive2ccRequest(nullptr);
    setSignRequest(nullptr);
    sendPassive2ccRequest();
}

void IdentificationVC::passive2ccRequest(const std::shared_ptr<QXSRequest>& request,
                                         const std::shared_ptr<QXSignRequest>& signRequest) {
    stillWaits(request);
    if (fetchingAgain_) {
        decideFetchedAgain(request, signRequest);
        return;
    }
    stopIndicator();
    enableUI();
    if (identificationType() == kType2ccPayload) {
        // The pushed assignment came again as the holder's pending one: the screen answers
        // it as such from here, so that the PIN, a fetch after a wrong one and a cancel all
        // go on this request, not on the pushed one that has ended.
        setIdentificationType(kTypePassive2cc);
        cc2Request_.reset();
    }
    setPassive2ccRequest(request);
    setSignRequest(signRequest);
    showAssignment();
    identification_style::takeKeyboard(passcodeField());
    if (!assignmentIsCancelled_) prepareToShowTouchId();
}

void IdentificationVC::responseError(const std::optional<std::string>& error,
                                     const std::optional<std::string>& errorMsg,
                                     std::int32_t errorCode) {
    checkAfterSelfServiceEnded(true);
    answer().heard();
    stopIndicator();
    if (busyView_) hideBusyView();
    if (identificationType() == kType2ccPayload && !signRequest() &&
        errorCode == static_cast<std::int32_t>(ServerErrorCode::NoPendingAssignment) &&
        refusedForPickedPerson_ && refusedForPickedPerson_())
        return;
    // Heard before the request in hand ends with the error: whether its decision went out.
    const auto* inHand = assignmentRequest();
    const bool decisionUnread =
        error == Assignment2ccRequest::kUnreadableReplyError && inHand && inHand->isCommitting();
    // The service answered the decision: it took none of it, whatever it says.
    if (inHand && inHand->isCommitting() && !decisionUnread && !assignmentIsCancelled_ &&
        errorCode != kNoAssignmentCode && error != Assignment2ccRequest::kUnreadableReplyError)
        forgetKeptOutcome();
    // A fetch that failed takes the held decision with it; the person decides again.
    fetchingAgain_ = false;
    dropPendingDecision();
    const bool learning = std::exchange(learningOutcome_, false);
    const bool cancelling = std::exchange(cancelOnceLearned_, false);
    if (learning && identificationType() == kTypePassive2cc &&
        (errorCode == ServerErrorCode::NoPendingAssignment ||
         errorCode == ServerErrorCode::AssignmentExpired)) {
        // The holder has no pending assignment, or it ran out: which one that was, this
        // fetch does not say. The form's own is asked about itself.
        cancelOnceLearned_ = cancelling;
        askAnsweredAssignmentItself();
        return;
    }
    if (learning && errorCode == ServerErrorCode::NoPendingAssignment) {
        // The pushed assignment itself waits no more, and nothing but the approval sent, and
        // no cancel, could have closed it: the service took it, and the person is told so.
        fetchAgainBeforeDeciding_ = false;
        approvalMayHaveGone_ = false;
        if (cancelling) {
            forgetKeptOutcome();
            setRequestEnded(true);
            if (isViewLoaded()) ui::Keyboard::shared().endEditing(view(), true);
            QXUIUtil::showAlertWithTitle(
                std::nullopt,
                InterruptedApproval::ownCancelText(ApprovalEnding::Approved, signRequest().get(),
                                                   false)
                    .value_or(InterruptedApproval::kApprovedBeforeCancelText),
                names::alertTag::kIdentificationCancelled,
                std::static_pointer_cast<ui::AlertViewDelegate>(selfShared()));
            return;
        }
        gotoIdSuccessVC(0);
        return;
    }
    if (identificationType() == kType2ccPayload && !signRequest() && !learning &&
        errorCode == ServerErrorCode::NoPendingAssignment) {
        // The pushed request never came, and the service holds nothing of it to answer (it
        // was answered, or ended, elsewhere): the form takes no PIN, and the words' own button
        // closes the flow.
        nothingToAnswer_ = true;
        fetchAgainBeforeDeciding_ = false;
        clearPin();
        roadEnded();
        if (isViewLoaded()) ui::Keyboard::shared().endEditing(view(), true);
        QXUIUtil::showAlertWithTitle(std::nullopt,
                                     std::string(ErrorHandler::kNoPendingAssignmentText),
                                     names::alertTag::kIdentificationCancelled,
                                     std::static_pointer_cast<ui::AlertViewDelegate>(selfShared()));
        return;
    }
    if (errorCode == ServerErrorCode::AssignmentExpired) {
        // Nothing can answer the assignment any more, nor cancel it: a form left open would
        // only be refused again. The person is told that it expired, and the flow closes.
        fetchAgainBeforeDeciding_ = false;
        approvalMayHaveGone_ = false;
        cancelledFromCodeScreen_ = false;
        setRequestWithPinCode(false);
        clearPin();
        forgetKeptOutcome();
        setRequestExpired();
        roadEnded();
        if (isViewLoaded()) ui::Keyboard::shared().endEditing(view(), true);
        QXUIUtil::showAlertWithTitle(std::nullopt, std::string(kExpiredText),
                                     names::alertTag::kIdentificationExpired,
                                     std::static_pointer_cast<ui::AlertViewDelegate>(selfShared()));
        return;
    }
    if (learning && errorCode != ServerErrorCode::SequenceError &&
        errorCode != ServerErrorCode::UserNotFound) {
        // The look-up itself failed (an answer that could not be read, the service's
        // error): the approval may still have been taken, and nothing new goes on the
        // assignment before the service has said whether it waits.
        fetchAgainBeforeDeciding_ = true;
        approvalMayHaveGone_ = true;
        cancelledFromCodeScreen_ = false;
        enableUI();
        tellOutcomeNotKnown();
        return;
    }
    if (decisionUnread) {
        // The service may have taken the decision or never seen it, and the request in hand
        // ends with it while the assignment may still wait: the next decision or cancel goes
        // on the assignment fetched again, which tells which.
        fetchAgainBeforeDeciding_ = true;
        if (!assignmentIsCancelled_) {
            // An approval: the person hears first that nobody knows yet whether it was taken.
            approvalMayHaveGone_ = true;
            cancelledFromCodeScreen_ = false;
            enableUI();
            tellOutcomeNotKnown();
            return;
        }
    }
    // A wrong typed PIN ends the request: the next decision goes on the assignment
    // fetched again, whether or not the service kept its challenge.
    if (errorCode == ServerErrorCode::ClientSignatureVerificationFailed && requestWithPinCode())
        fetchAgainBeforeDeciding_ = true;
    switch (static_cast<ServerErrorCode>(errorCode)) {
        case ServerErrorCode::ClientSignatureVerificationFailed:
        case ServerErrorCode::SignatureRejected:
        case ServerErrorCode::SignatureRejectedToo:
        case ServerErrorCode::LocalFailure: {
            // The server's word after an approval that did not carry the typed PIN means the
            // device no longer counts; the screen's own "no assignment" never does.
            const bool ownReport = errorCode == kNoAssignmentCode;
            if (!requestWithPinCode() && !ownReport) handleReactivation();
            setRequestWithPinCode(false);
            wrongPinFeedback(
                ownReport ? std::optional<std::string>(ErrorHandler::kNoPendingAssignmentText)
                          : errorMsg);
            break;
        }
        case ServerErrorCode::TooManyPinRetries:
            // The refusal ended the request: with a new PIN, the assignment is fetched again.
            if (requestWithPinCode()) fetchAgainBeforeDeciding_ = true;
            showPinBlockedAlert();
            clearPin();
            break;
        case ServerErrorCode::SequenceError:
            handleReactivation();
            break;
        case ServerErrorCode::UserNotFound:
            // The service no longer knows the person: every answer, a cancel too, would meet
            // the same refusal. Only a new activation leads on, offered as the start offers it.
            clearPin();
            if (!ActivationEndedRoad::take())
                IdentificationBaseVC::responseError(error, errorMsg, errorCode);
            break;
        default:
            IdentificationBaseVC::responseError(error, errorMsg, errorCode);
            clearPin();
            break;
    }
    if (cancelledFromCodeScreen_) {
        // The cancellation did not go through: the holder may cancel again from the bar.
        cancelledFromCodeScreen_ = false;
        enableUI();
    }
    // The service refused the pushed request before it showed (answered or ended elsewhere):
    // the person has been told, and nothing here waits for an answer.
    if (identificationType() == kType2ccPayload && !signRequest()) roadEnded();
}

void IdentificationVC::wrongPinFeedback(const std::optional<std::string>& text) {
    identification_style::takeKeyboard(passcodeField());
    showErrorText(text.value_or(""));
    identification_style::afterDelay(
        shared_from_this(), kErrorFeedbackDelay, [](ui::ViewController& screen) {
            auto& self = static_cast<IdentificationVC&>(screen);
            QPointer<QXPasscodeField> field = self.passcodeField();
            if (!field) return;
            field->setDotColor(QXColors::qxRedColor());
            std::weak_ptr<ui::ViewController> weak = self.weak_from_this();
            if (!self.viewShaker()) return;
            self.viewShaker()->shakeWithDuration(kShakeSeconds, [weak, field] {
                if (!field) return;
                field->setDotColor(QXColors::qxBlueColor());
                if (auto alive = std::static_pointer_cast<IdentificationVC>(weak.lock())) {
                    alive->clearPin();
                } else {
                    field->setPasscode("");
                }
            });
        });
}

void IdentificationVC::requestFailed() {
    checkAfterSelfServiceEnded(false);
    // No connection: nothing is left busy, and the holder may try again or cancel. An
    // approval on its way may have reached the service, and the assignment's first fetch
    // is still to be had: both are taken up once the service answers again.
    const auto* inHand = assignmentRequest();
    // Some of the approval went out before its answer was lost: the service may have taken it.
    const bool approvalWentOut = !assignmentIsCancelled_ && inHand && inHand->isCommitting() &&
                                 inHand->lostCommitMayHaveGone();
    if (!assignmentIsCancelled_ &&
        ((inHand && inHand->isCommitting()) || std::exchange(learningOutcome_, false))) {
        outcomeUnknown_ = true;
        // Until the service says, the assignment is looked up before anything else goes on
        // it, whatever happens first (a cancel, a push).
        approvalMayHaveGone_ = true;
        fetchAgainBeforeDeciding_ = true;
        if (inHand && inHand->requestId2cc()) assignmentId_ = inHand->requestId2cc();
    }
    if (identificationType() == kType2ccPayload && !signRequest() && !fetchingAgain_)
        fetchFailed_ = true;
    answer().heard();
    fetchingAgain_ = false;
    cancelOnceLearned_ = false;
    dropPendingDecision();
    stopIndicator();
    if (busyView_) hideBusyView();
    cancelledFromCodeScreen_ = false;
    enableUI();
    if (approvalWentOut) {
        // Told as a network failure, the person could pay another way and pay twice: the
        // first words say that nobody knows yet, and "Prøv igjen" looks the assignment up.
        outcomeUnknown_ = false;
        tellOutcomeNotKnown();
        return;
    }
    QXUIUtil::showServiceControllerWithIdentifier(names::scene::kNoConnectionViewController);
}

void IdentificationVC::didPressCancelButton(ui::BarButtonItem*) {
    // Not heard while the flow still comes onto the screen or leaves it: it could not close
    // yet, and would stay over a request that no longer takes an answer. Once it is there,
    // the next press cancels.
    if (isInPresentationTransition()) {
        VAZLogger::info("A cancel came while the approval was still coming or going; ignored.");
        return;
    }
    processCancel2();
}

void IdentificationVC::processCancel2() {
    // A cancel behind a decision on its way would be refused, or would leave the person
    // believing the opposite of what the service records: it waits for the outcome. A push
    // deciding whether it ends the request goes first too.
    if (answerOnItsWay() || probingPush_) return;
    // The window has said that the request ended (it expired): nothing is left to cancel,
    // and the words' own button closes the flow.
    if (requestEnded()) return;
    // A cancel already under way (a push's, which keeps the screen until its reply) is the
    // one the service answers: a second would race it and tell the loser's answer.
    if (assignmentIsCancelled_) {
        VAZLogger::info("A cancel came while the assignment's cancel was under way; ignored.");
        return;
    }
    if (approvalMayHaveGone_ && !hasAssignmentRequest()) {
        // The approval whose answer was lost may have been taken: the flow stays until the
        // service says so, and a look-up that fails leaves it with the person, who is told.
        if (!fetchingAgain_) learnOutcome();
        if (fetchingAgain_) {
            learningOutcome_ = true;
            cancelOnceLearned_ = true;
            return;
        }
    }
    assignmentIsCancelled_ = true;
    if (assignmentCancelledListener()) assignmentCancelledListener()();
    // The flow closes at once; the cancel is heard without the screen, so that one the
    // service never confirms (no network, say) is still told, and so is an approval that the
    // service took before it. Told over whatever shows by then, the words name the request.
    // One the service refused still waits there: it is offered again rather than left to
    // expire unseen.
    const std::optional<std::string> payload =
        identificationType() == kType2ccPayload ? cc2RequestString() : std::nullopt;
    // They speak of this request: they stay over what shows until another request's screen
    // comes, and never stand over one.
    const auto tellUnconfirmed = [request = signRequest(), payload](ApprovalEnding ending) {
        const auto about = ui::Speaker::request(QXUIUtil::requestName(payload, request.get()));
        if (ending == ApprovalEnding::Expired) {
            QXUIUtil::showAlertWithTitle(std::nullopt, std::string(kExpiredText), about);
            return;
        }
        if (ending == ApprovalEnding::DeviceUnknown) {
            // Nothing here is answered any more: offered again it would only be refused.
            if (!ActivationEndedRoad::take())
                QXUIUtil::showAlertWithTitle(std::nullopt,
                                             std::string(QXUIUtil::kDeviceUnknownText), about);
            return;
        }
        // Offered again once the words are read (or gone unread with a request's screen
        // that came), so that they are read where they were said, not over the screens that
        // lead to its form (on a pad, the picker).
        const bool offered =
            ending == ApprovalEnding::NotCancelled && InterruptedApproval::canOfferAgain();
        const auto text = InterruptedApproval::ownCancelText(ending, request.get(), offered);
        if (!text) return;
        if (!offered) {
            QXUIUtil::showAlertWithTitle(std::nullopt, *text, about);
            return;
        }
        const auto offer = std::make_shared<OfferOnceRead>(payload);
        const auto alert = QXUIUtil::showAlertWithTitle(std::nullopt, *text, 0, offer, about);
        if (!alert) {
            offer->offer();
            return;
        }
        alert->whenTakenAway([offer] { offer->offer(); });
    };
    if (hasAssignmentRequest()) {
        std::shared_ptr<Assignment2ccRequest> inHand = passiveRequest();
        if (identificationType() == kType2ccPayload) inHand = cc2Request_;
        if (!InterruptedApproval::cancelWithoutScreen(
                inHand, tellUnconfirmed,
                {payload, KeptApprovalOutcomes::nameOf(signRequest().get()), false}))
            cancel2cc();
    } else if (fetchAgainBeforeDeciding_) {
        // A wrong PIN, or an approval whose reply could not be read, ended the request: the
        // assignment is fetched again and cancelled with the service. A fetch of the form's
        // own still on its way takes no decision with it now, and cancels nothing: its
        // answer may never come.
        dropPendingDecision();
        const auto answered = answeredAssignmentId();
        const auto manager = secureManager();
        if (answered && manager) {
            auto canceller = std::make_shared<AssignmentCanceller>(
                answered, tellUnconfirmed, std::exchange(approvalMayHaveGone_, false));
            // A cancel whose answer is lost too is kept as such: the cancel may have ended it.
            // Learnt later, it is told as the person's own cancel.
            canceller->keepOutcomeUnknown();
            canceller->ownCancel(KeptApprovalOutcomes::nameOf(signRequest().get()));
            if (identificationType() != kType2ccPayload)
                canceller->answersOverOwnChallenge(KeptApprovalOutcomes::ownChallengeOf(
                    lostAssignment_ ? lostAssignment_.get() : passiveRequest().get()));
            canceller->start(*manager, identificationType() == kType2ccPayload
                                           ? cc2RequestString()
                                           : std::optional<std::string>());
        }
    } else if (identificationType() == kType2ccPayload && !signRequest()) {
        // The pushed assignment never came (its fetch failed or its answer could not be
        // read): it still waits at the service, and the person's cancel fetches it to end it.
        const auto manager = secureManager();
        if (manager && payload)
            std::make_shared<AssignmentCanceller>(std::nullopt, tellUnconfirmed)
                ->start(*manager, payload);
    }
    dismissFlow();
}

void IdentificationVC::processCancel() {
    assignmentIsCancelled_ = true;
    showBusyView();
    if (hasAssignmentRequest() || (identificationType() == kTypePassive2cc && signRequest())) {
        cancelledFromCodeScreen_ = true;
        cancel2cc();
    } else {
        showCancel2ccResponse();
    }
}

void IdentificationVC::cancel2cc() {
    if (hasAssignmentRequest()) answer().sent();
    if (identificationType() == kType2ccPayload) {
        if (cc2Request_) cc2Request_->continueAsCancel2ccRequest();
    } else if (identificationType() == kTypePassive2cc) {
        if (!passiveRequest() && signRequest()) {
            setPassive2ccRequest(QXSPassive2ccRequest::initWithSignRequest(
                signRequest(), secureManager(),
                std::static_pointer_cast<QXSRequestDelegate>(selfShared())));
        }
        if (auto passive = passiveRequest()) passive->continueAsCancel2ccRequest();
    }
}

void IdentificationVC::showCancel2ccResponse() {
    identification_style::afterDelay(
        shared_from_this(), kCancelAnswerDelay, [](ui::ViewController& screen) {
            auto& self = static_cast<IdentificationVC&>(screen);
            self.hideBusyView();
            QXUIUtil::showAlertWithTitle(
                std::nullopt, std::string(kCancelledText),
                names::alertTag::kIdentificationCancelled,
                std::static_pointer_cast<ui::AlertViewDelegate>(self.selfShared()));
        });
}

void IdentificationVC::dismissFlow() {
    roadEnded();
    if (isViewLoaded()) ui::Keyboard::shared().endEditing(view(), true);
    if (auto navigation = navigationController()) {
        navigation->dismissViewController(true);
    } else {
        dismissViewController(true);
    }
}

void IdentificationVC::didPressForgetButton(ui::BarButtonItem*) {
    if (busyView_) hideBusyView();
    gotoSelfService();
}

void IdentificationVC::handleReactivation() {
    // The request waits for the holder in a file until enrolment is done; the holder is
    // removed only once they have read why.
    if (const auto request = signRequest()) request->persist(kParkedRequestFile);
    QXUIUtil::showAlertWithTitle(std::string(kConfirmIdentityTitle),
                                 std::string(kConfirmIdentityText),
                                 names::alertTag::kIdentificationConfirmIdentity,
                                 std::static_pointer_cast<ui::AlertViewDelegate>(selfShared()));
}

void IdentificationVC::startReactivation() {
    if (!UserManager::sharedManager()->deleteConcernedUserIfAny()) {
        // The holder stays: an enrolment beside the record kept would leave two, and the
        // request parked for it would wait for an enrolment that never comes. The screen
        // stays with its "Avbryt".
        LocalStorage::deleteFile(kParkedRequestFile);
        QXUIUtil::showAlertWithTitle(std::nullopt, std::string(QXUIUtil::kRemovalFailedText),
                                     ui::Speaker::screen(*this));
        return;
    }

    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
    auto enrolment = storyboard ? storyboard->instantiateInitialViewController() : nullptr;
    if (!enrolment) {
        VAZLogger::error("The enrolment screens cannot be made.");
        return;
    }
    std::shared_ptr<ui::ViewController> top = enrolment;
    if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(enrolment))
        top = navigation->topViewController();
    if (auto step = std::dynamic_pointer_cast<QXBaseActivationVC>(top)) {
        if (const auto request = signRequest()) {
            step->setMerchantID(request->merchant);
            step->setSkinID(request->merchantSkin);
        }
    }
    presentViewController(enrolment, true);
}

void IdentificationVC::alertButtonClicked(ui::AlertView& alert, int index) {
    switch (alert.tag()) {
        case names::alertTag::kIdentificationConfirmIdentity:
            startReactivation();
            break;
        case names::alertTag::kIdentificationCancelled:
        case names::alertTag::kIdentificationExpired:
            dismissFlow();
            break;
        case names::alertTag::kIdentificationNotCancelled:
            leaveBlockedPerson();
            break;
        case names::alertTag::kIdentificationOutcomeNotKnown:
            if (index == 1) learnOutcome();
            break;
        default:
            IdentificationBaseVC::alertButtonClicked(alert, index);
            break;
    }
}

void IdentificationVC::showBusyView() {
    disableUI();
    if (!busyView_) {
        for (QObject* object : ui::Nib::loadNibNamed(names::nib::kBusyView, this)) {
            if (auto* busy = qobject_cast<QWidget*>(object)) {
                busyView_ = busy;
                break;
            }
        }
    }
    if (!busyView_ || !view()) return;
    busyView_->setGeometry(view()->rect());
    ui::addSubview(view(), busyView_);
}

void IdentificationVC::hideBusyView() {
    enableUI();
    if (busyView_) {
        ui::removeFromSuperview(busyView_);
        busyView_ = nullptr;
    }
}

void IdentificationVC::disableUI() {
    if (actionButton()) actionButton()->setEnabled(false);
    if (forgetButton_) forgetButton_->setEnabled(false);
    if (cancelButton_) cancelButton_->setEnabled(false);
}

void IdentificationVC::enableUI() {
    if (actionButton()) actionButton()->setEnabled(true);
    if (forgetButton_) forgetButton_->setEnabled(true);
    if (cancelButton_) cancelButton_->setEnabled(!answerOnItsWay());
}
