#include "testkit/game/GameWebServer.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "platform/base/NoDestructor.h"
#include "platform/storage/Bundle.h"

namespace testkit {

namespace {

std::string param(const RecordedRequest& request, const char* name) {
    return request.param(name).value_or("");
}

Reply refusal(const std::string& message) {
    return Reply::json({{"result", false}, {"msg", message}});
}

// The characters the client escapes in every key and value; one of them bare in the query means a
// value went out unescaped (and may have split or joined fields).
constexpr std::string_view kEscaped = "?!@#$^&*+,:;='\"`<>()[]{}/\\| ";

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Why the raw query is not the call's keys in their order, each escaped as the client escapes it,
// with "gid" the game's and "v" a timestamp; nullopt when it is.
std::optional<std::string> queryProblem(const RecordedRequest& request,
                                        const std::vector<std::string>& keys) {
    std::vector<std::string> seen;
    std::string_view query = request.query;
    while (!query.empty()) {
        // When there is no '&', find returns npos and min turns it into the query's length, so the
        // last pair runs to the end.
        const std::size_t end = std::min(query.find('&'), query.size());
        std::string_view pair = query.substr(0, end);
        // The '&' is consumed with the pair; min keeps the last pair from stepping past the end.
        query.remove_prefix(std::min(end + 1, query.size()));
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) return "a field without \"=\"";
        for (std::size_t i = 0; i < pair.size(); ++i) {
            if (i == eq) continue;
            // A '%' needs two hex digits after it, so "a=%2" and "a=%zz" are broken escapes; i
            // then skips them.
            if (pair[i] == '%') {
                if (i + 2 >= pair.size() || !isHex(pair[i + 1]) || !isHex(pair[i + 2]))
                    return "a broken escape in \"" + std::string(pair) + "\"";
                i += 2;
            } else if (kEscaped.find(pair[i]) != std::string_view::npos ||
                       static_cast<unsigned char>(pair[i]) >= 0x80) {
                return "an unescaped character in \"" + std::string(pair) + "\"";
            }
        }
        seen.emplace_back(pair.substr(0, eq));
    }
    // Names are compared in order and with repeats, so "v=1&gid=184" fails for keys {gid, v}, as
    // does a doubled field.
    if (seen != keys) {
        std::string got, want;
        for (const auto& k : seen) got += (got.empty() ? "" : ",") + k;
        for (const auto& k : keys) want += (want.empty() ? "" : ",") + k;
        return "fields " + got + " instead of " + want;
    }
    // Runs only after the field list matches, so "gid" and "v" are known to be present.
    if (param(request, "gid") != GameWebServer::kGameId) return "unknown game";
    const std::string v = param(request, "v");
    if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos)
        return "\"v\" is not a timestamp";
    return std::nullopt;
}

}  // namespace

IssuedLogins& IssuedLogins::shared() {
    // A function-local static, built on first call; C++ makes that first construction thread-safe.
    static kx::NoDestructor<IssuedLogins> logins;
    return *logins;
}

void IssuedLogins::issue(const std::string& uid, const std::string& token) {
    std::lock_guard lock(mutex_);
    issued_.emplace(uid, token);
}

bool IssuedLogins::isIssued(const std::string& uid, const std::string& token) const {
    std::lock_guard lock(mutex_);
    // A pair is issued only as a whole: the same uid with another token is not.
    return issued_.count({uid, token}) > 0;
}

void IssuedLogins::clear() {
    std::lock_guard lock(mutex_);
    issued_.clear();
}

// The default is HTTPS for kHost and the two loopback names; the certificate comes from
// StandInServer.
GameWebServer::GameWebServer()
    : GameWebServer(StandInServer::Options{.scheme = StandInServer::Scheme::HTTPS,
                                           .hostNames = {kHost, "localhost", "127.0.0.1"}}) {}

GameWebServer::GameWebServer(StandInServer::Options options) : server_(std::move(options)) {
    // The server starts with a config text, four products and a login check that asks
    // IssuedLogins::shared(). install() runs last so no handler can see these unset.
    configText_ = R"({"notice":"欢迎来到游戏","version":"1.0.0","cdn":"https://res.kxgame.example/"})";
    catalogue_ = {
        {"1", {"kx.gold.60", "60元宝", "6.00", 1}},
        {"2", {"kx.gold.300", "300元宝", "30.00", 1}},
        {"3", {"kx.card.month", "月卡", "25.00", 1}},
        {"4", {"kx.gift.pack", "成长礼包", "2.00", 3}},
    };
    loginCheck_ = [](const std::string& uid, const std::string& token) {
        return IssuedLogins::shared().isIssued(uid, token);
    };
    install();
}

void GameWebServer::install() {
    server_.get("/login/", [this](const RecordedRequest& r) { return config(r); });
    server_.get("/fulllogin/", [this](const RecordedRequest& r) { return login(r); });
    server_.get("/fullpay/", [this](const RecordedRequest& r) { return pay(r); });
    // Last: the start path and the redirect chain; other paths answer 404.
    server_.get("/.*", [this](const RecordedRequest& r) { return startPage(r); });
}

void GameWebServer::setStartRedirects(std::vector<std::string> paths) {
    std::lock_guard lock(mutex_);
    redirects_ = std::move(paths);
}

void GameWebServer::setConfigText(std::string text) {
    std::lock_guard lock(mutex_);
    configText_ = std::move(text);
}

void GameWebServer::setProduct(const std::string& rechargeid, Product product) {
    std::lock_guard lock(mutex_);
    catalogue_[rechargeid] = std::move(product);
}

void GameWebServer::setLoginAnswerWithPlatform(bool on) {
    std::lock_guard lock(mutex_);
    withPlatform_ = on;
}

void GameWebServer::setAcceptedLoginSpoiler(std::function<void(nlohmann::json&)> spoil) {
    std::lock_guard lock(mutex_);
    spoilLogin_ = std::move(spoil);
}

void GameWebServer::setAcceptedOrderSpoiler(std::function<void(nlohmann::json&)> spoil) {
    std::lock_guard lock(mutex_);
    spoilOrder_ = std::move(spoil);
}

void GameWebServer::setLoginCheck(std::function<bool(const std::string&, const std::string&)> check) {
    std::lock_guard lock(mutex_);
    loginCheck_ = std::move(check);
}

std::vector<GameWebServer::Order> GameWebServer::orders() const {
    std::lock_guard lock(mutex_);
    return orders_;
}

std::vector<RecordedRequest> GameWebServer::requestsTo(const std::string& path) const {
    std::vector<RecordedRequest> all = server_.requests();
    std::erase_if(all, [&](const RecordedRequest& r) { return r.path != path; });
    return all;
}

Reply GameWebServer::startPage(const RecordedRequest& request) {
    std::vector<std::string> chain;
    {
        std::lock_guard lock(mutex_);
        // The chain is copied so the lock is released before the page file is read.
        chain = redirects_;
    }
    // Example: with redirects {"/a", "/b"}, the chain is {"/game/184/", "/a", "/b"}; "/game/184/"
    // redirects to "/a", "/a" redirects to "/b", and "/b" serves the page. With no redirects, the
    // start path serves the page itself.
    chain.insert(chain.begin(), kStartPath);
    auto at = std::find(chain.begin(), chain.end(), request.path);
    if (at == chain.end()) return Reply::text("not found", 404);
    if (at + 1 == chain.end()) {
        Reply page = Reply::text(gamePage());
        page.contentType = "text/html; charset=utf-8";
        return page;
    }
    // The redirect keeps the Host the client used, with kHost as the fallback, and keeps the
    // server's scheme.
    const std::string host = request.header("Host").value_or(kHost);
    return Reply::redirect((server_.isHTTPS() ? "https://" : "http://") + host + *(at + 1));
}

std::optional<Reply> GameWebServer::refuseQuery(const RecordedRequest& request,
                                                const std::vector<std::string>& keys) {
    std::optional<std::string> why = queryProblem(request, keys);
    if (!why) return std::nullopt;
    std::lock_guard lock(mutex_);
    // Only query-rule failures are recorded here; the later refusals from the handlers ("unknown
    // function", "login token invalid" and so on) do not appear in refusals().
    refusals_.emplace_back(request.path, *why);
    return refusal(*why);
}

std::vector<std::pair<std::string, std::string>> GameWebServer::refusals() const {
    std::lock_guard lock(mutex_);
    return refusals_;
}

Reply GameWebServer::config(const RecordedRequest& request) {
    if (auto refused = refuseQuery(request, {"module", "func", "gid", "v"})) return *refused;
    if (param(request, "module") != "Notice" || param(request, "func") != "minigameparameter")
        return refusal("unknown function");
    std::lock_guard lock(mutex_);
    return Reply::text(configText_);
}

Reply GameWebServer::login(const RecordedRequest& request) {
    if (auto refused = refuseQuery(request, {"gid", "uid", "token", "channelid", "v"})) return *refused;
    const std::string channel = param(request, "channelid");
    // Digits and '-' in any place pass, so "-1" is accepted.
    if (channel.empty() || channel.find_first_not_of("-0123456789") != std::string::npos)
        return refusal("channelid is not a number");
    const std::string uid = param(request, "uid");
    const std::string token = param(request, "token");
    // The callbacks are copied under the lock and run outside it, so a check or spoiler may call
    // this server's setters without blocking on the non-recursive mutex.
    std::function<bool(const std::string&, const std::string&)> check;
    std::function<void(nlohmann::json&)> spoil;
    bool withPlatform;
    {
        std::lock_guard lock(mutex_);
        check = loginCheck_;
        spoil = spoilLogin_;
        withPlatform = withPlatform_;
    }
    // An empty uid or token is refused before the check runs.
    if (uid.empty() || token.empty() || !check(uid, token)) return refusal("login token invalid");
    nlohmann::json data = {{"channelid", param(request, "channelid")}, {"plat", "kx"}, {"uid", uid}};
    if (withPlatform) data["platform"] = "kx";
    nlohmann::json answer = {{"result", true}, {"data", data}};
    if (spoil) spoil(answer);
    return Reply::json(answer);
}

Reply GameWebServer::pay(const RecordedRequest& request) {
    if (auto refused = refuseQuery(request, {"gid", "uid", "roleid", "roleName", "serverid", "serverName",
                                             "platform", "rechargeid", "args", "v"}))
        return *refused;
    if (param(request, "uid").empty()) return refusal("not logged in");
    Order order;
    std::function<void(nlohmann::json&)> spoil;
    order.rechargeid = param(request, "rechargeid");
    order.uid = param(request, "uid");
    order.roleid = param(request, "roleid");
    order.roleName = param(request, "roleName");
    order.serverid = param(request, "serverid");
    order.serverName = param(request, "serverName");
    order.platform = param(request, "platform");
    order.args = param(request, "args");
    {
        std::lock_guard lock(mutex_);
        auto product = catalogue_.find(order.rechargeid);
        if (product == catalogue_.end()) return refusal("unknown rechargeid");
        order.product = product->second;
        // Order numbers start at nextOrder_ = 1, so the first id is "1841000001" and the second
        // "1841000002". An unknown rechargeid returns earlier, so it neither records an order nor
        // advances the counter.
        order.orderId = "184" + std::to_string(1000000 + nextOrder_++);
        // The order is recorded before the spoiler runs, so a spoiler changes only the answer,
        // never orders().
        orders_.push_back(order);
        spoil = spoilOrder_;
    }
    nlohmann::json answer = {{"result", true},
                             {"data",
                              {{"goods_id", order.product.goodsId},
                               {"order_id", order.orderId},
                               {"goods_name", order.product.goodsName},
                               {"amount", order.product.amount},
                               {"count", order.product.count},
                               {"roleid", order.roleid}}}};
    if (spoil) spoil(answer);
    return Reply::json(answer);
}

std::string GameWebServer::gamePage() {
    // The bundle's sample game: the page a studio would ship, served as the game server would.
    std::optional<std::string> path = ns::Bundle::main()->pathForResource("index", "html", "game");
    // A missing resource gives an empty path, which fails to open and leads to the throw below.
    std::ifstream file(path.value_or(""), std::ios::binary);
    if (!file) throw std::runtime_error("GameWebServer: the bundle has no game/index.html");
    return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace testkit
