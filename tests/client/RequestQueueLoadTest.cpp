#include <gtest/gtest.h>

#include <atomic>

#include "MainLoop.h"
#include "Mid2Request.h"
#include "QXSDazodozSecureManager.h"
#include "QXSDefaultCommHandler.h"
#include "RequestInstance.h"
#include "TemporarySandbox.h"
#include "TestServiceEnvironment.h"
#include "UserManager.h"
#include "VAZLogger.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kIdNumber = "01017012343";
constexpr const char* kMobile = "4791234567";
constexpr const char* kPin = "9371";

class Activation : public QXSActivationListener {
  public:
    void activationStateUpdated(std::int64_t state) override { states.push_back(state); }
    std::vector<std::int64_t> states;
};

// Counts everything a request tells its screen.
class Screen : public QXSRequestDelegate {
  public:
    void requestCallBack(const std::shared_ptr<VazaMsg>&) override { ++replies; }
    void responseError(const std::optional<std::string>&, const std::optional<std::string>&,
                       std::int32_t) override {
        ++errors;
    }
    void requestSent() override { ++sent; }
    void requestFailed() override { ++transportFailures; }
    bool implementsRequestFailed() const override { return true; }
    void requestFinished() override { ++finished; }
    int sent = 0;
    int transportFailures = 0;
    int replies = 0;
    int errors = 0;
    int finished = 0;
};

class RequestQueueLoadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MainLoop::main().resetForTesting();
        QXSRequest::resetQueueForTesting();
        RequestInstance::sharedInstance().resetForTesting();
        UserManager::setupUsesCoreData(true);
        manager = std::make_shared<QXSDazodozSecureManager>(
            Environment(TestServiceEnvironment::kEnvironment));
        auto listener = std::make_shared<Activation>();
        manager->activateWithPhoneNumber(kMobile, kIdNumber, 2, listener);
        ASSERT_TRUE(reaches(*listener, QXSActivationStateShortCodeReceived));
        manager->continueActivationWithShortcode(env.service().sentSms().back().shortCode, kPin, 2,
                                                 listener);
        ASSERT_TRUE(reaches(*listener, QXSActivationStateActivated));
        logLevel = VAZLogger::logLevel();
        VAZLogger::setLogLevel(0);
    }
    void TearDown() override {
        VAZLogger::setLogLevel(logLevel);
        QXSDefaultCommHandler::setTimeoutForTesting(QXSDefaultCommHandler::kDefaultTimeout);
        QXSRequest::resetQueueForTesting();
        manager.reset();
        MainLoop::main().resetForTesting();
        RequestInstance::sharedInstance().resetForTesting();
    }

    static bool reaches(const Activation& listener, std::int64_t state) {
        return MainLoop::main().runUntil(
            [&] { return !listener.states.empty() && listener.states.back() == state; }, 10s);
    }

    TemporarySandbox sandbox;
    TestServiceEnvironment env;
    std::shared_ptr<QXSDazodozSecureManager> manager;
    unsigned logLevel = 1;
};

}  // namespace

// A few hundred requests in a row through the queue, with the service's faults mixed in:
// connections dropped mid-reply, replies later than the timeout, garbage, HTTP errors and
// the service's own error replies. Every request ends exactly once, the queue never
// stalls, and client and service agree on the counters at the end.
TEST_F(RequestQueueLoadTest, EveryRequestEndsOnceAndTheCountersAgree) {
    // The timeout leaves room for a busy machine: a request that times out before its
    // bytes reach the service would count as sent but never served.
    QXSDefaultCommHandler::setTimeoutForTesting(1500ms);
    // The server takes the fault for a request before it answers it, so each answer sets
    // the fault of the request after it.
    std::atomic<int> served{0};
    env.server().route(TestServiceEnvironment::kServerHost, "/vaza/service",
                       [&](const RecordedRequest& request) {
                           const int next = ++served + 1;
                           TestFault fault;
                           if (next % 75 == 11) {
                               fault.kind = TestFault::Kind::Delay;
                               fault.delay = 1800ms;
                           } else if (next % 13 == 5) {
                               fault.kind = TestFault::Kind::DropConnection;
                           } else if (next % 17 == 7) {
                               fault.kind = TestFault::Kind::GarbageBody;
                           } else if (next % 11 == 2) {
                               fault.kind = TestFault::Kind::Status;
                           }
                           if (fault.kind != TestFault::Kind::None) env.server().injectFault(fault);
                           return env.service().handleBinaryRequest(request);
                       });

    constexpr int kLogins = 150;
    int succeeded = 0;
    int failed = 0;
    int sent = 0;
    std::vector<std::shared_ptr<QXSRequest>> requests;
    for (int i = 0; i < kLogins; ++i) {
        SCOPED_TRACE(i);
        if (i % 9 == 4) {
            env.service().failNext(142, 98, "Not stored", "Tjenesten er ikke tilgjengelig.");
        }
        auto screen = std::make_shared<Screen>();
        requests.push_back(manager->createLoginRequestWithDelegate(screen, kPin));
        ASSERT_TRUE(
            MainLoop::main().runUntil([] { return !QXSRequest::hasUnfinishedRequests(); }, 10s));
        EXPECT_EQ(screen->finished, 1);
        EXPECT_EQ(screen->replies + screen->errors + screen->transportFailures, 1);
        succeeded += screen->replies;
        failed += screen->errors + screen->transportFailures;
        sent += screen->sent;
    }
    // Nothing arrives late: no request hears anything twice.
    MainLoop::main().runUntilIdle();
    for (const auto& request : requests) EXPECT_TRUE(request->isFinished());
    EXPECT_GT(succeeded, kLogins / 2);
    EXPECT_GT(failed, 20);
    // Every exchange the client sent reached the service once, and nothing else did.
    EXPECT_EQ(served.load(), sent);

    const auto users = UserManager::sharedManager();
    const auto issued = env.service().enrolledUser(kIdNumber);
    ASSERT_TRUE(issued);
    EXPECT_EQ(users->getRequestCounter(), issued->requestCounter);
    EXPECT_EQ(users->getClientSequenceNo(), issued->sequenceNumber);
    EXPECT_EQ(issued->requestCounter, 1 + kLogins);
}
