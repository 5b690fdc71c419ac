#pragma once

#include <QLabel>
#include <QPointer>
#include <string>

#include "QXBaseActivationVC.h"

// The everyday PIN and Touch ID login of the storyboard "Activation". It stands in for
// the login screen until that screen is built: it keeps what it is handed and shows its
// name, so that a person and a test see where the application went.
class QXLoginActivationVC : public QXBaseActivationVC {
  public:
    std::string className() const override { return "QXLoginActivationVC"; }
    bool showsProgressView() const override { return false; }

    bool showOnlyPinConfirmationViews() const { return showOnlyPinConfirmationViews_; }
    void setShowOnlyPinConfirmationViews(bool only) { showOnlyPinConfirmationViews_ = only; }
    bool isFingerPrintActivationNeeded() const { return isFingerPrintActivationNeeded_; }
    void setIsFingerPrintActivationNeeded(bool needed) { isFingerPrintActivationNeeded_ = needed; }

    // The target of the push-notification step's "later".
    bool canPerformUnwindSegueAction(const std::string& action, ui::ViewController& source,
                                     QObject* sender) override {
        (void)source;
        (void)sender;
        return action == "unwindToLogin";
    }

  private:
    bool showOnlyPinConfirmationViews_ = false;
    bool isFingerPrintActivationNeeded_ = false;
};
