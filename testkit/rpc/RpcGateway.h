// testkit::RpcGateway: a stand-in for the provider's risk-control RPC gateway, written from the
// server's side: HTTPS POSTs to "/mgw.htm" with a form body "operationType=...&requestData=<JSON array>"
// (gzip bodies accepted with "Content-Encoding: gzip"), the form headers and a lower-case "uuid".
// Operation types are dispatched by name to handlers that tests and the security SDK's stand-ins
// register; replies are JSON objects with "resultStatus" (1000 for success) and carry an ETag (the
// quoted MD5 of the body), answered with 304 when the request's "If-None-Match" matches.
//
// It refuses what the real gateway would: another path (404) or method (405), another content type
// (415), a missing or upper-case "uuid", a form without both fields or request data that is not a JSON
// array (400). An operation type nobody registered gets "resultStatus" 3000.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testkit/StandInServer.h"

namespace testkit {

// One accepted call as the gateway read it.
struct RpcCall {
    std::string operationType;
    nlohmann::json requestData;  // the decoded JSON array of request objects
    bool gzipped = false;        // the body came with "Content-Encoding: gzip"
    RecordedRequest request;     // headers and the (decompressed) body
};

class RpcGateway {
public:
    static constexpr const char* kHost = "rpc.zorare.example";
    using OperationHandler = std::function<Reply(const RpcCall&)>;

    // Its certificate comes from `ca`, or from the shared test CA (then installed as trusted).
    explicit RpcGateway(const TestCA* ca = nullptr);
    ~RpcGateway();  // stops the server before its handlers' state goes
    RpcGateway(const RpcGateway&) = delete;
    RpcGateway& operator=(const RpcGateway&) = delete;

    // "https://rpc.zorare.example/mgw.htm", reaching this server through the host map.
    std::string gatewayURL() const { return base_ + "/mgw.htm"; }

    // Handlers by operation type; a later registration replaces an earlier one.
    void registerOperation(const std::string& operationType, OperationHandler handler);
    // Answers the operation type with the same reply every time.
    void answer(const std::string& operationType, Reply reply);

    // Reply bodies: {"resultStatus":1000,"result":<result>} and a failure with memo and tips.
    static Reply success(const nlohmann::json& result);
    static Reply failure(int resultStatus, const std::string& memo, const std::string& tips = {});

    // Whether 200 replies carry an ETag (on by default).
    void setETags(bool on);

    std::vector<RpcCall> calls() const;
    std::optional<RpcCall> lastCall() const;
    // Calls answered with 304 Not Modified.
    std::size_t notModifiedCount() const;
    // Requests refused before dispatch, with the status they got.
    std::vector<std::pair<int, RecordedRequest>> refusals() const;
    StandInServer& server() { return server_; }

private:
    Reply dispatch(const RecordedRequest& request);
    Reply refuse(int status, const RecordedRequest& request, const std::string& why);

    StandInServer server_;
    std::string base_;
    mutable std::mutex mutex_;
    std::map<std::string, OperationHandler> handlers_;
    std::vector<RpcCall> calls_;
    std::vector<std::pair<int, RecordedRequest>> refusals_;
    bool etags_ = true;
    std::size_t notModified_ = 0;
};

}  // namespace testkit
