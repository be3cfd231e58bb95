/*
 * Serves the RPC gateway's one route. Every request to /mgw.htm goes through dispatch, which
 * checks the form shape, records the call, runs the handler registered for its operation type and,
 * while ETags are on, turns a 200 reply into a 304 when the client already holds that body.
 * Handlers, the call log, refusals and the 304 counter sit behind one mutex, but handlers run
 * outside it, so a handler may block or call back into the gateway without stalling other
 * requests.
 */
#include "testkit/rpc/RpcGateway.h"

#include <regex>

#include "platform/crypto/Digest.h"

namespace testkit {

namespace {

// Set on every success and failure reply built here.
constexpr const char* kJsonType = "application/json;charset=utf-8";

bool isLowerCaseUUID(const std::string& text) {
    // regex_match must cover the whole text, so only the bare 8-4-4-4-12 form with lower-case hex
    // passes; an upper-case UUID or one wrapped in braces is refused. The pattern is static and
    // built once.
    static const std::regex pattern("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    return std::regex_match(text, pattern);
}

}  // namespace

RpcGateway::RpcGateway(const TestCA* ca)
    : server_(StandInServer::Options::https({kHost, "localhost", "127.0.0.1"}, ca)) {
    base_ = server_.publish(kHost, 443);
    // The route takes every method ("*"), so dispatch itself sees other methods and refuses them
    // with 405.
    server_.route("*", "/mgw\\.htm", [this](const RecordedRequest& request) { return dispatch(request); });
}

RpcGateway::~RpcGateway() {
    // Stops the server so that dispatch, which captures this, cannot run after the members it uses
    // are gone.
    server_.stop();
}

void RpcGateway::registerOperation(const std::string& operationType, OperationHandler handler) {
    std::lock_guard lock(mutex_);
    handlers_[operationType] = std::move(handler);
}

void RpcGateway::answer(const std::string& operationType, Reply reply) {
    // The reply is captured by value, so every call gets a copy of the same status, headers and
    // body.
    registerOperation(operationType, [reply](const RpcCall&) { return reply; });
}

Reply RpcGateway::success(const nlohmann::json& result) {
    Reply reply = Reply::json({{"resultStatus", 1000}, {"result", result}});
    reply.contentType = kJsonType;
    return reply;
}

Reply RpcGateway::failure(int resultStatus, const std::string& memo, const std::string& tips) {
    Reply reply = Reply::json({{"resultStatus", resultStatus}, {"memo", memo}, {"tips", tips}});
    reply.contentType = kJsonType;
    return reply;
}

void RpcGateway::setETags(bool on) {
    std::lock_guard lock(mutex_);
    etags_ = on;
}

std::vector<RpcCall> RpcGateway::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::optional<RpcCall> RpcGateway::lastCall() const {
    std::lock_guard lock(mutex_);
    if (calls_.empty()) return std::nullopt;
    return calls_.back();
}

std::size_t RpcGateway::notModifiedCount() const {
    std::lock_guard lock(mutex_);
    return notModified_;
}

std::vector<std::pair<int, RecordedRequest>> RpcGateway::refusals() const {
    std::lock_guard lock(mutex_);
    return refusals_;
}

Reply RpcGateway::refuse(int status, const RecordedRequest& request, const std::string& why) {
    std::lock_guard lock(mutex_);
    // Each refusal keeps its status and the whole request; the client gets the reason as plain
    // text.
    refusals_.emplace_back(status, request);
    return Reply::text(why, status);
}

Reply RpcGateway::dispatch(const RecordedRequest& request) {
    if (request.method != "POST") return refuse(405, request, "POST only");
    std::string contentType = request.header("Content-Type").value_or("");
    // rfind at 0 is a prefix test, so "application/x-www-form-urlencoded; charset=utf-8" also
    // passes.
    if (contentType.rfind("application/x-www-form-urlencoded", 0) != 0)
        return refuse(415, request, "form body expected");
    if (!isLowerCaseUUID(request.header("uuid").value_or(""))) return refuse(400, request, "uuid missing");
    auto operationType = request.param("operationType");
    auto requestData = request.param("requestData");
    if (!operationType || operationType->empty() || !requestData)
        return refuse(400, request, "form fields missing");
    // With exceptions off, bad JSON parses to a discarded value, which is not an array and so
    // falls to the next check.
    nlohmann::json data = nlohmann::json::parse(*requestData, nullptr, false);
    if (!data.is_array()) return refuse(400, request, "requestData is not a JSON array");

    // "gzip" must match exactly. The call is recorded before any handler runs, so calls() also
    // lists unregistered types.
    RpcCall call{*operationType, std::move(data), request.header("Content-Encoding") == "gzip", request};
    OperationHandler handler;
    bool etags;
    {
        // The handler is copied under the lock so a concurrent registerOperation cannot replace it
        // mid-call, and the ETag setting is read once.
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        auto found = handlers_.find(call.operationType);
        if (found != handlers_.end()) handler = found->second;
        etags = etags_;
    }
    Reply reply =
        handler ? handler(call) : failure(3000, "operationType not supported: " + call.operationType);
    // Failures with another status pass through without an ETag.
    if (!etags || reply.status != 200) return reply;
    // The quoted MD5 hex of the body. If-None-Match is compared as one exact string, so a weak tag
    // or a list of tags never matches.
    std::string etag = "\"" + cc::md5Hex(reply.body) + "\"";
    if (request.header("If-None-Match") == etag) {
        {
            std::lock_guard lock(mutex_);
            ++notModified_;
        }
        // The 304 has no body, only the same ETag.
        Reply notModified = Reply::withStatus(304);
        notModified.header("ETag", etag);
        return notModified;
    }
    reply.header("ETag", etag);
    return reply;
}

}  // namespace testkit
