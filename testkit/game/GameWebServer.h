// testkit::GameWebServer: a stand-in for the game's web server. It serves the game page at
// "/game/184/" (through a redirect chain that tests can set). Its three calls are GETs whose query
// must hold exactly the call's fields in the client's order, each escaped as the client escapes it,
// with the game's id and a timestamp; otherwise it refuses. It serves the configuration
// text at "login/",
// accepts logins at "fulllogin/" only for (uid, token) pairs the aggregator's stand-in issued, and
// creates orders at "fullpay/" from its own catalogue keyed by "rechargeid". Every request is recorded.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testkit/StandInServer.h"

namespace testkit {

// The logins that the aggregator's stand-in issued, shared in-process with the game server's
// stand-in. The aggregator's stand-in fills it; tests may fill it directly.
class IssuedLogins {
public:
    static IssuedLogins& shared();
    void issue(const std::string& uid, const std::string& token);
    bool isIssued(const std::string& uid, const std::string& token) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::set<std::pair<std::string, std::string>> issued_;
};

class GameWebServer {
public:
    struct Product {
        std::string goodsId;
        std::string goodsName;
        std::string amount;  // price text, as the game server writes it ("6.00")
        int count = 1;
    };
    struct Order {
        std::string orderId;
        std::string rechargeid;
        std::string uid, roleid, roleName, serverid, serverName, platform, args;
        Product product;
    };

    // The host and game id the shell asks for.
    static constexpr const char* kHost = "h5.kxgame.example";
    static constexpr const char* kGameId = "184";
    static constexpr const char* kStartPath = "/game/184/";

    // HTTPS with a certificate for kHost from the shared test CA, unless other options are given.
    GameWebServer();
    explicit GameWebServer(StandInServer::Options options);
    // Stops answering before the state the answers read goes away.
    ~GameWebServer() { server_.stop(); }
    GameWebServer(const GameWebServer&) = delete;
    GameWebServer& operator=(const GameWebServer&) = delete;

    StandInServer& server() { return server_; }
    // Puts the server behind kHost:443 in the host map; answers the base address.
    std::string publish() { return server_.publish(kHost, 443); }

    // The addresses the start path redirects through, in order (paths on this server); the last
    // one serves the page. Empty (the default): the start path serves the page itself.
    void setStartRedirects(std::vector<std::string> paths);
    void setConfigText(std::string text);
    void setProduct(const std::string& rechargeid, Product product);
    // When set, accepted logins carry "platform" in "data", so the shell hands the answer to the page
    // unchanged; otherwise "data" holds "channelid", "plat" and "uid".
    void setLoginAnswerWithPlatform(bool on);
    // When set, rewrites the answer to each accepted login before it is sent (a server whose
    // accepted logins are malformed); the query and the issued-login check still apply.
    void setAcceptedLoginSpoiler(std::function<void(nlohmann::json& answer)> spoil);
    // When set, rewrites the answer to each order it makes before it is sent (a server whose orders are
    // malformed); the order is still made and recorded.
    void setAcceptedOrderSpoiler(std::function<void(nlohmann::json& answer)> spoil);
    // Replaces the check of issued logins (default: IssuedLogins::shared()).
    void setLoginCheck(std::function<bool(const std::string& uid, const std::string& token)> check);

    std::vector<Order> orders() const;
    std::vector<RecordedRequest> requests() const { return server_.requests(); }
    // The requests it refused, as (path, why).
    std::vector<std::pair<std::string, std::string>> refusals() const;
    // The recorded requests whose path is `path` ("/fulllogin/", ...).
    std::vector<RecordedRequest> requestsTo(const std::string& path) const;

    // The page the start path ends on.
    static std::string gamePage();

private:
    void install();
    Reply startPage(const RecordedRequest& request);
    Reply config(const RecordedRequest& request);
    Reply login(const RecordedRequest& request);
    Reply pay(const RecordedRequest& request);
    // The refusal of a query that breaks the call's rules, recorded; nullopt when it keeps them.
    std::optional<Reply> refuseQuery(const RecordedRequest& request, const std::vector<std::string>& keys);

    StandInServer server_;
    mutable std::mutex mutex_;
    std::vector<std::string> redirects_;
    std::string configText_;
    std::map<std::string, Product> catalogue_;
    bool withPlatform_ = false;
    std::function<bool(const std::string&, const std::string&)> loginCheck_;
    std::function<void(nlohmann::json&)> spoilLogin_;
    std::function<void(nlohmann::json&)> spoilOrder_;
    std::vector<Order> orders_;
    std::vector<std::pair<std::string, std::string>> refusals_;
    std::uint64_t nextOrder_ = 1;
};

}  // namespace testkit
