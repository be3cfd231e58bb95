/*
 * Implements URLRequest's constructor, its two body setters and its description.
 */
#include "platform/network/URLRequest.h"

#include <cstdio>

namespace ns {

URLRequest::URLRequest(std::optional<ns::URL> url, URLRequestCachePolicy cachePolicy, double timeoutInterval)
    : url_(std::move(url)), cachePolicy_(cachePolicy) {
    // Only a value other than 60 is stored, so passing 60 explicitly still leaves the interval
    // unset and a session uses its configuration's value.
    if (timeoutInterval != URLRequestDefaultTimeoutInterval) timeout_ = timeoutInterval;
}

void URLRequest::setHTTPBody(std::optional<Data> body) {
    body_ = std::move(body);
    // Clearing the body with no value leaves any stream in place.
    if (body_) bodyStream_.reset();
}

void URLRequest::setHTTPBodyStream(std::shared_ptr<InputStream> stream) {
    bodyStream_ = std::move(stream);
    if (bodyStream_) body_.reset();
}

std::string URLRequest::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return std::string("<NSMutableURLRequest: ") + address +
           "> { URL: " + (url_ ? url_->absoluteString() : std::string("(null)")) + " }";
}

}  // namespace ns
