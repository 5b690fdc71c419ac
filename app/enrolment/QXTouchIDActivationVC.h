#pragma once

#include "QXBaseActivationVC.h"

// The offer of Touch ID login at the end of the enrolment: "enable" sets it up with the
// PIN chosen on this road, "later" switches it off; either way the enrolment then ends.
class QXTouchIDActivationVC : public QXBaseActivationVC {
  public:
    std::string className() const override { return "QXTouchIDActivationVC"; }
    bool showsProgressView() const override { return false; }
    void declareOutlets(ui::Outlets& outlets) override;
    void viewDidLoad() override;
    void finishActivation() override;
    void prepareForSegue(ui::StoryboardSegue& segue, QObject* sender) override;

    void onEnableTouchIdClicked(QObject* sender);
    void onLaterClicked(QObject* sender);
};
