// ns::URLResponse and ns::HTTPURLResponse: what a load answered (URL, MIME type, text encoding,
// expected length; for HTTP the status and the header fields). Code can also make them, as URL
// protocols do.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/network/HTTPHeaderFields.h"
#include "platform/network/URL.h"

namespace ns {

// The platform's value for an unknown length.
inline constexpr long long URLResponseUnknownLength = -1;

class URLResponse : public Object {
public:
    URLResponse(std::optional<ns::URL> url, std::optional<std::string> MIMEType,
                long long expectedContentLength, std::optional<std::string> textEncodingName);
    ~URLResponse() override = default;

    const std::optional<ns::URL>& URL() const { return url_; }
    const std::optional<std::string>& MIMEType() const { return mime_; }
    // The body's length as announced, or -1 when unknown.
    long long expectedContentLength() const { return expected_; }
    const std::optional<std::string>& textEncodingName() const { return encoding_; }
    // The Content-Disposition file name when given, else the URL's last path component, else
    // "Unknown", with the extension of the MIME type when it has none.
    virtual std::string suggestedFilename() const;

    std::string description() const override;

protected:
    std::optional<ns::URL> url_;
    std::optional<std::string> mime_;
    long long expected_;
    std::optional<std::string> encoding_;
};

class HTTPURLResponse : public URLResponse {
public:
    // initWithURL:statusCode:HTTPVersion:headerFields: — MIME type, text encoding and expected
    // length come from the header fields.
    HTTPURLResponse(ns::URL url, long statusCode, std::optional<std::string> HTTPVersion,
                    HTTPHeaderFields headerFields);

    long statusCode() const { return status_; }
    const std::string& HTTPVersion() const { return version_; }
    const HTTPHeaderFields& allHeaderFields() const { return headers_; }
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const {
        return headers_.value(field);
    }
    std::string suggestedFilename() const override;
    std::string description() const override;

    // The platform's short English text for a status code ("not found", "no error", ...).
    static std::string localizedStringForStatusCode(long statusCode);

private:
    long status_;
    std::string version_;
    HTTPHeaderFields headers_;
};

// Splits a Content-Type value into the lower-cased MIME type and the charset parameter.
std::pair<std::optional<std::string>, std::optional<std::string>> parseContentType(std::string_view value);

}  // namespace ns
