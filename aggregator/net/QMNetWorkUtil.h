// QMNetWorkUtil: the aggregator's network watch. Started before the application's main loop, it
// resumes the aggregator's start-up as soon as the device is online: once at launch when the network
// is up, else on the first change that finds a reachable target. Later changes call nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "aggregator/net/RararSDKReachability.h"
#include "platform/runloop/NotificationCenter.h"

class QMNetWorkUtil : public std::enable_shared_from_this<QMNetWorkUtil> {
public:
    // The watch of the process, which resumes SDKCooperater's start-up.
    static QMNetWorkUtil& sharedInstance();
    // The class initialiser: the shared watch starts its notifier.
    static void load();

    // A watch that calls `networkCameUp` when it finds the network.
    static std::shared_ptr<QMNetWorkUtil> create(std::function<void()> networkCameUp);

    void startNetworkNotifier();
    // "" when online; "当前无网络连接" when not (and the internet notifier starts).
    std::string getNetworkType();
    void networkStateChange(const ns::Notification& notification);
    bool networkAvialable() const { return hasNetwork; }
    // The internet connection's status: 0 none, 1 cellular, 2 Wi-Fi.
    int networkType();
    bool corvexnetHostAvailable();

    bool hasNetwork = false;
    std::shared_ptr<RararSDKReachability> wanReach;
    std::shared_ptr<RararSDKReachability> hostReachability;

private:
    explicit QMNetWorkUtil(std::function<void()> networkCameUp);
    std::function<void()> networkCameUp_;
};
