#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "EventWait.h"
#include "MainLoop.h"
#include "NotificationCenter.h"

using namespace std::chrono_literals;

TEST(MainLoopTest, TasksFromManyThreadsRunInPostingOrderPerThread) {
    MainLoop loop;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::vector<std::pair<int, int>> ran;  // touched only by the loop thread
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&loop, &ran, t] {
            for (int i = 0; i < kPerThread; ++i)
                loop.post([&ran, t, i] { ran.emplace_back(t, i); });
        });
    }
    for (auto& poster : posters) poster.join();
    EXPECT_EQ(loop.runUntilIdle(), static_cast<std::size_t>(kThreads * kPerThread));

    std::vector<int> next(kThreads, 0);
    for (const auto& [thread, index] : ran) {
        EXPECT_EQ(index, next[thread]) << "thread " << thread;
        next[thread] = index + 1;
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kPerThread));
}

TEST(MainLoopTest, TasksPostedByTasksRunAfterThoseAlreadyQueued) {
    MainLoop loop;
    std::vector<int> ran;
    loop.post([&] {
        ran.push_back(1);
        loop.post([&] { ran.push_back(3); });
    });
    loop.post([&] { ran.push_back(2); });
    EXPECT_EQ(loop.runUntilIdle(), 3u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(MainLoopTest, DelayedTasksRunByDueTimeThenPostingOrder) {
    MainLoop loop;
    // On the wall clock a test held off the processor for a while would find the first
    // tasks due before it looked.
    MainLoop::Clock::time_point virtualNow{};
    loop.setClockForTesting([&] { return virtualNow; });
    std::vector<int> ran;
    loop.postDelayed(60ms, [&] { ran.push_back(3); });
    loop.postDelayed(20ms, [&] { ran.push_back(1); });
    loop.postDelayed(40ms, [&] { ran.push_back(2); });
    loop.postDelayed(60ms, [&] { ran.push_back(4); });
    loop.post([&] { ran.push_back(0); });

    // Nothing delayed is due yet.
    EXPECT_EQ(loop.runUntilIdle(), 1u);
    EXPECT_EQ(ran, (std::vector<int>{0}));

    // All come due at once, and still run by due time.
    virtualNow += 60ms;
    EXPECT_EQ(loop.runUntilIdle(), 4u);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(MainLoopTest, DelayedTaskDoesNotRunEarly) {
    MainLoop loop;
    const auto posted = MainLoop::Clock::now();
    MainLoop::Clock::time_point ranAt{};
    loop.postDelayed(50ms, [&] { ranAt = MainLoop::Clock::now(); });
    ASSERT_TRUE(loop.runUntil([&] { return ranAt != MainLoop::Clock::time_point{}; }, kEventBound))
        << "the delayed task did not run";
    // A lower bound only: a loop that ran the task before it was due fails it, while a
    // machine held off the processor only makes the gap longer.
    EXPECT_GE(ranAt - posted, 50ms);
}

TEST(MainLoopTest, CancelledDelayedTaskNeverRuns) {
    MainLoop loop;
    bool cancelledRan = false;
    bool otherRan = false;
    const MainLoop::TaskId cancelled = loop.postDelayed(10ms, [&] { cancelledRan = true; });
    const MainLoop::TaskId other = loop.postDelayed(30ms, [&] { otherRan = true; });

    EXPECT_TRUE(loop.cancel(cancelled));
    EXPECT_FALSE(loop.cancel(cancelled));
    EXPECT_TRUE(loop.runUntil([&] { return otherRan; }, kEventBound))
        << "the other task did not run";
    EXPECT_FALSE(cancelledRan);
    // Too late once it ran; unknown ids are refused too.
    EXPECT_FALSE(loop.cancel(other));
    EXPECT_FALSE(loop.cancel(12345));
}

TEST(MainLoopTest, ADueTaskStaysCancellableUntilItStarts) {
    MainLoop loop;
    MainLoop::TaskId second = 0;
    bool cancelled = false;
    bool secondRan = false;
    // Both come due together; the first cancels the second, which already waits its turn.
    loop.postDelayed(0ms, [&] { cancelled = loop.cancel(second); });
    second = loop.postDelayed(0ms, [&] { secondRan = true; });
    EXPECT_EQ(loop.runUntilIdle(), 1u);
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(secondRan);

    // Once started, it is too late.
    MainLoop::TaskId self = 0;
    bool cancelledItself = true;
    self = loop.postDelayed(0ms, [&] { cancelledItself = loop.cancel(self); });
    EXPECT_EQ(loop.runUntilIdle(), 1u);
    EXPECT_FALSE(cancelledItself);
}

TEST(MainLoopTest, RunUntilGivesUpAtTheTimeBound) {
    MainLoop loop;
    bool late = false;
    // Due only after the event bound, so that no stall of a busy machine between here and
    // the wait makes it due.
    loop.postDelayed(kEventBound, [&] { late = true; });
    const auto started = MainLoop::Clock::now();
    // The short bound is what is tested: the wait ends at it, not at the next due task.
    EXPECT_FALSE(loop.runUntil([&] { return late; }, 50ms));
    // A lower bound only: a wait that gave up before its bound fails it, while a slow
    // machine only makes the wait longer.
    EXPECT_GE(MainLoop::Clock::now() - started, 50ms);
    // A wait that slept on to the next due task instead would have run it.
    EXPECT_FALSE(late);
}

TEST(MainLoopTest, RunUntilWakesForATaskPostedFromAnotherThread) {
    MainLoop loop;
    std::atomic<bool> done = false;
    std::thread::id ranOn;
    // The other thread posts once the wait has looked at its condition, so that the task
    // arrives while the loop waits (or is about to), never before the wait began.
    std::promise<void> waiting;
    std::thread worker([&] {
        waiting.get_future().wait();
        loop.post([&] {
            ranOn = std::this_thread::get_id();
            done = true;
        });
    });
    bool told = false;
    EXPECT_TRUE(loop.runUntil(
        [&] {
            if (!told) {
                told = true;
                waiting.set_value();
            }
            return done.load();
        },
        kEventBound))
        << "the other thread's task did not run";
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(loop.isLoopThread());
}

TEST(MainLoopTest, RunReturnsAfterQuitFromAnotherThread) {
    MainLoop loop;
    std::vector<int> ran;
    std::promise<void> secondRan;
    loop.post([&] { ran.push_back(1); });
    loop.postDelayed(20ms, [&] {
        ran.push_back(2);
        secondRan.set_value();
    });
    std::thread quitter([&] {
        // Quits only once the earlier tasks ran: a loop thread held off the processor
        // would otherwise meet the quit before the delayed task is due.
        if (secondRan.get_future().wait_for(kEventBound) != std::future_status::ready)
            ADD_FAILURE() << "the delayed task did not run";
        loop.post([&] { ran.push_back(3); });
        loop.quit();
    });
    loop.run();
    quitter.join();
    // The quit may overtake the last task, never an earlier one.
    ASSERT_GE(ran.size(), 2u);
    EXPECT_EQ(ran[0], 1);
    EXPECT_EQ(ran[1], 2);
}

TEST(MainLoopTest, ResetDropsQueuedTasks) {
    MainLoop loop;
    bool ran = false;
    loop.post([&] { ran = true; });
    loop.postDelayed(0ms, [&] { ran = true; });
    loop.resetForTesting();
    EXPECT_EQ(loop.runUntilIdle(), 0u);
    EXPECT_FALSE(ran);
}

TEST(MainLoopTest, VirtualClockDecidesWhenDelayedTasksAreDue) {
    MainLoop loop;
    MainLoop::Clock::time_point virtualNow{};
    loop.setClockForTesting([&] { return virtualNow; });
    std::vector<int> ran;
    loop.postDelayed(2s, [&] { ran.push_back(2); });
    loop.postDelayed(1s, [&] { ran.push_back(1); });
    EXPECT_EQ(loop.nextDelayedDueTime(), virtualNow + 1s);

    // Wall time does not make them due, and a bounded wait does not spin on them. The short
    // bound is meant to run out: a slower machine only waits longer.
    EXPECT_FALSE(loop.runUntil([&] { return !ran.empty(); }, 20ms));
    virtualNow += 1500ms;
    EXPECT_EQ(loop.runUntilIdle(), 1u);
    virtualNow += 500ms;
    EXPECT_EQ(loop.runUntilIdle(), 1u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_EQ(loop.nextDelayedDueTime(), std::nullopt);
}

TEST(MainLoopTest, WakeHandlerHearsEveryPostFromAnyThread) {
    MainLoop loop;
    std::atomic<int> wakes = 0;
    loop.setWakeHandler([&] { ++wakes; });
    loop.post([] {});
    loop.postDelayed(1h, [] {});
    std::thread poster([&] { loop.post([] {}); });
    poster.join();
    EXPECT_EQ(wakes.load(), 3);

    loop.setWakeHandler({});
    loop.post([] {});
    EXPECT_EQ(wakes.load(), 3);
}

TEST(NotificationCenterTest, DeliversOnTheLoopToObserversOfTheName) {
    MainLoop loop;
    NotificationCenter center(loop);
    std::vector<std::string> heard;
    center.addObserver("Done",
                       [&](const Notification& n) { heard.push_back("a:" + n.userInfo.at("k")); });
    center.addObserver("Other", [&](const Notification&) { heard.push_back("other"); });
    center.addObserver("Done", [&](const Notification& n) { heard.push_back("b:" + n.name); });

    std::thread poster([&] { center.post("Done", {{"k", "v"}}); });
    poster.join();
    EXPECT_TRUE(heard.empty()) << "delivery waits for the loop";
    loop.runUntilIdle();
    EXPECT_EQ(heard, (std::vector<std::string>{"a:v", "b:Done"}));
}

TEST(NotificationCenterTest, ObserverRemovedBeforeDeliveryIsNotCalled) {
    MainLoop loop;
    NotificationCenter center(loop);
    int first = 0;
    int second = 0;
    NotificationCenter::ObserverId secondId = 0;
    // The first observer removes the second during the same delivery.
    center.addObserver("N", [&](const Notification&) {
        ++first;
        center.removeObserver(secondId);
    });
    secondId = center.addObserver("N", [&](const Notification&) { ++second; });
    center.post("N");
    loop.runUntilIdle();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);

    center.removeObserver(999);  // unknown: ignored
    center.resetForTesting();
    center.post("N");
    loop.runUntilIdle();
    EXPECT_EQ(first, 1);
}

TEST(NotificationCenterTest, ACentreDestroyedWithDeliveriesQueuedCallsNobody) {
    MainLoop loop;
    int heard = 0;
    auto center = std::make_unique<NotificationCenter>(loop);
    center->addObserver("N", [&](const Notification&) { ++heard; });
    center->post("N");
    center->post("N", {{"k", "v"}});
    center.reset();
    EXPECT_EQ(loop.runUntilIdle(), 2u);
    EXPECT_EQ(heard, 0);
}
