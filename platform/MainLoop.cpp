#include "MainLoop.h"

#include <algorithm>

namespace {

// Holds the process's loop without ever destroying it: platform threads that finish
// after main() has returned (a name lookup outliving its reachability monitor) may still
// post to it while static objects are torn down.
union EverlastingLoop {
    EverlastingLoop() : loop() {}
    ~EverlastingLoop() {}
    MainLoop loop;
};

}  // namespace

MainLoop& MainLoop::main() {
    static EverlastingLoop holder;
    return holder.loop;
}

void MainLoop::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        ready_.push_back({0, std::move(task)});
    }
    wake_.notify_all();
    wake();
}

MainLoop::TaskId MainLoop::postDelayed(Clock::duration delay, Task task) {
    TaskId id;
    {
        std::lock_guard lock(mutex_);
        const Clock::time_point due = nowLocked() + std::max(delay, Clock::duration::zero());
        id = ++lastId_;
        delayed_.emplace(std::make_pair(due, id), std::move(task));
        delayedDue_.emplace(id, due);
    }
    wake_.notify_all();
    wake();
    return id;
}

void MainLoop::wake() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        handler = wakeHandler_;
    }
    if (handler) handler();
}

void MainLoop::setWakeHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    wakeHandler_ = std::move(handler);
}

std::optional<MainLoop::Clock::time_point> MainLoop::nextDelayedDueTime() const {
    std::lock_guard lock(mutex_);
    Clock::time_point due;
    if (!nextDueTime(due)) return std::nullopt;
    return due;
}

MainLoop::Clock::time_point MainLoop::nowLocked() const {
    return clock_ ? clock_() : Clock::now();
}

MainLoop::Clock::time_point MainLoop::now() const {
    std::lock_guard lock(mutex_);
    return nowLocked();
}

void MainLoop::setClockForTesting(std::function<Clock::time_point()> clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

bool MainLoop::cancel(TaskId id) {
    Task dropped;
    {
        std::lock_guard lock(mutex_);
        if (const auto found = delayedDue_.find(id); found != delayedDue_.end()) {
            const auto entry = delayed_.find(std::make_pair(found->second, id));
            dropped = std::move(entry->second);
            delayed_.erase(entry);
            delayedDue_.erase(found);
        } else if (readyDelayed_.erase(id) != 0) {
            const auto entry = std::find_if(ready_.begin(), ready_.end(),
                                            [id](const ReadyTask& r) { return r.id == id; });
            dropped = std::move(entry->task);
            ready_.erase(entry);
        } else {
            return false;
        }
    }
    // `dropped` is released here, outside the lock: its captured state may post.
    return true;
}

bool MainLoop::takeDueTask(Task& task) {
    const Clock::time_point now = nowLocked();
    while (!delayed_.empty() && delayed_.begin()->first.first <= now) {
        auto first = delayed_.begin();
        const TaskId id = first->first.second;
        delayedDue_.erase(id);
        readyDelayed_.insert(id);
        ready_.push_back({id, std::move(first->second)});
        delayed_.erase(first);
    }
    if (ready_.empty()) return false;
    ReadyTask& next = ready_.front();
    if (next.id != 0) readyDelayed_.erase(next.id);
    task = std::move(next.task);
    ready_.pop_front();
    return true;
}

bool MainLoop::nextDueTime(Clock::time_point& due) const {
    if (delayed_.empty()) return false;
    due = delayed_.begin()->first.first;
    return true;
}

void MainLoop::run() {
    std::unique_lock lock(mutex_);
    loopThread_ = std::this_thread::get_id();
    while (!quitRequested_) {
        Task task;
        if (takeDueTask(task)) {
            lock.unlock();
            task();
            task = nullptr;  // captured state dies outside the lock too
            lock.lock();
            continue;
        }
        Clock::time_point due;
        if (!clock_ && nextDueTime(due)) {
            wake_.wait_until(lock, due);
        } else {
            wake_.wait(lock);
        }
    }
    quitRequested_ = false;
}

void MainLoop::quit() {
    {
        std::lock_guard lock(mutex_);
        quitRequested_ = true;
    }
    wake_.notify_all();
}

std::size_t MainLoop::runUntilIdle() {
    std::size_t count = 0;
    std::unique_lock lock(mutex_);
    loopThread_ = std::this_thread::get_id();
    Task task;
    while (takeDueTask(task)) {
        lock.unlock();
        task();
        task = nullptr;
        ++count;
        lock.lock();
    }
    return count;
}

bool MainLoop::runUntil(const std::function<bool()>& condition, Clock::duration timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    std::unique_lock lock(mutex_);
    loopThread_ = std::this_thread::get_id();
    for (;;) {
        lock.unlock();
        if (condition()) return true;
        lock.lock();
        Task task;
        if (takeDueTask(task)) {
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
            continue;
        }
        if (Clock::now() >= deadline) break;
        Clock::time_point wakeAt = deadline;
        if (Clock::time_point due; !clock_ && nextDueTime(due) && due < wakeAt) wakeAt = due;
        wake_.wait_until(lock, wakeAt);
    }
    lock.unlock();
    return condition();
}

bool MainLoop::isLoopThread() const {
    std::lock_guard lock(mutex_);
    return loopThread_ == std::this_thread::get_id();
}

void MainLoop::resetForTesting() {
    std::deque<ReadyTask> droppedReady;
    std::map<std::pair<Clock::time_point, TaskId>, Task> droppedDelayed;
    {
        std::lock_guard lock(mutex_);
        droppedReady.swap(ready_);
        droppedDelayed.swap(delayed_);
        delayedDue_.clear();
        readyDelayed_.clear();
        quitRequested_ = false;
    }
    // The tasks' captured state is released here, outside the lock.
}
