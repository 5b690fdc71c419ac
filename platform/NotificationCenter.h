#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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
// An observer removed before a notification is delivered is not called with it, and a
// centre that is destroyed calls no observer with the notifications still queued.
class NotificationCenter {
  public:
    using Observer = std::function<void(const Notification&)>;
    // Names an observer for removal; never 0.
    using ObserverId = std::uint64_t;

    // The process's centre, delivering on MainLoop::main(). It is never destroyed, so that
    // an observer may be removed at any time until the process ends, from a destructor
    // that runs while static objects are torn down too.
    static NotificationCenter& defaultCenter();

    // A centre delivering on `loop`, which must outlive it.
    explicit NotificationCenter(MainLoop& loop);
    ~NotificationCenter();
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
    // What queued deliveries share with the centre: they may run after it is gone.
    struct Observers {
        std::mutex mutex;
        std::map<ObserverId, std::pair<std::string, Observer>> byId;
        ObserverId lastId = 0;
    };

    static void deliver(Observers& observers, const Notification& notification);

    MainLoop& loop_;
    const std::shared_ptr<Observers> observers_;
};
