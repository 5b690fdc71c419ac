#include "NotificationCenter.h"

#include <vector>

#include "MainLoop.h"

namespace {

// Holds the process's centre without ever destroying it: a screen that stops observing as
// it goes may go while static objects are torn down, when the display went away and Qt
// ended the process with the window still up.
union EverlastingCenter {
    EverlastingCenter() : center(MainLoop::main()) {}
    ~EverlastingCenter() {}
    NotificationCenter center;
};

}  // namespace

NotificationCenter& NotificationCenter::defaultCenter() {
    static EverlastingCenter holder;
    return holder.center;
}

NotificationCenter::NotificationCenter(MainLoop& loop)
    : loop_(loop), observers_(std::make_shared<Observers>()) {}

NotificationCenter::~NotificationCenter() {
    resetForTesting();
}

NotificationCenter::ObserverId NotificationCenter::addObserver(std::string name,
                                                               Observer observer) {
    std::lock_guard lock(observers_->mutex);
    const ObserverId id = ++observers_->lastId;
    observers_->byId.emplace(id, std::make_pair(std::move(name), std::move(observer)));
    return id;
}

void NotificationCenter::removeObserver(ObserverId id) {
    std::pair<std::string, Observer> removed;
    std::lock_guard lock(observers_->mutex);
    const auto found = observers_->byId.find(id);
    if (found == observers_->byId.end()) return;
    removed = std::move(found->second);
    observers_->byId.erase(found);
}

void NotificationCenter::post(std::string name, std::map<std::string, std::string> userInfo,
                              std::any object) {
    loop_.post(
        [observers = observers_,
         notification = Notification{std::move(name), std::move(userInfo), std::move(object)}] {
            deliver(*observers, notification);
        });
}

void NotificationCenter::deliver(Observers& observers, const Notification& notification) {
    // Observers may add or remove observers while they run, so the list is taken first
    // and each one is checked again just before it is called.
    std::vector<ObserverId> ids;
    {
        std::lock_guard lock(observers.mutex);
        for (const auto& [id, entry] : observers.byId) {
            if (entry.first == notification.name) ids.push_back(id);
        }
    }
    for (const ObserverId id : ids) {
        Observer observer;
        {
            std::lock_guard lock(observers.mutex);
            const auto found = observers.byId.find(id);
            if (found == observers.byId.end()) continue;
            observer = found->second.second;
        }
        observer(notification);
    }
}

void NotificationCenter::resetForTesting() {
    std::map<ObserverId, std::pair<std::string, Observer>> dropped;
    std::lock_guard lock(observers_->mutex);
    dropped.swap(observers_->byId);
}
