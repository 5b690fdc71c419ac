/*
 * Takes a new PIN in two entries on one passcode field and drives the enrolment on from there.
 * pinCode() tells the entries apart: while it is unset, four digits become the stored PIN after a
 * short delay; once it is set, they are compared with it. A match enables the action button, which
 * starts the activation; its success sends a login with the same PIN, and the login reply leads to
 * the Touch ID step or ends the enrolment. A mismatch clears the stored PIN, so both entries start
 * again. A refused activation leads through an alert back to a code step.
 */
#include "QXMakePINActivationVC.h"

#include "Animator.h"
#include "LocalStorage.h"
#include "MainLoop.h"
#include "NavigationController.h"
#include "QXCodeSentActivationVC.h"
#include "QXColors.h"
#include "QXDeviceInfo.h"
#include "QXSDazodozSecureManager.h"
#include "ResourceNames.h"
#include "Storyboard.h"
#include "View.h"
#include "catalogue/SessionMessages.h"

namespace {

constexpr double kFadeSeconds = 0.2;
constexpr const char* kUnwindAction = "unwind";

// An eight-digit mobile number as the code step shows it ("### ## ###"); any other text
// as it is.
std::string groupedMobileNumber(const std::string& number) {
    // Grouped 3-2-3, so "12345678" becomes "123 45 678". The size check also guards the cuts
    // below: substr(5) throws on a text of fewer than five characters.
    if (number.size() != 8) return number;
    return number.substr(0, 3) + " " + number.substr(3, 2) + " " + number.substr(5);
}

MainLoop::Clock::duration seconds(double value) {
    return std::chrono::duration_cast<MainLoop::Clock::duration>(
        std::chrono::duration<double>(value));
}

}  // namespace

void QXMakePINActivationVC::declareOutlets(ui::Outlets& outlets) {
    QXBaseActivationVC::declareOutlets(outlets);
    outlets.outlet("passcodeField", passcodeField);
    outlets.outlet("markIcon", markIcon);
    outlets.outlet("warningIcon", warningIcon);
    outlets.outlet("titleLabel", titleLabel);
    outlets.outlet("helpLabel", helpLabel);
}

void QXMakePINActivationVC::viewDidLoad() {
    QXBaseActivationVC::viewDidLoad();
    // Cleared on each load, so the Touch ID step follows only if setupFingerprint() is called
    // after this point.
    touchIdSetupNeeded_ = false;
}

void QXMakePINActivationVC::setupUI() {
    QXBaseActivationVC::setupUI();
    if (!passcodeField) return;
    passcodeField->setKeyboardType(ui::KeyboardType::NumberPad);
    passcodeField->setDotColor(QXColors::qxBlueColor());
    passcodeField->setDelegate(selfAs<QXPasscodeFieldDelegate>());
    passcodeField->becomeFirstResponder();
}

void QXMakePINActivationVC::viewWillAppear(bool animated) {
    QXBaseActivationVC::viewWillAppear(animated);
    setCurrentEditingField(passcodeField.data());
}

// Null views are skipped, so callers can pass their outlets unchecked. The completion runs
// whatever bool the animator hands over.
void QXMakePINActivationVC::fade(const std::vector<QWidget*>& views, double alpha,
                                 std::function<void()> completion) {
    ui::AnimationOptions options;
    options.duration = kFadeSeconds;
    options.label = "PIN step fades";
    ui::Animator::shared().animate(
        options,
        [views, alpha](ui::AnimationChanges& changes) {
            for (QWidget* view : views)
                if (view) changes.setAlpha(view, alpha);
        },
        [completion](bool) {
            if (completion) completion();
        });
}

void QXMakePINActivationVC::didEnterText(QXPasscodeField&, const std::string& text) {
    // A help text left from a mismatch goes when the field next reports text; resetViews() itself
    // does not fade it.
    if (helpLabel && ui::alpha(helpLabel) > 0) fade({helpLabel}, 0);
    // A confirmation holds only for the text it was given for: it is withdrawn on each report and
    // set again below on a match.
    secondAttemptCorrect_ = false;
    if (text.size() != 4) return;

    // The delayed tasks hold the screen weakly: if it is gone when they run, lock() gives null and
    // they do nothing.
    auto weak = std::weak_ptr<ViewController>(weak_from_this());
    if (!pinCode()) {
        if (progressView()) progressView()->setProgress(0.9);
        MainLoop::main().postDelayed(seconds(kSecondEntryDelay), [weak] {
            auto self = std::static_pointer_cast<QXMakePINActivationVC>(weak.lock());
            if (!self || !self->passcodeField) return;
            // Read before the field is emptied below; the other way round, an empty text would
            // become the PIN. From here on pinCode() is set, so the next four digits go to the
            // comparison.
            self->setPinCode(self->passcodeField->passcode());
            if (self->titleLabel) self->titleLabel->setText(QStringLiteral("Gjenta PIN-kode"));
            self->passcodeField->setPasscode(std::string());
        });
        return;
    }
    // Second entry: 1234 followed by 1234 is confirmed here, 1234 followed by 1243 goes on to the
    // mismatch below.
    if (*pinCode() == text) {
        secondAttemptCorrect_ = true;
        if (actionView()) actionView()->setTitle("Opprett PIN");
        if (progressView()) progressView()->setProgress(1.0);
        // Enabled at once, not when the mark has faded in: an Enter typed right after the
        // last digit creates the PIN.
        if (actionView()) actionView()->setEnabled(true);
        fade({markIcon}, 1);
        if (passcodeField) passcodeField->resignFirstResponder();
        return;
    }
    if (actionView()) actionView()->setEnabled(false);
    if (titleLabel) titleLabel->clear();
    if (passcodeField) passcodeField->setDotColor(QXColors::qxRedColor());
    if (progressView()) progressView()->setProgress(0.8);
    fade({helpLabel, warningIcon}, 1);
    // The warning and the red dots stand for 1.5 seconds. Then resetViews() drops the first entry
    // as well, since the slip may lie in either of the two.
    MainLoop::main().postDelayed(seconds(kMismatchSeconds), [weak] {
        if (auto self = std::static_pointer_cast<QXMakePINActivationVC>(weak.lock()))
            self->resetViews();
    });
}

bool QXMakePINActivationVC::shouldDeleteBackward(QXPasscodeField&) {
    // With a digit deleted the entry is no longer complete, so the button goes off before the
    // field changes. The deletion itself is always allowed.
    if (actionView()) actionView()->setEnabled(false);
    // Deleting after a confirmed PIN starts over.
    if (secondAttemptCorrect_) resetViews();
    return true;
}

void QXMakePINActivationVC::resetViews() {
    if (passcodeField) passcodeField->setPasscode(std::string());
    // Clearing the stored PIN is what makes didEnterText() take the next four digits as a first
    // entry instead of comparing them.
    setPinCode(std::nullopt);
    secondAttemptCorrect_ = false;
    if (progressView()) progressView()->setProgress(0.8);
    if (actionView()) {
        actionView()->setEnabled(false);
        actionView()->setTitle("Neste");
    }
    // Held as a QPointer because the label may be destroyed before the fade ends. The first
    // entry's title comes back only after the icons have faded.
    QPointer<QLabel> title = titleLabel;
    fade({warningIcon, markIcon}, 0, [title] {
        if (title) title->setText(QStringLiteral("Tast inn ønsket PIN-kode"));
    });
    if (passcodeField) passcodeField->setDotColor(QXColors::qxBlueColor());
}

void QXMakePINActivationVC::actionButtonClicked(ActivationActionView&) {
    if (!passcodeField || !pinCode()) return;
    std::string typed = passcodeField->passcode();
    // The entries are compared again at the press, without relying on secondAttemptCorrect_; if
    // they differ, nothing is sent.
    const bool same = *pinCode() == typed;
    std::fill(typed.begin(), typed.end(), '\0');
    if (same) attemptActivation();
}

// The activation alone does not close the enrolment: a first login with the same PIN follows, and
// its reply arrives in requestCallBack().
void QXMakePINActivationVC::handleActivationSuccess() {
    setNetworkActivity(true);
    if (auto secure = manager(); secure && pinCode())
        secure->createLoginRequestWithDelegate(selfAs<QXSRequestDelegate>(), pinCode()->text());
}

void QXMakePINActivationVC::requestCallBack(const std::shared_ptr<VazaMsg>& reply) {
    QXBaseActivationVC::requestCallBack(reply);
    // Every reply goes to the base first; only the login response moves this step on.
    if (!std::dynamic_pointer_cast<VazaMid2AppLoginRespMsg>(reply)) return;
    if (touchIdSetupNeeded_) {
        setCurrentEditingField(nullptr);
        performSegueWithIdentifier(names::segue::kSegueToTouchID);
        return;
    }
    // The base's version is named outright: this class's override would send another login, whose
    // reply would end up here again.
    QXBaseActivationVC::handleActivationSuccess();
}

void QXMakePINActivationVC::handleActivationFailure() {
    auto secure = manager();
    showErrorAlert(secure ? secure->lastErrorMessage() : std::string(), kRefusedAlertTag,
                   selfAs<ui::AlertViewDelegate>());
}

void QXMakePINActivationVC::alertButtonClicked(ui::AlertView& alert, int) {
    // The button index is ignored, so whichever button closes the alert leads back to the code
    // entry. The tag keeps other alerts from doing so.
    if (alert.tag() == kRefusedAlertTag) returnToCodeEntry();
}

void QXMakePINActivationVC::returnToCodeEntry() {
    auto navigation = navigationController();
    if (!navigation) return;
    const auto stack = navigation->viewControllers();
    // Searched from the top down, so the nearest code step is taken if the stack holds more than
    // one.
    for (auto step = stack.rbegin(); step != stack.rend(); ++step) {
        if (auto code = std::dynamic_pointer_cast<QXCodeSentActivationVC>(*step)) {
            // The refused code stays in the field, marked with the service's text.
            code->showRefusedCode();
            navigation->popToViewController(code, true);
            return;
        }
    }
    // The road began here: the numbers the first step kept let a new code be asked for.
    // The mobile-number step lies under it, holding the number, so that a wrong number
    // can still be corrected.
    auto board = storyboard() ? storyboard()
                              : ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
    if (!board) return;
    const bool byLink = QXDeviceInfo::canSendSMS();
    // Builds a step with the identity number, mobile number, merchant and multi-user mode the
    // enrolment already has. The result is null if the scene is not an activation step.
    const auto make = [&](const char* scene) {
        auto step = std::dynamic_pointer_cast<QXBaseActivationVC>(
            board->instantiateViewControllerWithIdentifier(scene));
        if (!step) return step;
        step->setSsn(LocalStorage::loadTempString(QXSDazodozSecureManager::kIdNumberFile, false));
        step->setPhoneNumber(
            LocalStorage::loadTempString(QXSDazodozSecureManager::kPhoneNumberFile, false));
        step->setMerchantID(merchantID());
        step->setMultiUserMode(multiUserMode());
        return step;
    };
    auto phone = make(names::scene::kPhoneActivationVC);
    auto entry =
        make(byLink ? names::scene::kLinkSentActivationVC : names::scene::kCodeSentActivationVC);
    // Without an entry step the stack stays as it is. The phone step may be missing; the entry
    // then stands alone.
    if (!entry) return;
    // A code step gets the number in the grouped form that QXPhoneActivationVC hands over in its
    // segue; an unset number stays an empty text.
    if (auto code = std::dynamic_pointer_cast<QXCodeSentActivationVC>(entry))
        code->formattedPhoneNumber = groupedMobileNumber(entry->phoneNumber().value_or(""));
    std::vector<std::shared_ptr<ui::ViewController>> steps;
    if (phone) steps.push_back(phone);
    steps.push_back(entry);
    navigation->setViewControllers(steps, true);
}

bool QXMakePINActivationVC::canPerformUnwindSegueAction(const std::string& action,
                                                        ui::ViewController&, QObject*) {
    return action == kUnwindAction;
}

void QXMakePINActivationVC::unwindAction(const std::string& action, ui::StoryboardSegue&) {
    if (action == kUnwindAction) unwind();
}

void QXMakePINActivationVC::unwind() {
    // The PIN login has been answered before the Touch ID step opens, so only the closing is left
    // to do when it unwinds here.
    finishActivation();
}
