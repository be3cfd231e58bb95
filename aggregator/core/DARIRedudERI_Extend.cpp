/*
 * Forwards the facade's application, URL and push callbacks to the current channel adapter, and
 * answers which optional operations the channel supports. Most entry points log, call `forward`
 * with the adapter's selector and return whatever `callIfOffered` reports. A few also act
 * themselves: push registration stores the token and notifies plug-ins first, customer service
 * goes to a plug-in instead of the adapter, and the orientation and support queries probe the
 * adapter with `respondsTo`. The adapter is fetched again through `channelAdapter()` on every
 * call, so a replaced adapter is picked up at once.
 */
#include "aggregator/core/DARIRedudERI_Extend.h"

#include "aggregator/channel/ChannelAdapter.h"
#include "aggregator/core/AggregatorConstants.h"
#include "aggregator/core/SDKCooperater.h"
#include "aggregator/device/QMDevice.h"
#include "aggregator/plugins/PlugManager.h"
#include "platform/crypto/Base64.h"
#include "platform/foundation/Log.h"
#include "platform/text/Format.h"

namespace DARIRedudERI_Extend {

namespace {

// Takes the adapter fresh on each call and lets `callIfOffered` decide from the selector whether
// the lambda runs.
template <class F>
int forward(std::string_view selector, F&& call) {
    return callIfOffered(channelAdapter(), selector, std::forward<F>(call));
}

// A missing adapter counts as not responding, so every probe below answers false when there is no
// channel.
bool adapterResponds(std::string_view selector) {
    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    return adapter && adapter->respondsTo(selector);
}

void logCall(const char* fullName) {
    ns::Log(ns::format("QKLog:%s", fullName));
}

}  // namespace

// Result codes come straight from `forward`; the facade argument is unused.
int enterUserCenter(DARIRedudERI&) {
    ns::Log("QKLog:进入个人中心");
    return forward("enterUserCenter", [](ChannelAdapter& a) { return a.enterUserCenter(); });
}

int enterYunKeFuCenter(DARIRedudERI& self, const ns::Value& object) {
    ns::Log("QKLog:Enter YunKefu");
    // The plug-in array cannot carry nil, so a nil object is sent as the null value, keeping "1"
    // at index 0 and the object at index 1.
    self.callPlug("CustomerServiceIOS", {ns::Value("1"), object.isNil() ? ns::Value::null() : object});
    return 0;
}

int callSDKShare(DARIRedudERI&, const std::shared_ptr<DARIRedudERIShareInfo>& share) {
    // The adapter's result is dropped: the game always gets 0, whether or not the channel offers
    // sharing.
    forward("callSDKShare:", [&](ChannelAdapter& a) { return a.callSDKShare(share); });
    return 0;
}

bool application_continueUserActivity_restorationHandler(
    DARIRedudERI&, ui::Application* application, const ns::Value& userActivity,
    const std::function<void(const ns::Array&)>& handler) {
    // Answers true even when the adapter lacks the selector and the handler is never called.
    if (adapterResponds("application:continueUserActivity:restorationHandler:"))
        channelAdapter()->application_continueUserActivity_restorationHandler(application, userActivity,
                                                                              handler);
    return true;
}

int openURL_application(DARIRedudERI&, const ns::URL& url, ui::Application* application) {
    logCall("-[DARIRedudERI(Extend) openURL:application:]");
    return forward("openURL:application:",
                   [&](ChannelAdapter& a) { return a.openURL_application(url, application); });
}

int openURL_sourceApplication_application_annotation(DARIRedudERI&, const ns::URL& url,
                                                     const std::string& sourceApplication,
                                                     ui::Application* application,
                                                     const ns::Value& annotation) {
    logCall("-[DARIRedudERI(Extend) openURL:sourceApplication:application:annotation:]");
    ns::Log("QKLog:回调openURL sourceApplication app anonotation");
    return forward("openURL:sourceApplication:application:annotation:", [&](ChannelAdapter& a) {
        return a.openURL_sourceApplication_application_annotation(url, sourceApplication, application,
                                                                  annotation);
    });
}

int openURL_application_options(DARIRedudERI&, const ns::URL& url, ui::Application* application,
                                const ns::Dictionary& options) {
    ns::Log("QKLog:回调OpenURL application options");
    return forward("openURL:application:options:", [&](ChannelAdapter& a) {
        return a.openURL_application_options(url, application, options);
    });
}

int application_didRegisterForRemoteNotificationsWithDeviceToken(DARIRedudERI&, ui::Application* application,
                                                                 const ns::Data& deviceToken) {
    logCall("-[DARIRedudERI(Extend) application:didRegisterForRemoteNotificationsWithDeviceToken:]");
    // The token is stored before the plug-ins and the adapter see it, so device facts gathered
    // while they react already include it.
    QMDevice::sharedInstance().savePushToken(cc::base64Encode(deviceToken));
    // Plug-ins receive the raw token data, while the device store keeps its Base64 text.
    PlugManager::sharedInstance().registeredPushToken({hookConfig(), ns::Value(deviceToken)});
    return forward("application:didRegisterForRemoteNotificationsWithDeviceToken:", [&](ChannelAdapter& a) {
        return a.application_didRegisterForRemoteNotificationsWithDeviceToken(application, deviceToken);
    });
}

int application_didFailToRegisterForRemoteNotificationsWithError(DARIRedudERI&, ui::Application* application,
                                                                 const ns::Error& error) {
    logCall("-[DARIRedudERI(Extend) application:didFailToRegisterForRemoteNotificationsWithError:]");
    return forward("application:didFailToRegisterForRemoteNotificationsWithError:", [&](ChannelAdapter& a) {
        return a.application_didFailToRegisterForRemoteNotificationsWithError(application, error);
    });
}

int application_didReceiveRemoteNotification(DARIRedudERI&, ui::Application* application,
                                             const ns::Dictionary& userInfo) {
    logCall("-[DARIRedudERI(Extend) application:didReceiveRemoteNotification:]");
    return forward("application:didReceiveRemoteNotification:", [&](ChannelAdapter& a) {
        return a.application_didReceiveRemoteNotification(application, userInfo);
    });
}

int applicationWillResignActive(DARIRedudERI&, ui::Application* application) {
    logCall("-[DARIRedudERI(Extend) applicationWillResignActive:]");
    return forward("applicationWillResignActive:",
                   [&](ChannelAdapter& a) { return a.applicationWillResignActive(application); });
}

int applicationDidEnterBackground(DARIRedudERI&, ui::Application* application) {
    logCall("-[DARIRedudERI(Extend) applicationDidEnterBackground:]");
    return forward("applicationDidEnterBackground:",
                   [&](ChannelAdapter& a) { return a.applicationDidEnterBackground(application); });
}

int applicationWillEnterForeground(DARIRedudERI&, ui::Application* application) {
    logCall("-[DARIRedudERI(Extend) applicationWillEnterForeground:]");
    return forward("applicationWillEnterForeground:",
                   [&](ChannelAdapter& a) { return a.applicationWillEnterForeground(application); });
}

int applicationDidBecomeActive(DARIRedudERI&, ui::Application* application) {
    logCall("-[DARIRedudERI(Extend) applicationDidBecomeActive:]");
    return forward("applicationDidBecomeActive:",
                   [&](ChannelAdapter& a) { return a.applicationDidBecomeActive(application); });
}

int applicationWillTerminate(DARIRedudERI&, ui::Application* application) {
    logCall("-[DARIRedudERI(Extend) applicationWillTerminate:]");
    return forward("applicationWillTerminate:",
                   [&](ChannelAdapter& a) { return a.applicationWillTerminate(application); });
}

unsigned long application_supportedInterfaceOrientationsForWindow(DARIRedudERI&, ui::Application* application,
                                                                  ui::Window* window) {
    logCall("-[DARIRedudERI(Extend) application:supportedInterfaceOrientationsForWindow:]");
    // Used only when the adapter lacks the selector; otherwise the adapter's mask is returned as
    // it is.
    constexpr unsigned long kPortrait = 2;
    if (!adapterResponds("application:supportedInterfaceOrientationsForWindow:")) return kPortrait;
    return channelAdapter()->application_supportedInterfaceOrientationsForWindow(application, window);
}

bool isFunctionSupported(DARIRedudERI&, std::string_view selector) {
    // These selectors answer true without asking the adapter, because the aggregator handles them
    // itself.
    static const char* const always[] = {
        "channelName",
        "channelVersion",
        "channelType",
        "initWithConfig:",
        "channelAppId",
        "channelAppKey",
        "appName",
        "login",
        "logout",
        "isLogined:",
        "userId",
        "userNick",
        "updateRoleInfoWith:",
        "payOrderInfo:roleInfo:",
        "setChannelOrientation:",
    };
    for (const char* name : always)
        if (selector == name) return true;
    // The game-side name "pausedGame" is checked against the adapter's "pause" selector, so the
    // two names differ here.
    if (selector == "pausedGame") return adapterResponds("pause");
    // For these, the answer is whether the adapter implements the same selector.
    static const char* const probed[] = {
        "enterUserCenter",
        "enterBBS",
        "openURL:sourceApplication:application:annotation:",
        "openURL:sourceApplication:",
        "showToolBar:",
        "hideToolBar",
        "cpsChannelId",
    };
    for (const char* name : probed)
        if (selector == name) return adapterResponds(name);
    // Any selector in neither list, including an empty one, is reported as unsupported.
    return false;
}

bool isFunctionTypeSupported(DARIRedudERI&, int type) {
    logCall("-[DARIRedudERI(Extend) isFunctionTypeSupported:]");
    // Indexed by function type; slot 4 is null so type 4 answers false.
    static const char* const operations[] = {
        "cpsChannelId", "pause",        "enterUserCenter", "enterBBS",
        nullptr,        "showToolBar:", "hideToolBar",     "enterCustomerServiceCenter",
    };
    // Checks the bounds first, so negative or too-large types never index the array.
    if (type < 0 || type >= static_cast<int>(std::size(operations)) || !operations[type]) return false;
    return adapterResponds(operations[type]);
}

int callFunction(DARIRedudERI&, int type, const ns::Array& args) {
    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    // Both a missing adapter and an adapter without the selector give the "not offered" code.
    if (!adapter || !adapter->respondsTo("callFunction:args:")) return kRararResultNotOffered;
    return adapter->callFunction_args(type, args);
}

}  // namespace DARIRedudERI_Extend
