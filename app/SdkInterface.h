// SdkInterface: the shell's facade between the game page and the aggregator. It holds the
// aggregator's start until the network is reachable, turns the page's login, logout, payment and
// role-report requests into aggregator calls, asks the game's web server to accept each login and
// to create each order, and answers the page through JsInterface. Class operations only; its state
// lives on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/text/Format.h"

namespace ns {
class URL;
}
class JsInterface;
class DARIRedudERIGameRoleInfo;
namespace ui {
class Application;
class ViewController;
class Window;
}  // namespace ui

class SdkInterface {
public:
    // Logging through KxLog, prefixed "SdkInterface: ". Texts from outside are passed as arguments of
    // a format, never as the format.
    template <class... Args>
    static std::string fstr(std::string_view format, const Args&... args) {
        return ns::format(format, args...);
    }
    static void loge(const std::string& text);
    static void loge_err(const std::string& text, const std::optional<ns::Error>& err);
    // The same with KxLog switched on for this one message.
    static void error(const std::string& text);
    static void error_err(const std::string& text, const std::optional<ns::Error>& err);

    static void setJsInterface(std::shared_ptr<JsInterface> jsInterface);
    static std::shared_ptr<JsInterface> getJsInterface();

    // Start-up.
    static void application_didFinishLaunchingWithOptions(ui::Application* application,
                                                          const ns::Value& options);
    static void initKxSdk(const std::shared_ptr<ui::ViewController>& controller);
    static void initGame(const std::shared_ptr<ui::ViewController>& controller);
    static void initSdk(const std::shared_ptr<ui::ViewController>& controller);
    static void asynConfig();
    static void asynConfig(const std::string& function);
    static void requestConfig(const std::optional<std::string>& function);
    static std::optional<std::string> configText();
    // The web view host found the network and requests the game: starts the aggregator once.
    static void canInitSdk();
    static void initSdk_didFinishLaunchingWithOptions(ui::Application* application, const ns::Value& options);
    static void voraQpInit_didFinishLaunchingWithOptions(ui::Application* application,
                                                         const ns::Value& options);
    static void voraQpInitResult(const ns::Notification& notification);

    // Login and logout.
    static void login();
    static void sdkLogin();
    static void voraQpLoginResult(const ns::Notification& notification);
    static void checkLogin(const std::string& token, const std::string& uid, const std::string& channel);
    static void loginCall(bool ok, const std::string& msg);
    static void loginCall(bool ok, const std::string& msg, const std::optional<ns::Error>& err);
    static void logout();
    static void switchAccount();
    static void sdkLogout();
    static void sdkSwitchAccount();
    static void voraQpLogoutResult(const ns::Notification& notification);
    static void logoutCall();
    static void logoutCall(const std::string& text);

    // Payment.
    static void pay(const ns::Value& info);
    static void requestOrder(const ns::Value& info);
    static void sdkPay(const ns::Value& order, const ns::Value& info);
    static void voraQpRechargeResult(const ns::Notification& notification);
    static void payCall(bool ok);
    static void payCall(bool ok, const std::string& msg);
    static void voraQpPauseOver(const ns::Notification& notification);

    // Role reports.
    static void report(const ns::Value& info);
    static void sdkReport(const ns::Value& info);
    static void sdkReport(const ns::Value& info, bool create);
    static std::shared_ptr<DARIRedudERIGameRoleInfo> getSdkRoleInfo(const ns::Value& info);

    static std::string getSdkChannel();
    static void exit();
    static void end();

    // Application callbacks, forwarded to the aggregator whatever the start-up state.
    static void applicationWillResignActive(ui::Application* application);
    static void applicationDidEnterBackground(ui::Application* application);
    static void applicationWillEnterForeground(ui::Application* application);
    static void applicationDidBecomeActive(ui::Application* application);
    static void applicationWillTerminate(ui::Application* application);
    static void application_didRegisterForRemoteNotificationsWithDeviceToken(ui::Application* application,
                                                                             const ns::Data& deviceToken);
    static void application_didFailToRegisterForRemoteNotificationsWithError(ui::Application* application,
                                                                             const ns::Error& error);
    // YES whatever the aggregator answers.
    static bool application_continueUserActivity_restorationHandler(
        ui::Application* application, const ns::Value& userActivity,
        const std::function<void(const ns::Array&)>& restorationHandler);
    // The aggregator's mask when the channel type is 39, else portrait only (2).
    static unsigned long application_supportedInterfaceOrientationsForWindow(ui::Application* application,
                                                                             ui::Window* window);
    // URLs opened by other applications are refused and go no further.
    static bool application_handleOpenURL(ui::Application* application, const ns::URL& url);
    static bool application_openURL_options(ui::Application* application, const ns::URL& url,
                                            const ns::Dictionary& options);
    static bool application_openURL_sourceApplication_annotation(ui::Application* application,
                                                                 const ns::URL& url,
                                                                 const std::string& sourceApplication,
                                                                 const ns::Value& annotation);
    static void application_didReceiveRemoteNotification(ui::Application* application,
                                                         const ns::Dictionary& userInfo);
    static void applicationDidReceiveMemoryWarning(ui::Application* application);

    SdkInterface() = delete;

private:
    static void leave(void (*throughAggregator)());
};
