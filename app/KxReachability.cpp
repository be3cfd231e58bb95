/*
 * Wraps one platform reachability reference per object; the factories return null when the
 * reference can't be made. startNotifier installs a callback and schedules it on the calling
 * thread's run loop, which is kept so stopNotifier can unschedule from it. Status queries read the
 * flags fresh and map them through networkStatusForFlags. The callback holds only a weak pointer,
 * so a wrapper already gone posts nothing, and the destructor unschedules and then clears the
 * callback.
 */
#include "app/KxReachability.h"

#include <netinet/in.h>

#include <cstring>

#include "platform/foundation/Log.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/text/Format.h"

namespace {

// One column of the flag dump: the letter when the bit is set, '-' otherwise.
char flag(sc::NetworkReachabilityFlags flags, sc::NetworkReachabilityFlags bit, char letter) {
    return (flags & bit) ? letter : '-';
}

}  // namespace

std::shared_ptr<KxReachability> KxReachability::reachabilityWithHostName(const std::string& hostName) {
    std::shared_ptr<sc::NetworkReachability> ref = sc::NetworkReachability::createWithName(hostName);
    return ref ? std::make_shared<KxReachability>(std::move(ref)) : nullptr;
}

std::shared_ptr<KxReachability> KxReachability::reachabilityWithAddress(const sockaddr* hostAddress) {
    std::shared_ptr<sc::NetworkReachability> ref = sc::NetworkReachability::createWithAddress(hostAddress);
    return ref ? std::make_shared<KxReachability>(std::move(ref)) : nullptr;
}

std::shared_ptr<KxReachability> KxReachability::reachabilityForInternetConnection() {
    // Zeroed first so the port, address and padding are all zero; only the family is set.
    sockaddr_in zero;
    std::memset(&zero, 0, sizeof zero);
    zero.sin_family = AF_INET;
    return reachabilityWithAddress(reinterpret_cast<const sockaddr*>(&zero));
}

KxReachability::KxReachability(std::shared_ptr<sc::NetworkReachability> reachabilityRef)
    : reachabilityRef_(std::move(reachabilityRef)) {}

// Unscheduling comes before the callback is dropped, so the run loop stops delivering to this
// reference before the callback is cleared.
KxReachability::~KxReachability() {
    stopNotifier();
    if (reachabilityRef_) reachabilityRef_->setCallback({});
}

bool KxReachability::startNotifier() {
    // A weak capture, since the reference holds the callback and a strong pointer would keep the
    // wrapper alive through its own reference. The object must be owned by a shared_ptr, as the
    // factories ensure; otherwise the weak pointer is empty and nothing is ever posted.
    std::weak_ptr<KxReachability> weak = weak_from_this();
    const bool called =
        reachabilityRef_->setCallback([weak](sc::NetworkReachability&, sc::NetworkReachabilityFlags) {
            if (std::shared_ptr<KxReachability> self = weak.lock())
                ns::NotificationCenter::defaultCenter().postNotificationName(
                    kNetworkReachabilityChangedNotification, self);
        });
    // When scheduling fails below, the callback stays installed and scheduledOn_ keeps its old
    // value.
    if (!called) return false;
    ns::RunLoop& loop = ns::RunLoop::current();
    if (!reachabilityRef_->scheduleWithRunLoop(loop, ns::DefaultRunLoopMode)) return false;
    // The loop is kept so stopNotifier unschedules from the same loop it was scheduled on,
    // whichever thread calls it.
    scheduledOn_ = loop.shared_from_this();
    return true;
}

void KxReachability::stopNotifier() {
    if (reachabilityRef_ && scheduledOn_)
        reachabilityRef_->unscheduleFromRunLoop(*scheduledOn_, ns::DefaultRunLoopMode);
    scheduledOn_.reset();
}

KxReachability::NetworkStatus KxReachability::currentReachabilityStatus() const {
    sc::NetworkReachabilityFlags flags = 0;
    // A failed read counts as unreachable, not as an error.
    if (!reachabilityRef_->getFlags(flags)) return NotReachable;
    return networkStatusForFlags(flags);
}

bool KxReachability::connectionRequired() const {
    sc::NetworkReachabilityFlags flags = 0;
    return reachabilityRef_->getFlags(flags) && (flags & sc::kSCNetworkReachabilityFlagsConnectionRequired);
}

KxReachability::NetworkStatus KxReachability::networkStatusForFlags(sc::NetworkReachabilityFlags flags) {
    using namespace sc;
    // Written on every call, before any decision, so each currentReachabilityStatus call leaves
    // one line; the final %s is only the method's name.
    ns::Log(ns::format("KxReachability Flag Status: %c%c %c%c%c%c%c%c%c %s\n",
                       flag(flags, kSCNetworkReachabilityFlagsIsWWAN, 'W'),
                       flag(flags, kSCNetworkReachabilityFlagsReachable, 'R'),
                       flag(flags, kSCNetworkReachabilityFlagsTransientConnection, 't'),
                       flag(flags, kSCNetworkReachabilityFlagsConnectionRequired, 'c'),
                       flag(flags, kSCNetworkReachabilityFlagsConnectionOnTraffic, 'C'),
                       flag(flags, kSCNetworkReachabilityFlagsInterventionRequired, 'i'),
                       flag(flags, kSCNetworkReachabilityFlagsConnectionOnDemand, 'D'),
                       flag(flags, kSCNetworkReachabilityFlagsIsLocalAddress, 'l'),
                       flag(flags, kSCNetworkReachabilityFlagsIsDirect, 'd'), "networkStatusForFlags"));
    // Traced: Reachable alone gives WiFi; Reachable with IsWWAN gives WWAN whatever else is set;
    // Reachable, ConnectionRequired and ConnectionOnTraffic give WiFi; adding InterventionRequired
    // to that gives NotReachable; without the Reachable bit the result is NotReachable.
    if (!(flags & kSCNetworkReachabilityFlagsReachable)) return NotReachable;
    if (flags & kSCNetworkReachabilityFlagsIsWWAN) return ReachableViaWWAN;
    if (!(flags & kSCNetworkReachabilityFlagsConnectionRequired)) return ReachableViaWiFi;
    if ((flags &
         (kSCNetworkReachabilityFlagsConnectionOnDemand | kSCNetworkReachabilityFlagsConnectionOnTraffic)) &&
        !(flags & kSCNetworkReachabilityFlagsInterventionRequired))
        return ReachableViaWiFi;
    return NotReachable;
}
