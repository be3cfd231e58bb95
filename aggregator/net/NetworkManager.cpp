/*
 * NetworkManager builds the aggregator's calls and picks the host each one reaches. Signed calls
 * to the API hosts, the report server's form calls and the content-server fetches each end with
 * the answer delivered on the queue that made the call, except getAntiIndulgeMessage, whose answer
 * arrives on the main queue. serveUrls_ and selectedIndex_ are the shared state, always read and
 * written under lock_. failOver tries the hosts one after another, and the race in
 * timerRequestUrlInterface starts them at staggered times. Each remembers the host that answered
 * so that the next call starts there, and updateServerListWithChannelParams replaces or extends
 * the list.
 */
#include "aggregator/net/NetworkManager.h"

#include <algorithm>
#include <cstdio>

#include "aggregator/channel/ChannelAdapter.h"
#include "aggregator/core/DARIRedudERI.h"
#include "aggregator/core/JsonCategories.h"
#include "aggregator/core/NSString_Extend.h"
#include "aggregator/core/SDKCooperater.h"
#include "aggregator/device/QMDevice.h"
#include "aggregator/net/AggregatorServers.h"
#include "aggregator/net/NetworkInterface.h"
#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/crypto/Random.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Log.h"
#include "platform/storage/Bundle.h"
#include "platform/text/CharacterSet.h"
#include "platform/text/Format.h"
#include "platform/text/PercentEncoding.h"

namespace {

// Without a channel adapter the code is empty and is used as it is, so built addresses then hold
// an empty segment, such as "/<product>/.html".
std::string adapterChannelCode() {
    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    return adapter ? adapter->channelCode() : "";
}

// Empty when no platform configuration is set; the signed calls then sign and send an empty
// product code.
std::string productCode() {
    const auto& config = SDKCooperater::shareCooperater().platformCfg;
    return config ? config->productCode : "";
}

std::string productKey() {
    const auto& config = SDKCooperater::shareCooperater().platformCfg;
    return config ? config->productKey : "";
}

long long nowMilliseconds() {
    return ns::Date::now().milliseconds();
}

// A value as it stands in a query or form: nil and null are absent.
ns::Value textOrAbsent(const ns::Value& value) {
    return value.isNilOrNull() ? ns::Value() : ns::Value(value.description());
}

// Keys and values in a query or form body keep only unreserved characters, so that a name with
// "&", "=", "+" or "#" cannot add or cut fields.
std::string formEncoded(std::string_view text) {
    // Built once, on first use. Encoding "a&b=c" gives "a%26b%3Dc".
    static const ns::CharacterSet unreserved =
        ns::CharacterSet::fromString("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
    return ns::str::addingPercentEncoding(text, unreserved);
}

// Pairs follow the dictionary's iteration order, each value taken through description(). An empty
// dictionary gives an empty string.
std::string formText(const ns::Dictionary& entries) {
    std::string text;
    for (const auto& [key, value] : entries) {
        if (!text.empty()) text += "&";
        text += formEncoded(key) + "=" + formEncoded(value.description());
    }
    return text;
}

// Empty when the key is missing or is no string. updateRoleWithUid falls back to "1.0.0" and
// getPayData sends it empty.
std::string bundleShortVersion() {
    ns::Value version = ns::Bundle::main()->objectForInfoDictionaryKey("CFBundleShortVersionString");
    return version.isString() ? version.string() : "";
}

// The action is appended after a slash, so "gateway" reaches the gateway path under the report
// base's "/api".
std::string reportAddress(const char* action) {
    return std::string(kAggregatorReportBaseURL) + "/" + action;
}

// Only HTTPS hosts may carry the signed calls.
bool isHTTPSBase(const ns::Value& entry) {
    return entry.isString() && entry.string().rfind("https://", 0) == 0 && entry.string().size() > 8;
}

}  // namespace

// The shared pointer is never destroyed, so references from sharedInstance stay valid. The
// function-local static is built once, on the first call, even under concurrent first calls.
std::shared_ptr<NetworkManager> NetworkManager::sharedPointer() {
    // Lives until the process ends.
    static kx::NoDestructor<std::shared_ptr<NetworkManager>> instance(new NetworkManager());
    return *instance;
}

NetworkManager& NetworkManager::sharedInstance() {
    return *sharedPointer();
}

// The host list starts with the built-in API base alone. The session id hashes the device id with
// a fresh random 64-bit nonce, so each instance gets a new id on the same device.
NetworkManager::NetworkManager() : serveUrls_{kAggregatorApiBaseURL} {
    QMDevice& device = QMDevice::sharedInstance();
    std::uint64_t nonce = 0;
    cc::randomBytes(&nonce, sizeof nonce);
    session_id_ = NSString_Extend::md5Stringg(device.deviceID + "_" + std::to_string(nonce));

    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    auto text = [](const std::string& s) { return ns::Value(s); };
    // These fields are set once here. publicDict() refreshes only "time" and "channel_code".
    publicDict_.set("platform", ns::Value(1));
    publicDict_.set("device_id", text(device.deviceID));
    publicDict_.set("idfa", text(device.idfa));
    publicDict_.set("session_id", text(session_id_));
    publicDict_.set("sdk_v", ns::Value(kAggregatorSDKVersion));
    if (adapter) {
        publicDict_.set("sdk_sub_v", text(adapter->frameworkVersion()));
        publicDict_.set("channel_sdk_v", text(adapter->channelVersion()));
    }
    publicDict_.set("product_v", ns::Value(""));
    publicDict_.set("device_os", text(device.osName));
    publicDict_.set("device_os_v", text(device.os_version));
    publicDict_.set("device_name", text(device.deviceName));
    publicDict_.set("debug", ns::Value(true));
    publicDict_.set("screen_height", ns::Value(device.screen_Height));
    publicDict_.set("screen_width", ns::Value(device.screen_Width));
    publicDict_.set("dpi", ns::Value(device.deviceDpi));
    publicDict_.set("net_type", ns::Value(1));
}

// Updates the stored dictionary and then returns a copy of it. channel_code is the adapter's code
// parsed as an integer, or nil without an adapter.
ns::Dictionary NetworkManager::publicDict() {
    publicDict_.set("time", ns::Value(nowMilliseconds()));
    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    publicDict_.set("channel_code",
                    adapter ? ns::Value(ns::number::intFromString(adapter->channelCode())) : ns::Value());
    return publicDict_;
}

// Replaces every field, including those set by the constructor. The next publicDict() call adds
// "time" and "channel_code" again.
void NetworkManager::setPublicDict(ns::Dictionary publicDict) {
    publicDict_ = std::move(publicDict);
}

// Returns a copy taken under the lock, so the caller can iterate it while a fail-over or a list
// update changes the member.
std::vector<std::string> NetworkManager::serveUrls() const {
    ns::Locker lock(lock_);
    return serveUrls_;
}

std::uint64_t NetworkManager::selectedIndex() const {
    ns::Locker lock(lock_);
    return selectedIndex_;
}

// ---- Signed calls ----

void NetworkManager::signedPost(const std::string& path, ns::Dictionary payload, Completion completion) {
    // Captured so that every outcome reaches the queue that called. Early failures answer nil
    // asynchronously, never before signedPost returns.
    std::shared_ptr<dispatch::Queue> caller = dispatch::Queue::current();
    auto unanswered = [caller, completion] { caller->async([completion] { completion(ns::Value()); }); };

    std::optional<std::string> json = NSDictionary_Json::jsonString(payload);
    if (!json) {
        ns::Log("数据错误,检查相关参数");
        unanswered();
        return;
    }
    // The product key serves both as the DES key and as the last element of the signed string. The
    // body carries only the sign, md5("json_data=<enc>&product_code=<code>&<key>"), never the key
    // itself.
    const std::string key = productKey();
    const std::string code = productCode();
    std::optional<std::string> jsonData = NSString_Extend::urlEncodeFromBase64StrOfDES128Encryptt(*json, key);
    if (!jsonData) {
        ns::Log("数据错误,检查相关参数");
        unanswered();
        return;
    }
    const std::string sign =
        NSString_Extend::md5Stringg("json_data=" + *jsonData + "&product_code=" + code + "&" + key);
    const std::string body = "json_data=" + *jsonData + "&product_code=" + code + "&sign=" + sign;
    // The path is appended to each host that failOver tries.
    requestUrlInterface(path, body, "POST", std::move(completion));
}

void NetworkManager::initInterface(Completion completion) {
    QMDevice& device = QMDevice::sharedInstance();
    ns::Dictionary payload = publicDict();
    // Two decimals, so 64.5 gives "64.50". powerLast uses no decimals, so 87.6 gives "88".
    auto fixed2 = [](float value) { return ns::Value(ns::format("%.2f", static_cast<double>(value))); };
    payload.set("deviceCustomeName", ns::Value(device.deviceCustomeName));
    payload.set("mobileProviderCode", ns::Value(device.mobileProviderCode));
    payload.set("wifiName", ns::Value(device.wifiName));
    payload.set("wifiIP", ns::Value(device.wifiIP));
    payload.set("capacityAll", fixed2(device.capacityAll));
    payload.set("capacityLast", fixed2(device.capacityLast));
    payload.set("powerLast", ns::Value(ns::format("%.0f", static_cast<double>(device.powerLast))));
    payload.set("os_language", ns::Value(device.osLanguage));
    payload.set("country_code", ns::Value(device.osCountryCode));
    payload.set("ismobiledevice", ns::Value(device.deviceIsMobile));
    payload.set("imei", ns::Value(""));
    payload.set("imsi", ns::Value(""));
    payload.set("wifimac", ns::Value(""));
    payload.set("bluetooth_mac", ns::Value(""));
    payload.set("push_token", ns::Value(device.device_pushToken));
    payload.set("is_jailbroken", ns::Value(device.osJailbroken));
    signedPost("/v1/api/init", std::move(payload), std::move(completion));
}

void NetworkManager::loginVerifyInterface(const ns::Dictionary& params, Completion completion) {
    ns::Dictionary payload = publicDict();
    // Set after the public fields, so a parameter with the same name overrides them.
    for (const auto& [key, value] : params) payload.set(key, value);
    // The payload carries the channel's session token: only its size goes to the log.
    if (std::optional<std::string> json = NSDictionary_Json::jsonString(payload))
        ns::Log(ns::format("RararSDK 用户认证 JSON_DATA明文:(%lu bytes)",
                           static_cast<unsigned long>(json->size())));
    signedPost("/v2/users/checklogin", std::move(payload), std::move(completion));
}

void NetworkManager::orderInterface(const std::shared_ptr<DARIRedudERIPayOrderInfo>& order,
                                    const std::shared_ptr<DARIRedudERIGameRoleInfo>& role,
                                    Completion completion) {
    ns::Dictionary payload = publicDict();
    // Added only when non-empty.
    if (std::string payParams = SDKCooperater::shareCooperater().getPaayParams(); !payParams.empty())
        payload.set("pay_params", ns::Value(payParams));
    // With no order or no role, nothing is sent and the caller's queue gets nil.
    if (!order || !role) {
        ns::Log("数据错误,检查相关参数");
        std::shared_ptr<dispatch::Queue> caller = dispatch::Queue::current();
        caller->async([completion] { completion(ns::Value()); });
        return;
    }
    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    const std::string uid = adapter ? adapter->userId() : "";
    const std::string nick = adapter ? adapter->userNick() : "";
    const std::string token = adapter ? adapter->sessionId() : "";
    // Only goods_desc is defaulted to "" when it is nil or null; the other order fields go as they
    // are.
    auto orEmpty = [](const ns::Value& v) { return v.isNilOrNull() ? ns::Value("") : v; };

    ns::Dictionary roleInfo;
    roleInfo.set("server_name", role->serverName());
    roleInfo.set("server_id", role->serverId());
    roleInfo.set("game_role_name", role->gameRoleName());
    roleInfo.set("game_role_id", role->gameRoleID());
    roleInfo.set("game_role_balance", role->gameUserBalance());
    roleInfo.set("vip_level", role->vipLevel());
    roleInfo.set("game_role_level", role->gameUserLevel());
    roleInfo.set("party_name", role->partyName());
    // The role travels as base64 of its JSON in game_role_info. If serialization fails, that field
    // is set to nil.
    std::optional<std::string> roleJson = NSDictionary_Json::jsonString(roleInfo);

    payload.set("uid", ns::Value(uid));
    payload.set("user_name", ns::Value(nick));
    payload.set("token", ns::Value(token));
    payload.set("goods_id", order->goodsID());
    payload.set("goods_name", order->productName());
    payload.set("goods_desc", orEmpty(order->productDesc()));
    payload.set("cp_order_id", order->cpOrderID());
    // price and amount go as doubles and count as an integer.
    payload.set("price", ns::Value(static_cast<double>(order->price)));
    payload.set("count", ns::Value(static_cast<long long>(order->count)));
    payload.set("amount", ns::Value(static_cast<double>(order->amount)));
    payload.set("callback_url", order->callbackUrl());
    payload.set("extras_params", order->extrasParams());
    payload.set("game_role_info",
                roleJson ? ns::Value(NSString_Extend::base64Stringg(*roleJson)) : ns::Value());
    signedPost("/v1/order/orderpay", std::move(payload), std::move(completion));
}

void NetworkManager::checkGameVersion(Completion completion) {
    signedPost("/v2/users/checkversion", publicDict(), std::move(completion));
}

// ---- Fail-over ----

void NetworkManager::requestUrlInterface(const std::string& path, const std::string& param,
                                         const std::string& method, Completion completion) {
    // Each try blocks on failOver's background queue until addSyncHttpRequest answers.
    failOver(
        [path, param, method](const std::string& base) {
            return NetworkInterface::sharedInstance().addSyncHttpRequest(base + path, param, method);
        },
        std::move(completion));
}

// Snapshots the list and index under lock_, so later list changes do not affect this run. An index
// past the end (the list shrank) restarts at 0. Each host is tried once, wrapping round: with 3
// hosts and index 2 the order is 2, 0, 1. Only a nil answer moves on. An error status with an
// empty or non-JSON body answers an empty dictionary, which stops the run and records that host.
// An empty list delivers nil.
void NetworkManager::failOver(Attempt attempt, Completion completion) {
    std::shared_ptr<dispatch::Queue> caller = dispatch::Queue::current();
    dispatch::Queue::global()->async(
        [this, attempt = std::move(attempt), completion = std::move(completion), caller] {
            std::vector<std::string> urls;
            std::uint64_t index = 0;
            {
                ns::Locker lock(lock_);
                urls = serveUrls_;
                index = selectedIndex_ < urls.size() ? selectedIndex_ : 0;
            }
            for (std::size_t tries = 0; tries < urls.size(); ++tries) {
                ns::Value answer = attempt(urls[index]);
                if (!answer.isNil()) {
                    {
                        ns::Locker lock(lock_);
                        selectedIndex_ = index;
                    }
                    caller->async([completion, answer] { completion(answer); });
                    return;
                }
                index = index + 1 < urls.size() ? index + 1 : 0;
            }
            caller->async([completion] { completion(ns::Value()); });
        });
}

// ---- The race ----

// Lock order: a race's mutex before the manager's lock_ (a winner records its host).
struct NetworkManager::Race {
    // Set before the first attempt starts, then only read.
    std::vector<std::string> urls;
    std::string path, param, method;
    // Given exactly one answer, guarded by isResult.
    Completion completion;
    // The queue that started the race; the completion and every timeIsUp tick run on it.
    std::shared_ptr<dispatch::Queue> caller;
    double step = 0;  // seconds between attempts

    ns::Lock mutex;
    std::size_t index KX_GUARDED_BY(mutex) = 0;     // host of the latest attempt
    std::size_t leftover KX_GUARDED_BY(mutex) = 0;  // attempts that may still start, counting the latest
    std::size_t running KX_GUARDED_BY(mutex) = 0;   // attempts started and not ended
    bool isResult KX_GUARDED_BY(mutex) = false;     // the completion has been given its one answer
};

// Starts at the remembered host. Every step seconds it starts the next host while earlier attempts
// keep running, and the first non-nil answer wins. The k-th attempt's time-out is step times the
// attempts still left, so with 3 hosts and a 6 s step the attempts start at 0, 6 and 12 s with
// time-outs of 18, 12 and 6 s. All of them end near 18 s.
void NetworkManager::timerRequestUrlInterface(const std::string& path, const std::string& param,
                                              const std::string& method, Completion completion) {
    auto race = std::make_shared<Race>();
    race->path = path;
    race->param = param;
    race->method = method;
    race->completion = std::move(completion);
    race->caller = dispatch::Queue::current();
    race->step = NetworkInterface::defaultRequesTimeOut();
    std::size_t first;
    {
        ns::Locker lock(lock_);
        race->urls = serveUrls_;
        first = selectedIndex_ < race->urls.size() ? selectedIndex_ : 0;
    }
    // With no hosts the caller gets nil without any request.
    if (race->urls.empty()) {
        race->caller->async([completion = race->completion] { completion(ns::Value()); });
        return;
    }
    ns::Locker lock(race->mutex);  // nobody else sees the race yet, but the analysis cannot know
    race->index = first;
    race->leftover = race->urls.size();
    // The first attempt is counted before it starts, so its ending decrement always has a match.
    race->running = 1;
    raceAttempt(race, race->index, race->step * static_cast<double>(race->leftover));
    // The next host starts only if this attempt has not answered within one step.
    race->caller->after(race->step, [this, race] { timeIsUp(race); });
}

// Runs the blocking request on a background queue, then settles under the race's mutex. A late
// ending after the answer only lowers running. A nil answer becomes final only when nothing else
// is running and no further attempt can start. A winner's index is written under lock_, taken
// inside the race mutex, as the stated lock order requires.
void NetworkManager::raceAttempt(const std::shared_ptr<Race>& race, std::size_t index, double timeout) {
    dispatch::Queue::global()->async([this, race, index, timeout] {
        ns::Value answer = NetworkInterface::sharedInstance().addSyncHttpRequest(
            race->urls[index] + race->path, race->param, race->method, timeout);
        ns::Locker lock(race->mutex);
        --race->running;
        if (race->isResult) return;
        // With 2 hosts, if the first fails at 3 s (running 0, leftover 2) the race waits. The tick
        // at 6 s starts the second attempt with leftover 1, and if it also fails, nil is
        // delivered.
        if (answer.isNil() && (race->running > 0 || race->leftover > 1)) return;  // others may still answer
        race->isResult = true;
        if (!answer.isNil()) {
            ns::Locker hosts(lock_);
            selectedIndex_ = index;
        }
        race->caller->async([completion = race->completion, answer] { completion(answer); });
    });
}

void NetworkManager::timeIsUp(const std::shared_ptr<Race>& race) {
    ns::Locker lock(race->mutex);
    // Ticking stops once the completion has an answer or the last attempt has started.
    if (race->isResult || race->leftover <= 1) return;
    // leftover is lowered before the time-out is computed, so each later attempt gets one step
    // less.
    --race->leftover;
    race->index = race->index + 1 < race->urls.size() ? race->index + 1 : 0;
    ++race->running;
    raceAttempt(race, race->index, race->step * static_cast<double>(race->leftover));
    race->caller->after(race->step, [this, race] { timeIsUp(race); });
}

// ---- Report server ----

void NetworkManager::updateRoleWithUid(const std::string& uid, const std::string& name,
                                       const std::shared_ptr<DARIRedudERIGameRoleInfo>& role,
                                       Completion completion) {
    // With no role, nothing is sent and the caller's queue gets nil.
    if (!role) {
        dispatch::Queue::current()->async([completion] { completion(ns::Value()); });
        return;
    }
    std::string gameVersion = bundleShortVersion();
    if (gameVersion.empty()) gameVersion = "1.0.0";
    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();

    ns::Dictionary entries;
    entries.set("uid", ns::Value(uid));
    entries.set("username", ns::Value(name));
    entries.set("serverID", textOrAbsent(role->serverId()));
    entries.set("serverName", textOrAbsent(role->serverName()));
    entries.set("gameRoleName", textOrAbsent(role->gameRoleName()));
    entries.set("gameRoleID", textOrAbsent(role->gameRoleID()));
    entries.set("gameRoleBalance", textOrAbsent(role->gameUserBalance()));
    entries.set("vipLevel", textOrAbsent(role->vipLevel()));
    entries.set("gameRoleLevel", textOrAbsent(role->gameUserLevel()));
    entries.set("partyName", textOrAbsent(role->partyName()));
    entries.set("partyId", textOrAbsent(role->partyId()));
    entries.set("roleCreateTime", textOrAbsent(role->creatTime()));
    entries.set("gameRoleGender", textOrAbsent(role->roleGender()));
    entries.set("gameRolePower", textOrAbsent(role->fightPower()));
    entries.set("partyRoleId", textOrAbsent(role->partyRoleId()));
    entries.set("partyRoleName", textOrAbsent(role->partyRoleName()));
    entries.set("profession", textOrAbsent(role->profession()));
    entries.set("professionId", textOrAbsent(role->professionId()));
    entries.set("time", ns::Value(nowMilliseconds()));
    // Without an adapter, channelCode and channelVersion are left out.
    if (adapter) entries.set("channelCode", ns::Value(ns::number::intFromString(adapter->channelCode())));
    entries.set("productCode", ns::Value(productCode()));
    entries.set("action", ns::Value("role"));
    if (adapter) entries.set("channelVersion", ns::Value(adapter->channelVersion()));
    entries.set("sdkVersion", ns::Value(kAggregatorSDKVersion));
    entries.set("gameVersion", ns::Value(gameVersion));
    entries.set("deviceId", ns::Value(QMDevice::sharedInstance().deviceID));

    // The query is encoded once, and its escapes are kept when the request adds it to the address.
    // failOver's host argument is ignored, so every try goes to the same gateway address, up to
    // one try per listed host. A success still records that try's index in selectedIndex_.
    const std::string query = formText(entries);
    failOver(
        [query](const std::string&) {
            return NetworkInterface::sharedInstance().addSyncHttpRequest(reportAddress("gateway"), query,
                                                                         "GET");
        },
        std::move(completion));
}

void NetworkManager::getPayData(Completion completion) {
    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    // The list keeps a fixed order because the sign depends on it.
    ns::Dictionary realName = DARIRedudERI::defaultInstance().realNameInfo();
    // The sign covers the values as they are; the body carries them encoded, which the server
    // decodes back to the same text.
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"uid", adapter ? adapter->userId() : ""},
        {"productCode", productCode()},
        {"realStatus",
         realName["realName"].isNil() ? "" : ns::Value(realName["realName"].intValue()).description()},
        {"action", "checkRealnamePay"},
        {"gameVersion", bundleShortVersion()},
        {"sdkVersion", kAggregatorSDKVersion},
        {"channelVersion", adapter ? adapter->channelVersion() : ""},
        {"time", std::to_string(nowMilliseconds())},
        {"deviceId", QMDevice::sharedInstance().deviceID},
        {"age", realName["age"].isNil() ? "" : realName["age"].description()},
        {"channelCode", adapterChannelCode()},
    };
    std::string signed_;
    std::string body;
    for (const auto& [key, value] : fields) {
        if (!signed_.empty()) {
            signed_ += "&";
            body += "&";
        }
        signed_ += key + "=" + value;
        body += formEncoded(key) + "=" + formEncoded(value);
    }
    // The sign is md5 of the raw "key=value&..." text in field order, with no key appended, while
    // the body carries the encoded pairs.
    body += "&sign=" + NSString_Extend::md5Stringg(signed_);
    ns::Log(ns::format("支付防沉迷 postString:(%lu bytes)", static_cast<unsigned long>(body.size())));
    // A POST whose body holds the encoded fields and the sign. Like updateRoleWithUid, every try
    // reaches the same report address.
    failOver(
        [body](const std::string&) {
            return NetworkInterface::sharedInstance().addSyncHttpRequest(reportAddress("getData"), body,
                                                                         "POST");
        },
        std::move(completion));
}

// ---- Content servers ----

void NetworkManager::getAntiIndulgeMessage(Completion completion) {
    // The address is "<rules base>/<product code>/<channel code>.html". The answer arrives on the
    // main queue, and with a success status it is nil unless the body is a JSON object.
    const std::string url =
        std::string(kAggregatorRulesBaseURL) + "/" + productCode() + "/" + adapterChannelCode() + ".html";
    NetworkInterface::sharedInstance().addHttpRequest(url, std::nullopt, "GET", std::move(completion));
}

// Picks the list's base from the channel parameter, falling back to the built-in one. The handler
// runs on the caller's queue whether or not the fetch gave hosts.
void NetworkManager::updateServerListWithChannelParams(const ns::Dictionary& channelParams,
                                                       std::function<void()> handler) {
    std::shared_ptr<dispatch::Queue> caller = dispatch::Queue::current();
    const ns::Value& configuredBase = channelParams["rararsdk_server_ip_config"];
    const std::string base = configuredBase.isString() && !configuredBase.string().empty()
                                 ? configuredBase.string()
                                 : std::string(kAggregatorServerListBaseURL);
    // Held by value because the background block uses it after this call returns.
    const ns::Value configuredHosts = channelParams["rarar_server_config"];
    const std::string url = base + "/" + productCode() + "-" + adapterChannelCode() + ".html";
    dispatch::Queue::global()->async([this, url, configuredHosts, handler = std::move(handler), caller] {
        // Configured hosts replace the list as they are, without the HTTPS check or resetting
        // selectedIndex_; failOver restarts at 0 when the index is out of range.
        if (configuredHosts.isArray() && configuredHosts.count() > 0) {
            std::vector<std::string> hosts;
            for (const ns::Value& host : configuredHosts.array())
                if (host.isString() && !host.string().empty()) hosts.push_back(host.string());
            if (!hosts.empty()) {
                ns::Locker lock(lock_);
                serveUrls_ = std::move(hosts);
            }
        }
        std::vector<std::string> fetched;
        // The fetch asks for a JSON array with a 3 s time-out and no cached answer; any failure
        // yields an empty array and leaves the list unchanged.
        for (const ns::Value& entry :
             NetworkInterface::sharedInstance().addSyncHttpRequest2(url, std::nullopt, "GET")) {
            if (isHTTPSBase(entry))
                fetched.push_back(entry.string());
            else
                ns::Log(ns::format("QKLog:忽略非HTTPS服务器地址:%@", entry));
        }
        // Fetched HTTPS hosts go first, in their order, ahead of the current list, and the next
        // call starts at the first of them. Duplicates stay: fetching [A, B] onto [A] gives [A, B,
        // A].
        if (!fetched.empty()) {
            ns::Locker lock(lock_);
            fetched.insert(fetched.end(), serveUrls_.begin(), serveUrls_.end());
            serveUrls_ = std::move(fetched);
            selectedIndex_ = 0;
        }
        caller->async(handler);
    });
}
