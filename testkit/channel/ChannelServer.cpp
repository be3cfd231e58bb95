#include "testkit/channel/ChannelServer.h"

#include <algorithm>
#include <filesystem>
#include <regex>

#include "platform/crypto/Digest.h"
#include "platform/foundation/PropertyList.h"
#include "platform/storage/Bundle.h"
#include "testkit/channel/ChannelOrderPricing.h"
#include "testkit/channel/ChannelPathTable.h"
#include "testkit/channel/ChannelServerState.h"
#include "testkit/channel/ChannelWebPages.h"

namespace testkit {
namespace {

// Both routes and the patterns setFault builds begin with this prefix; request.path is only the
// part captured after it.
constexpr const char* kBasePath = "/sdkapicoupon2/";

std::string escapeForRegex(const std::string& text) {
    // "$&" puts the whole match back behind a backslash, so each metacharacter matches literally:
    // "a.b(1)" becomes "a\.b\(1\)".
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// The application key that signs logins: the one the app ships in its QV.plist.
std::string shippedAppKey() {
    // Any missing piece (no main bundle, no QV.plist, a key that is not text) yields an empty key
    // rather than an error.
    auto bundle = ns::Bundle::main();
    if (!bundle) return {};
    auto path = bundle->pathForResource("QV.plist", "");
    if (!path) return {};
    ns::Value plist = ns::readPlistFile(*path);
    return plist["TOLVEK_APPKEY"].isString() ? plist["TOLVEK_APPKEY"].string() : std::string();
}

// The game, application and channel ids the app ships: "QV.plist", and the channel's folder under
// "QVAppInfo/Channel", else the information's "channel", else the agent without blanks.
ChannelIds shippedIds() {
    ChannelIds ids;
    auto bundle = ns::Bundle::main();
    if (!bundle) return ids;
    ns::Value plist;
    if (auto path = bundle->pathForResource("QV.plist", "")) plist = ns::readPlistFile(*path);
    auto text = [&](const char* key) { return plist[key].isString() ? plist[key].string() : std::string(); };
    ids.game = text("TOLVEK_GAMEID");
    ids.app = text("TOLVEK_APPID");
    // The error code keeps a missing folder from throwing; the loop then simply finds no names.
    std::error_code ignored;
    const std::filesystem::path folder =
        std::filesystem::path(bundle->resourcePath()) / "QVAppInfo" / "Channel";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so sorting makes the chosen channel the alphabetically first
    // folder on every run.
    std::sort(names.begin(), names.end());
    if (!names.empty()) {
        ids.channel = names.front();
    } else if (ns::Value channel = bundle->objectForInfoDictionaryKey("channel");
               channel.isString() && !channel.string().empty()) {
        ids.channel = channel.string();
    } else {
        ids.channel = text("TOLVEK_AGENT");
        // Drops spaces and newlines only: "ab c\n" becomes "abc"; tabs and other characters stay.
        std::erase_if(ids.channel, [](char c) { return c == ' ' || c == '\n'; });
    }
    return ids;
}

// A text of the settings the app ships (KXSettings.plist), which the server shares.
std::string shippedSetting(const char* key) {
    auto bundle = ns::Bundle::main();
    auto path = bundle ? bundle->pathForResource("KXSettings", "plist") : std::nullopt;
    if (!path) return {};
    ns::Value settings = ns::readPlistFile(*path);
    return settings[key].isString() ? settings[key].string() : std::string();
}

// A GET always counts as form fields; otherwise a Content-Type that contains the form type
// anywhere counts, so "application/x-www-form-urlencoded; charset=utf-8" does too.
bool isFormRequest(const RecordedRequest& raw) {
    std::string type = raw.header("Content-Type").value_or("");
    return raw.method == "GET" || type.find("application/x-www-form-urlencoded") != std::string::npos;
}

// Why the server does not route the request to the path's handler; nullopt when it does.
std::optional<std::string> routingRefusal(const ChannelPathEntry* entry, const ChannelRequest& r) {
    // answer turns either refusal here into a 404 with no reply family, because there is no
    // handler to answer in.
    if (!entry) return "the server has no path \"" + r.path + "\"";
    if (entry->transport != r.transport) {
        return entry->transport == 'A' ? "form fields on a path that takes an encoded body"
                                       : "an encoded body on a path that takes form fields";
    }
    return std::nullopt;
}

}  // namespace

// A missing or null key gives "", a string gives its text unquoted, and anything else its JSON
// text: the number 3 gives "3", true gives "true".
std::string ChannelRequest::param(const std::string& key) const {
    auto found = params.find(key);
    if (found == params.end() || found->is_null()) return {};
    if (found->is_string()) return found->get<std::string>();
    return found->dump();
}

std::vector<std::string> ChannelRequest::keys() const {
    std::vector<std::string> out;
    for (const auto& [key, value] : params.items()) out.push_back(key);
    std::sort(out.begin(), out.end());
    return out;
}

ChannelServer::ChannelServer(const TestCA* ca) : state_(std::make_unique<State>()) {
    state_->appKey = shippedAppKey();
    ids_ = shippedIds();
    StandInServer::Options options = StandInServer::Options::https({kHost, "localhost", "127.0.0.1"}, ca);
    server_ = std::make_unique<StandInServer>(options);
    const std::string taskSignKey = shippedSetting("QVTaskSignKey");
    server_->get(std::string(kBasePath) + "((?:Agreement|sdkservicesdk)/.*|User/yinsi|Mynews/page)",
                 [taskSignKey](const RecordedRequest& raw) {
                     auto page =
                         channelWebPage(raw, raw.captures.empty() ? "" : raw.captures[0], taskSignKey);
                     return page ? *page : Reply::text("not found", 404);
                 });
    server_->route("*", std::string(kBasePath) + "(.*)",
                   [this](const RecordedRequest& raw) { return answer(raw); });
    // published_ is what publish returns; baseURL appends the base path to it.
    published_ = server_->publish(kHost, 443);
}

ChannelServer::~ChannelServer() {
    // Stopped in the body, before members such as state_ are destroyed, since the catch-all
    // route's handler captures this.
    server_->stop();
}

std::string ChannelServer::baseURL() const {
    return published_ + kBasePath;
}

namespace {

// A path a test added by giving it a reply: any keys, in the pay family.
const ChannelPathEntry& testPath(char transport) {
    // Static, so answer can keep a pointer to it; with no key rules, no optional reply keys, no
    // user key and no order, such a path checks no keys, accounts or prices.
    static const ChannelPathEntry encoded{
        'A', ChannelReplyFamily::Pay, "", true, std::nullopt, {}, "", std::nullopt};
    static const ChannelPathEntry form{'B',         ChannelReplyFamily::Pay, "", true, std::nullopt, {}, "",
                                       std::nullopt};
    return transport == 'A' ? encoded : form;
}

}  // namespace

// Under the lock: why a user-scoped request is refused for its account (nullopt: the account is one
// the server has, or the path reads none).
std::optional<std::string> ChannelServer::accountRefusal(const ChannelPathEntry& entry,
                                                         const ChannelRequest& request) {
    // A request without the key passes here; whether the key is required is decided by
    // checkChannelKeys, which answer runs first.
    if (entry.userKey.empty() || !request.has(entry.userKey)) return std::nullopt;
    const std::string name = request.param(entry.userKey);
    if (state_->find(name)) return std::nullopt;
    return "key \"" + entry.userKey + "\" names no account (\"" + name + "\")";
}

// Under the lock: the refusal (with its message), the test's canned reply, or the handler's (varied
// when switched on).
nlohmann::json ChannelServer::replyTo(const ChannelPathEntry& entry, const ChannelRequest& request,
                                      const std::string& refusalMessage) {
    // A refusal outranks a canned reply, and a canned reply outranks the handler; only handler
    // replies are varied, so canned replies go out exactly as the test gave them.
    if (!request.refusal.empty()) return channelRefusal(entry, refusalMessage);
    if (auto found = replies_.find(request.path); found != replies_.end()) return found->second;
    auto handler = channelHandlers().find(request.path);
    // A path in the table that has no handler answers with this refusal in its own family instead
    // of a 404.
    if (handler == channelHandlers().end()) return channelRefusal(entry, "接口维护中");
    nlohmann::json reply = handler->second(*state_, request);
    if (vary_) varyChannelReply(entry, reply);
    return reply;
}

Reply ChannelServer::answer(const RecordedRequest& raw) {
    ChannelRequest request;
    // Without a capture the path stays empty, which channelPath does not know, so the request ends
    // as a 404.
    request.path = raw.captures.empty() ? std::string() : raw.captures[0];
    request.method = raw.method;
    request.contentType = raw.header("Content-Type").value_or("");
    std::string undecodable;
    if (isFormRequest(raw)) {
        request.transport = 'B';
        request.decoded = true;
        for (const auto& [name, value] : raw.params) request.params[name] = value;
    } else {
        request.transport = 'A';
        // When decoding fails, undecodable holds whatever decodeChannelBody wrote to it; a decoded
        // value that is not an object gets the message below instead.
        if (auto decoded = decodeChannelBody(raw.body, &undecodable); decoded && decoded->is_object()) {
            request.decoded = true;
            request.params = *decoded;
        } else if (decoded) {
            undecodable = "the body holds no JSON object";
        }
    }

    // The envelope and keys: a wrong path or transport finds no handler (404); the rest is refused
    // in the path's own reply family.
    const ChannelPathEntry* entry = channelPath(request.path);
    {
        // A path the test gave a reply to is one the server has, whatever it is.
        std::lock_guard lock(mutex_);
        // replies_ is read under the lock because setReply may change it from another thread; the
        // pointer stays valid since testPath returns static entries.
        if (!entry && replies_.count(request.path)) entry = &testPath(request.transport);
    }
    // An unrouted request is still logged below and counted among refusals, but it is answered
    // with a 404.
    bool routed = true;
    if (auto why = routingRefusal(entry, request)) {
        request.refusal = *why;
        routed = false;
    } else if (request.transport == 'A' && request.method != "POST") {
        request.refusal = "an encoded body sent with " + request.method + ", not POST";
    } else if (request.transport == 'A' && request.contentType != "text/html") {
        request.refusal = "an encoded body sent as \"" + request.contentType + "\", not \"text/html\"";
    } else if (request.transport == 'A' && !request.decoded) {
        request.refusal = "the encoded body cannot be read: " + undecodable;
    }

    std::optional<nlohmann::json> reply;
    std::optional<ChannelFault> fault;
    ChannelReplyFraming framing;
    {
        std::lock_guard lock(mutex_);
        // The general refusal message; the account and price checks replace it with their own.
        std::string refusalMessage = "参数错误";
        // Later checks run only while earlier ones pass, so a request carries one refusal: the
        // first it fails.
        if (routed && request.refusal.empty()) {
            if (auto keys = checkChannelKeys(*entry, request, ids_)) {
                request.refusal = *keys;
            } else if (auto account = accountRefusal(*entry, request);
                       account && !replies_.count(request.path)) {
                request.refusal = *account;
                refusalMessage = "用户不存在";
            } else if (entry->order) {
                if (auto price = priceChannelOrder(*state_, *entry->order, request); price.refusal) {
                    request.refusal = *price.refusal;
                    refusalMessage = "金额错误";
                }
            }
        }
        // Every request is logged, refused or not, before any fault is applied; framing is copied
        // so encoding can happen after the lock is released.
        log_.push_back(request);
        framing = framing_;
        if (auto found = faults_.find(request.path); found != faults_.end()) fault = found->second;
        // A fault on an unrouted path is looked up but never applied: the answer is always the
        // 404.
        if (!routed) return Reply::text("not found", 404);
        // A fault without a reply stands for a server that never got as far as the path.
        const bool carriesReply = !fault || fault == ChannelFault::ServerErrorWithReply ||
                                  fault == ChannelFault::NotFoundWithReply ||
                                  fault == ChannelFault::BadGatewayWithReply ||
                                  fault == ChannelFault::UnacceptableContentType;
        if (carriesReply) reply = replyTo(*entry, request, refusalMessage);
    }
    // Garbage, EmptyBody and ServerError carry no reply, so these answers are built without
    // calling replyTo.
    if (fault == ChannelFault::Garbage) {
        return Reply::html("<html><body>502 Bad Gateway</body></html>");
    }
    if (fault == ChannelFault::EmptyBody) return Reply::text("");
    if (fault == ChannelFault::ServerError) return Reply::withStatus(500);
    // Any other fault that carries no reply, such as one not handled above, ends as a 404.
    if (!reply) return Reply::text("not found", 404);
    int status = 200;
    if (fault == ChannelFault::ServerErrorWithReply) status = 500;
    if (fault == ChannelFault::NotFoundWithReply) status = 404;
    if (fault == ChannelFault::BadGatewayWithReply) status = 502;
    // Form-field paths get plain JSON; encoded paths get the reply run through encodeChannelBody
    // with the framing copied under the lock.
    if (request.transport == 'B') {
        Reply plain = Reply::json(*reply, status);
        if (fault == ChannelFault::UnacceptableContentType) plain.contentType = "text/plain";
        return plain;
    }
    Reply encoded;
    encoded.status = status;
    encoded.contentType = fault == ChannelFault::UnacceptableContentType ? "text/plain" : "text/html";
    encoded.body = encodeChannelBody(*reply, framing);
    return encoded;
}

void ChannelServer::addAccount(ChannelAccount account) {
    std::lock_guard lock(mutex_);
    // The name is copied before the move empties account; an account with the same user name is
    // replaced.
    std::string name = account.userName;
    state_->accounts[name] = std::move(account);
}

std::optional<ChannelAccount> ChannelServer::account(const std::string& userName) const {
    std::lock_guard lock(mutex_);
    if (auto* found = state_->find(userName)) return *found;
    return std::nullopt;
}

// The change runs while the lock is held; an unknown user name does nothing.
void ChannelServer::updateAccount(const std::string& userName,
                                  const std::function<void(ChannelAccount&)>& change) {
    std::lock_guard lock(mutex_);
    if (auto* found = state_->find(userName)) change(*found);
}

std::optional<std::string> ChannelServer::smsCode(const std::string& phone, const std::string& type) const {
    std::lock_guard lock(mutex_);
    auto found = state_->codes.find({phone, type});
    if (found == state_->codes.end()) return std::nullopt;
    return found->second;
}

bool ChannelServer::verifyLogin(const std::string& userName, const std::string& sign,
                                const std::string& loginTime) const {
    return verify(userName, sign, &loginTime);
}

bool ChannelServer::verifyLogin(const std::string& userName, const std::string& sign) const {
    return verify(userName, sign, nullptr);
}

// Every sub-account of every account is searched; an empty sign never matches, and a null
// loginTime skips the time comparison, so the two-argument verifyLogin accepts any login time.
bool ChannelServer::verify(const std::string& userName, const std::string& sign,
                           const std::string* loginTime) const {
    std::lock_guard lock(mutex_);
    for (const auto& [name, account] : state_->accounts) {
        for (const auto& sub : account.subAccounts) {
            if (sub.username != userName || sub.sign.empty() || sub.sign != sign) continue;
            if (!loginTime || sub.loginTime == *loginTime) return true;
        }
    }
    return false;
}

// Taken under the lock since answer reads ids_ there when checking keys.
void ChannelServer::setIds(ChannelIds ids) {
    std::lock_guard lock(mutex_);
    ids_ = std::move(ids);
}

ChannelIds ChannelServer::ids() const {
    std::lock_guard lock(mutex_);
    return ids_;
}

void ChannelServer::setUpdateURL(std::string url) {
    std::lock_guard lock(mutex_);
    state_->updateURL = std::move(url);
}

void ChannelServer::setHomeReportsNoPhone(bool on) {
    std::lock_guard lock(mutex_);
    state_->homeReportsNoPhone = on;
}

// Nothing here resets hasNotice, so once set the notice stays on for the server's life.
void ChannelServer::setNotice(std::string content, int status, std::string id) {
    std::lock_guard lock(mutex_);
    state_->hasNotice = true;
    state_->noticeContent = std::move(content);
    state_->noticeStatus = status;
    state_->noticeID = std::move(id);
}

void ChannelServer::setPayWays(nlohmann::json rows) {
    std::lock_guard lock(mutex_);
    state_->payWays = std::move(rows);
}

void ChannelServer::setPayFlags(nlohmann::json flags) {
    std::lock_guard lock(mutex_);
    state_->payFlags = std::move(flags);
}

// Appends to the coupons already set, where setCoupons replaces them all.
void ChannelServer::addCoupons(nlohmann::json rows) {
    std::lock_guard lock(mutex_);
    for (auto& row : rows) state_->coupons.push_back(std::move(row));
}

void ChannelServer::setMessageLinks(bool on) {
    std::lock_guard lock(mutex_);
    state_->messageLinks = on;
}

void ChannelServer::setCoupons(nlohmann::json rows) {
    std::lock_guard lock(mutex_);
    state_->coupons = std::move(rows);
}

std::vector<nlohmann::json> ChannelServer::roleReports() const {
    std::lock_guard lock(mutex_);
    return state_->roles;
}

std::vector<std::string> ChannelServer::onlineTimeReports() const {
    std::lock_guard lock(mutex_);
    return state_->onlineTimes;
}

std::vector<std::string> ChannelServer::logouts() const {
    std::lock_guard lock(mutex_);
    return state_->logouts;
}

std::vector<ChannelOrder> ChannelServer::orders() const {
    std::lock_guard lock(mutex_);
    return state_->orders;
}

void ChannelServer::markPaid(const std::string& userName) {
    std::lock_guard lock(mutex_);
    state_->paidUsers.insert(userName);
}

// Keyed by the path without the base prefix; the reply also makes an unknown path routable (as
// testPath) and exempts the path from the account check.
void ChannelServer::setReply(const std::string& path, nlohmann::json reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
}

// Delay and Drop are applied by the underlying server to requests matching the escaped pattern,
// before answer runs; the delay is used only for Delay, and every other fault is kept in faults_
// for answer.
void ChannelServer::setFault(const std::string& path, ChannelFault fault, double delaySeconds) {
    std::string pattern = kBasePath + escapeForRegex(path);
    if (fault == ChannelFault::Delay || fault == ChannelFault::Drop) {
        Faults faults;
        faults.pathPattern = pattern;
        faults.delaySeconds = fault == ChannelFault::Delay ? delaySeconds : 0;
        faults.dropConnection = fault == ChannelFault::Drop;
        server_->setFaults(faults);
        return;
    }
    std::lock_guard lock(mutex_);
    faults_[path] = fault;
}

// Clears both kinds of faults and the canned replies; the log, ids, framing and variation switch
// stay as they are.
void ChannelServer::clearOverrides() {
    server_->clearFaults();
    std::lock_guard lock(mutex_);
    replies_.clear();
    faults_.clear();
}

void ChannelServer::setReplyVariation(bool on) {
    std::lock_guard lock(mutex_);
    vary_ = on;
}

// Includes requests refused at routing, which were answered with a 404.
std::vector<ChannelRequest> ChannelServer::refusals() const {
    std::lock_guard lock(mutex_);
    std::vector<ChannelRequest> out;
    for (const auto& r : log_)
        if (!r.refusal.empty()) out.push_back(r);
    return out;
}

void ChannelServer::setFraming(ChannelReplyFraming framing) {
    std::lock_guard lock(mutex_);
    framing_ = std::move(framing);
}

std::vector<ChannelRequest> ChannelServer::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<ChannelRequest> ChannelServer::requests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<ChannelRequest> out;
    for (const auto& r : log_) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

// The last match is the most recently logged request for the path.
std::optional<ChannelRequest> ChannelServer::lastRequest(const std::string& path) const {
    auto all = requests(path);
    if (all.empty()) return std::nullopt;
    return all.back();
}

std::size_t ChannelServer::requestCount(const std::string& path) const {
    return requests(path).size();
}

void ChannelServer::clearRequests() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

}  // namespace testkit
