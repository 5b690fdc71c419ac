#include "HeldReplies.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <iterator>
#include <list>
#include <mutex>
#include <vector>

#include "EventWait.h"
#include "TestServiceEnvironment.h"

namespace {

// What becomes of one exchange that came while its replies were held. A late one is
// dropped for the client and kept for the service.
enum class Fate { Waiting, Answer, Drop, DropAfterAnswer, Late };

struct Exchange {
    Fate fate = Fate::Waiting;
};

}  // namespace

struct HeldReplies::Gate {
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool holding = true;
    bool killed = false;
    // In the order they came, until each is done.
    std::list<std::shared_ptr<Exchange>> exchanges;
    // The requests dropped for the client that are still to reach the service.
    std::vector<RecordedRequest> late;
    devserver::SimulatedService* service = nullptr;

    bool reachesService(Fate fate) const {
        return fate == Fate::Answer || fate == Fate::DropAfterAnswer;
    }

    // Whether `exchange` may go on: its fate is known, and of the exchanges let through to
    // the service, none that came before it is still there. Released together, they reach
    // the service in the order they were sent, as over one connection.
    bool mayGo(const std::shared_ptr<Exchange>& exchange) const {
        if (exchange->fate == Fate::Waiting) return false;
        if (!reachesService(exchange->fate)) return true;
        for (const auto& earlier : exchanges) {
            if (earlier == exchange) return true;
            if (reachesService(earlier->fate)) return false;
        }
        return true;
    }

    // The exchange still waiting at `position`, or none.
    std::shared_ptr<Exchange> waiting(std::size_t position) const {
        for (const auto& exchange : exchanges) {
            if (exchange->fate != Fate::Waiting) continue;
            if (position-- == 0) return exchange;
        }
        return nullptr;
    }

    void decideAllWaiting(Fate fate) {
        for (const auto& exchange : exchanges) {
            if (exchange->fate == Fate::Waiting) exchange->fate = fate;
        }
    }
};

namespace {

TestReply dropped() {
    TestReply reply;
    reply.dropConnection = true;
    return reply;
}

}  // namespace

HeldReplies::HeldReplies(TestServiceEnvironment& env, const char* serverHost)
    : gate_(std::make_shared<Gate>()) {
    gate_->service = &env.service();
    // The last route of a host and path answers: this one stands before the service's.
    env.server().route(serverHost ? serverHost : TestServiceEnvironment::kServerHost,
                       devserver::SimulatedService::kBinaryServicePath,
                       [gate = gate_, service = &env.service()](const RecordedRequest& request) {
                           auto exchange = std::make_shared<Exchange>();
                           {
                               std::unique_lock lock(gate->mutex);
                               if (gate->killed) return dropped();
                               if (!gate->holding) exchange->fate = Fate::Answer;
                               gate->exchanges.push_back(exchange);
                               // Bounded, so that a test that never releases cannot hold the
                               // server's thread for good: past the bound, the exchange goes on to
                               // the service.
                               if (!gate->changed.wait_for(lock, kEventBound,
                                                           [&] { return gate->mayGo(exchange); })) {
                                   if (exchange->fate == Fate::Waiting)
                                       exchange->fate = Fate::Answer;
                               }
                           }
                           TestReply reply;
                           const Fate fate = exchange->fate;
                           if (fate == Fate::Drop) {
                               reply = dropped();
                           } else if (fate == Fate::Late) {
                               {
                                   std::lock_guard lock(gate->mutex);
                                   gate->late.push_back(request);
                               }
                               reply = dropped();
                           } else {
                               reply = service->handleBinaryRequest(request);
                               if (fate == Fate::DropAfterAnswer) reply.dropConnection = true;
                           }
                           {
                               std::lock_guard lock(gate->mutex);
                               gate->exchanges.remove(exchange);
                           }
                           gate->changed.notify_all();
                           return reply;
                       });
}

HeldReplies::~HeldReplies() {
    restart();
    release();
}

void HeldReplies::release() {
    {
        std::lock_guard lock(gate_->mutex);
        gate_->holding = false;
        gate_->decideAllWaiting(Fate::Answer);
    }
    gate_->changed.notify_all();
}

void HeldReplies::hold() {
    std::lock_guard lock(gate_->mutex);
    gate_->holding = true;
}

std::size_t HeldReplies::held() const {
    std::lock_guard lock(gate_->mutex);
    std::size_t count = 0;
    for (const auto& exchange : gate_->exchanges) {
        if (exchange->fate == Fate::Waiting) ++count;
    }
    return count;
}

bool HeldReplies::releaseOne(std::size_t position) {
    {
        std::lock_guard lock(gate_->mutex);
        const auto exchange = gate_->waiting(position);
        if (!exchange) return false;
        // Ahead of those before it: they wait where they are.
        gate_->exchanges.remove(exchange);
        const auto firstWaiting =
            std::find_if(gate_->exchanges.begin(), gate_->exchanges.end(),
                         [](const auto& e) { return e->fate == Fate::Waiting; });
        gate_->exchanges.insert(firstWaiting, exchange);
        exchange->fate = Fate::Answer;
    }
    gate_->changed.notify_all();
    return true;
}

bool HeldReplies::drop(std::size_t position, Lost where) {
    {
        std::lock_guard lock(gate_->mutex);
        const auto exchange = gate_->waiting(position);
        if (!exchange) return false;
        exchange->fate = where == Lost::BeforeTheService ? Fate::Drop : Fate::DropAfterAnswer;
        if (where == Lost::AfterTheService) {
            gate_->exchanges.remove(exchange);
            const auto firstWaiting =
                std::find_if(gate_->exchanges.begin(), gate_->exchanges.end(),
                             [](const auto& e) { return e->fate == Fate::Waiting; });
            gate_->exchanges.insert(firstWaiting, exchange);
        }
    }
    gate_->changed.notify_all();
    return true;
}

bool HeldReplies::dropAndDeliverLate(std::size_t position) {
    {
        std::lock_guard lock(gate_->mutex);
        const auto exchange = gate_->waiting(position);
        if (!exchange) return false;
        exchange->fate = Fate::Late;
    }
    gate_->changed.notify_all();
    return true;
}

std::size_t HeldReplies::deliverLate() {
    std::vector<RecordedRequest> late;
    {
        std::unique_lock lock(gate_->mutex);
        // A request just dropped is kept once its exchange has ended on the server's thread.
        gate_->changed.wait_for(lock, kEventBound, [&] {
            return std::none_of(gate_->exchanges.begin(), gate_->exchanges.end(),
                                [](const auto& e) { return e->fate == Fate::Late; });
        });
        late.swap(gate_->late);
    }
    for (const RecordedRequest& request : late) gate_->service->handleBinaryRequest(request);
    return late.size();
}

void HeldReplies::kill() {
    {
        std::lock_guard lock(gate_->mutex);
        gate_->killed = true;
        gate_->decideAllWaiting(Fate::Drop);
    }
    gate_->changed.notify_all();
}

void HeldReplies::restart() {
    {
        std::lock_guard lock(gate_->mutex);
        gate_->killed = false;
    }
    gate_->changed.notify_all();
}

bool HeldReplies::killed() const {
    std::lock_guard lock(gate_->mutex);
    return gate_->killed;
}
