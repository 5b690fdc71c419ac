#include "InterruptedApproval.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <tuple>
#include <utility>

#include "Assignment2ccRequest.h"
#include "IdentificationBaseVC.h"
#include "IdentificationVC.h"
#include "JsonOwner.h"
#include "KeptApprovalOutcomes.h"
#include "NavigationController.h"
#include "QXS2ccRequest.h"
#include "QXSDaruIdentityRequest.h"
#include "QXSDaruIdentityRequestCallback.h"
#include "QXSDazodozSecureManager.h"
#include "QXSignRequest.h"
#include "QXSignRequestVC.h"
#include "QXUIUtil.h"
#include "RequestNews.h"
#include "ReturnAddress.h"
#include "ServerErrorCode.h"
#include "URLOpener.h"
#include "VAZLogger.h"

namespace {

// The text under `key` of a calling app's answer as a success hands it on.
std::optional<std::string> answeredText(const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (!cJSON_IsString(item) || !item->valuestring) return std::nullopt;
    return std::string(item->valuestring);
}

// What the identification service holds for the caller of a request it says was answered
// before, handed on as the approval's own answer, or the cancel, would have been: an
// approved app's answer to the return address the service confirms, anything else opened
// in the request's browser.
void handAnsweredOn(const std::string& answer, bool approved, bool fromApp,
                    const std::optional<std::string>& returnAddress,
                    const std::optional<std::string>& userAgent) {
    if (approved && fromApp) {
        const Json parsed = parseJson(answer);
        const auto pe = parsed ? answeredText(parsed.get(), "PE") : std::nullopt;
        const auto held = ReturnAddress::confirmedAddress(
            parsed ? answeredText(parsed.get(), "address") : std::nullopt, returnAddress);
        const auto address = pe ? ReturnAddress::answerAddress(held, *pe) : std::nullopt;
        if (!address || !URLOpener::initWithURLString(*address, userAgent).openURL())
            VAZLogger::error("The answer cannot be given to the calling app.");
        return;
    }
    // Of a request whose screen has gone: said over what shows, never over another
    // request's screen.
    if (!QXUIUtil::openURLOrTell(answer, userAgent, false, ui::Speaker::request({})))
        VAZLogger::error("The request's address did not open.");
}

// Hears the cancel of a web page's or another app's request whose screen has gone, and
// tells its outcome once. A cancel whose answer was lost is sent again later, and the
// service's refusal of that one says that the request is over there: the only answer this
// device sent it was the cancel, unless an approval whose answer was lost went before.
class LoggedCancel : public QXSDaruIdentityRequestCallback {
  public:
    struct Sent {
        std::optional<std::string> policyId;
        std::optional<std::string> responseUrl;
        std::optional<std::string> userAgent;
        // Whose request it is, and its id at the service: what is kept of it goes by both.
        std::optional<std::string> person;
        std::optional<std::string> requestId;
        // Another app's request, and the return address its link named.
        bool fromApp = false;
        std::optional<std::string> returnAddress;
        bool approvalMayHaveGone = false;
    };

    LoggedCancel(Sent sent, InterruptedApproval::Then then)
        : sent_(std::move(sent)), then_(std::move(then)) {}

    static void send(QXSDazodozSecureManager& manager, const Sent& sent,
                     InterruptedApproval::Then then) {
        manager.cancelDaruIdentityWithPolicyId(
            sent.policyId, sent.responseUrl, sent.userAgent,
            std::make_shared<LoggedCancel>(sent, std::move(then)));
    }

    void daruIdentityRequestSuccess(const std::string&) override {
        VAZLogger::error("The interrupted request was answered instead of cancelled.");
        learnt();
        then_(ApprovalEnding::NotCancelled);
    }
    void daruIdentityRequestFailure(const std::optional<std::string>& message,
                                    const std::optional<std::string>&,
                                    std::int32_t errorCode) override {
        if (message == QXSDaruIdentityRequest::kCancelledText) {
            VAZLogger::info("The interrupted request was cancelled with the service.");
            learnt();
            then_(ApprovalEnding::Cancelled);
            return;
        }
        VAZLogger::error("The interrupted request could not be cancelled: %s",
                         message.value_or("(no text)").c_str());
        if (message == QXSDaruIdentityRequest::kNetworkFailureText ||
            message == QXSDaruIdentityRequest::kCancelAnswerLostText) {
            // Kept on the disk as it went: looked up again at its person's home, by its
            // cancel sent again, and told then.
            then_(ApprovalEnding::CancelUnconfirmed);
            return;
        }
        learnt();
        then_(errorCode == kPageRefusal && sent_.approvalMayHaveGone
                  ? ApprovalEnding::OutcomeUnknown
                  : ApprovalEnding::NotCancelled);
    }
    void daruIdentityRequestAnswered(const AnsweredRequest& answered) override {
        // Answered before: by the approval whose answer was lost, or by a cancel. Its caller
        // gets what the service holds, and the person hears which.
        VAZLogger::info("The interrupted request had been answered before: %s.",
                        answered.approved ? "approved" : "cancelled");
        if (answered.answer)
            handAnsweredOn(*answered.answer, answered.approved, sent_.fromApp, sent_.returnAddress,
                           sent_.userAgent);
        learnt();
        then_(answered.approved ? ApprovalEnding::Approved : ApprovalEnding::Cancelled);
    }
    void daruIdentityRequestEstablishNewSMSSession() override {
        VAZLogger::error("The interrupted request could not be cancelled: a new SMS session.");
        learnt();
        then_(ApprovalEnding::NotCancelled);
    }

  private:
    // The identification service's own page refusing the request, without a code.
    static constexpr std::int32_t kPageRefusal = 0;

    // The service has said what became of the request: what was kept of it is told here,
    // and asked no more.
    void learnt() const {
        if (sent_.person && sent_.requestId)
            KeptApprovalOutcomes::forget(*sent_.person, *sent_.requestId);
    }

    const Sent sent_;
    const InterruptedApproval::Then then_;
};

// Hears the cancel of an assignment whose screen has gone. It keeps itself until the
// cancel's commit has ended, and tells its outcome once.
class ReportedCancel : public QXSRequestDelegate,
                       public std::enable_shared_from_this<ReportedCancel> {
  public:
    ReportedCancel(std::shared_ptr<Assignment2ccRequest> request, InterruptedApproval::Then then,
                   InterruptedApproval::CancelKept kept)
        : request_(std::move(request)),
          then_(std::move(then)),
          kept_(std::move(kept)),
          person_(KeptApprovalOutcomes::currentPerson()) {}

    void start() {
        self_ = shared_from_this();
        request_->setDelegate(std::static_pointer_cast<QXSRequestDelegate>(self_));
        // An assignment still on its way is cancelled once it has come.
        if (!request_->isEstablishing()) cancel();
    }

    // After an approval whose answer was lost: the cancel goes over the same challenge.
    bool startAfterLostAnswer() {
        self_ = shared_from_this();
        request_->setDelegate(std::static_pointer_cast<QXSRequestDelegate>(self_));
        approvalMayHaveGone_ = true;
        keepAsItGoes();
        if (request_->cancelAfterLostCommit()) return true;
        request_->setDelegate({});
        self_.reset();
        return false;
    }

    void requestCallBack(const std::shared_ptr<VazaMsg>&) override {}
    void established2CCRequest(const std::shared_ptr<QXSRequest>&,
                               const std::shared_ptr<QXSignRequest>&) override {
        cancel();
    }
    void passive2ccRequest(const std::shared_ptr<QXSRequest>&,
                           const std::shared_ptr<QXSignRequest>&) override {
        cancel();
    }
    void responseError(const std::optional<std::string>& error, const std::optional<std::string>&,
                       std::int32_t errorCode) override {
        const bool cancelSent = request_->isCommitting();
        // An answer that could not be read may have come after the service took the cancel.
        if (error == Assignment2ccRequest::kUnreadableReplyError) {
            VAZLogger::error("The interrupted assignment's %s had an answer that cannot be read.",
                             cancelSent ? "cancel" : "fetch");
            tell(cancelSent ? ApprovalEnding::CancelUnconfirmed : ApprovalEnding::NotCancelled);
            return;
        }
        // Run out at the service, fetched or cancelled: nothing can end it any more.
        if (errorCode == ServerErrorCode::AssignmentExpired) {
            VAZLogger::info("The interrupted assignment has expired.");
            tell(ApprovalEnding::Expired);
            return;
        }
        if (errorCode == ServerErrorCode::UserNotFound) {
            VAZLogger::info("The interrupted assignment's holder is no longer known there.");
            tell(ApprovalEnding::DeviceUnknown);
            return;
        }
        // Fetched for the cancel and no longer waiting: something else ended it.
        if (!cancelSent && errorCode == ServerErrorCode::NoPendingAssignment) {
            VAZLogger::info("The interrupted assignment no longer waits: code %d.", errorCode);
            tell(ApprovalEnding::Nothing);
            return;
        }
        if (approvalMayHaveGone_) {
            // Nothing but the approval whose answer was lost could have ended it since,
            // unless a cancel before this one may have; any other refusal leaves unknown
            // whether that approval was taken.
            VAZLogger::info("The interrupted assignment's cancel was refused: code %d.", errorCode);
            tell(errorCode == ServerErrorCode::NoPendingAssignment && !earlierCancelMayHaveGone_
                     ? ApprovalEnding::Approved
                     : ApprovalEnding::CancelUnconfirmed);
            return;
        }
        VAZLogger::error("The interrupted assignment could not be cancelled: code %d.", errorCode);
        tell(ApprovalEnding::NotCancelled);
    }
    void requestFailed() override {
        // Lost on the fetch, nothing was cancelled; lost on the cancel, nobody knows.
        const bool cancelSent = request_->isCommitting();
        VAZLogger::error(cancelSent ? "The interrupted assignment's cancel had no answer."
                                    : "The interrupted assignment's fetch had no answer.");
        tell(cancelSent ? ApprovalEnding::CancelUnconfirmed : ApprovalEnding::NotCancelled);
    }
    bool implementsRequestFailed() const override { return true; }
    void finished2ccSignRequest(const std::shared_ptr<QXSRequest>&) override {
        VAZLogger::info("The interrupted assignment was cancelled with the service.");
        tell(ApprovalEnding::Cancelled);
    }
    bool implementsFinished2ccSignRequest() const override { return true; }
    void requestFinished() override {
        // A request that held the queue leaves it as its commit starts: that end is not
        // the commit's.
        if (request_->awaitsDecision() || request_->isCommitting()) return;
        tell(ApprovalEnding::NotCancelled);
        const auto ending = std::move(self_);
    }

  private:
    void cancel() {
        keepAsItGoes();
        request_->continueAsCancel2ccRequest();
    }

    // Kept on the disk from the moment the cancel goes until its answer has come: one whose
    // answer is lost is looked up at its person's home, also after the window closed, and
    // told in the words of what ended it. An approval of it kept before stays kept as
    // that, with the cancel that may now go beside it.
    void keepAsItGoes() {
        const auto& id = request_->requestId2cc();
        if (!person_ || !id || (kept_.payload.value_or("").empty() && !request_->assignmentJson()))
            return;
        auto kept = KeptApprovalOutcomes::find(*person_, *id);
        if (kept) {
            earlierCancelMayHaveGone_ = kept->cancelMayHaveGone;
        } else {
            kept.emplace();
            kept->person = *person_;
            kept->requestId = *id;
            kept->name = kept_.name;
        }
        if (kept_.payload && !kept_.payload->empty()) {
            kept->kind = KeptApprovalOutcomes::Kind::Pushed;
            kept->payload = *kept_.payload;
        } else {
            kept->kind = KeptApprovalOutcomes::Kind::Fetched;
            kept->ownChallenge = KeptApprovalOutcomes::ownChallengeOf(request_.get());
        }
        if (const auto& request = request_->signRequest())
            kept->name = KeptApprovalOutcomes::nameOf(request.get());
        kept->cancelMayHaveGone = true;
        kept->endWhenWaiting = true;
        kept->byPush = kept_.byPush;
        KeptApprovalOutcomes::keep(*kept);
        keptId_ = id;
    }

    void tell(ApprovalEnding ending) {
        if (told_) return;
        told_ = true;
        // Heard: what was kept of it goes, unless nothing says what became of it.
        if (ending != ApprovalEnding::CancelUnconfirmed && person_ && keptId_)
            KeptApprovalOutcomes::forget(*person_, *keptId_);
        then_(ending);
    }

    const std::shared_ptr<Assignment2ccRequest> request_;
    const InterruptedApproval::Then then_;
    const InterruptedApproval::CancelKept kept_;
    const std::optional<std::string> person_;
    std::optional<std::string> keptId_;
    bool told_ = false;
    // An approval went before this cancel, and its answer never came.
    bool approvalMayHaveGone_ = false;
    // A cancel went before this one, and its answer never came.
    bool earlierCancelMayHaveGone_ = false;
    std::shared_ptr<ReportedCancel> self_;
};

// Looks up a web page's or another app's request whose approval's outcome was kept unknown,
// once its screen has gone: its cancel is sent, as a lost cancel's is asked again. The
// service either cancels the request, which its approval then had not answered (the shop
// hears the cancel), or refuses it as answered before, saying how and with the answer its
// caller is to have, which is handed on. It keeps itself until told, and tells once.
class ServiceLookUp : public QXSDaruIdentityRequestCallback,
                      public std::enable_shared_from_this<ServiceLookUp> {
  public:
    ServiceLookUp(KeptApprovalOutcomes::Outcome kept, InterruptedApproval::ThenTold then)
        : kept_(std::move(kept)),
          then_(std::move(then)),
          ended_(InterruptedApproval::endedOf(kept_)) {}

    void start(QXSDazodozSecureManager& manager) {
        const auto& service = kept_.service;
        // The request's session is the device's only claim on it at the service: without
        // it nothing can be learnt, and nothing ever will.
        if (!service || !service->session ||
            !QXSignRequest::restoreSessionCookie(*service->session, service->answerAddress)) {
            VAZLogger::error("A kept request cannot be looked up: its session is not at hand.");
            tell(ApprovalEnding::OutcomeUnknown);
            return;
        }
        self_ = shared_from_this();
        manager.cancelDaruIdentityWithPolicyId(service->policyId, service->answerAddress,
                                               service->userAgent, self_);
    }

    void daruIdentityRequestSuccess(const std::string&) override {
        VAZLogger::error("A kept request's look-up was answered as an approval.");
        tell(ApprovalEnding::OutcomeUnknown);
    }
    void daruIdentityRequestFailure(const std::optional<std::string>& message,
                                    const std::optional<std::string>&,
                                    std::int32_t errorCode) override {
        if (message == QXSDaruIdentityRequest::kCancelledText) {
            // Still waiting, so its approval had not been taken: now cancelled, which the
            // request's completion address has been given.
            VAZLogger::info("A kept request still waited, and its look-up cancelled it.");
            tell(ApprovalEnding::Cancelled);
            return;
        }
        if (errorCode == ServerErrorCode::LocalFailure) {
            VAZLogger::error("A kept request's look-up had no answer.");
            tell(ApprovalEnding::CancelUnconfirmed);
            return;
        }
        // The service's page says nothing of how it was answered (it does not know the
        // request, or its session): nothing tells.
        VAZLogger::error("A kept request's look-up was refused without its outcome.");
        tell(ApprovalEnding::OutcomeUnknown);
    }
    void daruIdentityRequestRefused(std::int32_t errorCode, const std::optional<std::string>&,
                                    const std::optional<std::string>&) override {
        tell(errorCode == ServerErrorCode::UserNotFound ? ApprovalEnding::DeviceUnknown
                                                        : ApprovalEnding::OutcomeUnknown);
    }
    void daruIdentityRequestAnswered(const AnsweredRequest& answered) override {
        if (answered.answer) {
            const auto& service = *kept_.service;
            handAnsweredOn(*answered.answer, answered.approved,
                           kept_.kind == KeptApprovalOutcomes::Kind::OtherApp,
                           service.returnAddress, service.userAgent);
        }
        VAZLogger::info("A kept request had been answered: %s.",
                        answered.approved ? "approved" : "cancelled");
        tell(answered.approved ? ApprovalEnding::Approved : ApprovalEnding::Cancelled);
    }
    void daruIdentityRequestEstablishNewSMSSession() override {
        tell(ApprovalEnding::OutcomeUnknown);
    }

  private:
    void tell(ApprovalEnding ending) {
        if (told_) return;
        told_ = true;
        const auto keep = std::move(self_);
        then_(ending, ended_);
    }

    const KeptApprovalOutcomes::Outcome kept_;
    const InterruptedApproval::ThenTold then_;
    InterruptedApproval::EndedRequest ended_;
    bool told_ = false;
    std::shared_ptr<ServiceLookUp> self_;
};

// Fetches a pushed payload to learn which assignment it names, for an approval the person
// fetched themselves. It keeps itself until its fetch has ended, and decides once.
class PushedAgainProbe : public QXSRequestDelegate,
                         public std::enable_shared_from_this<PushedAgainProbe> {
  public:
    PushedAgainProbe(std::optional<std::string> heldId, std::function<void()> otherwise,
                     InterruptedApproval::Then then)
        : heldId_(std::move(heldId)), otherwise_(std::move(otherwise)), then_(std::move(then)) {}

    void start(QXSDazodozSecureManager& manager, const std::string& payload) {
        self_ = shared_from_this();
        request_ = manager.create2ccRequestWithData(
            payload, std::static_pointer_cast<QXSRequestDelegate>(self_));
        if (!request_) {
            decide(false);
            return;
        }
        // A push arriving meanwhile drops the fetches it makes stale: this one decides the
        // fate of the approval held, and must be heard.
        request_->keepWhenDropped();
    }

    void requestCallBack(const std::shared_ptr<VazaMsg>&) override {}
    void established2CCRequest(const std::shared_ptr<QXSRequest>& request,
                               const std::shared_ptr<QXSignRequest>&) override {
        const auto* fetched = dynamic_cast<const Assignment2ccRequest*>(request.get());
        decide(fetched && heldId_ && fetched->requestId2cc() == heldId_);
    }
    void responseError(const std::optional<std::string>&, const std::optional<std::string>&,
                       std::int32_t) override {
        decide(false);
    }
    void requestFailed() override { decide(false); }
    bool implementsRequestFailed() const override { return true; }
    void requestFinished() override { decide(false); }

  private:
    void decide(bool same) {
        if (decided_) return;
        decided_ = true;
        const auto keep = std::move(self_);
        if (same) {
            VAZLogger::info("The push names the assignment the person fetched: not cancelled.");
            then_(ApprovalEnding::Nothing);
        } else {
            otherwise_();
        }
    }

    const std::optional<std::string> heldId_;
    const std::function<void()> otherwise_;
    const InterruptedApproval::Then then_;
    bool decided_ = false;
    std::shared_ptr<QXS2ccRequest> request_;
    std::shared_ptr<PushedAgainProbe> self_;
};

// What a screen of the chain holds: the screen itself, or those of a navigation controller.
std::vector<std::shared_ptr<ui::ViewController>> screensOf(
    const std::shared_ptr<ui::ViewController>& screen) {
    if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(screen))
        return navigation->viewControllers();
    return {screen};
}

InterruptedApproval::OfferAgain& offerAgainHook() {
    static InterruptedApproval::OfferAgain offer;
    return offer;
}

}  // namespace

void InterruptedApproval::setOfferAgain(OfferAgain offer) {
    offerAgainHook() = std::move(offer);
}

bool InterruptedApproval::canOfferAgain() {
    return static_cast<bool>(offerAgainHook());
}

bool InterruptedApproval::offerAgain(const std::optional<std::string>& payload) {
    if (!offerAgainHook()) return false;
    offerAgainHook()(payload);
    return true;
}

std::optional<std::string> InterruptedApproval::ownCancelText(ApprovalEnding ending,
                                                              const QXSignRequest* request,
                                                              bool offeredAgain) {
    // Named as the form's banner names it: its text, and a payment's amount.
    const bool payment =
        request && (request->type == QXS2ccRequest::kTypePayment || request->amount != 0);
    const std::string text = request && request->text && !request->text->empty()
                                 ? " «" + *request->text + "»"
                                 : std::string();
    const std::string name =
        payment ? "betalingen" + text + " på " +
                      QXUIUtil::formatAmount(request->amount, request->currency.value_or("NOK"))
                : "forespørselen" + (text.empty() ? std::string(" du holdt på med") : text);
    // The name starts with an ASCII letter.
    const std::string sentence =
        static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))) + name.substr(1);
    switch (ending) {
        case ApprovalEnding::NotCancelled:
            return sentence + " kunne ikke avbrytes." +
                   (offeredAgain ? " Den åpnes igjen, så du kan svare på den." : "");
        case ApprovalEnding::CancelUnconfirmed:
            return "Vi fikk ikke bekreftet at " + name + " ble avbrutt.";
        case ApprovalEnding::Approved:
            return sentence + " ble godkjent før den kunne avbrytes.";
        default:
            return std::nullopt;
    }
}

std::optional<std::string> InterruptedApproval::learntOutcomeText(ApprovalEnding ending,
                                                                  const EndedRequest& ended) {
    const KeptApprovalOutcomes::Name named =
        ended.request ? KeptApprovalOutcomes::nameOf(ended.request.get()) : ended.name;
    const std::string text = named.text ? " «" + *named.text + "»" : std::string();
    const std::string name =
        named.payment ? "Betalingen" + text + " på " +
                            QXUIUtil::formatAmount(named.amount, named.currency.value_or("NOK"))
                      : "Forespørselen" + (text.empty() ? std::string(" du holdt på med") : text);
    const bool service = ended.kind == KeptApprovalOutcomes::Kind::WebPage ||
                         ended.kind == KeptApprovalOutcomes::Kind::OtherApp;
    if (ended.endedByPush) {
        // Without a name these are the push's own plain words.
        switch (ending) {
            case ApprovalEnding::Approved:
                return name + " ble godkjent før det nye oppdraget kom inn.";
            case ApprovalEnding::Cancelled:
                return name + " ble avbrutt fordi et nytt oppdrag kom inn.";
            default:
                return std::nullopt;
        }
    }
    switch (ending) {
        case ApprovalEnding::Approved:
            return name +
                   (ended.ownCancel ? " ble godkjent før den kunne avbrytes." : " ble godkjent.");
        case ApprovalEnding::StillWaits:
            return name + " ble ikke godkjent. Den åpnes igjen, så du kan svare på den.";
        case ApprovalEnding::Expired:
            return name + " ble ikke godkjent før den utløp.";
        case ApprovalEnding::Cancelled:
            // An approval whose answer was lost, found still waiting by a look-up that could
            // only ask by cancelling it (a web page's or another app's request, or an
            // assignment that is no longer the holder's pending one): the shop hears the
            // cancel, and the person starts again there. A cancel is told as that.
            return (ended.wasApproval || (service && !ended.ownCancel))
                       ? name +
                             " ble ikke godkjent, og den er nå avbrutt. Start på nytt fra "
                             "butikken."
                       : name + " ble avbrutt.";
        default:
            return std::nullopt;
    }
}

std::string InterruptedApproval::unknownOutcomeText(const EndedRequest& ended) {
    const KeptApprovalOutcomes::Name named =
        ended.request ? KeptApprovalOutcomes::nameOf(ended.request.get()) : ended.name;
    const std::string text = named.text ? " «" + *named.text + "»" : std::string();
    const std::string name =
        named.payment ? "betalingen" + text + " på " +
                            QXUIUtil::formatAmount(named.amount, named.currency.value_or("NOK"))
                      : "forespørselen" + (text.empty() ? std::string(" du holdt på med") : text);
    return "Vi fikk ikke bekreftet om " + name +
           " ble godkjent. Sjekk hos butikken før du prøver igjen.";
}

const char* InterruptedApproval::unconfirmedCancelText(ApprovalEnding ending) {
    switch (ending) {
        case ApprovalEnding::NotCancelled:
            return kNotCancelledText;
        case ApprovalEnding::CancelUnconfirmed:
            return kCancelUnconfirmedText;
        default:
            return nullptr;
    }
}

namespace {

// What a screen of the chain holds of its request, read as its ending is told: a pushed
// request that was still on its way when the push came may have come meanwhile.
InterruptedApproval::EndedRequest endedRequestOf(
    const std::shared_ptr<ui::ViewController>& screen) {
    InterruptedApproval::EndedRequest ended;
    if (auto identification = std::dynamic_pointer_cast<IdentificationBaseVC>(screen)) {
        ended.request = identification->signRequest();
        if (identification->identificationType() == IdentificationBaseVC::kType2ccPayload)
            ended.payload = identification->cc2RequestString();
    } else if (auto approval = std::dynamic_pointer_cast<QXSignRequestVC>(screen)) {
        ended.request = approval->signRequest();
        ended.payload = approval->cc2RequestString();
    }
    return ended;
}

}  // namespace

void InterruptedApproval::endOpenApprovals(
    const std::vector<std::shared_ptr<ui::ViewController>>& chain, const std::string& newPayload,
    ThenTold then) {
    struct Tally {
        int open = 1;
        ApprovalEnding told = ApprovalEnding::Nothing;
        EndedRequest toldOf;
        ThenTold then;
    };
    auto tally = std::make_shared<Tally>();
    tally->then = std::move(then);
    const auto oneOf = [tally](const std::shared_ptr<ui::ViewController>& screen) -> Then {
        // Known as the push came, should the screen go before its ending is told.
        EndedRequest known = screen ? endedRequestOf(screen) : EndedRequest{};
        std::weak_ptr<ui::ViewController> weak = screen;
        return [tally, weak, known = std::move(known)](ApprovalEnding ending) {
            if (ending > tally->told) {
                tally->told = ending;
                EndedRequest now = known;
                if (const auto screen = weak.lock()) now = endedRequestOf(screen);
                if (!now.request) now.request = known.request;
                if (!now.payload) now.payload = known.payload;
                tally->toldOf = std::move(now);
            }
            if (--tally->open == 0) tally->then(tally->told, tally->toldOf);
        };
    };
    for (const auto& presented : chain) {
        for (const auto& screen : screensOf(presented)) {
            if (auto identification = std::dynamic_pointer_cast<IdentificationBaseVC>(screen)) {
                ++tally->open;
                identification->endForNewRequest(newPayload, oneOf(screen));
            } else if (auto approval = std::dynamic_pointer_cast<QXSignRequestVC>(screen)) {
                ++tally->open;
                approval->endForNewRequest(newPayload, oneOf(screen));
            }
        }
    }
    oneOf(nullptr)(ApprovalEnding::Nothing);
}

InterruptedApproval::EndedRequest InterruptedApproval::endedOf(
    const KeptApprovalOutcomes::Outcome& kept) {
    EndedRequest ended;
    if (kept.kind == KeptApprovalOutcomes::Kind::Pushed) ended.payload = kept.payload;
    ended.endedByPush = kept.byPush;
    ended.ownCancel = !kept.byPush && kept.endWhenWaiting;
    ended.wasApproval = !kept.endWhenWaiting;
    ended.kind = kept.kind;
    ended.name = kept.name;
    return ended;
}

namespace {

using Learnt = KeptApprovalOutcomes::Outcome::Learnt;

std::optional<ApprovalEnding> endingOf(const std::optional<Learnt>& learnt) {
    if (!learnt) return std::nullopt;
    switch (*learnt) {
        case Learnt::Approved:
            return ApprovalEnding::Approved;
        case Learnt::Cancelled:
            return ApprovalEnding::Cancelled;
        case Learnt::Expired:
            return ApprovalEnding::Expired;
        case Learnt::Unknown:
            return ApprovalEnding::OutcomeUnknown;
    }
    return std::nullopt;
}

std::optional<Learnt> learntOf(ApprovalEnding ending) {
    switch (ending) {
        case ApprovalEnding::Approved:
            return Learnt::Approved;
        case ApprovalEnding::Cancelled:
            return Learnt::Cancelled;
        case ApprovalEnding::Expired:
            return Learnt::Expired;
        case ApprovalEnding::OutcomeUnknown:
            return Learnt::Unknown;
        default:
            // Still waiting, or not known yet: asked again, which changes nothing.
            return std::nullopt;
    }
}

// A final outcome learnt of the keeping `version` of a request is written into its record
// until told; the keeping it is told of then. A keeping renewed meanwhile is left alone.
std::uint64_t keepLearnt(const std::string& person, const std::string& requestId,
                         std::uint64_t version, ApprovalEnding ending) {
    const auto learnt = learntOf(ending);
    auto kept = KeptApprovalOutcomes::find(person, requestId);
    if (!learnt || !kept || kept->version != version || kept->learnt == learnt) return version;
    kept->learnt = learnt;
    KeptApprovalOutcomes::keep(*kept);
    const auto now = KeptApprovalOutcomes::find(person, requestId);
    return now ? now->version : version;
}

}  // namespace

namespace {

// The kept requests whose look-up is on its way, by person and id: asked once at a time.
std::set<std::pair<std::string, std::string>>& requestsAsked() {
    static std::set<std::pair<std::string, std::string>> asked;
    return asked;
}

}  // namespace

bool InterruptedApproval::outcomesUnknown(const std::string& person) {
    return !KeptApprovalOutcomes::of(person).empty();
}

void InterruptedApproval::lookUpUnknownOutcomes(QXSDazodozSecureManager& manager,
                                                const std::string& person, const ThenTold& then) {
    // A request opens only under its holder's keys: the caller asks for the person whose
    // keys the device uses now, at their home. Each stays on the disk until the service has
    // said what became of it and the person has been told.
    if (KeptApprovalOutcomes::currentPerson() != person) return;
    for (const auto& outcome : KeptApprovalOutcomes::of(person)) {
        if (!requestsAsked().insert({person, outcome.requestId}).second) continue;
        const ThenTold told = [then, person, requestId = outcome.requestId,
                               version = outcome.version](ApprovalEnding ending,
                                                          const EndedRequest& ended) {
            VAZLogger::info("A request whose outcome was kept unknown was looked up: %d.",
                            static_cast<int>(ending));
            // Still not known: kept as it is now, and asked again later. Learnt, it stays
            // kept, and not asked again, until it has been told.
            if (ending == ApprovalEnding::CancelUnconfirmed)
                requestsAsked().erase({person, requestId});
            EndedRequest learnt = ended;
            learnt.person = person;
            learnt.requestId = requestId;
            learnt.keptVersion = keepLearnt(person, requestId, version, ending);
            // Still waiting, or a cancel refused: what the service says of the request from
            // now on (it is shown, answered, cancelled) makes this out of date.
            if (!learntOf(ending)) learnt.newsCount = RequestNews::count(requestId);
            then(ending, learnt);
        };
        // Learnt before and not told yet (the window closed first): told as learnt, since
        // the look-up that learnt it may have ended the request, and cannot be made again.
        if (const auto ending = endingOf(outcome.learnt)) {
            told(*ending, endedOf(outcome));
            continue;
        }
        if (outcome.kind == KeptApprovalOutcomes::Kind::WebPage ||
            outcome.kind == KeptApprovalOutcomes::Kind::OtherApp) {
            std::make_shared<ServiceLookUp>(outcome, told)->start(manager);
        } else {
            IdentificationVC::lookUpKept(manager, outcome, told);
        }
    }
}

namespace {

// The kept requests, with which keeping of each, that were waiting when their person said
// "Nei" to the start's offer of them; this run only.
std::set<std::tuple<std::string, std::string, std::uint64_t>>& declinedKeepings() {
    static std::set<std::tuple<std::string, std::string, std::uint64_t>> declined;
    return declined;
}

}  // namespace

void InterruptedApproval::waitingDeclined(const std::optional<std::string>& requestId) {
    const auto person = KeptApprovalOutcomes::currentPerson();
    if (!person || !requestId) return;
    // "Nei" answers the assignment offered, and no other kept beside it.
    if (const auto kept = KeptApprovalOutcomes::find(*person, *requestId))
        declinedKeepings().insert({*person, *requestId, kept->version});
}

bool InterruptedApproval::declinedWhileWaiting(const EndedRequest& ended) {
    return ended.person && ended.requestId &&
           declinedKeepings().contains({*ended.person, *ended.requestId, ended.keptVersion});
}

bool InterruptedApproval::stillToTell(const EndedRequest& ended) {
    if (!ended.requestId || !ended.person) return true;
    const auto kept = KeptApprovalOutcomes::find(*ended.person, *ended.requestId);
    return kept && kept->version == ended.keptVersion &&
           (!ended.newsCount || RequestNews::count(*ended.requestId) == *ended.newsCount);
}

void InterruptedApproval::told(const EndedRequest& ended) {
    if (!ended.requestId || !ended.person) return;
    requestsAsked().erase({*ended.person, *ended.requestId});
    const auto kept = KeptApprovalOutcomes::find(*ended.person, *ended.requestId);
    // A newer keeping of the request (an answer gone since) stays to be heard.
    if (kept && kept->version == ended.keptVersion)
        KeptApprovalOutcomes::forget(*ended.person, *ended.requestId);
}

void InterruptedApproval::resetForTesting() {
    declinedKeepings().clear();
    requestsAsked().clear();
    KeptApprovalOutcomes::resetForTesting();
    RequestNews::resetForTesting();
}

bool InterruptedApproval::cancelWithoutScreen(QXSDazodozSecureManager& manager,
                                              const QXSignRequest& request,
                                              bool approvalMayHaveGone, Then then) {
    if (!request.valid || !request.responseUrl) return false;
    LoggedCancel::Sent sent;
    sent.policyId = request.policyId;
    sent.responseUrl = request.responseUrl;
    sent.userAgent = request.userAgent;
    sent.person = KeptApprovalOutcomes::currentPerson();
    sent.requestId = request.requestId;
    sent.fromApp = request.source == QXSignRequest::kSourceAppToApp;
    sent.returnAddress = request.bxRespUrl;
    sent.approvalMayHaveGone = approvalMayHaveGone;
    // Kept as it goes, as the push ends it; an approval kept before stays kept as that,
    // which the look-up tells apart.
    if (sent.person && sent.requestId) {
        if (auto kept = KeptApprovalOutcomes::find(*sent.person, *sent.requestId)) {
            kept->cancelMayHaveGone = true;
            kept->endWhenWaiting = true;
            kept->byPush = true;
            KeptApprovalOutcomes::keep(*kept);
        } else {
            KeptApprovalOutcomes::keepServiceAnswer(request, false, true);
        }
    }
    LoggedCancel::send(manager, sent, std::move(then));
    return true;
}

void InterruptedApproval::unlessPushedAgain(QXSDazodozSecureManager& manager,
                                            const std::optional<std::string>& heldId,
                                            const std::string& newPayload,
                                            std::function<void()> otherwise, Then then) {
    std::make_shared<PushedAgainProbe>(heldId, std::move(otherwise), std::move(then))
        ->start(manager, newPayload);
}

bool InterruptedApproval::cancelAfterLostAnswer(
    const std::shared_ptr<Assignment2ccRequest>& request, Then then, CancelKept kept) {
    if (!request) return false;
    return std::make_shared<ReportedCancel>(request, std::move(then), std::move(kept))
        ->startAfterLostAnswer();
}

bool InterruptedApproval::cancelWithoutScreen(const std::shared_ptr<Assignment2ccRequest>& request,
                                              Then then, CancelKept kept) {
    if (!request || !(request->awaitsDecision() || request->isEstablishing())) return false;
    // The screen that asked goes; the exchange keeps the request until its reply.
    std::make_shared<ReportedCancel>(request, std::move(then), std::move(kept))->start();
    return true;
}
