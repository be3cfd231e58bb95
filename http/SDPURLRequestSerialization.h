// Request serializers: they turn a method, a URL string and parameters into a ready request with the
// serializer's default headers ("Accept-Language", "User-Agent", optional basic authorization) and
// the request properties the caller set on it, encoding the parameters into the query string or the
// body (a percent-escaped form, JSON or a property list). The multipart operations live with the
// multipart body (SDPMultipartFormData.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"
#include "platform/network/URL.h"
#include "platform/network/URLRequest.h"
#include "platform/runloop/Observation.h"
#include "platform/text/Encodings.h"

class SDPMultipartFormData;

inline constexpr const char* SDPURLRequestSerializationErrorDomain = "com.sdp.error.serialization.request";

// What every request serializer offers. An error out-parameter is optional: nullptr means the caller
// passed none.
class SDPURLRequestSerialization : public ns::Coding {
public:
    static constexpr bool supportsSecureCoding = true;

    // A new request (the argument is not changed) with the parameters (nil: none) encoded, or nullopt
    // with *error when they cannot be.
    virtual std::optional<ns::URLRequest> requestBySerializingRequest(
        const ns::URLRequest& request, const ns::Value& parameters,
        std::optional<ns::Error>* error) const = 0;
    virtual std::shared_ptr<SDPURLRequestSerialization> copy() const = 0;
};

enum class SDPHTTPRequestQueryStringSerializationStyle : unsigned { Default = 0 };

// (request, parameters, out error) -> the query string; an error stops the request.
using SDPQueryStringSerializationBlock = std::function<std::optional<std::string>(
    const ns::URLRequest& request, const ns::Value& parameters, std::optional<ns::Error>* error)>;

// Parameters as a percent-escaped form: key=value pairs joined by "&", nested containers flattened
// into bracketed keys ("a[b]", "a[]"), dictionary keys in ascending order.
class SDPHTTPRequestSerializer : public SDPURLRequestSerialization, public ns::ObservableObject {
public:
    static std::shared_ptr<SDPHTTPRequestSerializer> serializer();
    // UTF-8, parameters of GET, HEAD and DELETE in the URL, and the default headers:
    // "Accept-Language" from the preferred languages (q from 1 down to 0.5) and "User-Agent" from the
    // bundle and the device.
    SDPHTTPRequestSerializer();
    ~SDPHTTPRequestSerializer() override = default;

    ns::StringEncoding stringEncoding() const { return stringEncoding_; }
    void setStringEncoding(ns::StringEncoding encoding) { stringEncoding_ = encoding; }

    // The six request properties. A request gets a property only once the caller has set it here
    // (observable under its name, like the request's own defaults otherwise).
    bool allowsCellularAccess() const { return allowsCellularAccess_; }
    void setAllowsCellularAccess(bool allows);
    ns::URLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(ns::URLRequestCachePolicy policy);
    bool HTTPShouldHandleCookies() const { return HTTPShouldHandleCookies_; }
    void setHTTPShouldHandleCookies(bool handle);
    bool HTTPShouldUsePipelining() const { return HTTPShouldUsePipelining_; }
    void setHTTPShouldUsePipelining(bool pipelining);
    ns::URLRequestNetworkServiceType networkServiceType() const { return networkServiceType_; }
    void setNetworkServiceType(ns::URLRequestNetworkServiceType type);
    double timeoutInterval() const { return timeoutInterval_; }
    void setTimeoutInterval(double seconds);

    // The names of the six properties that were set.
    const std::set<std::string>& mutableObservedChangedKeyPaths() const {
        return mutableObservedChangedKeyPaths_;
    }

    const std::set<std::string>& HTTPMethodsEncodingParametersInURI() const { return methodsInURI_; }
    void setHTTPMethodsEncodingParametersInURI(std::set<std::string> methods) {
        methodsInURI_ = std::move(methods);
    }

    // The default headers (field -> value, in the order they were set).
    ns::Dictionary HTTPRequestHeaders() const { return mutableHTTPRequestHeaders_; }
    // Nil removes the field.
    void setValue(std::optional<std::string> value, const std::string& field);
    std::optional<std::string> valueForHTTPHeaderField(const std::string& field) const;
    // "Authorization: Basic <base64 of user:password>".
    void setAuthorizationHeaderFieldWithUsername(std::string_view username, std::string_view password);
    void clearAuthorizationHeader();

    SDPHTTPRequestQueryStringSerializationStyle queryStringSerializationStyle() const { return queryStyle_; }
    void setQueryStringSerializationWithStyle(SDPHTTPRequestQueryStringSerializationStyle style);
    void setQueryStringSerializationWithBlock(SDPQueryStringSerializationBlock block);

    // A request for the URL string (resolved by the caller) with the method, the properties that
    // were set, the default headers and the encoded parameters; nullopt when encoding failed.
    std::optional<ns::URLRequest> requestWithMethod(const std::string& method, const std::string& URLString,
                                                    const ns::Value& parameters,
                                                    std::optional<ns::Error>* error) const;

    std::optional<ns::URLRequest> requestBySerializingRequest(const ns::URLRequest& request,
                                                              const ns::Value& parameters,
                                                              std::optional<ns::Error>* error) const override;

    // A "multipart/form-data" request whose body is streamed: one form part per flattened parameter,
    // then what `block` appends. Fails with *error when the block appended a part that was refused.
    std::optional<ns::URLRequest> multipartFormRequestWithMethod(
        const std::string& method, const std::string& URLString, const ns::Value& parameters,
        const std::function<void(SDPMultipartFormData& formData)>& block,
        std::optional<ns::Error>* error) const;
    // Copies a multipart request's body stream into the file in the background (the completion runs
    // on the main queue with the first error, if any) and answers at once the request without its
    // body stream.
    ns::URLRequest requestWithMultipartFormRequest(
        const ns::URLRequest& request, const ns::URL& fileURL,
        std::function<void(std::optional<ns::Error>)> completionHandler) const;

    std::shared_ptr<SDPURLRequestSerialization> copy() const override;
    std::string className() const override { return "SDPHTTPRequestSerializer"; }
    void encodeWithCoder(ns::Coder& coder) const override;
    static std::shared_ptr<SDPHTTPRequestSerializer> initWithCoder(ns::Coder& coder);

    ns::Value valueForKey(std::string_view keyPath) const override;

protected:
    // What a copy or a decoded serializer takes over: the headers, the style and the closure.
    void copyConfigurationTo(SDPHTTPRequestSerializer& copy) const;
    void decodeConfiguration(ns::Coder& coder);
    // The request with the default headers it lacks.
    ns::URLRequest withDefaultHeaders(const ns::URLRequest& request) const;
    bool encodesParametersInURI(const ns::URLRequest& request) const;
    // The subclasses' bodies: parameters of URI methods go into the URL as usual; otherwise the
    // body `write` makes (a failure goes to *error, the request is still answered) and the
    // content type unless the request has one.
    std::optional<ns::URLRequest> requestWithBody(
        const ns::URLRequest& request, const ns::Value& parameters, std::optional<ns::Error>* error,
        const char* contentType, const std::function<std::optional<ns::Data>(ns::Error*)>& write) const;

private:
    template <class T>
    void setObserved(T& slot, T value, std::string_view name);

    ns::StringEncoding stringEncoding_ = ns::StringEncoding::UTF8;
    bool allowsCellularAccess_ = false;
    ns::URLRequestCachePolicy cachePolicy_ = ns::URLRequestCachePolicy::UseProtocolCachePolicy;
    bool HTTPShouldHandleCookies_ = false;
    bool HTTPShouldUsePipelining_ = false;
    ns::URLRequestNetworkServiceType networkServiceType_ = ns::URLRequestNetworkServiceType::Default;
    double timeoutInterval_ = 0;
    std::set<std::string> mutableObservedChangedKeyPaths_;
    std::set<std::string> methodsInURI_;
    ns::Dictionary mutableHTTPRequestHeaders_;
    SDPHTTPRequestQueryStringSerializationStyle queryStyle_ =
        SDPHTTPRequestQueryStringSerializationStyle::Default;
    SDPQueryStringSerializationBlock queryStringSerialization_;
};

// Parameters as a JSON body (methods outside the URI set); "Content-Type: application/json".
class SDPJSONRequestSerializer : public SDPHTTPRequestSerializer {
public:
    static std::shared_ptr<SDPJSONRequestSerializer> serializer() { return serializerWithWritingOptions(0); }
    static std::shared_ptr<SDPJSONRequestSerializer> serializerWithWritingOptions(int writingOptions);

    int writingOptions() const { return writingOptions_; }
    void setWritingOptions(int options) { writingOptions_ = options; }

    // A parameter object that JSON cannot hold sets *error and leaves the body empty; the request
    // is still answered.
    std::optional<ns::URLRequest> requestBySerializingRequest(const ns::URLRequest& request,
                                                              const ns::Value& parameters,
                                                              std::optional<ns::Error>* error) const override;
    std::shared_ptr<SDPURLRequestSerialization> copy() const override;
    std::string className() const override { return "SDPJSONRequestSerializer"; }
    void encodeWithCoder(ns::Coder& coder) const override;
    static std::shared_ptr<SDPJSONRequestSerializer> initWithCoder(ns::Coder& coder);

private:
    int writingOptions_ = 0;
};

// Parameters as a property-list body; "Content-Type: application/x-plist".
class SDPPropertyListRequestSerializer : public SDPHTTPRequestSerializer {
public:
    static std::shared_ptr<SDPPropertyListRequestSerializer> serializer() {
        return serializerWithFormat(ns::PropertyListXMLFormat_v1_0, 0);
    }
    static std::shared_ptr<SDPPropertyListRequestSerializer> serializerWithFormat(
        ns::PropertyListFormat format, unsigned writeOptions);

    ns::PropertyListFormat format() const { return format_; }
    void setFormat(ns::PropertyListFormat format) { format_ = format; }
    unsigned writeOptions() const { return writeOptions_; }
    void setWriteOptions(unsigned options) { writeOptions_ = options; }

    std::optional<ns::URLRequest> requestBySerializingRequest(const ns::URLRequest& request,
                                                              const ns::Value& parameters,
                                                              std::optional<ns::Error>* error) const override;
    std::shared_ptr<SDPURLRequestSerialization> copy() const override;
    std::string className() const override { return "SDPPropertyListRequestSerializer"; }
    void encodeWithCoder(ns::Coder& coder) const override;
    static std::shared_ptr<SDPPropertyListRequestSerializer> initWithCoder(ns::Coder& coder);

private:
    ns::PropertyListFormat format_ = ns::PropertyListXMLFormat_v1_0;
    unsigned writeOptions_ = 0;
};

// One flattened parameter: a field name and its value.
struct SDPQueryStringPair {
    SDPQueryStringPair(ns::Value field, ns::Value value) : field(std::move(field)), value(std::move(value)) {}
    ns::Value field;
    ns::Value value;
    // "field=value" escaped; the field alone when the value is nil or null.
    std::string URLEncodedStringValue() const;
};

// Escapes every character but ASCII letters, digits and "-._~/?" from its UTF-8 bytes.
std::string SDPQueryPercentEscape(std::string_view string);
// The pairs of a parameter object: dictionaries by ascending key ("key[nested]"), arrays in order
// ("key[]"), anything else one pair.
std::vector<SDPQueryStringPair> SDPFlattenQueryPairs(const ns::Value& key, const ns::Value& value);
std::string SDPBuildQueryString(const ns::Value& parameters);
// The six request properties a serializer carries over, in order.
const std::vector<std::string>& SDPObservedRequestKeyPaths();
