#include "testkit/aid/AidServer.h"

#include <cctype>

#include "platform/crypto/Base64.h"
#include "platform/text/Format.h"
#include "platform/text/PercentEncoding.h"

namespace testkit {

namespace {

constexpr std::size_t kDeviceIdentifierLength = 18;

// A failure is told only by the JSON's isError, status and message fields, with status written as
// a text such as "400".
Reply error(const std::string& status, const std::string& message) {
    Reply reply =
        Reply::text(ns::format(R"({"isError":true,"status":"%@","message":"%@"})", status, message));
    reply.contentType = "application/json";
    return reply;
}

// The query's fields, decoded; absent when a component is not percent-encoded (every character
// outside the unreserved set must come escaped) or a field repeats.
std::optional<std::map<std::string, std::string>> queryFields(const std::string& query) {
    // The raw query is checked before decoding, so any character outside the unreserved set, '%',
    // '=' and '&' fails it; an unescaped '[' in auth[token] is one such character.
    for (char c : query) {
        const bool unreserved =
            std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
        if (!unreserved && c != '%' && c != '=' && c != '&') return std::nullopt;
    }
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    // The loop runs while start <= size, so an empty query or a trailing '&' leaves an empty pair;
    // that pair has no '=' and fails the query.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        if (eq == std::string::npos) return std::nullopt;
        auto name = ns::str::removingPercentEncoding(pair.substr(0, eq));
        auto value = ns::str::removingPercentEncoding(pair.substr(eq + 1));
        if (!name || !value || !fields.emplace(*name, *value).second) return std::nullopt;
        start = end + 1;
    }
    return fields;
}

}  // namespace

AidServer::AidServer(const TestCA* ca)
    : server_(StandInServer::Options::https({kHost, "localhost", "127.0.0.1"}, ca)) {
    server_.post("/([^/]+)/get_aid/", [this](const RecordedRequest& r) { return answer(r); });
}

void AidServer::addToken(const std::string& appName, const std::string& token) {
    std::lock_guard lock(mutex_);
    tokens_[appName].insert(token);
}

void AidServer::setAid(const std::string& appName, const std::string& vozur, const std::string& aid) {
    std::lock_guard lock(mutex_);
    aids_[{appName, vozur}] = aid;
}

std::optional<std::string> AidServer::aidFor(const std::string& appName, const std::string& vozur) const {
    std::lock_guard lock(mutex_);
    auto found = aids_.find({appName, vozur});
    if (found == aids_.end()) return std::nullopt;
    return found->second;
}

Reply AidServer::answer(const RecordedRequest& request) {
    if (request.body != "type=focus-c") return error("400", "bad body");
    auto fields = queryFields(request.query);
    // With exactly four fields, and auth[token], id and aid among them, the fourth must be
    // type=vozur; if type is absent, operator[] inserts an empty value that fails the comparison.
    if (!fields || fields->size() != 4 || !fields->count("auth[token]") || !fields->count("id") ||
        !fields->count("aid") || (*fields)["type"] != "vozur")
        return error("400", "bad query");
    auto device = cc::base64Decode((*fields)["id"]);
    if (!device || device->size() != kDeviceIdentifierLength) return error("400", "bad id");

    const std::string& appName = request.captures.at(0);
    std::lock_guard lock(mutex_);
    auto tokens = tokens_.find(appName);
    if (tokens == tokens_.end()) return error("404", "unknown application");
    if (!tokens->second.count((*fields)["auth[token]"])) return error("401", "invalid token");

    std::string action;
    // The key is the id text as sent, not its decoded bytes. A first request stores a new aid
    // numbered from issued_ and answers "new". Later requests answer "keep" when the client's aid
    // equals the stored one and "changed" otherwise, and never update the stored aid.
    auto [found, made] = aids_.try_emplace({appName, (*fields)["id"]});
    if (made) {
        found->second = ns::format("aid%06d", ++issued_);
        action = "new";
    } else {
        action = found->second == (*fields)["aid"] ? "keep" : "changed";
    }
    Reply reply = Reply::text(ns::format(
        R"({"isError":false,"status":"200","data":{"aid":"%@","action":"%@"}})", found->second, action));
    reply.contentType = "application/json";
    return reply;
}

}  // namespace testkit
