#include "InterruptedApproval.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "Assignment2ccRequest.h"
#include "IdentificationBaseVC.h"
#include "NavigationController.h"
#include "QXS2ccRequest.h"
#include "QXSDaruIdentityRequest.h"
#include "QXSDaruIdentityRequestCallback.h"
#include "QXSDazodozSecureManager.h"
#include "QXSignRequest.h"
#include "QXSignRequestVC.h"
#include "QXUIUtil.h"
#include "ServerErrorCode.h"
#include "VAZLogger.h"

namespace {

// Hears the cancel of a request whose screen has gone, and tells its outcome once.
class LoggedCancel : public QXSDaruIdentityRequestCallback {
  public:
    explicit LoggedCancel(InterruptedApproval::Then then) : then_(std::move(then)) {}

    void daruIdentityRequestSuccess(const std::string&) override {
        VAZLogger::error("The interrupted request was answered instead of cancelled.");
        then_(ApprovalEnding::NotCancelled);
    }
    void daruIdentityRequestFailure(const std::optional<std::string>& message,
                                    const std::optional<std::string>&, std::int32_t) override {
        if (message == QXSDaruIdentityRequest::kCancelledText) {
            VAZLogger::info("The interrupted request was cancelled with the service.");
            then_(ApprovalEnding::Cancelled);
        } else {
            VAZLogger::error("The interrupted request could not be cancelled: %s",
                             message.value_or("(no text)").c_str());
            then_(message == QXSDaruIdentityRequest::kNetworkFailureText
                      ? ApprovalEnding::CancelUnconfirmed
                      : ApprovalEnding::NotCancelled);
        }
    }
    void daruIdentityRequestEstablishNewSMSSession() override {
        VAZLogger::error("The interrupted request could not be cancelled: a new SMS session.");
        then_(ApprovalEnding::NotCancelled);
    }

  private:
    const InterruptedApproval::Then then_;
};

// Hears the cancel of an assignment whose screen has gone. It keeps itself until the
// cancel's commit has ended, and tells its outcome once.
class ReportedCancel : public QXSRequestDelegate,
                       public std::enable_shared_from_this<ReportedCancel> {
  public:
    ReportedCancel(std::shared_ptr<Assignment2ccRequest> request, InterruptedApproval::Then then)
        : request_(std::move(request)), then_(std::move(then)) {}

    void start() {
        self_ = shared_from_this();
        request_->setDelegate(std::static_pointer_cast<QXSRequestDelegate>(self_));
        // An assignment still on its way is cancelled once it has come.
        if (!request_->isEstablishing()) request_->continueAsCancel2ccRequest();
    }

    void requestCallBack(const std::shared_ptr<VazaMsg>&) override {}
    void established2CCRequest(const std::shared_ptr<QXSRequest>&,
                               const std::shared_ptr<QXSignRequest>&) override {
        request_->continueAsCancel2ccRequest();
    }
    void passive2ccRequest(const std::shared_ptr<QXSRequest>&,
                           const std::shared_ptr<QXSignRequest>&) override {
        request_->continueAsCancel2ccRequest();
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
        // Fetched for the cancel and no longer waiting: something else ended it.
        if (!cancelSent && errorCode == ServerErrorCode::NoPendingAssignment) {
            VAZLogger::info("The interrupted assignment no longer waits: code %d.", errorCode);
            tell(ApprovalEnding::Nothing);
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
    void tell(ApprovalEnding ending) {
        if (told_) return;
        told_ = true;
        then_(ending);
    }

    const std::shared_ptr<Assignment2ccRequest> request_;
    const InterruptedApproval::Then then_;
    bool told_ = false;
    std::shared_ptr<ReportedCancel> self_;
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
    if (auto identification = std::dynamic_pointer_cast<IdentificationBaseVC>(screen)) {
        return {identification->signRequest(),
                identification->identificationType() == IdentificationBaseVC::kType2ccPayload
                    ? identification->cc2RequestString()
                    : std::nullopt};
    }
    if (auto approval = std::dynamic_pointer_cast<QXSignRequestVC>(screen))
        return {approval->signRequest(), approval->cc2RequestString()};
    return {};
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

namespace {

struct KeptOutcome {
    InterruptedApproval::EndedRequest request;
    std::function<void(InterruptedApproval::Then)> lookUp;
};

std::vector<KeptOutcome>& outcomesUnknown() {
    static std::vector<KeptOutcome> kept;
    return kept;
}

}  // namespace

void InterruptedApproval::keepOutcomeUnknown(EndedRequest request,
                                             std::function<void(Then)> lookUp) {
    outcomesUnknown().push_back({std::move(request), std::move(lookUp)});
}

void InterruptedApproval::lookUpUnknownOutcomes(const ThenTold& then) {
    // Taken out first: a look-up whose answer is lost again keeps itself anew.
    const auto kept = std::exchange(outcomesUnknown(), {});
    for (const auto& outcome : kept) {
        outcome.lookUp(
            [then, request = outcome.request](ApprovalEnding ending) { then(ending, request); });
    }
}

bool InterruptedApproval::cancelWithoutScreen(QXSDazodozSecureManager& manager,
                                              const QXSignRequest& request, Then then) {
    if (!request.valid || !request.responseUrl) return false;
    manager.cancelDaruIdentityWithPolicyId(request.policyId, request.responseUrl, request.userAgent,
                                           std::make_shared<LoggedCancel>(std::move(then)));
    return true;
}

bool InterruptedApproval::cancelWithoutScreen(const std::shared_ptr<Assignment2ccRequest>& request,
                                              Then then) {
    if (!request || !(request->awaitsDecision() || request->isEstablishing())) return false;
    // The screen that asked goes; the exchange keeps the request until its reply.
    std::make_shared<ReportedCancel>(request, std::move(then))->start();
    return true;
}
