#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ChildTestProcess.h"
#include "DeploymentSetup.h"
#include "DevServerProcess.h"
#include "EnrolledDeviceTest.h"
#include "EventWait.h"
#include "MainLoop.h"
#include "Mid2Request.h"
#include "PkiKeyConfiguration.h"
#include "QXPersonNummer.h"
#include "QXSDazodozSecureManager.h"
#include "QXSDefaultCommHandler.h"
#include "RequestInstance.h"
#include "ResourceFolder.h"
#include "SandboxFolders.h"
#include "ServiceStore.h"
#include "SessionCache.h"
#include "StoredCounters.h"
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

    ::testing::AssertionResult reaches(const Activation& listener, std::int64_t state) const {
        return waitForEnrolmentState(
            [&] { return listener.states.empty() ? -1 : listener.states.back(); }, state, *manager);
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
    // The timeout leaves room for a busy machine; the delayed replies go past it.
    QXSDefaultCommHandler::setTimeoutForTesting(5s);
    // The server takes the fault for a request before it answers it, so each answer sets
    // the fault of the request after it.
    std::atomic<int> served{0};
    env.server().route(TestServiceEnvironment::kServerHost, "/vaza/service",
                       [&](const RecordedRequest& request) {
                           const int next = ++served + 1;
                           TestFault fault;
                           if (next % 75 == 11) {
                               fault.kind = TestFault::Kind::Delay;
                               fault.delay = 6s;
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
        ASSERT_TRUE(MainLoop::main().runUntil([] { return !QXSRequest::hasUnfinishedRequests(); },
                                              kEventBound));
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
    // No exchange reached the service twice, and nothing the client did not send reached
    // it. On a machine busy enough, an exchange can time out before its bytes arrive, so
    // the service may have served fewer than were sent.
    EXPECT_LE(served.load(), sent);
    EXPECT_GT(served.load(), sent * 9 / 10);

    const auto users = UserManager::sharedManager();
    const auto issued = env.service().enrolledUser(kIdNumber);
    ASSERT_TRUE(issued);
    EXPECT_EQ(users->getRequestCounter(), issued->requestCounter);
    EXPECT_EQ(users->getClientSequenceNo(), issued->sequenceNumber);
    EXPECT_EQ(issued->requestCounter, 1 + kLogins);
}

namespace {

namespace fs = std::filesystem;
using devserverprocess::DevServerProcess;

// Clients that keep their connections to the devserver program, each a phone of its own in
// a process of its own, logging in one login after another.
constexpr int kClients = 16;
constexpr int kLoginsPerClient = 40;
constexpr const char* kLoadEnvironment = "TEST1";
constexpr const char* kDataVariable = "VAZ_LOAD_DATA";
constexpr const char* kReportVariable = "VAZ_LOAD_REPORT";
// Names a file for the wall time of every login, in milliseconds, one a line: the
// benchmark script runs this test optimised and reports the figures (a machine's speed is
// no test's business).
constexpr const char* kFiguresVariable = "VAZ_LOAD_FIGURES";

// The application's start-up as far as the client needs it: hosts, authority and keys from
// the devserver's data folder.
bool configureFrom(const fs::path& data) {
    ResourceFolder::setPath(data);
    return DeploymentSetup::applyFromResources(kLoadEnvironment);
}

void forgetConfiguration() {
    DeploymentSetup::resetForTesting();
    PkiKeyConfiguration::resetSharedForTesting();
    ResourceFolder::resetPath();
    SessionCache::sharedCache().resetForTesting();
}

// `count` valid identity numbers of one birth date.
std::vector<std::string> identityNumbers(int count) {
    std::vector<std::string> numbers;
    for (int n = 10000; n < 100000 && static_cast<int>(numbers.size()) < count; ++n) {
        const std::string candidate = "241275" + std::to_string(n);
        if (QXPersonNummer(candidate).isValid()) numbers.push_back(candidate);
    }
    return numbers;
}

class ActivationState : public QXSActivationListener {
  public:
    void activationStateUpdated(std::int64_t state) override { last = state; }
    std::int64_t last = -1;
};

}  // namespace

// Run by the next test: one phone's logins, reported as the number that succeeded and then
// the wall time of each in milliseconds.
TEST(DevServerLoadChild, DISABLED_LogsInOneAfterAnother) {
    const char* root = std::getenv("VAZ_CHILD_SANDBOX");
    const char* data = std::getenv(kDataVariable);
    const char* report = std::getenv(kReportVariable);
    ASSERT_TRUE(root && data && report);
    TemporarySandbox sandbox{fs::path(root)};
    MainLoop::main().resetForTesting();
    UserManager::setupUsesCoreData(true);
    ASSERT_TRUE(configureFrom(data));
    VAZLogger::setLogLevel(0);
    auto manager = std::make_shared<QXSDazodozSecureManager>(Environment(kLoadEnvironment));
    int succeeded = 0;
    std::vector<long> took;
    for (int i = 0; i < kLoginsPerClient; ++i) {
        auto screen = std::make_shared<Screen>();
        const auto start = std::chrono::steady_clock::now();
        manager->createLoginRequestWithDelegate(screen, kPin);
        ASSERT_TRUE(MainLoop::main().runUntil([] { return !QXSRequest::hasUnfinishedRequests(); },
                                              kEventBound))
            << "login " << i << " of this phone did not end";
        took.push_back(static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - start)
                                             .count()));
        succeeded += screen->replies;
    }
    QXSRequest::resetQueueForTesting();
    manager.reset();
    forgetConfiguration();
    MainLoop::main().resetForTesting();
    std::ofstream out(report);
    out << succeeded << '\n';
    for (const long milliseconds : took) out << milliseconds << '\n';
}

// Sixteen phones keep their connections to the devserver program and log in at the same
// time: each is answered while the others hold theirs, and every phone's counters are the
// service's afterwards.
TEST(DevServerLoadTest, ClientsKeepingConnectionsAreEachAnswered) {
    TemporarySandbox sandbox;
    const fs::path data = sandbox.root() / "devserver-data";
    DevServerProcess server(data);
    ASSERT_TRUE(server.waitForLine("devserver: listening on 127.0.0.1:", kEventBound))
        << ::testing::PrintToString(server.lines());
    const auto numbers = identityNumbers(kClients);
    ASSERT_EQ(numbers.size(), static_cast<std::size_t>(kClients));

    std::vector<fs::path> phones;
    for (int i = 0; i < kClients; ++i) {
        SCOPED_TRACE(i);
        phones.push_back(sandbox.root() / ("phone-" + std::to_string(i)));
        fs::create_directory(phones.back());
        const std::string mobile = "47900112" + std::to_string(10 + i);
        {
            TemporarySandbox phone{phones.back()};
            MainLoop::main().resetForTesting();
            UserManager::setupUsesCoreData(true);
            ASSERT_TRUE(configureFrom(data));
            auto listener = std::make_shared<ActivationState>();
            auto manager = std::make_shared<QXSDazodozSecureManager>(Environment(kLoadEnvironment));
            manager->activateWithPhoneNumber(mobile, numbers[static_cast<std::size_t>(i)], 2,
                                             listener);
            ASSERT_TRUE(waitForEnrolmentState([&] { return listener->last; },
                                              QXSActivationStateShortCodeReceived, *manager));
            const auto sms = server.waitForLine("SMS to " + mobile + ": ", kEventBound);
            ASSERT_TRUE(sms.has_value()) << "no text message to " << mobile;
            manager->continueActivationWithShortcode(sms->substr(sms->rfind(' ') + 1), kPin, 2,
                                                     listener);
            ASSERT_TRUE(waitForEnrolmentState([&] { return listener->last; },
                                              QXSActivationStateActivated, *manager));
            QXSRequest::resetQueueForTesting();
            manager.reset();
            forgetConfiguration();
            MainLoop::main().resetForTesting();
        }
        // The phone's sandbox is left; the test's own is in use again.
        SandboxFolders::setRoot(sandbox.root());
        sandbox.resetSingletons();
    }

    // The program's console is read while the phones log in, so that it never blocks on it.
    std::atomic<bool> running{true};
    std::thread console([&] {
        while (running) server.waitForLine("\n", 100ms);
    });
    std::vector<int> exits(kClients, -1);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            const fs::path& phone = phones[static_cast<std::size_t>(i)];
            exits[static_cast<std::size_t>(i)] =
                runChildTest("DevServerLoadChild.DISABLED_LogsInOneAfterAnother",
                             {{"VAZ_CHILD_SANDBOX", phone.string()},
                              {kDataVariable, data.string()},
                              {kReportVariable, (phone / "load-report").string()}});
        });
    }
    for (auto& client : clients) client.join();
    running = false;
    console.join();
    EXPECT_EQ(server.stop(), 0);

    std::string error;
    const auto store = devserver::ServiceStore::openFile(data / "service.sqlite", error);
    ASSERT_TRUE(store) << error;
    std::ofstream figures;
    if (const char* file = std::getenv(kFiguresVariable); file && *file) figures.open(file);
    for (int i = 0; i < kClients; ++i) {
        SCOPED_TRACE(i);
        const fs::path& phone = phones[static_cast<std::size_t>(i)];
        EXPECT_EQ(exits[static_cast<std::size_t>(i)], 0);
        int succeeded = 0;
        std::ifstream report(phone / "load-report");
        report >> succeeded;
        EXPECT_EQ(succeeded, kLoginsPerClient);
        for (long milliseconds = 0; report >> milliseconds;) figures << milliseconds << '\n';
        const auto issued = store->userByNationalId(numbers[static_cast<std::size_t>(i)]);
        ASSERT_TRUE(issued);
        EXPECT_EQ(storedCounters(phone / "Documents" / "UserDB.sqlite"),
                  std::pair(issued->sequenceNumber, issued->requestCounter));
        EXPECT_EQ(issued->requestCounter, 1 + kLoginsPerClient);
    }
}
