#include "FakeNetworkReachability.h"

#include <atomic>
#include <mutex>

#include "MainLoop.h"

struct FakeNetworkReachability::State {
    std::mutex mutex;
    std::optional<std::uint32_t> flags = ReachabilityFlags::kReachable;
    bool scheduleFails = false;
    std::vector<std::string> targets;
    struct Scheduled {
        std::shared_ptr<std::atomic<bool>> live;
        NetworkReachabilityHandle::Callback callback;
    };
    std::vector<std::weak_ptr<Scheduled>> scheduled;
};

namespace {

using State = FakeNetworkReachability::State;

void postFlags(const std::shared_ptr<State::Scheduled>& entry, std::uint32_t flags) {
    MainLoop::main().post([entry, flags] {
        if (entry->live->load()) entry->callback(flags);
    });
}

class FakeHandle final : public NetworkReachabilityHandle {
  public:
    explicit FakeHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ~FakeHandle() override { unschedule(); }

    std::optional<std::uint32_t> flags() override {
        std::lock_guard lock(state_->mutex);
        return state_->flags;
    }

    bool schedule(Callback callback) override {
        unschedule();
        std::optional<std::uint32_t> now;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->scheduleFails) return false;
            entry_ = std::make_shared<State::Scheduled>(
                State::Scheduled{std::make_shared<std::atomic<bool>>(true), std::move(callback)});
            state_->scheduled.push_back(entry_);
            now = state_->flags;
        }
        if (now) postFlags(entry_, *now);
        return true;
    }

    void unschedule() override {
        if (entry_) entry_->live->store(false);
        entry_.reset();
    }

  private:
    std::shared_ptr<State> state_;
    std::shared_ptr<State::Scheduled> entry_;
};

}  // namespace

FakeNetworkReachability::FakeNetworkReachability() : state_(std::make_shared<State>()) {
    NetworkReachabilityHandle::setFactory([state = state_](const std::string& target) {
        {
            std::lock_guard lock(state->mutex);
            state->targets.push_back(target);
        }
        return std::unique_ptr<NetworkReachabilityHandle>(std::make_unique<FakeHandle>(state));
    });
}

FakeNetworkReachability::~FakeNetworkReachability() {
    NetworkReachabilityHandle::setFactory({});
}

void FakeNetworkReachability::setFlags(std::optional<std::uint32_t> flags) {
    std::vector<std::shared_ptr<State::Scheduled>> receivers;
    {
        std::lock_guard lock(state_->mutex);
        state_->flags = flags;
        for (const auto& weak : state_->scheduled) {
            if (auto entry = weak.lock(); entry && entry->live->load()) receivers.push_back(entry);
        }
    }
    if (!flags) return;
    for (const auto& entry : receivers) postFlags(entry, *flags);
}

void FakeNetworkReachability::setScheduleFails(bool fails) {
    std::lock_guard lock(state_->mutex);
    state_->scheduleFails = fails;
}

std::vector<std::string> FakeNetworkReachability::targets() const {
    std::lock_guard lock(state_->mutex);
    return state_->targets;
}

std::size_t FakeNetworkReachability::scheduledCount() const {
    std::lock_guard lock(state_->mutex);
    std::size_t count = 0;
    for (const auto& weak : state_->scheduled) {
        if (auto entry = weak.lock(); entry && entry->live->load()) ++count;
    }
    return count;
}
