#pragma once

#include <atomic>
#include <chrono>

#include "MainLoop.h"

namespace ui {
class MainLoopDriver;
}

// The tests' clock: while it exists the main loop's delayed tasks, the animator's
// completions and every delay of the screens come due only when the test advances it, and
// the window's animations end at once. No test sleeps or waits on wall time.
class VirtualClock {
  public:
    // Takes over MainLoop::main(); `driver`, when given, stops arming its timer.
    explicit VirtualClock(ui::MainLoopDriver* driver = nullptr);
    ~VirtualClock();
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    // Moves the clock forward by `seconds`, running every task that comes due in time
    // order and processing Qt's events (and deferred deletions) between steps.
    void advance(double seconds);
    // Runs what is due now and processes Qt's events until nothing more happens.
    void settle();

    // Seconds since the clock was made.
    double elapsed() const;
    MainLoop::Clock::time_point now() const;

  private:
    void setNow(MainLoop::Clock::time_point now);

    ui::MainLoopDriver* driver_;
    const MainLoop::Clock::time_point start_;
    // Read by the main loop from any thread that posts.
    std::atomic<MainLoop::Clock::rep> now_;
};
