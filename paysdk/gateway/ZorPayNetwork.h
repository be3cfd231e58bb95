// ZorPayNetwork: posts one request body of raw bytes to the provider's mobile gateway (or another
// address given per call) and hands back the raw answer bytes with the answer's header fields.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/NoDestructor.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/network/HTTPHeaderFields.h"
#include "platform/network/URL.h"
#include "platform/network/URLRequest.h"
#include "platform/runloop/Operation.h"

class ZorPayNetwork {
public:
    // The answer's bytes (nil when it had no body), its header fields and the address that answered
    // (after any redirect).
    using Success = std::function<void(const ns::Value& answer, const ns::HTTPHeaderFields& headers,
                                       const std::optional<ns::URL>& answeredBy)>;
    using Failure = std::function<void(const ns::Error& error)>;

    static ZorPayNetwork& defaultClient();

    // The gateway's host, and its two endpoints.
    static const char* gatewayHost();
    static std::string gatewayURL();  // https://<gateway>/mgw.htm
    static std::string logURL();      // https://<gateway>/sdklog.do
    // Whether an answer came over TLS (verified by the connection) from the gateway's host.
    static bool isGatewayAnswer(const std::optional<ns::URL>& answeredBy);

    // Does nothing: requests without an address always go to the gateway.
    void setUrl(const std::string& url);
    // POSTs the body to the address, or to the gateway when it is nil. The closures run on the main
    // queue.
    void postWithUrl(const std::optional<std::string>& url, const ns::Dictionary& headerDict,
                     const std::optional<ns::Data>& paramData, Success success, Failure failure);
    // The most answer bytes (decoded) taken in: the gateway answers one envelope of a few kB, kept
    // whole in memory. Past it the failure gets NSURLErrorDataLengthExceedsMaximum.
    static constexpr std::int64_t kMaxAnswerLength = 4 << 20;
    // Seconds a whole request may take, however steadily its answer comes (the time-out is idle time,
    // restarted by every byte); past it the request fails with NSURLErrorTimedOut. A minute is plenty
    // for answers of a few kB; tests lower it.
    static inline std::atomic<double> requestDeadline{60};
    // POST, 30 s, "Content-Type" "application/octet-stream", at most kMaxAnswerLength answer bytes
    // within requestDeadline, then every header whose key and value are both strings.
    static ns::URLRequest requestWithUrl(const std::string& url, const ns::Dictionary& headerDict,
                                         const std::optional<ns::Data>& paramData);

    std::shared_ptr<ns::OperationQueue> operationQueue() const { return operationQueue_; }

private:
    friend class kx::NoDestructor<ZorPayNetwork>;  // the process-wide instance
    ZorPayNetwork();
    std::shared_ptr<ns::OperationQueue> operationQueue_;
};
