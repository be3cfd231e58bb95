/*
 * Implements the channel adapter over QVmsSDK. Requests from the aggregator become SDK calls, and
 * the SDK's closures come back through the defaultChannel() singleton to channelLoginSucceeded,
 * channelLoginFailed and channelPayEnded, which post kVoraQC notifications. Shared state lives in
 * two process-wide singletons: the cooperater holds the config, the login flag, the user fields
 * and the current order, and the helper holds whether the login window is up and the real-name
 * status. loginStateChange is the one path that both updates the user fields and posts login or
 * logout, so login, logout and the channel's logged-out failure all go through it. At start the
 * config is stored before anything reads channelCode.
 */
#include "aggregator/channel/VORARararChannel.h"

#include <array>
#include <exception>

#include "aggregator/core/AggregatorConstants.h"
#include "aggregator/core/ChannelConfigFile.h"
#include "aggregator/core/NSData_Extend.h"
#include "channel/core/QVmsSDK.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Log.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/text/Format.h"
#include "platform/ui/Application.h"

namespace {

// Failure code with which the channel reports that the player was logged out; channelLoginFailed
// handles it as a logout.
constexpr long kLoggedOutFromChannel = -9;
// The error posted for a failure the channel reports with code 0 (a server's refusal status), which
// would otherwise read as the notification's success.
constexpr long kChannelLoginRefused = -1;

// A null application falls back to the shared one, so the SDK's handlers always get a reference.
ui::Application& applicationOr(ui::Application* application) {
    return application ? *application : ui::Application::sharedApplication();
}

// Posts on the default center with no sender object; every notification of this file goes through
// here.
void post(const std::string& name, ns::Dictionary userInfo) {
    ns::NotificationCenter::defaultCenter().postNotificationName(name, nullptr, std::move(userInfo));
}

// Codes 0, 1 and 2 get fixed texts; any other code is logged as its number, e.g. 5 logs "5".
void logRoleResult(long code) {
    const char* text = code == 0 ? "服务连接失败" : code == 1 ? "提交成功" : code == 2 ? "信息不全" : nullptr;
    ns::Log(ns::format("QKLog:渠道上传角色信息：%@", text ? std::string(text) : std::to_string(code)));
}

// Nil or null become an empty string instead of the value's description, so SDK arguments and
// config reads never carry a null's text.
std::string text(const ns::Value& value) {
    return value.isNilOrNull() ? "" : value.description();
}

}  // namespace

// ---- VORARararChannelCooperater ----

VORARararChannelCooperater& VORARararChannelCooperater::defaultCooperater() {
    // Never destroyed, so the instance stays usable from code that runs during static destruction.
    static kx::NoDestructor<VORARararChannelCooperater> instance;  // lives until exit
    return *instance;
}

// State 2 clears isLogin and 1 sets it; any other state returns before the user fields change or
// anything is posted. A logout info carries empty user fields, so it also empties userId, userNick
// and sessionId.
void VORARararChannelCooperater::loginStateChange(const VORARararChanneLoginNotifyInfo& info) {
    if (info.state == 2)
        isLogin = false;
    else if (info.state == 1)
        isLogin = true;
    else
        return;
    userNick = info.userNick;
    userId = info.uid;
    sessionId = info.sessionId;
    // Posted after the fields are updated, so observers that read userId() in response see the new
    // values.
    post(info.getNotifyName(), info.getNotifyDic());
}

// Sets the same fields without posting; unlike loginStateChange, any state other than 1 counts as
// logged out.
void VORARararChannelCooperater::updateLoginInfo(const VORARararChanneLoginNotifyInfo& info) {
    userId = info.uid;
    userNick = info.userNick;
    sessionId = info.sessionId;
    isLogin = info.state == 1;
}

unsigned long VORARararChannelCooperater::intValueToInterfaceOrientationMask(const ns::Dictionary& flags) {
    // A flag is on only when its text is exactly "1"; any other text counts as off.
    auto on = [&](const char* key) { return flags[key].description() == "1"; };
    // With no flag on the result is 30, all four bits, instead of an empty mask.
    if (!on("orientationPotrait") && !on("orientationPotraitDown") && !on("orientationHomeLeft") &&
        !on("orientationHomeRight"))
        return 30;
    // E.g. portrait and home-left on gives 2 | 16 = 18.
    unsigned long mask = 0;
    if (on("orientationPotrait")) mask |= 2;
    if (on("orientationPotraitDown")) mask |= 4;
    if (on("orientationHomeLeft")) mask |= 16;
    if (on("orientationHomeRight")) mask |= 8;
    return mask;
}

long VORARararChannelCooperater::interfaceOrientationMaskToInterfaceOrientation(unsigned long mask) {
    // Either landscape bit wins over the portrait bits: 18 gives 3, 6 gives 1, 4 gives 2, and a
    // mask with none of the four bits also gives 3.
    if (mask & (8 | 16)) return 3;
    if (mask & 2) return 1;
    if (mask & 4) return 2;
    return 3;
}

int VORARararChannelCooperater::countOfUIinterfaceOrientationMask(unsigned long mask) {
    // Counts only the four orientation bits and ignores any other; 30 gives 4.
    int count = 0;
    for (unsigned long bit : {2ul, 4ul, 8ul, 16ul})
        if (mask & bit) ++count;
    return count;
}

RararChannelHelper& RararChannelHelper::sharedInstance() {
    static kx::NoDestructor<RararChannelHelper> instance;  // lives until the process ends
    return *instance;
}

// ---- VORARararChannel ----

std::shared_ptr<VORARararChannel> VORARararChannel::defaultChannel() {
    // The shared pointer is allocated and never freed, so the instance outlives static
    // destruction; the constructor is private, so this is the only place one is made.
    static auto* instance =
        new std::shared_ptr<VORARararChannel>(new VORARararChannel());  // lives until exit
    return *instance;
}

VORARararChannel::VORARararChannel() {
    // Constructs the cooperater singleton together with the channel, so its state exists before
    // any SDK closure runs.
    VORARararChannelCooperater::defaultCooperater();
}

bool VORARararChannel::respondsTo(std::string_view selector) const {
    // Only these selectors are offered; for any other, callIfOffered answers -100 without calling
    // the adapter, so the toolbar, user center and lifecycle callbacks stay unoffered here despite
    // the base class defaults.
    static constexpr std::array<std::string_view, 9> offered = {
        "realNameInfo",
        "isLogined:",
        "updateRoleInfoWith:",
        "updateRoleInfoWith:isCreate:",
        "openURL:application:",
        "openURL:sourceApplication:application:annotation:",
        "openURL:application:options:",
        "application:supportedInterfaceOrientationsForWindow:",
        "praramsDicFromAtEqualStr:",
    };
    // Exact match, trailing colon included, so "updateRoleInfoWith" without one is not offered.
    for (std::string_view name : offered)
        if (name == selector) return true;
    return false;
}

int VORARararChannel::initWithDictionary_application_didFinishLaunchingWithOptions(
    const ns::Dictionary& config, ui::Application*, const ns::Value&) {
    // Stored first so channelCode and later calls read this configuration instead of the file.
    VORARararChannelCooperater::defaultCooperater().channelCfgDic = config;
    // Starts as success (state 1, posted as error 0); a failed SDK launch sets state 0, which
    // getNotifyDic posts as error -1.
    VORARararchannelInitNotifyInfo started = VORARararchannelInitNotifyInfo::successInfo();
    // A channel SDK that cannot start (its settings are missing) is reported as a failed start.
    if (!QVmsSDK::didFinishLaunching()) started.state = 0;
    post(started.getNotifyName(), started.getNotifyDic());
    // Returns initWithDictionary's result, which is 0.
    return initWithDictionary(config);
}

std::string VORARararChannel::channelCode() {
    const ns::Dictionary& config = VORARararChannelCooperater::defaultCooperater().channelCfgDic;
    // A present key wins even when its value is null, which yields an empty code instead of
    // falling through to the file.
    if (!config.empty() && config.contains("channel_type")) return text(config["channel_type"]);
    ns::Dictionary file = findConfigDict();
    if (!file.empty() && file.contains("channel_type")) return text(file["channel_type"]);
    // Neither source has the key, so a fixed code is returned.
    return "977";
}

ns::Dictionary VORARararChannel::findConfigDict() {
    std::optional<std::string> path = ChannelConfigFile::path();
    // No file path and an unreadable file both give an empty dictionary, which channelCode treats
    // as lacking the key.
    if (!path) return {};
    return ChannelConfigFile::read(*path, ChannelConfigFile::PlainForm::AnyEntries)
        .value_or(ns::Dictionary());
}

std::optional<ns::Data> VORARararChannel::DES128DecryptData(const ns::Data& data, std::string_view key) {
    return NSData_Extend::des128Decryptt(data, key);
}

int VORARararChannel::login() {
    RararChannelHelper& helper = RararChannelHelper::sharedInstance();
    // A second login while the window is up returns 0 without opening another; every outcome
    // closure and logout clear the flag.
    if (helper.hasShowLogin) return 0;  // the window is already up
    helper.hasShowLogin = true;
    // The closures capture nothing and reach the adapter through defaultChannel(), which is never
    // destroyed, so they stay valid however late the SDK calls them.
    QVmsSDK::loadLoginViewResultSuccess(
        [](const std::string& loginTime, const std::string& userName, const std::string& sign,
           const std::string& rzStatus) {
            defaultChannel()->channelLoginSucceeded(loginTime, userName, sign, rzStatus);
        },
        [](long code, const std::string& message) { defaultChannel()->channelLoginFailed(code, message); });
    return 0;
}

void VORARararChannel::channelLoginSucceeded(const std::string&, const std::string& userName,
                                             const std::string& sign, const std::string& rzStatus) {
    RararChannelHelper& helper = RararChannelHelper::sharedInstance();
    // Cleared first so a later login can open the window again.
    helper.hasShowLogin = false;
    // Kept as the SDK gave it; realNameInfo reads it.
    helper.rzStatus = rzStatus;
    // A fresh info has state 1, so loginStateChange sets isLogin, takes the user name as both uid
    // and nick, and posts the login notification with userId and sessionId.
    VORARararChanneLoginNotifyInfo info = VORARararChanneLoginNotifyInfo::info();
    info.uid = userName;
    info.userNick = userName;
    info.sessionId = sign;
    VORARararChannelCooperater::defaultCooperater().loginStateChange(info);
}

void VORARararChannel::channelLoginFailed(long code, const std::string& message) {
    RararChannelHelper& helper = RararChannelHelper::sharedInstance();
    // Read before the flag is cleared; it tells whether a login the game asked for was still
    // waiting.
    const bool loginPending = helper.hasShowLogin;
    // Whatever ended the window, a later login may open it again.
    helper.hasShowLogin = false;
    // The logged-out code resets real-name state and posts a logout; with no login window open
    // nothing else is posted, with one open the game also gets the login failure below.
    if (code == kLoggedOutFromChannel) {
        helper.rzStatus = "0";
        VORARararChannelCooperater& cooperater = VORARararChannelCooperater::defaultCooperater();
        cooperater.isLogin = false;
        cooperater.loginStateChange(VORARararChanneLoginNotifyInfo::zhuxiaoInfo());
        if (!loginPending) return;
    }
    // The login the game asked for ended without a user: it hears so.
    ns::Log(ns::format("QKLog:渠道登录失败 %ld %@", code, message));
    // Code 0 is replaced with -1 so the error never reads as success; e.g. code 0 posts error -1,
    // code 7 posts error 7.
    post(kVoraQCLoginNotification,
         {{"error", ns::Value(code == 0 ? kChannelLoginRefused : code)}, {"msg", ns::Value(message)}});
}

int VORARararChannel::logout() {
    // Calls the SDK first, then clears local state whether or not a login window was open; the
    // logout info has empty user fields, so userId, userNick and sessionId become empty.
    QVmsSDK::LoginOut();
    RararChannelHelper& helper = RararChannelHelper::sharedInstance();
    helper.hasShowLogin = false;
    helper.rzStatus = "0";
    VORARararChannelCooperater& cooperater = VORARararChannelCooperater::defaultCooperater();
    cooperater.isLogin = false;
    cooperater.loginStateChange(VORARararChanneLoginNotifyInfo::zhuxiaoInfo());
    return 0;
}

void VORARararChannel::isLogined(const std::function<void(bool)>& block) {
    // A null block is ignored; otherwise it is called at once with the current flag.
    if (block) block(VORARararChannelCooperater::defaultCooperater().isLogin);
}

std::string VORARararChannel::userId() {
    return VORARararChannelCooperater::defaultCooperater().userId;
}
std::string VORARararChannel::userNick() {
    return VORARararChannelCooperater::defaultCooperater().userNick;
}
std::string VORARararChannel::sessionId() {
    return VORARararChannelCooperater::defaultCooperater().sessionId;
}

ns::Dictionary VORARararChannel::realNameInfo() {
    const std::string& rz = RararChannelHelper::sharedInstance().rzStatus;
    // Status 0 (as after logout) means no real name and age -1; 2 gives age 10; any other number
    // gives age 20.
    const int status = ns::number::intFromString(rz);
    const int age = status == 0 ? -1 : status == 2 ? 10 : 20;
    return {{"realName", ns::Value(status != 0)},
            {"age", ns::Value(age)},
            {"realResumeGame", ns::Value(true)},
            {"other", ns::Value("")}};
}

void VORARararChannel::updateUserId(const ns::Value& userId) {
    // Only a non-empty string replaces the stored id; numbers, nulls and empty strings leave it
    // unchanged.
    if (userId.isString() && !userId.string().empty())
        VORARararChannelCooperater::defaultCooperater().userId = userId.string();
}

void VORARararChannel::updateUserNick(const ns::Value& userNick) {
    // Same rule as updateUserId.
    if (userNick.isString() && !userNick.string().empty())
        VORARararChannelCooperater::defaultCooperater().userNick = userNick.string();
}

void VORARararChannel::updateUserDict(const ns::Dictionary& user) {
    VORARararChannelCooperater::defaultCooperater().userDict = user;
}

void VORARararChannel::updatePayDict(const ns::Dictionary& pay) {
    VORARararChannelCooperater::defaultCooperater().payDict = pay;
}

void VORARararChannel::updateRoleInfoWith(const std::shared_ptr<VORARararRoleInfo>& role) {
    // Forwards with create false, so both selectors make the same SDK call.
    updateRoleInfoWith_isCreate(role, false);
}

void VORARararChannel::updateRoleInfoWith_isCreate(const std::shared_ptr<VORARararRoleInfo>& role, bool) {
    // A null role returns without calling the SDK.
    if (!role) return;
    // Nil or null fields go as empty strings; the SDK's result code reaches logRoleResult.
    QVmsSDK::SetUserInfoDataWithRoleId(text(role->gameRoleID), text(role->gameRoleName),
                                       text(role->gameUserLevel), text(role->serverId),
                                       text(role->serverName), "", logRoleResult);
}

int VORARararChannel::buyOrderId(const std::string& orderId,
                                 const std::shared_ptr<VORARararProductInfo>& product,
                                 const std::shared_ptr<VORARararRoleInfo>& role) {
    // Without a product or role nothing is stored and -1 is returned.
    if (!product || !role) return -1;
    VORARararChannelCooperater& cooperater = VORARararChannelCooperater::defaultCooperater();
    // The order is recorded before the login check, so it is kept even when the payment ends at
    // once.
    cooperater.orderId = orderId;
    cooperater.productInfo = product;
    cooperater.roleInfo = role;
    const std::string cpOrderId = text(product->productOrderID);
    // With nobody logged in, the failure is posted synchronously as state 3, error -31, and 0 is
    // still returned.
    if (!cooperater.isLogin) {
        // The channel's cashier needs a signed-in player and would never answer: the payment ends now.
        ns::Log(ns::format("QKLog:渠道未登录，不能打开收银台 attach=%@", orderId));
        channelPayEnded(orderId, cpOrderId, false);
        return 0;
    }
    // Two decimals of the float amount, e.g. 6 becomes "6.00" and 0.1 becomes "0.10".
    const std::string money = ns::format("%.2f", static_cast<double>(product->amount));
    ns::Log(ns::format("QKLog:打开渠道收银台 money=%@ attach=%@", money, orderId));
    // The closures capture both order ids by value, so the notification names this order even if a
    // later purchase replaces the cooperater's fields; success posts state 1 (error 0), failure
    // state 3 (error -31).
    QVmsSDK::loadToPayVCWithroleid(
        text(role->gameRoleID), money, text(role->serverId), text(product->productName),
        text(product->productDesc), orderId,
        [orderId, cpOrderId](const ns::Value&, const ns::Value&) {
            defaultChannel()->channelPayEnded(orderId, cpOrderId, true);
        },
        [orderId, cpOrderId](const std::string&, long, const std::string&) {
            defaultChannel()->channelPayEnded(orderId, cpOrderId, false);
        });
    return 0;
}

void VORARararChannel::channelPayEnded(const std::string& orderId, const std::string& cpOrderId,
                                       bool succeeded) {
    // The channel's own order id and the message keep their defaults; only the two ids and the
    // state are set.
    VORARararChannelRechargeNotiInfo info = VORARararChannelRechargeNotiInfo::info();
    info.rararSDKOrderID = orderId;
    info.cpOrderID = cpOrderId;
    info.state = succeeded ? 1 : 3;
    post(info.getNotifyName(), info.getNotifyDic());
}

int VORARararChannel::openURL_application(const ns::URL& url, ui::Application* application) {
    // SDK exceptions are logged with the selector's name and swallowed; 0 is returned either way.
    try {
        QVmsSDK::application_handleOpenURL(applicationOr(application), url);
    } catch (const std::exception& e) {
        ns::Log(ns::format("%s,%@", "openURL:application:", std::string(e.what())));
    }
    return 0;
}

int VORARararChannel::openURL_sourceApplication_application_annotation(const ns::URL& url,
                                                                       const std::string& sourceApplication,
                                                                       ui::Application* application,
                                                                       const ns::Value& annotation) {
    QVmsSDK::application_openURL_sourceApplication_annotation(applicationOr(application), url,
                                                              sourceApplication, annotation);
    return 0;
}

int VORARararChannel::openURL_application_options(const ns::URL& url, ui::Application* application,
                                                  const ns::Dictionary& options) {
    try {
        QVmsSDK::application_openURL_options(applicationOr(application), url, options);
    } catch (const std::exception& e) {
        ns::Log(ns::format("%s,%@", "openURL:application:options:", std::string(e.what())));
    }
    return 0;
}

unsigned long VORARararChannel::application_supportedInterfaceOrientationsForWindow(
    ui::Application* application, ui::Window* window) {
    // The SDK's mask is returned unchanged.
    return QVmsSDK::application_supportedInterfaceOrientationsForWindow(applicationOr(application), window);
}

std::optional<ns::Dictionary> VORARararChannel::praramsDicFromAtEqualStr(const std::string& text) {
    ns::Dictionary out;
    std::size_t start = 0;
    // Runs once per '&'-separated part including the last, so an empty text or a trailing '&' adds
    // an entry for an empty part.
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(start, end - start);
        const std::size_t first = part.find('=');
        const std::size_t last = part.rfind('=');
        // The key is the text before the first '=' and the value the text after the last: "a=b=c"
        // gives a → "c". A part with no '=' is both key and value, e.g. "x" gives x → "x".
        out.set(part.substr(0, first), ns::Value(first == std::string::npos ? part : part.substr(last + 1)));
        // Steps past the '&'; after the last part start becomes size + 1 and the loop ends.
        start = end + 1;
    }
    return out;
}
