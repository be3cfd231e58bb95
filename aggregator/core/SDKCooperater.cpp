/*
 * Acts as the process-wide coordinator between the game, the aggregator server and the channel
 * adapter. `beginRararSDKInit` starts the server host list, device registration, plug-in hooks,
 * anti-addiction rules and the adapter's own initialisation. Channel results then arrive as
 * notifications, which `addPlatformNotifications` routes to member handlers. Those handlers pass
 * each result to the plug-ins, verify logins with the server, convert channel codes to game codes
 * and post the game-facing notifications. Shared flags on the singleton carry state between these
 * steps: `initing`, `isInitSuccess`, `isCallLogin`, `isCheckLogining` and `isLogout`.
 */
#include "aggregator/core/SDKCooperater.h"

#include <optional>
#include <string>

#include "aggregator/channel/ChannelAdapter.h"
#include "aggregator/core/AggregatorConstants.h"
#include "aggregator/core/AggregatorSystem.h"
#include "aggregator/core/DARIRedudERI.h"
#include "aggregator/net/AggregatorServerClient.h"
#include "aggregator/net/QMNetWorkUtil.h"
#include "aggregator/plugins/AlertTool.h"
#include "aggregator/plugins/PlugManager.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Log.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runtime/Class.h"
#include "platform/storage/UserDefaults.h"
#include "platform/text/Format.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace {

// Preferences hold no null: a rules answer's JSON nulls are left out rather than refused.
ns::Value withoutNulls(const ns::Value& value) {
    // Recurses into nested containers, so a null deep inside the rules is dropped as well. For
    // example, {"a":null,"b":[1,null]} becomes {"b":[1]}.
    if (value.isDictionary()) {
        ns::Dictionary out;
        for (const auto& [key, item] : value.dictionary())
            if (!item.isNull()) out.set(key, withoutNulls(item));
        return ns::Value(std::move(out));
    }
    if (value.isArray()) {
        ns::Array out;
        for (const ns::Value& item : value.array())
            if (!item.isNull()) out.push_back(withoutNulls(item));
        return ns::Value(std::move(out));
    }
    return value;
}

// The application in a hook array: shared by identity, as the platform's object is.
ns::Value applicationValue(ui::Application* application) {
    // The aliasing constructor with an empty owner gives a pointer that shares no ownership, so
    // the hook array refers to the application without controlling its lifetime.
    return ns::Value(std::shared_ptr<ns::Object>(
        rt::Instance::share(std::shared_ptr<ui::Application>(std::shared_ptr<void>(), application))));
}

void registrationReplied(const ns::Value& reply) {
    const ns::Value& error = reply["error"];
    // Only error id 30001, compared as text, disables login and shows the server's message; any
    // other reply is ignored here.
    if (error["id"].description() != "30001") return;
    SDKCooperater::shareCooperater().isloginDisabled = true;
    presentAggregatorNotice(error["message"].description());
}

// An error id "answers an integer value" as a number or as the decimal text of one ("10003"): a
// server that sends its ids as text is read like one that sends numbers.
std::optional<long long> integerId(const ns::Value& id) {
    if (id.isNumber()) return id.longLongValue();
    if (!id.isString()) return std::nullopt;
    const std::string& text = id.string();
    // A leading "-" is allowed and skipped before the digit check.
    const std::size_t digits = text.starts_with('-') ? 1 : 0;
    // The text is rejected when it is empty, is a bare "-", or contains a non-digit: "" and "1a"
    // give nullopt, while "-12" gives -12.
    if (text.size() == digits || text.find_first_not_of("0123456789", digits) != std::string::npos)
        return std::nullopt;
    return id.longLongValue();
}

void post(const char* name, ns::Dictionary userInfo) {
    ns::NotificationCenter::defaultCenter().postNotificationName(name, nullptr, std::move(userInfo));
}

// Tokens and session ids never reach the log: only their length does.
ns::Value redacted(const ns::Value& value) {
    // Matched by exact key, at any depth of nesting.
    static constexpr std::string_view secrets[] = {"sessionId", "token", "user_token", "session_id"};
    if (value.isDictionary()) {
        ns::Dictionary out;
        for (const auto& [key, item] : value.dictionary()) {
            bool secret = false;
            for (std::string_view name : secrets) secret = secret || key == name;
            // A secret value is replaced and not searched further; for example, token "abcdef"
            // logs as "<6 chars>".
            out.set(key, secret ? ns::Value(ns::format("<%lu chars>",
                                                       static_cast<unsigned long>(item.description().size())))
                                : redacted(item));
        }
        return ns::Value(std::move(out));
    }
    if (value.isArray()) {
        ns::Array out;
        for (const ns::Value& item : value.array()) out.push_back(redacted(item));
        return ns::Value(std::move(out));
    }
    return value;
}

}  // namespace

SDKCooperater& SDKCooperater::shareCooperater() {
    // Never destroyed, so the reference stays valid for callbacks that run late in the process.
    static kx::NoDestructor<SDKCooperater> instance;  // lives until the process ends
    return *instance;
}

ns::Value hookConfig() {
    const ns::Value& config = SDKCooperater::shareCooperater().channelCfg;
    // Hook arrays cannot hold nil, so configuration that has not been set is sent as null.
    return config.isNil() ? ns::Value::null() : config;
}

void presentAggregatorNotice(const std::string& message) {
    // Below version 8.0 the notice is skipped entirely and nothing is shown.
    if (!AggregatorSystem::versionAtLeast(8.0)) return;
    std::shared_ptr<ui::Window> window = SDKCooperater::shareCooperater().baseGetCurrentShowWindow();
    // With no window, the alert is given no presenting controller.
    AlertTool::showAlertArrayWith(window ? window->rootViewController() : nullptr, "提示", message, nullptr,
                                  {"确定"});
}

void SDKCooperater::beginRararSDKInit() {
    // Init starts only when the network is up, the game has asked for init, and no init is already
    // running.
    if (!QMNetWorkUtil::sharedInstance().networkAvialable() || !hasCallInit || initing) return;
    initing = true;
    ns::Log("QKLog:nethasworkbegininit");

    // The lambda below captures the client, which keeps it alive until the host list update
    // completes.
    std::shared_ptr<AggregatorServerClient> server = aggregatorServerClient();
    // The device registers once the host list is settled, whatever became of it.
    server->updateServerListWithChannelParams(paramsDic,
                                              [server] { server->initInterface(registrationReplied); });

    // Set before the `willInit` hook, so `hookConfig()` already returns it for every hook from
    // here on.
    channelCfg = ns::Value(paramsDic);
    PlugManager::sharedInstance().willInit(
        {channelCfg, platformCfg ? ns::Value(std::shared_ptr<ns::Object>(platformCfg)) : ns::Value::null(),
         application ? applicationValue(application) : ns::Value::null(),
         launchOptions.isNil() ? ns::Value::null() : launchOptions});

    server->getAntiIndulgeMessage([](const ns::Value& rules) {
        // A missing rules answer leaves any rules saved earlier in place.
        if (rules.isNil()) return;
        ns::UserDefaults& defaults = ns::UserDefaults::standardUserDefaults();
        defaults.setObject(withoutNulls(rules), "KEY_AntiIndulge_KEY");
        defaults.synchronize();
    });

    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    // Without an adapter, server and plug-in setup still happen, but the channel is never
    // initialised.
    if (!adapter) return;
    ns::Log(ns::format("渠道SDK版本%@", adapter->channelVersion()));
    adapter->initWithDictionary_application_didFinishLaunchingWithOptions(paramsDic, application,
                                                                          launchOptions);
}

// Maps channel login codes to the codes the game sees: for example, -21 becomes -301, and any
// unlisted code such as -5 becomes -1.
int SDKCooperater::errorCode(int channelCode) const {
    switch (channelCode) {
        case 0:
            return 0;
        case -3:
            return -2;
        case -4:
            return -10;
        case -20:
            return -20;
        case -21:
            return -301;
        case -22:
            return -302;
        default:
            return -1;
    }
}

// Returns "" when there is no adapter or the adapter lacks the selector.
std::string SDKCooperater::getPaayParams() const {
    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    return adapter && adapter->respondsTo("getPaayParams") ? adapter->getPaayParams() : "";
}

std::shared_ptr<ui::Window> SDKCooperater::baseGetCurrentShowWindow() const {
    ui::Application& app = ui::Application::sharedApplication();
    // Prefers the key window, then the delegate's window, then a window at normal level.
    if (std::shared_ptr<ui::Window> key = app.keyWindow()) return key;
    if (app.delegate && app.delegate->window) return app.delegate->window;
    std::shared_ptr<ui::Window> normal;
    // Keeps the last normal-level window in `windows()` order; returns null when there is none.
    for (const std::shared_ptr<ui::Window>& window : app.windows())
        if (window->windowLevel == ui::WindowLevelNormal) normal = window;
    return normal;
}

// ---- The bridge from the channel adapter to the game ----

void SDKCooperater::addPlatformNotifications() {
    ns::Log("QKLog:addchannelnotify SDKCooperater");
    // The flag keeps repeated calls from adding a second observer, which would deliver each result
    // twice.
    if (hasAddNotify) return;
    ns::Log("QKLog:addchannelnotifyresult");
    hasAddNotify = true;
    ns::NotificationCenter& center = ns::NotificationCenter::defaultCenter();
    using Handler = void (SDKCooperater::*)(const ns::Notification&);
    const std::pair<const char*, Handler> observed[] = {
        {kVoraQCInitDidFinishedNotification, &SDKCooperater::channelPlatformInitResult},
        {kVoraQCLoginNotification, &SDKCooperater::channelPlatformLoginResult},
        {kVoraQCLogoutNotification, &SDKCooperater::channelPlatformLogoutResult},
        {kVoraQCRealAuthNotification, &SDKCooperater::channelPlatformRealAuthResult},
        {kVoraQCRechargeResultNotification, &SDKCooperater::channelPlatformPayResult},
        {kVoraQCLeavedNotification, &SDKCooperater::channelPlatformLeavedResult},
        {kVoraQCPauseDidExitNotification, &SDKCooperater::channelPlatformPauseOverResult},
    };
    // Each observer calls its member handler through `this`, so the handlers run on the object
    // that registered them.
    for (const auto& [name, handler] : observed)
        center.addObserver(
            this, [this, handler = handler](const ns::Notification& n) { (this->*handler)(n); }, name);
}

void SDKCooperater::channelPlatformInitResult(const ns::Notification& notification) {
    // Plug-ins see the channel's result before the game does, whether init succeeded or failed.
    PlugManager::sharedInstance().initDone({hookConfig(), ns::Value(notification.userInfo)});
    // Any nonzero channel error reaches the game as -21, and init is not marked as successful.
    if (notification.userInfo["error"].intValue() != 0) {
        post(kVoraQPInitDidFinishedNotification,
             {{"error", ns::Value(-21)}, {"msg", ns::Value("init finish")}});
        ns::Log("QKLog:初始化失败");
        return;
    }
    post(kVoraQPInitDidFinishedNotification, {{"error", ns::Value(0)}, {"msg", ns::Value("init finish")}});
    ns::Log("QKLog:初始化成功");
    isInitSuccess = true;
    // A login the game asked for before init finished is run now, and only once.
    if (isCallLogin) {
        DARIRedudERI::defaultInstance().login();
        isCallLogin = false;
    }
}

void SDKCooperater::channelPlatformLoginResult(const ns::Notification& notification) {
    const ns::Dictionary& info = notification.userInfo;
    // Logged through `redacted` so that the channel's session data shows only its length.
    ns::Log(ns::format("QKLog:channelloginresult=%@", redacted(ns::Value(info))));
    PlugManager::sharedInstance().loginDone({hookConfig(), ns::Value(info)});

    const int channelError = info["error"].intValue();
    if (channelError != 0) {
        post(kVoraQPLoginNotification,
             {{"error", ns::Value(errorCode(channelError))}, {"msg", ns::Value("login fail")}});
        return;
    }
    ns::Log("渠道登录成功，正在验证");
    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    // With no adapter, the server receives empty uid, name and token values.
    ns::Dictionary request{{"uid", ns::Value(adapter ? adapter->userId() : "")},
                           {"user_name", ns::Value(adapter ? adapter->userNick() : "")},
                           {"token", ns::Value(adapter ? adapter->sessionId() : "")}};
    // Stays true until `loginVerified` runs with the server's reply.
    isCheckLogining = true;
    aggregatorServerClient()->loginVerifyInterface(
        request, [this, info](const ns::Value& reply) { loginVerified(reply, info); });
}

void SDKCooperater::loginVerified(const ns::Value& reply, const ns::Dictionary& channelInfo) {
    ns::Log(ns::format("登录校验接口返回数据:%@", redacted(reply)));
    isCheckLogining = false;
    PlugManager::sharedInstance().checkLoginResult(
        {hookConfig(), reply.isNil() ? ns::Value(ns::Dictionary()) : reply});

    ns::Dictionary game{{"error", ns::Value(0)}, {"msg", ns::Value("login success")}};
    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    const ns::Value& data = reply["data"];
    const ns::Value& token = data["user_token"];
    const std::string uid = data["uid"].isNilOrNull() ? "" : data["uid"].description();
    // Only the server issues a user token, and a login names its user: a refusal, no answer, or an
    // acceptance without either fails the login.
    if (!reply["result"].boolValue() || !token.isString() || token.string().empty() || uid.empty()) {
        const ns::Value& error = reply["error"];
        ns::Log(ns::format("登录验证失败%@:%@", error["message"], redacted(reply)));
        game.set("error", ns::Value(-3));
        game.set("msg", ns::Value("login fail"));
        post(kVoraQPLoginNotification, std::move(game));
        const std::optional<long long> id = integerId(error["id"]);
        // The channel session is logged out only for an integer error id other than 30001. For
        // example, "10003" logs out, while a missing id or 30001 does not.
        if (id && *id != 30001 && adapter) adapter->logout();
        return;
    }

    // Each of these server flags changes only when the reply carries it with the expected type;
    // otherwise the earlier value stays.
    if (data["rararonly"].isNumber()) rararOnlyFlag = data["rararonly"].boolValue();
    if (data["rararOnlyPluginName"].isString()) rararOnlyName = data["rararOnlyPluginName"].string();
    const ns::Value& userName = data["user_name"];
    lastUserToken = token.string();
    if (!data["stopCreateRole"].isNull()) stopCreateRole = data["stopCreateRole"].boolValue();
    const ns::Value& stopTime = data["stopCreateTime"];
    // A missing or empty stop time is stored as "0".
    stopCreateTime = stopTime.isString() && !stopTime.string().empty() ? stopTime.string() : "0";
    if (adapter) {
        adapter->updateUserId(ns::Value(uid));
        adapter->updateUserNick(userName);
        adapter->updateUserDict(data.isDictionary() ? data.dictionary() : ns::Dictionary());
    }
    isLogout = false;

    game.set("uid", ns::Value(uid));
    game.set("user_name", userName);
    game.set("user_token", token);
    if (adapter && adapter->respondsTo("showToolBar:")) adapter->showToolBar(1);
    const ns::Value& extInfo = channelInfo["extInfo"];
    if (extInfo.isDictionary())
        for (const auto& [key, value] : extInfo.dictionary()) game.set(key, value);
    ns::Log("QKLog:QK登陆成功通知");
    post(kVoraQPLoginNotification, std::move(game));
}

void SDKCooperater::channelPlatformLogoutResult(const ns::Notification& notification) {
    ns::Log(ns::format("QKLOG:注销回调,%@", redacted(ns::Value(notification.userInfo))));
    // Set before the toolbar is hidden and the game is told, so any code that runs in response
    // already sees the logged-out state.
    isLogout = true;
    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    if (adapter && adapter->respondsTo("hideToolBar")) adapter->hideToolBar();
    post(kVoraQPLogoutNotification, {{"error", ns::Value(0)}, {"msg", ns::Value("logout")}});
}

void SDKCooperater::channelPlatformRealAuthResult(const ns::Notification& notification) {
    const ns::Dictionary& info = notification.userInfo;
    ns::Dictionary game;
    // Copies the channel's "realResumeGame" to the game under the name "resumeGame".
    game.set("age", info["age"]);
    game.set("realName", info["realName"]);
    game.set("other", info["other"]);
    game.set("resumeGame", info["realResumeGame"]);
    post(kVoraQPRealAuthNotification, std::move(game));
}

void SDKCooperater::channelPlatformPayResult(const ns::Notification& notification) {
    const ns::Dictionary& info = notification.userInfo;
    int error = -400;
    const char* msg = "Pay failed";
    // Maps channel pay codes to game codes: 0 gives 0; -32 gives -401 (cancelled); -30 and every
    // other code give -400, with -30 alone getting its own message.
    switch (info["error"].intValue()) {
        case 0:
            // Only a successful payment fires the plug-ins' recharge hook.
            PlugManager::sharedInstance().rechargeOver({hookConfig(), ns::Value(info)});
            error = 0;
            msg = "Pay success";
            break;
        case -30:
            msg = "Pay params error";
            break;
        case -32:
            error = -401;
            msg = "Pay cancel";
            break;
        default:
            break;
    }
    ns::Dictionary game{{"error", ns::Value(error)}, {"msg", ns::Value(msg)}};
    // These four order keys are copied whether or not the payment succeeded.
    for (const char* key : {"orderId", "cpOrderId", "sdkOrderId", "extraParams"}) game.set(key, info[key]);
    post(kVoraQPNotiRecharge, std::move(game));
}

void SDKCooperater::channelPlatformLeavedResult(const ns::Notification& notification) {
    // Passed through to the game unchanged.
    post(kVoraQPLeavedNotification, notification.userInfo);
}

void SDKCooperater::channelPlatformPauseOverResult(const ns::Notification& notification) {
    // Passed through to the game unchanged.
    post(kVoraQPPauseOverNotification, notification.userInfo);
}
