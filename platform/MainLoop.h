#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

// The queue of the one main thread. Every result that "arrives on the main thread" is a
// task posted here: from any thread, in order, or after a delay. The application calls
// run() on the main thread; tests drive the loop with runUntilIdle() or runUntil().
//
// Tasks run one at a time on the thread that drives the loop, in the order they became
// due: posted tasks in posting order, delayed tasks by due time and then posting order.
class MainLoop {
  public:
    using Task = std::function<void()>;
    using Clock = std::chrono::steady_clock;
    // Names a delayed task so that it can be cancelled; never 0.
    using TaskId = std::uint64_t;

    // The process's main loop. It is never destroyed, so any thread may post to it
    // until the process ends.
    static MainLoop& main();

    MainLoop() = default;
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // Queues `task` behind every task already posted. Safe from any thread.
    void post(Task task);

    // Queues `task` to run once `delay` has passed. Safe from any thread.
    TaskId postDelayed(Clock::duration delay, Task task);

    // Drops a delayed task that has not started, also one that is already due and waits
    // behind other tasks. False when it has started, was cancelled or is unknown. Safe
    // from any thread; the task's captured state is released on the calling thread.
    bool cancel(TaskId id);

    // Runs tasks on the calling thread, waiting for new ones, until quit() is called.
    void run();
    // Makes run() return once the task in progress is done. Safe from any thread.
    void quit();

    // Runs every task that is due, including those that the tasks post, until none is
    // due; delayed tasks that are not yet due stay queued. Returns how many ran.
    std::size_t runUntilIdle();

    // Runs tasks, waiting for delayed and newly posted ones, until `condition` holds
    // (checked before each task and after it) or `timeout` has passed. True when the
    // condition holds.
    bool runUntil(const std::function<bool()>& condition, Clock::duration timeout);

    // Whether the calling thread is the one that last drove the loop.
    bool isLoopThread() const;

    // Drops every queued task and a pending quit. For a test that starts from a fresh state.
    // The wake handler and the clock stay.
    void resetForTesting();

    // Lets another event loop drive this queue (the window's): `handler` is called after
    // every post and delayed post, on the posting thread and outside the queue's lock, so
    // that the host loop can schedule runUntilIdle() on the loop thread. An empty handler
    // removes it.
    void setWakeHandler(std::function<void()> handler);

    // When the earliest delayed task is due, on this loop's clock; none when none waits.
    std::optional<Clock::time_point> nextDelayedDueTime() const;

    // The loop's idea of now: the steady clock, unless a test set its own.
    Clock::time_point now() const;

    // Replaces the steady clock by a test's virtual clock; an empty function restores it.
    // Delayed tasks then come due only when the test moves its clock, so run() and
    // runUntil() wait (on the wall clock) only for newly posted tasks.
    void setClockForTesting(std::function<Clock::time_point()> clock);

  private:
    // Pops the next due task, moving delayed tasks that have come due to the ready queue.
    bool takeDueTask(Task& task);
    // The time the earliest delayed task is due, or none.
    bool nextDueTime(Clock::time_point& due) const;
    // now() and wake() for callers that hold, or must not hold, mutex_.
    Clock::time_point nowLocked() const;
    void wake();

    // A task whose turn has come; `id` names a delayed one (0 for a plain post), so that
    // it stays cancellable until it starts.
    struct ReadyTask {
        TaskId id = 0;
        Task task;
    };

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<ReadyTask> ready_;
    // Keyed by due time and then id, so equal due times keep posting order.
    std::map<std::pair<Clock::time_point, TaskId>, Task> delayed_;
    std::map<TaskId, Clock::time_point> delayedDue_;
    // Delayed tasks that came due and wait in ready_.
    std::set<TaskId> readyDelayed_;
    TaskId lastId_ = 0;
    bool quitRequested_ = false;
    std::thread::id loopThread_;
    std::function<void()> wakeHandler_;
    std::function<Clock::time_point()> clock_;
};
