#include "QXTouchIDActivationVC.h"

#include "FingerprintToken.h"
#include "NavigationItem.h"
#include "QXLoginActivationVC.h"
#include "ResourceNames.h"
#include "SettingsManager.h"
#include "Storyboard.h"
#include "VAZLogger.h"

void QXTouchIDActivationVC::declareOutlets(ui::Outlets& outlets) {
    QXBaseActivationVC::declareOutlets(outlets);
    outlets.action("onEnableTouchIdClicked",
                   actionHandler(&QXTouchIDActivationVC::onEnableTouchIdClicked));
    outlets.action("onLaterClicked", actionHandler(&QXTouchIDActivationVC::onLaterClicked));
}

void QXTouchIDActivationVC::viewDidLoad() {
    QXBaseActivationVC::viewDidLoad();
    // The enrolment is complete here: there is no way back to the PIN.
    navigationItem().setHidesBackButton(true);
}

void QXTouchIDActivationVC::onEnableTouchIdClicked(QObject*) {
    if (FingerprintToken::stored()) {
        VAZLogger::info("Fingerprint token is already exist");
        finishActivation();
        return;
    }
    attemptLoginWithTouchID();
}

void QXTouchIDActivationVC::onLaterClicked(QObject*) {
    // Put off by this person only: the others on a shared pad keep their own answer.
    FingerprintToken::setChoice(false);
    finishActivation();
}

void QXTouchIDActivationVC::finishActivation() {
    if (pinCode()) {
        performSegueWithIdentifier(names::segue::kUnwind, nullptr);
        return;
    }
    performSegueWithIdentifier(FingerprintToken::choice() != false
                                   ? names::segue::kSegueToConfirmPIN
                                   : names::segue::kUnwind);
}

void QXTouchIDActivationVC::prepareForSegue(ui::StoryboardSegue& segue, QObject*) {
    // No hand-over of the enrolment data here: the confirmation asks for the PIN itself.
    if (segue.identifier() != names::segue::kSegueToConfirmPIN) return;
    if (auto login =
            std::dynamic_pointer_cast<QXLoginActivationVC>(segue.destinationViewController())) {
        login->setShowOnlyPinConfirmationViews(true);
        login->setIsFingerPrintActivationNeeded(true);
    }
}
