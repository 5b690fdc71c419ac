/*
 * Checks a network monitor against a fake network whose flags each test sets. A flag change is
 * queued on the main loop and, when the loop runs, reaches the blocks and the notification
 * observer, which the fixture records. Tests therefore set flags, run the loop, and only then look
 * at the records. Other tests skip the notifier and ask the monitor directly for its status or for
 * the meaning of given flags.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include "DeploymentSetup.h"
#include "FakeNetworkReachability.h"
#include "LogCapture.h"
#include "MainLoop.h"
#include "NotificationCenter.h"
#include "Reachability.h"

namespace {

using namespace ReachabilityFlags;

// The blocks and the observer write into members through `this`, so TearDown lets go of the
// monitor and resets the notification center while those members still exist.
class ReachabilityTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MainLoop::main().resetForTesting();
        NotificationCenter::defaultCenter().resetForTesting();
        DeploymentConfiguration configuration;
        configuration.reachabilityHost = "status.test1.dazodoz.no";
        // Must come before the monitor is made, which takes its host from the applied
        // configuration.
        DeploymentSetup::apply(configuration, "TEST1");

        monitor = Reachability::reachabilityForConfiguredHost();
        // A fatal failure in SetUp keeps the test body from running with a null monitor.
        ASSERT_NE(monitor, nullptr);
        monitor->setReachableBlock([this](Reachability& r) {
            events.push_back("reachable");
            EXPECT_EQ(&r, monitor.get());
        });
        monitor->setUnreachableBlock([this](Reachability&) { events.push_back("unreachable"); });
        monitor->setReachabilityBlock(
            [this](Reachability&, std::uint32_t flags) { seenFlags.push_back(flags); });
        NotificationCenter::defaultCenter().addObserver(
            Reachability::kNetworkReachabilityChangedNotification,
            [this](const Notification& notification) {
                // The pointer form of any_cast gives null for another type instead of throwing, so
                // a wrong sender shows up as a failed check. The type must match exactly: the
                // notification has to carry a shared_ptr, not a raw pointer.
                const auto* sender =
                    std::any_cast<std::shared_ptr<Reachability>>(&notification.object);
                EXPECT_TRUE(sender != nullptr && sender->get() == monitor.get());
                EXPECT_TRUE(MainLoop::main().isLoopThread());
                ++notifications;
            });
    }
    void TearDown() override {
        monitor.reset();
        NotificationCenter::defaultCenter().resetForTesting();
        DeploymentSetup::resetForTesting();
        MainLoop::main().resetForTesting();
    }

    // Declared before the monitor, so the fake is in place before SetUp creates the monitor and
    // outlasts it.
    FakeNetworkReachability network;
    std::shared_ptr<Reachability> monitor;
    std::vector<std::string> events;
    std::vector<std::uint32_t> seenFlags;
    int notifications = 0;
};

TEST_F(ReachabilityTest, ChangesReachBlocksAndObserversOnTheMainLoop) {
    // The target is recorded when the monitor is created, before any notifier starts.
    EXPECT_EQ(network.targets(), (std::vector<std::string>{"status.test1.dazodoz.no"}));
    ASSERT_TRUE(monitor->startNotifier());
    MainLoop::main().runUntilIdle();
    // Starting alone causes a first report, with the flags the fake has from the beginning.
    EXPECT_EQ(events, (std::vector<std::string>{"reachable"}));
    EXPECT_EQ(notifications, 1);

    // No flags means unreachable. The change only waits in the queue until the loop runs.
    network.setFlags(0);
    EXPECT_TRUE(events.size() == 1 && notifications == 1) << "nothing before the loop runs";
    MainLoop::main().runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"reachable", "unreachable"}));
    EXPECT_EQ(notifications, 2);

    // The same flags again are no change.
    network.setFlags(0);
    MainLoop::main().runUntilIdle();
    EXPECT_EQ(notifications, 2);

    // After a restart the first report counts even with unchanged flags.
    monitor->stopNotifier();
    // Starting again forgets the last flags, so the unchanged 0 is reported once more.
    ASSERT_TRUE(monitor->startNotifier());
    MainLoop::main().runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"reachable", "unreachable", "unreachable"}));
    // Three reports for four occasions: the repeated 0 is missing, the one after the restart is
    // there.
    EXPECT_EQ(seenFlags, (std::vector<std::uint32_t>{kReachable, 0, 0}));
    EXPECT_EQ(notifications, 3);
}

TEST_F(ReachabilityTest, StoppedMonitorHearsNothingEvenWhenAlreadyQueued) {
    ASSERT_TRUE(monitor->startNotifier());
    MainLoop::main().runUntilIdle();
    network.setFlags(kReachable | kIsWWAN);  // queued on the main loop
    monitor->stopNotifier();
    MainLoop::main().runUntilIdle();
    // The one event is from the first run of the loop; the queued change was dropped on delivery.
    EXPECT_EQ(events.size(), 1u);
    // Stopping also takes the monitor off the fake network, so no later change can be queued for
    // it.
    EXPECT_EQ(network.scheduledCount(), 0u);

    network.setScheduleFails(true);
    // A failed scheduling is reported by the return value.
    EXPECT_FALSE(monitor->startNotifier());
}

// The two answers are worked out separately and may disagree. With kConnectionRequired alone
// beside kReachable, the flags count as reachable while the status is NotReachable. With WWAN
// switched off, the flags do not count as reachable, yet the status still names WWAN. A required
// connection gives WiFi status if it can come up on demand, but not when intervention is needed.
TEST_F(ReachabilityTest, FlagsToReachableAndStatus) {
    struct Case {
        std::uint32_t flags;
        bool reachableOnWWAN;
        bool reachable;
        Reachability::NetworkStatus status;
    };
    const Case cases[] = {
        {0, true, false, Reachability::NotReachable},
        {kReachable, true, true, Reachability::ReachableViaWiFi},
        {kReachable | kTransientConnection | kConnectionRequired, true, false,
         Reachability::NotReachable},
        {kReachable | kIsWWAN, true, true, Reachability::ReachableViaWWAN},
        {kReachable | kIsWWAN, false, false, Reachability::ReachableViaWWAN},
        {kReachable | kConnectionRequired, true, true, Reachability::NotReachable},
        {kReachable | kConnectionRequired | kConnectionOnDemand, true, true,
         Reachability::ReachableViaWiFi},
        {kReachable | kConnectionRequired | kConnectionOnTraffic | kInterventionRequired, true,
         true, Reachability::NotReachable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // The setting stays on the monitor, so every case sets it anew.
        monitor->setReachableOnWWAN(c.reachableOnWWAN);
        EXPECT_EQ(monitor->isReachableWithFlags(c.flags), c.reachable);
        EXPECT_EQ(monitor->networkStatusForFlags(c.flags), c.status);
    }
}

// The flags are set before the start, so the first report is already a WWAN one.
TEST_F(ReachabilityTest, WwanNotCountingRunsTheUnreachableBlock) {
    monitor->setReachableOnWWAN(false);
    network.setFlags(kReachable | kIsWWAN);
    ASSERT_TRUE(monitor->startNotifier());
    MainLoop::main().runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"unreachable"}));
    // The switch changes which block runs, not the status.
    EXPECT_EQ(monitor->currentReachabilityStatus(), Reachability::ReachableViaWWAN);
}

TEST_F(ReachabilityTest, CurrentStatusOnDemand) {
    LogCapture log;
    network.setFlags(kReachable | kConnectionRequired | kIsWWAN | kIsDirect);
    // The notifier was never started, so the flags are fetched by the call itself. kIsWWAN decides
    // here: the table above gives NotReachable for the same required connection without it.
    EXPECT_EQ(monitor->currentReachabilityStatus(), Reachability::ReachableViaWWAN);
    EXPECT_TRUE(monitor->connectionRequired());
    // Each flag has a fixed place in the text and shows as a dash when unset; W, R, c and d are
    // the four set above.
    EXPECT_TRUE(log.contains("Reachability Flag Status: WR -c----d networkStatusForFlags"))
        << log.all();

    // Stands for flags that can't be obtained, which is different from flags that are 0; both
    // questions then get the negative answer.
    network.setFlags(std::nullopt);
    EXPECT_EQ(monitor->currentReachabilityStatus(), Reachability::NotReachable);
    EXPECT_FALSE(monitor->connectionRequired());
}

TEST_F(ReachabilityTest, MonitorForAnAddress) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "192.0.2.7", &address.sin_addr);
    // The new monitor is gone at the end of this statement, but the fake keeps the target for the
    // next check.
    EXPECT_NE(Reachability::reachabilityWithAddress(reinterpret_cast<sockaddr*>(&address),
                                                    sizeof address),
              nullptr);
    // The address is recorded as text, without a port.
    EXPECT_EQ(network.targets().back(), "192.0.2.7");
    // An empty host name gives no monitor, so callers have to check for null.
    EXPECT_EQ(Reachability::reachabilityWithHostName(""), nullptr);
}

}  // namespace
