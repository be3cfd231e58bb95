// KxReachability: the web view host's small wrapper of the platform's reachability of one target,
// with its status values and a change notification.
#pragma once

#include <sys/socket.h>

#include <memory>
#include <string>

#include "platform/reachability/NetworkReachability.h"

inline constexpr const char* kNetworkReachabilityChangedNotification =
    "kNetworkReachabilityChangedNotification";

class KxReachability : public std::enable_shared_from_this<KxReachability> {
public:
    enum NetworkStatus { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

    // None when the platform cannot make the reference.
    static std::shared_ptr<KxReachability> reachabilityWithHostName(const std::string& hostName);
    static std::shared_ptr<KxReachability> reachabilityWithAddress(const sockaddr* hostAddress);
    // The all-zero IPv4 address: the internet at large.
    static std::shared_ptr<KxReachability> reachabilityForInternetConnection();

    explicit KxReachability(std::shared_ptr<sc::NetworkReachability> reachabilityRef);
    ~KxReachability();
    KxReachability(const KxReachability&) = delete;
    KxReachability& operator=(const KxReachability&) = delete;

    // Posts kNetworkReachabilityChangedNotification (this object as sender) on each change, from
    // the current run loop in the default mode. Answers whether both steps succeeded.
    bool startNotifier();
    void stopNotifier();
    // NotReachable when the flags cannot be read.
    NetworkStatus currentReachabilityStatus() const;
    bool connectionRequired() const;
    // Logs the flags ("KxReachability Flag Status: ...") and maps them to a status.
    static NetworkStatus networkStatusForFlags(sc::NetworkReachabilityFlags flags);

private:
    std::shared_ptr<sc::NetworkReachability> reachabilityRef_;
    std::shared_ptr<ns::RunLoop> scheduledOn_;
};
