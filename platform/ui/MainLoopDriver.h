#pragma once

#include <QObject>
#include <QTimer>
#include <memory>

#include "MainLoop.h"

namespace ui {

// Runs the platform main loop's tasks on Qt's event loop, so that the window and the
// libraries share one main thread and one loop: a post from any thread wakes Qt's loop,
// which runs every due task; a delayed task arms one single-shot timer for its due time.
// Nothing polls.
class MainLoopDriver : public QObject {
    Q_OBJECT

  public:
    // Drives `loop` from the Qt event loop of the calling thread (the main thread) until
    // destroyed. `loop` must outlive the driver.
    explicit MainLoopDriver(MainLoop& loop);
    ~MainLoopDriver() override;
    MainLoopDriver(const MainLoopDriver&) = delete;
    MainLoopDriver& operator=(const MainLoopDriver&) = delete;

    // Runs every due task, then arms the timer for the next delayed one.
    void runDueTasks();

    // Off while a test's virtual clock decides when delayed tasks are due: the test then
    // moves the clock and runs them itself.
    void setTimerEnabled(bool enabled);

  private:
    void armTimer();

    struct Waker;
    MainLoop& loop_;
    std::shared_ptr<Waker> waker_;
    QTimer timer_;
    bool timerEnabled_ = true;
};

}  // namespace ui
