#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The machine's view of whether a host can be reached, as flag bits.
namespace ReachabilityFlags {
constexpr std::uint32_t kTransientConnection = 0x1;
constexpr std::uint32_t kReachable = 0x2;
constexpr std::uint32_t kConnectionRequired = 0x4;
constexpr std::uint32_t kConnectionOnTraffic = 0x8;
constexpr std::uint32_t kInterventionRequired = 0x10;
constexpr std::uint32_t kConnectionOnDemand = 0x20;
constexpr std::uint32_t kIsLocalAddress = 0x10000;
constexpr std::uint32_t kIsDirect = 0x20000;
constexpr std::uint32_t kIsWWAN = 0x40000;
}  // namespace ReachabilityFlags

// Watches one target (a host name or a numeric address). The system's handle counts a
// target reachable when the machine has a route to one of its addresses, and watches the
// machine's links, addresses and routes for changes.
class NetworkReachabilityHandle {
  public:
    using Callback = std::function<void(std::uint32_t flags)>;
    using Factory = std::function<std::unique_ptr<NetworkReachabilityHandle>(const std::string&)>;

    virtual ~NetworkReachabilityHandle() = default;

    // The flags now; none when they cannot be read. A host name is looked up, which
    // may take a moment.
    virtual std::optional<std::uint32_t> flags() = 0;

    // Calls `callback` on the main loop with the flags soon after this call and again
    // whenever they may have changed (the same flags can come twice). False when
    // watching cannot start. Replaces an earlier schedule.
    virtual bool schedule(Callback callback) = 0;
    // Stops watching; no callback runs after this returns, even one already queued.
    // Never waits for a look-up in progress. Call on the main loop's thread.
    virtual void unschedule() = 0;

    // A handle for the target from the system, or from the factory installed with
    // setFactory(); none when the target is empty or the handle cannot be made.
    static std::unique_ptr<NetworkReachabilityHandle> create(const std::string& target);

    // How the system's handle reads a target's flags: it looks the name up and asks the
    // kernel for a route to its addresses. Blocks while the name is looked up.
    using FlagReader = std::function<std::optional<std::uint32_t>(const std::string& target)>;
    static std::optional<std::uint32_t> systemFlags(const std::string& target);
    // A handle that watches the machine's links, addresses and routes as the system's
    // does, reading the flags with `reader` on its own thread; none for an empty target.
    static std::unique_ptr<NetworkReachabilityHandle> createWatching(const std::string& target,
                                                                     FlagReader reader);
    // Makes every handle from now on with `factory` (another view of the network); an
    // empty factory goes back to the system's handles.
    static void setFactory(Factory factory);
};
