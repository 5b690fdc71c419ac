#include "NetworkReachability.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "MainLoop.h"
#include "PlatformLog.h"

namespace {

std::mutex& factoryMutex() {
    static std::mutex mutex;
    return mutex;
}

NetworkReachabilityHandle::Factory& installedFactory() {
    static NetworkReachabilityHandle::Factory factory;
    return factory;
}

bool isLoopback(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
    }
    return false;
}

// Whether the kernel has a route to the address: connecting a datagram socket picks a
// route without sending anything. None when no socket can be made.
std::optional<bool> hasRoute(const addrinfo& address) {
    const int fd = socket(address.ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    const bool routed = connect(fd, address.ai_addr, address.ai_addrlen) == 0;
    close(fd);
    return routed;
}

// What a watcher thread shares with its handle. The thread may outlive the handle (a
// name lookup cannot be interrupted), so it owns nothing of the handle's.
struct Watch {
    Watch(int socket, int wake, NetworkReachabilityHandle::Callback report)
        : socketFd(socket), wakeFd(wake), callback(std::move(report)) {}
    ~Watch() {
        close(socketFd);
        close(wakeFd);
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    const int socketFd;
    const int wakeFd;
    std::atomic<bool> live{true};
    // Called and cleared on the main loop's thread only.
    NetworkReachabilityHandle::Callback callback;
};

class SystemReachability final : public NetworkReachabilityHandle {
  public:
    SystemReachability(std::string target, FlagReader reader)
        : target_(std::move(target)), reader_(std::move(reader)) {}
    ~SystemReachability() override { stopWatching(); }

    std::optional<std::uint32_t> flags() override { return reader_(target_); }

    bool schedule(Callback callback) override {
        unschedule();
        const int socketFd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (socketFd < 0) {
            PlatformLog::write("Reachability: cannot watch the network: " +
                               std::string(std::strerror(errno)));
            return false;
        }
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR |
                          RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
        if (bind(socketFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            PlatformLog::write("Reachability: cannot watch the network: " +
                               std::string(std::strerror(errno)));
            close(socketFd);
            return false;
        }
        const int wakeFd = eventfd(0, EFD_CLOEXEC);
        if (wakeFd < 0) {
            close(socketFd);
            return false;
        }
        watch_ = std::make_shared<Watch>(socketFd, wakeFd, std::move(callback));
        // Detached: stopping must not wait for a lookup in progress on the main thread.
        // The thread ends by itself once the lookup returns and it sees the wake-up.
        std::thread([target = target_, reader = reader_, watch = watch_] {
            run(target, reader, watch);
        }).detach();
        return true;
    }

    void unschedule() override { stopWatching(); }

  private:
    // Runs on the watcher thread: reports the flags at once and after every burst of
    // network changes, until woken through the watch's wake descriptor.
    static void run(const std::string& target, const FlagReader& reader,
                    const std::shared_ptr<Watch>& watch) {
        const auto report = [&] {
            const std::optional<std::uint32_t> now = reader(target);
            if (!now || !watch->live.load()) return;
            MainLoop::main().post([watch, flags = *now] {
                if (!watch->live.load() || !watch->callback) return;
                // A copy: the callback may stop the watch, which lets go of its own.
                const Callback callback = watch->callback;
                callback(flags);
            });
        };
        report();
        char buffer[8192];
        for (;;) {
            pollfd fds[2] = {{watch->socketFd, POLLIN, 0}, {watch->wakeFd, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            // Drain the burst that one change usually brings, then look once.
            while (recv(watch->socketFd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
            }
            pollfd settle = {watch->socketFd, POLLIN, 0};
            while (poll(&settle, 1, 100) > 0) {
                while (recv(watch->socketFd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
                }
            }
            report();
        }
    }

    void stopWatching() {
        if (!watch_) return;
        watch_->live.store(false);
        // Released here, on the main loop's thread, rather than wherever the watch dies.
        Callback released = std::move(watch_->callback);
        watch_->callback = nullptr;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(watch_->wakeFd, &one, sizeof one);
        watch_.reset();
    }

    const std::string target_;
    const FlagReader reader_;
    std::shared_ptr<Watch> watch_;
};

}  // namespace

std::unique_ptr<NetworkReachabilityHandle> NetworkReachabilityHandle::create(
    const std::string& target) {
    if (target.empty()) return nullptr;
    Factory factory;
    {
        std::lock_guard lock(factoryMutex());
        factory = installedFactory();
    }
    if (factory) return factory(target);
    return createWatching(target, systemFlags);
}

std::unique_ptr<NetworkReachabilityHandle> NetworkReachabilityHandle::createWatching(
    const std::string& target, FlagReader reader) {
    if (target.empty() || !reader) return nullptr;
    return std::make_unique<SystemReachability>(target, std::move(reader));
}

std::optional<std::uint32_t> NetworkReachabilityHandle::systemFlags(const std::string& target) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(target.c_str(), "443", &hints, &found) != 0 || found == nullptr) {
        return 0u;  // a name that does not resolve cannot be reached
    }
    std::optional<std::uint32_t> flags;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        const auto routed = hasRoute(*address);
        if (!routed) continue;
        flags = flags.value_or(0);
        if (*routed) {
            std::uint32_t bits = ReachabilityFlags::kReachable;
            if (isLoopback(address->ai_addr)) {
                bits |= ReachabilityFlags::kIsLocalAddress | ReachabilityFlags::kIsDirect;
            }
            flags = bits;
            break;
        }
    }
    freeaddrinfo(found);
    return flags;
}

void NetworkReachabilityHandle::setFactory(Factory factory) {
    std::lock_guard lock(factoryMutex());
    installedFactory() = std::move(factory);
}
