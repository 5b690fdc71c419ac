#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ApplicationDelegate.h"
#include "DazodozRozodeVazAppDelegate.h"
#include "DeviceProfile.h"
#include "EventWait.h"
#include "FakePlatformServices.h"
#include "QXSDazodozSecureManager.h"
#include "RecordingURLLauncher.h"
#include "TemporarySandbox.h"
#include "TestServiceEnvironment.h"
#include "UiHarness.h"

class QXSignRequestVC;

// The application on a phone against the simulated service of its own environment: a
// fresh sandbox per test, the shell's storyboards and the images, a launcher that records
// what the application opens, a fake fingerprint reader and push registration. The
// approval screen is reached as the application reaches it: by a launch link, or from a
// screen that found a pending assignment.
class SignRequestTest : public ::testing::Test {
  protected:
    static constexpr const char* kIdNumber = "01017012343";
    static constexpr const char* kMobile = "4791234567";
    static constexpr const char* kPin = "9371";
    // The environment's web host, where merchants place their requests.
    static constexpr const char* kWebHost = "id.dazodoz.no";

    void SetUp() override;
    void TearDown() override;

    // A new window (a phone that sends texts or not) over the same sandbox, as a new start
    // of the application on the same device.
    void newWindow(bool canSendText);
    // Starts the application with `url` (none: a plain start).
    void launch(const std::optional<std::string>& url);
    // Enrols the device with the service through `manager`, whose listeners hear it.
    void enrolWith(const std::shared_ptr<QXSDazodozSecureManager>& manager);
    // An enrolled phone: `manager` made, set and enrolled, and a plain `root` screen shown,
    // over which the openers present what they open.
    void showEnrolledPhone();
    // Walks the enrolment screens shown in the window, as a person on a phone that does not
    // send texts: identity number, mobile number, the code from the text, a new PIN.
    void walkEnrolment();

    // Moves the virtual clock on while the service answers, until `condition` holds.
    bool waitFor(const std::function<bool()>& condition,
                 std::chrono::milliseconds bound = kEventBound);
    void settle(double seconds = 1.0);
    // The presented screens from the root (a navigation controller by its top screen).
    std::vector<std::string> chain() const;
    // The approval screen shown (presented, or inside a presented navigation controller).
    std::shared_ptr<QXSignRequestVC> approval() const;
    // Waits until the approval screen shows its form.
    bool waitForForm();
    // Types `text` into the named field of the form.
    void typeInto(const std::string& field, const std::string& text);
    void snapshot(const std::string& name);

    devserver::IdentificationService& identification() { return env->service().identification(); }
    // A launch link that hands the device another app's request.
    static std::string appToAppLink(const devserver::AppToAppValues& values,
                                    const std::string& respurl, const std::string& cancelurl);

    TemporarySandbox sandbox;
    std::unique_ptr<TestServiceEnvironment> env;
    std::unique_ptr<UiHarness> harness;
    std::shared_ptr<DazodozRozodeVazAppDelegate> delegate;
    std::shared_ptr<FakeBiometricPrompt> biometrics = std::make_shared<FakeBiometricPrompt>();
    std::shared_ptr<FakePushRegistration> push = std::make_shared<FakePushRegistration>();
    std::shared_ptr<RecordingURLLauncher> launcher = std::make_shared<RecordingURLLauncher>();
    // Made by showEnrolledPhone().
    std::shared_ptr<QXSDazodozSecureManager> manager;
    std::shared_ptr<ui::ViewController> root;
};

// What a request tells when it has loaded.
struct LoadedRequest {
    void requestLoaded() { done = true; }
    bool done = false;
};
