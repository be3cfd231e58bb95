// RazUzoRReachabilityMXXTIY: whether a host can be reached and over which link, as the status codes
// 0 (not reachable), 1 (without a cellular link), 2 (cellular, generation unknown), 3 (4G), 4 (3G) and
// 5 (2G).
#pragma once

#include <memory>
#include <string>

#include "platform/reachability/NetworkReachability.h"

class RazUzoRReachabilityMXXTIY {
public:
    enum NetworkStatus : long {
        NotReachable = 0,
        ReachableLocal = 1,
        Cellular = 2,
        Cellular4G = 3,
        Cellular3G = 4,
        Cellular2G = 5
    };

    // Null when no reachability reference can be made for the host.
    static std::unique_ptr<RazUzoRReachabilityMXXTIY> reachabilityWithHostName(const std::string& hostName);
    ~RazUzoRReachabilityMXXTIY();

    long currentReachabilityStatus() const;
    long networkStatusForFlags(sc::NetworkReachabilityFlags flags) const;
    long localWiFiStatusForFlags(sc::NetworkReachabilityFlags flags) const;
    // Schedules the reference on the current run loop; its callback only checks its argument.
    bool startNotifier();
    void stopNotifier();

private:
    explicit RazUzoRReachabilityMXXTIY(std::shared_ptr<sc::NetworkReachability> reference)
        : reachabilityRef_(std::move(reference)) {}

    std::shared_ptr<sc::NetworkReachability> reachabilityRef_;
    bool localWiFiRef_ = false;
    bool scheduled_ = false;
};
