// SDKCooperater: the aggregator's state, its start-up sequence, and the bridge from the channel
// adapter's kVoraQC notifications to the game's kVoraQP ones, which verifies every channel login
// with the aggregator's server on the way.
#pragma once

#include <memory>
#include <string>

#include "aggregator/core/DARIRedudERIInitConfigure.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Value.h"

namespace ns {
struct Notification;
}
namespace ui {
class Application;
class Window;
}  // namespace ui

class SDKCooperater {
public:
    static SDKCooperater& shareCooperater();

    // Runs the start-up sequence once the network watch reports the network and the facade has
    // been configured; it runs once per process, and calls before that do nothing.
    void beginRararSDKInit();

    // Observes the channel adapter's notifications (once).
    void addPlatformNotifications();
    void channelPlatformInitResult(const ns::Notification& notification);
    // A channel login is verified with the server; only a verified one reaches the game as a
    // success, anything else as error -3 (or the channel's mapped code when the channel failed).
    void channelPlatformLoginResult(const ns::Notification& notification);
    void channelPlatformLogoutResult(const ns::Notification& notification);
    void channelPlatformRealAuthResult(const ns::Notification& notification);
    void channelPlatformPayResult(const ns::Notification& notification);
    void channelPlatformLeavedResult(const ns::Notification& notification);
    void channelPlatformPauseOverResult(const ns::Notification& notification);

    // Channel code to game-facing code: 0→0, -3→-2, -4→-10, -20→-20, -21→-301, -22→-302, else -1.
    int errorCode(int channelCode) const;
    // The window aggregator alerts are presented on: the key window, the delegate's window, the last
    // normal-level window, or none.
    std::shared_ptr<ui::Window> baseGetCurrentShowWindow() const;
    // The adapter's payment parameters, "" when it has none.
    std::string getPaayParams() const;

    bool isCheckLogining = false;  // a login verification request is outstanding
    bool isLogout = false;
    bool rararOnlyFlag = false;
    bool isCallLogin = false;    // the game asked for a login before the channel started
    bool isInitSuccess = false;  // the channel adapter started
    bool hasCallInit = false;    // the facade has been configured
    bool stopCreateRole = false;
    bool isloginDisabled = false;  // the server refused the device; never cleared
    bool initing = false;          // the start-up sequence has begun
    bool hasAddNotify = false;
    std::shared_ptr<DARIRedudERIInitConfigure> platformCfg;
    ns::Value channelCfg;  // the channel configuration in force; nil until the sequence begins
    std::string lastUserToken;
    std::string rararOnlyName;
    ui::Application* application = nullptr;  // the application the facade was configured with
    ns::Value launchOptions;
    ns::Dictionary paramsDic;  // entries of the channel configuration file
    std::string stopCreateTime;

private:
    friend class kx::NoDestructor<SDKCooperater>;  // the process-wide instance
    SDKCooperater() = default;
    void loginVerified(const ns::Value& reply, const ns::Dictionary& channelInfo);
};

// The channel configuration as the first element of a hook array: null while none is in force, so
// that every later element keeps its position.
ns::Value hookConfig();

// Shows the server's or the aggregator's notice ("提示", one button "确定" that does nothing more) on
// the root view controller of the aggregator's window, on systems of version 8.0 or later.
void presentAggregatorNotice(const std::string& message);
