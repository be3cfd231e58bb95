// DTRpcOperation: one RPC call: a form POST of the operation type and the JSON of the request objects,
// whose reply is checked and decoded into the method's result type on the network thread.
#pragma once

#include <memory>
#include <optional>

#include "paysupport/rpc/DTRpcBaseOperation.h"
#include "paysupport/rpc/DTRpcMethod.h"

class DTRpcOperation : public DTRpcBaseOperation {
public:
    static constexpr double kDefaultTimeout = 10.0;

    // Builds the request: POST, the form headers, a lower-case "uuid", the body and its length.
    static std::shared_ptr<DTRpcOperation> initWithURL(const std::optional<ns::URL>& URL,
                                                       const DTRpcMethod& method,
                                                       const std::optional<ns::Array>& params,
                                                       double timeout = kDefaultTimeout);
    DTRpcOperation(const ns::URLRequest& request, DTRpcMethod method, std::optional<ns::Array> params,
                   std::optional<ns::URL> URL);

    // "operationType=<type>&requestData=<percent-escaped JSON of params>" ("[]" for no JSON text).
    static ns::Data buildRequestDataWithMethod(const DTRpcMethod& method,
                                               const std::optional<ns::Array>& params);
    // A new operation for the same URL, method and params with the 10-second time-out; nothing else.
    std::shared_ptr<DTRpcOperation> copy() const;

    void start() override;

    double startTime = 0;  // absolute seconds at which the synchronous call queued it
    const DTRpcMethod& method() const { return method_; }
    const std::optional<ns::Array>& params() const { return params_; }
    ns::Value resultObject() const;
    ns::Dictionary userInfo;  // free for callers and interceptors

protected:
    void didFinish() override;
    void willSendRequest(ns::URLRequest& request) override;

private:
    void handleReply();

    DTRpcMethod method_;
    std::optional<ns::Array> params_;
    std::optional<ns::URL> URL_;
    ns::Value resultObject_;
};
