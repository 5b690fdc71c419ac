/*
 * Binds the storyboard's two action names to their handlers once the base class has declared its
 * own; the one for later leaves through an unwind segue and passes its sender on.
 */
#include "QXPushNotificationsActivationVC.h"

#include "ResourceNames.h"

void QXPushNotificationsActivationVC::declareOutlets(ui::Outlets& outlets) {
    QXBaseActivationVC::declareOutlets(outlets);
    outlets.action(
        "onEnablePushNotificationsClicked",
        actionHandler(&QXPushNotificationsActivationVC::onEnablePushNotificationsClicked));
    outlets.action("onLaterClicked",
                   actionHandler(&QXPushNotificationsActivationVC::onLaterClicked));
}

void QXPushNotificationsActivationVC::onLaterClicked(QObject* sender) {
    performSegueWithIdentifier(names::segue::kUnwindToLogin, sender);
}
