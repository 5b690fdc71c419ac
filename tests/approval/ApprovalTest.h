#pragma once

#include <gtest/gtest.h>

#include <QRect>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Assignments.h"
#include "EnrolledDeviceTest.h"
#include "EventWait.h"
#include "FakePlatformServices.h"
#include "IdentificationVC.h"
#include "QXBaseViewController.h"
#include "RecordingURLLauncher.h"
#include "UiHarness.h"

// The screen the identification screens open over: a screen of the common base inside a
// navigation controller, as the home screen is.
class ApprovalHomeScreen : public QXBaseViewController {
  public:
    std::string className() const override { return "ApprovalHomeScreen"; }
    void loadView() override;
};

// A phone enrolled with the simulated service (PIN kPin), its window showing the home
// screen, the service screens and the storyboard "Activation" defined, a fake fingerprint
// check the test answers and a launcher that records what it is asked to open.
class ApprovalTest : public EnrolledDeviceTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The window again on another phone, showing the home screen; on a desktop whose free
    // area is `desktopArea` where one is given (a short one scrolls the screen in its window).
    void restartOn(const DeviceProfile& profile, std::optional<QRect> desktopArea = std::nullopt);
    // Opens `screen` as every opener does: the root of a new navigation controller with the
    // secure manager and dismissWhenFinished, presented over the home screen.
    void present(const std::shared_ptr<IdentificationBaseVC>& screen);
    // A new assignment for the holder, pushed: the 2cc identification screen of type 1 with
    // its payload. `order` as the merchant places it.
    std::shared_ptr<IdentificationVC> openPushed(const devserver::AssignmentOrder& order = {});
    // A new assignment found by the home screen's fetch: the screen of type 2.
    std::shared_ptr<IdentificationVC> openPending(const devserver::AssignmentOrder& order = {});
    // The state of the last assignment as the service keeps it.
    devserver::Assignment lastAssignment();

    // A Touch ID token the service issued, in the keychain, with Touch ID on.
    void storeFingerprintToken();

    // Waits for work off the virtual clock (the service), moving the clock on, until
    // `condition` holds.
    bool waitFor(const std::function<bool()>& condition,
                 std::chrono::milliseconds bound = kEventBound);
    bool waitForTop(const std::string& screen);
    void settle(double seconds = 1.0);
    std::string topName() const;
    // The window's picture, for a person to look at.
    void snapshot(const std::string& name);
    // The PIN typed into the PIN field and confirmed.
    void approveWithPin(const std::string& pin = kPin);

    std::unique_ptr<UiHarness> ui;
    std::shared_ptr<FakeBiometricPrompt> biometrics = std::make_shared<FakeBiometricPrompt>();
    std::shared_ptr<RecordingURLLauncher> launcher =
        std::make_shared<RecordingURLLauncher>(std::set<std::string>{"http", "https", "butikkapp"});
    std::shared_ptr<ApprovalHomeScreen> home;
    std::shared_ptr<ui::ViewController> homeNavigation;
    std::string lastRequestId;
    std::vector<std::string> cancelledNotices;
};
