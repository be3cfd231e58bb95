// sc::NetworkReachability: whether a host name or an address can be reached and over which kind
// of link, with the platform's flag bits; synchronous reads from the machine's interfaces, change
// callbacks on a run loop or a dispatch queue, and the fake network state that tests drive.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Mutex.h"
#include "platform/dispatch/Queue.h"
#include "platform/runloop/RunLoop.h"

namespace sc {

using NetworkReachabilityFlags = std::uint32_t;

inline constexpr NetworkReachabilityFlags kSCNetworkReachabilityFlagsTransientConnection = 1u << 0;
inline constexpr NetworkReachabilityFlags kSCNetworkReachabilityFlagsReachable = 1u << 1;
inline constexpr NetworkReachabilityFlags kSCNetworkReachabilityFlagsConnectionRequired = 1u << 2;
inline constexpr NetworkReachabilityFlags kSCNetworkReachabilityFlagsConnectionOnTraffic = 1u << 3;
inline constexpr NetworkReachabilityFlags kSCNetworkReachabilityFlagsInterventionRequired = 1u << 4;
inline constexpr NetworkReachabilityFlags kSCNetworkReachabilityFlagsConnectionOnDemand = 1u << 5;
inline constexpr NetworkReachabilityFlags kSCNetworkReachabilityFlagsIsLocalAddress = 1u << 16;
inline constexpr NetworkReachabilityFlags kSCNetworkReachabilityFlagsIsDirect = 1u << 17;
inline constexpr NetworkReachabilityFlags kSCNetworkReachabilityFlagsIsWWAN = 1u << 18;
inline constexpr NetworkReachabilityFlags kSCNetworkReachabilityFlagsConnectionAutomatic =
    kSCNetworkReachabilityFlagsConnectionOnTraffic;

class NetworkReachability : public std::enable_shared_from_this<NetworkReachability> {
public:
    using Callback = std::function<void(NetworkReachability& target, NetworkReachabilityFlags flags)>;

    // Absent for an empty name or one the fake network refuses.
    static std::shared_ptr<NetworkReachability> createWithName(std::string_view nodename);
    // An IPv4 (length 16) or IPv6 (length 28) socket address; absent for anything else.
    static std::shared_ptr<NetworkReachability> createWithAddress(const sockaddr* address);
    ~NetworkReachability();

    // false when the flags cannot be read.
    bool getFlags(NetworkReachabilityFlags& flags) const;

    // The callback runs, with the new flags, where the target is scheduled, each time its flags
    // change. An empty callback removes it.
    bool setCallback(Callback callback);
    bool scheduleWithRunLoop(ns::RunLoop& runLoop, const std::string& mode);
    bool unscheduleFromRunLoop(ns::RunLoop& runLoop, const std::string& mode);
    // A null queue stops the callbacks on a queue.
    bool setDispatchQueue(std::shared_ptr<dispatch::Queue> queue);

    const std::optional<std::string>& name() const { return name_; }

    // Reads every scheduled target's flags again and calls back those whose flags changed.
    static void notifyChanges();

private:
    struct Private {};

public:
    explicit NetworkReachability(Private) {}

private:
    bool scheduledLocked() const KX_REQUIRES(mutex_) { return !loops_.empty() || queue_; }
    void registerIfScheduled();
    void check();  // compares with the last flags seen and calls back on a change

    mutable ns::Lock mutex_;
    std::optional<std::string> name_;
    sockaddr_storage address_{};  // the name and the address are set at creation only
    bool hasAddress_ = false;
    Callback callback_ KX_GUARDED_BY(mutex_);
    std::vector<std::pair<std::shared_ptr<ns::RunLoop>, std::string>> loops_ KX_GUARDED_BY(mutex_);
    std::shared_ptr<dispatch::Queue> queue_ KX_GUARDED_BY(mutex_);
    std::optional<NetworkReachabilityFlags> last_ KX_GUARDED_BY(mutex_);
};

// The network state tests drive. While it is on, every target reads the fake flags (per host when
// set for a name), loopback targets excepted, and a network without the reachable flag fails URL
// loads with NSURLErrorNotConnectedToInternet. Each change calls back the scheduled targets whose
// flags changed.
namespace FakeNetwork {
void down();
void upOverWiFi();    // reachable
void upOverMobile();  // reachable over the mobile network (is-WWAN)
void setFlags(NetworkReachabilityFlags flags);
void setFlagsForHost(const std::string& host, NetworkReachabilityFlags flags);
void setFlagsUnreadable(bool unreadable);
void refuseCreation(const std::string& host);  // createWithName answers nothing for it
bool isActive();
// Back to the machine's real interfaces.
void reset();
}  // namespace FakeNetwork

}  // namespace sc
