/*
 * Turns the platform's reachability flag bits into a yes/no answer, a network status and change
 * reports. The factories lead to `reachabilityWithHostName`, and `startNotifier` has the handle
 * call `reachabilityChanged`, which drops repeats before running the blocks and posting the
 * notification. The status queries read the handle afresh and leave `oldFlags_` alone. Blocks are
 * chosen by `isReachableWithFlags`, which applies other rules than `networkStatusForFlags`:
 * reachable plus connection-required alone passes the first but gives NotReachable in the second.
 */
#include "Reachability.h"

#include <netdb.h>

#include "DeploymentSetup.h"
#include "NotificationCenter.h"
#include "PlatformLog.h"
#include "VAZLogger.h"

namespace flags = ReachabilityFlags;

std::shared_ptr<Reachability> Reachability::reachabilityWithHostName(const std::string& hostName) {
    auto handle = NetworkReachabilityHandle::create(hostName);
    if (!handle) return nullptr;
    return std::make_shared<Reachability>(Passkey{}, std::move(handle));
}

std::shared_ptr<Reachability> Reachability::reachabilityWithAddress(const sockaddr* address,
                                                                    socklen_t length) {
    if (address == nullptr) return nullptr;
    char text[NI_MAXHOST] = {};
    if (getnameinfo(address, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) {
        return nullptr;
    }
    return reachabilityWithHostName(text);
}

std::shared_ptr<Reachability> Reachability::reachabilityForConfiguredHost() {
    return reachabilityWithHostName(DeploymentSetup::reachabilityHost());
}

Reachability::Reachability(Passkey, std::unique_ptr<NetworkReachabilityHandle> handle)
    : handle_(std::move(handle)) {}

Reachability::~Reachability() {
    stopNotifier();
}

bool Reachability::startNotifier() {
    // Reset before scheduling, so that flags left from an earlier run cannot make the first report
    // look like a repeat.
    oldFlags_ = kNoFlags;
    // The handle belongs to this monitor, so a strong reference in its callback would form a cycle
    // and the destructor would never run.
    return handle_->schedule([weak = weak_from_this()](std::uint32_t now) {
        if (const auto self = weak.lock()) self->reachabilityChanged(now);
    });
}

void Reachability::stopNotifier() {
    handle_->unschedule();
}

void Reachability::reachabilityChanged(std::uint32_t now) {
    if (now == oldFlags_) return;
    oldFlags_ = now;
    // The blocks may drop the last other reference to this monitor.
    const auto self = shared_from_this();
    if (isReachableWithFlags(now)) {
        if (reachableBlock_) reachableBlock_(*this);
    } else if (unreachableBlock_) {
        unreachableBlock_(*this);
    }
    if (reachabilityBlock_) reachabilityBlock_(*this, now);
    NotificationCenter::defaultCenter().post(kNetworkReachabilityChangedNotification, {}, self);
}

bool Reachability::isReachableWithFlags(std::uint32_t now) const {
    if ((now & flags::kReachable) == 0) return false;
    // A transient connection that must still be set up does not count as reachable; either bit
    // alone does not rule it out.
    if ((now & flags::kTransientConnection) != 0 && (now & flags::kConnectionRequired) != 0) {
        return false;
    }
    if ((now & flags::kIsWWAN) != 0 && !reachableOnWWAN_) return false;
    return true;
}

Reachability::NetworkStatus Reachability::networkStatusForFlags(std::uint32_t now) const {
    const auto bit = [now](std::uint32_t mask, char letter) {
        return (now & mask) != 0 ? letter : '-';
    };
    // A set bit shows its letter and a clear one a dash, so mobile and reachable alone give "WR
    // -------".
    PlatformLog::write(formatText(
        "Reachability Flag Status: %c%c %c%c%c%c%c%c%c %s", bit(flags::kIsWWAN, 'W'),
        bit(flags::kReachable, 'R'), bit(flags::kTransientConnection, 't'),
        bit(flags::kConnectionRequired, 'c'), bit(flags::kConnectionOnTraffic, 'C'),
        bit(flags::kInterventionRequired, 'i'), bit(flags::kConnectionOnDemand, 'D'),
        bit(flags::kIsLocalAddress, 'l'), bit(flags::kIsDirect, 'd'), "networkStatusForFlags"));

    if ((now & flags::kReachable) == 0) return NotReachable;
    // Tested before the connection bits, so a mobile route is reported even when a connection is
    // still required.
    if ((now & flags::kIsWWAN) != 0) return ReachableViaWWAN;
    const bool onDemandOrTraffic =
        (now & (flags::kConnectionOnDemand | flags::kConnectionOnTraffic)) != 0;
    // A connection that comes up by itself on demand or traffic counts as available, even with
    // connection-required set, unless the user must step in.
    if (onDemandOrTraffic && (now & flags::kInterventionRequired) == 0) return ReachableViaWiFi;
    return (now & flags::kConnectionRequired) == 0 ? ReachableViaWiFi : NotReachable;
}

Reachability::NetworkStatus Reachability::currentReachabilityStatus() {
    const auto now = handle_->flags();
    return now ? networkStatusForFlags(*now) : NotReachable;
}

bool Reachability::connectionRequired() {
    const auto now = handle_->flags();
    return now && (*now & flags::kConnectionRequired) != 0;
}
