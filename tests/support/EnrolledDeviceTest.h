#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QXSDazodozSecureManager.h"
#include "QXSRequestDelegate.h"
#include "RecordingURLLauncher.h"
#include "TemporarySandbox.h"
#include "TestServiceEnvironment.h"

class VazaMsg;

// What a screen hears from its request, in the order it heard it.
class RecordingScreen : public QXSRequestDelegate {
  public:
    explicit RecordingScreen(bool takesFailures = true) : takesFailures_(takesFailures) {}

    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override;
    void responseError(const std::optional<std::string>& error,
                       const std::optional<std::string>& errorMsg, std::int32_t code) override;
    void requestSent() override { ++sent; }
    void requestFailed() override { ++failed; }
    bool implementsRequestFailed() const override { return takesFailures_; }
    void requestFinished() override { ++finished; }
    void requestEstablishNewSMSSession() override { ++newSmsSession; }
    void verifyMidRequestCallback(const std::shared_ptr<VazaMsg>& reply) override {
        checks.push_back(reply);
    }

    // The last reply as `Message`, or null when there is none or it is of another class.
    template <class Message>
    Message* lastReply() const {
        return replies.empty() ? nullptr : dynamic_cast<Message*>(replies.back().get());
    }
    // The texts of the first error, for failure messages.
    std::string firstError() const;

    // Runs the main loop until `answered` holds, for at most kEventBound. A request that
    // fails on the way (no connection, a time-out) or is refused brings no other answer,
    // so the wait ends as soon as this screen hears either after the call, and says so; a
    // failure names `what` it waited for. `answered` is asked first, so a wait for a
    // refusal ends well when the refusal comes.
    ::testing::AssertionResult waitFor(const std::function<bool()>& answered,
                                       const std::string& what) const;

    std::vector<std::shared_ptr<VazaMsg>> replies;
    // The enrolment check's replies.
    std::vector<std::shared_ptr<VazaMsg>> checks;
    std::vector<std::string> errors;
    std::vector<std::string> texts;
    std::vector<std::int32_t> codes;
    int sent = 0;
    int failed = 0;
    int finished = 0;
    int newSmsSession = 0;

  private:
    bool takesFailures_;
};

// A fresh main loop, request queue and session facts: where every test of requests starts.
void resetRequestState();

// Runs the main loop until `lastState` (the enrolment's latest state as its listener heard
// it) is `state`, for at most kEventBound. An enrolment that reports a failure (the
// service's refusal, a local failure, no network) goes no further, so the wait ends as
// soon as one is reported after the call, and says which; `manager` gives its text.
::testing::AssertionResult waitForEnrolmentState(const std::function<std::int64_t()>& lastState,
                                                 std::int64_t state,
                                                 const QXSDazodozSecureManager& manager);

// A phone enrolled by SMS with the simulated service, through the secure manager, with the
// PIN kPin: the start of every end-to-end test of the signed operations. Each test gets a
// fresh sandbox, request queue, session facts and service.
class EnrolledDeviceTest : public ::testing::Test {
  protected:
    static constexpr const char* kIdNumber = "01017012343";
    static constexpr const char* kMobile = "4791234567";
    static constexpr const char* kPin = "9371";

    void SetUp() override;
    void TearDown() override;

    // Runs the main loop until the request queue has drained; false after 10 seconds.
    static bool drained();
    // The enrolled holder as the service keeps it.
    devserver::EnrolledUser holder();

    TemporarySandbox sandbox;
    TestServiceEnvironment env;
    std::shared_ptr<QXSDazodozSecureManager> manager;
};

// The enrolled phone with a launcher that opens nothing and records what it is handed, the
// process's launcher for the test's length (from before the enrolment to after the test); it
// answers "can open" for the `schemes` given (lower case).
class EnrolledDeviceWithLauncherTest : public EnrolledDeviceTest {
  protected:
    explicit EnrolledDeviceWithLauncherTest(std::set<std::string> schemes = {"http", "https"});

    void SetUp() override;
    void TearDown() override;

    const std::shared_ptr<RecordingURLLauncher> launcher;
};
