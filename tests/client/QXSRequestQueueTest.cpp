#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MainLoop.h"
#include "QXSRequest.h"

namespace {

// What the requests and delegates of one test did, in order.
using Journal = std::vector<std::string>;

// Records the request-delegate operations it hears.
class RecordingDelegate : public QXSRequestDelegate {
  public:
    RecordingDelegate(Journal& journal, std::string name)
        : journal_(journal), name_(std::move(name)) {}
    void requestCallBack(const std::shared_ptr<VazaMsg>&) override {
        journal_.push_back(name_ + " callback");
    }
    void responseError(const std::optional<std::string>&, const std::optional<std::string>&,
                       std::int32_t) override {
        journal_.push_back(name_ + " error");
    }
    void requestSent() override { journal_.push_back(name_ + " sent"); }
    void requestFinished() override { journal_.push_back(name_ + " finished"); }

  private:
    Journal& journal_;
    std::string name_;
};

class RecordingQueueEmptyDelegate : public QXSRequestQueueEmptyDelegate {
  public:
    explicit RecordingQueueEmptyDelegate(Journal& journal) : journal_(journal) {}
    void requestQueueEmpty() override { journal_.push_back("queue empty"); }

  private:
    Journal& journal_;
};

// A request that talks to nobody: it notes when it starts, and the test ends it.
class ControllableRequest : public QXSRequest {
  public:
    ControllableRequest(Journal& journal, std::string name,
                        std::weak_ptr<QXSRequestDelegate> delegate = {})
        : QXSRequest(nullptr, std::move(delegate), false, 0, "https://unused.invalid/"),
          journal_(journal),
          name_(std::move(name)) {}

    void doStart() override { journal_.push_back(name_ + " started"); }
    std::optional<QXSOutgoingMessage> createRequest() override { return std::nullopt; }
    void sendCallback(const std::shared_ptr<VazaMsg>&) override {}

  private:
    Journal& journal_;
    std::string name_;
};

// Stand-ins for two request classes, to drop one class from the queue.
class PushedRequest : public ControllableRequest {
  public:
    using ControllableRequest::ControllableRequest;
};
class SpecialPushedRequest : public PushedRequest {
  public:
    using PushedRequest::PushedRequest;
};

class QXSRequestQueueTest : public ::testing::Test {
  protected:
    void SetUp() override { QXSRequest::resetQueueForTesting(); }
    void TearDown() override {
        QXSRequest::resetQueueForTesting();
        MainLoop::main().resetForTesting();
    }

    template <class Request = ControllableRequest>
    std::shared_ptr<Request> make(const std::string& name,
                                  std::weak_ptr<QXSRequestDelegate> delegate = {}) {
        return std::make_shared<Request>(journal, name, std::move(delegate));
    }

    Journal journal;
};

}  // namespace

TEST_F(QXSRequestQueueTest, RequestsRunOneAtATimeInTheOrderTheyWereStarted) {
    auto a = make("A");
    auto b = make("B");
    auto c = make("C");
    EXPECT_FALSE(QXSRequest::hasUnfinishedRequests());

    a->start();
    EXPECT_EQ(journal, (Journal{"A started"}));  // inside its own start
    b->start();
    c->start();
    b->start();  // a second start changes nothing
    EXPECT_EQ(journal, (Journal{"A started"}));
    EXPECT_TRUE(a->isRunning());
    EXPECT_FALSE(b->isRunning());

    a->finishRequest();
    EXPECT_EQ(journal, (Journal{"A started", "B started"}));
    b->finishRequest();
    EXPECT_EQ(journal, (Journal{"A started", "B started", "C started"}));
    EXPECT_TRUE(QXSRequest::hasUnfinishedRequests());
    c->finishRequest();
    EXPECT_FALSE(QXSRequest::hasUnfinishedRequests());
}

TEST_F(QXSRequestQueueTest, CancelRemovesThatRequestAndALateCancelEndsNothingElse) {
    auto delegate = std::make_shared<RecordingDelegate>(journal, "B");
    auto a = make("A");
    auto b = make("B", delegate);
    auto c = make("C");
    a->start();
    b->start();
    c->start();

    // A waiting request leaves the queue quietly and never starts.
    b->cancel();
    EXPECT_TRUE(b->isFinished());
    a->finishRequest();
    EXPECT_EQ(journal, (Journal{"A started", "C started"}));
    EXPECT_TRUE(c->isRunning());

    // Ended requests stay ended: neither cancel nor finish touches the running C.
    a->cancel();
    a->finishRequest();
    b->cancel();
    b->finishRequest();
    EXPECT_TRUE(c->isRunning());
    EXPECT_TRUE(QXSRequest::hasUnfinishedRequests());

    // Cancelling the running request lets the queue drain; a request cancelled before
    // it was started never starts.
    auto d = make("D");
    c->start();
    d->cancel();
    d->start();
    c->cancel();
    EXPECT_FALSE(QXSRequest::hasUnfinishedRequests());
    EXPECT_EQ(journal, (Journal{"A started", "C started"}));
}

TEST_F(QXSRequestQueueTest, EveryRequestFinishesOnceAndAGoneDelegateDoesNotStopTheQueue) {
    auto delegate = std::make_shared<RecordingDelegate>(journal, "A");
    auto a = make("A", delegate);
    auto b = make("B", delegate);
    auto c = make("C");
    a->start();
    b->start();
    c->start();
    a->finishRequest();
    a->finishRequest();
    a->ShowWaitScreen(QXSRequest::kExchangeMessage);
    EXPECT_EQ(journal, (Journal{"A started", "A finished", "B started", "A sent"}));

    delegate.reset();  // the screen went away
    b->ShowWaitScreen(QXSRequest::kExchangeMessage);
    b->finishRequest();
    EXPECT_EQ(journal.back(), "C started");
}

TEST_F(QXSRequestQueueTest, TheQueueEmptyDelegateHearsEachDrainOnce) {
    auto empty = std::make_shared<RecordingQueueEmptyDelegate>(journal);
    auto a = make("A");
    auto b = make("B");
    a->start();
    b->start();
    QXSRequest::setQueueEmptyDelegate(empty);
    a->finishRequest();
    EXPECT_EQ(journal, (Journal{"A started", "B started"}));
    b->finishRequest();
    EXPECT_EQ(journal, (Journal{"A started", "B started", "queue empty"}));

    // Told once, then forgotten: the next drain tells nobody.
    auto c = make("C");
    c->start();
    c->finishRequest();
    EXPECT_EQ(journal.size(), 4u);

    // A delegate registered afterwards waits for a real drain, not a late cancel.
    QXSRequest::setQueueEmptyDelegate(empty);
    c->cancel();
    b->cancel();
    EXPECT_EQ(journal.size(), 4u);
    auto d = make("D");
    d->start();
    d->cancel();
    EXPECT_EQ(journal.back(), "queue empty");
    EXPECT_EQ(journal.size(), 6u);
}

TEST_F(QXSRequestQueueTest, PopDropsTheRunningEndOfOneExactClassOnly) {
    auto login = make("login");
    auto pushed = make<PushedRequest>("pushed");
    // The pushed request is running over a waiting login.
    pushed->start();
    login->start();

    QXSRequest::popAllRequestsOfType<PushedRequest>();
    EXPECT_TRUE(QXSRequest::hasUnfinishedRequests());
    EXPECT_EQ(journal, (Journal{"pushed started"}));  // the login is not started by the pop

    // The dropped request still finishes; its end starts the login, and only once.
    pushed->finishRequest();
    EXPECT_EQ(journal, (Journal{"pushed started", "login started"}));
    pushed->cancel();
    EXPECT_TRUE(login->isRunning());
    login->finishRequest();
    EXPECT_FALSE(QXSRequest::hasUnfinishedRequests());
}

// A request kept when its class is dropped (a cancel's fetch) stays in its place and runs in
// turn; those around it that are not kept go.
TEST_F(QXSRequestQueueTest, PopLeavesARequestKeptWhenDropped) {
    auto running = make<PushedRequest>("pushed 1");
    auto kept = make<PushedRequest>("kept");
    auto stale = make<PushedRequest>("pushed 2");
    running->start();
    kept->start();
    kept->keepWhenDropped();
    stale->start();

    QXSRequest::popAllRequestsOfType<PushedRequest>();
    running->finishRequest();
    EXPECT_TRUE(kept->isRunning());
    kept->finishRequest();
    EXPECT_FALSE(QXSRequest::hasUnfinishedRequests());
    EXPECT_EQ(journal, (Journal{"pushed 1 started", "kept started"}));
}

TEST_F(QXSRequestQueueTest, PopStopsAtTheFirstRequestOfAnotherClass) {
    auto running = make<PushedRequest>("pushed 1");
    auto login = make("login");
    auto waiting = make<PushedRequest>("pushed 2");
    running->start();
    login->start();
    waiting->start();

    QXSRequest::popAllRequestsOfType<PushedRequest>();
    running->finishRequest();
    login->finishRequest();
    EXPECT_EQ(journal, (Journal{"pushed 1 started", "login started", "pushed 2 started"}));

    // A subclass is not the class asked for.
    auto special = make<SpecialPushedRequest>("special");
    auto afterwards = make<PushedRequest>("pushed 3");
    waiting->finishRequest();
    special->start();
    afterwards->start();
    QXSRequest::popAllRequestsOfType<PushedRequest>();
    EXPECT_TRUE(special->isRunning());

    // A waiting request that was dropped never starts. The running one keeps the server
    // until it ends: a request started meanwhile waits behind it instead of overtaking its
    // exchange.
    QXSRequest::resetQueueForTesting();
    auto first = make<PushedRequest>("pushed 4");
    auto second = make<PushedRequest>("pushed 5");
    first->start();
    second->start();
    QXSRequest::popAllRequestsOfType<PushedRequest>();
    EXPECT_TRUE(QXSRequest::hasUnfinishedRequests());
    auto check = make("check");
    check->start();
    EXPECT_FALSE(check->isRunning());
    first->finishRequest();
    second->start();
    EXPECT_TRUE(check->isRunning());
    check->finishRequest();
    EXPECT_FALSE(QXSRequest::hasUnfinishedRequests());
    EXPECT_EQ(journal.back(), "check started");
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "pushed 5 started"), 0);
}
