#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "ChildTestProcess.h"
#include "DeploymentSetup.h"
#include "DevServerProcess.h"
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

namespace {

namespace fs = std::filesystem;
using devserverprocess::DevServerProcess;

// Clients that keep their connections to the devserver program, each a phone of its own in
// a process of its own, logging in one login after another.
constexpr int kClients = 16;
constexpr int kLoginsPerClient = 40;
// A login takes a few tens of milliseconds here; on an idle machine none takes a second.
// The slowest of the 640, on an 8-core machine busy with other builds (load 6 to 12): 0.14
// to 0.2 s optimised, 0.35 to 0.83 s under the sanitizers, 1.5 to 1.7 s under the
// sanitizers on two of its cores, and up to 1.9 s, once more than 2 s, under the sanitizers
// at load 12.5. A CI machine of two cores comes near the bound under the sanitizers, so it
// is not tightened; it stays far below the seconds a client waited for a worker while others
// kept theirs.
constexpr auto kSlowestLogin = 2s;
constexpr const char* kLoadEnvironment = "TEST1";
constexpr const char* kDataVariable = "VAZ_LOAD_DATA";
constexpr const char* kReportVariable = "VAZ_LOAD_REPORT";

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

// Run by the next test: one phone's logins, reported as "succeeded slowest-milliseconds".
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
    std::chrono::steady_clock::duration slowest{};
    for (int i = 0; i < kLoginsPerClient; ++i) {
        auto screen = std::make_shared<Screen>();
        const auto start = std::chrono::steady_clock::now();
        manager->createLoginRequestWithDelegate(screen, kPin);
        ASSERT_TRUE(
            MainLoop::main().runUntil([] { return !QXSRequest::hasUnfinishedRequests(); }, 60s));
        slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
        succeeded += screen->replies;
    }
    QXSRequest::resetQueueForTesting();
    manager.reset();
    forgetConfiguration();
    MainLoop::main().resetForTesting();
    std::ofstream(report) << succeeded << ' '
                          << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()
                          << '\n';
}

// Sixteen phones keep their connections to the devserver program and log in at the same
// time: each is answered at once, and every phone's counters are the service's afterwards.
TEST(DevServerLoadTest, ClientsKeepingConnectionsAreEachAnsweredAtOnce) {
    TemporarySandbox sandbox;
    const fs::path data = sandbox.root() / "devserver-data";
    DevServerProcess server(data);
    ASSERT_TRUE(server.waitForLine("devserver: listening on 127.0.0.1:"))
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
            ASSERT_TRUE(MainLoop::main().runUntil([&] { return listener->last == 2; }, 20s));
            const auto sms = server.waitForLine("SMS to " + mobile + ": ");
            ASSERT_TRUE(sms.has_value());
            manager->continueActivationWithShortcode(sms->substr(sms->rfind(' ') + 1), kPin, 2,
                                                     listener);
            ASSERT_TRUE(MainLoop::main().runUntil([&] { return listener->last == 7; }, 20s));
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
    long slowestOfAll = -1;
    for (int i = 0; i < kClients; ++i) {
        SCOPED_TRACE(i);
        const fs::path& phone = phones[static_cast<std::size_t>(i)];
        EXPECT_EQ(exits[static_cast<std::size_t>(i)], 0);
        int succeeded = 0;
        long slowestMs = -1;
        std::ifstream(phone / "load-report") >> succeeded >> slowestMs;
        EXPECT_EQ(succeeded, kLoginsPerClient);
        EXPECT_GE(slowestMs, 0);
        EXPECT_LT(slowestMs, std::chrono::milliseconds(kSlowestLogin).count());
        slowestOfAll = std::max(slowestOfAll, slowestMs);
        const auto issued = store->userByNationalId(numbers[static_cast<std::size_t>(i)]);
        ASSERT_TRUE(issued);
        EXPECT_EQ(storedCounters(phone / "Documents" / "UserDB.sqlite"),
                  std::pair(issued->sequenceNumber, issued->requestCounter));
        EXPECT_EQ(issued->requestCounter, 1 + kLoginsPerClient);
    }
    std::cout << "The slowest of " << kClients * kLoginsPerClient << " logins by " << kClients
              << " phones at once took " << slowestOfAll << " ms.\n";
}
