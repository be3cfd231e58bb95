/*
 * Wraps a network reachability reference for one host and turns its flags into the NetworkStatus
 * codes. currentReachabilityStatus reads the flags once and hands them to localWiFiStatusForFlags
 * or networkStatusForFlags, depending on localWiFiRef_. The cellular branch refines the generation
 * from the phone holder's radio access technology. startNotifier and stopNotifier schedule and
 * unschedule the reference on the current run loop, and scheduled_ records the state so the
 * destructor's stop does nothing when nothing was scheduled.
 */
#include "paysupport/security/RazUzoRReachabilityMXXTIY.h"

#include <cassert>

#include "paysupport/security/RazUzoRPhoneInfoHolderMXXTIY.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Value.h"

namespace {

bool has(sc::NetworkReachabilityFlags flags, sc::NetworkReachabilityFlags flag) {
    return (flags & flag) != 0;
}

const char* kDefaultMode = ns::DefaultRunLoopMode;

}  // namespace

std::unique_ptr<RazUzoRReachabilityMXXTIY> RazUzoRReachabilityMXXTIY::reachabilityWithHostName(
    const std::string& hostName) {
    auto reference = sc::NetworkReachability::createWithName(hostName);
    // Creation failure gives null rather than an object without a reference.
    if (!reference) return nullptr;
    return std::unique_ptr<RazUzoRReachabilityMXXTIY>(new RazUzoRReachabilityMXXTIY(std::move(reference)));
}

RazUzoRReachabilityMXXTIY::~RazUzoRReachabilityMXXTIY() {
    stopNotifier();
}

long RazUzoRReachabilityMXXTIY::currentReachabilityStatus() const {
    assert(reachabilityRef_ && "currentNetworkStatus called with NULL reachabilityRef");
    sc::NetworkReachabilityFlags flags = 0;
    // Flags that cannot be read count as not reachable.
    if (!reachabilityRef_->getFlags(flags)) return NotReachable;
    return localWiFiRef_ ? localWiFiStatusForFlags(flags) : networkStatusForFlags(flags);
}

long RazUzoRReachabilityMXXTIY::networkStatusForFlags(sc::NetworkReachabilityFlags flags) const {
    using namespace sc;
    if (!has(flags, kSCNetworkReachabilityFlagsReachable)) return NotReachable;
    long base = NotReachable;
    // A reachable host counts as ReachableLocal only when no connection is needed, or when one is
    // made on demand or on traffic without user intervention. Otherwise base stays NotReachable
    // even though the Reachable flag is set.
    if (!has(flags, kSCNetworkReachabilityFlagsConnectionRequired) ||
        ((has(flags, kSCNetworkReachabilityFlagsConnectionOnDemand) ||
          has(flags, kSCNetworkReachabilityFlagsConnectionOnTraffic)) &&
         !has(flags, kSCNetworkReachabilityFlagsInterventionRequired)))
        base = ReachableLocal;
    // Non-cellular links stop here with base.
    if (!has(flags, kSCNetworkReachabilityFlagsIsWWAN)) return base;

    long legacy = Cellular;
    // The flag-based guess: a transient connection that still needs connecting gives Cellular2G,
    // one that does not gives Cellular3G, and no transient flag leaves Cellular.
    if (has(flags, kSCNetworkReachabilityFlagsTransientConnection))
        legacy = has(flags, kSCNetworkReachabilityFlagsConnectionRequired) ? Cellular2G : Cellular3G;
    // Systems below 7.0 use only the guess. For example, version "6.1" with the transient and
    // connection-required flags answers 5, while "8.0" on LTE answers 3.
    if (ns::Value(dev::DeviceProfile::current().systemVersion).floatValue() < 7.0f) return legacy;
    auto technology = RazUzoRPhoneInfoHolderMXXTIY::sharedInstance().currentRadioAccessTechnology();
    if (!technology) return legacy;
    if (*technology == dev::RadioAccessTechnologyLTE) return Cellular4G;
    if (*technology == dev::RadioAccessTechnologyEdge || *technology == dev::RadioAccessTechnologyGPRS ||
        *technology == dev::RadioAccessTechnologyCDMA1x)
        return Cellular2G;
    // Any other named technology counts as 3G.
    return Cellular3G;
}

long RazUzoRReachabilityMXXTIY::localWiFiStatusForFlags(sc::NetworkReachabilityFlags flags) const {
    // Local Wi-Fi needs both the reachable and the direct flags.
    return has(flags, sc::kSCNetworkReachabilityFlagsReachable) &&
                   has(flags, sc::kSCNetworkReachabilityFlagsIsDirect)
               ? ReachableLocal
               : NotReachable;
}

bool RazUzoRReachabilityMXXTIY::startNotifier() {
    RazUzoRReachabilityMXXTIY* self = this;
    // The callback only asserts the captured pointer; flag changes are not passed on.
    if (!reachabilityRef_->setCallback([self](sc::NetworkReachability&, sc::NetworkReachabilityFlags) {
            assert(self && "info was NULL in ReachabilityCallback");
        }))
        return false;
    scheduled_ = reachabilityRef_->scheduleWithRunLoop(ns::RunLoop::current(), kDefaultMode);
    return scheduled_;
}

void RazUzoRReachabilityMXXTIY::stopNotifier() {
    // There is nothing to undo unless startNotifier scheduled the reference, which makes the
    // destructor's call harmless.
    if (!reachabilityRef_ || !scheduled_) return;
    reachabilityRef_->unscheduleFromRunLoop(ns::RunLoop::current(), kDefaultMode);
    reachabilityRef_->setCallback(nullptr);
    scheduled_ = false;
}
