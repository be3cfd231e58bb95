// testkit::SecurityGateway: teaches the RPC gateway stand-in the security SDK's two operation types,
// written from the server's side.
//
// "zorare.security.vkeyDFP.staticData.report": one request object with "os" "ios", "version" "3",
// text members "apdid", "token", "umidToken" and "lastTime", and "dataMap" an object of texts. A
// request of another shape gets "resultStatus" 1001. The answer is the result object set by the test
// (by default a success with an apdid, a token and the server time).
//
// "zorare.security.errorLog.collect": one text parameter, web-safe Base64 of "gzip" + a gzip stream of
// a JSON object whose "type" is "" (and whose "error", when present, is the log text). A body of
// another shape gets "resultStatus" 1001. The answer's result is the reply text set by the test (by
// default {"success":true}).
//
// Either operation can be held: its handler waits until released (or the gateway goes), so a test
// can drive the client's time-outs.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testkit/rpc/RpcGateway.h"

namespace testkit {

class SecurityGateway {
public:
    static constexpr const char* kReport = "zorare.security.vkeyDFP.staticData.report";
    static constexpr const char* kErrorLog = "zorare.security.errorLog.collect";

    explicit SecurityGateway(RpcGateway& gateway);
    ~SecurityGateway();  // releases held handlers
    SecurityGateway(const SecurityGateway&) = delete;
    SecurityGateway& operator=(const SecurityGateway&) = delete;

    // The result object of report answers; a failure status instead when set.
    void setReportResult(nlohmann::json result);
    void setReportFailure(std::optional<int> resultStatus);
    // The result text of error-log answers.
    void setLogReply(std::string text);
    // While held, handlers of that operation wait for release().
    void hold(const std::string& operationType);
    void release();
    // Handlers of that operation now waiting for release().
    std::size_t waiting(const std::string& operationType) const;

    // Accepted requests: the report objects, and the decoded error-log objects.
    std::vector<nlohmann::json> reports() const;
    std::vector<nlohmann::json> logs() const;
    // Requests refused for their shape.
    std::size_t malformedCount() const;

private:
    Reply report(const RpcCall& call);
    Reply errorLog(const RpcCall& call);
    void waitIfHeld(const std::string& operationType);
    Reply malformed(const std::string& why);

    RpcGateway& gateway_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::vector<std::string> held_;
    std::vector<std::string> waiting_;  // one entry per waiting handler
    bool closing_ = false;
    nlohmann::json reportResult_;
    std::optional<int> reportFailure_;
    std::string logReply_ = "{\"success\":true}";
    std::vector<nlohmann::json> reports_;
    std::vector<nlohmann::json> logs_;
    std::size_t malformed_ = 0;
};

}  // namespace testkit
