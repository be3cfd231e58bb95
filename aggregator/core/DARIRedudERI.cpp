/*
 * Implements the game-facing facade. Most calls look up the installed channel adapter and either
 * forward to it or answer a fixed default when there is no adapter or it lacks the operation.
 * Other calls read state held on SDKCooperater. initWithConfig stores the configuration and starts
 * init; a login made before the channel reports its start only sets a flag. Role reports fan out
 * to plug-ins, the aggregator server and the adapter. A payment fills in order defaults, runs the
 * plug-in hook, creates the order on the server and then opens the adapter's cashier; failures are
 * posted as kVoraQPNotiRecharge.
 */
#include "aggregator/core/DARIRedudERI.h"

#include "aggregator/channel/ChannelAdapter.h"
#include "aggregator/core/AggregatorConstants.h"
#include "aggregator/core/ChannelConfigFile.h"
#include "aggregator/core/NSData_Extend.h"
#include "aggregator/core/SDKCooperater.h"
#include "aggregator/device/QMDevice.h"
#include "aggregator/net/AggregatorServerClient.h"
#include "aggregator/net/AggregatorServers.h"
#include "aggregator/plugins/PlugManager.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Log.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/storage/UserDefaults.h"
#include "platform/text/Format.h"

namespace {

// A null pointer becomes the null value, so plug-ins receive null rather than an empty object.
ns::Value object(std::shared_ptr<ns::Object> o) {
    return o ? ns::Value(std::move(o)) : ns::Value::null();
}
// Replaces any value with its text description, so the adapter receives each copied field as a
// string.
ns::Value textOf(const ns::Value& v) {
    return ns::Value(v.description());
}

// The role in the adapter's shape; `field` decides how the plainly copied fields are carried.
std::shared_ptr<VORARararRoleInfo> channelRoleOf(const DARIRedudERIGameRoleInfo& role,
                                                 ns::Value (*field)(const ns::Value&)) {
    // The eight plain fields pass through `field`. Fight power, creation time and profession go
    // through their setters untouched, so `field` never converts them.
    auto channelRole = std::make_shared<VORARararRoleInfo>();
    channelRole->serverId = field(role.serverId());
    channelRole->vipLevel = field(role.vipLevel());
    channelRole->gameUserLevel = field(role.gameUserLevel());
    channelRole->partyName = field(role.partyName());
    channelRole->serverName = field(role.serverName());
    channelRole->gameRoleName = field(role.gameRoleName());
    channelRole->gameRoleID = field(role.gameRoleID());
    channelRole->gameUserBalance = field(role.gameUserBalance());
    channelRole->setFightPower(role.fightPower());
    channelRole->setRoleCreatTime(role.creatTime());
    channelRole->setProfession(role.profession());
    return channelRole;
}

}  // namespace

// Every call returns the same instance. The first call constructs it, which also creates the
// cooperater.
DARIRedudERI& DARIRedudERI::defaultInstance() {
    ns::Log("QKLog:defaultInstance");
    static kx::NoDestructor<DARIRedudERI> instance;  // lives until the process ends
    return *instance;
}

DARIRedudERI::DARIRedudERI() {
    // Makes sure the cooperater's shared instance exists as soon as the facade does.
    SDKCooperater::shareCooperater();
}

int DARIRedudERI::initWithConfig(std::shared_ptr<DARIRedudERIInitConfigure> config,
                                 ui::Application* application, const ns::Value& launchOptions) {
    ns::Log("QKLog:开始初始化");
    SDKCooperater& cooperater = SDKCooperater::shareCooperater();
    // A second init is ignored and still answers 0, so any configuration passed with it is
    // dropped.
    if (cooperater.hasCallInit) return 0;
    cooperater.hasCallInit = true;

    ns::Dictionary entries;
    // A file that is missing or undecodable leaves `entries` empty, and init goes on with the
    // game's configuration alone.
    if (std::optional<std::string> path = ChannelConfigFile::path()) {
        if (auto config = ChannelConfigFile::read(*path, ChannelConfigFile::PlainForm::AnyEntries))
            entries = *config;
    } else {
        // With no configuration file, only the log line depends on the channel type.
        ns::Log(channelType() == 9999 ? "QKLog:测试母包" : "QKLog:没有找到渠道配置文件rararChannel.cfg");
    }

    // The game may pass no configuration; a default one is made so the product fields below have
    // somewhere to go.
    if (!config) config = std::make_shared<DARIRedudERIInitConfigure>();
    // The file's product code and key override the game's values only when product_code is
    // present. A nil product_key then becomes "".
    if (entries.contains("product_code")) {
        config->productCode = entries["product_code"].description();
        const ns::Value& key = entries["product_key"];
        config->productKey = key.isNil() ? "" : key.description();
    }
    // All of these are stored before beginRararSDKInit, which is the last step here.
    cooperater.platformCfg = config;
    cooperater.application = application;
    cooperater.launchOptions = launchOptions;
    cooperater.paramsDic = entries;
    cooperater.beginRararSDKInit();
    return 0;
}

int DARIRedudERI::login() {
    ns::Log("QKLog:call login");
    SDKCooperater& cooperater = SDKCooperater::shareCooperater();
    // Checked first: a disabled login shows a notice and answers -5, and neither plug-ins nor the
    // channel hear of the attempt.
    if (cooperater.isloginDisabled) {
        presentAggregatorNotice("渠道禁止登录");
        return kRararResultLoginDisabled;
    }
    // Plug-ins hear of every attempt that passes the disabled check, including one that is
    // deferred or refused for a running check.
    PlugManager::sharedInstance().willLogin({hookConfig()});
    // Set before the early returns below, so a login made before init finishes is still on record.
    cooperater.isCallLogin = true;
    // Carried out when the channel reports its start.
    if (!cooperater.isInitSuccess) return kRararResultSuccess;
    // A running login check answers -4 and the adapter is not asked; the caller must try again.
    if (cooperater.isCheckLogining) return kRararResultCheckingLogin;
    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    if (!adapter) return kRararResultNotOffered;
    adapter->login();
    return kRararResultSuccess;
}

int DARIRedudERI::logout() {
    ns::Log("QKLog:call logout");
    SDKCooperater& cooperater = SDKCooperater::shareCooperater();
    // Unlike login, logout has no deferred form: during a check it is refused outright.
    if (cooperater.isCheckLogining) {
        ns::Log("can not call logout while under checking login");
        return kRararResultCheckingLogin;
    }
    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    if (!adapter) return kRararResultNotOffered;
    // The cooperater translates the adapter's own result into the facade's codes.
    return cooperater.errorCode(adapter->logout());
}

std::string DARIRedudERI::userId() {
    ns::Log("QKLog:call userId");
    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    return adapter ? adapter->userId() : "";
}

std::string DARIRedudERI::userToken() {
    // Read from the cooperater's stored token; the adapter is not asked.
    return SDKCooperater::shareCooperater().lastUserToken;
}

std::string DARIRedudERI::userNick() {
    ns::Log("QKLog:call userNick");
    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    if (!adapter) return "";
    std::string nick = adapter->userNick();
    // A channel without nicknames answers with the user id: nick "" and id "123" give "123".
    return nick.empty() ? adapter->userId() : nick;
}

ns::Dictionary DARIRedudERI::realNameInfo() {
    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    // Without the operation, the answer is unverified, age -1, allowed to keep playing, with empty
    // "other"; payAntiIndulge treats age -1 as unrestricted.
    if (!adapter || !adapter->respondsTo("realNameInfo"))
        return {{"realName", ns::Value(false)},
                {"age", ns::Value(-1)},
                {"resumeGame", ns::Value(true)},
                {"other", ns::Value("")}};
    ns::Dictionary channel = adapter->realNameInfo();
    ns::Dictionary info;
    info.set("age", channel["age"]);
    info.set("realName", channel["realName"]);
    info.set("other", channel["other"]);
    // The channel's realResumeGame is renamed resumeGame, so both branches answer the same four
    // keys.
    info.set("resumeGame", channel["realResumeGame"]);
    return info;
}

int DARIRedudERI::realAuth() {
    return callIfOffered(channelAdapter(), "realAuth", [](ChannelAdapter& a) { return a.realAuth(); });
}

int DARIRedudERI::userType() {
    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    // 0 when there is no adapter or it cannot report a user type.
    return adapter && adapter->respondsTo("userType") ? adapter->userType() : 0;
}

int DARIRedudERI::getChannelUserLoginType() {
    // For example, 5 or 18 passes through, while 8, 17 or a negative type becomes 0.
    int type = userType();
    // The channel's user types that the game tells apart; the others log in as 0.
    if ((type >= 1 && type <= 7) || type == 16 || type == 18) return type;
    return 0;
}

ns::Dictionary DARIRedudERI::getChannelUserExtInfo() {
    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    return adapter && adapter->respondsTo("userExtInfo") ? adapter->userExtInfo() : ns::Dictionary();
}

std::string DARIRedudERI::channelName() {
    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    return adapter ? adapter->channelName() : "";
}

std::string DARIRedudERI::channelVersion() {
    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    return adapter ? adapter->channelVersion() : "";
}

int DARIRedudERI::channelType() {
    ns::Log("QKLog:调用channelType");
    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    // Parses the channel code string as an integer; with no adapter the answer is 0.
    // initWithConfig uses this value to pick its log line.
    return adapter ? ns::number::intFromString(adapter->channelCode()) : 0;
}

std::string DARIRedudERI::SDKVersion() {
    return kAggregatorSDKVersion;
}

std::string DARIRedudERI::cpsChannelId() {
    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    // "UNKNOWN", not "", marks a channel without the operation.
    return adapter && adapter->respondsTo("cpsChannelId") ? adapter->cpsChannelId() : "UNKNOWN";
}

std::string DARIRedudERI::getDeviceID() {
    QMDevice& device = QMDevice::sharedInstance();
    // Each query recomputes the id through updateDeviceID and caches it on the device object.
    device.deviceID = device.updateDeviceID();
    return device.deviceID;
}

void DARIRedudERI::resetDeviceID() {
    // Removes only the stored entry; the device object's cached deviceID field keeps its value
    // until getDeviceID runs again.
    QMDevice::sharedInstance().removeDataWithIdentifier(kQMDeviceIDIdentifier);
}

int DARIRedudERI::showToolBar(int place) {
    ns::Log("QKLog:调用显示浮动工具栏");
    return callIfOffered(channelAdapter(),
                         "showToolBar:", [place](ChannelAdapter& a) { return a.showToolBar(place); });
}

int DARIRedudERI::hideToolBar() {
    ns::Log("QKLog:调用隐藏工具栏");
    return callIfOffered(channelAdapter(), "hideToolBar", [](ChannelAdapter& a) { return a.hideToolBar(); });
}

// Accepts the orientation and ignores it.
void DARIRedudERI::setChannelOrientation(unsigned long) {}

void DARIRedudERI::setAutoRotation(bool autoRotation) {
    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    // Does nothing when there is no adapter or it lacks the operation; the caller learns nothing
    // of it.
    if (adapter && adapter->respondsTo("setAutoRotation:")) adapter->setAutoRotation(autoRotation);
}

void DARIRedudERI::Getlocalized(const std::string& language) {
    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    if (adapter && adapter->respondsTo("Getlocalized:")) adapter->Getlocalized(language);
}

int DARIRedudERI::callPlug(const std::string& name, const ns::Array& params) {
    // The hook configuration always comes first, so params [a, b] reach the plug-ins as [config,
    // a, b].
    ns::Array args{hookConfig()};
    args.insert(args.end(), params.begin(), params.end());
    return PlugManager::sharedInstance().callPlug(name, args);
}

ns::Value DARIRedudERI::getConfigValue(const std::string& key) {
    ns::Log(ns::format("QKLog:getConfigValue:%@", key));
    SDKCooperater& cooperater = SDKCooperater::shareCooperater();
    // The bundle is read only while nothing is cached. After a failed read an empty dictionary is
    // cached, so the file is not read again.
    if (cooperater.channelCfg.isNil()) {
        std::optional<ns::Dictionary> config;
        if (std::optional<std::string> path = ChannelConfigFile::path())
            config = ChannelConfigFile::read(*path, ChannelConfigFile::PlainForm::MarkerKeys);
        else
            ns::Log("QKLog:参数配置文件读取失败");
        cooperater.channelCfg = ns::Value(config.value_or(ns::Dictionary()));
    }
    return cooperater.channelCfg[key];
}

std::optional<ns::Data> DARIRedudERI::DES128DecryptData(const ns::Data& data, std::string_view key) {
    // Uses the same decryption as the channel configuration file, but with the caller's key.
    return NSData_Extend::des128Decryptt(data, key);
}

// ---- Role reports ----

void DARIRedudERI::updateRoleInfoWith_isCreate(const std::shared_ptr<DARIRedudERIGameRoleInfo>& role,
                                               bool isCreate) {
    // A null role is dropped without logging or reporting.
    if (!role) return;
    ns::Log(ns::format("QKLog:call updateRoleInfoWith:isCreate:%@", *role));
    // The create-flag path: plug-ins may hear create and enter hooks, and the adapter's
    // create-aware form is preferred.
    reportRoleToServerAndChannel(role, true, isCreate);
}

void DARIRedudERI::updateRoleInfoWith(const std::shared_ptr<DARIRedudERIGameRoleInfo>& role) {
    if (!role) return;
    ns::Log(ns::format("QKLog:call updateroleInfoWith:%@", *role));
    // Plain path: plug-ins get only the update hook, and the adapter only its plain update.
    reportRoleToServerAndChannel(role, false, false);
}

void DARIRedudERI::createRole(const std::shared_ptr<DARIRedudERIGameRoleInfo>& role) {
    // createRole, enterGame and updateRole all take the plain update path, so none of them fires
    // the plug-ins' create or enter hooks.
    updateRoleInfoWith(role);
}
void DARIRedudERI::enterGame(const std::shared_ptr<DARIRedudERIGameRoleInfo>& role) {
    updateRoleInfoWith(role);
}
void DARIRedudERI::updateRole(const std::shared_ptr<DARIRedudERIGameRoleInfo>& role) {
    updateRoleInfoWith(role);
}

void DARIRedudERI::reportRoleToServerAndChannel(const std::shared_ptr<DARIRedudERIGameRoleInfo>& role,
                                                bool viaCreateFlag, bool isCreate) {
    SDKCooperater& cooperater = SDKCooperater::shareCooperater();
    PlugManager& plugs = PlugManager::sharedInstance();
    ns::Value roleValue = object(role);
    // While role creation is stopped, every report first passes plug-ins the stop time and the
    // role's creation time as text.
    if (cooperater.stopCreateRole) {
        ns::Value stop = ns::Value::dictionary(
            {{"data", ns::Value::dictionary({{"created_at", ns::Value(cooperater.stopCreateTime)}})}});
        plugs.comfirmAbleCreatRoleWithResult({hookConfig(), stop, textOf(role->creatTime())});
    }
    if (viaCreateFlag) {
        if (isCreate) plugs.createRoleInfo({hookConfig(), roleValue});
        // Plug-ins hear of each role id once, when the game enters with it.
        if (!lastReportedRole_ || role->gameRoleID() != lastReportedRole_->gameRoleID()) {
            // A copy is kept, so later changes the game makes to its own role object do not change
            // the comparison.
            lastReportedRole_ = std::make_shared<DARIRedudERIGameRoleInfo>(*role);
            plugs.enterGameRoleInfo({hookConfig(), roleValue});
        }
        // Each create-flag report also fires the update hook, after any create and enter hooks.
        plugs.updateRoleInfo({hookConfig(), roleValue});
    }

    std::shared_ptr<AggregatorServerClient> server = aggregatorServerClient();
    // The server hears of every report, whichever path it takes; its reply is ignored.
    server->updateRoleWithUid(userId(), userNick(), role, [](const ns::Value&) {});

    // This channel copy turns the plain fields into text, unlike getChannelRoleInfoWith, which
    // passes them unchanged.
    std::shared_ptr<VORARararRoleInfo> channelRole = channelRoleOf(*role, textOf);

    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    if (viaCreateFlag) {
        // Prefers the channel's create-aware form and falls back to the plain update; a channel
        // with neither gets nothing.
        if (adapter && adapter->respondsTo("updateRoleInfoWith:isCreate:"))
            adapter->updateRoleInfoWith_isCreate(channelRole, isCreate);
        else if (adapter && adapter->respondsTo("updateRoleInfoWith:"))
            adapter->updateRoleInfoWith(channelRole);
    } else {
        if (adapter && adapter->respondsTo("updateRoleInfoWith:")) adapter->updateRoleInfoWith(channelRole);
        // On this path the plug-in update hook fires after the channel call. On the create path it
        // fired before the server call.
        plugs.updateRoleInfo({hookConfig(), roleValue});
    }
}

// ---- Payment ----

std::shared_ptr<VORARararProductInfo> DARIRedudERI::getProductInfoWithInfo(
    const std::shared_ptr<DARIRedudERIPayOrderInfo>& order) {
    auto product = std::make_shared<VORARararProductInfo>();
    // Copies the order field by field; the order must be non-null, as payOrderInfo ensures before
    // calling.
    product->goodsID = order->goodsID();
    product->productDesc = order->productDesc();
    product->count = order->count;
    product->amount = order->amount;
    product->callbackUrl = order->callbackUrl();
    product->extrasParams = order->extrasParams();
    product->productOrderID = order->cpOrderID();
    product->productName = order->productName();
    product->quantifier = order->quantifier();
    product->price = order->price;
    return product;
}

std::shared_ptr<VORARararRoleInfo> DARIRedudERI::getChannelRoleInfoWith(
    const std::shared_ptr<DARIRedudERIGameRoleInfo>& role) {
    // Passes each plain field unchanged, so numbers stay numbers.
    return channelRoleOf(*role, [](const ns::Value& v) { return v; });
}

int DARIRedudERI::payOrderInfo(const std::shared_ptr<DARIRedudERIPayOrderInfo>& order,
                               const std::shared_ptr<DARIRedudERIGameRoleInfo>& role) {
    ns::Log("QKLog:开始充值");
    ns::Log(ns::format("原始orderInfo%@\nroleInfo:%@", order, role));
    if (!order || !role) {
        // Nothing to charge for: the game still hears that the payment ended.
        postOrderFailure(order);
        // The failure reaches the game through the notification posted just above, not through the
        // return value.
        return 0;
    }
    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    if (!adapter || adapter->userId().empty()) {
        // Nobody is logged in to the channel: an order would have no user and no cashier would open.
        ns::Log("QKLog:下单失败，未登录");
        return kRararResultChannelFailed;
    }
    // A missing unit price is derived from the total: amount 30 with count 3 gives 10. A count of
    // 0 is first set to 1, so amount 30 then gives 30.
    if (order->price == 0) {
        if (order->count == 0) order->count = 1;
        order->price = order->amount / static_cast<float>(order->count);
    }
    // A null quantifier becomes an empty string before the channel objects are built.
    if (order->quantifier().isNull()) order->setQuantifier(ns::Value(""));
    const ns::Value& desc = order->productDesc();
    // An absent or empty description is built from the name: count 1 gives the name alone, and
    // count 5 with name "Gems" gives "5Gems".
    if (desc.isNilOrNull() || (desc.isString() && desc.string().empty())) {
        order->setProductDesc(order->count == 1
                                  ? textOf(order->productName())
                                  : ns::Value(ns::format("%lu%@", static_cast<unsigned long>(order->count),
                                                         order->productName())));
    }
    // Plug-ins see the order only after its defaults are filled in.
    PlugManager::sharedInstance().willRecharge({hookConfig(), object(order), object(role)});

    // Both channel objects are built now and captured, so the reply handler has them ready.
    std::shared_ptr<VORARararProductInfo> product = getProductInfoWithInfo(order);
    std::shared_ptr<VORARararRoleInfo> channelRole = getChannelRoleInfoWith(role);
    aggregatorServerClient()->orderInterface(
        order, role, [this, order, role, product, channelRole](const ns::Value& reply) {
            orderReplied(reply, order, role, product, channelRole);
        });
    return 0;
}

void DARIRedudERI::orderReplied(const ns::Value& reply,
                                const std::shared_ptr<DARIRedudERIPayOrderInfo>& order,
                                const std::shared_ptr<DARIRedudERIGameRoleInfo>& role,
                                const std::shared_ptr<VORARararProductInfo>& product,
                                const std::shared_ptr<VORARararRoleInfo>& channelRole) {
    ns::Log(ns::format("payOrderInfo 订单接口返回数据:%@", reply));
    PlugManager& plugs = PlugManager::sharedInstance();
    // Plug-ins get every reply; a missing reply is replaced by an empty dictionary.
    plugs.rararGetOrderResult({hookConfig(), reply.isNil() ? ns::Value(ns::Dictionary()) : reply});

    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    const ns::Value& data = reply["data"];
    const ns::Value& orderId = data["order_id"];
    // The order counts as created only when result is true and data.order_id is a string or number
    // with non-empty text; for example, order_id "" fails.
    bool created = reply["result"].boolValue() && (orderId.isString() || orderId.isNumber()) &&
                   !orderId.description().empty();
    // Without an adapter, even a created order ends as a failure notification.
    if (created && adapter) {
        // The adapter gets the reply's data before the cashier opens.
        adapter->updatePayDict(data.dictionary());
        plugs.willRechargeOrdered({hookConfig(), object(order), object(role), orderId});
        // The cashier opens directly here; this path does not run payAntiIndulge.
        adapter->buyOrderId(orderId.description(), product, channelRole);
        return;
    }
    // The server's message, or "网络故障" when it has none, is only logged. The game's notification
    // always says "Pay failed".
    std::string message = reply["error"]["message"].isString() ? reply["error"]["message"].string() : "";
    if (message.empty()) message = "网络故障";
    ns::Log(ns::format("QKLog:下单失败，%@", message));
    postOrderFailure(order);
}

void DARIRedudERI::postOrderFailure(const std::shared_ptr<DARIRedudERIPayOrderInfo>& order) {
    // -400 and "Pay failed" are the same for every failure; the order's ids are added only when
    // there is an order.
    ns::Dictionary info{{"error", ns::Value(-400)}, {"msg", ns::Value("Pay failed")}};
    if (order) {
        info.set("cpOrderId", order->cpOrderID());
        info.set("extraParams", order->extrasParams());
    }
    // Posted with no sender object, so observers read everything from the info dictionary.
    ns::NotificationCenter::defaultCenter().postNotificationName(kVoraQPNotiRecharge, nullptr, info);
}

void DARIRedudERI::payAntiIndulge(const std::string& orderId,
                                  const std::shared_ptr<VORARararProductInfo>& product,
                                  const std::shared_ptr<VORARararRoleInfo>& channelRole,
                                  const std::shared_ptr<DARIRedudERIPayOrderInfo>& order) {
    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    // Wraps the purchase so that each allowed branch, and the refusal with no plug-in configured,
    // opens the same cashier.
    auto buy = [adapter, orderId, product, channelRole] {
        if (adapter) adapter->buyOrderId(orderId, product, channelRole);
    };
    ns::Value rules = ns::UserDefaults::standardUserDefaults().objectForKey("KEY_AntiIndulge_KEY");
    ns::Log(ns::format("防沉迷信息：%@", rules));
    // The limit applies only when the stored rules' realname.checkPayTime reads as "1" in text.
    // Missing rules or any other value buy at once.
    if (rules["realname"]["checkPayTime"].description() != "1") {
        buy();
        return;
    }
    // -1 is realNameInfo's answer when the channel lacks the operation, and it is treated like an
    // adult below.
    const int age = realNameInfo()["age"].intValue();
    // With no order, the purchase amount counts as 0.
    const float amount = order ? order->amount : 0;
    aggregatorServerClient()->getPayData([age, amount, buy](const ns::Value& reply) {
        const long long paidThisMonth = reply["data"]["amount"].longLongValue();
        bool allowed = false;
        // Age -1 or 18 and over pays freely. Ages 8 to 15 need amount ≤ 50 and the server's
        // monthly total ≤ 200; 16 and 17 need ≤ 100 and ≤ 400. Age 12 buying 60 is refused; age 16
        // buying 80 with 300 paid is allowed. Ages 0 to 7 and negatives other than -1 are always
        // refused.
        if (age == -1 || age >= 18)
            allowed = true;
        else if (age >= 8 && age <= 15)
            allowed = amount <= 50.0f && paidThisMonth <= 200;
        else if (age >= 16)
            allowed = amount <= 100.0f && paidThisMonth <= 400;
        if (allowed) {
            buy();
            return;
        }
        // A refused purchase goes to the plug-in only when the channel configuration names one;
        // otherwise the cashier opens anyway.
        const ns::Value& plugin =
            SDKCooperater::shareCooperater().channelCfg["rararplugin_antiIndulge_iOS_default"];
        if (plugin.isString() && !plugin.string().empty())
            PlugManager::sharedInstance().showPayAntiIndulge({hookConfig()});
        else
            buy();
    });
}
