/*
 * Links the game page to the aggregator. Page requests for login, logout, payment and role reports
 * become aggregator calls. Login tokens and new orders are checked with the game server over HTTP,
 * and each outcome goes back to the page through the JsInterface kept in a main-thread state
 * record. Aggregator results arrive as notifications, and their handlers are moved onto the main
 * thread before they touch that state. Start-up has two sides: the launch is held until both it
 * and canInitSdk have happened. A login asked for before the aggregator reports its start waits
 * for voraQpInitResult.
 */
#include "app/SdkInterface.h"

#include "aggregator/core/AggregatorConstants.h"
#include "aggregator/core/DARIRedudERI.h"
#include "aggregator/core/DARIRedudERI_Extend.h"
#include "app/JsInterface.h"
#include "app/KxHttp.h"
#include "app/KxLog.h"
#include "app/Redact.h"
#include "app/ShellConfig.h"
#include "app/ToolUtil.h"
#include "platform/base/NoDestructor.h"
#include "platform/dispatch/Queue.h"
#include "platform/runloop/MainThreadCheck.h"
#include "platform/runloop/Thread.h"
#include "platform/text/Scanner.h"

namespace {

// The shell's requests to its game server may take this long.
constexpr double kGameServerTimeout = 60.0;

// launchHeld, launchApplication and launchOptions keep a launch that has not been passed on yet.
// canInit, initRequested and sdkInited make sure the start is requested once. loginWaiting marks a
// login asked for before the start finished. loggedIn decides between a login answer and a
// switch-account answer. paying blocks a second pay until payCall.
struct SdkState {  // main thread only
    std::shared_ptr<JsInterface> jsInterface;
    std::optional<std::string> configText;
    bool launchHeld = false;
    ui::Application* launchApplication = nullptr;
    ns::Value launchOptions;
    bool canInit = false;
    bool initRequested = false;
    bool sdkInited = false;
    bool loginWaiting = false;
    bool loggedIn = false;
    bool paying = false;
};

SdkState& sdkState() {
    KX_DCHECK_MAIN_THREAD();
    // Built on the first call. The main-thread check above runs on every access, not just the
    // first one.
    static kx::NoDestructor<SdkState> s;  // lives until the process ends
    return *s;
}

// The identity the facade's observers are registered under.
const void* observerTag() {
    // Only the address of this static matters; its value is never read.
    static const char tag = 0;
    return &tag;
}

// Runs the work at once on the main thread and queues it from any other thread. Off the main
// thread, the work has not run yet when this call returns.
void onMain(std::function<void()> work) {
    if (ns::Thread::isMainThread()) {
        work();
    } else {
        dispatch::Queue::main()->async(std::move(work));
    }
}

void observe(const char* name, void (*handler)(const ns::Notification&)) {
    ns::NotificationCenter::defaultCenter().addObserver(
        observerTag(),
        [handler](const ns::Notification& notification) {
            // The notification is copied into the closure because the handler may run later, after
            // a hop to the main thread.
            onMain([handler, notification] { handler(notification); });
        },
        name);
}

int errorOf(const ns::Notification& notification) {
    // Every caller treats 0 as success.
    return notification.userInfo["error"].intValue();
}

// A value of a page object as the text sent to the game server: strings as they are, numbers in
// decimal, a missing value as the empty text.
std::string paramText(const ns::Value& value) {
    if (value.isNilOrNull()) return "";
    if (value.isString()) return value.string();
    // Any other value, such as a dictionary or array, is sent as its description.
    return value.isNumber() ? value.stringValue() : value.description();
}

std::string jsonForLog(const ns::Value& object) {
    // Goes through Redact::json, so token keys in a logged answer show only their length.
    return Redact::json(ToolUtil::dictToString(object));
}

// What an accepted login check's "data" lacks to name its user; nullopt when it names one.
std::optional<std::string> missingUser(const ns::Value& data) {
    // The checks run in order, and the first one that fails is the reason returned; {"uid": 5}
    // gives "the answer's uid is not a string".
    if (!data.isDictionary()) return "the answer has no data";
    const ns::Value& uid = data["uid"];
    if (uid.isNilOrNull()) return "the answer's data has no uid";
    if (!uid.isString()) return "the answer's uid is not a string";
    if (uid.string().empty()) return "the answer's uid is empty";
    return std::nullopt;
}

// The game server's order request, as a reason names it: the address without its query.
std::string orderRequest() {
    // Used only in failure texts sent to the page, so no user or token value from the real query
    // shows up there.
    return "GET " + ShellConfig::gameServerBase() + "/fullpay/";
}

// Whether an order's count is one the aggregator can order by: none (it makes a missing or zero
// count one item), or a number or the text of one, not negative.
bool usableCount(const ns::Value& count) {
    // An empty string counts as no count, the same as a missing one.
    if (count.isNilOrNull() || (count.isString() && count.string().empty())) return true;
    if (count.isString()) {
        ns::Scanner scanner(count.string());
        // "3" passes. "3x" fails because the scanner stops before the end.
        if (!scanner.scanDouble() || !scanner.isAtEnd()) return false;
    } else if (!count.isInteger() && !count.isDouble()) {
        return false;
    }
    return count.intValue() >= 0;
}

// What an accepted order's "data" lacks for the aggregator to order it (its server refuses an order
// without an order or goods id, or with no positive amount); nullopt when it lacks nothing.
std::optional<std::string> missingOrder(const ns::Value& data) {
    if (!data.isDictionary()) return "the answer has no data";
    std::string missing;
    // Joins reasons with ", ": an answer with neither id gives "the answer's data lacks order_id,
    // goods_id".
    auto lacks = [&](const char* what) { missing += (missing.empty() ? "" : ", ") + std::string(what); };
    if (paramText(data["order_id"]).empty()) lacks("order_id");
    if (paramText(data["goods_id"]).empty()) lacks("goods_id");
    // The negated comparison also rejects any value for which the comparison is false, such as
    // NaN.
    if (!(data["amount"].doubleValue() > 0)) lacks("an amount above 0");
    if (!usableCount(data["count"])) lacks("a count of 0 or more");
    if (missing.empty()) return std::nullopt;
    return "the answer's data lacks " + missing;
}

template <class Callback>
void toPage(Callback callback) {
    // Copying the shared pointer keeps the page object alive through the callback even if
    // setJsInterface replaces it. While none is set, answers are dropped.
    if (std::shared_ptr<JsInterface> js = sdkState().jsInterface) callback(*js);
}

}  // namespace

void SdkInterface::loge(const std::string& text) {
    loge_err(text, std::nullopt);
}

void SdkInterface::loge_err(const std::string& text, const std::optional<ns::Error>& err) {
    KxLog::e_err(fstr("SdkInterface: %@", text), err);
}

void SdkInterface::error(const std::string& text) {
    error_err(text, std::nullopt);
}

void SdkInterface::error_err(const std::string& text, const std::optional<ns::Error>& err) {
    // Puts the earlier switch back, so logging is forced on for this one message only.
    const bool was = KxLog::getLog();
    KxLog::setLog(true);
    loge_err(text, err);
    KxLog::setLog(was);
}

void SdkInterface::setJsInterface(std::shared_ptr<JsInterface> jsInterface) {
    sdkState().jsInterface = std::move(jsInterface);
}

std::shared_ptr<JsInterface> SdkInterface::getJsInterface() {
    return sdkState().jsInterface;
}

// Start-up

void SdkInterface::application_didFinishLaunchingWithOptions(ui::Application* application,
                                                             const ns::Value& options) {
    // Logging starts switched off; error() turns it on for single messages.
    KxLog::setLog(false);
    SdkState& s = sdkState();
    // The launch goes straight to the aggregator only when canInitSdk has already come and no
    // start has been asked for. Otherwise application and options are stored.
    if (s.canInit && !s.initRequested && !s.sdkInited) {
        initSdk_didFinishLaunchingWithOptions(application, options);
        return;
    }
    s.launchHeld = true;
    s.launchApplication = application;
    s.launchOptions = options;
}

void SdkInterface::initKxSdk(const std::shared_ptr<ui::ViewController>& controller) {
    initGame(controller);
    // initSdk does nothing, so this call's only effect is to ask for the config.
    initSdk(controller);
}

void SdkInterface::initGame(const std::shared_ptr<ui::ViewController>&) {
    asynConfig();
}

void SdkInterface::initSdk(const std::shared_ptr<ui::ViewController>&) {}

void SdkInterface::asynConfig() {
    // Asks only while no config text is stored. A second call before the first answer arrives
    // sends another request.
    if (!sdkState().configText) requestConfig(std::nullopt);
}

void SdkInterface::asynConfig(const std::string& function) {
    if (!sdkState().configText) {
        requestConfig(function);
    } else {
        // A stored text goes to the named page function at once, with no request.
        toPage([&](JsInterface& js) { js.callJs_info(function, sdkState().configText); });
    }
}

void SdkInterface::requestConfig(const std::optional<std::string>& function) {
    std::string url = ShellConfig::gameServerBase() + "/login/";
    KxHttp::addParam(url, "module", "Notice");
    KxHttp::addParam(url, "func", "minigameparameter");
    KxHttp::addParam(url, "gid", ShellConfig::kGameId);
    KxHttp::addParam(url, "v", ToolUtil::getCurTimestamp());
    KxHttp::getText(url, kGameServerTimeout, [function](const std::optional<std::string>& text) {
        onMain([function, text] {
            loge(fstr("requestConfig res = %@", text));
            // Stored even when it is nullopt. After a failed fetch configText stays empty, and the
            // next asynConfig asks again.
            sdkState().configText = text;
            if (function) toPage([&](JsInterface& js) { js.callJs_info(*function, text); });
        });
    });
}

std::optional<std::string> SdkInterface::configText() {
    return sdkState().configText;
}

void SdkInterface::canInitSdk() {
    SdkState& s = sdkState();
    s.canInit = true;
    // canInit stays set, so a later launch goes straight through. This returns early when the
    // start was already asked for or no launch is held.
    if (s.initRequested || s.sdkInited || !s.launchHeld) return;
    ui::Application* application = s.launchApplication;
    ns::Value options = s.launchOptions;
    // The held values are cleared before the start, so a later canInitSdk has nothing to pass on
    // again.
    s.launchHeld = false;
    s.launchApplication = nullptr;
    s.launchOptions = {};
    initSdk_didFinishLaunchingWithOptions(application, options);
}

void SdkInterface::initSdk_didFinishLaunchingWithOptions(ui::Application* application,
                                                         const ns::Value& options) {
    // Set before calling the aggregator, so canInitSdk and the launch path no longer start it
    // again.
    sdkState().initRequested = true;
    voraQpInit_didFinishLaunchingWithOptions(application, options);
}

void SdkInterface::voraQpInit_didFinishLaunchingWithOptions(ui::Application* application,
                                                            const ns::Value& options) {
    // The start observer is registered before initWithConfig so that a result posted during that
    // call reaches voraQpInitResult. The other observers follow.
    observe(kVoraQPInitDidFinishedNotification, &SdkInterface::voraQpInitResult);
    auto config = std::make_shared<DARIRedudERIInitConfigure>();
    config->productKey = ShellConfig::productKey();
    config->productCode = ShellConfig::productCode();
    DARIRedudERI::defaultInstance().initWithConfig(config, application, options);
    observe(kVoraQPLoginNotification, &SdkInterface::voraQpLoginResult);
    observe(kVoraQPLogoutNotification, &SdkInterface::voraQpLogoutResult);
    observe(kVoraQPNotiRecharge, &SdkInterface::voraQpRechargeResult);
    observe(kVoraQPPauseOverNotification, &SdkInterface::voraQpPauseOver);
}

void SdkInterface::voraQpInitResult(const ns::Notification& notification) {
    SdkState& s = sdkState();
    // Success marks the start and runs a waiting login. Failure answers a waiting login with a
    // fixed failure text. Either way, loginWaiting is cleared.
    if (errorOf(notification) == 0) {
        s.sdkInited = true;
        if (s.loginWaiting) sdkLogin();
    } else if (s.loginWaiting) {
        loginCall(false, "渠道初始化失败");
    }
    s.loginWaiting = false;
}

// Login and logout

void SdkInterface::login() {
    loge("login");
    SdkState& s = sdkState();
    // Before the start, a login only waits; voraQpInitResult runs it once the start succeeds.
    s.loginWaiting = !s.sdkInited;
    if (s.sdkInited) sdkLogin();
}

void SdkInterface::sdkLogin() {
    loge("sdkLogin");
    DARIRedudERI::defaultInstance().login();
}

void SdkInterface::voraQpLoginResult(const ns::Notification& notification) {
    if (errorOf(notification) != 0) {
        // Every failed login is answered, so the page can offer the login again.
        loginCall(false, notification.userInfo["msg"].stringValue());
        return;
    }
    DARIRedudERI& aggregator = DARIRedudERI::defaultInstance();
    const std::string uid = aggregator.userId();
    const std::string token = notification.userInfo["user_token"].stringValue();
    // The channel goes to the server as the decimal text of the aggregator's login type.
    const std::string channel = fstr("%d", aggregator.getChannelUserLoginType());
    checkLogin(token, uid, channel);
}

void SdkInterface::checkLogin(const std::string& token, const std::string& uid, const std::string& channel) {
    // The token is logged only as its length.
    loge(fstr("checkLogin token = %@ uid = %@", Redact::secret(token), uid));
    std::string url = ShellConfig::gameServerBase() + "/fulllogin/";
    KxHttp::addParam(url, "gid", ShellConfig::kGameId);
    KxHttp::addParam(url, "uid", uid);
    // The token travels in the query. The log line at the end masks it with Redact::url.
    KxHttp::addParam(url, "token", token);
    KxHttp::addParam(url, "channelid", channel);
    KxHttp::addParam(url, "v", ToolUtil::getCurTimestamp());
    KxHttp::getJson(url, kGameServerTimeout, [](const ns::Value& answer) {
        onMain([answer] {
            const bool isLogin = answer["result"].boolValue();
            loge(fstr("checkLogin isLogin = %d", isLogin));
            if (!isLogin) {
                loginCall(false, fstr("checkLogin error: msg = %@", answer["msg"]));
                return;
            }
            loge(fstr("checkLogin res = %@", jsonForLog(answer)));
            const ns::Value& data = answer["data"];
            // An accepted login that names no user is a malformed answer, not a login.
            if (std::optional<std::string> missing = missingUser(data)) {
                loginCall(false, fstr("checkLogin error: %@", *missing));
                return;
            }
            ns::Value info = answer;
            // Without "platform", the answer is rebuilt into a fixed shape. For example, data
            // {"uid":"7","channelid":3} gives
            // {"result":1,"data":{"platform":3,"exparam":"","uid":"7"}}. With "platform", the
            // answer goes on as received.
            if (!data["platform"]) {
                // A missing entry reaches the page as the empty text, so its keys are always there.
                auto text = [&](const char* key) { return data[key] ? data[key] : ns::Value(""); };
                info = ns::Value::dictionary({{"result", 1},
                                              {"data", ns::Value::dictionary({{"platform", text("channelid")},
                                                                              {"exparam", text("plat")},
                                                                              {"uid", text("uid")}})}});
            }
            const std::string message = ToolUtil::dictToString(info);
            loge(fstr("checkLogin info = %@", Redact::json(message)));
            loginCall(true, message);
        });
    });
    // Logged after the request has started, so the answer's log lines may come before or after
    // this one.
    loge(fstr("checkLogin url = %@", Redact::url(url)));
}

void SdkInterface::loginCall(bool ok, const std::string& msg) {
    loginCall(ok, msg, std::nullopt);
}

void SdkInterface::loginCall(bool ok, const std::string& msg, const std::optional<ns::Error>& err) {
    // Masked because a success message carries the server's answer.
    loge_err(Redact::json(msg), err);
    SdkState& s = sdkState();
    if (!ok) {
        toPage([&](JsInterface& js) { js.kxLoginFailed(msg); });
    } else if (s.loggedIn) {
        toPage([&](JsInterface& js) { js.kxSwitchAccountSuccess(msg); });
    } else {
        toPage([&](JsInterface& js) { js.kxLoginSuccess(msg); });
    }
    s.loggedIn = ok;
}

void SdkInterface::logout() {
    loge("logout");
    leave(&SdkInterface::sdkLogout);
}

void SdkInterface::switchAccount() {
    loge("switchAccount");
    leave(&SdkInterface::sdkSwitchAccount);
}

void SdkInterface::leave(void (*throughAggregator)()) {
    // Only a logged-in player of a started aggregator has anything to log out of there.
    if (sdkState().sdkInited && sdkState().loggedIn) {
        throughAggregator();
    } else {
        logoutCall();
    }
}

void SdkInterface::sdkLogout() {
    loge("sdkLogout");
    DARIRedudERI::defaultInstance().logout();
}

void SdkInterface::sdkSwitchAccount() {
    // Switching accounts is an aggregator logout. The page then hears kxLogout through
    // voraQpLogoutResult.
    sdkLogout();
}

void SdkInterface::voraQpLogoutResult(const ns::Notification& notification) {
    // A failed logout sends nothing to the page and leaves loggedIn as it was.
    if (errorOf(notification) == 0) logoutCall();
}

void SdkInterface::logoutCall() {
    logoutCall("");
}

void SdkInterface::logoutCall(const std::string& text) {
    loge(text);
    // Cleared before the page is told, so its handler already sees a logged-out state.
    sdkState().loggedIn = false;
    toPage([&](JsInterface& js) { js.kxLogout(text); });
}

// Payment

void SdkInterface::pay(const ns::Value& info) {
    loge(fstr("pay: info = %@", info));
    SdkState& s = sdkState();
    // Before the start, a pay request fails straight away.
    if (!s.sdkInited) {
        payCall(false, "pay sdk is not init!");
        return;
    }
    // A second pay while one is open gets only a log line and no answer.
    if (s.paying) {
        loge("paying...");
        return;
    }
    // Stays set until payCall. Every failure path calls it, and so does the recharge result.
    s.paying = true;
    requestOrder(info);
}

void SdkInterface::requestOrder(const ns::Value& info) {
    loge(fstr("requestOrder info = %@", info));
    std::string url = ShellConfig::gameServerBase() + "/fullpay/";
    KxHttp::addParam(url, "gid", ShellConfig::kGameId);
    KxHttp::addParam(url, "uid", paramText(info["uid"]));
    KxHttp::addParam(url, "roleid", paramText(info["roleid"]));
    // The page's lower-case keys go out under the server's camel-case names.
    KxHttp::addParam(url, "roleName", paramText(info["rolename"]));
    KxHttp::addParam(url, "serverid", paramText(info["serverid"]));
    KxHttp::addParam(url, "serverName", paramText(info["servername"]));
    KxHttp::addParam(url, "platform", paramText(info["platform"]));
    KxHttp::addParam(url, "rechargeid", paramText(info["rechargeid"]));
    KxHttp::addParam(url, "args", paramText(info["args"]));
    KxHttp::addParam(url, "v", ToolUtil::getCurTimestamp());
    KxHttp::getText(url, kGameServerTimeout, [info](const std::optional<std::string>& text) {
        loge(fstr("requestOrder res = %@", text));
        // The answer is parsed and handed to sdkPay on the main thread, along with the page's
        // original info for the role.
        dispatch::Queue::main()->async([info, text] { sdkPay(ToolUtil::jsonToDict(text), info); });
    });
    loge(fstr("requestOrder url = %@", Redact::url(url)));
}

void SdkInterface::sdkPay(const ns::Value& order, const ns::Value& info) {
    // A false or missing result fails with the server's own msg.
    if (!order["result"].boolValue()) {
        payCall(false, fstr("sdkPay fail: msg = %@", order["msg"]));
        return;
    }
    const ns::Value& data = order["data"];
    // An accepted order the aggregator cannot order is a malformed answer: refused here, with what it
    // lacks, rather than by the aggregator's server with no reason the page hears.
    if (std::optional<std::string> missing = missingOrder(data)) {
        payCall(false, fstr("sdkPay fail: %@ (%@)", *missing, orderRequest()));
        return;
    }
    // The separator is a fixed prefix followed by 91 '=' characters.
    const std::string separator = "sdkPay: payJson " + std::string(91, '=') + " ";
    loge(separator);
    loge(fstr("sdkPay: payJson        = %@", jsonForLog(order)));
    loge(fstr("sdkPay: goodsId        = %@", data["goods_id"]));
    loge(fstr("sdkPay: orderId        = %@", data["order_id"]));
    loge(fstr("sdkPay: productName    = %@", data["goods_name"]));
    loge(fstr("sdkPay: price          = %@", data["amount"]));
    loge(fstr("sdkPay: roleid         = %@", data["roleid"]));
    loge(separator);

    auto payOrder = std::make_shared<DARIRedudERIPayOrderInfo>();
    payOrder->setGoodsID(data["goods_id"]);
    payOrder->setCpOrderID(data["order_id"]);
    payOrder->setProductName(data["goods_name"]);
    // The value is read as signed 64 bits and then stored unsigned. missingOrder has already
    // refused negative counts.
    payOrder->count = static_cast<std::uint64_t>(static_cast<std::int64_t>(data["count"].intValue()));
    // The amount is narrowed to float.
    payOrder->amount = static_cast<float>(data["amount"].doubleValue());
    std::shared_ptr<DARIRedudERIGameRoleInfo> role = getSdkRoleInfo(info);
    // A nonzero return is answered at once. Otherwise the answer comes later through
    // voraQpRechargeResult.
    if (DARIRedudERI::defaultInstance().payOrderInfo(payOrder, role) != 0) payCall(false);
}

void SdkInterface::voraQpRechargeResult(const ns::Notification& notification) {
    payCall(errorOf(notification) == 0);
}

void SdkInterface::payCall(bool ok) {
    payCall(ok, "");
}

void SdkInterface::payCall(bool ok, const std::string& msg) {
    loge(msg);
    sdkState().paying = false;
    if (ok) {
        toPage([&](JsInterface& js) { js.kxPaySuccess(msg); });
    } else {
        toPage([&](JsInterface& js) { js.kxPayFailed(msg); });
    }
}

// Observed at start, but does nothing.
void SdkInterface::voraQpPauseOver(const ns::Notification&) {}

// Role reports

void SdkInterface::report(const ns::Value& info) {
    loge(fstr("report: info = %@", info));
    // Reports are dropped before the start.
    if (sdkState().sdkInited) sdkReport(info);
}

void SdkInterface::sdkReport(const ns::Value& info) {
    // Reports are also dropped while no one is logged in.
    if (!sdkState().loggedIn) return;
    // Only datatype 2, sent as a role creation, and datatype 4, sent as a non-creation, go to the
    // aggregator. Any other type is ignored.
    switch (info["datatype"].intValue()) {
        case 2:
            sdkReport(info, true);
            break;
        case 4:
            sdkReport(info, false);
            break;
        default:
            break;
    }
}

void SdkInterface::sdkReport(const ns::Value& info, bool create) {
    DARIRedudERI::defaultInstance().updateRoleInfoWith_isCreate(getSdkRoleInfo(info), create);
}

std::shared_ptr<DARIRedudERIGameRoleInfo> SdkInterface::getSdkRoleInfo(const ns::Value& info) {
    auto role = std::make_shared<DARIRedudERIGameRoleInfo>();
    role->setServerId(info["serverid"]);
    role->setServerName(info["servername"]);
    role->setVipLevel(info["vip"]);
    role->setFightPower(info["power"]);
    role->setGameUserLevel(info["level"]);
    role->setGameUserBalance(info["money"]);
    role->setGameRoleID(info["roleid"]);
    role->setGameRoleName(info["rolename"]);
    role->setPartyName(info["partyname"]);
    role->setCreatTime(info["createtime"]);
    // The creation time is read back as text. If it is empty or "0", it is taken from roledata
    // instead: createtime 0 with roledata {"createtime":12345} gives "12345".
    const std::string created = fstr("%@", role->creatTime());
    if (created.empty() || created == "0") role->setCreatTime(fstr("%@", info["roledata"]["createtime"]));
    return role;
}

std::string SdkInterface::getSdkChannel() {
    // Always the empty text.
    return "";
}

void SdkInterface::exit() {
    loge("exit");
}

void SdkInterface::end() {
    loge("end");
}

// Application callbacks

void SdkInterface::applicationWillResignActive(ui::Application* application) {
    DARIRedudERI_Extend::applicationWillResignActive(DARIRedudERI::defaultInstance(), application);
}

void SdkInterface::applicationDidEnterBackground(ui::Application* application) {
    DARIRedudERI_Extend::applicationDidEnterBackground(DARIRedudERI::defaultInstance(), application);
}

void SdkInterface::applicationWillEnterForeground(ui::Application* application) {
    DARIRedudERI_Extend::applicationWillEnterForeground(DARIRedudERI::defaultInstance(), application);
}

void SdkInterface::applicationDidBecomeActive(ui::Application* application) {
    DARIRedudERI_Extend::applicationDidBecomeActive(DARIRedudERI::defaultInstance(), application);
}

void SdkInterface::applicationWillTerminate(ui::Application* application) {
    DARIRedudERI_Extend::applicationWillTerminate(DARIRedudERI::defaultInstance(), application);
}

void SdkInterface::application_didRegisterForRemoteNotificationsWithDeviceToken(ui::Application* application,
                                                                                const ns::Data& deviceToken) {
    DARIRedudERI_Extend::application_didRegisterForRemoteNotificationsWithDeviceToken(
        DARIRedudERI::defaultInstance(), application, deviceToken);
}

void SdkInterface::application_didFailToRegisterForRemoteNotificationsWithError(ui::Application* application,
                                                                                const ns::Error& error) {
    DARIRedudERI_Extend::application_didFailToRegisterForRemoteNotificationsWithError(
        DARIRedudERI::defaultInstance(), application, error);
}

bool SdkInterface::application_continueUserActivity_restorationHandler(
    ui::Application* application, const ns::Value& userActivity,
    const std::function<void(const ns::Array&)>& restorationHandler) {
    DARIRedudERI_Extend::application_continueUserActivity_restorationHandler(
        DARIRedudERI::defaultInstance(), application, userActivity, restorationHandler);
    // Answers true whatever the aggregator does.
    return true;
}

unsigned long SdkInterface::application_supportedInterfaceOrientationsForWindow(ui::Application* application,
                                                                                ui::Window* window) {
    DARIRedudERI& aggregator = DARIRedudERI::defaultInstance();
    // Both questions are asked on every call; only channel 39 chooses its own orientations.
    const int channelType = aggregator.channelType();
    const unsigned long mask = DARIRedudERI_Extend::application_supportedInterfaceOrientationsForWindow(
        aggregator, application, window);
    // Any channel type other than 39 gets 2, whatever mask the aggregator returned.
    return channelType == 39 ? mask : 2;
}

bool SdkInterface::application_handleOpenURL(ui::Application*, const ns::URL&) {
    // Always false; the aggregator never sees these URLs.
    return false;
}

// An application that returns to the game with a URL (a wallet's payment result) reaches the aggregator
// and through it the channel, which alone knows its return scheme; dropping it here would leave every
// wallet payment without its result.
bool SdkInterface::application_openURL_options(ui::Application* application, const ns::URL& url,
                                               const ns::Dictionary& options) {
    // A nonzero result from the aggregator means it handled the URL.
    return DARIRedudERI_Extend::openURL_application_options(DARIRedudERI::defaultInstance(), url, application,
                                                            options) != 0;
}

bool SdkInterface::application_openURL_sourceApplication_annotation(ui::Application* application,
                                                                    const ns::URL& url,
                                                                    const std::string& sourceApplication,
                                                                    const ns::Value& annotation) {
    // The same as application_openURL_options, for the older callback that also carries the source
    // application and annotation.
    return DARIRedudERI_Extend::openURL_sourceApplication_application_annotation(
               DARIRedudERI::defaultInstance(), url, sourceApplication, application, annotation) != 0;
}

void SdkInterface::application_didReceiveRemoteNotification(ui::Application*, const ns::Dictionary&) {}

void SdkInterface::applicationDidReceiveMemoryWarning(ui::Application*) {}
