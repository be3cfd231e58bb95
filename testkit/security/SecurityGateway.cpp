/*
 * Registers the report and error-log handlers on a shared RPC gateway and validates each call's
 * request data, counting shape failures and answering them with resultStatus 1001. A valid call
 * may block in waitIfHeld until the test releases it or this object is destroyed. Only then is it
 * recorded and answered with the settings in force at that moment. Settings, records, the held
 * list and the waiting list share one mutex, and one condition variable wakes waiters.
 */
#include "testkit/security/SecurityGateway.h"

#include <algorithm>
#include <initializer_list>

#include "platform/crypto/Base64.h"

namespace testkit {

namespace {

bool isText(const nlohmann::json& object, const char* key) {
    // True only when the key exists and holds a JSON string; an empty string passes.
    return object.contains(key) && object[key].is_string();
}

// Web-safe Base64 with padding, as the client sends it.
std::optional<std::string> webSafeDecode(std::string text) {
    // Text holding the standard '+' or '/' is refused, so only the web-safe alphabet gets through;
    // '-' and '_' are then mapped back for the standard decoder, and padding is kept as sent.
    if (text.find_first_of("+/") != std::string::npos) return std::nullopt;
    std::replace(text.begin(), text.end(), '-', '+');
    std::replace(text.begin(), text.end(), '_', '/');
    auto bytes = cc::base64Decode(text);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace

SecurityGateway::SecurityGateway(RpcGateway& gateway) : gateway_(gateway) {
    reportResult_ = {{"success", true},
                     {"resultCode", "0"},
                     {"apdid", "server-apdid"},
                     {"token", "server-token"},
                     {"currentTime", "1700000000"}};
    // Registering replaces any handler the gateway already had for these two types.
    gateway_.registerOperation(kReport, [this](const RpcCall& call) { return report(call); });
    gateway_.registerOperation(kErrorLog, [this](const RpcCall& call) { return errorLog(call); });
}

SecurityGateway::~SecurityGateway() {
    {
        std::lock_guard lock(mutex_);
        // closing_ makes every waiter's predicate true. Waiters are woken before the server stops,
        // so blocked handlers can return instead of staying parked in waitIfHeld.
        closing_ = true;
    }
    released_.notify_all();
    gateway_.server().stop();  // no handler runs past this object
}

void SecurityGateway::setReportResult(nlohmann::json result) {
    std::lock_guard lock(mutex_);
    reportResult_ = std::move(result);
}

void SecurityGateway::setReportFailure(std::optional<int> resultStatus) {
    std::lock_guard lock(mutex_);
    reportFailure_ = resultStatus;
}

void SecurityGateway::setLogReply(std::string text) {
    std::lock_guard lock(mutex_);
    logReply_ = std::move(text);
}

void SecurityGateway::hold(const std::string& operationType) {
    std::lock_guard lock(mutex_);
    // Holding the same type twice adds a second entry; release clears every hold at once.
    held_.push_back(operationType);
}

void SecurityGateway::release() {
    {
        std::lock_guard lock(mutex_);
        held_.clear();
    }
    released_.notify_all();
}

std::size_t SecurityGateway::waiting(const std::string& operationType) const {
    std::lock_guard lock(mutex_);
    // One waiting_ entry per blocked handler, so the count is the number of handlers of that type
    // now parked.
    return static_cast<std::size_t>(std::count(waiting_.begin(), waiting_.end(), operationType));
}

std::vector<nlohmann::json> SecurityGateway::reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
}

std::vector<nlohmann::json> SecurityGateway::logs() const {
    std::lock_guard lock(mutex_);
    return logs_;
}

std::size_t SecurityGateway::malformedCount() const {
    std::lock_guard lock(mutex_);
    return malformed_;
}

void SecurityGateway::waitIfHeld(const std::string& operationType) {
    std::unique_lock lock(mutex_);
    // Entered into waiting_ before waiting so waiting() sees it. The predicate is tested first, so
    // a type that is not held passes at once.
    waiting_.push_back(operationType);
    released_.wait(lock, [&] {
        return closing_ || std::find(held_.begin(), held_.end(), operationType) == held_.end();
    });
    // Removes one of possibly several equal entries; they are interchangeable.
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), operationType));
}

Reply SecurityGateway::malformed(const std::string& why) {
    {
        std::lock_guard lock(mutex_);
        ++malformed_;
    }
    return RpcGateway::failure(1001, why);
}

Reply SecurityGateway::report(const RpcCall& call) {
    // requestData must be a one-element array holding an object.
    if (call.requestData.size() != 1 || !call.requestData[0].is_object())
        return malformed("one request expected");
    const nlohmann::json& request = call.requestData[0];
    if (request.value("os", "") != "ios" || request.value("version", "") != "3")
        return malformed("os or version");
    // Each key must hold a string; the value is not otherwise checked.
    for (const char* key : {"apdid", "token", "umidToken", "lastTime"})
        if (!isText(request, key)) return malformed(std::string("missing ") + key);
    if (!request.contains("dataMap") || !request["dataMap"].is_object()) return malformed("dataMap");
    // Every dataMap value must be a string; an empty dataMap passes.
    for (const auto& [key, value] : request["dataMap"].items())
        if (!value.is_string()) return malformed("dataMap value of " + key);
    // Shape checks come first, so malformed requests are never held.
    waitIfHeld(kReport);
    // The lock is taken after the wait, so the reply uses the settings at release time. The
    // request is recorded even when a failure status is set.
    std::lock_guard lock(mutex_);
    reports_.push_back(request);
    if (reportFailure_) return RpcGateway::failure(*reportFailure_, "refused");
    return RpcGateway::success(reportResult_);
}

Reply SecurityGateway::errorLog(const RpcCall& call) {
    if (call.requestData.size() != 1 || !call.requestData[0].is_string())
        return malformed("one text expected");
    auto bytes = webSafeDecode(call.requestData[0].get<std::string>());
    // The decoded bytes must begin with the four letters "gzip" and then the gzip magic bytes 0x1f
    // 0x8b. substr(4) drops only the tag, so the stream keeps its magic.
    if (!bytes || bytes->rfind("gzip\x1f\x8b", 0) != 0) return malformed("not gzip-framed web-safe Base64");
    auto json = inflateAny(bytes->substr(4));
    if (!json) return malformed("not a gzip stream");
    nlohmann::json object = nlohmann::json::parse(*json, nullptr, false);
    // A missing "type" reads as "?" and is refused, so "type" must be present and be the empty
    // string. "error" is optional but must be a string when present.
    if (!object.is_object() || object.value("type", "?") != "" ||
        (object.contains("error") && !object["error"].is_string()))
        return malformed("log object");
    waitIfHeld(kErrorLog);
    std::lock_guard lock(mutex_);
    logs_.push_back(object);
    // logReply_ goes in as a JSON string, so by default "result" is the text {"success":true}, not
    // an object.
    return RpcGateway::success(logReply_);
}

}  // namespace testkit
