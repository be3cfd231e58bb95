/*
 * Wraps the platform's reachability object for one target and turns its callbacks into closures
 * and notifications. The factories return nullptr when the platform refuses the target; an
 * instance reads flags on demand for the status queries or, after startNotifier, receives changes
 * on its own serial queue. While notifying it holds a shared pointer to itself, so it must be
 * owned by a shared_ptr, and it lives until stopNotifier.
 */
#include "aggregator/net/RararSDKReachability.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "platform/network/URL.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/storage/Bundle.h"
#include "platform/text/Format.h"

namespace {

// A null platform object gives nullptr rather than an empty wrapper.
std::shared_ptr<RararSDKReachability> wrap(std::shared_ptr<sc::NetworkReachability> ref) {
    return ref ? std::make_shared<RararSDKReachability>(std::move(ref)) : nullptr;
}

// Address and port go into the socket address as given, so callers pass them in network byte
// order, as htonl and htons do below.
std::shared_ptr<RararSDKReachability> ipv4(in_addr_t address, in_port_t port = 0) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = address;
    in.sin_port = port;
    return RararSDKReachability::reachabilityWithAddress(reinterpret_cast<const sockaddr*>(&in));
}

}  // namespace

std::shared_ptr<RararSDKReachability> RararSDKReachability::reachabilityWithHostName(
    const std::string& hostName) {
    return wrap(sc::NetworkReachability::createWithName(hostName));
}

std::shared_ptr<RararSDKReachability> RararSDKReachability::reachabilityWithAddress(const sockaddr* address) {
    return wrap(sc::NetworkReachability::createWithAddress(address));
}

std::shared_ptr<RararSDKReachability> RararSDKReachability::reachabilityForInternetConnection() {
    // INADDR_ANY is the zero address, which asks about the internet in general rather than one
    // host.
    return ipv4(htonl(INADDR_ANY));
}

std::shared_ptr<RararSDKReachability> RararSDKReachability::reachabilityForLocalWiFi() {
    return ipv4(htonl(0xA9FE0000));  // 169.254.0.0
}

std::shared_ptr<RararSDKReachability> RararSDKReachability::reachabilityWithURL(const ns::URL& url) {
    std::string host = url.host();
    in_addr address{};
    if (inet_pton(AF_INET, host.c_str(), &address) == 1) {
        int port = url.port().value_or(url.scheme() == "https" ? 443 : 80);
        return ipv4(address.s_addr, htons(static_cast<in_port_t>(port)));
    }
    return reachabilityWithHostName(host);
}

bool RararSDKReachability::isIpAddress(std::string_view text) {
    in_addr address{};
    return inet_pton(AF_INET, std::string(text).c_str(), &address) == 1;
}

RararSDKReachability::RararSDKReachability(std::shared_ptr<sc::NetworkReachability> reachabilityRef)
    : reachabilityRef_(std::move(reachabilityRef)),
      reachabilitySerialQueue_(dispatch::Queue::create("com.hollowmere.reachability")) {}

RararSDKReachability::~RararSDKReachability() {
    // Clears the callback and the queue so the platform makes no further calls into a destroyed
    // object.
    reachabilityRef_->setCallback({});
    reachabilityRef_->setDispatchQueue(nullptr);
}

bool RararSDKReachability::startNotifier() {
    // The self-reference is set only while notifying, so a second start returns true without
    // registering again.
    if (reachabilityObject_.get() == this) return true;
    std::weak_ptr<RararSDKReachability> weak = weak_from_this();
    // The callback captures only a weak pointer; the self-reference below is what keeps the object
    // alive, and stopNotifier drops it.
    bool started = reachabilityRef_->setCallback([weak](sc::NetworkReachability&, Flags flags) {
        if (auto self = weak.lock()) self->reachabilityChanged(flags);
    });
    if (started) {
        if (reachabilityRef_->setDispatchQueue(reachabilitySerialQueue_)) {
            // Kept alive by itself while it notifies.
            reachabilityObject_ = shared_from_this();
            return true;
        }
        // The queue could not be set, so the callback is removed again and the start reports
        // false.
        reachabilityRef_->setCallback({});
    }
    reachabilityObject_.reset();
    return false;
}

void RararSDKReachability::stopNotifier() {
    reachabilityRef_->setCallback({});
    reachabilityRef_->setDispatchQueue(nullptr);
    reachabilityObject_.reset();
}

bool RararSDKReachability::isReachableWithFlags(Flags flags) const {
    // Example: Reachable together with both ConnectionRequired and TransientConnection counts as
    // unreachable, and a WWAN path counts only while reachableOnWWAN is true.
    if (!(flags & sc::kSCNetworkReachabilityFlagsReachable)) return false;
    constexpr Flags kTransientOnly = sc::kSCNetworkReachabilityFlagsConnectionRequired |
                                     sc::kSCNetworkReachabilityFlagsTransientConnection;
    if ((flags & kTransientOnly) == kTransientOnly) return false;
    if ((flags & sc::kSCNetworkReachabilityFlagsIsWWAN) && !reachableOnWWAN) return false;
    return true;
}

bool RararSDKReachability::isReachable() {
    return isReachableWithFlags(reachabilityFlags());
}

bool RararSDKReachability::isReachableViaWWAN() {
    Flags flags = reachabilityFlags();
    return (flags & sc::kSCNetworkReachabilityFlagsReachable) &&
           (flags & sc::kSCNetworkReachabilityFlagsIsWWAN);
}

// Ignores the connection-required bits and reachableOnWWAN, so this can be true while isReachable
// is false.
bool RararSDKReachability::isReachableViaWiFi() {
    Flags flags = reachabilityFlags();
    return (flags & sc::kSCNetworkReachabilityFlagsReachable) &&
           !(flags & sc::kSCNetworkReachabilityFlagsIsWWAN);
}

bool RararSDKReachability::isConnectionRequired() {
    return reachabilityFlags() & sc::kSCNetworkReachabilityFlagsConnectionRequired;
}

bool RararSDKReachability::isConnectionOnDemand() {
    Flags flags = reachabilityFlags();
    return (flags & sc::kSCNetworkReachabilityFlagsConnectionRequired) &&
           (flags & (sc::kSCNetworkReachabilityFlagsConnectionOnTraffic |
                     sc::kSCNetworkReachabilityFlagsConnectionOnDemand));
}

bool RararSDKReachability::isInterventionRequired() {
    Flags flags = reachabilityFlags();
    return (flags & sc::kSCNetworkReachabilityFlagsConnectionRequired) &&
           (flags & sc::kSCNetworkReachabilityFlagsInterventionRequired);
}

RararSDKReachability::Status RararSDKReachability::currentReachabilityStatus() {
    // Reads the flags afresh for each test; a reachable path without the WWAN bit counts as Wi-Fi.
    if (!isReachable()) return NotReachable;
    return isReachableViaWiFi() ? ReachableViaWiFi : ReachableViaWWAN;
}

RararSDKReachability::Flags RararSDKReachability::reachabilityFlags() {
    Flags flags = 0;
    // A failed read yields 0, which makes every test false and the status NotReachable.
    return reachabilityRef_->getFlags(flags) ? flags : 0;
}

std::string RararSDKReachability::currentReachabilityString() {
    const char* key = "No Connection";
    switch (currentReachabilityStatus()) {
        case ReachableViaWiFi:
            key = "WiFi";
            break;
        case ReachableViaWWAN:
            key = "Cellular";
            break;
        case NotReachable:
            break;
    }
    return ns::Bundle::main()->localizedStringForKey(key, "");
}

std::string RararSDKReachability::currentReachabilityFlags() {
    Flags f = reachabilityFlags();
    // Example: reachable on Wi-Fi with only the direct bit besides gives "-R ------d".
    auto bit = [f](Flags flag, char c) { return (f & flag) ? c : '-'; };
    return ns::format("%c%c %c%c%c%c%c%c%c", bit(sc::kSCNetworkReachabilityFlagsIsWWAN, 'W'),
                      bit(sc::kSCNetworkReachabilityFlagsReachable, 'R'),
                      bit(sc::kSCNetworkReachabilityFlagsConnectionRequired, 'c'),
                      bit(sc::kSCNetworkReachabilityFlagsTransientConnection, 't'),
                      bit(sc::kSCNetworkReachabilityFlagsInterventionRequired, 'i'),
                      bit(sc::kSCNetworkReachabilityFlagsConnectionOnTraffic, 'C'),
                      bit(sc::kSCNetworkReachabilityFlagsConnectionOnDemand, 'D'),
                      bit(sc::kSCNetworkReachabilityFlagsIsLocalAddress, 'l'),
                      bit(sc::kSCNetworkReachabilityFlagsIsDirect, 'd'));
}

std::string RararSDKReachability::description() {
    return ns::format("<%@: %p (%@)>", "RararSDKReachability", static_cast<const void*>(this),
                      currentReachabilityFlags());
}

void RararSDKReachability::reachabilityChanged(Flags flags) {
    // Runs on the serial queue, so the closures are called there, not on the main queue: the
    // matching one of the two first, then reachabilityBlock, then the notification.
    if (isReachableWithFlags(flags)) {
        if (reachableBlock) reachableBlock(*this);
    } else if (unreachableBlock) {
        unreachableBlock(*this);
    }
    if (reachabilityBlock) reachabilityBlock(*this, flags);
    std::shared_ptr<RararSDKReachability> self = shared_from_this();
    // The captured shared pointer keeps the object alive until the main-queue post has run.
    dispatch::Queue::main()->async([self] {
        ns::NotificationCenter::defaultCenter().postNotificationName(kRararSDKReachabilityChangedNotification,
                                                                     self);
    });
}
