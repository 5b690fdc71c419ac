#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "AlertView.h"
#include "AnswerOnItsWay.h"
#include "Bytes.h"
#include "LaunchType.h"
#include "QXPlaceholderView.h"
#include "QXSAccount.h"
#include "QXSActivationListener.h"
#include "QXSDaruIdentityRequestCallback.h"
#include "QXSignAndPayView.h"
#include "QXSignRequest.h"
#include "QXViewController.h"
#include "RememberedCardCodes.h"
#include "SecretWipe.h"
#include "SourceMsg.h"
#include "View.h"

class QXRozodeVazSkin;
class Assignment2ccRequest;
class QXS2ccRequest;
class QXSDazodozSecureManager;
class QXSPassive2ccRequest;
class QXSRequest;
class QXSignRequest;

// The approval screen of a sign request: the merchant's text, the amount, the payment card
// with its card code, a 2cc request's control code, the PIN field and OK. It is opened in
// one of six ways (the opening kind), chooses the user, checks the enrolment with the
// server, loads the request and the merchant's skin, and shows the form; OK answers the
// request through the identification service or as a 2cc commit, and the answer goes back
// to the web page or app that asked. Failures end in alerts on the screen, in self-service
// or in re-enrolment with the request parked.
//
// Every opener presents it modally; the openers of kinds 3 and 4 wrap it in a navigation
// controller or not. Make it through the constructor (kind 4) or the factories; main thread
// only. PINs and card codes it holds are wiped once sent.
class QXSignRequestVC : public QXViewController,
                        public QXSDaruIdentityRequestCallback,
                        public QXSActivationListener,
                        public ui::AlertViewDelegate {
  public:
    // The opening kinds (initType()), after the opener that made the screen; None only
    // while the common part of opening runs.
    enum class InitType : std::int32_t {
        None = 0,
        WebRequestString = 1,
        Cc2Request = 2,
        SmsKey = 3,
        Request = 4,
        AppToApp = 5,
        Passive2cc = 6,
    };
    // Where the request came from (requestSource()): it names the analytics events and
    // chooses how a cancel is answered. Unknown until the request is loaded.
    enum class RequestSource : std::int32_t {
        Unknown = -1,
        Cc2 = 0,
        AppToApp = 1,
        Web = 2,
    };
    // The alerts' tags.
    static constexpr std::int64_t kAlertPinBlocked = 10001;
    static constexpr std::int64_t kAlertWrongPinConfirmIdentity = 24323;
    static constexpr std::int64_t kAlertCloseScreen = 24355;
    static constexpr std::int64_t kAlertReidentify = 24455;
    static constexpr std::int64_t kAlertForgottenPin2cc = 32344;
    static constexpr std::int64_t kAlertRemovalFailed = 32355;
    // The tag of the placeholder's activity indicator.
    static constexpr std::int64_t kPlaceholderIndicatorTag = 42;
    // Documents files of parked requests: for an SMS round trip, and across re-enrolment.
    static constexpr const char* kSmsRoundTripFile = "signrequest.json";
    static constexpr const char* kReenrolmentFile = "signingrequest.json";

    // Kind 4: a loaded request (parked before enrolment, or loaded at an enrolment launch).
    QXSignRequestVC(std::shared_ptr<QXSignRequest> request,
                    std::shared_ptr<QXSDazodozSecureManager> manager);
    ~QXSignRequestVC() override;

    // Kind 1: a web page's request text, loaded at once.
    static std::shared_ptr<QXSignRequestVC> initWithRequestString(
        const std::string& requestString, std::shared_ptr<QXSDazodozSecureManager> manager);
    // Kind 2: a 2cc payload (hexadecimal text), fetched when the screen loads.
    static std::shared_ptr<QXSignRequestVC> initWithCC2Request(
        const std::string& cc2Request, std::shared_ptr<QXSDazodozSecureManager> manager,
        bool dismissWhenFinished);
    // Kind 3: the key of the SMS session-confirm link; the request is the one parked in
    // kSmsRoundTripFile.
    static std::shared_ptr<QXSignRequestVC> initWithSmsKey(
        std::string smsKey, std::shared_ptr<QXSDazodozSecureManager> manager);
    // Kind 5: another app's values; `scheme` "activate" asks for the activation greeting.
    static std::shared_ptr<QXSignRequestVC> initWithPse(
        QXSignRequest::PseRequest values, std::optional<std::string> scheme,
        std::shared_ptr<QXSDazodozSecureManager> manager);
    // Kind 6: a pending assignment a poll found; the opener makes the screen the request's
    // delegate.
    static std::shared_ptr<QXSignRequestVC> initWithPassive2ccRequest(
        std::shared_ptr<QXSPassive2ccRequest> request, std::shared_ptr<QXSignRequest> signRequest,
        std::shared_ptr<QXSDazodozSecureManager> manager);

    std::string className() const override { return "QXSignRequestVC"; }

    // ---- What the screen holds ----
    InitType initType() const { return initType_; }
    std::int64_t signRequestType() const { return signRequestType_; }
    RequestSource requestSource() const { return requestSource_; }
    char signatureType() const { return signatureType_; }
    bool dismissWhenFinished() const { return dismissWhenFinished_; }
    bool uiLoaded() const { return uiLoaded_; }
    bool requestWithPinCode() const { return requestWithPinCode_; }
    std::int64_t cc2Policy3d() const { return cc2Policy3d_; }
    const std::optional<std::string>& cc2ControlCode() const { return cc2ControlCode_; }
    const std::optional<std::string>& smsKey() const { return smsKey_; }
    const std::optional<std::string>& cc2RequestString() const { return cc2RequestString_; }
    const std::shared_ptr<QXSignRequest>& signRequest() const { return signRequest_; }
    const std::shared_ptr<QXS2ccRequest>& cc2Request() const { return cc2Request_; }
    const std::shared_ptr<QXSPassive2ccRequest>& passive2ccRequestInUse() const {
        return passive2ccRequest_;
    }
    // A typed PIN waits for the assignment fetched again.
    bool holdsPendingPin() const { return pendingPin_.has_value(); }
    // Wipes the PIN and card code held for an assignment fetched again.
    void dropPendingDecision();
    // The pushed assignment came again: the held PIN and card code go on it. False when
    // nothing was held.
    bool commitFetchedAgain(const std::shared_ptr<QXS2ccRequest>& request);
    // Commits the held PIN (and card code) on the assignment fetched again, when it is the
    // one the PIN was typed for.
    void sendHeldDecision(const std::shared_ptr<Assignment2ccRequest>& request);
    const std::shared_ptr<QXRozodeVazSkin>& skin() const { return skin_; }
    const std::optional<QXSAccount>& divoAccount() const { return divoAccount_; }
    // Hexadecimal text of a remembered card code's ciphertext, sent instead of a typed code.
    const std::optional<std::string>& encryptedCVC() const { return encryptedCVC_; }
    bool shouldVerifyMid() const { return shouldVerifyMid_; }
    void setShouldVerifyMid(bool verify) { shouldVerifyMid_ = verify; }
    LaunchType startingURLType() const { return startingURLType_; }
    void setStartingURLType(LaunchType type) { startingURLType_ = type; }
    bool showAppToAppActivationUI() const { return showAppToAppActivationUI_; }
    const std::string& appToAppName() const { return appToAppName_; }
    const std::string& okButtonTitle() const { return okButtonTitle_; }
    const std::optional<std::string>& balanceText() const { return balanceText_; }
    // The form; null until the first layout.
    QXSignAndPayView* spView() const { return spView_; }
    // The loading placeholder; null once the first fade has ended.
    QXPlaceholderView* placeholderView() const { return placeholderView_.get(); }

    // ---- Screen life ----
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    unsigned supportedInterfaceOrientations() const override;

    // ---- Loading ----
    void processRequest();
    void requestLoaded();
    // Where the request came from, as its request says: web page or app.
    void takeRequestSource();
    void loadSkin();
    void skinLoaded();

    // ---- The form ----
    // Builds the form for the loaded request into `container` and fills it.
    void layoutView(QWidget* container);
    // Puts `view` in place of the placeholder with a fade (at once without a placeholder).
    void switchViewsFromPlaceholderTo(QWidget* view);
    // The full-screen message view shown instead of the form.
    QWidget* createMessageViewWithHeading(const std::string& heading, const std::string& text,
                                          const std::optional<std::string>& subtext = std::nullopt);
    void customizeNavBar();
    // Control-code mode of the form: policy 1 shows the code (0), 2 asks for it (1), else 2.
    static std::int32_t getCodeModeFromPolicy(std::int64_t policy);
    void enableInput();
    void disableInput();
    // Gives the keys to the field a person types into first, as the login does: the control
    // code or the card code when the form asks for it and it is empty, else the PIN. Once the
    // current events are handled, and only while the form shows with nothing over it.
    void giveFormTheKeysLater();
    // The wallet menu; the form's settings operation asks for it, but no control does.
    void showSettings();

    // ---- Ending ----
    // What leads home once the approval's flow has closed, where the screen under it is no
    // home (the black start of a device that enrolled for the request); none where it is.
    void setWayHome(std::function<void()> wayHome) { wayHome_ = std::move(wayHome); }
    // Closes the approval's flow: what presented the screen (or the navigation controller
    // holding it) dismisses it with what it presents, and the way home is taken. The end
    // messages' "Lukk" does this.
    void closeFlow();
    // A push brought another request while this one is open: the request is cancelled with
    // the service (a web page or app is told), unless it has ended or is the assignment
    // `newPayload` pushed again; an answer on its way is waited for first (AnswerOnItsWay).
    // `then` hears what became of the request, once.
    void endForNewRequest(const std::string& newPayload, AnswerOnItsWay::Then then);
    // An approval or cancel sent and not yet answered.
    bool answerOnItsWay() const { return answer_.onItsWay(); }

    // ---- Approving ----
    void didPressOkButton();
    void didPressBackButton();
    bool showBackButton() const;
    void didTouchForgetButton();
    void didPressForgetButton();
    // The fingerprint check and, for the 2cc kinds, the fingerprint approval.
    void showTouchID();
    // The remembered ciphertext of the signed-in person's card as hexadecimal text; none
    // when nothing is kept.
    std::optional<std::string> retreiveStoredEncryptedCVC(const std::string& cardNumber,
                                                          const std::string& expiryDate) const;

    // ---- Failures ----
    void handleReactivation();
    void handlePinCodeError(const std::optional<std::string>& message);
    void gotoSelfService();
    // The name words about its request go by (QXUIUtil::requestName), and whom words about
    // it speak for where they outlive the form.
    std::string requestName() const;
    ui::Speaker aboutThisRequest() const;
    // One "OK" alert; with `dismissVC` its OK closes the screen.
    void showAlertWithTitle(const std::optional<std::string>& title,
                            const std::optional<std::string>& message, bool dismissVC);
    void showErrorMessageInView(const std::optional<std::string>& message);

    // ---- Request delegate ----
    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override { (void)reply; }
    void responseError(const std::optional<std::string>& error,
                       const std::optional<std::string>& errorMsg, std::int32_t errorCode) override;
    void requestFailed() override;
    bool implementsRequestFailed() const override { return true; }
    void requestFinished() override;
    void verifyMidRequestCallback(const std::shared_ptr<VazaMsg>& reply) override;
    void established2CCRequest(const std::shared_ptr<QXSRequest>& request,
                               const std::shared_ptr<QXSignRequest>& signRequest) override;
    void finished2ccSignRequest(const std::shared_ptr<QXSRequest>& request) override;
    // The assignment fetched again after a refused commit.
    void passive2ccRequest(const std::shared_ptr<QXSRequest>& request,
                           const std::shared_ptr<QXSignRequest>& signRequest) override;
    bool implementsFinished2ccSignRequest() const override { return true; }

    // ---- Identification service ----
    void daruIdentityRequestSuccess(const std::string& response) override;
    void daruIdentityRequestFailure(const std::optional<std::string>& message,
                                    const std::optional<std::string>& heading,
                                    std::int32_t errorCode) override;
    // A blocked PIN leads to self-service; any other refusal is a failure.
    void daruIdentityRequestRefused(std::int32_t errorCode,
                                    const std::optional<std::string>& message,
                                    const std::optional<std::string>& heading) override;
    void daruIdentityRequestEstablishNewSMSSession() override;
    // The service refused the approval or the cancel as answered before, and says how: the
    // caller gets what the service holds for it, as a success or a cancel would hand it, and
    // the message says so, with the way home.
    void daruIdentityRequestAnswered(const AnsweredRequest& answered) override;

    // ---- Enrolment from the screen ----
    void activationStateUpdated(std::int64_t state) override;

    // ---- Alerts and text fields ----
    void alertButtonClicked(ui::AlertView& alert, int index) override;
    void didBeginEditing(ui::TextField& field) override;
    bool shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                const std::string& replacement) override;

  private:
    struct Pass {};
    void initCommon();
    std::shared_ptr<QXSignRequestVC> self();
    bool is2ccPath() const;
    void chooseUser();
    void writeBalance(const std::optional<QXSAccount>& account, const std::string& currency);
    void prepare2ccCommitRequest();
    void commit2cc();
    void send2ccCommit();
    // A pushed assignment whose exchange has ended (answered, or refused for more than a
    // wrong PIN) takes no decision: nothing stays busy and the person reads why.
    void reportNoAssignment();
    void createDaruRequest();
    // An approved request whose answer could not be handed to the caller: the holder reads
    // `message` and has the form again.
    void answerNotHandedBack(const std::string& message);
    // The calling app's answer `response` opened at the return address the service confirms;
    // the words to say where it could not be, none once it went.
    std::optional<std::string> handAppAnswerOver(const std::string& response);
    void showComplete2ccMessage();
    // The heading and text that say the request is done, by its type.
    std::pair<std::string, std::string> completedTexts() const;
    // After the answer went to the caller: the done message with the close the window has.
    void showAnsweredMessage();
    // Presents an end message: `heading`, `text` and `subtext` over the "Lukk" that closes
    // the flow.
    void presentMessage(const std::string& heading, const std::string& text,
                        const std::optional<std::string>& subtext);
    // Puts the end messages' "Lukk" under what `message` shows; Enter and Escape press it.
    void addWayHomeButton(QWidget* message);
    // Registers as activation listener and presents the enrolment (for the request's
    // merchant and skin when asked).
    void presentActivation(bool withMerchant);
    void showAlertWithTag(std::int64_t tag);
    // The blocked PIN's alert, whose "Fortsett" leads to self-service.
    void showPinBlockedAlert();
    // Back from self-service with the PIN still blocked, the request cannot be answered
    // here: it is cancelled as the bar's cancel does, the end message says so, and its
    // "Lukk" leads to the login that says the PIN is blocked (a pad with several people:
    // its picker).
    void cancelForBlockedPin();
    // Cancels the request for a push, `then` hearing the outcome.
    void cancelForNewRequest(AnswerOnItsWay::Then then);
    // How the request ended, for a push that waited for its outcome: Nothing while open.
    ApprovalEnding endedAs() const;
    // Deletes the current user and their remembered card codes: re-enrolment starts. False
    // when the store refused: the person and the codes stay, the parked request goes, and
    // an alert says so.
    bool removeUserForReenrolment();
    void startIndicator();
    void stopIndicator();
    void fingerprintApproved();
    std::string analyticsName() const;
    void logQXAnalyticScreenInit();
    void logQXAnalyticEventStart();
    void logQXAnalyticEventSuccess();
    void logQXAnalyticEventError(const std::string& error);
    // The placeholder over the view just put under it fades out, once; then it goes.
    void fadePlaceholderOut();
    void changeAnimationDone();
    // The card code in the form the road carries it: plain, or enciphered (with its key
    // when it is enciphered now). `hexForm` gives the identification service's form.
    struct CardCode {
        std::optional<SecretText> plain;
        std::optional<std::string> encrypted;
        std::optional<SecretText> key;
    };
    CardCode cardCodeToSend(bool hexForm);
    // How the service answered an approval that carried a card code.
    enum class CodeAnswer {
        Approved,
        // Refused for a reason that says nothing of the code (a wrong PIN, a cancellation).
        Refused,
        // Refused in a way that may be the code's: the service could not open it, say.
        CodeRefused,
        // No answer came: whether the service took a key is unknown.
        Unanswered,
    };
    // Keeps the code enciphered for remembering for the card shown once the approval went
    // through, and confirms a remembered code that was sent. After a refusal the code
    // enciphered for remembering is forgotten (the service took no key); after one that may
    // be the code's, the remembered code sent goes too, unconfirmed or kept, and the form
    // shows the code kept before it, or asks for the code. Without an answer both stay.
    void keepRememberedCode(CodeAnswer answer);
    // What a failure of the identification service with `errorCode` says of the card code.
    static CodeAnswer codeAnswerOf(std::int32_t errorCode);
    // Reads the card's remembered code again and shows it, or the code field and the offer
    // to remember it when none is left.
    void showRememberedCodeAgain();
    // The person whose remembered card codes the screen reads and writes; nobody without a
    // secure manager.
    CardCodeOwner cardCodeOwner() const;
    // The PIN as typed, read straight from the field into a secret.
    SecretText pinText() const;
    void wipeFields();
    void giveFormTheKeys();

    InitType initType_ = InitType::None;
    std::int64_t signRequestType_ = 0;
    RequestSource requestSource_ = RequestSource::Unknown;
    char signatureType_ = '2';
    bool dismissWhenFinished_ = false;
    bool uiLoaded_ = false;
    // The field that had the keys goes on having them in a form laid out anew (the pad
    // turned): what was typed in the PIN stays, as it would not when the PIN field takes
    // the keys afresh.
    bool keepsTypedPin_ = false;
    bool requestWithPinCode_ = false;
    std::int64_t cc2Policy3d_ = 0;
    bool isUserSelected_ = false;
    bool shouldVerifyMid_ = true;
    bool showAppToAppActivationUI_ = false;
    LaunchType startingURLType_ = LaunchType::Normal;
    // The bar's "Tilbake" or "Avbryt" has asked the service to cancel.
    bool cancelling_ = false;
    // Self-service was opened: the next appearance checks whether the PIN is still blocked.
    bool checkAfterSelfService_ = false;
    // The next form laid out gives its first empty field the keys.
    bool keysToTheNextForm_ = false;
    // The PIN stays blocked: the end message's "Lukk" leads to the blocked person's road.
    bool leavesBlockedPerson_ = false;
    // An end message shows: the request has its answer, or its cancel.
    bool requestEnded_ = false;
    // The end message says the request was approved.
    bool endedApproved_ = false;
    AnswerOnItsWay answer_;
    std::function<void()> wayHome_;

    std::shared_ptr<QXSDazodozSecureManager> manager_;
    std::shared_ptr<QXSignRequest> signRequest_;
    std::shared_ptr<QXS2ccRequest> cc2Request_;
    std::shared_ptr<QXSPassive2ccRequest> passive2ccRequest_;
    std::shared_ptr<QXSRequest> verifyMidRequest_;
    std::shared_ptr<QXRozodeVazSkin> skin_;
    std::optional<SourceMsg> sourceMsg_;
    std::optional<QXSAccount> divoAccount_;
    std::optional<std::string> encryptedCVC_;
    std::optional<std::string> smsKey_;
    std::optional<std::string> requestString_;
    std::optional<std::string> cc2RequestString_;
    std::optional<std::string> cc2ControlCode_;
    std::optional<std::string> pse_, pseE_, pseM_, pseOp_, pseResponseUrl_, pseCancelUrl_;
    std::string appToAppName_;
    std::string okButtonTitle_;
    std::optional<std::string> balanceText_;
    // Whether the form offers to remember the card code (own account's remaining limit).
    bool showCVCStoreOption_ = false;
    // Whether the card's remaining limit lets a code be remembered, should a remembered one
    // give way.
    bool cardCodeMayBeRemembered_ = false;
    bool hasStoredCvc_ = false;
    // The PIN to answer an assignment with once it is fetched again; wiped once sent, and
    // when the fetch fails.
    std::optional<SecretText> pendingPin_;
    // The assignment that PIN was typed for.
    std::optional<std::string> pendingAssignmentId_;
    // The card code that goes with the pending PIN on a pushed assignment.
    std::optional<SecretText> pendingCardCode_, pendingCardCodeKey_;
    std::optional<std::string> pendingEncryptedCardCode_;
    // A wrong typed PIN ended the pushed assignment's request: the next PIN goes on the
    // assignment fetched again.
    bool fetchAgainBeforeCommit_ = false;
    // The ciphertext of a code being remembered with the approval in flight.
    std::optional<Bytes> pendingRememberedCode_;
    // The remembered ciphertext the approval in flight carries without a key.
    std::optional<Bytes> sentRememberedCode_;

    QPointer<QXSignAndPayView> spView_;
    ui::OwnedView<QXPlaceholderView> placeholderView_;
    bool placeholderFading_ = false;
};
