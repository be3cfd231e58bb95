// testkit::AggregatorApiServer: the stand-in for the aggregator's API server, one service behind
// several hosts (so that a client's host fail-over can meet a dead first host). It takes the signed
// form POSTs "/v1/api/init" (device registration), "/v2/users/checklogin" (login check against the
// channel's users, issuing the user_token), "/v1/order/orderpay" (order creation with an
// "order_id") and "/v2/users/checkversion": each body's sign is checked, its json_data deciphered
// with the product's key, and its public and call keys checked with their types (AggregatorKeys). Answers are
// {"result", "data"} or {"result": false, "error": {"id", "message"}} (ids in AggregatorErrors). Everything
// received is recorded. Each issued (uid, user_token) also goes to IssuedLogins::shared(), which the game
// server's stand-in checks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testkit/StandInServer.h"
#include "testkit/aggregator/AggregatorKeys.h"
#include "testkit/aggregator/AggregatorWire.h"
#include "testkit/aggregator/StandInHosts.h"

namespace testkit {

class AggregatorApiServer {
public:
    // One signed request as the service saw it.
    struct SignedCall {
        std::string path;
        std::size_t host = 0;  // index of the host that took it
        std::string productCode;
        std::string sign;
        bool signValid = false;
        nlohmann::json payload;  // the deciphered JSON object; null when it could not be read
        int errorId = 0;         // 0 when answered with success
        std::string refusal;     // why a request with a sound sign was refused ("" when it was not)
    };
    // A login the service verified, with the user_token it issued.
    struct IssuedLogin {
        std::string productCode;
        std::string uid;
        std::string userName;
        std::string channelToken;  // the channel's token the client sent as "token"
        std::string userToken;
        std::string deviceId;
    };
    struct Order {
        std::string orderId;
        std::string productCode;
        nlohmann::json channelCode;  // as sent in the public parameters
        std::string uid, userName, token;
        std::string goodsId, goodsName, goodsDesc, cpOrderId;
        double price = 0;
        std::int64_t count = 0;
        double amount = 0;
        std::string callbackUrl, extrasParams;
        std::optional<std::string> payParams;
        nlohmann::json roleInfo;  // "game_role_info" decoded from Base64 JSON
        nlohmann::json payload;   // everything the request carried
    };

    // Decides whether the channel knows the user `uid` with the channel token `token`.
    using ChannelLoginCheck = std::function<bool(const std::string& uid, const std::string& token)>;

    // HTTPS hosts by default, each with a certificate for its names from `ca`, or from the shared
    // test CA (then installed as trusted).
    explicit AggregatorApiServer(StandInServer::Scheme scheme = StandInServer::Scheme::HTTPS,
                                 const TestCA* ca = nullptr);

    // Starts one more host, publishes it as hostName:port (the scheme's default port when 0) and
    // answers its base URL ("https://api1.rarar.example").
    std::string addHost(const std::string& hostName, int port = 0);
    std::size_t hostCount() const { return hosts_.size(); }
    // The host's server: its recorded requests and transport faults (status, delay, drop, garbage).
    StandInServer& host(std::size_t index) { return hosts_[index]; }
    // The host refuses connections from now on.
    void takeDown(std::size_t index) { hosts_.takeDown(index); }
    // The host answers every request with an HTML page of that status; nullopt: normal again.
    void setErrorPage(std::size_t index, std::optional<int> status) { hosts_.setErrorPage(index, status); }

    // A product the service knows: its code and the key that enciphers and signs its requests.
    void addProduct(const std::string& productCode, const std::string& productKey);
    struct Product {
        std::string code;
        std::string key;
    };
    // The product the bundle's settings ship ("KxProductCode", "KxProductKey"), the one the game
    // starts the aggregator with; nullopt when the settings lack it.
    static std::optional<Product> shippedProduct();

    // The channel's users. By default the users added here; a check replaces them (the channel's
    // stand-in can answer from its own accounts).
    void addChannelUser(const std::string& uid, const std::string& token);
    void setChannelLoginCheck(ChannelLoginCheck check);

    // Switches.
    // Registration and login checks answer error 30001 with the message.
    void setLoginDisabled(bool disabled, std::string message = "游戏暂停登录");
    // Order creation answers error 1000 with the message.
    void setOrdersRefused(bool refused, std::string message = "暂停充值");
    // Orders need a login this service verified for their uid (on by default).
    void setOrdersNeedLogin(bool on);
    // Error ids go out as texts ("10003"), as some of the server's versions send them.
    void setErrorIdsAsText(bool on);
    // Entries merged into every login check's "data" ("stopCreateRole", "stopCreateTime",
    // "rararonly", "rararOnlyPluginName", ...), replacing the service's own of the same name.
    void setLoginData(nlohmann::json entries);

    // Records.
    std::vector<SignedCall> calls() const;
    std::vector<SignedCall> callsTo(const std::string& path) const;
    // The payloads of the device registrations whose sign held, in order (also those answered 30001).
    std::vector<nlohmann::json> registrations() const;
    std::vector<IssuedLogin> logins() const;
    // Whether the service issued this user_token to this uid (the game server's stand-in asks).
    bool isIssued(const std::string& uid, const std::string& userToken) const;
    // Called, on the server's thread, for every login issued from now on.
    void setLoginObserver(std::function<void(const IssuedLogin&)> observer);
    std::vector<Order> orders() const;
    std::optional<Order> order(const std::string& orderId) const;

private:
    // A request whose product, sign and json_data were sound.
    struct Opened {
        std::string productCode;
        nlohmann::json payload;
    };
    using Answer = nlohmann::json (AggregatorApiServer::*)(const Opened&);
    // Opens the signed body, checks its public keys and the call's `keys`, and answers with
    // `answer`, or with the error that stopped it; records it.
    Reply handle(std::size_t host, const RecordedRequest& request, Answer answer,
                 const std::vector<AggregatorKeys::Rule>* keys);
    nlohmann::json registerDevice(const Opened& call);
    nlohmann::json checkLogin(const Opened& call);
    nlohmann::json createOrder(const Opened& call);
    nlohmann::json checkVersion(const Opened& call);
    void install(std::size_t host);

    const StandInServer::Scheme scheme_;
    const TestCA* ca_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> products_;
    std::map<std::string, std::string> channelUsers_;
    ChannelLoginCheck channelCheck_;
    std::optional<std::string> loginDisabled_;
    std::optional<std::string> ordersRefused_;
    bool ordersNeedLogin_ = true;
    bool errorIdsAsText_ = false;
    nlohmann::json loginData_ = nlohmann::json::object();
    std::vector<SignedCall> calls_;
    std::vector<nlohmann::json> registrations_;
    std::vector<IssuedLogin> logins_;
    std::function<void(const IssuedLogin&)> loginObserver_;
    std::vector<Order> orders_;
    std::uint64_t nextOrder_ = 1;
    // Last: the hosts stop before the state their handlers use goes away.
    StandInHosts hosts_;
};

}  // namespace testkit
