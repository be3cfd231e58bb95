// NetWorkManager: the channel server's encoded-body client. It posts the parameters as the codec's
// body (Content-Type "text/html", 10 s time-out) and hands the decoded reply to the success closure;
// a reply without a body, or with one that does not decode (NSURLErrorCannotDecodeContentData), is
// a failure. Closures run on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http/SDPURLSessionManager.h"

class NetWorkManager : public SDPURLSessionManager {
public:
    // The decoded reply: a dictionary or array.
    using Success = std::function<void(const ns::Value& reply)>;
    // The HTTP library's error, absent when an empty reply arrived without one.
    using Failure = std::function<void(const std::optional<ns::Error>& error)>;

    static std::shared_ptr<NetWorkManager> sharedInstance();

    // The base address followed by the path.
    void PostCouponURL(const std::string& path, const ns::Value& parameters, Success success,
                       Failure failure);
    // A full address.
    void POST(const std::string& URLString, const ns::Value& parameters, Success success, Failure failure);

    // Seconds a request may wait for its reply: 10 unless changed.
    double requestTimeout() const { return requestTimeout_; }
    void setRequestTimeout(double seconds) { requestTimeout_ = seconds; }

    NetWorkManager();

private:
    double requestTimeout_ = 10;
};
