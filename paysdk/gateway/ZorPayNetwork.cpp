/*
 * Holds one process-wide client that turns an address, a header dictionary and a body into a POST
 * request and runs it as a JSON request operation on its own queue. postWithUrl adapts the
 * operation's completion arguments into the simpler Success and Failure closures. Success receives
 * the answer, the header fields and the final response URL, and isGatewayAnswer later checks that
 * URL against the gateway host.
 */
#include "paysdk/gateway/ZorPayNetwork.h"

#include "paysdk/net/APJSONRequestOperation.h"
#include "platform/base/NoDestructor.h"
#include "platform/network/URLResponse.h"

namespace {

constexpr const char* kGatewayHost = "mobilegw.zorare.example";
constexpr double kTimeout = 30.0;

}  // namespace

ZorPayNetwork::ZorPayNetwork() : operationQueue_(ns::OperationQueue::create()) {
    operationQueue_->setMaxConcurrentOperationCount(ns::OperationQueue::DefaultMaxConcurrentOperationCount);
}

ZorPayNetwork& ZorPayNetwork::defaultClient() {
    static kx::NoDestructor<ZorPayNetwork> client;  // lives until the process ends
    return *client;
}

const char* ZorPayNetwork::gatewayHost() {
    return kGatewayHost;
}

std::string ZorPayNetwork::gatewayURL() {
    return std::string("https://") + kGatewayHost + "/mgw.htm";
}

std::string ZorPayNetwork::logURL() {
    return std::string("https://") + kGatewayHost + "/sdklog.do";
}

bool ZorPayNetwork::isGatewayAnswer(const std::optional<ns::URL>& answeredBy) {
    // Scheme and host are compared ignoring ASCII case, and a missing URL never counts as the
    // gateway.
    return answeredBy && ns::equalsIgnoringASCIICase(answeredBy->scheme(), "https") &&
           ns::equalsIgnoringASCIICase(answeredBy->host(), kGatewayHost);
}

void ZorPayNetwork::setUrl(const std::string&) {}

ns::URLRequest ZorPayNetwork::requestWithUrl(const std::string& url, const ns::Dictionary& headerDict,
                                             const std::optional<ns::Data>& paramData) {
    ns::URLRequest request(ns::URL::URLWithString(url));
    request.setHTTPMethod("POST");
    request.setTimeoutInterval(kTimeout);
    request.setMaximumResponseLength(kMaxAnswerLength);
    // The deadline is read when each request is built, so changing it affects only later requests.
    request.setResourceTimeoutInterval(requestDeadline.load());
    request.setValue("application/octet-stream", "Content-Type");
    if (paramData) request.setHTTPBody(*paramData);
    for (const auto& [key, value] : headerDict) {
        // Entries with an empty key or a non-string value are skipped.
        if (!key.empty() && value.isString()) request.setValue(value.string(), key);
    }
    return request;
}

void ZorPayNetwork::postWithUrl(const std::optional<std::string>& url, const ns::Dictionary& headerDict,
                                const std::optional<ns::Data>& paramData, Success success, Failure failure) {
    // A nil address posts to the gateway's mgw.htm endpoint.
    const ns::URLRequest request = requestWithUrl(url.value_or(gatewayURL()), headerDict, paramData);
    auto operation = APJSONRequestOperation::JSONRequestOperationWithRequest(
        request,
        [success](const ns::URLRequest&, const std::shared_ptr<ns::HTTPURLResponse>& response,
                  const ns::Value& JSON) {
            if (!success) return;
            // A missing response yields empty header fields and no URL, which isGatewayAnswer
            // treats as not coming from the gateway.
            success(JSON, response ? response->allHeaderFields() : ns::HTTPHeaderFields(),
                    response ? response->URL() : std::nullopt);
        },
        [failure](const ns::URLRequest&, const std::shared_ptr<ns::HTTPURLResponse>&, const ns::Error& error,
                  const ns::Value&) {
            // The failure closure receives only the error, without the response or any partial
            // JSON.
            if (failure) failure(error);
        });
    operationQueue_->addOperation(operation);
}
