#pragma once

#include <QPointer>
#include <functional>
#include <memory>

#include "BarButtonItem.h"
#include "IdentificationBaseVC.h"
#include "IdentificationOTPDelegate.h"
#include "InterruptedApproval.h"
#include "KeptApprovalOutcomes.h"

class Assignment2ccRequest;
class QXS2ccRequest;
class QXSDazodozSecureManager;
class QXSPassive2ccRequest;

// Approves or rejects a 2cc assignment: pushed (a payload from a push notification or a
// launch link, type 1) or already fetched as the holder's pending assignment (type 2). The
// holder first confirms or types the control code when the assignment asks for it, then
// approves with the PIN or Touch ID; the approval ends on the result screen. "Glemt PIN?"
// and a blocked PIN lead to self-service, and the server's verdict that the device no
// longer counts leads, once the holder confirms, to enrolment anew.
class IdentificationVC : public IdentificationBaseVC, public IdentificationOTPDelegate {
  public:
    static constexpr const char* kConfirmIdentityTitle = "Bekreft din identitet";
    static constexpr const char* kConfirmIdentityText =
        "Du må bekrefte din identitet for å gå videre";
    static constexpr const char* kCancelledText = "Oppdrag avbrutt";
    // Said when the service answers that the assignment has expired; the flow then closes.
    static constexpr const char* kExpiredText = "Oppdraget er utløpt.";
    // Said when an approval's answer was lost after it went out, and again after a look-up
    // of it that failed: the approval may have been taken, so the form takes no new one until
    // the service has said; "Prøv igjen" asks it.
    static constexpr const char* kOutcomeNotKnownYetText =
        "Vi fikk ikke bekreftet om forespørselen ble godkjent. Prøv igjen for å sjekke det.";
    static constexpr const char* kTryAgainButton = "Prøv igjen";
    static constexpr const char* kParkedRequestFile = "signingrequest.json";
    static constexpr double kCancelAnswerDelay = 3.0;
    static constexpr double kErrorFeedbackDelay = 0.1;
    static constexpr double kShakeSeconds = 0.75;

    std::string className() const override { return "IdentificationVC"; }

    // Told each time the holder cancels an assignment from the bar, so that the start-up
    // router's next home preparation skips the enrolment check. One listener for the
    // program; the application sets it at start.
    static void setAssignmentCancelledListener(std::function<void()> listener);

    bool requestAlreadyHandled() const { return requestAlreadyHandled_; }
    bool assignmentIsCancelled() const { return assignmentIsCancelled_; }
    const std::shared_ptr<QXS2ccRequest>& cc2Request() const { return cc2Request_; }
    bool isBusyViewShown() const { return busyView_ != nullptr; }
    // A decision (PIN or token) waits for the assignment fetched again.
    bool holdsPendingDecision() const { return pending_ != Decision::None; }
    ui::BarButtonItem* cancelButton() const { return cancelButton_.get(); }
    ui::BarButtonItem* forgetButton() const { return forgetButton_.get(); }

    // Looks the kept assignment up with `manager` (its holder picked): fetched by its
    // payload and, still waiting, cancelled. `then` hears what the service recorded, or
    // CancelUnconfirmed when it did not say, after the assignment has been kept anew; with
    // the kept payload and, once the fetch has brought it, the request.
    static void lookUpKept(QXSDazodozSecureManager& manager,
                           const KeptApprovalOutcomes::Outcome& kept,
                           InterruptedApproval::ThenTold then);

    // The assignment in hand is cancelled with the service, unless it is the one pushed again.
    void endForNewRequest(const std::string& newPayload, AnswerOnItsWay::Then then) override;

    // A pushed payload that opens under several people's keys: the service's refusal of it
    // for the person picked ("no pending assignment") may only mean that it is someone
    // else's. `taken` hears that refusal first and says whether it took it (the screen then
    // says and does nothing more); otherwise the refusal is told as usual.
    void setRefusedForPickedPerson(std::function<bool()> taken) {
        refusedForPickedPerson_ = std::move(taken);
    }

    // The pushed payload is one the window offers again (its cancel was refused): until
    // its assignment has come, a push leaves it waiting at the service instead of cancelling
    // it, and the window offers it again after the push.
    void setOfferedAgain(bool offered) { offeredAgain_ = offered; }

    // Called once when the request's road ends here: answered, cancelled, expired, or the
    // flow closed or gone otherwise (a refusal told, say), on the main loop.
    void setWhenEnded(std::function<void()> ended) { whenEnded_ = std::move(ended); }

    void setupNavigationButtons() override;
    void viewDidAppear(bool animated) override;
    void showTouchID() override;
    void didPressActionButton() override;
    void disableUI() override;
    void enableUI() override;

    void didPressCancelButton(ui::BarButtonItem* sender);
    void didPressForgetButton(ui::BarButtonItem* sender);

    // QXSRequestDelegate
    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override;
    void responseError(const std::optional<std::string>& error,
                       const std::optional<std::string>& errorMsg, std::int32_t errorCode) override;
    void requestFailed() override;
    bool implementsRequestFailed() const override { return true; }
    void verifyMidRequestCallback(const std::shared_ptr<VazaMsg>& reply) override;
    void passive2ccRequest(const std::shared_ptr<QXSRequest>& request,
                           const std::shared_ptr<QXSignRequest>& signRequest) override;
    void established2CCRequest(const std::shared_ptr<QXSRequest>& request,
                               const std::shared_ptr<QXSignRequest>& signRequest) override;
    void finished2ccSignRequest(const std::shared_ptr<QXSRequest>& request) override;
    bool implementsFinished2ccSignRequest() const override { return true; }
    using IdentificationBaseVC::passive2ccRequest;

    // IdentificationOTPDelegate
    void identificaitonOTPShowVC(ui::ViewController& screen, bool accepted) override;
    bool implementsIdentificaitonOTPShowVC() const override { return true; }

    // ui::AlertViewDelegate
    void alertButtonClicked(ui::AlertView& alert, int index) override;

    ~IdentificationVC() override;

  private:
    // An assignment fetched as waiting ends what was kept unknown about it.
    static void stillWaits(const std::shared_ptr<QXSRequest>& request);
    enum class Decision { None, Pin, Token };

    std::function<bool()> refusedForPickedPerson_;
    std::function<void()> whenEnded_;
    // Tells setWhenEnded's listener, once.
    void roadEnded();

    // The assignment's road once its request is known: the control code or Touch ID.
    void continueWithAssignment();
    void prepareToShowTouchId();
    // What the assignment approves (its text, and the amount of a payment) in the message
    // banner, so that nothing is approved unseen.
    void showAssignment();
    void send2ccRequest();
    void prepare2ccCommitRequest();
    // Commits the PIN, borrowed for the call.
    void commit2cc(const SecretText& pin);
    // After a wrong PIN the request has ended: the assignment is fetched again, for a fresh
    // challenge, and the decision held until it comes (a copy of `pin`, borrowed for the
    // call). True when the decision went that way.
    bool fetchAgainFor(Decision decision, const SecretText* pin = nullptr,
                       std::optional<Bytes> token = std::nullopt);
    // The assignment came again: the held decision goes on it, unless it is another one.
    void decideFetchedAgain(const std::shared_ptr<QXSRequest>& request,
                            const std::shared_ptr<QXSignRequest>& signRequest);
    void dropPendingDecision();
    // Cancels the assignment in hand for a push, `then` hearing the outcome.
    void cancelForNewRequest(AnswerOnItsWay::Then then);
    // After an approval whose answer was lost, asks the service whether the assignment still
    // waits: the form stays for it if so, else the service took the approval and the result
    // says so.
    void learnOutcome();
    // The look-up of an approval whose answer was lost failed: the outcome stays unknown,
    // and the person is told so, with the way to ask again.
    void tellOutcomeNotKnown();
    // The look-up of a fetched assignment whose approval's answer was lost found another
    // assignment pending, or none: the form's own is asked about itself, over the challenge
    // its fetch brought, and told on the form as the service records it; the form never
    // takes the other assignment in its place.
    void askAnsweredAssignmentItself();
    void toldOfItself(ApprovalEnding ending, bool cancelling);
    // The approval that goes is kept on the disk until the service has said what became
    // of it, so that a window closed (or killed) before then asks again at the next start.
    void keepOutcomeNotKnown();
    // The outcome has been learnt here: nothing is kept to ask again.
    void forgetKeptOutcome();
    // The id of the assignment the screen answers: the one in hand, or the one before a
    // fetch again that failed.
    std::optional<std::string> answeredAssignmentId();
    void sendPassive2ccRequestAfterSelfService();
    void processCancel();
    void processCancel2();
    void cancel2cc();
    void showCancel2ccResponse();
    void gotoIdSuccessVC(std::uint64_t responseType);
    // Back from self-service with the PIN still blocked: the assignment is cancelled with
    // the service, the result says so, and its way on is the blocked person's.
    void cancelForBlockedPin() override;
    void handleReactivation();
    void startReactivation();
    void showBusyView();
    void hideBusyView();
    void dismissFlow();
    void wrongPinFeedback(const std::optional<std::string>& text);
    // The request that is committed or cancelled, chosen by the identification type.
    std::shared_ptr<QXSPassive2ccRequest> passiveRequest() const;
    bool hasAssignmentRequest() const;
    // The request of the assignment in hand, whichever road brought it.
    const Assignment2ccRequest* assignmentRequest() const;

    bool requestAlreadyHandled_ = false;
    bool offeredAgain_ = false;
    // A push's payload is fetched to learn whether it names the assignment in hand: no
    // decision nor cancel goes meanwhile.
    bool probingPush_ = false;
    bool assignmentIsCancelled_ = false;
    // The pushed request never came, and the service holds nothing of it: the form takes
    // no decision.
    bool nothingToAnswer_ = false;
    bool cancelledFromCodeScreen_ = false;
    bool askingFingerprint_ = false;
    // Set by a wrong PIN, which ends the request: the next decision needs a fresh fetch.
    bool fetchAgainBeforeDeciding_ = false;
    bool fetchingAgain_ = false;
    // Set when the connection failed under an approval on its way: the service may have
    // recorded it, and is asked once it answers again (the screen appears again as the
    // no-connection screen goes). `learningOutcome_` while it is asked.
    bool outcomeUnknown_ = false;
    bool learningOutcome_ = false;
    // Set when an approval's reply was lost or could not be read: the service may have
    // taken it or never seen it. It stays until the assignment fetched again says which,
    // whatever fails meanwhile: the next decision, or the bar's cancel, goes on that fetch,
    // and one that finds the assignment no longer waiting learns that the service took it.
    bool approvalMayHaveGone_ = false;
    // The bar's cancel waits for the look-up of an approval whose answer was lost: it goes
    // once the assignment is found still waiting.
    bool cancelOnceLearned_ = false;
    // Set when the assignment's first fetch failed: it is fetched again on the same return.
    bool fetchFailed_ = false;
    Decision pending_ = Decision::None;
    std::optional<SecretText> pendingPin_;
    std::optional<Bytes> pendingToken_;
    // The assignment the held decision is for.
    std::optional<std::string> pendingAssignmentId_;
    // The last assignment that came, kept past a fetch again that brought none.
    std::optional<std::string> assignmentId_;
    // The passive request of the assignment whose approval's answer was lost, kept past a
    // fetch again: it holds the challenge that answers that very assignment.
    std::shared_ptr<QXSPassive2ccRequest> lostAssignment_;
    std::shared_ptr<QXS2ccRequest> cc2Request_;
    QPointer<QWidget> busyView_;
    std::shared_ptr<ui::BarButtonItem> forgetButton_;
    std::shared_ptr<ui::BarButtonItem> cancelButton_;
};
