/*
 * Implements the script-message bridge. intiJs registers this object under each name from
 * getJsFuncs, and messages from the main frame are matched by name to a member that logs, stores a
 * value, or queues a SdkInterface call on the main queue. The kx methods turn native results into
 * page callbacks through evaluate, which logs a masked copy and later runs the real script.
 * Starting a payment shows the keep-out overlay with an auto-hide timer, and every payment result
 * hides it again.
 */
#include "app/JsInterface.h"

#include "app/Redact.h"
#include "app/ScriptString.h"
#include "app/SdkInterface.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Log.h"
#include "platform/runloop/RunLoop.h"
#include "platform/text/Format.h"

namespace {

// Posts asynchronously, so the work always runs after the caller returns, even when the caller is
// already on the main queue.
void onMainLater(std::function<void()> work) {
    dispatch::Queue::main()->async(std::move(work));
}

}  // namespace

std::shared_ptr<wk::WebViewConfiguration> JsInterface::intiJs() {
    auto configuration = std::make_shared<wk::WebViewConfiguration>();
    configuration->userContentController = std::make_shared<wk::UserContentController>();
    // shared_from_this needs this object to be owned by a shared_ptr already; calling intiJs on an
    // instance not held that way throws std::bad_weak_ptr.
    for (const std::string& name : getJsFuncs())
        configuration->userContentController->addScriptMessageHandler(shared_from_this(), name);
    return configuration;
}

// Must match the table in call: a name found only here is registered but ignored, and a name found
// only in the table never arrives.
std::vector<std::string> JsInterface::getJsFuncs() {
    return {"log",          "pay",          "exit",           "login",        "logout",
            "setAccount",   "jsLoadFinish", "viewLoadFinish", "checkAccount", "reportRoleData",
            "getSdkChannel"};
}

void JsInterface::userContentController(wk::UserContentController&, const wk::ScriptMessage& message) {
    if (!message.frameInfo.mainFrame) {
        // Only the game page itself may ask for logins and payments.
        ns::Log(
            ns::format("KxGame: dropped message %@ from a frame that is not the main frame", message.name));
        return;
    }
    call(message);
}

void JsInterface::call(const wk::ScriptMessage& message) {
    using Operation = void (JsInterface::*)(const ns::Value&);
    static const std::pair<const char*, Operation> operations[] = {
        {"log", &JsInterface::log},
        {"pay", &JsInterface::pay},
        {"exit", &JsInterface::exit},
        {"login", &JsInterface::login},
        {"logout", &JsInterface::logout},
        {"setAccount", &JsInterface::setAccount},
        {"jsLoadFinish", &JsInterface::jsLoadFinish},
        {"viewLoadFinish", &JsInterface::viewLoadFinish},
        {"checkAccount", &JsInterface::checkAccount},
        {"reportRoleData", &JsInterface::reportRoleData},
        {"getSdkChannel", &JsInterface::getSdkChannel},
    };
    // A linear search over the eleven entries; an unknown name falls through with nothing logged.
    for (const auto& [name, operation] : operations) {
        if (message.name == name) {
            (this->*operation)(message.body);
            return;
        }
    }
}

void JsInterface::log(const ns::Value& body) {
    ns::Log(ns::format("KxGame: JSLOG: %@", body));
}

void JsInterface::pay(const ns::Value& body) {
    // The overlay block is queued before the payment block, so on the serial main queue the page
    // is covered before SdkInterface::pay runs.
    setKeeoout(false);
    onMainLater([body] { SdkInterface::pay(body); });
}

void JsInterface::exit(const ns::Value& body) {
    ns::Log(ns::format("KxGame: exit: %@", body));
    onMainLater([] { SdkInterface::exit(); });
}

void JsInterface::login(const ns::Value& body) {
    ns::Log(ns::format("KxGame: JsInterface: login: %@", body));
    onMainLater([] { SdkInterface::login(); });
}

void JsInterface::logout(const ns::Value& body) {
    ns::Log(ns::format("KxGame: logout: %@", body));
    onMainLater([] { SdkInterface::logout(); });
}

void JsInterface::setAccount(const ns::Value& body) {
    ns::Log(ns::format("KxGame: setAccount: %@", body));
    // Kept only so that checkAccount can log it next to its own message.
    account = body;
}

void JsInterface::jsLoadFinish(const ns::Value& body) {
    ns::Log(ns::format("KxGame: jsLoadFinish: %@", body));
    // Either load message hides the splash, so whichever arrives first takes it down.
    if (splash) splash->setHidden(true);
}

void JsInterface::viewLoadFinish(const ns::Value& body) {
    ns::Log(ns::format("KxGame: viewLoadFinish: %@", body));
    if (splash) splash->setHidden(true);
}

void JsInterface::checkAccount(const ns::Value& body) {
    ns::Log(ns::format("KxGame: checkAccount: %@, %@", body, account));
}

void JsInterface::reportRoleData(const ns::Value& body) {
    onMainLater([body] { SdkInterface::report(body); });
}

// Unlike the forwarding handlers, this one calls SdkInterface right away on the calling thread,
// and its answer is discarded.
void JsInterface::getSdkChannel(const ns::Value&) {
    SdkInterface::getSdkChannel();
}

void JsInterface::kxLoginSuccess(const std::optional<std::string>& info) {
    callJs_info("onLoginSuccess", info);
}
void JsInterface::kxLoginFailed(const std::optional<std::string>& info) {
    callJs_info("onLoginFailed", info);
}
void JsInterface::kxLogout(const std::optional<std::string>& info) {
    callJs_info("onLogout", info);
}
void JsInterface::kxSwitchAccountSuccess(const std::optional<std::string>& info) {
    callJs_info("onSwitchAccountSuccess", info);
}
void JsInterface::kxSwitchAccountFailed(const std::optional<std::string>& info) {
    callJs_info("onSwitchAccountFailed", info);
}
void JsInterface::kxSwitchAccountCancel(const std::optional<std::string>& info) {
    callJs_info("onSwitchAccountCancel", info);
}

void JsInterface::kxPaySuccess(const std::optional<std::string>& info) {
    payEnded("onPaySuccess", info);
}
void JsInterface::kxPayFailed(const std::optional<std::string>& info) {
    payEnded("onPayFailed", info);
}
void JsInterface::kxPayCancel(const std::optional<std::string>& info) {
    payEnded("onPayCancel", info);
}

// The page callback is queued before the overlay is hidden, so the page hears the result first.
void JsInterface::payEnded(const std::string& function, const std::optional<std::string>& info) {
    callJs_info(function, info);
    setKeeoout(true);
}

void JsInterface::kxBackPressed(const std::optional<std::string>& info) {
    callJs_info("onBackPressed", info);
}
void JsInterface::kxReportInfoFinish(const std::optional<std::string>& info) {
    callJs_info("onReportInfoFinish", info);
}

std::string JsInterface::scriptFor(const std::string& function, const std::optional<std::string>& info) {
    // For example, "onLogout" with the text abc gives onLogout('abc') after escaping; a missing
    // text gives onLogout('(null)'), which is a quoted string rather than JavaScript null.
    return ns::format("%@('%@')", function, info ? ScriptString::escaped(*info) : std::string("(null)"));
}

void JsInterface::callJs_info(const std::string& function, const std::optional<std::string>& info) {
    callJs_info_force(function, info, false);
}

void JsInterface::callJs_info_force(const std::string& function, const std::optional<std::string>& info,
                                    bool) {
    // Two scripts are built: the real one to run, and one with Redact::json applied that is used
    // only for the log; the force flag is ignored.
    const std::optional<std::string> masked = info ? std::optional(Redact::json(*info)) : std::nullopt;
    evaluate(scriptFor(function, info), scriptFor(function, masked));
}

void JsInterface::callJs(const std::string& script) {
    callJs_force(script, false);
}

// Scripts given whole are logged as they are, without masking.
void JsInterface::callJs_force(const std::string& script, bool) {
    evaluate(script, script);
}

void JsInterface::evaluate(const std::string& script, const std::string& logged) {
    ns::Log(ns::format("JsInterface: callJs = %@", logged));
    // The weak capture keeps a queued script from keeping the bridge alive; if the bridge is gone
    // or wkWebView was never set, the script is silently dropped.
    std::weak_ptr<JsInterface> weak = weak_from_this();
    onMainLater([weak, script] {
        std::shared_ptr<JsInterface> self = weak.lock();
        if (self && self->wkWebView) self->wkWebView->evaluateJavaScript(script);
    });
}

void JsInterface::setKeeoout(bool hidden) {
    std::weak_ptr<JsInterface> weak = weak_from_this();
    onMainLater([weak, hidden] {
        std::shared_ptr<JsInterface> self = weak.lock();
        if (!self) return;
        // Any running timer is cancelled first, so showing twice restarts the 10-second count
        // instead of adding a second timer, and hiding leaves no timer behind.
        if (self->timer) {
            self->timer->invalidate();
            self->timer.reset();
        }
        if (!hidden) {
            // Common modes let the timer fire while the main loop is in another common mode, not
            // only the default one.
            self->timer =
                ns::Timer::timerWithTimeInterval(kKeepoutSeconds, self, &JsInterface::hideKeepout, {}, true);
            ns::RunLoop::mainLoop().addTimer(self->timer, ns::RunLoopCommonModes);
        }
        // Views that were never set are skipped, so the overlay logic works before KxdlSdk has
        // filled them in.
        if (self->keepout) self->keepout->setHidden(hidden);
        if (self->indicator) {
            if (hidden) {
                self->indicator->stopAnimating();
            } else {
                self->indicator->startAnimating();
            }
        }
    });
}

// The timer's target; the hide it queues also cancels this timer, so each show ends in one hide.
void JsInterface::hideKeepout() {
    setKeeoout(true);
}
