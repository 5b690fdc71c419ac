/*
 * Builds the login screen in code and drives it from PIN or fingerprint to a finished login. Every
 * road to the service has the same shape: input is locked and the spinner started, the secure
 * manager gets a request with this screen as delegate, and the reply or error callbacks unlock the
 * screen again. A PIN login keeps a copy of the PIN, because a Touch ID activation that follows
 * needs it once more; the activation brings a token, and the token is at once used for a
 * fingerprint login. Alerts are told apart by tag, and their answers carry the flow on.
 */
#include "LoginVC.h"

#include <QLabel>

#include "BarButtonItem.h"
#include "BiometricPrompt.h"
#include "DazodozRozodeVazAppDelegate.h"
#include "DeviceScreen.h"
#include "FingerprintToken.h"
#include "ForgetButton.h"
#include "Image.h"
#include "ImageView.h"
#include "Keyboard.h"
#include "Layer.h"
#include "Localization.h"
#include "NavigationBar.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "QXBaseActivationVC.h"
#include "QXDeviceInfo.h"
#include "QXInputValidation.h"
#include "QXLayout.h"
#include "QXRozodeVazSkin.h"
#include "QXSDazodozSecureManager.h"
#include "QXSPassive2ccRequest.h"
#include "QXSRequest.h"
#include "QXSignRequestVC.h"
#include "QXUIUtil.h"
#include "ResourceNames.h"
#include "Responder.h"
#include "SecretWipe.h"
#include "SelfServiceVC.h"
#include "ServerErrorCode.h"
#include "SettingsManager.h"
#include "Storyboard.h"
#include "UserManager.h"
#include "VAZLogger.h"
#include "View.h"
#include "catalogue/IdentificationMessages.h"
#include "catalogue/SessionMessages.h"

namespace {

constexpr int kLoginPinLength = 4;

// The area below the status bar, measured for portrait whatever way the device is held. Landscape
// code has to swap the sides itself.
QRect loginApplicationFrame() {
    const QSize size = ui::DeviceScreen::current().size(ui::InterfaceOrientation::Portrait);
    return QRect(0, ui::DeviceScreen::kStatusBarHeight, size.width(),
                 size.height() - ui::DeviceScreen::kStatusBarHeight);
}

}  // namespace

LoginVC::LoginVC(std::shared_ptr<QXSDazodozSecureManager> manager) {
    setSecureManager(std::move(manager));
}

// Whatever way the screen goes, a PIN still kept for an activation is wiped with it.
LoginVC::~LoginVC() {
    wipeSecret(pinCode_);
}

// Builds the view tree from the inside out: the form goes into a content widget, the content into
// a scroll view, and the scroll view becomes the screen's root. The number of enrolled users is
// read here, so the choice of buttons holds for as long as this view is loaded.
void LoginVC::loadView() {
    const bool pad = QXDeviceInfo::isIPadUI();
    const QRect frame = loginApplicationFrame();
    auto* content = ui::make<QWidget>(nullptr);
    content->setGeometry(0, 0, frame.width(), frame.height() - 30);
    ui::setAutoresizingMask(content, ui::FlexibleWidth);
    // The phone's login stands on the skin's background, as the other code-built screens;
    // the pad's comes with its rotation.
    if (!pad) ui::insertSubview(content, QXRozodeVazSkin::backgroundImageView(content->rect()), 0);

    QXLayout layout(content);
    createNavigationBar();
    if (pad) {
        layout.setTopMargin(0);
        layout.setSideMargin(29);
        layout.setComponentGap(0);
    } else {
        layout.setMargin(10);
        layout.setComponentGap(10);
    }
    auto* spacer = ui::make<QLabel>(nullptr);
    spacer->resize(layout.paddedWidth(), 10);
    layout.addView(spacer);

    // The heading, the separator and the PIN row go into this box, up to popBox(); the buttons
    // after it stand directly on the form.
    QWidget* box = layout.addDynamicBoxWithStyle(1);
    ui::setAutoresizingMask(box, ui::FlexibleWidth);
    layout.setMargin(10);
    layout.setComponentGap(10);

    auto* heading = ui::make<QLabel>(nullptr);
    heading->setText(QStringLiteral("Logg inn"));
    heading->setFont(QXUIUtil::headingFont());
    QPalette palette = heading->palette();
    palette.setColor(QPalette::WindowText, QXUIUtil::profileColorMain());
    heading->setPalette(palette);
    layout.addViewWithHeight(heading, 30);
    // The line takes the full layout width with no margin, unlike the rows around it, which use
    // the padded width.
    layout.addViewWithCustomMargin(QXUIUtil::blueSeparatorLineAtX(0, 0, layout.width()), 0);

    QXLabeledTextField* pinRow =
        QXLabeledTextField::viewWithFrame(QRect(0, 0, layout.paddedWidth(), 30), 90, "PIN-kode");
    pinRow->setObjectName(QStringLiteral("pinCodeField"));
    pinRow->setTextLength(kLoginPinLength);
    ui::setAutoresizingMask(pinRow, ui::FlexibleWidth);
    ui::TextField* field = pinRow->textField();
    field->setKeyboardType(ui::KeyboardType::NumberPad);
    field->setSecureTextEntry(true);
    field->setPlaceholder("4 siffer");
    field->setAlignment(Qt::AlignCenter);
    ui::Layer::of(field)->setCornerRadius(8);
    ui::Layer::of(field)->setMasksToBounds(true);
    QPalette captionPalette = pinRow->label()->palette();
    captionPalette.setColor(QPalette::WindowText, QXUIUtil::profileColorMain());
    pinRow->label()->setPalette(captionPalette);
    pinRow->label()->setFont(QXUIUtil::headingFont());
    layout.addView(pinRow);
    pinCodeField_ = pinRow;
    layout.popBox();

    // The handlers are kept by buttons that this screen's view owns, so a strong pointer would
    // make the screen keep itself alive. The weak pointer also turns a late touch into nothing
    // once the screen is gone.
    std::weak_ptr<ViewController> weak = weak_from_this();
    const auto act = [weak](void (LoginVC::*method)()) {
        return [weak, method](QWidget*) {
            if (auto self = std::dynamic_pointer_cast<LoginVC>(weak.lock())) ((*self).*method)();
        };
    };
    ui::Button* ok = QXUIUtil::stdGreenButtonWithTitle("OK");
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefaultButton(true);
    ui::setAutoresizingMask(ok, ui::FlexibleWidth);
    // The button acts as soon as it is touched, not when the finger lifts.
    ok->addTarget(act(&LoginVC::didPressOKButton), ui::ControlEventTouchDown);
    // The spinner is a child of the OK button and moves with it. Its top is chosen to centre it:
    // in a button 40 high, (40 - 20) / 2 puts the 20 high spinner at 10.
    auto* indicator = ui::make<ui::ActivityIndicatorView>(ok);
    indicator->setObjectName(QStringLiteral("activityIndicator"));
    indicator->setGeometry(5, (ok->height() - 20) / 2, 20, 20);
    indicator->setHidesWhenStopped(true);
    activityIndicator_ = indicator;
    okButton_ = ok;
    layout.addView(ok);

    // With exactly one user on the pad, this button is the way to enrol a second. From two users
    // on it is left out, and createNavigationBar() offers the way back to the user list instead.
    if (pad && UserManager::sharedManager()->numberOfUsers() == 1) {
        ui::Button* newUser =
            QXUIUtil::stdBlueButtonWithTitle(ui::Localization::localizedString("Ny bruker"));
        newUser->setObjectName(QStringLiteral("addNewUserButton"));
        ui::setAutoresizingMask(newUser, ui::FlexibleWidth);
        newUser->addTarget(act(&LoginVC::didPressAddNewUserButton), ui::ControlEventTouchDown);
        layout.addView(newUser);
    }

    ui::Button* forget = ForgetButton::forgetButton();
    forget->setObjectName(QStringLiteral("forgetButton"));
    forget->addTarget(act(&LoginVC::didPressForgetButton), ui::ControlEventTouchUpInside);
    layout.addView(forget);

    auto* scroll = ui::make<ui::ScrollView>(nullptr);
    scroll->setGeometry(0, 0, frame.width(), frame.height());
    scroll->setScrollEnabled(true);
    ui::addSubview(scroll->contentView(), content);
    scroll->setContentSize(content->size());
    scrollView_ = scroll;
    // The scroll view is the root view, so view() and scrollView_ are the same widget from here
    // on.
    setView(scroll);
    addTextField(field, ok);
}

// Sets the items that belong to this screen alone. The pad gets a cancel button only when there is
// a user list worth going back to, that is with two users or more; the phone gets the button that
// fetches a pending assignment.
void LoginVC::createNavigationBar() {
    auto* logo = ui::make<ui::ImageView>(nullptr, ui::Image::named("RoRavLogo.png"));
    logo->setObjectName(QStringLiteral("logo"));
    navigationItem().setTitleView(logo);
    navigationItem().setHidesBackButton(true);
    // A back item names the button shown on the screen pushed above this one, not a button on this
    // screen. The self-service roads replace it with "Avbryt".
    navigationItem().setBackBarButtonItem(
        std::make_shared<ui::BarButtonItem>("Tilbake", ui::BarButtonItem::Style::Bordered));
    std::weak_ptr<ViewController> weak = weak_from_this();
    if (QXDeviceInfo::isIPadUI()) {
        if (UserManager::sharedManager()->numberOfUsers() >= 2) {
            navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(
                "Avbryt", ui::BarButtonItem::Style::Plain, [weak](ui::BarButtonItem*) {
                    if (auto self = std::dynamic_pointer_cast<LoginVC>(weak.lock()))
                        self->didPressLogoutCancelButton();
                }));
        }
    } else {
        auto* fetch = ui::make<ui::Button>(nullptr, ui::Button::Type::Custom);
        fetch->setObjectName(QStringLiteral("henteOppdrag"));
        fetch->resize(30, 30);
        fetch->setImage(ui::Image::named("hente_oppdrag"));
        fetch->addTarget(
            [weak](QWidget*) {
                if (auto self = std::dynamic_pointer_cast<LoginVC>(weak.lock()))
                    self->didPressHenteOppdrag();
            },
            ui::ControlEventTouchUpInside);
        navigationItem().setRightBarButtonItem(ui::BarButtonItem::withCustomView(fetch));
    }
}

void LoginVC::viewDidLoad() {
    QXViewController::viewDidLoad();
    // The bar belongs to the navigation controller and is shared by the screens on it, so the
    // colours are set on loading and again at each appearance. Without a navigation controller
    // there is nothing to colour.
    if (auto navigation = navigationController(); navigation && navigation->navigationBarView()) {
        navigation->navigationBarView()->setTintColor(Qt::white);
        navigation->navigationBarView()->setBarTintColor(QXUIUtil::profileColorMain());
    }
    focusPinField();
    // With a token in use the fingerprint is asked for straight away, over a PIN field that is
    // ready for typing. This happens once per loading of the view, so coming back from another
    // screen does not ask again.
    if (FingerprintToken::isInUse()) showTouchID();
}

void LoginVC::viewDidAppear(bool animated) {
    QXViewController::viewDidAppear(animated);
    if (auto navigation = navigationController(); navigation && navigation->navigationBarView()) {
        navigation->navigationBarView()->setTintColor(Qt::white);
        navigation->navigationBarView()->setBarTintColor(QXUIUtil::profileColorMain());
    }
    // Digits left from before a visit to another screen do not survive it.
    if (pinCodeField_) pinCodeField_->textField()->setTextValue("");
}

void LoginVC::viewWillDisappear(bool animated) {
    QXViewController::viewWillDisappear(animated);
    // A fingerprint given after this point must not start a login from a screen that is no longer
    // in front.
    touchIdEvaluation_.withdraw();
}

void LoginVC::focusPinField() {
    if (pinCodeField_) pinCodeField_->textField()->becomeFirstResponder();
}

void LoginVC::forgetPinCode() {
    wipeSecret(pinCode_);
}

// The orientation passed in is the one being turned to, so the layout is ready before the turn is
// over.
void LoginVC::willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation,
                                               double duration) {
    QXViewController::willRotateToInterfaceOrientation(orientation, duration);
    if (ui::isLandscape(orientation)) {
        layoutForLandscape();
    } else {
        layoutForPortrait();
    }
}

void LoginVC::layoutForPortrait() {
    const QRect frame = loginApplicationFrame();
    if (scrollView_) scrollView_->setGeometry(0, 0, frame.width(), frame.height());
    if (view())
        ui::Layer::of(view())->setContents(
            ui::Image::named("background-portrait-ipad.png").pixels());
}

// The frame is measured for portrait, so width and height change places here: a frame of 768 by
// 1004 gives a scroll view 1004 wide and 768 high.
void LoginVC::layoutForLandscape() {
    const QRect frame = loginApplicationFrame();
    if (scrollView_) scrollView_->setGeometry(0, 0, frame.height(), frame.width());
    if (view())
        ui::Layer::of(view())->setContents(
            ui::Image::named("background-landscape-ipad.png").pixels());
}

// Locks the OK button and puts the keyboard away while a request runs. Each call needs a matching
// enableInput() in whichever callback ends the request, or the login stays locked.
void LoginVC::disableInput() {
    if (okButton_) okButton_->setEnabled(false);
    if (view()) ui::Keyboard::shared().endEditing(view(), true);
}

// Gives back the button but not the keyboard; callers that want typing to go on call
// focusPinField() as well.
void LoginVC::enableInput() {
    if (okButton_) okButton_->setEnabled(true);
}

// Judges an edit before it is made. Text that the field's keyboard could not type is refused
// whole, not filtered, so a pasted "12a4" leaves a number pad field as it was.
bool LoginVC::shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                     const std::string& replacement) {
    if (ui::textTheKeyboardTypes(field.keyboardType(), replacement) != replacement) return false;
    if (replacement.empty()) return true;
    // Counts the length after the edit, with the selected characters taken off. In "1234",
    // replacing two digits by two gives 4 - 2 + 2 = 4 and passes; adding a fifth gives 4 - 0 + 1 =
    // 5 and is refused.
    const auto resulting =
        field.text().size() - range.length + QString::fromStdString(replacement).size();
    return resulting <= kLoginPinLength;
}

// --- OK ---------------------------------------------------------------------------------

void LoginVC::didPressOKButton() {
    const SecretText pin = pinCodeField_ ? pinCodeField_->textField()->secretValue() : SecretText();
    if (!QXInputValidation::validatePIN(pin.view())) {
        QXUIUtil::showAlertWithTitle(std::nullopt, "Tast inn din PIN-kode",
                                     ui::Speaker::screen(*this));
        focusPinField();
        return;
    }
    // The manager is checked before anything is locked, so that leaving early does not strand the
    // screen with a dead OK button.
    auto manager = secureManager();
    if (!manager) return;
    disableInput();
    if (activityIndicator_) activityIndicator_->startAnimating();
    auto delegate = std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this());
    // After a rejected token the typed PIN goes into a new activation instead of a login. That
    // branch keeps no copy, since the activation is the very thing a copy would be kept for.
    if (isFingerPrintActivationNeeded_) {
        manager->createActivateFingerPrintRequestWithDelegate(delegate, pin.text());
    } else {
        pinCode_ = pin.copy();
        manager->createLoginRequestWithDelegate(delegate, pin.text());
    }
    // The field is emptied only now, after the PIN has been read and passed on; another attempt
    // has to be typed afresh.
    if (pinCodeField_) pinCodeField_->textField()->setTextValue("");
}

// --- Replies ----------------------------------------------------------------------------

void LoginVC::requestCallBack(const std::shared_ptr<VazaMsg>& reply) {
    enableInput();
    if (activityIndicator_) activityIndicator_->stopAnimating();
    if (std::dynamic_pointer_cast<VazaMid2AppLoginRespMsg>(reply)) {
        if (FingerprintToken::mayBeOffered()) {
            askForTouchId();
        } else {
            login();
        }
    } else if (auto fingerprint =
                   std::dynamic_pointer_cast<VazaMid2ActivateFingerprintRespMsg>(reply)) {
        // Cleared before the token is looked at, so even a reply without one sends the next OK
        // down the ordinary login road.
        isFingerPrintActivationNeeded_ = false;
        // The PIN served the activation; nothing needs it any more.
        forgetPinCode();
        if (!fingerprint->fingerprintToken || fingerprint->fingerprintToken->empty()) {
            VAZLogger::error("Error: fingerprintToken is nil.");
            return;
        }
        FingerprintToken::store(*fingerprint->fingerprintToken);
        // The token is read back from the store before it is used, so the login that follows runs
        // with what was really kept. The screen was unlocked at the top of this method and is
        // locked again for this second request.
        if (auto token = FingerprintToken::stored(); token && secureManager()) {
            disableInput();
            if (activityIndicator_) activityIndicator_->startAnimating();
            secureManager()->createFingerPrintLoginRequestWithDelegate(
                std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()), *token);
        }
    }
}

// The common end of the road, for a login reply with nothing to offer and for a declined offer.
// The PIN is wiped first, as no activation can follow any more.
void LoginVC::login() {
    forgetPinCode();
    if (auto navigation = navigationController()) navigation->dismissViewController(true);
}

void LoginVC::responseError(const std::optional<std::string>& error,
                            const std::optional<std::string>& errorMsg, std::int32_t errorCode) {
    enableInput();
    if (activityIndicator_) activityIndicator_->stopAnimating();
    // Codes with a way forward of their own are handled here; a code that matches none of them
    // goes to the base class, after which the PIN field is emptied and focused for another try.
    switch (static_cast<ServerErrorCode>(errorCode)) {
        case ServerErrorCode::TooManyPinRetries:
            forgetPinCode();
            showTaggedAlert(std::nullopt,
                            "Din PIN-kode er blokkert. Gå til selvbetjening for å opprette ny.",
                            kPinBlockedTag, std::nullopt, {"Fortsett"});
            break;
        case ServerErrorCode::SequenceError:
            showTaggedAlert("Bekreft din identitet", "Du må bekrefte din identitet for å gå videre",
                            kConfirmIdentityTag, std::nullopt, {"OK"});
            break;
        // The stored token is of no more use, so it is dropped and the flag set. The holder's next
        // PIN then goes out as an activation, whose reply brings a fresh token.
        case ServerErrorCode::FingerprintTokenRejected:
            FingerprintToken::forget();
            isFingerPrintActivationNeeded_ = true;
            break;
        // The answer to didPressHenteOppdrag() when nothing waits. The login itself is untouched,
        // so a plain message is enough.
        case ServerErrorCode::NoPendingAssignment:
            QXUIUtil::showAlertWithTitle(std::nullopt, "Du har ingen ventende oppdrag",
                                         ui::Speaker::screen(*this));
            break;
        default:
            QXViewController::responseError(error, errorMsg, errorCode);
            if (pinCodeField_) pinCodeField_->textField()->setTextValue("");
            focusPinField();
            break;
    }
}

void LoginVC::requestFailed() {
    enableInput();
    if (activityIndicator_) activityIndicator_->stopAnimating();
    QXUIUtil::showServiceControllerWithIdentifier(names::scene::kNoConnectionViewController);
}

void LoginVC::requestFinished() {
    enableInput();
    if (activityIndicator_) activityIndicator_->stopAnimating();
}

// --- Touch ID ---------------------------------------------------------------------------

void LoginVC::askForTouchId() {
    if (!FingerprintToken::stored()) {
        showTaggedAlert(std::nullopt, "Ønsker du å aktivere pålogging med fingeravtrykk?",
                        kOfferTouchIdTag, "Nei", {"Ja"});
    }
}

// Serves two cases with one prompt. With a stored token, a good fingerprint starts a fingerprint
// login; without one, it confirms the wish to activate, and the PIN kept from the login just made
// is sent for a token.
void LoginVC::showTouchID() {
    auto prompt = ui::BiometricPrompt::shared();
    if (!prompt) return;
    const auto availability = prompt->canEvaluatePolicy();
    // The alert's answer turns the Touch ID choice off and leads back to the PIN field, so an
    // unusable sensor does not block the login.
    if (!availability.canEvaluate) {
        const char* message = ui::BiometricPrompt::unavailableText(availability.errorCode);
        VAZLogger::info("msg= %s, error= %s", message, availability.errorText.c_str());
        showTaggedAlert(std::nullopt, message, kTouchIdUnavailableTag, "OK", {});
        return;
    }
    std::weak_ptr<ViewController> weak = weak_from_this();
    const auto evaluation =
        prompt->evaluatePolicy("Logg inn med fingeravtrykk", [weak](bool success, int errorCode) {
            // A failed or cancelled fingerprint is only logged; the PIN field remains as the other
            // way in.
            if (!success) {
                const char* reason = ui::BiometricPrompt::failureText(errorCode);
                VAZLogger::info("TouchID authentication failed: %s", reason);
                return;
            }
            // The answer can come after the screen has gone, so the screen is looked up again and
            // nothing is sent without it or its manager.
            auto self = std::dynamic_pointer_cast<LoginVC>(weak.lock());
            if (!self || !self->secureManager()) return;
            auto delegate = std::dynamic_pointer_cast<QXSRequestDelegate>(self);
            if (auto token = FingerprintToken::stored()) {
                self->disableInput();
                if (self->activityIndicator_) self->activityIndicator_->startAnimating();
                self->secureManager()->createFingerPrintLoginRequestWithDelegate(delegate, *token);
                return;
            }
            VAZLogger::info("FingerPrint token not found. Error: none");
            // An activation needs the PIN; with none kept from an earlier login, no request can be
            // made.
            if (!self->pinCode_) return;
            self->disableInput();
            if (self->activityIndicator_) self->activityIndicator_->startAnimating();
            self->secureManager()->createActivateFingerPrintRequestWithDelegate(
                delegate, self->pinCode_->text());
        });
    // Kept so that viewWillDisappear() can withdraw a prompt that is still open.
    touchIdEvaluation_.keep(prompt, evaluation);
}

// --- Other roads --------------------------------------------------------------------------

void LoginVC::didPressHenteOppdrag() {
    auto manager = secureManager();
    if (!manager) return;
    disableInput();
    if (activityIndicator_) activityIndicator_->startAnimating();
    // Held until passive2ccRequest() has passed the request on to the approval screen.
    passiveRequest_ = manager->createPassive2ccRequestWithDelegate(
        std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()));
}

// Takes the fetched assignment to its approval screen, shown in a navigation controller of its own
// above the login. The delegate is changed before this screen lets go of the request, so later
// callbacks have a receiver.
void LoginVC::passive2ccRequest(const std::shared_ptr<QXSRequest>& request,
                                const std::shared_ptr<QXSignRequest>& signRequest) {
    enableInput();
    if (activityIndicator_) activityIndicator_->stopAnimating();
    auto approval = QXSignRequestVC::initWithPassive2ccRequest(
        std::dynamic_pointer_cast<QXSPassive2ccRequest>(request), signRequest, secureManager());
    // From now on the request's news go to the approval screen.
    if (request) request->setDelegate(approval);
    auto navigation = ui::NavigationController::withRoot(approval);
    if (auto own = navigationController()) own->presentViewController(navigation, true);
    passiveRequest_.reset();
}

void LoginVC::didPressForgetButton() {
    auto selfService =
        SelfServiceVC::createSelfServiceVC(secureManager(), SelfServiceVC::kForgottenPin);
    // Set before the push, so that self-service opens with "Avbryt" in place of the "Tilbake" set
    // with the navigation bar.
    navigationItem().setBackBarButtonItem(
        std::make_shared<ui::BarButtonItem>("Avbryt", ui::BarButtonItem::Style::Plain));
    if (auto navigation = navigationController()) navigation->pushViewController(selfService, true);
}

void LoginVC::gotoSelfServiceView(std::uint64_t functionType) {
    auto selfService = SelfServiceVC::createSelfServiceVC(secureManager(), functionType);
    if (auto navigation = navigationController()) navigation->pushViewController(selfService, true);
    navigationItem().setBackBarButtonItem(
        std::make_shared<ui::BarButtonItem>("Avbryt", ui::BarButtonItem::Style::Bordered));
}

void LoginVC::didPressAddNewUserButton() {
    gotoActivationView();
}

// Used both for adding a user and for confirming the identity after a sequence error. Without the
// storyboard or its first screen nothing is shown.
void LoginVC::gotoActivationView() {
    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
    auto enrolment = storyboard ? storyboard->instantiateInitialViewController() : nullptr;
    if (!enrolment) return;
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(enrolment);
    if (navigation) {
        // The mode has to be set before the enrolment is presented. If the first screen is of
        // another kind, it is presented without it.
        if (auto first =
                std::dynamic_pointer_cast<QXBaseActivationVC>(navigation->topViewController()))
            first->setMultiUserMode(true);
    }
    presentViewController(enrolment, true);
}

void LoginVC::didPressLogoutCancelButton() {
    if (auto application = DazodozRozodeVazAppDelegate::shared())
        application->gotoUserSelectionScreen(ui::Transition::FlipFromRight);
}

// --- Alerts -----------------------------------------------------------------------------

void LoginVC::showTaggedAlert(const std::optional<std::string>& title, const std::string& message,
                              std::int64_t tag, const std::optional<std::string>& cancel,
                              std::vector<std::string> others) {
    auto alert =
        ui::AlertView::create(title.value_or(""), message,
                              std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()),
                              cancel, std::move(others));
    alert->setTag(tag);
    alert->show();
}

// Only the Touch ID offer looks at the index, where 1 is "Ja"; the other alerts have a single
// button, so any click means the same.
void LoginVC::alertButtonClicked(ui::AlertView& alert, int index) {
    switch (alert.tag()) {
        case kConfirmIdentityTag:
            gotoActivationView();
            break;
        case kPinBlockedTag:
            gotoSelfServiceView(SelfServiceVC::kForgottenPin);
            break;
        case kOfferTouchIdTag:
            if (index == 1) {
                showTouchID();
            } else {
                FingerprintToken::setChoice(false);
                login();
            }
            break;
        case kTouchIdUnavailableTag:
            // Touch ID cannot be asked here: the holder logs in with the PIN instead.
            FingerprintToken::setChoice(false);
            forgetPinCode();
            if (pinCodeField_) pinCodeField_->textField()->setTextValue("");
            focusPinField();
            break;
        default:
            break;
    }
}
