#include "HeldReplies.h"

#include <condition_variable>
#include <mutex>

#include "EventWait.h"
#include "TestServiceEnvironment.h"

struct HeldReplies::Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::size_t held = 0;
};

HeldReplies::HeldReplies(TestServiceEnvironment& env, const char* serverHost)
    : gate_(std::make_shared<Gate>()) {
    // The last route of a host and path answers: this one stands before the service's.
    env.server().route(serverHost ? serverHost : TestServiceEnvironment::kServerHost,
                       devserver::SimulatedService::kBinaryServicePath,
                       [gate = gate_, service = &env.service()](const RecordedRequest& request) {
                           {
                               std::unique_lock lock(gate->mutex);
                               ++gate->held;
                               // Bounded, so that a test that never releases cannot hold the
                               // server's thread for good.
                               gate->opened.wait_for(lock, kEventBound, [&] { return gate->open; });
                               --gate->held;
                           }
                           return service->handleBinaryRequest(request);
                       });
}

HeldReplies::~HeldReplies() {
    release();
}

void HeldReplies::release() {
    {
        std::lock_guard lock(gate_->mutex);
        gate_->open = true;
    }
    gate_->opened.notify_all();
}

std::size_t HeldReplies::held() const {
    std::lock_guard lock(gate_->mutex);
    return gate_->held;
}
