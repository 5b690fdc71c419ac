#pragma once

#include <cstddef>
#include <memory>

class TestServiceEnvironment;

// Holds the simulated service's binary replies back until released, so that a test can see
// what a screen shows while its request is on its way: a service on the same machine can
// otherwise answer while the test's tap is still being handled, and the state is gone
// before the test looks. Released at the latest when it goes; replies after that pass at
// once. The environment must outlive the test's last request.
class HeldReplies {
  public:
    // The replies of the binary service at `serverHost` (the test environment's by default;
    // an application's start talks to the production environment's host names).
    explicit HeldReplies(TestServiceEnvironment& env, const char* serverHost = nullptr);
    ~HeldReplies();
    HeldReplies(const HeldReplies&) = delete;
    HeldReplies& operator=(const HeldReplies&) = delete;

    // Lets the held replies and every later one go.
    void release();
    // How many requests have reached the service and wait for their reply.
    std::size_t held() const;

    struct Gate;

  private:
    const std::shared_ptr<Gate> gate_;
};
