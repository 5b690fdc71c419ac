#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "EventWait.h"
#include "MainLoop.h"
#include "MainLoopDriver.h"
#include "VirtualClock.h"

using namespace std::chrono_literals;

namespace {

// Runs Qt's own event loop (not the main loop) until `done` or a bound of wall time.
bool runQtUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    check.start(1);
    QTimer::singleShot(bound, &loop, &QEventLoop::quit);
    if (!done()) loop.exec();
    return done();
}

}  // namespace

TEST(MainLoopDriverTest, PostsFromOtherThreadsAndDelaysRunOnQtsLoop) {
    MainLoop::main().resetForTesting();
    ui::MainLoopDriver driver(MainLoop::main());
    std::vector<std::string> ran;
    std::thread::id ranOn;
    std::atomic<bool> posted = false;
    MainLoop::main().postDelayed(30ms, [&] { ran.push_back("delayed"); });
    std::thread worker([&] {
        MainLoop::main().post([&] {
            ranOn = std::this_thread::get_id();
            ran.push_back("from thread");
        });
        posted = true;
    });
    worker.join();

    EXPECT_TRUE(runQtUntil([&] { return ran.size() == 2; }, kEventBound))
        << "the posted tasks did not run";
    EXPECT_EQ(ran, (std::vector<std::string>{"from thread", "delayed"}));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(MainLoopDriverTest, DelayedTaskDoesNotRunBeforeItIsDue) {
    MainLoop::main().resetForTesting();
    ui::MainLoopDriver driver(MainLoop::main());
    QElapsedTimer timer;
    timer.start();
    qint64 ranAfter = -1;
    MainLoop::main().postDelayed(40ms, [&] { ranAfter = timer.elapsed(); });
    EXPECT_TRUE(runQtUntil([&] { return ranAfter >= 0; }, kEventBound))
        << "the delayed task did not run";
    // A lower bound only: Qt's timer firing before the task is due fails it, while a machine
    // held off the processor only makes the task later.
    EXPECT_GE(ranAfter, 40);
}

TEST(VirtualClockTest, AdvanceRunsDueWorkInTimeOrderAndNothingEarly) {
    MainLoop::main().resetForTesting();
    ui::MainLoopDriver driver(MainLoop::main());
    VirtualClock clock(&driver);
    std::vector<std::string> ran;
    MainLoop::main().postDelayed(300ms, [&] { ran.push_back("0.3"); });
    MainLoop::main().postDelayed(100ms, [&] {
        ran.push_back("0.1");
        // Work that a due task schedules runs in its own time order.
        MainLoop::main().postDelayed(100ms, [&] { ran.push_back("0.2"); });
        QTimer::singleShot(0, [&] { ran.push_back("qt event after 0.1"); });
    });
    MainLoop::main().post([&] { ran.push_back("now"); });

    clock.advance(0.05);
    EXPECT_EQ(ran, (std::vector<std::string>{"now"}));
    clock.advance(0.25);
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "0.1", "qt event after 0.1", "0.2", "0.3"}));
    EXPECT_DOUBLE_EQ(clock.elapsed(), 0.3);
}
