/*
 * Tracks whether the network can be reached, turning a reachability object's flags into a status.
 * Monitoring schedules a callback on the main run loop that counts each change and reports it,
 * while a background read fetches the first status without waiting for a change. Each report runs
 * on the main queue: it stores the status under the mutex with change notices for it and its three
 * derived properties, calls the caller's closure, then posts a notification. The change counter
 * lets that first read drop itself when a callback has already reported.
 */
#include "http/SDPNetworkReachabilityManager.h"

#include <netinet/in.h>

#include <cstring>

#include "http/SDPNetworkingLocalization.h"
#include "platform/base/NoDestructor.h"
#include "platform/dispatch/Queue.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"

std::string SDPStringFromNetworkReachabilityStatus(SDPNetworkReachabilityStatus status) {
    switch (status) {
        case SDPNetworkReachabilityStatus::NotReachable:
            return SDPNetworkingLocalizedString("Not Reachable");
        case SDPNetworkReachabilityStatus::ReachableViaWWAN:
            return SDPNetworkingLocalizedString("Reachable via WWAN");
        case SDPNetworkReachabilityStatus::ReachableViaWiFi:
            return SDPNetworkingLocalizedString("Reachable via WiFi");
        case SDPNetworkReachabilityStatus::Unknown:
        default:
            return SDPNetworkingLocalizedString("Unknown");
    }
}

// A reachable target counts only if no connection is needed, or if one starts on demand or on
// traffic without intervention. Example: Reachable, ConnectionRequired and ConnectionOnTraffic
// give reachable; add InterventionRequired and the result is NotReachable. IsWWAN then picks WWAN
// over WiFi.
SDPNetworkReachabilityStatus SDPNetworkReachabilityStatusForFlags(sc::NetworkReachabilityFlags flags) {
    const bool reachable = flags & sc::kSCNetworkReachabilityFlagsReachable;
    const bool needsConnection = flags & sc::kSCNetworkReachabilityFlagsConnectionRequired;
    const bool canConnectAutomatically = flags & (sc::kSCNetworkReachabilityFlagsConnectionOnDemand |
                                                  sc::kSCNetworkReachabilityFlagsConnectionOnTraffic);
    const bool canConnectWithoutUserInteraction =
        canConnectAutomatically && !(flags & sc::kSCNetworkReachabilityFlagsInterventionRequired);
    const bool isNetworkReachable = reachable && (!needsConnection || canConnectWithoutUserInteraction);
    if (!isNetworkReachable) return SDPNetworkReachabilityStatus::NotReachable;
    if (flags & sc::kSCNetworkReachabilityFlagsIsWWAN) return SDPNetworkReachabilityStatus::ReachableViaWWAN;
    return SDPNetworkReachabilityStatus::ReachableViaWiFi;
}

SDPNetworkReachabilityManager::SDPNetworkReachabilityManager(
    std::shared_ptr<sc::NetworkReachability> reachability)
    : reachability_(std::move(reachability)) {}

SDPNetworkReachabilityManager::~SDPNetworkReachabilityManager() {
    // Unschedules so the main run loop stops delivering callbacks for a manager being destroyed.
    stopMonitoring();
}

SDPNetworkReachabilityStatus SDPNetworkReachabilityManager::networkReachabilityStatus() const {
    // Reports write the status on the main queue while readers may be on any thread, hence the
    // lock.
    ns::Locker lock(mutex_);
    return status_;
}

bool SDPNetworkReachabilityManager::isReachable() const {
    return isReachableViaWWAN() || isReachableViaWiFi();
}

bool SDPNetworkReachabilityManager::isReachableViaWWAN() const {
    return networkReachabilityStatus() == SDPNetworkReachabilityStatus::ReachableViaWWAN;
}

bool SDPNetworkReachabilityManager::isReachableViaWiFi() const {
    return networkReachabilityStatus() == SDPNetworkReachabilityStatus::ReachableViaWiFi;
}

std::string SDPNetworkReachabilityManager::localizedNetworkReachabilityStatusString() const {
    return SDPStringFromNetworkReachabilityStatus(networkReachabilityStatus());
}

void SDPNetworkReachabilityManager::setReachabilityStatusChangeBlock(StatusBlock block) {
    ns::Locker lock(mutex_);
    statusBlock_ = std::move(block);
}

// Key-value lookups for the four observed keys are computed from the current status, the status
// itself as a long; any other key goes to the base class.
ns::Value SDPNetworkReachabilityManager::valueForKey(std::string_view keyPath) const {
    if (keyPath == "networkReachabilityStatus")
        return ns::Value(static_cast<long>(networkReachabilityStatus()));
    if (keyPath == "reachable") return ns::Value(isReachable());
    if (keyPath == "reachableViaWWAN") return ns::Value(isReachableViaWWAN());
    if (keyPath == "reachableViaWiFi") return ns::Value(isReachableViaWiFi());
    return ns::ObservableObject::valueForKey(keyPath);
}

void SDPNetworkReachabilityManager::setNetworkReachabilityStatus(SDPNetworkReachabilityStatus status) {
    // The derived properties change with the status.
    static const char* const derived[] = {"reachable", "reachableViaWWAN", "reachableViaWiFi"};
    // All will-change notices come before the write and the did-change notices after it, so
    // observers of any of the four keys see the old value first and the new one afterwards.
    willChangeValueForKey("networkReachabilityStatus");
    for (const char* key : derived) willChangeValueForKey(key);
    {
        ns::Locker lock(mutex_);
        status_ = status;
    }
    for (const char* key : derived) didChangeValueForKey(key);
    didChangeValueForKey("networkReachabilityStatus");
}

// Main queue: the status, the closure, then the notification.
void SDPNetworkReachabilityManager::report(sc::NetworkReachabilityFlags flags,
                                           std::optional<std::uint64_t> firstRead) {
    SDPNetworkReachabilityStatus status = SDPNetworkReachabilityStatusForFlags(flags);
    std::weak_ptr<SDPNetworkReachabilityManager> weakSelf = weak_from_this();
    // A weak pointer, so a queued report never keeps the manager alive.
    dispatch::Queue::main()->async([weakSelf, status, firstRead] {
        if (auto self = weakSelf.lock()) {
            // firstRead carries the counter taken when monitoring started. Example: counter 3 at
            // start, a callback makes it 4, so the slower first read is dropped and cannot
            // overwrite the newer status.
            if (firstRead && self->changesSeen_.load() != *firstRead) return;  // a change reported since
            self->setNetworkReachabilityStatus(status);
            StatusBlock block;
            {
                ns::Locker lock(self->mutex_);
                // The closure is copied under the lock and called after it is released, so the
                // closure runs without the mutex held.
                block = self->statusBlock_;
            }
            if (block) block(status);
        }
        // Posted even when the manager is already gone, with the status as a long.
        ns::NotificationCenter::defaultCenter().postNotificationName(
            SDPNetworkingReachabilityDidChangeNotification, nullptr,
            {{SDPNetworkingReachabilityNotificationStatusItem, ns::Value(static_cast<long>(status))}});
    });
}

std::shared_ptr<SDPNetworkReachabilityManager> SDPNetworkReachabilityManager::sharedManager() {
    // Built once on the first call and never destroyed, so it outlives static teardown.
    static const kx::NoDestructor<std::shared_ptr<SDPNetworkReachabilityManager>> shared(manager());
    return *shared;
}

std::shared_ptr<SDPNetworkReachabilityManager> SDPNetworkReachabilityManager::manager() {
    sockaddr_in6 address;
    std::memset(&address, 0, sizeof address);
    address.sin6_family = AF_INET6;
    return managerForAddress(reinterpret_cast<const sockaddr*>(&address));
}

std::shared_ptr<SDPNetworkReachabilityManager> SDPNetworkReachabilityManager::managerForDomain(
    const std::string& domain) {
    return std::make_shared<SDPNetworkReachabilityManager>(sc::NetworkReachability::createWithName(domain));
}

std::shared_ptr<SDPNetworkReachabilityManager> SDPNetworkReachabilityManager::managerForAddress(
    const sockaddr* address) {
    return std::make_shared<SDPNetworkReachabilityManager>(
        sc::NetworkReachability::createWithAddress(address));
}

void SDPNetworkReachabilityManager::startMonitoring() {
    // Stopping first keeps a repeated start from scheduling twice; with no reachability object
    // nothing is monitored.
    stopMonitoring();
    if (!reachability_) return;

    std::weak_ptr<SDPNetworkReachabilityManager> weakSelf = weak_from_this();
    reachability_->setCallback([weakSelf](sc::NetworkReachability&, sc::NetworkReachabilityFlags flags) {
        if (auto self = weakSelf.lock()) {
            // Counting before reporting lets a pending first read see that a change came in.
            ++self->changesSeen_;
            self->report(flags);
        }
    });
    reachability_->scheduleWithRunLoop(ns::RunLoop::mainLoop(), ns::RunLoopCommonModes);

    // The first status comes without waiting for a change.
    std::shared_ptr<sc::NetworkReachability> reachability = reachability_;
    const std::uint64_t changesBefore = changesSeen_.load();
    dispatch::Queue::global(dispatch::Priority::Background)->async([weakSelf, reachability, changesBefore] {
        sc::NetworkReachabilityFlags flags = 0;
        // When the flags cannot be read, no first status is reported; later changes still are.
        if (!reachability->getFlags(flags)) return;
        if (auto self = weakSelf.lock()) self->report(flags, changesBefore);
    });
}

void SDPNetworkReachabilityManager::stopMonitoring() {
    if (!reachability_) return;
    // Only unschedules; the callback stays set and is replaced on the next start.
    reachability_->unscheduleFromRunLoop(ns::RunLoop::mainLoop(), ns::RunLoopCommonModes);
}
