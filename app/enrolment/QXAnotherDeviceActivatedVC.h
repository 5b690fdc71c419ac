#pragma once

#include <QLabel>
#include <QPointer>
#include <string>

#include "ViewController.h"

// The service screen shown when the service says the user's identity was enrolled on
// another device: the device is reset and the enrolment starts again.
class QXAnotherDeviceActivatedVC : public ui::ViewController {
  public:
    std::string className() const override { return "QXAnotherDeviceActivatedVC"; }
    void declareOutlets(ui::Outlets& outlets) override;
    void viewDidLoad() override;

    // Resets the device and starts the enrolment.
    void onResetUserButtonClicked(QObject* sender);
    // The user the service refused (the current one, else the only one), the Touch ID
    // token and the profile picture go; Touch ID is on. False when the store refused the
    // removal: the user and the picture then stay.
    [[nodiscard]] static bool resetDevice();
    void gotoActivation();

    // The scene's view.
    static QWidget* layout(QXAnotherDeviceActivatedVC& screen);

    QPointer<QLabel> errorLabel;
    QPointer<QLabel> actionLabel;
};
