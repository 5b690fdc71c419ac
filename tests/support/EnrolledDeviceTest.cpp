/*
 * Brings a test to the point where a phone is enrolled with the simulated service, and supplies
 * the waits that tests use on the way. Replies and states arrive through callbacks while the main
 * loop runs, so each wait runs that loop until its condition holds, a failure is heard or
 * kEventBound is over. SetUp clears the state shared by the process, enrols in two steps (phone
 * number, then short code and PIN), and TearDown clears that state again.
 */
#include "EnrolledDeviceTest.h"

#include <chrono>

#include "EventWait.h"
#include "HttpClient.h"
#include "LeakCheck.h"
#include "MainLoop.h"
#include "QXSRequest.h"
#include "RequestInstance.h"
#include "UserManager.h"

namespace {

using namespace std::chrono_literals;

// Keeps every state heard, in order, so that a wait can look at the latest one.
class EnrolmentListener : public QXSActivationListener {
  public:
    void activationStateUpdated(std::int64_t state) override { states.push_back(state); }
    bool reached(std::int64_t state) const { return !states.empty() && states.back() == state; }
    std::vector<std::int64_t> states;
};

}  // namespace

void RecordingScreen::requestCallBack(const std::shared_ptr<VazaMsg>& reply) {
    replies.push_back(reply);
}

// The three lists grow together, so one index gives the parts of one refusal; firstError and
// waitFor rely on this. A missing text is kept as an empty one.
void RecordingScreen::responseError(const std::optional<std::string>& error,
                                    const std::optional<std::string>& errorMsg, std::int32_t code) {
    errors.push_back(error.value_or(""));
    texts.push_back(errorMsg.value_or(""));
    codes.push_back(code);
}

std::string RecordingScreen::firstError() const {
    // A request that failed without an answer leaves no code, only a count in `failed`.
    if (codes.empty()) return failed > 0 ? "no answer: the request failed" : "no error";
    return errors[0] + " / " + texts[0] + " / " + std::to_string(codes[0]);
}

::testing::AssertionResult RecordingScreen::waitFor(const std::function<bool()>& answered,
                                                    const std::string& what) const {
    // Failures heard before the call do not end this wait. The old size is also the index of the
    // first new refusal, which the message below quotes.
    const int failedBefore = failed;
    const std::size_t codesBefore = codes.size();
    MainLoop::main().runUntil(
        [&] { return answered() || failed > failedBefore || codes.size() > codesBefore; },
        kEventBound);
    // Asked before the failures, so a condition that a refusal itself fulfils counts as success.
    if (answered()) return ::testing::AssertionSuccess();
    if (failed > failedBefore) {
        return ::testing::AssertionFailure()
               << "waited for " << what
               << "; the request failed without an answer (no connection or a time-out)";
    }
    if (codes.size() > codesBefore) {
        return ::testing::AssertionFailure()
               << "waited for " << what << "; the request was refused: " << errors[codesBefore]
               << " / " << texts[codesBefore] << " / " << codes[codesBefore];
    }
    return ::testing::AssertionFailure()
           << "waited " << kEventBound.count() << " s for " << what << " in vain";
}

::testing::AssertionResult waitForEnrolmentState(const std::function<std::int64_t()>& lastState,
                                                 std::int64_t state,
                                                 const QXSDazodozSecureManager& manager) {
    // A failure heard before the call belongs to an earlier step.
    const std::int64_t before = lastState();
    // A failure state that is itself awaited is no failure here. One equal to `before` cannot be
    // told from the old report, so it does not end the wait either.
    const auto failed = [&] {
        const std::int64_t last = lastState();
        return last != state && last != before &&
               (last == QXSActivationStateServerError || last == QXSActivationStateLocalError ||
                last == QXSActivationStateNoNetwork);
    };
    MainLoop::main().runUntil([&] { return lastState() == state || failed(); }, kEventBound);
    if (lastState() == state) return ::testing::AssertionSuccess();
    // Asked again because the loop may also have ended by the time limit.
    if (failed()) {
        return ::testing::AssertionFailure()
               << "waited for enrolment state " << state << "; the enrolment failed with state "
               << lastState() << ": "
               << "\"" << manager.lastErrorMessage() << "\"";
    }
    return ::testing::AssertionFailure()
           << "waited " << kEventBound.count() << " s for enrolment state " << state
           << " in vain; the last was " << lastState();
}

// These objects are shared by the whole process, so anything left in them by one test would reach
// the next.
void resetRequestState() {
    HttpClient::shared().cancelAllForTesting();
    MainLoop::main().resetForTesting();
    QXSRequest::resetQueueForTesting();
    RequestInstance::sharedInstance().resetForTesting();
}

void EnrolledDeviceTest::SetUp() {
    checkLeaksAfterEachTest();
    resetRequestState();
    UserManager::setupUsesCoreData(true);
    manager = std::make_shared<QXSDazodozSecureManager>(
        Environment(TestServiceEnvironment::kEnvironment));
    auto listener = std::make_shared<EnrolmentListener>();
    // Gives -1 while no state has been heard. It refers to the local listener, so it must not
    // outlive SetUp.
    const auto last = [&] { return listener->states.empty() ? -1 : listener->states.back(); };
    manager->activateWithPhoneNumber(kMobile, kIdNumber, 2, listener);
    // A failed assertion returns from SetUp here, so the short code below is not looked up when
    // the service never got as far as sending it.
    ASSERT_TRUE(waitForEnrolmentState(last, QXSActivationStateShortCodeReceived, *manager));
    // The newest message holds the code of this enrolment, and the same listener hears the second
    // step.
    manager->continueActivationWithShortcode(env.service().sentSms().back().shortCode, kPin, 2,
                                             listener);
    ASSERT_TRUE(waitForEnrolmentState(last, QXSActivationStateActivated, *manager));
}

// The queue is emptied before the manager is released, and the transfers, main loop and session
// facts are cleared after it.
void EnrolledDeviceTest::TearDown() {
    QXSRequest::resetQueueForTesting();
    manager.reset();
    HttpClient::shared().cancelAllForTesting();
    MainLoop::main().resetForTesting();
    RequestInstance::sharedInstance().resetForTesting();
}

// Gives true once no request is unfinished, or false when the time limit ends the wait.
bool EnrolledDeviceTest::drained() {
    return MainLoop::main().runUntil([] { return !QXSRequest::hasUnfinishedRequests(); },
                                     kEventBound);
}

devserver::EnrolledUser EnrolledDeviceTest::holder() {
    auto user = env.service().enrolledUser(kIdNumber);
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded and the caller goes on with an empty user.
    if (!user) ADD_FAILURE() << "the service knows no holder " << kIdNumber;
    return user.value_or(devserver::EnrolledUser{});
}

EnrolledDeviceWithLauncherTest::EnrolledDeviceWithLauncherTest(std::set<std::string> schemes)
    : launcher(std::make_shared<RecordingURLLauncher>(std::move(schemes))) {}

void EnrolledDeviceWithLauncherTest::SetUp() {
    // Installed before the base class enrols, so that the enrolment already finds this launcher.
    URLLauncher::setShared(launcher);
    EnrolledDeviceTest::SetUp();
}

void EnrolledDeviceWithLauncherTest::TearDown() {
    // Taken out before the base class clears up; `launcher` still holds the object, so its records
    // stay readable.
    URLLauncher::setShared(nullptr);
    EnrolledDeviceTest::TearDown();
}
