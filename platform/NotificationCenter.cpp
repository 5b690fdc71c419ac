#include "NotificationCenter.h"

#include <vector>

#include "MainLoop.h"

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center(MainLoop::main());
    return center;
}

NotificationCenter::NotificationCenter(MainLoop& loop) : loop_(loop) {}

NotificationCenter::ObserverId NotificationCenter::addObserver(std::string name,
                                                               Observer observer) {
    std::lock_guard lock(mutex_);
    const ObserverId id = ++lastId_;
    observers_.emplace(id, std::make_pair(std::move(name), std::move(observer)));
    return id;
}

void NotificationCenter::removeObserver(ObserverId id) {
    std::lock_guard lock(mutex_);
    observers_.erase(id);
}

void NotificationCenter::post(std::string name, std::map<std::string, std::string> userInfo,
                              std::any object) {
    loop_.post([this, notification = Notification{std::move(name), std::move(userInfo),
                                                  std::move(object)}] { deliver(notification); });
}

void NotificationCenter::deliver(const Notification& notification) {
    // Observers may add or remove observers while they run, so the list is taken first
    // and each one is checked again just before it is called.
    std::vector<ObserverId> ids;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : observers_) {
            if (entry.first == notification.name) ids.push_back(id);
        }
    }
    for (const ObserverId id : ids) {
        Observer observer;
        {
            std::lock_guard lock(mutex_);
            const auto found = observers_.find(id);
            if (found == observers_.end()) continue;
            observer = found->second.second;
        }
        observer(notification);
    }
}

void NotificationCenter::resetForTesting() {
    std::lock_guard lock(mutex_);
    observers_.clear();
}
