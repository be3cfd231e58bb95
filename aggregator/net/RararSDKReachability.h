// RararSDKReachability: the platform's network reachability of one target (a host name, an address,
// the internet, the local Wi-Fi) with closures and a main-queue notification on every change.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dispatch/Queue.h"
#include "platform/reachability/NetworkReachability.h"

namespace ns {
class URL;
}

// Posted on the main queue, with the reachability as sender, after every change.
inline constexpr const char* kRararSDKReachabilityChangedNotification =
    "RararSDKkReachabilityChangedNotification";

class RararSDKReachability : public std::enable_shared_from_this<RararSDKReachability> {
public:
    using Flags = sc::NetworkReachabilityFlags;
    enum Status { NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };

    // nullptr when the platform refuses the target.
    static std::shared_ptr<RararSDKReachability> reachabilityWithHostName(const std::string& hostName);
    static std::shared_ptr<RararSDKReachability> reachabilityWithHostname(const std::string& hostName) {
        return reachabilityWithHostName(hostName);
    }
    static std::shared_ptr<RararSDKReachability> reachabilityWithAddress(const sockaddr* address);
    // The zero IPv4 address: the internet at large.
    static std::shared_ptr<RararSDKReachability> reachabilityForInternetConnection();
    // The link-local network 169.254.0.0.
    static std::shared_ptr<RararSDKReachability> reachabilityForLocalWiFi();
    // An IPv4 literal host with the URL's port (443 for https, else 80), else the host name.
    static std::shared_ptr<RararSDKReachability> reachabilityWithURL(const ns::URL& url);
    static bool isIpAddress(std::string_view text);

    explicit RararSDKReachability(std::shared_ptr<sc::NetworkReachability> reachabilityRef);
    ~RararSDKReachability();
    RararSDKReachability(const RararSDKReachability&) = delete;
    RararSDKReachability& operator=(const RararSDKReachability&) = delete;

    // Delivers changes on the object's serial queue until stopNotifier; keeps the object alive
    // meanwhile.
    bool startNotifier();
    void stopNotifier();

    bool isReachable();
    bool isReachableViaWWAN();
    bool isReachableViaWiFi();
    bool isConnectionRequired();
    bool connectionRequired() { return isConnectionRequired(); }
    bool isConnectionOnDemand();
    bool isInterventionRequired();
    Status currentReachabilityStatus();
    Flags reachabilityFlags();  // 0 when they cannot be read
    std::string currentReachabilityString();
    // "WR ctiCDld" with "-" for each absent flag.
    std::string currentReachabilityFlags();
    std::string description();

    bool reachableOnWWAN = true;
    std::function<void(RararSDKReachability&)> reachableBlock;
    std::function<void(RararSDKReachability&)> unreachableBlock;
    std::function<void(RararSDKReachability&, Flags)> reachabilityBlock;

private:
    bool isReachableWithFlags(Flags flags) const;
    void reachabilityChanged(Flags flags);

    std::shared_ptr<sc::NetworkReachability> reachabilityRef_;
    std::shared_ptr<dispatch::Queue> reachabilitySerialQueue_;
    std::shared_ptr<RararSDKReachability> reachabilityObject_;  // self while the notifier runs
};
