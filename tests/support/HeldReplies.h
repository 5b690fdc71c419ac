#pragma once

#include <cstddef>
#include <memory>

class TestServiceEnvironment;

// Holds the simulated service's binary exchanges back until released, so that a test can see
// what a screen shows while its request is on its way: a service on the same machine can
// otherwise answer while the test's tap is still being handled, and the state is gone
// before the test looks. A held exchange has not reached the service yet: the test decides
// when it does, in which order, or that it never does, as a slow or broken network would.
// Released at the latest when it goes; exchanges after that pass at once. The environment
// must outlive the test's last request.
class HeldReplies {
  public:
    // Where a dropped exchange is lost: on its way to the service, which never sees it, or
    // on its way back, after the service has acted on it.
    enum class Lost { BeforeTheService, AfterTheService };

    // Holds the exchanges of the binary service at `serverHost` (the test environment's by
    // default; an application's start talks to the production environment's host names).
    explicit HeldReplies(TestServiceEnvironment& env, const char* serverHost = nullptr);
    ~HeldReplies();
    HeldReplies(const HeldReplies&) = delete;
    HeldReplies& operator=(const HeldReplies&) = delete;

    // Lets the held exchanges reach the service, in the order they came, and every later
    // one pass at once.
    void release();
    // Holds every later exchange again (after release()).
    void hold();
    // How many exchanges have come and wait to reach the service.
    std::size_t held() const;

    // Lets the held exchange at `position` (0: the first of those still held) reach the
    // service and answer, ahead of those that came before it; false when there is none.
    bool releaseOne(std::size_t position);
    // Drops the held exchange at `position`: its connection closes without an answer, and
    // the client sees a failed exchange. False when there is none.
    bool drop(std::size_t position, Lost where = Lost::BeforeTheService);

    // Drops the held exchange at `position` for the client, whose connection closes without
    // an answer now, while its request stays on its way: it reaches the service only at
    // deliverLate(), as a network that delivers a request after the client gave up on it.
    // False when there is none.
    bool dropAndDeliverLate(std::size_t position);
    // Lets the requests dropAndDeliverLate() kept reach the service now, in the order they
    // came; what the service answers reaches nobody. How many went.
    std::size_t deliverLate();

    // As a service killed: every held exchange and every later one is dropped before the
    // service, until restart(); the service keeps what it recorded, as one restarted on its
    // data folder does.
    void kill();
    // Answers again: later exchanges pass at once (or are held, after hold()).
    void restart();
    bool killed() const;

    struct Gate;

  private:
    const std::shared_ptr<Gate> gate_;
};
