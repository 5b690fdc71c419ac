#pragma once

#include <QLabel>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "AFViewShaker.h"
#include "ActivityIndicatorView.h"
#include "AlertView.h"
#include "AnswerOnItsWay.h"
#include "Button.h"
#include "Bytes.h"
#include "MessageView.h"
#include "NotificationCenter.h"
#include "ProfileImageView.h"
#include "QXBaseViewController.h"
#include "QXPasscodeField.h"
#include "QXSDaruIdentityRequestCallback.h"
#include "ScrollView.h"
#include "SecretWipe.h"

class AppToAppParams;
class QXSignRequest;

// What the three identification screens share (the 2cc screen IdentificationVC, the web
// screen IdentificationWebVC and the app-to-app screen IdentificationAppToAppVC): the
// "Dazodoz ID" bar, the 4-digit PIN field with the "Bekreft" button riding on the
// keyboard, the Touch ID button, the error text under the PIN, and the setters through
// which the openers hand the screen its request. From the nib "Identification", as the
// root of a navigation controller presented modally. Everything an opener sets, it sets
// before the view loads.
//
// The typed PIN is a secret: it is wiped when it is replaced, sent or dropped.
class IdentificationBaseVC : public QXBaseViewController,
                             public QXPasscodeFieldDelegate,
                             public ui::AlertViewDelegate,
                             public MessageViewDelegate {
  public:
    // The identification types an opener sets.
    static constexpr std::int32_t kType2ccPayload = 1;
    static constexpr std::int32_t kTypePassive2cc = 2;
    static constexpr std::int32_t kTypeWebRequest = 3;
    static constexpr std::int32_t kTypeAppToApp = 4;
    // Signature-type digits of a request's source message.
    static constexpr std::uint8_t kSignatureWithPin = '2';
    static constexpr std::uint8_t kSignatureWithoutPin = '3';
    static constexpr std::uint8_t kSignatureWithPinToo = '4';
    static constexpr int kPinLength = 4;
    static constexpr double kKeyboardDelay = 0.3;
    static constexpr const char* kTitle = "Dazodoz ID";
    static constexpr const char* kTouchIdNotActivatedText = "TouchId er ikke aktivert";
    static constexpr const char* kTouchIdReason = "Bekreft med Touch ID";
    static constexpr const char* kPlaceholderPin = "7429";
    static constexpr const char* kPrepareIdentify = "PrepareIdentify";
    static constexpr const char* kPrepareIdentifyFingerPrint = "PrepareIdentifyFingerPrint";
    static constexpr const char* kParkedSmsRequestFile = "signrequest.json";
    static constexpr const char* kTypePinText = "Tast inn din PIN-kode";
    static constexpr const char* kCannotGoBackText = "Kunne ikke gå tilbake";
    static constexpr const char* kNoNetworkTitle = "Tilkoblingsfeil";
    static constexpr const char* kNoNetworkText =
        "Beklager telefonen er ikke koblet til internett. Vanligvis skyldes dette at telefonen "
        "er i flymodus, har slått av roaming og mangler både wifi og mobilnett. Vennligst prøv "
        "igjen.";
    static constexpr const char* kInvalidRequestTitle = "En feil har oppstått";
    // The invalid-request text, with the customer service's telephone and e-mail.
    static std::string invalidRequestText();
    static constexpr const char* kSmsOnItsWayText =
        "Du vil nå få tilsendt en tekstmelding. Åpne meldingen og følg instruksjonene.";
    static constexpr const char* kPinBlockedText =
        "Din PIN-kode er blokkert. Gå til selvbetjening for å opprette ny.";

    IdentificationBaseVC();
    ~IdentificationBaseVC() override;

    // --- What the opener sets ---------------------------------------------------------

    bool dismissWhenFinished() const { return dismissWhenFinished_; }
    void setDismissWhenFinished(bool dismiss) { dismissWhenFinished_ = dismiss; }
    std::int32_t identificationType() const { return identificationType_; }
    void setIdentificationType(std::int32_t type) { identificationType_ = type; }
    const std::optional<std::string>& cc2RequestString() const { return cc2RequestString_; }
    void setCc2RequestString(std::optional<std::string> payload) {
        cc2RequestString_ = std::move(payload);
    }
    // The request delegate's notice of the same name stays callable beside the getter.
    using QXBaseViewController::passive2ccRequest;
    const std::shared_ptr<QXSRequest>& passive2ccRequest() const { return passive2ccRequest_; }
    void setPassive2ccRequest(std::shared_ptr<QXSRequest> request) {
        passive2ccRequest_ = std::move(request);
    }
    const std::shared_ptr<QXSignRequest>& signRequest() const { return signRequest_; }
    void setSignRequest(std::shared_ptr<QXSignRequest> request) {
        signRequest_ = std::move(request);
    }
    const std::optional<std::string>& signRequestString() const { return signRequestString_; }
    void setSignRequestString(std::optional<std::string> text) {
        signRequestString_ = std::move(text);
    }
    const std::shared_ptr<const AppToAppParams>& appToAppParams() const { return appToAppParams_; }
    void setAppToAppParams(std::shared_ptr<const AppToAppParams> params) {
        appToAppParams_ = std::move(params);
    }

    // A push brought another request while this one is open: the request this screen holds
    // is cancelled with the service, unless it has ended or is the assignment `newPayload`
    // pushed again; an answer on its way is waited for first (AnswerOnItsWay). `then`
    // hears what became of the request, once. Nothing in the base.
    virtual void endForNewRequest(const std::string& newPayload, AnswerOnItsWay::Then then) {
        (void)newPayload;
        then(ApprovalEnding::Nothing);
    }
    // An approval or cancel sent and not yet answered.
    bool answerOnItsWay() const { return answer_.onItsWay(); }
    // The name words about its request go by (QXUIUtil::requestName); one of this screen
    // alone while the request is known by none.
    std::string requestName() const;

    // --- State ------------------------------------------------------------------------

    bool requestWithPinCode() const { return requestWithPinCode_; }
    // The request has its answer (or cancel): the result shows.
    bool requestEnded() const { return requestEnded_; }
    bool wentToSelfService() const { return wentToSelfService_; }
    std::int32_t deviceType() const { return deviceType_; }
    // The typed PIN once it has four digits.
    bool hasPinCode() const { return pinCode_.has_value(); }

    // The nib's views, for the screens and their tests.
    ui::Button* actionButton() const { return actionButton_; }
    QWidget* actionButtonView() const { return actionButtonView_; }
    QXPasscodeField* passcodeField() const { return passcodeField_; }
    ui::Button* touchIdButton() const { return btTouchId_; }
    QLabel* errorMessageLabel() const { return errorMessageLabel_; }
    QLabel* pinTitleLabel() const { return pinTitleLabel_; }
    ProfileImageView* profileImageView() const { return profileImageView_; }
    ui::ActivityIndicatorView* activityIndicator() const { return activityIndicator_; }

    // --- The screen ---------------------------------------------------------------------

    void declareOutlets(ui::Outlets& outlets) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

    // Builds the look; subclasses that override it call this one.
    virtual void configUI();
    // The bar's buttons, before configUI; none here.
    virtual void setupNavigationButtons() {}
    // Runs the fingerprint check and sends with the token; each screen has its own.
    virtual void showTouchID();
    // Sends the approval with the typed PIN; each screen has its own.
    virtual void didPressActionButton();

    // The enrolment check, with the indicator on and the controls off.
    void sendVerifyMidRequest();
    // The check sent on the way back from self-service: a PIN still blocked ends the
    // request (cancelForBlockedPin), else the PIN field takes a PIN again.
    void verifyMidRequestCallback(const std::shared_ptr<VazaMsg>& reply) override;
    // Empties the PIN and fades the error text out.
    void resetViews();
    void didPressTouchIdButton(QObject* sender);
    // The button follows the PIN: enabled with exactly four digits.
    void handlePinTyping(const std::string& text);

    // The message banner: slides in under the bar with `text`; the message type colours
    // its border, the action type chooses its buttons (0 none, 1 close).
    void showMessage(const std::string& text, std::uint64_t type, std::uint64_t action,
                     std::uint64_t iconPosition = 0);
    void hideMessageView();
    MessageView* messageView() const { return messageView_; }
    // Moves the content to `top`, keeping its bottom where the keyboard leaves it, over
    // `seconds` (at once for 0).
    void placeContent(int top, double seconds, const char* label);
    // MessageViewDelegate: either button hides the banner and gives the PIN field the keys.
    void didPressButtonWithId(MessageView& view, std::int64_t buttonId) override;

    // QXPasscodeFieldDelegate
    void didEnterText(QXPasscodeField& field, const std::string& text) override;
    bool shouldDeleteBackward(QXPasscodeField& field) override;

  protected:
    // The stored Touch ID token, or none.
    // Touch ID may be offered: it is on in the settings and a fingerprint approval (the
    // token) exists.
    static bool fingerprintApprovalExists();
    // The request's signature-type digit; 0 without a request or source message.
    std::uint8_t requestSignatureType() const;
    static bool needsPin(std::uint8_t signatureType) {
        return signatureType == kSignatureWithPin || signatureType == kSignatureWithPinToo;
    }

    // The Touch ID button shows only where it can approve the request.
    void setupTouchIdButton();
    void startIndicator();
    void stopIndicator();
    // The PIN typed (four digits) or none; a copy of its own, which wipes itself.
    std::optional<SecretText> pinCodeCopy() const {
        return pinCode_ ? std::optional<SecretText>(pinCode_->copy()) : std::nullopt;
    }
    void clearPin();
    void setRequestWithPinCode(bool sent) { requestWithPinCode_ = sent; }
    void setWentToSelfService(bool went) { wentToSelfService_ = went; }
    // The check sent on the way back from self-service has ended: answered, or lost on the
    // network, when it is sent again once the screen shows again (the no-connection screen
    // gone): until the service says whether the PIN is still blocked, the request is
    // neither answered nor cancelled.
    void checkAfterSelfServiceEnded(bool answered);
    // Shows `text` under the PIN field, fading in.
    void showErrorText(const std::string& text);
    void setActionButtonEnabled(bool enabled);
    // Without a PIN to type there is no keyboard to ride on: the action button moves to the
    // bottom of the screen, with its title.
    void placeActionButtonOnScreen();
    // The fingerprint check; `approved` runs on the main loop with the token once the
    // holder passed it and a token exists. Failures are only logged.
    // `ended` runs on any answer, before `approved`.
    void evaluateFingerprint(std::function<void(const Bytes& token)> approved,
                             std::function<void()> ended = {});

    // --- The identification service (web and app-to-app screens) ----------------------

    // Sends the loaded request's approval to the identification service with `pin` (the
    // typed PIN where the request needs it, else the placeholder), `target` hearing the
    // outcome. A request that needs the PIN without four typed digits sends nothing and
    // asks for it. Nothing without a loaded request.
    void sendDaruRequest(bool oneMoreStepBeforeFinalize,
                         const std::shared_ptr<QXSDaruIdentityRequestCallback>& target);
    // The same with the Touch ID token.
    void sendDaruRequestWithFingerprintToken(
        const Bytes& token, bool oneMoreStepBeforeFinalize,
        const std::shared_ptr<QXSDaruIdentityRequestCallback>& target);
    // While the request this screen approves is on its way from the service (`onItsWay`):
    // the spinner turns in the PIN's place and neither the PIN nor its keys are offered,
    // since nothing could be approved yet, and a payment leaves for its own form once it has
    // come. Once it has come (`onItsWay` false), the PIN and its keys are offered where the
    // request loaded.
    void showRequestOnItsWay(bool onItsWay);
    // A loaded request: Touch ID where it can approve it, else the PIN field waits. A request
    // that did not load: the alert for why.
    void initiateIdentification();
    // Offers Touch ID for requests that need the PIN, where a fingerprint approval exists.
    void prepareTouchId();
    // Cancels the loaded request with the service; "Kunne ikke gå tilbake" without one.
    void cancelDaruRequest(const std::shared_ptr<QXSDaruIdentityRequestCallback>& target);
    // The service's failure: its message, then the PIN field empty and ready again.
    // For the screen, unless `speaker` says otherwise (words said as its result comes).
    void showDaruFailure(const std::optional<std::string>& message,
                         const std::optional<ui::Speaker>& speaker = std::nullopt);
    // The service asked for a new SMS session: the request is parked for the SMS link.
    void parkForNewSmsSession();
    // A loaded payment (or load and pay) goes to the approval form in this screen's place:
    // it is signed as a payment, over the amount the person sees there. False for any other
    // request, which this screen approves.
    bool handOverPayment();
    // Pushes the result screen (0 approved, or IdSuccessVC::kResponseCancelled), whose
    // close ends the flow.
    void showResult(std::uint64_t responseType);
    // Ends the flow where it was opened to end by itself: the navigation controller the
    // screen is the root of goes, and what presented it shows again.
    void closeFlow();

    // --- A PIN blocked inside the approval ----------------------------------------------

    // The blocked PIN's alert, whose "Fortsett" leads to self-service.
    void showPinBlockedAlert();
    // The identification service refused with `errorCode`: a blocked PIN stops the
    // indicator, empties the PIN and shows its alert, and is taken (true); any other code is
    // left to the screen's failure.
    bool takeBlockedPin(std::int32_t errorCode);
    // Self-service for a new PIN, pushed over the screen; coming back, the enrolment check
    // tells whether the PIN is still blocked.
    void gotoSelfService();
    // Back from self-service with the PIN still blocked, the request cannot be answered
    // here: each screen cancels it with the service (its page or app is told), says so, and
    // its way on is leaveBlockedPerson. Nothing in the base.
    virtual void cancelForBlockedPin() {}
    // The end of that road: the login that says the PIN is blocked (a pad with several
    // people: its picker) in place of the flow; where the application offers no such road,
    // the flow closes.
    void leaveBlockedPerson();
    // The result screen's way on is leaveBlockedPerson.
    bool leavesBlockedPerson() const { return leavesBlockedPerson_; }
    void setLeavesBlockedPerson(bool leaves) { leavesBlockedPerson_ = leaves; }
    // `approved`: the result the screen shows says so.
    void setRequestEnded(bool approved = false) {
        requestEnded_ = true;
        endedApproved_ = approved;
        endedExpired_ = false;
    }
    // The service answered that the request had run out: nothing approved or cancelled it.
    void setRequestExpired() {
        setRequestEnded();
        endedExpired_ = true;
    }
    // How the request ended, for a push that waited for its outcome: Nothing while open.
    ApprovalEnding endedAs() const;
    // The rule every request kind keeps while its answer is on its way.
    AnswerOnItsWay& answer() { return answer_; }

    // AlertViewDelegate: the alert of a request that did not load leads out of the flow; the
    // blocked PIN's to self-service.
    void alertButtonClicked(ui::AlertView& alert, int index) override;
    std::shared_ptr<IdentificationBaseVC> selfShared() {
        return std::static_pointer_cast<IdentificationBaseVC>(shared_from_this());
    }
    AFViewShaker* viewShaker() const { return viewShaker_.get(); }

  private:
    void layoutForKeyboard();
    // The content and the banner go into a scroll view of the room between the bar and the
    // keys: where the keys leave too little room for them (a short desktop window), they
    // scroll with the wheel and to the PIN field.
    void holdContentInScrollView();
    // The view the banner and the content lie in, and where its top stands in the screen.
    QWidget* contentParent();
    int contentParentTop() const;
    // Scrolls the PIN field into sight while it has the keys.
    void showFocusedField();
    // Loads the nib "ButtonAccept" and wires its button to didPressActionButton.
    void loadActionButton();

    bool dismissWhenFinished_ = false;
    bool requestWithPinCode_ = false;
    bool wentToSelfService_ = false;
    bool checkAfterSelfService_ = false;
    bool leavesBlockedPerson_ = false;
    bool requestEnded_ = false;
    // The result shown says the request was approved.
    bool endedApproved_ = false;
    // The service said it had run out.
    bool endedExpired_ = false;
    AnswerOnItsWay answer_;
    std::int32_t deviceType_ = 0;
    std::int32_t identificationType_ = 0;
    std::optional<SecretText> pinCode_;
    std::optional<std::string> cc2RequestString_;
    std::shared_ptr<QXSRequest> passive2ccRequest_;
    std::shared_ptr<QXSignRequest> signRequest_;
    std::optional<std::string> signRequestString_;
    std::shared_ptr<const AppToAppParams> appToAppParams_;
    double bottomConstant_ = 0;
    bool requestOnItsWay_ = false;
    // Where the nib puts the Touch ID button, under the PIN; it stands beside the PIN where
    // the keys leave no room under it.
    std::optional<int> touchIdRestTop_;
    // Where the content stands while no banner shows.
    int containerTop_ = 0;
    std::shared_ptr<AFViewShaker> viewShaker_;
    NotificationCenter::ObserverId showObserver_ = 0;
    NotificationCenter::ObserverId hideObserver_ = 0;

    QPointer<ui::Button> actionButton_;
    QPointer<QWidget> actionButtonView_;
    QPointer<ui::ActivityIndicatorView> activityIndicator_;
    QPointer<QWidget> pinContainerView_;
    QPointer<QWidget> containerView_;
    QPointer<ui::Button> btTouchId_;
    QPointer<QXPasscodeField> passcodeField_;
    QPointer<ProfileImageView> profileImageView_;
    QPointer<QLabel> errorMessageLabel_;
    QPointer<QLabel> pinTitleLabel_;
    QPointer<MessageView> messageView_;
    QPointer<ui::ScrollView> contentScroll_;
};
