/*
 * Watches the internet connection and resumes start-up once it is found. create builds the watch
 * with an internet-wide reachability and a host reachability and subscribes it to
 * reachability-change notifications; startNetworkNotifier then checks once and, when offline,
 * starts the internet notifier so networkStateChange can catch the first reachable change.
 * hasNetwork is the shared flag: once set, later notifications return at once.
 */
#include "aggregator/net/QMNetWorkUtil.h"

#include "aggregator/core/SDKCooperater.h"
#include "platform/foundation/Log.h"

namespace {

// The aggregator's development API host, whose reachability the watch keeps an eye on.
constexpr const char* kDevelopmentApiHost = "dev-api.rarar.example";

}  // namespace

QMNetWorkUtil& QMNetWorkUtil::sharedInstance() {
    // Built on first use, one per process; its closure resumes SDKCooperater's start-up.
    static const std::shared_ptr<QMNetWorkUtil> instance =
        create([] { SDKCooperater::shareCooperater().beginRararSDKInit(); });
    return *instance;
}

void QMNetWorkUtil::load() {
    sharedInstance().startNetworkNotifier();
}

std::shared_ptr<QMNetWorkUtil> QMNetWorkUtil::create(std::function<void()> networkCameUp) {
    std::shared_ptr<QMNetWorkUtil> watch(new QMNetWorkUtil(std::move(networkCameUp)));
    watch->wanReach = RararSDKReachability::reachabilityForInternetConnection();
    // Registered by notification name only, so changes from both reachabilities reach
    // networkStateChange, on the main queue.
    ns::NotificationCenter::defaultCenter().addObserver(watch, &QMNetWorkUtil::networkStateChange,
                                                        kRararSDKReachabilityChangedNotification);
    watch->hostReachability = RararSDKReachability::reachabilityWithHostName(kDevelopmentApiHost);
    return watch;
}

QMNetWorkUtil::QMNetWorkUtil(std::function<void()> networkCameUp)
    : networkCameUp_(std::move(networkCameUp)) {}

void QMNetWorkUtil::startNetworkNotifier() {
    if (hostReachability) hostReachability->startNotifier();
    getNetworkType();
}

// Calls networkCameUp_ on every call that finds the network up; with a null wanReach networkType
// gives 0, so the offline branch runs and no notifier starts.
std::string QMNetWorkUtil::getNetworkType() {
    if (networkType() != RararSDKReachability::NotReachable) {
        hasNetwork = true;
        ns::Log("QKLog:nethaswork");
        networkCameUp_();
        return "";
    }
    ns::Log("QKLog:nethasnotwork");
    hasNetwork = false;
    if (wanReach) wanReach->startNotifier();
    return "当前无网络连接";
}

// The sender's own status decides, so a reachable host change sets hasNetwork just as an internet
// change does.
void QMNetWorkUtil::networkStateChange(const ns::Notification& notification) {
    if (hasNetwork) return;
    std::shared_ptr<RararSDKReachability> sender = notification.object.as<RararSDKReachability>();
    if (!sender || sender->currentReachabilityStatus() == RararSDKReachability::NotReachable) return;
    hasNetwork = true;
    if (wanReach) wanReach->stopNotifier();
    ns::Log("QKLog:nethasworkformnotify");
    networkCameUp_();
}

int QMNetWorkUtil::networkType() {
    return wanReach ? wanReach->currentReachabilityStatus() : 0;
}

bool QMNetWorkUtil::corvexnetHostAvailable() {
    return hostReachability &&
           hostReachability->currentReachabilityStatus() != RararSDKReachability::NotReachable;
}
