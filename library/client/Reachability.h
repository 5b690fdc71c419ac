#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "NetworkReachability.h"

// Watches whether a host can be reached, reports changes through three optional blocks
// and the notification kNetworkReachabilityChangedNotification (with the monitor, as
// std::shared_ptr<Reachability>, for object), and answers with the current status on
// demand. Main thread only: blocks and notification arrive on the main loop.
class Reachability : public std::enable_shared_from_this<Reachability> {
  public:
    enum NetworkStatus : int {
        NotReachable = 0,
        // Any route that is not the mobile network.
        ReachableViaWiFi = 1,
        ReachableViaWWAN = 2,
    };

    static constexpr const char* kNetworkReachabilityChangedNotification =
        "kNetworkReachabilityChangedNotification";
    static constexpr std::uint32_t kNoFlags = 0xFFFFFFFF;

    using Block = std::function<void(Reachability&)>;
    using FlagsBlock = std::function<void(Reachability&, std::uint32_t flags)>;

    // A monitor for the host; none when the platform cannot make one.
    static std::shared_ptr<Reachability> reachabilityWithHostName(const std::string& hostName);
    // A monitor for the socket address (IPv4 or IPv6); none when it cannot be made.
    static std::shared_ptr<Reachability> reachabilityWithAddress(const sockaddr* address,
                                                                 socklen_t length);
    // A monitor for the host the deployment configuration names for the application.
    static std::shared_ptr<Reachability> reachabilityForConfiguredHost();

    // Use the factories above.
    struct Passkey {
      private:
        Passkey() = default;
        friend class Reachability;
    };
    Reachability(Passkey, std::unique_ptr<NetworkReachabilityHandle> handle);
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    // Starts reporting changes on the main loop. The flags of the first report after a
    // start always count as a change. False when watching cannot start.
    bool startNotifier();
    void stopNotifier();

    // The status now; NotReachable when the flags cannot be read.
    NetworkStatus currentReachabilityStatus();
    // Whether a connection must first be set up; false when the flags cannot be read.
    bool connectionRequired();

    bool isReachableWithFlags(std::uint32_t flags) const;
    // Also writes the flags to the platform log.
    NetworkStatus networkStatusForFlags(std::uint32_t flags) const;

    bool reachableOnWWAN() const { return reachableOnWWAN_; }
    void setReachableOnWWAN(bool reachable) { reachableOnWWAN_ = reachable; }
    std::uint32_t oldFlags() const { return oldFlags_; }

    void setReachableBlock(Block block) { reachableBlock_ = std::move(block); }
    void setUnreachableBlock(Block block) { unreachableBlock_ = std::move(block); }
    void setReachabilityBlock(FlagsBlock block) { reachabilityBlock_ = std::move(block); }

  private:
    void reachabilityChanged(std::uint32_t flags);

    std::unique_ptr<NetworkReachabilityHandle> handle_;
    bool reachableOnWWAN_ = true;
    std::uint32_t oldFlags_ = kNoFlags;
    Block reachableBlock_;
    Block unreachableBlock_;
    FlagsBlock reachabilityBlock_;
};
