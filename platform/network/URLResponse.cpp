/*
 * Builds response objects for loads. The base type holds the URL, MIME type, text encoding and
 * expected length as given. The HTTP subclass starts from empty values and fills them from its
 * header fields: Content-Type goes through parseContentType, and Content-Length is used only when
 * the body carries no content coding. suggestedFilename first tries a Content-Disposition file
 * name (HTTP only), then the URL's last path component or "Unknown", adding an extension taken
 * from the MIME type. The description strings and status-code text round out the objects.
 */
#include "platform/network/URLResponse.h"

#include <cctype>
#include <charconv>
#include <cstdio>

#include "platform/network/internal/SessionSupport.h"

namespace ns {

namespace {

// Trims the value and drops one pair of double quotes only when both ends have one. `"a b"` gives
// `a b`; `"ab` stays as it is. Backslash escapes inside the quotes are kept as they are.
std::string unquote(std::string_view v) {
    v = trimmingASCIIWhitespace(v);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return std::string(v);
}

using detail::addressOf;

// The match is exact and case-sensitive, so it works on the lower-cased types that
// parseContentType yields. An unknown type gives an empty string, and the caller then adds no
// extension.
std::string extensionForMIME(const std::string& mime) {
    static const std::pair<const char*, const char*> table[] = {
        {"text/html", "html"},      {"text/plain", "txt"},  {"application/json", "json"},
        {"image/png", "png"},       {"image/jpeg", "jpeg"}, {"image/gif", "gif"},
        {"application/xml", "xml"}, {"text/xml", "xml"},    {"application/javascript", "js"},
        {"text/javascript", "js"},  {"text/css", "css"},    {"application/zip", "zip"},
        {"application/pdf", "pdf"},
    };
    for (const auto& [m, e] : table)
        if (mime == m) return e;
    return {};
}

// Walks the ';'-separated parts and returns the first usable `filename=` value. Parts without '=',
// such as `attachment`, are skipped. The key must equal "filename" after lower-casing, so
// `filename*` does not match. For example, `attachment; filename="../x/b.txt"` gives "b.txt".
std::optional<std::string> dispositionFilename(const HTTPHeaderFields& headers) {
    auto cd = headers.value("Content-Disposition");
    if (!cd) return std::nullopt;
    std::string_view v = *cd;
    while (!v.empty()) {
        auto semi = v.find(';');
        std::string_view part = trimmingASCIIWhitespace(v.substr(0, semi));
        v = semi == std::string_view::npos ? std::string_view() : v.substr(semi + 1);
        auto eq = part.find('=');
        if (eq == std::string_view::npos) continue;
        if (asciiLowercase(trimmingASCIIWhitespace(part.substr(0, eq))) == "filename") {
            std::string name = unquote(part.substr(eq + 1));
            // Only the last component: a name must not lead outside a folder.
            auto slash = name.find_last_of("/\\");
            if (slash != std::string::npos) name = name.substr(slash + 1);
            // An empty name, "." or ".." is skipped, and the loop goes on to any later filename
            // parameter.
            if (!name.empty() && name != "." && name != "..") return name;
        }
    }
    return std::nullopt;
}

// Examples: the URL path /docs/report with MIME "application/pdf" gives "report.pdf". No URL and
// MIME "text/html" gives "Unknown.html". "a.tar" keeps its name whatever the MIME type.
std::string filenameFor(const std::optional<URL>& url, const std::optional<std::string>& mime) {
    std::string name = url ? url->lastPathComponent() : std::string();
    if (name.empty() || name == "/") name = "Unknown";
    if (name.find('.') == std::string::npos && mime) {
        std::string ext = extensionForMIME(*mime);
        if (!ext.empty()) name += "." + ext;
    }
    return name;
}

}  // namespace

// Example: `Text/HTML; Charset="UTF-8"` gives mime "text/html" and charset "UTF-8"; only the type
// is lower-cased. An empty type gives no mime. When several charset parameters appear, the last
// non-empty one wins.
std::pair<std::optional<std::string>, std::optional<std::string>> parseContentType(std::string_view value) {
    std::optional<std::string> mime, charset;
    auto semi = value.find(';');
    std::string type = asciiLowercase(trimmingASCIIWhitespace(value.substr(0, semi)));
    if (!type.empty()) mime = type;
    std::string_view rest = semi == std::string_view::npos ? std::string_view() : value.substr(semi + 1);
    while (!rest.empty()) {
        auto next = rest.find(';');
        std::string_view param = trimmingASCIIWhitespace(rest.substr(0, next));
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
        auto eq = param.find('=');
        if (eq != std::string_view::npos &&
            asciiLowercase(trimmingASCIIWhitespace(param.substr(0, eq))) == "charset") {
            std::string cs = unquote(param.substr(eq + 1));
            if (!cs.empty()) charset = cs;
        }
    }
    return {mime, charset};
}

URLResponse::URLResponse(std::optional<ns::URL> url, std::optional<std::string> MIMEType,
                         long long expectedContentLength, std::optional<std::string> textEncodingName)
    : url_(std::move(url)),
      mime_(std::move(MIMEType)),
      expected_(expectedContentLength),
      encoding_(std::move(textEncodingName)) {}

std::string URLResponse::suggestedFilename() const {
    return filenameFor(url_, mime_);
}

std::string URLResponse::description() const {
    return "<NSURLResponse: " + addressOf(this) + "> { URL: " + (url_ ? url_->absoluteString() : "(null)") +
           " }";
}

HTTPURLResponse::HTTPURLResponse(ns::URL url, long statusCode, std::optional<std::string> HTTPVersion,
                                 HTTPHeaderFields headerFields)
    : URLResponse(std::move(url), std::nullopt, URLResponseUnknownLength, std::nullopt),
      status_(statusCode),
      version_(HTTPVersion.value_or("HTTP/1.1")),
      headers_(std::move(headerFields)) {
    // A present Content-Type replaces both values, even with empty optionals. So `;charset=x`
    // leaves no MIME type but still sets the encoding.
    if (auto ct = headers_.value("Content-Type")) {
        auto [mime, charset] = parseContentType(*ct);
        mime_ = std::move(mime);
        encoding_ = std::move(charset);
    }
    auto encoding = headers_.value("Content-Encoding");
    // Any non-empty Content-Encoding other than "identity" (in any case) counts as encoded. The
    // Content-Length then counts the coded bytes, and expected_ stays -1.
    bool encoded = encoding && !equalsIgnoringASCIICase(trimmingASCIIWhitespace(*encoding), "identity") &&
                   !trimmingASCIIWhitespace(*encoding).empty();
    if (auto length = headers_.value("Content-Length"); length && !encoded) {
        std::string_view v = trimmingASCIIWhitespace(*length);
        long long n = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        // The whole trimmed value must parse as a non-negative integer. "12" gives 12, while
        // "12abc", "+5", "-3" and out-of-range values leave expected_ at -1.
        if (ec == std::errc() && end == v.data() + v.size() && n >= 0) expected_ = n;
    }
}

std::string HTTPURLResponse::suggestedFilename() const {
    // A Content-Disposition file name takes precedence over the URL-based name.
    if (auto name = dispositionFilename(headers_)) return *name;
    return URLResponse::suggestedFilename();
}

std::string HTTPURLResponse::description() const {
    std::string out = "<NSHTTPURLResponse: " + addressOf(this) +
                      "> { URL: " + (url_ ? url_->absoluteString() : "(null)") +
                      " } { Status Code: " + std::to_string(status_) + ", Headers {";
    // Each header field goes on its own indented line inside the Headers braces.
    for (const auto& [n, v] : headers_) out += "\n    \"" + n + "\" = \"" + v + "\";";
    return out + "\n} }";
}

// Exact codes get their own text; any other code falls through to a text for its hundred range.
std::string HTTPURLResponse::localizedStringForStatusCode(long code) {
    switch (code) {
        case 100:
            return "continue";
        case 101:
            return "switching protocols";
        case 200:
            return "no error";
        case 201:
            return "created";
        case 202:
            return "accepted";
        case 203:
            return "non-authoritative information";
        case 204:
            return "no content";
        case 205:
            return "reset content";
        case 206:
            return "partial content";
        case 300:
            return "multiple choices";
        case 301:
            return "moved permanently";
        case 302:
            return "found";
        case 303:
            return "see other";
        case 304:
            return "not modified";
        case 305:
            return "needs proxy";
        case 307:
            return "temporarily redirected";
        case 308:
            return "permanently redirected";
        case 400:
            return "bad request";
        case 401:
            return "unauthorized";
        case 402:
            return "payment required";
        case 403:
            return "forbidden";
        case 404:
            return "not found";
        case 405:
            return "method not allowed";
        case 406:
            return "unacceptable";
        case 407:
            return "proxy authentication required";
        case 408:
            return "request timed out";
        case 409:
            return "conflict";
        case 410:
            return "no longer exists";
        case 411:
            return "length required";
        case 412:
            return "precondition failed";
        case 413:
            return "request too large";
        case 414:
            return "requested URL too long";
        case 415:
            return "unsupported media type";
        case 416:
            return "requested range not satisfiable";
        case 417:
            return "expectation failed";
        case 500:
            return "internal server error";
        case 501:
            return "unimplemented";
        case 502:
            return "bad gateway";
        case 503:
            return "service unavailable";
        case 504:
            return "gateway timed out";
        case 505:
            return "unsupported version";
        default:
            break;
    }
    if (code >= 100 && code < 200) return "informational";
    if (code >= 200 && code < 300) return "success";
    if (code >= 300 && code < 400) return "redirected";
    if (code >= 400 && code < 500) return "client error";
    // Codes from 500 up, and any below 100 that were not matched above, end here.
    return "server error";
}

}  // namespace ns
