/*
 * Shows how an identification or a payment ended and closes the flow when the person asks. The
 * response type, the name and the payment flag are read as the view loads, so they must be set
 * before that. Loading also notes the time, from which the close button works out how long to wait
 * before it runs the way out it was given or, without one, dismisses the flow.
 */
#include "IdSuccessVC.h"

#include <cmath>

#include "IdentificationImages.h"
#include "IdentificationNibs.h"
#include "Layer.h"
#include "MainLoop.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "QXDeviceInfo.h"
#include "ResourceNames.h"
#include "ScreenSizes.h"
#include "SettingsManager.h"

namespace {
constexpr const char* kCancelledText = "Oppdrag avbrutt";
constexpr const char* kPaymentTitle = "Dazodoz betaling";
constexpr const char* kPaymentSentText = "Betalingsforespørsel er sendt.";
constexpr int kButtonHeight = 48;
constexpr int kSmallButtonHeight = 40;
constexpr int kSmallCheckmarkGap = 32;
}  // namespace

IdSuccessVC::IdSuccessVC() {
    registerIdentificationNibs();
    setNibName(names::nib::kIdSuccessVC);
}

void IdSuccessVC::declareOutlets(ui::Outlets& outlets) {
    outlets.outlet("btClose", btClose_);
    outlets.outlet("profileImageView", profileImageView_);
    outlets.outlet("statusImageView", statusImageView_);
    outlets.outlet("statusLabel", statusLabel_);
    outlets.outlet("nameLabel", nameLabel_);
    outlets.action("didPressCloseButton:", actionHandler(&IdSuccessVC::didPressCloseButton));
}

void IdSuccessVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // Taken from the main loop's clock, the one didPressCloseButton() reads, so that the
    // difference between the two is meaningful.
    startTime_ = MainLoop::main().now();
    setupUI();
    setupUserImage();
}

void IdSuccessVC::setupUI() {
    navigationItem().setHidesBackButton(true);
    // A cancelled payment does not count as paid: it gets the ordinary title and the cancelled
    // text.
    const bool paid = payment_ && responseType_ != kResponseCancelled;
    setTitle(paid ? kPaymentTitle : "Dazodoz ID");
    if (nameLabel_) nameLabel_->setText(QString::fromStdString(name_.value_or("")));
    int buttonHeight = kButtonHeight;
    if (QXDeviceInfo::getDeviceType() == ScreenSizes::kIPhone4) {
        // The 3.5-inch phone: a smaller picture, 32 points above and below the mark and a
        // lower button, so that everything stays clear of the button.
        buttonHeight = kSmallButtonHeight;
        const int width = view()->width();
        // y runs down the screen: picture 72 to 152, name 160 to 190, mark 222 to 286, and the
        // status text from 294, which is 8 below the mark.
        int y = 72;
        if (profileImageView_) profileImageView_->setGeometry(width / 2 - 40, y, 80, 80);
        y += 80 + 8;
        if (nameLabel_) nameLabel_->setGeometry(nameLabel_->x(), y, nameLabel_->width(), 30);
        y += 30 + kSmallCheckmarkGap;
        if (statusImageView_) statusImageView_->setGeometry(width / 2 - 32, y, 64, 64);
        y += 64 + kSmallCheckmarkGap / 4;
        if (statusLabel_)
            statusLabel_->setGeometry(statusLabel_->x(), y, statusLabel_->width(), 48);
        if (btClose_) btClose_->resize(btClose_->width(), buttonHeight);
    }
    if (btClose_) {
        // Half the height as radius makes the ends round: 24 for the usual 48, 20 for the lower
        // button.
        ui::Layer::of(btClose_)->setCornerRadius(buttonHeight / 2.0);
        ui::Layer::of(btClose_)->setMasksToBounds(true);
        // The screen's one way on: Enter and Escape on the computer's keyboard close as a
        // tap does.
        btClose_->setDefaultButton(true);
        btClose_->setCancelButton(true);
    }
    // An approved identification matches neither branch and keeps the label and the mark as the
    // nib has them.
    if (responseType_ == kResponseCancelled) {
        if (statusLabel_) statusLabel_->setText(QString::fromUtf8(kCancelledText));
        if (statusImageView_) statusImageView_->setImage(identificationImage("cross"));
    } else if (paid && statusLabel_) {
        statusLabel_->setText(QString::fromUtf8(kPaymentSentText));
    }
}

void IdSuccessVC::setupUserImage() {
    if (!profileImageView_) return;
    if (const auto bytes = SettingsManager::getUserImage()) {
        const auto image = ui::Image::fromData(*bytes);
        // Bytes that do not decode to an image leave the picture view as it was, as does having no
        // stored picture.
        if (!image.isNull()) {
            profileImageView_->setImage(image);
            profileImageView_->setUsingUserImage(true);
        }
    }
}

int IdSuccessVC::closeDelaySeconds(double elapsed) {
    elapsed = std::fabs(elapsed);
    if (elapsed >= kLeastShownSeconds) return 0;
    // The cast drops the fraction: pressed at 0 seconds it waits 3, at 0.5 it waits 2, at 2.4 it
    // waits 0.
    return static_cast<int>(kLeastShownSeconds - elapsed);
}

void IdSuccessVC::didPressCloseButton(QObject*) {
    if (!dismissWhenFinished_) return;
    const double elapsed =
        std::chrono::duration<double>(MainLoop::main().now() - startTime_).count();
    const int delay = closeDelaySeconds(elapsed);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Posted even for a delay of 0, so the flow never closes inside the button's own handler. The
    // weak pointer lets the screen go during the wait, and the close then does nothing.
    MainLoop::main().postDelayed(std::chrono::seconds(delay), [weak] {
        auto self = std::static_pointer_cast<IdSuccessVC>(weak.lock());
        if (!self) return;
        if (self->wayOut_) {
            // Moved to a local so that the function outlives the member while it runs. A
            // moved-from std::function has no specified content, so the member is set to null to
            // keep a second waiting close from running it again.
            const auto wayOut = std::move(self->wayOut_);
            self->wayOut_ = nullptr;
            wayOut();
            return;
        }
        // The navigation controller that holds the flow was presented: it goes as a whole.
        if (auto navigation = self->navigationController()) {
            navigation->dismissViewController(true);
        } else {
            self->dismissViewController(true);
        }
    });
}
