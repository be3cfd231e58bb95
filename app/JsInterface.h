// JsInterface: the two-way bridge between the game page and the shell. The page posts eleven named
// script messages, which become calls on SdkInterface or small local actions; the shell answers
// through the page's global callback functions. It also owns the keep-out overlay that covers the
// page while a payment runs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runloop/Timer.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/webkit/WebView.h"

class JsInterface : public wk::ScriptMessageHandler, public std::enable_shared_from_this<JsInterface> {
public:
    // Set by KxdlSdk.
    std::shared_ptr<ui::ActivityIndicatorView> indicator;
    std::shared_ptr<ui::ImageView> splash;
    std::shared_ptr<wk::WebView> wkWebView;
    std::shared_ptr<ui::Button> keepout;
    // What the page's "setAccount" last announced.
    ns::Value account;
    // The overlay's auto-hide timer, while it is shown.
    std::shared_ptr<ns::Timer> timer;

    // Auto-hide of the overlay, in seconds after it was last shown.
    static constexpr double kKeepoutSeconds = 10.0;

    // A configuration whose user content controller has this bridge under every message name.
    std::shared_ptr<wk::WebViewConfiguration> intiJs();
    // "log", "pay", "exit", "login", "logout", "setAccount", "jsLoadFinish", "viewLoadFinish",
    // "checkAccount", "reportRoleData", "getSdkChannel".
    static std::vector<std::string> getJsFuncs();

    // Page to native. Messages from frames other than the main frame are logged and dropped.
    void userContentController(wk::UserContentController& controller,
                               const wk::ScriptMessage& message) override;
    void call(const wk::ScriptMessage& message);

    void log(const ns::Value& body);
    void pay(const ns::Value& body);
    void exit(const ns::Value& body);
    void login(const ns::Value& body);
    void logout(const ns::Value& body);
    void setAccount(const ns::Value& body);
    void jsLoadFinish(const ns::Value& body);
    void viewLoadFinish(const ns::Value& body);
    void checkAccount(const ns::Value& body);
    void reportRoleData(const ns::Value& body);
    void getSdkChannel(const ns::Value& body);

    // Native to page: each calls its page function with the text.
    void kxLoginSuccess(const std::optional<std::string>& info);
    void kxLoginFailed(const std::optional<std::string>& info);
    void kxLogout(const std::optional<std::string>& info);
    void kxSwitchAccountSuccess(const std::optional<std::string>& info);
    void kxSwitchAccountFailed(const std::optional<std::string>& info);
    void kxSwitchAccountCancel(const std::optional<std::string>& info);
    // These three also hide the overlay.
    void kxPaySuccess(const std::optional<std::string>& info);
    void kxPayFailed(const std::optional<std::string>& info);
    void kxPayCancel(const std::optional<std::string>& info);
    void kxBackPressed(const std::optional<std::string>& info);
    void kxReportInfoFinish(const std::optional<std::string>& info);

    // Runs `function('<text>')` in the page: the text as an escaped literal, a missing text as
    // "(null)". The script is logged, tokens masked, and evaluated later on the main queue.
    void callJs_info(const std::string& function, const std::optional<std::string>& info);
    void callJs_info_force(const std::string& function, const std::optional<std::string>& info, bool force);
    void callJs(const std::string& script);
    void callJs_force(const std::string& script, bool force);
    // The script a page callback runs.
    static std::string scriptFor(const std::string& function, const std::optional<std::string>& info);

    // The overlay, on the main queue: shown with a fresh auto-hide timer, or hidden.
    void setKeeoout(bool hidden);
    void hideKeepout();

private:
    // Tells the page how a payment ended and takes the overlay down.
    void payEnded(const std::string& function, const std::optional<std::string>& info);
    void evaluate(const std::string& script, const std::string& logged);
};
