#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "EventWait.h"
#include "MainLoop.h"
#include "NetworkReachability.h"

namespace {

using namespace std::chrono_literals;

// The system's handle on this machine: the loopback address always has a route.
TEST(NetworkReachabilityTest, SystemHandleSeesTheLoopbackAndReportsOnTheMainLoop) {
    MainLoop::main().resetForTesting();
    auto handle = NetworkReachabilityHandle::create("127.0.0.1");
    ASSERT_NE(handle, nullptr);
    const auto now = handle->flags();
    ASSERT_TRUE(now.has_value());
    EXPECT_NE(*now & ReachabilityFlags::kReachable, 0u);

    std::vector<std::uint32_t> reports;
    bool onLoop = false;
    ASSERT_TRUE(handle->schedule([&](std::uint32_t flags) {
        reports.push_back(flags);
        onLoop = MainLoop::main().isLoopThread();
    }));
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return !reports.empty(); }, kEventBound));
    EXPECT_NE(reports[0] & ReachabilityFlags::kReachable, 0u);
    EXPECT_TRUE(onLoop);
    handle->unschedule();
    MainLoop::main().resetForTesting();

    // A callback may stop its own handle and still use its own state afterwards.
    std::string heard;
    ASSERT_TRUE(handle->schedule([&, tag = std::string(40, 'x')](std::uint32_t) {
        handle->unschedule();
        heard = tag;
    }));
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return !heard.empty(); }, kEventBound));
    MainLoop::main().resetForTesting();

    EXPECT_EQ(NetworkReachabilityHandle::create(""), nullptr);
}

// A name lookup that hangs (a slow or unreachable name server) must not hold up the
// main thread when the monitor stops or goes away.
TEST(NetworkReachabilityTest, StoppingNeverWaitsForALookupInProgress) {
    MainLoop::main().resetForTesting();
    // Shared with the watcher thread, which may outlive this test.
    struct Lookup {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
        bool finished = false;
    };
    const auto lookup = std::make_shared<Lookup>();
    auto handle = NetworkReachabilityHandle::createWatching(
        "slow.example.no", [lookup](const std::string&) -> std::optional<std::uint32_t> {
            std::unique_lock lock(lookup->mutex);
            lookup->entered = true;
            MainLoop::main().post([] {});  // wakes the test's wait
            // Hangs until the test lets it go; the bound only frees the thread of a test
            // that ended before it could.
            lookup->changed.wait_for(lock, kEventBound, [&] { return lookup->released; });
            lookup->finished = true;
            return ReachabilityFlags::kReachable;
        });
    ASSERT_NE(handle, nullptr);
    const auto heard = std::make_shared<int>(0);
    ASSERT_TRUE(handle->schedule([heard](std::uint32_t) { ++*heard; }));
    ASSERT_TRUE(MainLoop::main().runUntil(
        [&] {
            std::lock_guard lock(lookup->mutex);
            return lookup->entered;
        },
        kEventBound));

    handle->unschedule();
    handle.reset();
    {
        std::lock_guard lock(lookup->mutex);
        EXPECT_FALSE(lookup->finished) << "stopping waited for the lookup";
        lookup->released = true;
    }
    lookup->changed.notify_all();
    MainLoop::main().runUntilIdle();
    EXPECT_EQ(*heard, 0);
    MainLoop::main().resetForTesting();
}

}  // namespace
