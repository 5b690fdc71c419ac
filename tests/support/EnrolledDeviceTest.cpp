#include "EnrolledDeviceTest.h"

#include <chrono>

#include "EventWait.h"
#include "MainLoop.h"
#include "QXSRequest.h"
#include "RequestInstance.h"
#include "UserManager.h"

namespace {

using namespace std::chrono_literals;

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

void RecordingScreen::responseError(const std::optional<std::string>& error,
                                    const std::optional<std::string>& errorMsg, std::int32_t code) {
    errors.push_back(error.value_or(""));
    texts.push_back(errorMsg.value_or(""));
    codes.push_back(code);
}

std::string RecordingScreen::firstError() const {
    if (codes.empty()) return "no error";
    return errors[0] + " / " + texts[0] + " / " + std::to_string(codes[0]);
}

void resetRequestState() {
    MainLoop::main().resetForTesting();
    QXSRequest::resetQueueForTesting();
    RequestInstance::sharedInstance().resetForTesting();
}

void EnrolledDeviceTest::SetUp() {
    resetRequestState();
    UserManager::setupUsesCoreData(true);
    manager = std::make_shared<QXSDazodozSecureManager>(
        Environment(TestServiceEnvironment::kEnvironment));
    auto listener = std::make_shared<EnrolmentListener>();
    manager->activateWithPhoneNumber(kMobile, kIdNumber, 2, listener);
    ASSERT_TRUE(MainLoop::main().runUntil(
        [&] { return listener->reached(QXSActivationStateShortCodeReceived); }, kEventBound));
    manager->continueActivationWithShortcode(env.service().sentSms().back().shortCode, kPin, 2,
                                             listener);
    ASSERT_TRUE(MainLoop::main().runUntil(
        [&] { return listener->reached(QXSActivationStateActivated); }, kEventBound));
}

void EnrolledDeviceTest::TearDown() {
    QXSRequest::resetQueueForTesting();
    manager.reset();
    MainLoop::main().resetForTesting();
    RequestInstance::sharedInstance().resetForTesting();
}

bool EnrolledDeviceTest::drained() {
    return MainLoop::main().runUntil([] { return !QXSRequest::hasUnfinishedRequests(); },
                                     kEventBound);
}

devserver::EnrolledUser EnrolledDeviceTest::holder() {
    auto user = env.service().enrolledUser(kIdNumber);
    if (!user) ADD_FAILURE() << "the service knows no holder " << kIdNumber;
    return user.value_or(devserver::EnrolledUser{});
}
