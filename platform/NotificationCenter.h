#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

class MainLoop;

// A notification: a name, a few named texts and, where the sender names itself, the
// object it is about (for example a std::shared_ptr to the sender).
struct Notification {
    std::string name;
    std::map<std::string, std::string> userInfo;
    std::any object;
};

// Broadcasts named notifications to the observers of that name. Posting is safe from any
// thread; observers are always called on the main loop, in the order they were added.
// An observer removed before a notification is delivered is not called with it.
class NotificationCenter {
  public:
    using Observer = std::function<void(const Notification&)>;
    // Names an observer for removal; never 0.
    using ObserverId = std::uint64_t;

    // The process's centre, delivering on MainLoop::main().
    static NotificationCenter& defaultCenter();

    // A centre delivering on `loop`, which must outlive it.
    explicit NotificationCenter(MainLoop& loop);
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Calls `observer` for every notification named `name` delivered from now on.
    ObserverId addObserver(std::string name, Observer observer);

    // Stops calling the observer. Unknown ids are ignored.
    void removeObserver(ObserverId id);

    // Queues delivery of the notification to its observers on the main loop.
    void post(std::string name, std::map<std::string, std::string> userInfo = {},
              std::any object = {});

    // Forgets every observer. For a test that starts from a fresh state.
    void resetForTesting();

  private:
    void deliver(const Notification& notification);

    MainLoop& loop_;
    std::mutex mutex_;
    std::map<ObserverId, std::pair<std::string, Observer>> observers_;
    ObserverId lastId_ = 0;
};
