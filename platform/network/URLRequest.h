// ns::URLRequest: a URL load request (the platform's request and its mutable form in one value):
// method, headers, body data or a body stream, time-out, cache policy and the loading flags.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/network/HTTPHeaderFields.h"
#include "platform/network/URL.h"

namespace ns {

class InputStream;

enum class URLRequestCachePolicy : unsigned {
    UseProtocolCachePolicy = 0,
    ReloadIgnoringLocalCacheData = 1,
    ReturnCacheDataElseLoad = 2,
    ReturnCacheDataDontLoad = 3,
    ReloadIgnoringLocalAndRemoteCacheData = 4,
    ReloadRevalidatingCacheData = 5,
};

enum class URLRequestNetworkServiceType : unsigned {
    Default = 0,
    VoIP = 1,
    Video = 2,
    Background = 3,
    Voice = 4,
    ResponsiveData = 6,
    AVStreaming = 8,
    ResponsiveAV = 9,
    CallSignaling = 11,
};

inline constexpr double URLRequestDefaultTimeoutInterval = 60.0;

class URLRequest {
public:
    URLRequest() = default;
    explicit URLRequest(std::optional<ns::URL> url,
                        URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy,
                        double timeoutInterval = URLRequestDefaultTimeoutInterval);
    static URLRequest requestWithURL(const ns::URL& url) { return URLRequest(url); }

    const std::optional<ns::URL>& URL() const { return url_; }
    void setURL(std::optional<ns::URL> url) { url_ = std::move(url); }
    const std::optional<ns::URL>& mainDocumentURL() const { return mainDocumentURL_; }
    void setMainDocumentURL(std::optional<ns::URL> url) { mainDocumentURL_ = std::move(url); }

    // "GET" unless set.
    const std::string& HTTPMethod() const { return method_; }
    void setHTTPMethod(std::string method) { method_ = method.empty() ? "GET" : std::move(method); }

    const HTTPHeaderFields& allHTTPHeaderFields() const { return headers_; }
    void setAllHTTPHeaderFields(HTTPHeaderFields headers) { headers_ = std::move(headers); }
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const {
        return headers_.value(field);
    }
    // setValue:forHTTPHeaderField: replaces; an absent value removes the field.
    void setValue(std::optional<std::string> value, std::string_view field) {
        headers_.set(field, std::move(value));
    }
    void addValue(std::string_view value, std::string_view field) { headers_.add(field, value); }

    // Body data and body stream exclude each other: setting one clears the other.
    const std::optional<Data>& HTTPBody() const { return body_; }
    void setHTTPBody(std::optional<Data> body);
    const std::shared_ptr<InputStream>& HTTPBodyStream() const { return bodyStream_; }
    void setHTTPBodyStream(std::shared_ptr<InputStream> stream);

    // Seconds a load may stay idle. 60 unless set; a session uses its own configuration's value
    // for requests whose interval was never set.
    double timeoutInterval() const { return timeout_.value_or(URLRequestDefaultTimeoutInterval); }
    bool hasExplicitTimeoutInterval() const { return timeout_.has_value(); }
    void setTimeoutInterval(double seconds) { timeout_ = seconds; }

    // The most bytes of the answer's body (as decoded from its Content-Encoding) the load takes in;
    // past it the load stops and fails with NSURLErrorDataLengthExceedsMaximum. Unbounded unless
    // set; a session task whose request sets none takes its configuration's bound.
    const std::optional<std::int64_t>& maximumResponseLength() const { return maximumResponseLength_; }
    void setMaximumResponseLength(std::optional<std::int64_t> bytes) { maximumResponseLength_ = bytes; }

    // Seconds the whole load may take, redirects included, however steadily its bytes come (the idle
    // interval above restarts with each one); past it the load fails with NSURLErrorTimedOut. Unset,
    // a session task takes its configuration's timeoutIntervalForResource and a connection has none.
    const std::optional<double>& resourceTimeoutInterval() const { return resourceTimeout_; }
    void setResourceTimeoutInterval(std::optional<double> seconds) { resourceTimeout_ = seconds; }

    URLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(URLRequestCachePolicy policy) { cachePolicy_ = policy; }
    bool HTTPShouldHandleCookies() const { return handleCookies_; }
    void setHTTPShouldHandleCookies(bool on) { handleCookies_ = on; }
    bool HTTPShouldUsePipelining() const { return pipelining_; }
    void setHTTPShouldUsePipelining(bool on) { pipelining_ = on; }
    bool allowsCellularAccess() const { return cellular_; }
    void setAllowsCellularAccess(bool on) { cellular_ = on; }
    URLRequestNetworkServiceType networkServiceType() const { return serviceType_; }
    void setNetworkServiceType(URLRequestNetworkServiceType type) { serviceType_ = type; }

    // Properties that URL protocols attach to a request (URLProtocol::setProperty and friends).
    const Dictionary& properties() const { return properties_; }
    Dictionary& mutableProperties() { return properties_; }

    // "<NSMutableURLRequest: 0x...> { URL: <absolute string> }" with the request's address.
    std::string description() const;

private:
    std::optional<ns::URL> url_;
    std::optional<ns::URL> mainDocumentURL_;
    std::string method_ = "GET";
    HTTPHeaderFields headers_;
    std::optional<Data> body_;
    std::shared_ptr<InputStream> bodyStream_;
    std::optional<double> timeout_;
    std::optional<std::int64_t> maximumResponseLength_;
    std::optional<double> resourceTimeout_;
    URLRequestCachePolicy cachePolicy_ = URLRequestCachePolicy::UseProtocolCachePolicy;
    bool handleCookies_ = true;
    bool pipelining_ = false;
    bool cellular_ = true;
    URLRequestNetworkServiceType serviceType_ = URLRequestNetworkServiceType::Default;
    Dictionary properties_;
};

}  // namespace ns
