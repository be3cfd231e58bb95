// ChannelAdapter: what the aggregator asks of the adapter of the one channel SDK of the build. The
// operations every adapter has are pure; the others are optional, and the aggregator asks
// respondsTo(selector) before it calls one ("showToolBar:", "applicationDidBecomeActive:", ...), so
// that an adapter that lacks an operation answers the aggregator's "not offered" codes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "aggregator/channel/VORARararRoleInfo.h"
#include "aggregator/core/DARIRedudERIShareInfo.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace ns {
class URL;
}
namespace ui {
class Application;
class Window;
}  // namespace ui

class ChannelAdapter {
public:
    virtual ~ChannelAdapter() = default;

    virtual bool respondsTo(std::string_view selector) const = 0;

    // Every adapter.
    virtual int initWithDictionary_application_didFinishLaunchingWithOptions(
        const ns::Dictionary& config, ui::Application* application, const ns::Value& launchOptions) = 0;
    virtual std::string channelCode() = 0;
    virtual std::string channelName() = 0;
    virtual std::string channelVersion() = 0;
    virtual std::string frameworkVersion() = 0;
    virtual int login() = 0;
    virtual int logout() = 0;
    virtual std::string userId() = 0;
    virtual std::string userNick() = 0;
    virtual std::string sessionId() = 0;
    virtual void updateUserId(const ns::Value& userId) = 0;
    virtual void updateUserNick(const ns::Value& userNick) = 0;
    virtual void updateUserDict(const ns::Dictionary& user) = 0;
    virtual void updatePayDict(const ns::Dictionary& pay) = 0;
    virtual int buyOrderId(const std::string& orderId, const std::shared_ptr<VORARararProductInfo>& product,
                           const std::shared_ptr<VORARararRoleInfo>& role) = 0;

    // Optional: called only when respondsTo answers YES for the selector in the comment.
    virtual ns::Dictionary realNameInfo() { return {}; }           // "realNameInfo"
    virtual int realAuth() { return 0; }                           // "realAuth"
    virtual int userType() { return 0; }                           // "userType"
    virtual ns::Dictionary userExtInfo() { return {}; }            // "userExtInfo"
    virtual std::string cpsChannelId() { return ""; }              // "cpsChannelId"
    virtual std::string getPaayParams() { return ""; }             // "getPaayParams"
    virtual int showToolBar(int /*place*/) { return 0; }           // "showToolBar:"
    virtual int hideToolBar() { return 0; }                        // "hideToolBar"
    virtual void setAutoRotation(bool /*autoRotation*/) {}         // "setAutoRotation:"
    virtual void Getlocalized(const std::string& /*language*/) {}  // "Getlocalized:"
    virtual void updateRoleInfoWith(const std::shared_ptr<VORARararRoleInfo>& /*role*/) {
    }  // "updateRoleInfoWith:"
    // "updateRoleInfoWith:isCreate:"
    virtual void updateRoleInfoWith_isCreate(const std::shared_ptr<VORARararRoleInfo>& /*role*/,
                                             bool /*create*/) {}
    virtual int enterUserCenter() { return 0; }             // "enterUserCenter"
    virtual int enterBBS() { return 0; }                    // "enterBBS"
    virtual int enterCustomerServiceCenter() { return 0; }  // "enterCustomerServiceCenter"
    virtual int pause() { return 0; }                       // "pause"
    virtual int callSDKShare(const std::shared_ptr<DARIRedudERIShareInfo>& /*share*/) {
        return 0;
    }  // "callSDKShare:"
    virtual int callFunction_args(int /*type*/, const ns::Array& /*args*/) {
        return 0;
    }  // "callFunction:args:"

    // Application callbacks, by the platform's selector names.
    virtual int openURL_application(const ns::URL& /*url*/, ui::Application* /*application*/) { return 0; }
    virtual int openURL_sourceApplication_application_annotation(const ns::URL& /*url*/,
                                                                 const std::string& /*sourceApplication*/,
                                                                 ui::Application* /*application*/,
                                                                 const ns::Value& /*annotation*/) {
        return 0;
    }
    virtual int openURL_application_options(const ns::URL& /*url*/, ui::Application* /*application*/,
                                            const ns::Dictionary& /*options*/) {
        return 0;
    }
    virtual int application_didRegisterForRemoteNotificationsWithDeviceToken(ui::Application* /*application*/,
                                                                             const ns::Data& /*token*/) {
        return 0;
    }
    virtual int application_didFailToRegisterForRemoteNotificationsWithError(ui::Application* /*application*/,
                                                                             const ns::Error& /*error*/) {
        return 0;
    }
    virtual int application_didReceiveRemoteNotification(ui::Application* /*application*/,
                                                         const ns::Dictionary& /*userInfo*/) {
        return 0;
    }
    virtual int applicationWillResignActive(ui::Application* /*application*/) { return 0; }
    virtual int applicationDidEnterBackground(ui::Application* /*application*/) { return 0; }
    virtual int applicationWillEnterForeground(ui::Application* /*application*/) { return 0; }
    virtual int applicationDidBecomeActive(ui::Application* /*application*/) { return 0; }
    virtual int applicationWillTerminate(ui::Application* /*application*/) { return 0; }
    virtual bool application_continueUserActivity_restorationHandler(
        ui::Application* /*application*/, const ns::Value& /*userActivity*/,
        const std::function<void(const ns::Array&)>& /*restorationHandler*/) {
        return true;
    }
    virtual unsigned long application_supportedInterfaceOrientationsForWindow(
        ui::Application* /*application*/, ui::Window* /*window*/) {
        return 0;
    }
};

// Calls an optional operation of the adapter: 0 when it answered 0, -1 when it answered anything
// else, -100 when there is no adapter or it lacks the operation.
template <class F>
int callIfOffered(const std::shared_ptr<ChannelAdapter>& adapter, std::string_view selector, F&& call) {
    if (!adapter || !adapter->respondsTo(selector)) return -100;
    return call(*adapter) == 0 ? 0 : -1;
}

// The adapter the aggregator drives. The channel adapter of the build installs itself here when it
// starts; until one is installed, every adapter operation counts as not offered.
std::shared_ptr<ChannelAdapter> channelAdapter();
void setChannelAdapter(std::shared_ptr<ChannelAdapter> adapter);
