#pragma once

#include <QLabel>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "AFViewShaker.h"
#include "BarButtonItem.h"
#include "Bytes.h"
#include "CircleImageView.h"
#include "QXBaseActivationVC.h"
#include "QXPasscodeField.h"

class SelfServiceVC;

// The everyday login of the storyboard "Activation": the enrolled person types the 4-digit
// PIN (or uses Touch ID) and the screen closes a second after the login. It also ends an
// enrolment for a person who already has a PIN (opened with the short code of an
// activation link: the activation completes with an empty PIN, then the PIN logs in), and
// confirms the PIN that turns Touch ID on (showOnlyPinConfirmationViews: only the field and
// "Bekreft").
//
// Server errors show in the help label under the field: a wrong PIN shakes the field and
// empties it once the shake ends, a blocked PIN leads to self-service, a refused Touch ID
// token makes the next PIN turn Touch ID on again. The typed PIN is wiped once its request
// has been answered or the screen goes.
class QXLoginActivationVC : public QXBaseActivationVC, public QXPasscodeFieldDelegate {
  public:
    static constexpr const char* kPushRegistrationCompleted =
        "RemoteNotificationsRegistrationCompleted";
    static constexpr const char* kBlockedText =
        "Din PIN-kode er blokkert. Gå til selvbetjening for å opprette ny.";
    static constexpr const char* kConfirmIdentityText =
        "Du må bekrefte din identitet for å gå videre";
    // The delays of the error reactions, in seconds.
    static constexpr double kFadeSeconds = 0.2;
    static constexpr double kShakeDelay = 0.1;
    static constexpr double kShakeSeconds = 0.75;
    static constexpr double kSelfServiceDelay = 0.65;
    static constexpr double kFocusDelay = 0.3;

    ~QXLoginActivationVC() override;
    std::string className() const override { return "QXLoginActivationVC"; }
    bool showsProgressView() const override { return false; }
    bool navBarTransparent() const override { return !showOnlyPinConfirmationViews_; }

    bool showOnlyPinConfirmationViews() const { return showOnlyPinConfirmationViews_; }
    void setShowOnlyPinConfirmationViews(bool only) { showOnlyPinConfirmationViews_ = only; }
    // Set by an opener that knows the PIN is still blocked (self-service was left without
    // a new one): the help label says so when the screen appears, until the person types.
    void setShowsBlockedPin(bool shows) { showsBlockedPin_ = shows; }
    bool isFingerPrintActivationNeeded() const { return isFingerPrintActivationNeeded_; }
    void setIsFingerPrintActivationNeeded(bool needed) { isFingerPrintActivationNeeded_ = needed; }
    const std::shared_ptr<AFViewShaker>& viewShaker() const { return viewShaker_; }

    void declareOutlets(ui::Outlets& outlets) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void setupUI() override;
    void actionButtonClicked(ActivationActionView& view) override;
    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override;
    void responseError(const std::optional<std::string>& error,
                       const std::optional<std::string>& errorMsg, std::int32_t errorCode) override;
    void requestFailed() override;
    // A login signs each exchange as the person current when it goes: while one is on its
    // way, "Bytt bruker" is off, so that its answer reaches the person who typed the PIN and
    // no other person's keys sign it.
    void requestSent() override;
    void requestFinished() override;
    void handleActivationSuccess() override;
    void handleActivationFailure() override;
    void setupFingerprint() override;
    // Confirming the PIN for Touch ID from a settings menu, above the home screen with no
    // enrolment presented to close, the screen goes back to that menu by the offer's
    // "unwind"; otherwise as every enrolment step.
    void finishActivation() override;
    void prepareForSegue(ui::StoryboardSegue& segue, QObject* sender) override;

    // The target of the push-notification step's "later" and of the Touch ID step's end.
    bool canPerformUnwindSegueAction(const std::string& action, ui::ViewController& source,
                                     QObject* sender) override;
    void unwindAction(const std::string& action, ui::StoryboardSegue& segue) override;

    // The picture, the name and the PIN's views rise as far as the keys leave them too little
    // room: the help under the field and "Glemt?" stay above the bar, the picture may pass
    // under the transparent navigation bar.
    void layoutAboveActionView(int barTop, ui::AnimationChanges* changes) override;

    void didEnterText(QXPasscodeField& field, const std::string& text) override;
    bool shouldDeleteBackward(QXPasscodeField& field) override;

    void onTouchIdButtonClicked();
    void onGetAssignmentClicked();
    // Nothing while a request of this person is on its way (see requestSent).
    void onChangeUserClicked();
    void onForgotPINClicked();
    // With a stored token and Touch ID on, the Touch ID login starts; otherwise the Touch
    // ID button goes.
    void checkFingerprint();
    // The field empties; the help label fades out and its text goes.
    void resetViews();
    void gotoUserScreen();
    void gotoSelfServiceView(std::uint64_t functionType);
    // Self-service for the PIN the service reported blocked. Left without a new PIN, it
    // leads on the pad with two or more people to the picker, else back to this screen
    // with the blocked PIN told.
    void gotoBlockedPinSelfService();
    void pushNotificationsRegistrationCompleted();

    QPointer<QXPasscodeField> passcodeField;
    QPointer<CircleImageView> userImageView;
    QPointer<QLabel> userName;
    QPointer<QLabel> helpLabel;
    QPointer<QLabel> passcodeFieldTitle;
    QPointer<QWidget> touchIdButton;
    QPointer<QWidget> loginView;
    QPointer<ui::BarButtonItem> changeUserButtonItem;
    QPointer<ui::BarButtonItem> getAssignmentButtonItem;

  private:
    void stopObserving();
    // The person whose request went while the screen waits for its answer, told to
    // UnseenSessions and EndedSessions: the screen has gone before the answer.
    void leaveAnswerUnseen();
    // How far the views that rise for the keys stand above their places in the scene.
    int lift_ = 0;
    void fadeHelpLabel(double alpha, std::function<void()> completion = {});
    void focusFieldLater();
    void wipePin();

    bool showOnlyPinConfirmationViews_ = false;
    bool isFingerPrintActivationNeeded_ = false;
    bool unwinding_ = false;
    bool showsBlockedPin_ = false;
    // The service said the PIN is blocked, and no new one was made since.
    bool pinBlocked_ = false;
    bool leavesForPicker_ = false;
    // The person of a request on its way, until its answer reaches the screen.
    struct AwaitedAnswer {
        std::int64_t userRow = 0;
        std::optional<Bytes> serialNumber;
    };
    std::optional<AwaitedAnswer> awaitingAnswerFor_;
    // The self-service opened for a blocked PIN, held until the screen shows again.
    std::shared_ptr<SelfServiceVC> blockedPinSelfService_;
    std::shared_ptr<AFViewShaker> viewShaker_;
    NotificationCenter::ObserverId pushObserver_ = 0;
};
