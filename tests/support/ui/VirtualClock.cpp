#include "VirtualClock.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "Animator.h"
#include "MainLoopDriver.h"

VirtualClock::VirtualClock(ui::MainLoopDriver* driver)
    : driver_(driver), start_(MainLoop::Clock::now()), now_(start_.time_since_epoch().count()) {
    MainLoop::main().setClockForTesting([this] { return now(); });
    if (driver_) driver_->setTimerEnabled(false);
    ui::Animator::shared().setMode(ui::Animator::Mode::Immediate);
    ui::Animator::shared().clearLog();
}

VirtualClock::~VirtualClock() {
    ui::Animator::shared().resetForTesting();
    MainLoop::main().setClockForTesting({});
    if (driver_) driver_->setTimerEnabled(true);
}

MainLoop::Clock::time_point VirtualClock::now() const {
    return MainLoop::Clock::time_point(MainLoop::Clock::duration(now_.load()));
}

void VirtualClock::setNow(MainLoop::Clock::time_point now) {
    now_ = now.time_since_epoch().count();
}

void VirtualClock::settle() {
    // Bounded, so that work that keeps posting itself fails the test instead of hanging it.
    for (int round = 0; round < 10000; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (MainLoop::main().runUntilIdle() == 0) {
            // What the last tasks posted to Qt's queue.
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (MainLoop::main().runUntilIdle() == 0) return;
        }
    }
    throw std::runtime_error("The main loop never settles: a task keeps posting work");
}

void VirtualClock::advance(double seconds) {
    // Whole microseconds, as the animator counts, so that 0.34 + 0.01 reaches 0.35.
    const auto target =
        now() + std::chrono::microseconds(std::llround(std::max(0.0, seconds) * 1e6));
    settle();
    for (;;) {
        const auto due = MainLoop::main().nextDelayedDueTime();
        if (!due || *due > target) break;
        setNow(std::max(now(), *due));
        settle();
    }
    setNow(target);
    settle();
}

double VirtualClock::elapsed() const {
    return std::chrono::duration<double>(now() - start_).count();
}
