/*
 * Lets URLs, requests, responses and errors pass through the keyed archiver by wrapping each in a
 * Coding subclass that writes its parts under fixed keys, with a decoder registered for each class
 * name at static initialization. The public functions wrap a value into such a Coding or unwrap
 * one, giving nothing when the value holds another type. Errors are handled by rewriting URL
 * objects anywhere in their user info into URL codings on the way in, and back into URLs on the
 * way out.
 */
#include "platform/network/URLCoding.h"

#include <string>

#include "platform/foundation/KeyedArchiver.h"

namespace ns {

namespace {

// Writes only the absolute string under NS.string; the registered NSURL decoder parses it back and
// yields null when it no longer parses.
class URLCoding : public Coding {
public:
    explicit URLCoding(URL url) : url(std::move(url)) {}
    std::string className() const override { return "NSURL"; }
    void encodeWithCoder(Coder& coder) const override {
        coder.encodeObject(url.absoluteString(), "NS.string");
    }
    URL url;
};

// Header fields keep their order and spelling as an array of [name, value] pairs.
Value fieldsValue(const HTTPHeaderFields& fields) {
    // Example: fields Accept: a and Accept: b become [[Accept, a], [Accept, b]], keeping both.
    Array out;
    for (const auto& [name, value] : fields) out.push_back(Value::array({name, value}));
    return out;
}

HTTPHeaderFields fieldsFrom(const Value& value) {
    HTTPHeaderFields fields;
    // Pairs whose name or value is not a string are skipped rather than failing the decode.
    for (const auto& pair : value.array())
        if (pair[0].isString() && pair[1].isString()) fields.add(pair[0].string(), pair[1].string());
    return fields;
}

class URLRequestCoding : public Coding {
public:
    explicit URLRequestCoding(URLRequest request) : request(std::move(request)) {}
    std::string className() const override { return "NSURLRequest"; }
    void encodeWithCoder(Coder& coder) const override {
        // Optional parts are written only when present, and decode tests each one's type before
        // using it.
        if (request.URL()) coder.encodeObject(URLCodingValue(*request.URL()), "URL");
        if (request.mainDocumentURL())
            coder.encodeObject(URLCodingValue(*request.mainDocumentURL()), "mainDocumentURL");
        coder.encodeObject(request.HTTPMethod(), "method");
        coder.encodeObject(fieldsValue(request.allHTTPHeaderFields()), "headers");
        if (request.HTTPBody()) coder.encodeObject(*request.HTTPBody(), "body");
        // The timeout is written only when it was set explicitly, so a decoded request otherwise
        // keeps its own default.
        if (request.hasExplicitTimeoutInterval()) coder.encodeDouble(request.timeoutInterval(), "timeout");
        coder.encodeInteger(static_cast<long long>(request.cachePolicy()), "cachePolicy");
        coder.encodeBool(request.HTTPShouldHandleCookies(), "handleCookies");
        coder.encodeBool(request.HTTPShouldUsePipelining(), "pipelining");
        coder.encodeBool(request.allowsCellularAccess(), "cellular");
        coder.encodeInteger(static_cast<long long>(request.networkServiceType()), "serviceType");
    }
    static std::shared_ptr<Coding> decode(Coder& coder) {
        // URLFromCodingValue gives nothing when the URL key holds no URL coding.
        URLRequest request(URLFromCodingValue(coder.decodeObjectForKey("URL")));
        request.setMainDocumentURL(URLFromCodingValue(coder.decodeObjectForKey("mainDocumentURL")));
        request.setHTTPMethod(coder.decodeObjectForKey("method").string());
        request.setAllHTTPHeaderFields(fieldsFrom(coder.decodeObjectForKey("headers")));
        if (Value body = coder.decodeObjectForKey("body"); body.isData()) request.setHTTPBody(body.data());
        if (coder.containsValueForKey("timeout"))
            request.setTimeoutInterval(coder.decodeDoubleForKey("timeout"));
        request.setCachePolicy(static_cast<URLRequestCachePolicy>(coder.decodeIntegerForKey("cachePolicy")));
        request.setHTTPShouldHandleCookies(coder.decodeBoolForKey("handleCookies"));
        request.setHTTPShouldUsePipelining(coder.decodeBoolForKey("pipelining"));
        request.setAllowsCellularAccess(coder.decodeBoolForKey("cellular"));
        request.setNetworkServiceType(
            static_cast<URLRequestNetworkServiceType>(coder.decodeIntegerForKey("serviceType")));
        return std::make_shared<URLRequestCoding>(std::move(request));
    }
    URLRequest request;
};

class URLResponseCoding : public Coding {
public:
    explicit URLResponseCoding(std::shared_ptr<URLResponse> response) : response(std::move(response)) {}
    // The class name follows the dynamic type, and so picks which registered decoder rebuilds the
    // response.
    std::string className() const override {
        return std::dynamic_pointer_cast<HTTPURLResponse>(response) ? "NSHTTPURLResponse" : "NSURLResponse";
    }
    void encodeWithCoder(Coder& coder) const override {
        if (response->URL()) coder.encodeObject(URLCodingValue(*response->URL()), "URL");
        if (auto http = std::dynamic_pointer_cast<HTTPURLResponse>(response)) {
            coder.encodeInteger(http->statusCode(), "statusCode");
            coder.encodeObject(http->HTTPVersion(), "HTTPVersion");
            coder.encodeObject(fieldsValue(http->allHeaderFields()), "headers");
            // HTTP responses stop here, so MIME type, length and encoding are not written for
            // them.
            return;
        }
        if (response->MIMEType()) coder.encodeObject(*response->MIMEType(), "MIMEType");
        coder.encodeInteger(response->expectedContentLength(), "expectedContentLength");
        if (response->textEncodingName())
            coder.encodeObject(*response->textEncodingName(), "textEncodingName");
    }
    static std::shared_ptr<Coding> decodePlain(Coder& coder) {
        // Reads a key as a string, or as nothing when it holds anything else.
        auto optionalString = [&](const char* key) -> std::optional<std::string> {
            Value v = coder.decodeObjectForKey(key);
            return v.isString() ? std::optional(v.string()) : std::nullopt;
        };
        return std::make_shared<URLResponseCoding>(std::make_shared<URLResponse>(
            URLFromCodingValue(coder.decodeObjectForKey("URL")), optionalString("MIMEType"),
            coder.decodeIntegerForKey("expectedContentLength"), optionalString("textEncodingName")));
    }
    static std::shared_ptr<Coding> decodeHTTP(Coder& coder) {
        auto url = URLFromCodingValue(coder.decodeObjectForKey("URL"));
        if (!url) return nullptr;  // an HTTP response always has one
        Value version = coder.decodeObjectForKey("HTTPVersion");
        // A missing or non-string version is passed as nothing.
        return std::make_shared<URLResponseCoding>(std::make_shared<HTTPURLResponse>(
            *url, static_cast<long>(coder.decodeIntegerForKey("statusCode")),
            version.isString() ? std::optional(version.string()) : std::nullopt,
            fieldsFrom(coder.decodeObjectForKey("headers"))));
    }
    std::shared_ptr<URLResponse> response;
};

// Runs once at static initialization, registering a decoder for each of the four class names the
// encoders write.
const bool registered = [] {
    KeyedUnarchiver::registerClass("NSURL", [](Coder& coder) -> std::shared_ptr<Coding> {
        auto url = URL::URLWithString(coder.decodeObjectForKey("NS.string").string());
        // Null when the stored string does not parse as a URL.
        return url ? std::make_shared<URLCoding>(*url) : nullptr;
    });
    KeyedUnarchiver::registerClass("NSURLRequest", &URLRequestCoding::decode);
    KeyedUnarchiver::registerClass("NSURLResponse", &URLResponseCoding::decodePlain);
    KeyedUnarchiver::registerClass("NSHTTPURLResponse", &URLResponseCoding::decodeHTTP);
    return true;
}();

// Replaces URLs (toCoding) or their coding forms (back) inside user-info values.
Value convertURLs(const Value& value, bool toCoding);

// Rebuilds the dictionary with every value converted, keeping the keys as they are.
Dictionary convertURLs(const Dictionary& info, bool toCoding) {
    Dictionary out;
    for (const auto& [key, value] : info) out.set(key, convertURLs(value, toCoding));
    return out;
}

Value convertURLs(const Value& value, bool toCoding) {
    // Recurses into dictionaries and arrays, and into an error's user info, which is rebuilt into
    // a new error value.
    if (value.isDictionary()) return convertURLs(value.dictionary(), toCoding);
    if (value.isArray()) {
        Array out;
        for (const auto& item : value.array()) out.push_back(convertURLs(item, toCoding));
        return out;
    }
    if (auto error = value.objectAs<ErrorObject>()) {
        Error e = error->error;
        e.userInfo = convertURLs(e.userInfo, toCoding);
        return errorValue(std::move(e));
    }
    // Only the direction asked for is replaced; any other value returns unchanged.
    if (toCoding) {
        if (auto url = value.objectAs<URL>()) return URLCodingValue(*url);
    } else if (auto coding = value.objectAs<URLCoding>()) {
        return Value(std::make_shared<URL>(coding->url));
    }
    return value;
}

}  // namespace

Value URLCodingValue(const URL& url) {
    (void)registered;
    return Value(std::make_shared<URLCoding>(url));
}

std::optional<URL> URLFromCodingValue(const Value& value) {
    // Gives the URL only for a value holding a URLCoding; anything else, including a plain URL
    // object, gives nothing.
    if (auto coding = value.objectAs<URLCoding>()) return coding->url;
    return std::nullopt;
}

Value URLRequestCodingValue(const URLRequest& request) {
    return Value(std::make_shared<URLRequestCoding>(request));
}

std::optional<URLRequest> URLRequestFromCodingValue(const Value& value) {
    if (auto coding = value.objectAs<URLRequestCoding>()) return coding->request;
    return std::nullopt;
}

Value URLResponseCodingValue(const std::shared_ptr<URLResponse>& response) {
    // A null response gives an empty Value.
    if (!response) return {};
    return Value(std::make_shared<URLResponseCoding>(response));
}

std::shared_ptr<URLResponse> URLResponseFromCodingValue(const Value& value) {
    if (auto coding = value.objectAs<URLResponseCoding>()) return coding->response;
    return nullptr;
}

Value ErrorCodingValue(const Error& error) {
    // URLs inside the user info become codings so the archiver can write them.
    return convertURLs(errorValue(error), true);
}

std::optional<Error> ErrorFromCodingValue(const Value& value) {
    // URL codings in the user info turn back into URLs; the result is nothing when the value is
    // not an error.
    Value converted = convertURLs(value, false);
    if (auto error = converted.objectAs<ErrorObject>()) return error->error;
    return std::nullopt;
}

}  // namespace ns
