#pragma once

#include <gtest/gtest.h>

#include <QRect>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "DeviceProfile.h"
#include "EventWait.h"
#include "FakeNetworkReachability.h"
#include "FakePlatformServices.h"
#include "QXSDazodozSecureManager.h"
#include "TemporarySandbox.h"
#include "TestServiceEnvironment.h"
#include "UiHarness.h"
#include "ViewController.h"

class QXBaseActivationVC;

// A phone on which nobody is enrolled, the simulated service of the environment TEST1, the
// storyboard "Activation" and a plain root screen; the enrolment is presented over the
// root as the application presents it. Biometrics are a fake the test answers.
class EnrolmentTest : public ::testing::Test {
  protected:
    // A valid national identity number and a mobile number the rules accept.
    static constexpr const char* kIdNumber = "15057010077";
    static constexpr const char* kMobile = "91234567";
    static constexpr const char* kPin = "2580";

    void SetUp() override;
    void TearDown() override;

    // The phone the harness starts with: no SMS from the device (the code-entry road).
    virtual DeviceProfile profile() const;
    // The desktop's free area the window is fitted into; none: the window as it is.
    virtual std::optional<QRect> desktopArea() const { return std::nullopt; }

    // Presents the storyboard's initial navigation controller over the root.
    void presentEnrolment();
    // The screen on top of the shown navigation stack.
    std::shared_ptr<ui::ViewController> top() const;
    std::string topName() const;
    template <class T>
    std::shared_ptr<T> topAs() const {
        return std::dynamic_pointer_cast<T>(top());
    }
    // Waits for work off the virtual clock (the service) and moves the clock on, until
    // `condition` holds.
    bool waitFor(const std::function<bool()>& condition,
                 std::chrono::milliseconds bound = kEventBound);
    bool waitForTop(const std::string& screen);
    // Lets transitions and short delays end.
    void settle(double seconds = 1.0);
    // Saves a picture of the window for a person to look at (when asked for).
    void snapshot(const std::string& name);
    // The line under the bar, along which the step's progress runs, reaches the right edge
    // of the step's screen, whatever part of it the progress has reached.
    void expectLineUnderTheBarAcross();

    // Welcome, terms and identity number, then `mobile` typed on the mobile-number step
    // but not yet sent.
    void walkToTypedMobile(const std::string& mobile = kMobile);
    // The road up to the code entry: welcome, terms, identity number, mobile number.
    void walkToCodeEntry(const std::string& mobile = kMobile);
    // On the new-PIN step: kPin typed twice, then "Opprett PIN".
    void chooseNewPin();
    // On the code step: `code` typed and sent, then the new PIN chosen.
    void enterCodeAndChoosePin(const std::string& code);
    // From the start up to the new-PIN step with kPin typed twice, nothing pressed after.
    void walkToRepeatedPin();
    // The short code the service sent last.
    std::string lastShortCode() const;

    TemporarySandbox sandbox;
    FakeNetworkReachability network;
    std::unique_ptr<TestServiceEnvironment> env;
    std::unique_ptr<UiHarness> ui;
    std::shared_ptr<FakeBiometricPrompt> biometrics = std::make_shared<FakeBiometricPrompt>();
    std::shared_ptr<QXSDazodozSecureManager> manager;
    std::shared_ptr<ui::ViewController> root;
};
