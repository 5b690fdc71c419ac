#include "MainLoopDriver.h"

#include <QPointer>
#include <atomic>
#include <chrono>
#include <mutex>

namespace ui {

// Shared with the loop's wake handler, which other threads call: it outlives the driver,
// and the lock keeps the driver from being destroyed while a wake is being queued.
struct MainLoopDriver::Waker {
    std::mutex mutex;
    QPointer<MainLoopDriver> driver;
    // A run is already queued on Qt's loop; further wakes before it starts add nothing.
    std::atomic<bool> queued = false;
};

MainLoopDriver::MainLoopDriver(MainLoop& loop) : loop_(loop), waker_(std::make_shared<Waker>()) {
    waker_->driver = this;
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &MainLoopDriver::runDueTasks);
    loop_.setWakeHandler([waker = waker_] {
        if (waker->queued.exchange(true)) return;
        std::lock_guard lock(waker->mutex);
        if (!waker->driver) return;
        QMetaObject::invokeMethod(waker->driver.data(), &MainLoopDriver::runDueTasks,
                                  Qt::QueuedConnection);
    });
    // Tasks posted before the driver existed.
    waker_->queued = true;
    QMetaObject::invokeMethod(this, &MainLoopDriver::runDueTasks, Qt::QueuedConnection);
}

MainLoopDriver::~MainLoopDriver() {
    loop_.setWakeHandler({});
    std::lock_guard lock(waker_->mutex);
    waker_->driver = nullptr;
}

void MainLoopDriver::runDueTasks() {
    waker_->queued = false;
    loop_.runUntilIdle();
    armTimer();
}

void MainLoopDriver::setTimerEnabled(bool enabled) {
    timerEnabled_ = enabled;
    armTimer();
}

void MainLoopDriver::armTimer() {
    const auto due = loop_.nextDelayedDueTime();
    if (!timerEnabled_ || !due) {
        timer_.stop();
        return;
    }
    using namespace std::chrono;
    const auto wait = *due - loop_.now();
    // Rounded up, so that the timer never fires before the task is due.
    const auto ms =
        wait <= MainLoop::Clock::duration::zero() ? milliseconds(0) : ceil<milliseconds>(wait);
    timer_.start(ms);
}

}  // namespace ui
