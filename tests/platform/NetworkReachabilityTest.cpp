#include <gtest/gtest.h>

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
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return !reports.empty(); }, 5s));
    EXPECT_NE(reports[0] & ReachabilityFlags::kReachable, 0u);
    EXPECT_TRUE(onLoop);
    handle->unschedule();
    MainLoop::main().resetForTesting();

    EXPECT_EQ(NetworkReachabilityHandle::create(""), nullptr);
}

}  // namespace
