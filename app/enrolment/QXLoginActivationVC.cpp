/*
 * Logs a person in with a four-digit PIN or by fingerprint, and finishes a pending activation on
 * the way. Loading the screen starts the activation, at once or after push registration; typing
 * fills the stored PIN, the action button sends it, and the replies either move on or show why the
 * PIN failed. Two pieces of state outlive a single call: pinBlocked_, which steers the person to
 * self-service until a new PIN is made, and awaitingAnswerFor_, which names the login still
 * unanswered if the screen goes away. The PIN is wiped on errors, on segues and when the screen
 * disappears.
 */
#include "QXLoginActivationVC.h"

#include <algorithm>
#include <utility>

#include "ActivationEndedRoad.h"
#include "Animator.h"
#include "Application.h"
#include "EndedSessions.h"
#include "ErrorHandler.h"
#include "FingerprintToken.h"
#include "HomeScreenAnimating.h"
#include "Image.h"
#include "Keyboard.h"
#include "Layer.h"
#include "MainLoop.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "QXColors.h"
#include "QXDeviceInfo.h"
#include "QXInputValidation.h"
#include "QXSDazodozSecureManager.h"
#include "QXSRequest.h"
#include "QXUIUtil.h"
#include "RequestInstance.h"
#include "ResourceNames.h"
#include "SelfServiceVC.h"
#include "ServerErrorCode.h"
#include "SettingsManager.h"
#include "UnseenSessions.h"
#include "UserManager.h"
#include "View.h"
#include "ViewControllerExtra.h"
#include "catalogue/SessionMessages.h"

namespace {

// The device type of the pad layout.
constexpr std::int32_t kPadDeviceType = 7;
// The room left between "Glemt?" and the action bar on the keys.
constexpr int kLoginGapAboveBar = 8;

// Turns fractional seconds into the main loop's own ticks. The cast is explicit because a duration
// counted in double does not convert implicitly to one counted in whole ticks; any remainder below
// a tick is cut off.
MainLoop::Clock::duration loginDelay(double value) {
    return std::chrono::duration_cast<MainLoop::Clock::duration>(
        std::chrono::duration<double>(value));
}

}  // namespace

QXLoginActivationVC::~QXLoginActivationVC() {
    stopObserving();
    leaveAnswerUnseen();
}

void QXLoginActivationVC::leaveAnswerUnseen() {
    // Emptying the field first means one unanswered login is recorded once, even though both
    // viewDidDisappear and the destructor come here.
    const auto awaited = std::exchange(awaitingAnswerFor_, std::nullopt);
    if (!awaited) return;
    // The user's row is noted in every case; the serial number may be missing, and then no ended
    // session is recorded.
    UnseenSessions::add(awaited->userRow, awaited->serialNumber);
    // Also after the window is closed: an answer that never comes (the service slow, say,
    // taking the login after the device gave up) leaves the session open there unseen.
    if (awaited->serialNumber) EndedSessions::add(*awaited->serialNumber);
}

void QXLoginActivationVC::declareOutlets(ui::Outlets& outlets) {
    QXBaseActivationVC::declareOutlets(outlets);
    outlets.outlet("passcodeField", passcodeField);
    outlets.outlet("userImageView", userImageView);
    outlets.outlet("userName", userName);
    outlets.outlet("helpLabel", helpLabel);
    outlets.outlet("passcodeFieldTitle", passcodeFieldTitle);
    outlets.outlet("touchIdButton", touchIdButton);
    outlets.outlet("loginView", loginView);
    outlets.outlet("changeUserButtonItem", changeUserButtonItem);
    outlets.outlet("getAssignmentButtonItem", getAssignmentButtonItem);
    outlets.action("onTouchIdButtonClicked", [this](QObject*) { onTouchIdButtonClicked(); });
    outlets.action("onGetAssignmentClicked", [this](QObject*) { onGetAssignmentClicked(); });
    outlets.action("onChangeUserClicked", [this](QObject*) { onChangeUserClicked(); });
    outlets.action("onForgotPINClicked", [this](QObject*) { onForgotPINClicked(); });
}

// --- Appearance -------------------------------------------------------------------------

void QXLoginActivationVC::viewDidLoad() {
    // The busy view stays up until handleActivationSuccess or handleActivationFailure takes it
    // down.
    showBusyView();
    if (SettingsManager::sharedSettings().isWaitingForRemoteNotificationsRegistration()) {
        // An observer left from an earlier load is removed first, so one notification cannot start
        // the activation twice.
        stopObserving();
        auto weak = std::weak_ptr<ViewController>(weak_from_this());
        pushObserver_ = NotificationCenter::defaultCenter().addObserver(
            kPushRegistrationCompleted, [weak](const Notification&) {
                if (auto self = std::static_pointer_cast<QXLoginActivationVC>(weak.lock()))
                    self->pushNotificationsRegistrationCompleted();
            });
    } else {
        attemptActivation();
    }
    QXBaseActivationVC::viewDidLoad();
    checkFingerprint();
}

void QXLoginActivationVC::pushNotificationsRegistrationCompleted() {
    // The observer goes before the attempt, so a later notification does not start another
    // activation.
    stopObserving();
    attemptActivation();
}

void QXLoginActivationVC::stopObserving() {
    // An ID of 0 stands for no observer, which makes repeated calls harmless.
    if (pushObserver_) NotificationCenter::defaultCenter().removeObserver(pushObserver_);
    pushObserver_ = 0;
}

void QXLoginActivationVC::setupUI() {
    QXBaseActivationVC::setupUI();
    // The phone fetches assignments from here; the pad changes user.
    const bool pad = QXDeviceInfo::getDeviceType() == kPadDeviceType;
    // The list is rebuilt without the button that does not belong on this device; empty entries
    // are dropped too, and the order of the rest is kept.
    ui::NavigationItem::Items left;
    for (const auto& item : navigationItem().leftBarButtonItems()) {
        if (!item) continue;
        if (!pad && item.get() == changeUserButtonItem.data()) continue;
        if (pad && item.get() == getAssignmentButtonItem.data()) continue;
        left.push_back(item);
    }
    navigationItem().setLeftBarButtonItems(left);
    auto secure = manager();
    if (userName)
        userName->setText(QString::fromStdString(secure ? secure->commonName().value_or("") : ""));
    if (userImageView) {
        const auto picture = SettingsManager::getUserImage();
        ui::Image image = picture ? ui::Image::fromData(*picture) : ui::Image();
        // The neutral picture covers both a user without a stored image and data that gives no
        // image.
        userImageView->setImage(image.isNull() ? ui::Image::named("user_neutral") : image);
    }
    if (passcodeField) {
        passcodeField->setKeyboardType(ui::KeyboardType::NumberPad);
        passcodeField->setDotColor(QXColors::qxBlueColor());
        passcodeField->setDelegate(selfAs<QXPasscodeFieldDelegate>());
        viewShaker_ = std::make_shared<AFViewShaker>(passcodeField.data());
    }
    // When the PIN is only to be confirmed, the person is already known: picture, name and Touch
    // ID button go, the normal back button returns, and the login view moves up to the top edge.
    if (showOnlyPinConfirmationViews_) {
        if (passcodeFieldTitle) passcodeFieldTitle->setText(QStringLiteral("Bekreft PIN-koden"));
        if (actionView()) actionView()->setTitle("Bekreft");
        for (QWidget* gone : {touchIdButton.data(), static_cast<QWidget*>(userImageView.data()),
                              static_cast<QWidget*>(userName.data())})
            if (gone) ui::removeFromSuperview(gone);
        navigationItem().setLeftBarButtonItems({});
        navigationItem().setHidesBackButton(false);
        if (loginView) loginView->move(loginView->x(), 0);
    } else if (passcodeField) {
        ui::Layer* layer = ui::Layer::of(passcodeField);
        layer->setBorderColor(QXUIUtil::colorWithHexString("D7D7D7").value_or(Qt::lightGray));
        layer->setBorderWidth(1.0);
        layer->setCornerRadius(7.0);
    }
}

// Lifts picture, name and login view together, just enough to keep the lowest needed view clear of
// the action bar. Suppose loginView rests at 200 with lift_ 0, and the lowest view ends at 180
// inside it: bottom is 380. With barTop 340 the lift is 380 + 8 - 340 = 48, so loginView goes to
// 152. A second call with the same bar finds 152 + 48 = 200 again and moves nothing; with barTop
// 500 the lift is 0 and the views return to 200.
void QXLoginActivationVC::layoutAboveActionView(int barTop, ui::AnimationChanges* changes) {
    if (!loginView) return;
    const ui::Animator& animator = ui::Animator::shared();
    // The lowest view the PIN needs: "Glemt?", else the help under the field.
    const QWidget* lowest = loginView->findChild<QWidget*>(QStringLiteral("forgotPinButton"));
    if (!lowest || lowest->isHidden()) lowest = helpLabel.data();
    if (!lowest) return;
    const int loginTop = animator.frameAtRest(loginView).y() + lift_;
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge below
    // it.
    const int bottom = loginTop + lowest->geometry().bottom() + 1;
    const int lift = std::max(0, bottom + kLoginGapAboveBar - barTop);
    for (QWidget* view : {static_cast<QWidget*>(userImageView.data()),
                          static_cast<QWidget*>(userName.data()), loginView.data()}) {
        if (!view) continue;
        QRect frame = animator.frameAtRest(view);
        // The old lift is undone and the new one applied in one move, so lifts do not add up over
        // repeated calls.
        frame.translate(0, lift_ - lift);
        if (changes) {
            changes->setFrame(view, frame);
        } else {
            ui::setFrame(view, frame);
        }
    }
    // Stored after the loop, because each view above still needs the previous lift.
    lift_ = lift;
}

void QXLoginActivationVC::checkFingerprint() {
    // With a token in use the fingerprint login starts by itself as the screen loads; without one
    // the button would lead nowhere and is removed.
    if (FingerprintToken::isInUse()) {
        attemptLoginWithTouchID();
    } else if (touchIdButton) {
        ui::removeFromSuperview(touchIdButton);
    }
}

void QXLoginActivationVC::viewWillAppear(bool animated) {
    QXBaseActivationVC::viewWillAppear(animated);
    // The request to show a blocked PIN counts for one appearance, while pinBlocked_ lasts until
    // self-service is completed.
    if (std::exchange(showsBlockedPin_, false)) pinBlocked_ = true;
    // Taking the pointer out makes this check run once per visit to self-service and lets go of
    // that screen.
    if (auto selfService = std::exchange(blockedPinSelfService_, nullptr)) {
        // Back from the self-service of a blocked PIN: a PIN typed here would only lead
        // there again, unless a new one was made.
        if (selfService->taskCompleted()) {
            pinBlocked_ = false;
        } else {
            // Only noted here; viewDidAppear makes the move once this screen is fully on view.
            // With fewer than two users there is nobody else to pick, so the person stays.
            leavesForPicker_ = QXDeviceInfo::getDeviceType() == kPadDeviceType &&
                               UserManager::sharedManager()->numberOfUsers() >= 2;
        }
    }
    if (!pinBlocked_) {
        resetViews();
        return;
    }
    // The blocked text appears at once, without resetViews, whose fade would end by clearing it.
    if (passcodeField) passcodeField->setPasscode(std::string());
    if (helpLabel) {
        helpLabel->setText(QString::fromUtf8(kBlockedText));
        ui::setAlpha(helpLabel, 1);
    }
}

void QXLoginActivationVC::viewDidAppear(bool animated) {
    QXBaseActivationVC::viewDidAppear(animated);
    if (std::exchange(leavesForPicker_, false)) {
        // Another person may use the pad meanwhile; the blocked person meets the alert
        // about the PIN when picked.
        gotoUserScreen();
        return;
    }
    setCurrentEditingField(passcodeField.data());
    // With a short code present, the keyboard waits for the activation's outcome: both
    // handleActivationSuccess and handleActivationFailure focus the field.
    if (!activationShortCode()) focusFieldLater();
}

void QXLoginActivationVC::viewWillDisappear(bool animated) {
    QXBaseActivationVC::viewWillDisappear(animated);
    stopObserving();
}

void QXLoginActivationVC::viewDidDisappear(bool animated) {
    QXBaseActivationVC::viewDidDisappear(animated);
    // Gone from the window (dismissed, or covered by the Touch ID step, which took its copy).
    wipePin();
    // A login still on its way is answered to nobody: whoever picks the person next is
    // not to find the session open.
    leaveAnswerUnseen();
}

void QXLoginActivationVC::focusFieldLater() {
    // The field may be destroyed before the delay is over, so the timer holds a guarded pointer,
    // not the screen.
    QPointer<QXPasscodeField> field = passcodeField;
    MainLoop::main().postDelayed(loginDelay(kFocusDelay), [field] {
        if (field) field->becomeFirstResponder();
    });
}

void QXLoginActivationVC::wipePin() {
    setPinCode(std::nullopt);
}

// --- PIN entry ----------------------------------------------------------------------------

void QXLoginActivationVC::fadeHelpLabel(double alpha, std::function<void()> completion) {
    ui::AnimationOptions options;
    options.duration = kFadeSeconds;
    options.label = "login help label fades";
    QPointer<QLabel> label = helpLabel;
    // The completion runs whether or not the fade reached its end, so a caller that cares must
    // look at the label's alpha, as resetViews does.
    ui::Animator::shared().animate(
        options,
        [label, alpha](ui::AnimationChanges& changes) {
            if (label) changes.setAlpha(label, alpha);
        },
        [completion](bool) {
            if (completion) completion();
        });
}

void QXLoginActivationVC::resetViews() {
    if (passcodeField) passcodeField->setPasscode(std::string());
    QPointer<QLabel> label = helpLabel;
    fadeHelpLabel(0, [label] {
        // A message shown meanwhile stays.
        if (label && ui::alpha(label) == 0) label->clear();
    });
}

void QXLoginActivationVC::didEnterText(QXPasscodeField& field, const std::string& text) {
    if (helpLabel && ui::alpha(helpLabel) > 0) {
        // The message goes and the digit just typed stays.
        std::string kept = text;
        // resetViews empties the whole field, so the text is copied, put back and the copy
        // overwritten with zeros. Without the copy, the first digit typed after an error message
        // would be lost.
        resetViews();
        field.setPasscode(kept);
        std::fill(kept.begin(), kept.end(), '\0');
    }
    const bool whole = text.size() == 4;
    // Only a whole PIN is stored: 123 passes an empty one and disables the button, 1234 is kept
    // and enables it. Shortening the text thus also drops a PIN stored before.
    setPinCode(whole ? std::string_view(text) : std::string_view());
    if (actionView()) actionView()->setEnabled(whole);
}

bool QXLoginActivationVC::shouldDeleteBackward(QXPasscodeField&) {
    if (helpLabel && ui::alpha(helpLabel) > 0) resetViews();
    // A deletion leaves fewer than four digits, so the button is disabled at once.
    if (actionView()) actionView()->setEnabled(false);
    return true;
}

void QXLoginActivationVC::actionButtonClicked(ActivationActionView&) {
    const SecretText noPin;
    // An absent PIN is treated as an empty one, so both meet the same validation and the same
    // alert.
    const SecretText& pin = pinCode() ? *pinCode() : noPin;
    if (!QXInputValidation::validatePIN(pin.view())) {
        QXUIUtil::showAlertWithTitle(std::nullopt, "Tast inn din PIN-kode",
                                     ui::Speaker::screen(*this));
        return;
    }
    auto secure = manager();
    if (!secure) return;
    setNetworkActivity(true);
    // Disabled while the request is under way, so that a second tap does not send the PIN again;
    // typing a whole PIN enables it anew.
    if (actionView()) actionView()->setEnabled(false);
    // The same PIN serves two requests: a plain login, or one that also turns Touch ID on. The
    // flag is set after the server has refused a fingerprint token.
    if (isFingerPrintActivationNeeded_) {
        secure->createActivateFingerPrintRequestWithDelegate(selfAs<QXSRequestDelegate>(),
                                                             pin.text());
    } else {
        secure->createLoginRequestWithDelegate(selfAs<QXSRequestDelegate>(), pin.text());
    }
}

// --- Replies ------------------------------------------------------------------------------

void QXLoginActivationVC::requestCallBack(const std::shared_ptr<VazaMsg>& reply) {
    // An answer has arrived, so leaving the screen from now on must not record this login as
    // unseen.
    awaitingAnswerFor_.reset();
    const bool activation =
        std::dynamic_pointer_cast<VazaMid2ActivateFingerprintRespMsg>(reply) != nullptr;
    QXBaseActivationVC::requestCallBack(reply);
    // Cleared after the base class has dealt with the reply, and only for a fingerprint
    // activation; any other reply leaves the wish standing for the next PIN.
    if (activation) isFingerPrintActivationNeeded_ = false;
}

void QXLoginActivationVC::setupFingerprint() {
    setCurrentEditingField(nullptr);
    performSegueWithIdentifier(names::segue::kSegueToTouchID, nullptr);
}

void QXLoginActivationVC::finishActivation() {
    // A normal login, or a confirmation shown modally, ends in the base class's way. A
    // confirmation pushed onto a navigation stack unwinds to the screen it came from, and
    // unwinding_ lets that happen once.
    if (!showOnlyPinConfirmationViews_ || ViewControllerExtra::isModal(*this)) {
        QXBaseActivationVC::finishActivation();
        return;
    }
    // The activation's reply and the fingerprint login's may both end the screen.
    if (unwinding_) return;
    unwinding_ = true;
    performSegueWithIdentifier(names::segue::kUnwind);
}

void QXLoginActivationVC::prepareForSegue(ui::StoryboardSegue& segue, QObject* sender) {
    // The Touch ID step takes its own copy of the PIN.
    QXBaseActivationVC::prepareForSegue(segue, sender);
    // Must stay after the base call; wiped earlier, the PIN would be gone before the next step
    // could copy it.
    wipePin();
}

void QXLoginActivationVC::responseError(const std::optional<std::string>& error,
                                        const std::optional<std::string>& errorMsg,
                                        std::int32_t errorCode) {
    // Common to all errors: the login counts as answered, the stored PIN is wiped and the button
    // is disabled, so the next attempt needs a PIN typed anew. What happens to the visible dots is
    // decided per case below.
    awaitingAnswerFor_.reset();
    setNetworkActivity(false);
    wipePin();
    fadeHelpLabel(1);
    if (actionView()) actionView()->setEnabled(false);
    auto weak = std::weak_ptr<ViewController>(weak_from_this());
    switch (static_cast<ServerErrorCode>(errorCode)) {
        case ServerErrorCode::ClientSignatureVerificationFailed:
        case ServerErrorCode::SignatureRejected:
        case ServerErrorCode::SignatureRejectedToo: {
            if (helpLabel) helpLabel->setText(QString::fromStdString(errorMsg.value_or("")));
            // The rejection plays in stages: after the delay the dots turn red and the field
            // shakes, and when the shaking ends the field is emptied and the dots turn blue again.
            // Each stage looks the screen up anew, as it may have closed in between.
            MainLoop::main().postDelayed(loginDelay(kShakeDelay), [weak] {
                auto self = std::static_pointer_cast<QXLoginActivationVC>(weak.lock());
                if (!self || !self->passcodeField) return;
                self->passcodeField->setDotColor(QXColors::qxRedColor());
                if (!self->viewShaker_) return;
                self->viewShaker_->shakeWithDuration(kShakeSeconds, [weak] {
                    auto screen = std::static_pointer_cast<QXLoginActivationVC>(weak.lock());
                    if (!screen || !screen->passcodeField) return;
                    screen->passcodeField->setPasscode(std::string());
                    screen->passcodeField->setDotColor(QXColors::qxBlueColor());
                });
            });
            break;
        }
        case ServerErrorCode::TooManyPinRetries:
            // Set before the delayed push, so that "Glemt?" pressed meanwhile already takes the
            // blocked PIN's road, and an appearance after an unfinished self-service shows the
            // blocked text again.
            pinBlocked_ = true;
            if (helpLabel) helpLabel->setText(QString::fromUtf8(kBlockedText));
            MainLoop::main().postDelayed(loginDelay(kSelfServiceDelay), [weak] {
                if (auto self = std::static_pointer_cast<QXLoginActivationVC>(weak.lock()))
                    self->gotoBlockedPinSelfService();
            });
            break;
        case ServerErrorCode::SequenceError:
            if (helpLabel) helpLabel->setText(QString::fromUtf8(kConfirmIdentityText));
            break;
        case ServerErrorCode::FingerprintTokenRejected:
            // The refused token goes (the common reaction shows nothing for it); the next
            // PIN turns Touch ID on again.
            isFingerPrintActivationNeeded_ = true;
            QXBaseViewController::responseError(error, errorMsg, errorCode);
            break;
        case ServerErrorCode::NoPendingAssignment:
            QXBaseViewController::responseError(error, errorMsg, errorCode);
            break;
        case ServerErrorCode::UserNotFound:
            // Every PIN would meet the same answer: only a new activation leads on, offered
            // as the start offers it.
            if (passcodeField) passcodeField->setPasscode(std::string());
            // The general error message is the fallback for when take() declines to handle the
            // ended activation.
            if (!ActivationEndedRoad::take())
                QXBaseViewController::responseError(error, errorMsg, errorCode);
            break;
        default:
            QXBaseViewController::responseError(error, errorMsg, errorCode);
            if (passcodeField) passcodeField->setPasscode(std::string());
            break;
    }
}

void QXLoginActivationVC::requestFailed() {
    // A failed request is not recorded as an unseen session either; the person is shown the
    // no-connection scene and finds an empty field afterwards.
    awaitingAnswerFor_.reset();
    QXBaseActivationVC::requestFailed();
    wipePin();
    if (passcodeField) passcodeField->setPasscode(std::string());
    QXUIUtil::showServiceControllerWithIdentifier(names::scene::kNoConnectionViewController);
}

void QXLoginActivationVC::handleActivationSuccess() {
    hideBusyView();
    setCurrentEditingField(passcodeField.data());
    focusFieldLater();
    // The common handling of success runs only if a PIN is already held; otherwise the screen just
    // waits for one to be typed.
    if (pinCode() && !pinCode()->empty()) QXBaseActivationVC::handleActivationSuccess();
    // Read again because setupUI filled in the name before the activation was answered.
    if (auto secure = manager(); secure && userName)
        userName->setText(QString::fromStdString(secure->commonName().value_or("")));
}

void QXLoginActivationVC::handleActivationFailure() {
    hideBusyView();
    focusFieldLater();
    QXBaseActivationVC::handleActivationFailure();
}

// --- Navigation ---------------------------------------------------------------------------

void QXLoginActivationVC::onTouchIdButtonClicked() {
    attemptLoginWithTouchID();
}

void QXLoginActivationVC::onGetAssignmentClicked() {
    sendPassive2ccRequest();
}

void QXLoginActivationVC::onChangeUserClicked() {
    // Changing user in the middle of a request is refused, in addition to the button being
    // disabled by requestSent.
    if (QXSRequest::hasUnfinishedRequests()) return;
    gotoUserScreen();
}

void QXLoginActivationVC::requestSent() {
    QXBaseActivationVC::requestSent();
    // Row and serial number are copied at sending time, so a later change of current user cannot
    // pin the unanswered login on the wrong person. Without a current user nothing is recorded.
    if (const auto user = UserManager::sharedManager()->currentUser())
        awaitingAnswerFor_ = AwaitedAnswer{user->objectID(), user->midSerialNumber};
    if (changeUserButtonItem) changeUserButtonItem->setEnabled(false);
}

void QXLoginActivationVC::requestFinished() {
    // Whatever the outcome, the request is over: nothing is awaited any more and the change of
    // user opens again.
    awaitingAnswerFor_.reset();
    QXBaseActivationVC::requestFinished();
    if (changeUserButtonItem) changeUserButtonItem->setEnabled(true);
}

void QXLoginActivationVC::onForgotPINClicked() {
    // Asked for while the PIN is blocked, it is the same road as the blocked PIN's.
    if (pinBlocked_) {
        gotoBlockedPinSelfService();
    } else {
        gotoSelfServiceView(SelfServiceVC::kForgottenPin);
    }
}

void QXLoginActivationVC::gotoSelfServiceView(std::uint64_t functionType) {
    auto navigation = navigationController();
    if (!navigation) return;
    navigationItem().setBackBarButtonItem(std::make_shared<ui::BarButtonItem>("Avbryt"));
    navigation->pushViewController(SelfServiceVC::createSelfServiceVC(manager(), functionType),
                                   true);
}

void QXLoginActivationVC::gotoBlockedPinSelfService() {
    auto navigation = navigationController();
    if (!navigation) return;
    navigationItem().setBackBarButtonItem(std::make_shared<ui::BarButtonItem>("Avbryt"));
    // Remembered so that viewWillAppear can ask on the way back whether a new PIN was made. The
    // ordinary forgotten-PIN road keeps no such pointer, and returning from it does not touch
    // pinBlocked_.
    blockedPinSelfService_ =
        SelfServiceVC::createSelfServiceVC(manager(), SelfServiceVC::kForgottenPin);
    navigation->pushViewController(blockedPinSelfService_, true);
}

void QXLoginActivationVC::gotoUserScreen() {
    // The check avoids asking for view() when the screen has none loaded.
    if (isViewLoaded()) ui::Keyboard::shared().endEditing(view(), true);
    // The logged-in state is dropped before the picker is asked for, so it is gone even if the
    // application's delegate cannot show that screen.
    RequestInstance::sharedInstance().setIsLoggedIn(false);
    auto shell =
        std::dynamic_pointer_cast<HomeScreenAnimating>(ui::Application::shared().delegate());
    if (shell) shell->gotoUserSelectionScreen(ui::Transition::FlipFromRight);
}

bool QXLoginActivationVC::canPerformUnwindSegueAction(const std::string& action,
                                                      ui::ViewController&, QObject*) {
    // Both unwinds may land here, but they end differently: kUnwindToLogin simply returns to the
    // PIN entry, while kUnwind goes on to finish the activation in unwindAction.
    return action == names::segue::kUnwindToLogin || action == names::segue::kUnwind;
}

void QXLoginActivationVC::unwindAction(const std::string& action, ui::StoryboardSegue&) {
    if (action == names::segue::kUnwind) finishActivation();
}
