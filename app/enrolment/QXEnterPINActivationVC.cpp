/*
 * Logs in a user who already has a PIN, by that PIN or by fingerprint, and can afterwards offer to
 * turn fingerprint login on. Loading the view may start the fingerprint prompt, and each
 * appearance attempts activation, at once or when push registration has completed. The typed PIN
 * goes through enteredCode into the base's store, and the action button sends it as a login or as
 * a fingerprint activation, depending on isFingerPrintActivationNeeded_. Replies arrive in
 * requestCallBack and responseError, alert answers are told apart by tag, and login closes the
 * flow.
 */
#include "QXEnterPINActivationVC.h"

#include <QFont>

#include "ApprovalScreens.h"
#include "BarButtonItem.h"
#include "BiometricPrompt.h"
#include "FingerprintToken.h"
#include "Keyboard.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "PlainCells.h"
#include "QXColors.h"
#include "QXInputValidation.h"
#include "QXSDazodozSecureManager.h"
#include "QXSRequest.h"
#include "QXUIUtil.h"
#include "ResourceNames.h"
#include "SelfServiceVC.h"
#include "ServerErrorCode.h"
#include "SettingsManager.h"
#include "VAZLogger.h"
#include "catalogue/SessionMessages.h"

namespace {

QFont roboto(const char* style, int pixels) {
    QFont font(QStringLiteral("Roboto"));
    font.setPixelSize(pixels);
    // Only "Light" is told apart; any other style, "Regular" included, gives the normal weight.
    font.setWeight(std::string(style) == "Light" ? QFont::Light : QFont::Normal);
    return font;
}

// Copies the label's palette and changes the text role alone, so its other colours are kept.
void colourLabel(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

}  // namespace

// Covers a controller destroyed without viewWillDisappear having run, which would otherwise leave
// its observer registered.
QXEnterPINActivationVC::~QXEnterPINActivationVC() {
    stopObserving();
}

std::vector<std::string> QXEnterPINActivationVC::cellIdentifiers() const {
    return {names::nib::kActivationHeaderCell, names::nib::kActivationHeaderCell,
            names::nib::kPinCell, names::nib::kRoundButtonCell};
}

void QXEnterPINActivationVC::viewDidLoad() {
    QXBaseActivationVC::viewDidLoad();
    fetchFingerPrintToken();
}

// Called from viewDidLoad, so the prompt comes up once for a loaded view and not each time the
// user returns to it.
void QXEnterPINActivationVC::fetchFingerPrintToken() {
    if (FingerprintToken::isInUse()) showTouchID();
}

void QXEnterPINActivationVC::viewWillAppear(bool animated) {
    QXBaseActivationVC::viewWillAppear(animated);
    if (pinView) pinView->becomeFirstResponder();
    if (SettingsManager::sharedSettings().isWaitingForRemoteNotificationsRegistration()) {
        showBusyView();
        // Drops an observer left from an earlier appearance; its id would be overwritten below and
        // it could no longer be removed.
        stopObserving();
        auto weak = std::weak_ptr<ViewController>(weak_from_this());
        pushObserver_ = NotificationCenter::defaultCenter().addObserver(
            kPushRegistrationCompleted, [weak](const Notification&) {
                if (auto self = std::static_pointer_cast<QXEnterPINActivationVC>(weak.lock()))
                    self->pushNotificationsRegistrationCompleted();
            });
        // Activation waits for the notification, which makes the same call from
        // pushNotificationsRegistrationCompleted.
        return;
    }
    attemptActivation();
}

void QXEnterPINActivationVC::pushNotificationsRegistrationCompleted() {
    // The observer goes first, so a repeated notification cannot start a second attempt.
    stopObserving();
    hideBusyView();
    attemptActivation();
}

void QXEnterPINActivationVC::viewWillDisappear(bool animated) {
    QXBaseActivationVC::viewWillDisappear(animated);
    // A notification that arrives while the step is out of view is not acted on; viewWillAppear
    // checks the registration state afresh.
    stopObserving();
}

// An id of 0 means nothing is registered, which makes it harmless to call this repeatedly, as the
// appearance, disappearance and destructor paths do.
void QXEnterPINActivationVC::stopObserving() {
    if (pushObserver_) NotificationCenter::defaultCenter().removeObserver(pushObserver_);
    pushObserver_ = 0;
}

void QXEnterPINActivationVC::configureCell(ui::TableViewCell& cell, ui::IndexPath indexPath) {
    // The base spaces the rows; this step has no header title of the base's kind.
    QXBaseActivationVC::configureCell(cell, indexPath);
    if (auto* header = qobject_cast<ActivationHeaderCell*>(&cell); header && header->titleLabel) {
        // Both header rows use the same cell type, so only the row number separates the title in
        // row 0 from the question below it.
        if (indexPath.row == 0) {
            header->titleLabel->setText(QStringLiteral("\nSikkerhetsjekk"));
            header->titleLabel->setFont(roboto("Light", 24));
            header->titleLabel->setAlignment(Qt::AlignCenter);
            colourLabel(header->titleLabel, QXColors::qxBlueColor());
        } else {
            header->titleLabel->setText(
                QStringLiteral("Du har en PIN-kode registrert fra før. Husker du den?"));
            header->titleLabel->setFont(roboto("Regular", 20));
            colourLabel(header->titleLabel, QXColors::qxDarkBlueColor());
        }
    } else if (auto* round = qobject_cast<RoundButtonCell*>(&cell); round && round->button) {
        round->button->setTitle("Glemt PIN-kode");
        // A cell may be configured again; the mark keeps the button at one target, so one tap
        // opens the self-service screen once.
        if (!round->button->property("enrolment.wired").toBool()) {
            round->button->setProperty("enrolment.wired", true);
            auto weak = std::weak_ptr<ViewController>(weak_from_this());
            round->button->addTarget(
                [weak](QWidget* sender) {
                    if (auto self = std::static_pointer_cast<QXEnterPINActivationVC>(weak.lock()))
                        self->onForgotPINClicked(sender);
                },
                ui::ControlEventTouchUpInside);
        }
    } else if (auto* pin = qobject_cast<PinCell*>(&cell); pin && pin->pinView) {
        // Points at the view inside the cell, and the other methods test it for null because they
        // can run before this row exists.
        pinView = pin->pinView;
        pinView->setFillColor(QXColors::qxBlueColor());
        pinView->setDelegate(selfAs<PinViewDelegate>());
        setCurrentEditingField(pinView);
        // viewWillAppear asks for the keyboard too, but does so in vain if the cell has not been
        // made yet; this covers that order.
        if (isAppearingOrVisible()) pinView->becomeFirstResponder();
    }
}

// Only a whole code is stored. "123" stores an empty PIN and leaves the button disabled, "1234"
// stores the code and enables it, and deleting one digit takes both back.
void QXEnterPINActivationVC::enteredCode(PinView&, const std::string& code) {
    const bool whole = code.size() == 4;
    setPinCode(whole ? std::string_view(code) : std::string_view());
    if (actionView()) actionView()->setEnabled(whole);
}

void QXEnterPINActivationVC::receivedSingleTap(PinView& view) {
    view.becomeFirstResponder();
}

void QXEnterPINActivationVC::actionButtonClicked(ActivationActionView&) {
    // Gives the reference below something to bind to when no PIN has been stored, so a missing PIN
    // fails the validation like an empty one.
    const SecretText noPin;
    const SecretText& pin = pinCode() ? *pinCode() : noPin;
    if (!QXInputValidation::validatePIN(pin.view())) {
        QXUIUtil::showAlertWithTitle(std::nullopt, "Tast inn din PIN-kode",
                                     ui::Speaker::screen(*this));
        if (pinView) pinView->becomeFirstResponder();
        return;
    }
    if (pinView) pinView->resignFirstResponder();
    if (isViewLoaded()) ui::Keyboard::shared().endEditing(view(), true);
    setNetworkActivity(true);
    auto secure = manager();
    if (!secure) return;
    // Set after the service has rejected the fingerprint token. The same button and PIN then
    // activate the fingerprint anew instead of doing a plain login.
    if (isFingerPrintActivationNeeded_) {
        secure->createActivateFingerPrintRequestWithDelegate(selfAs<QXSRequestDelegate>(),
                                                             pin.text());
    } else {
        secure->createLoginRequestWithDelegate(selfAs<QXSRequestDelegate>(), pin.text());
    }
}

// Activation is attempted as soon as the view appears, so a success can arrive before a PIN has
// been typed. It is then ignored, and the step stays until there is one.
void QXEnterPINActivationVC::handleActivationSuccess() {
    if (pinCode() && !pinCode()->empty()) QXBaseActivationVC::handleActivationSuccess();
}

void QXEnterPINActivationVC::requestCallBack(const std::shared_ptr<VazaMsg>& reply) {
    if (std::dynamic_pointer_cast<VazaMid2AppLoginRespMsg>(reply)) {
        // The step decides alone what follows the login: a question, or the end.
        setNetworkActivity(false);
        // The login is already accepted here. The question comes only if fingerprint login may be
        // offered; otherwise the flow closes at once.
        if (FingerprintToken::mayBeOffered()) {
            askForTouchId();
        } else {
            login();
        }
        return;
    }
    if (std::dynamic_pointer_cast<VazaMid2ActivateFingerprintRespMsg>(reply))
        isFingerPrintActivationNeeded_ = false;
    // Stores the Touch ID token and logs in with it.
    QXBaseActivationVC::requestCallBack(reply);
}

void QXEnterPINActivationVC::responseError(const std::optional<std::string>& error,
                                           const std::optional<std::string>& errorMsg,
                                           std::int32_t errorCode) {
    // A rejected token is not passed to the base as an error. The step stays on the PIN, digits
    // already typed are kept, and the next press takes the activation path in actionButtonClicked.
    if (errorCode == ServerErrorCode::FingerprintTokenRejected) {
        isFingerPrintActivationNeeded_ = true;
        return;
    }
    QXBaseActivationVC::responseError(error, errorMsg, errorCode);
    // After any other error the digits are cleared and the keyboard returns, ready for a new try.
    if (pinView) {
        pinView->clear();
        pinView->becomeFirstResponder();
    }
}

void QXEnterPINActivationVC::askForTouchId() {
    if (FingerprintToken::stored()) return;
    auto alert = ui::AlertView::create("", "Ønsker du å aktivere pålogging med fingeravtrykk?",
                                       selfAs<ui::AlertViewDelegate>(), "Nei", {"Ja"});
    // alertButtonClicked knows the alerts by tag alone, so an alert shown without one of its tags
    // would have its answer dropped.
    alert->setTag(kAskTouchIdAlertTag);
    alert->show();
}

// Serves two callers: the loading of the view, when fingerprint login is in use, and the "Ja"
// answer after a PIN login. What is sent on success depends on what is stored at that moment.
void QXEnterPINActivationVC::showTouchID() {
    auto prompt = ui::BiometricPrompt::shared();
    const auto availability = prompt->canEvaluatePolicy();
    // The prompt is not started when the device cannot evaluate it. The reason is shown instead,
    // and closing that alert turns the fingerprint choice off.
    if (!availability.canEvaluate) {
        const char* reason = ui::BiometricPrompt::unavailableText(availability.errorCode);
        VAZLogger::info("msg= %s, error= %s", reason, availability.errorText.c_str());
        auto alert = ui::AlertView::create("", reason, selfAs<ui::AlertViewDelegate>(), "OK");
        alert->setTag(kTouchIdUnavailableAlertTag);
        alert->show();
        return;
    }
    // The callback may run after the controller is gone, so it holds a weak reference and sends
    // nothing when the lock fails.
    auto weak = std::weak_ptr<ViewController>(weak_from_this());
    const auto evaluation =
        prompt->evaluatePolicy("Logg inn med fingeravtrykk", [weak](bool success, int errorCode) {
            // A failed evaluation is only logged; PIN entry remains as the way on.
            if (!success) {
                VAZLogger::info("TouchID authentication failed: %d", errorCode);
                return;
            }
            auto self = std::static_pointer_cast<QXEnterPINActivationVC>(weak.lock());
            auto secure = self ? self->manager() : nullptr;
            if (!secure) return;
            // A stored token logs in directly. Without one, a PIN already entered is used to
            // activate the fingerprint, as after "Ja". With neither, nothing is sent.
            if (auto token = FingerprintToken::stored()) {
                self->setNetworkActivity(true);
                secure->createFingerPrintLoginRequestWithDelegate(
                    self->selfAs<QXSRequestDelegate>(), *token);
            } else if (self->pinCode() && !self->pinCode()->empty()) {
                secure->createActivateFingerPrintRequestWithDelegate(
                    self->selfAs<QXSRequestDelegate>(), self->pinCode()->text());
            }
        });
    touchIdEvaluation_.keep(prompt, evaluation);
}

void QXEnterPINActivationVC::alertButtonClicked(ui::AlertView& alert, int index) {
    switch (alert.tag()) {
        case kAskTouchIdAlertTag:
            // Index 1 is "Ja". Any other answer records the refusal and closes the flow, since the
            // PIN login has already succeeded.
            if (index == 1) {
                showTouchID();
            } else {
                FingerprintToken::setChoice(false);
                login();
            }
            break;
        case kTouchIdUnavailableAlertTag:
            // Touch ID goes off, and the step stays on the PIN: it never ends unproven.
            FingerprintToken::setChoice(false);
            if (pinView) pinView->becomeFirstResponder();
            break;
        default:
            break;
    }
}

// Sends no request: it ends the step by dismissing the navigation controller, and does nothing
// when there is none.
void QXEnterPINActivationVC::login() {
    if (auto navigation = navigationController()) navigation->dismissViewController(true);
}

void QXEnterPINActivationVC::onForgotPINClicked(QObject*) {
    gotoSelfServiceView(SelfServiceVC::kForgottenPin);
}

void QXEnterPINActivationVC::gotoSelfServiceView(std::uint64_t functionType) {
    auto navigation = navigationController();
    if (!navigation) return;
    // Set on this screen's own item before the push, because the back button of the next screen
    // takes its text from the one below.
    navigationItem().setBackBarButtonItem(std::make_shared<ui::BarButtonItem>("Avbryt"));
    navigation->pushViewController(SelfServiceVC::createSelfServiceVC(manager(), functionType),
                                   true);
}

void QXEnterPINActivationVC::passive2ccRequest(const std::shared_ptr<QXSRequest>& request,
                                               const std::shared_ptr<QXSignRequest>& signRequest) {
    // Comes before the check for installed screens, so the activity indicator stops even when no
    // approval can be shown.
    setNetworkActivity(false);
    const auto& screens = ApprovalScreens::installed();
    if (!screens) return;
    auto approval = screens->passive2ccApproval(request, signRequest, manager());
    // The approval gets a navigation controller of its own and is presented over this one, so the
    // PIN step remains underneath.
    if (auto navigation = navigationController())
        navigation->presentViewController(ui::NavigationController::withRoot(approval), true);
}
