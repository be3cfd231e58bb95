// QVmsSDK: the one door into the channel SDK, called by the aggregator's channel adapter on the main
// thread. It starts the SDK, opens the login window and the cashier, forwards logouts and role
// reports to the channel server, and routes the application's return URLs and orientation question.
// Results come back through the caller's closures, on the main thread, with integer codes.
#pragma once

#include <functional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/network/URL.h"

namespace ui {
class Application;
class Window;
}  // namespace ui

class QVmsSDK {
public:
    // (login time, user name, sign, real-name state)
    using LoginSuccess = std::function<void(const std::string& loginTime, const std::string& userName,
                                            const std::string& sign, const std::string& rzStatus)>;
    // (code, message): -9 the player logged out from the user centre, -10 the SDK must be updated.
    using LoginFailure = std::function<void(long code, const std::string& message)>;
    // (message, amount)
    using PaySuccess = std::function<void(const ns::Value& status, const ns::Value& amount)>;
    // (message, code, amount)
    using PayFailure = std::function<void(const std::string& message, long code, const std::string& amount)>;
    // 1 accepted, 0 failed, 2 a role field was empty.
    using RoleResult = std::function<void(long result)>;

    static constexpr long kUpdateRequiredCode = -10;
    // Answered while the login window or the cashier cannot be opened in this build.
    static constexpr long kScreenUnavailableCode = -20;

    // Installs the URL cache and asks for the SDK information (the update check). Refuses, with the
    // reason in the log, when the bundle's settings lack what the SDK's requests need (false).
    static bool didFinishLaunching();
    static void loadLoginViewResultSuccess(LoginSuccess success, LoginFailure failed);
    // Logs the player out: the server is told, the login style becomes 2 and the stored password and
    // login token are forgotten.
    static void LoginOut();
    // Role report; the closure is called exactly once.
    static void SetUserInfoDataWithRoleId(const std::string& roleId, const std::string& roleName,
                                          const std::string& roleLevel, const std::string& zoneId,
                                          const std::string& zoneName, const std::string& attach,
                                          RoleResult block);
    // Opens the cashier for the amount (decimal text); `attach` is the caller's order id.
    static void loadToPayVCWithroleid(const std::string& roleid, const std::string& money,
                                      const std::string& serverid, const std::string& productName,
                                      const std::string& productDesc, const std::string& attach,
                                      PaySuccess success, PayFailure faild);

    // Return URLs of scheme "TolvekZorAreScheme<game id>": host "safepay" (a wallet payment's result)
    // and hosts containing "TOV_RARAR" (a login handed back by the box application); the three forms
    // behave alike.
    static void application_handleOpenURL(ui::Application& application, const ns::URL& url);
    static void application_openURL_sourceApplication_annotation(ui::Application& application,
                                                                 const ns::URL& url,
                                                                 const std::string& sourceApplication,
                                                                 const ns::Value& annotation);
    static void application_openURL_options(ui::Application& application, const ns::URL& url,
                                            const ns::Dictionary& options);
    // 26 portrait and landscape, 2 portrait only, 24 otherwise, from the Info dictionary's
    // "UISupportedInterfaceOrientations".
    static unsigned application_supportedInterfaceOrientationsForWindow(ui::Application& application,
                                                                        ui::Window* window);

    QVmsSDK() = delete;

private:
    static void handleReturnURL(const ns::URL& url);
};
