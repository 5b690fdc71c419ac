/*
 * Runs the entry of a control code: edits reach handlePinTyping, which keeps enteredOtp_ only
 * while the code is complete and switches the confirm button to match. Confirming compares it with
 * receivedOtp_. A match, a cancel or the last permitted wrong code ends in answer, which tells the
 * delegate once and dismisses the screen. setReceivedOtp must come before the holder confirms,
 * since without a received code no entry matches and each press counts as a wrong one.
 */
#include "IdentificationOTPEnterVC.h"

#include "Application.h"
#include "IdentificationNibs.h"
#include "IdentificationStyle.h"
#include "ImageView.h"
#include "Keyboard.h"
#include "Layer.h"
#include "QXColors.h"
#include "QXTypography.h"
#include "QXUIUtil.h"
#include "ResourceNames.h"
#include "Responder.h"
#include "SecretWipe.h"
#include "View.h"

namespace {
constexpr double kDisabledAlpha = 0.75;
constexpr double kKeyboardDelay = 0.3;
}  // namespace

IdentificationOTPEnterVC::IdentificationOTPEnterVC() {
    registerIdentificationNibs();
    setNibName(names::nib::kIdentificationOTPEnter);
}

IdentificationOTPEnterVC::~IdentificationOTPEnterVC() {
    // Destroying a string frees its memory without clearing it, so the digits are wiped first.
    if (enteredOtp_) wipeSecret(*enteredOtp_);
}

void IdentificationOTPEnterVC::declareOutlets(ui::Outlets& outlets) {
    outlets.outlet("passcodeField", passcodeField_);
    outlets.outlet("profileImageView", profileImageView_);
    outlets.outlet("pinContainerView", pinContainerView_);
    outlets.outlet("navigationBar", navigationBar_);
    outlets.action("didPressCancelButton:",
                   actionHandler(&IdentificationOTPEnterVC::didPressCancelButton));
}

void IdentificationOTPEnterVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    identification_style::makeTransparentNavBar(navigationBar_, QXColors::qxBlueColor(),
                                                QXTypography::qxLabel());
    configUI();
}

void IdentificationOTPEnterVC::configUI() {
    ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::Default);
    if (passcodeField_) {
        passcodeField_->setKeyboardType(ui::KeyboardType::NumberPad);
        passcodeField_->setDotColor(QXColors::qxBlueColor());
        passcodeField_->setDelegate(
            std::dynamic_pointer_cast<QXPasscodeFieldDelegate>(shared_from_this()));
        ui::Layer* layer = ui::Layer::of(passcodeField_);
        layer->setCornerRadius(8);
        layer->setBorderWidth(1);
        layer->setBorderColor(QXColors::qxGray77Color());
        // The QPointer turns null if the field is deleted before the delay runs out, where a raw
        // pointer would dangle.
        QPointer<QXPasscodeField> field = passcodeField_;
        identification_style::afterDelay(
            shared_from_this(), kKeyboardDelay,
            [field](ui::ViewController&) { identification_style::takeKeyboard(field); });
    }
    // The swirls behind everything, faint.
    const ui::Image swirls = ui::Image::named("swirls");
    if (!swirls.isNull()) {
        auto* background = ui::make<ui::ImageView>(view(), swirls);
        background->setGeometry(view()->rect());
        background->setContentMode(ui::ImageView::ContentMode::ScaleAspectFill);
        ui::setAlpha(background, 0.2);
        // Added after the nib's views, the picture would otherwise lie over them.
        ui::sendSubviewToBack(background);
    }
    // The confirm bar rides on the keyboard.
    const AcceptBar accept = loadAcceptBar(this);
    actionButtonView_ = accept.bar;
    actionButton_ = accept.button;
    if (passcodeField_ && actionButtonView_)
        passcodeField_->setInputAccessoryView(actionButtonView_);
    if (actionButton_) {
        // Held weakly, because a shared pointer stored in a button of the screen's own would keep
        // the screen alive.
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        actionButton_->addTarget(
            [weak](QWidget*) {
                if (auto self = std::static_pointer_cast<IdentificationOTPEnterVC>(weak.lock()))
                    self->didPressActionButton();
            },
            ui::ControlEventTouchUpInside);
        actionButton_->setTitle("Bekreft");
        ui::setBackgroundColor(actionButton_, QXColors::qxGreenColor());
        ui::setAlpha(actionButton_, kDisabledAlpha);
        actionButton_->setEnabled(false);
        actionButton_->setDefaultButton(true);
    }
}

// The old code is wiped before it is replaced, so `text` must not refer to enteredOtp_ itself.
// With "12" the button is disabled and nothing is kept; with "123" it is enabled and the code is
// stored.
void IdentificationOTPEnterVC::handlePinTyping(const std::string& text) {
    if (enteredOtp_) wipeSecret(*enteredOtp_);
    const bool complete = text.size() == static_cast<std::size_t>(kCodeLength);
    if (actionButton_) {
        actionButton_->setEnabled(complete);
        ui::setAlpha(actionButton_, complete ? 1.0 : kDisabledAlpha);
    }
    enteredOtp_ = complete ? std::optional<std::string>(text) : std::nullopt;
}

void IdentificationOTPEnterVC::didEnterText(QXPasscodeField&, const std::string& text) {
    handlePinTyping(text);
}

// Asked before the digit goes, so the field still holds the old code: "123" is handled as "12" and
// the button is disabled at once. The local copy is wiped after use, and returning true lets the
// deletion proceed.
bool IdentificationOTPEnterVC::shouldDeleteBackward(QXPasscodeField& field) {
    // The button follows what is left after the deletion.
    std::string remaining = field.passcode();
    if (!remaining.empty()) remaining.pop_back();
    handlePinTyping(remaining);
    wipeSecret(remaining);
    return true;
}

void IdentificationOTPEnterVC::didPressActionButton() {
    if (answered_) return;
    if (enteredOtp_ && receivedOtp_ && *enteredOtp_ == *receivedOtp_) {
        answer(true);
        return;
    }
    ++wrongCodes_;
    if (passcodeField_) passcodeField_->setPasscode("");
    // Resets the button and the stored code here, without relying on the field to report that it
    // was emptied.
    handlePinTyping("");
    if (wrongCodes_ >= kMaximumWrongCodes) {
        // Guessing stops here: the holder is taken to have declined the request.
        answer(false);
        return;
    }
    QXUIUtil::showAlertWithTitle(std::nullopt, std::string(kWrongCodeText),
                                 ui::Speaker::screen(*this));
}

void IdentificationOTPEnterVC::didPressCancelButton(QObject*) {
    answer(false);
}

// The flag is set before the delegate is called, so a call back into this method does nothing.
// `keep` holds the screen alive through the dismissal even if the delegate drops its last
// reference; the screen must therefore be owned by a shared_ptr.
void IdentificationOTPEnterVC::answer(bool accepted) {
    if (answered_) return;
    answered_ = true;
    auto keep = shared_from_this();
    if (passcodeField_) ui::Keyboard::shared().endEditing(view(), true);
    if (auto delegate = delegate_.lock()) {
        if (delegate->implementsIdentificaitonOTPShowVC())
            delegate->identificaitonOTPShowVC(*this, accepted);
    }
    dismissViewController(true);
}
