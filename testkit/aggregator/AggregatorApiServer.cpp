/*
 * Plays an aggregator's signed HTTP API on one or more published hosts, each given four POST
 * routes. Every request goes through handle, which reads the signed body, finds the product's key,
 * checks the signature, deciphers the payload and checks its keys before calling the route's
 * answer method. Each call, accepted or not, is recorded as a SignedCall, and registrations,
 * issued logins and orders are kept for tests to read. Setters change the answers at any time;
 * they and the handlers share mutex_.
 */
#include "testkit/aggregator/AggregatorApiServer.h"

#include <chrono>
#include <tuple>

#include "aggregator/core/NSString_Extend.h"
#include "platform/crypto/Digest.h"
#include "platform/crypto/Random.h"
#include "platform/foundation/PropertyList.h"
#include "platform/storage/Bundle.h"
#include "testkit/game/GameWebServer.h"

namespace testkit {

namespace {

using AggregatorWire::failure;
using AggregatorWire::success;
using AggregatorWire::text;
namespace Errors = AggregatorErrors;

std::string newUserToken() {
    // 16 random bytes as hex: 32 characters.
    return cc::hexString(cc::randomBytes(16));
}

// An order's "game_role_info": Base64 of a JSON object; discarded when it is not one.
nlohmann::json roleInfo(const nlohmann::json& payload) {
    // Bad Base64 or text that is not JSON both give a discarded value, since parse is told not to
    // throw.
    std::optional<std::string> role =
        NSString_Extend::stringFromBase64Stringg(text(payload, "game_role_info"));
    return role ? nlohmann::json::parse(*role, nullptr, false)
                : nlohmann::json(nlohmann::json::value_t::discarded);
}

std::optional<std::string> roleInfoProblem(const nlohmann::json& payload) {
    nlohmann::json role = roleInfo(payload);
    if (role.is_discarded()) return "\"game_role_info\" is not Base64 of JSON";
    if (auto why = AggregatorKeys::check(role, {&AggregatorKeys::roleInfoKeys()}))
        return "game_role_info: " + *why;
    return std::nullopt;
}

}  // namespace

// install is handed to hosts_ as the callback that sets up a host's routes.
AggregatorApiServer::AggregatorApiServer(StandInServer::Scheme scheme, const TestCA* ca)
    : scheme_(scheme), ca_(ca), hosts_([this](std::size_t host) { install(host); }) {}

std::string AggregatorApiServer::addHost(const std::string& hostName, int port) {
    StandInServer::Options options;
    options.scheme = scheme_;
    options.hostNames = {hostName, "localhost", "127.0.0.1"};
    options.ca = ca_;
    std::size_t index = hosts_.add(std::move(options));
    // Port 0 means the scheme's default: 443 for HTTPS, 80 otherwise.
    if (port == 0) port = scheme_ == StandInServer::Scheme::HTTPS ? 443 : 80;
    return hosts_.publish(index, hostName, port);
}

void AggregatorApiServer::install(std::size_t host) {
    // An empty rule list: checkversion payloads are checked against the public keys alone.
    static const std::vector<AggregatorKeys::Rule> none;
    // Each route: its path, the member that answers it, and the extra key rules its payload must
    // meet.
    const std::tuple<const char*, Answer, const std::vector<AggregatorKeys::Rule>*> routes[] = {
        {"/v1/api/init", &AggregatorApiServer::registerDevice, &AggregatorKeys::registrationKeys()},
        {"/v2/users/checklogin", &AggregatorApiServer::checkLogin, &AggregatorKeys::loginCheckKeys()},
        {"/v1/order/orderpay", &AggregatorApiServer::createOrder, &AggregatorKeys::orderKeys()},
        {"/v2/users/checkversion", &AggregatorApiServer::checkVersion, &none},
    };
    for (const auto& [path, answer, keys] : routes)
        hosts_.route(host, "POST", path, [this, host, answer, keys](const RecordedRequest& r) {
            return handle(host, r, answer, keys);
        });
}

void AggregatorApiServer::addProduct(const std::string& productCode, const std::string& productKey) {
    std::lock_guard lock(mutex_);
    // A second key for the same code replaces the first.
    products_[productCode] = productKey;
}

// Reads KxProductCode and KxProductKey from the main bundle's KXSettings.plist; a missing file, a
// non-string or an empty value gives none.
std::optional<AggregatorApiServer::Product> AggregatorApiServer::shippedProduct() {
    std::optional<std::string> path = ns::Bundle::main()->pathForResource("KXSettings", "plist");
    if (!path) return std::nullopt;
    const ns::Value settings = ns::readPlistFile(*path);
    const ns::Value& code = settings["KxProductCode"];
    const ns::Value& key = settings["KxProductKey"];
    if (!code.isString() || !key.isString() || code.string().empty() || key.string().empty())
        return std::nullopt;
    return Product{code.string(), key.string()};
}

void AggregatorApiServer::addChannelUser(const std::string& uid, const std::string& token) {
    std::lock_guard lock(mutex_);
    channelUsers_[uid] = token;
}

void AggregatorApiServer::setChannelLoginCheck(ChannelLoginCheck check) {
    std::lock_guard lock(mutex_);
    // When set, this check decides checkLogin instead of the uid-to-token table.
    channelCheck_ = std::move(check);
}

void AggregatorApiServer::setLoginDisabled(bool disabled, std::string message) {
    std::lock_guard lock(mutex_);
    loginDisabled_ = disabled ? std::optional(std::move(message)) : std::nullopt;
}

void AggregatorApiServer::setOrdersRefused(bool refused, std::string message) {
    std::lock_guard lock(mutex_);
    ordersRefused_ = refused ? std::optional(std::move(message)) : std::nullopt;
}

void AggregatorApiServer::setOrdersNeedLogin(bool on) {
    std::lock_guard lock(mutex_);
    ordersNeedLogin_ = on;
}

void AggregatorApiServer::setErrorIdsAsText(bool on) {
    std::lock_guard lock(mutex_);
    errorIdsAsText_ = on;
}

void AggregatorApiServer::setLoginData(nlohmann::json entries) {
    std::lock_guard lock(mutex_);
    // A non-object becomes an empty object, so the later update in checkLogin always gets an
    // object.
    loginData_ = entries.is_object() ? std::move(entries) : nlohmann::json::object();
}

void AggregatorApiServer::setLoginObserver(std::function<void(const IssuedLogin&)> observer) {
    std::lock_guard lock(mutex_);
    loginObserver_ = std::move(observer);
}

Reply AggregatorApiServer::handle(std::size_t host, const RecordedRequest& request, Answer answer,
                                  const std::vector<AggregatorKeys::Rule>* keys) {
    SignedCall call;
    call.path = request.path;
    call.host = host;
    nlohmann::json envelope;
    // Without a readable body, nothing more is read, and productCode, sign and signValid keep
    // their defaults.
    std::optional<AggregatorWire::SignedBody> body = AggregatorWire::readSignedBody(request.body);
    std::optional<std::string> key;
    if (body) {
        call.productCode = body->productCode;
        call.sign = body->sign;
        std::lock_guard lock(mutex_);
        if (auto it = products_.find(body->productCode); it != products_.end()) key = it->second;
    }
    if (!body) {
        envelope = failure(Errors::kBadRequest, AggregatorErrors::kBadRequestMessage);
    } else if (!key) {
        envelope = failure(Errors::kUnknownProduct, "产品不存在");
    } else if (!(call.signValid = AggregatorWire::expectedSign(*body, *key) == body->sign)) {
        envelope = failure(Errors::kBadSign, "签名错误");
    } else if (std::optional<nlohmann::json> payload = AggregatorWire::decipherPayload(*body, *key)) {
        call.payload = *payload;
        std::optional<std::string> why =
            AggregatorKeys::check(*payload, {&AggregatorKeys::publicKeys(), keys});
        if (!why && keys == &AggregatorKeys::orderKeys()) why = roleInfoProblem(*payload);
        if (why) {
            call.refusal = *why;
            envelope = failure(Errors::kBadRequest, AggregatorErrors::kBadRequestMessage);
        } else {
            // Calls the route's member through the pointer, handing it the product code and
            // payload.
            envelope = (this->*answer)(Opened{body->productCode, std::move(*payload)});
        }
    } else {
        envelope = failure(Errors::kUndecipherable, "数据解析失败");
    }
    // For a failure the error id is recorded as a number; when ids go out as text, 5 is sent as
    // "5".
    if (!envelope.value("result", false)) {
        call.errorId = envelope["error"].value("id", 0);
        std::lock_guard lock(mutex_);
        if (errorIdsAsText_) envelope["error"]["id"] = std::to_string(call.errorId);
    }
    {
        std::lock_guard lock(mutex_);
        // Every call is kept, whatever its outcome.
        calls_.push_back(std::move(call));
    }
    return Reply::json(envelope);
}

nlohmann::json AggregatorApiServer::registerDevice(const Opened& call) {
    if (text(call.payload, "device_id").empty())
        return failure(Errors::kBadRequest, AggregatorErrors::kBadRequestMessage);
    std::lock_guard lock(mutex_);
    // Recorded before the disabled check, so a registration is kept even when it draws the
    // disabled-login failure.
    registrations_.push_back(call.payload);
    if (loginDisabled_) return failure(Errors::kLoginDisabled, *loginDisabled_);
    return success();
}

nlohmann::json AggregatorApiServer::checkLogin(const Opened& call) {
    IssuedLogin login;
    login.productCode = call.productCode;
    login.uid = text(call.payload, "uid");
    login.userName = text(call.payload, "user_name");
    login.channelToken = text(call.payload, "token");
    login.deviceId = text(call.payload, "device_id");
    ChannelLoginCheck check;
    bool known = false;
    {
        std::lock_guard lock(mutex_);
        // The disabled-login failure comes before any check, even for an empty uid.
        if (loginDisabled_) return failure(Errors::kLoginDisabled, *loginDisabled_);
        check = channelCheck_;
        auto it = channelUsers_.find(login.uid);
        // A table entry counts only with the exact token.
        known = it != channelUsers_.end() && it->second == login.channelToken;
    }
    if (login.uid.empty()) return failure(Errors::kBadRequest, AggregatorErrors::kBadRequestMessage);
    // The check runs unlocked: it may ask the channel's stand-in.
    if (!(check ? check(login.uid, login.channelToken) : known))
        return failure(Errors::kLoginRejected, "登录校验失败");

    login.userToken = newUserToken();
    nlohmann::json data = {{"uid", login.uid},
                           {"user_name", login.userName},
                           {"user_token", login.userToken},
                           {"stopCreateRole", false},
                           {"stopCreateTime", "0"}};
    std::function<void(const IssuedLogin&)> observer;
    {
        std::lock_guard lock(mutex_);
        // Entries from setLoginData overwrite defaults with the same name, e.g. {"stopCreateRole":
        // true}.
        data.update(loginData_);
        logins_.push_back(login);
        observer = loginObserver_;
    }
    // The game server's stand-in accepts "fulllogin/" only for the pairs issued here.
    IssuedLogins::shared().issue(login.uid, login.userToken);
    // Called without mutex_ held, after the login is recorded, so the observer can read this
    // server's getters.
    if (observer) observer(login);
    return success(std::move(data));
}

nlohmann::json AggregatorApiServer::createOrder(const Opened& call) {
    const nlohmann::json& p = call.payload;
    Order order;
    order.productCode = call.productCode;
    // Kept as JSON, null when absent.
    order.channelCode = p.value("channel_code", nlohmann::json());
    order.uid = text(p, "uid");
    order.userName = text(p, "user_name");
    order.token = text(p, "token");
    order.goodsId = text(p, "goods_id");
    order.goodsName = text(p, "goods_name");
    order.goodsDesc = text(p, "goods_desc");
    order.cpOrderId = text(p, "cp_order_id");
    order.callbackUrl = text(p, "callback_url");
    order.extrasParams = text(p, "extras_params");
    // pay_params stays unset when absent, while an empty one is kept.
    if (p.contains("pay_params")) order.payParams = text(p, "pay_params");
    order.payload = p;
    order.roleInfo = roleInfo(p);
    if (order.uid.empty() || order.goodsId.empty() || order.cpOrderId.empty())
        return failure(Errors::kBadRequest, AggregatorErrors::kBadRequestMessage);
    // at and get throw when amount, price or count is missing or not a number, rather than
    // answering a failure envelope.
    order.amount = p.at("amount").get<double>();
    order.price = p.at("price").get<double>();
    order.count = p.at("count").get<std::int64_t>();
    // A price of zero or less is not refused.
    if (order.amount <= 0 || order.count <= 0)
        return failure(Errors::kBadRequest, AggregatorErrors::kBadRequestMessage);

    std::lock_guard lock(mutex_);
    // Refusal and login checks come only after the order's fields pass.
    if (ordersRefused_) return failure(Errors::kOrderRefused, *ordersRefused_);
    if (ordersNeedLogin_) {
        bool loggedIn = false;
        // Any earlier login with the same product and uid counts.
        for (const auto& login : logins_)
            loggedIn = loggedIn || (login.productCode == order.productCode && login.uid == order.uid);
        if (!loggedIn) return failure(Errors::kNotLoggedIn, "用户未登录");
    }
    // Milliseconds and a six-digit sequence: unique, and increasing as a server's ids are.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // The sequence wraps at a million and is zero-padded to six digits: at 123456789012 ms with
    // counter 7 the id is "123456789012000007".
    const std::string sequence = std::to_string(nextOrder_++ % 1000000);
    order.orderId = std::to_string(now.count()) + std::string(6 - sequence.size(), '0') + sequence;
    orders_.push_back(order);
    return success({{"order_id", order.orderId}, {"cp_order_id", order.cpOrderId}, {"amount", order.amount}});
}

nlohmann::json AggregatorApiServer::checkVersion(const Opened&) {
    return success();
}

std::vector<AggregatorApiServer::SignedCall> AggregatorApiServer::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// Filters a copy taken under the lock, so the lock is not held while filtering.
std::vector<AggregatorApiServer::SignedCall> AggregatorApiServer::callsTo(const std::string& path) const {
    std::vector<SignedCall> out;
    for (auto& call : calls())
        if (call.path == path) out.push_back(std::move(call));
    return out;
}

std::vector<nlohmann::json> AggregatorApiServer::registrations() const {
    std::lock_guard lock(mutex_);
    return registrations_;
}

std::vector<AggregatorApiServer::IssuedLogin> AggregatorApiServer::logins() const {
    std::lock_guard lock(mutex_);
    return logins_;
}

bool AggregatorApiServer::isIssued(const std::string& uid, const std::string& userToken) const {
    std::lock_guard lock(mutex_);
    for (const auto& login : logins_)
        if (login.uid == uid && login.userToken == userToken) return true;
    return false;
}

std::vector<AggregatorApiServer::Order> AggregatorApiServer::orders() const {
    std::lock_guard lock(mutex_);
    return orders_;
}

std::optional<AggregatorApiServer::Order> AggregatorApiServer::order(const std::string& orderId) const {
    std::lock_guard lock(mutex_);
    // The first order with that id is returned.
    for (const auto& o : orders_)
        if (o.orderId == orderId) return o;
    return std::nullopt;
}

}  // namespace testkit
