#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "NetworkReachability.h"

// The network as a test wants it. While one exists, every reachability handle is made
// by it: the handles read their flags from here, and setFlags() reports the new flags
// to every scheduled handle on the main loop.
class FakeNetworkReachability {
  public:
    // Starts with the flags of a reachable Wi-Fi-like route.
    FakeNetworkReachability();
    ~FakeNetworkReachability();
    FakeNetworkReachability(const FakeNetworkReachability&) = delete;
    FakeNetworkReachability& operator=(const FakeNetworkReachability&) = delete;

    // None makes the flags unreadable. Reports even flags equal to the last ones.
    void setFlags(std::optional<std::uint32_t> flags);
    // Makes schedule() fail from now on.
    void setScheduleFails(bool fails);

    // The targets handles were made for, in order.
    std::vector<std::string> targets() const;
    // How many handles are scheduled now.
    std::size_t scheduledCount() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};
