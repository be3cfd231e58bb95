// SDPNetworkReachabilityManager: whether a host, an address or the network at large can be reached,
// and through which interface (cellular WWAN or Wi-Fi), with a status closure and a change
// notification on the main queue while it monitors.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Mutex.h"
#include "platform/reachability/NetworkReachability.h"
#include "platform/runloop/Observation.h"

enum class SDPNetworkReachabilityStatus : long {
    Unknown = -1,
    NotReachable = 0,
    ReachableViaWWAN = 1,
    ReachableViaWiFi = 2,
};

// Posted on the main queue after each status change (object nil).
inline constexpr const char* SDPNetworkingReachabilityDidChangeNotification =
    "com.sdp.networking.reachability.change";
// The user-info key of the new status (an integer).
inline constexpr const char* SDPNetworkingReachabilityNotificationStatusItem =
    "SDPNetworkingReachabilityNotificationStatusItem";

// "Not Reachable", "Reachable via WWAN", "Reachable via WiFi" or "Unknown", from the "SDPNetworking"
// strings table.
std::string SDPStringFromNetworkReachabilityStatus(SDPNetworkReachabilityStatus status);
// The status the platform's reachability flags stand for.
SDPNetworkReachabilityStatus SDPNetworkReachabilityStatusForFlags(sc::NetworkReachabilityFlags flags);

// "networkReachabilityStatus" is observable; "reachable", "reachableViaWWAN" and "reachableViaWiFi"
// change with it.
class SDPNetworkReachabilityManager : public ns::ObservableObject,
                                      public std::enable_shared_from_this<SDPNetworkReachabilityManager> {
public:
    using StatusBlock = std::function<void(SDPNetworkReachabilityStatus status)>;

    // The process's manager for the network at large, made on first use.
    static std::shared_ptr<SDPNetworkReachabilityManager> sharedManager();
    // For the zero IPv6 address: the network at large.
    static std::shared_ptr<SDPNetworkReachabilityManager> manager();
    static std::shared_ptr<SDPNetworkReachabilityManager> managerForDomain(const std::string& domain);
    static std::shared_ptr<SDPNetworkReachabilityManager> managerForAddress(const sockaddr* address);

    // initWithReachability: the status starts unknown. (A plain manager without a reference is of no
    // use, so there is no default constructor.)
    explicit SDPNetworkReachabilityManager(std::shared_ptr<sc::NetworkReachability> reachability);
    ~SDPNetworkReachabilityManager() override;
    SDPNetworkReachabilityManager(const SDPNetworkReachabilityManager&) = delete;
    SDPNetworkReachabilityManager& operator=(const SDPNetworkReachabilityManager&) = delete;

    SDPNetworkReachabilityStatus networkReachabilityStatus() const;
    bool isReachable() const;
    bool isReachableViaWWAN() const;
    bool isReachableViaWiFi() const;
    std::string localizedNetworkReachabilityStatusString() const;

    // Reports the current status soon and every change after it, on the main queue.
    void startMonitoring();
    void stopMonitoring();
    void setReachabilityStatusChangeBlock(StatusBlock block);

    ns::Value valueForKey(std::string_view keyPath) const override;

private:
    void setNetworkReachabilityStatus(SDPNetworkReachabilityStatus status);
    // `firstRead` is the count of changes seen when the first read began: that read is dropped once a
    // change came after it, so a late first read never overwrites a newer status.
    void report(sc::NetworkReachabilityFlags flags, std::optional<std::uint64_t> firstRead = std::nullopt);

    std::shared_ptr<sc::NetworkReachability> reachability_;
    std::atomic<std::uint64_t> changesSeen_{0};
    mutable ns::Lock mutex_;
    SDPNetworkReachabilityStatus status_ KX_GUARDED_BY(mutex_) = SDPNetworkReachabilityStatus::Unknown;
    StatusBlock statusBlock_ KX_GUARDED_BY(mutex_);
};
