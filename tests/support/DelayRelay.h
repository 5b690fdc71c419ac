#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A TCP relay on 127.0.0.1 in front of a local server that holds every byte for a fixed
// time in each direction: a network with round-trip time 2 x `oneWay`, handshakes
// included, where no traffic shaper is at hand. Each accepted connection gets its own
// connection to the server. Loopback only; everything ends with the relay.
class DelayRelay {
  public:
    DelayRelay(int upstreamPort, std::chrono::microseconds oneWay);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    int port() const { return port_; }
    // Connections accepted so far.
    std::size_t connections() const { return connections_.load(); }

  private:
    struct Link;

    void acceptLoop();

    const int upstreamPort_;
    const std::chrono::microseconds oneWay_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> connections_{0};
    std::mutex mutex_;
    std::vector<std::unique_ptr<Link>> links_;
    std::thread acceptor_;
};
