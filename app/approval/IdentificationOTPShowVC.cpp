/*
 * Fills the control-code screen once, when its view loads, and reduces its three buttons to one
 * answer: accept and arrow both mean yes, cancel means no. The code must be set with setOtp before
 * the view loads, because the label is written in configUI and a later setOtp does not change it.
 * The answer goes to the delegate, if it still exists and takes it, and the screen is dismissed.
 */
#include "IdentificationOTPShowVC.h"

#include "IdentificationNibs.h"
#include "IdentificationStyle.h"
#include "Layer.h"
#include "QXColors.h"
#include "QXSDazodozSecureManager.h"
#include "QXTypography.h"
#include "ResourceNames.h"
#include "SettingsManager.h"

IdentificationOTPShowVC::IdentificationOTPShowVC() {
    registerIdentificationNibs();
    setNibName(names::nib::kIdentificationOTPShow);
}

void IdentificationOTPShowVC::declareOutlets(ui::Outlets& outlets) {
    outlets.outlet("profileImageView", profileImageView_);
    outlets.outlet("labelName", labelName_);
    outlets.outlet("labelOTP", labelOTP_);
    outlets.outlet("buttonView", buttonView_);
    outlets.outlet("acceptButtonsContainerView", acceptButtonsContainerView_);
    outlets.outlet("buttonCancel", buttonCancel_);
    outlets.outlet("navigationBar", navigationBar_);
    outlets.action("didPressAcceptButton:",
                   actionHandler(&IdentificationOTPShowVC::didPressAcceptButton));
    outlets.action("didPressArrowButton:",
                   actionHandler(&IdentificationOTPShowVC::didPressArrowButton));
    outlets.action("didPressCancelButton:",
                   actionHandler(&IdentificationOTPShowVC::didPressCancelButton));
}

void IdentificationOTPShowVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // Fetched before configUI, which reads the holder's name from it; with no manager the name
    // label stays empty.
    secureManager_ = SettingsManager::sharedSettings().secureManager();
    identification_style::makeTransparentNavBar(navigationBar_, QXColors::qxBlueColor(),
                                                QXTypography::qxLabel());
    configUI();
}

void IdentificationOTPShowVC::configUI() {
    if (labelName_ && secureManager_) {
        labelName_->setText(QString::fromStdString(secureManager_->commonName().value_or("")));
    }
    if (profileImageView_) {
        if (const auto bytes = SettingsManager::getUserImage()) {
            const auto image = ui::Image::fromData(*bytes);
            // With no stored picture, or bytes that do not decode, the view keeps the image it
            // had.
            if (!image.isNull()) profileImageView_->setImage(image);
        }
    }
    if (labelOTP_) {
        labelOTP_->setText(QString::fromStdString(otp_.value_or("")));
        ui::Layer::of(labelOTP_)->setBorderWidth(2);
        ui::Layer::of(labelOTP_)->setBorderColor(QXColors::qxBlueColor());
    }
    if (buttonCancel_) {
        ui::Layer* layer = ui::Layer::of(buttonCancel_);
        layer->setBorderWidth(2);
        layer->setBorderColor(QXColors::qxGray77Color());
        // Half the height gives fully round ends: 24 for the nib's 48 points.
        layer->setCornerRadius(buttonCancel_->height() / 2.0);
        layer->setMasksToBounds(true);
        // Enter belongs to the accept button set further down, so cancel must not take it.
        buttonCancel_->setDefaultButton(false);
    }
    if (acceptButtonsContainerView_) {
        ui::Layer::of(acceptButtonsContainerView_)
            ->setCornerRadius(acceptButtonsContainerView_->height() / 2.0);
        // Clipping cuts the square corners of the two buttons inside to the container's rounding.
        ui::Layer::of(acceptButtonsContainerView_)->setMasksToBounds(true);
    }
    // Enter accepts, as the accept button does.
    if (view()) {
        if (auto* accept = view()->findChild<ui::Button*>(QStringLiteral("acceptButton")))
            accept->setDefaultButton(true);
    }
}

void IdentificationOTPShowVC::didPressAcceptButton(QObject*) {
    answer(true);
}
void IdentificationOTPShowVC::didPressArrowButton(QObject*) {
    answer(true);
}
void IdentificationOTPShowVC::didPressCancelButton(QObject*) {
    answer(false);
}

void IdentificationOTPShowVC::answer(bool accepted) {
    // A second press while the screen leaves changes nothing.
    if (answered_) return;
    answered_ = true;
    // The delegate may release the screen while it is being told; this reference keeps the object
    // valid until dismissViewController returns.
    auto keep = shared_from_this();
    if (auto delegate = delegate_.lock()) {
        if (delegate->implementsIdentificaitonOTPShowVC())
            delegate->identificaitonOTPShowVC(*this, accepted);
    }
    dismissViewController(true);
}
