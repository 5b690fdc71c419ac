#pragma once

#include "QXBaseActivationVC.h"

// The offer of push notifications; its content is the storyboard's. "Later" goes back to
// the login step.
class QXPushNotificationsActivationVC : public QXBaseActivationVC {
  public:
    std::string className() const override { return "QXPushNotificationsActivationVC"; }
    bool showsProgressView() const override { return false; }
    void declareOutlets(ui::Outlets& outlets) override;

    // The button's effect is the system's permission question, which the start-up asks.
    void onEnablePushNotificationsClicked(QObject* sender) { (void)sender; }
    void onLaterClicked(QObject* sender);
};
