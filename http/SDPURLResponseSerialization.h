// Response serializers: they decide whether a finished task's reply is acceptable (status code and
// content type) and turn its body into the object handed to the caller (raw data, JSON, a property
// list, an XML parser, or what the first of several serializers makes of it). The image serializer has a file
// of its own.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/XMLParser.h"
#include "platform/network/URLResponse.h"
#include "platform/text/Encodings.h"

inline constexpr const char* SDPURLResponseSerializationErrorDomain = "com.sdp.error.serialization.response";
// User-info keys of the serialization errors: the response and the body that failed.
inline constexpr const char* SDPNetworkingOperationFailingURLResponseErrorKey =
    "com.sdp.serialization.response.error.response";
inline constexpr const char* SDPNetworkingOperationFailingURLResponseDataErrorKey =
    "com.sdp.serialization.response.error.data";

// The status codes a serializer accepts (nil: any) and the MIME types it accepts (nil: any).
using SDPStatusCodeSet = std::set<long>;
using SDPContentTypeSet = std::set<std::string>;

// What every response serializer offers. An error out-parameter is optional: nullptr means the caller
// passed none. A serializer holds no mutable state while it works, so one may serve many threads.
class SDPURLResponseSerialization : public ns::Coding {
public:
    static constexpr bool supportsSecureCoding = true;

    // The object for the reply (nil when there is none); validation and parse failures go to *error.
    virtual ns::Value responseObjectForResponse(const std::shared_ptr<ns::URLResponse>& response,
                                                const std::optional<ns::Data>& data,
                                                std::optional<ns::Error>* error) const = 0;
    virtual std::shared_ptr<SDPURLResponseSerialization> copy() const = 0;
};

// The plain serializer: validates and hands back the body data unchanged, valid or not.
class SDPHTTPResponseSerializer : public SDPURLResponseSerialization {
public:
    static std::shared_ptr<SDPHTTPResponseSerializer> serializer();
    // Status codes 200 to 299, any content type, UTF-8.
    SDPHTTPResponseSerializer();

    ns::StringEncoding stringEncoding() const { return stringEncoding_; }
    void setStringEncoding(ns::StringEncoding encoding) { stringEncoding_ = encoding; }
    const std::optional<SDPStatusCodeSet>& acceptableStatusCodes() const { return acceptableStatusCodes_; }
    void setAcceptableStatusCodes(std::optional<SDPStatusCodeSet> codes) {
        acceptableStatusCodes_ = std::move(codes);
    }
    const std::optional<SDPContentTypeSet>& acceptableContentTypes() const { return acceptableContentTypes_; }
    void setAcceptableContentTypes(std::optional<SDPContentTypeSet> types) {
        acceptableContentTypes_ = std::move(types);
    }

    // Only HTTP responses are checked: an unacceptable MIME type gives -1016 (when a body and a URL
    // exist), an unacceptable status -1011 with the -1016 error beneath it. Answers whether the reply
    // passed; *error receives the error (possibly none) only when it did not.
    bool validateResponse(const std::shared_ptr<ns::URLResponse>& response,
                          const std::optional<ns::Data>& data, std::optional<ns::Error>* error) const;

    ns::Value responseObjectForResponse(const std::shared_ptr<ns::URLResponse>& response,
                                        const std::optional<ns::Data>& data,
                                        std::optional<ns::Error>* error) const override;
    std::shared_ptr<SDPURLResponseSerialization> copy() const override;

    std::string className() const override { return "SDPHTTPResponseSerializer"; }
    void encodeWithCoder(ns::Coder& coder) const override;
    static std::shared_ptr<SDPHTTPResponseSerializer> initWithCoder(ns::Coder& coder);

protected:
    // A copy carries the accepted codes and types of the original, whichever class it is.
    void copyValidationTo(SDPHTTPResponseSerializer& copy) const;
    void decodeValidation(ns::Coder& coder);
    // The gate shared by the parsing serializers: false when parsing must not happen (the reply is
    // invalid and either no error is wanted or the content type was refused).
    bool passesGate(const std::shared_ptr<ns::URLResponse>& response, const std::optional<ns::Data>& data,
                    std::optional<ns::Error>* error) const;

private:
    ns::StringEncoding stringEncoding_ = ns::StringEncoding::UTF8;
    std::optional<SDPStatusCodeSet> acceptableStatusCodes_;
    std::optional<SDPContentTypeSet> acceptableContentTypes_;
};

// JSON bodies ("application/json", "text/json", "text/javascript"). An empty body or a single space
// gives nil without a parse error.
class SDPJSONResponseSerializer : public SDPHTTPResponseSerializer {
public:
    static std::shared_ptr<SDPJSONResponseSerializer> serializer();
    static std::shared_ptr<SDPJSONResponseSerializer> serializerWithReadingOptions(int readingOptions);
    SDPJSONResponseSerializer();

    int readingOptions() const { return readingOptions_; }
    void setReadingOptions(int options) { readingOptions_ = options; }
    // Drops dictionary entries whose value is null, at every depth.
    bool removesKeysWithNullValues() const { return removesKeysWithNullValues_; }
    void setRemovesKeysWithNullValues(bool on) { removesKeysWithNullValues_ = on; }

    ns::Value responseObjectForResponse(const std::shared_ptr<ns::URLResponse>& response,
                                        const std::optional<ns::Data>& data,
                                        std::optional<ns::Error>* error) const override;
    std::shared_ptr<SDPURLResponseSerialization> copy() const override;

    std::string className() const override { return "SDPJSONResponseSerializer"; }
    void encodeWithCoder(ns::Coder& coder) const override;
    static std::shared_ptr<SDPJSONResponseSerializer> initWithCoder(ns::Coder& coder);

private:
    int readingOptions_ = 0;
    bool removesKeysWithNullValues_ = false;
};

// XML bodies ("application/xml", "text/xml"): the answer is an ns::XMLParser over the body, which the
// caller gives a delegate and runs.
class SDPXMLParserResponseSerializer : public SDPHTTPResponseSerializer {
public:
    static std::shared_ptr<SDPXMLParserResponseSerializer> serializer();
    SDPXMLParserResponseSerializer();

    ns::Value responseObjectForResponse(const std::shared_ptr<ns::URLResponse>& response,
                                        const std::optional<ns::Data>& data,
                                        std::optional<ns::Error>* error) const override;
    std::shared_ptr<SDPURLResponseSerialization> copy() const override;

    std::string className() const override { return "SDPXMLParserResponseSerializer"; }
    static std::shared_ptr<SDPXMLParserResponseSerializer> initWithCoder(ns::Coder& coder);
};

// Property-list bodies ("application/x-plist"), XML or binary.
class SDPPropertyListResponseSerializer : public SDPHTTPResponseSerializer {
public:
    static std::shared_ptr<SDPPropertyListResponseSerializer> serializer();
    static std::shared_ptr<SDPPropertyListResponseSerializer> serializerWithFormat(
        ns::PropertyListFormat format, unsigned readOptions);
    SDPPropertyListResponseSerializer();

    ns::PropertyListFormat format() const { return format_; }
    void setFormat(ns::PropertyListFormat format) { format_ = format; }
    unsigned readOptions() const { return readOptions_; }
    void setReadOptions(unsigned options) { readOptions_ = options; }

    ns::Value responseObjectForResponse(const std::shared_ptr<ns::URLResponse>& response,
                                        const std::optional<ns::Data>& data,
                                        std::optional<ns::Error>* error) const override;
    std::shared_ptr<SDPURLResponseSerialization> copy() const override;

    std::string className() const override { return "SDPPropertyListResponseSerializer"; }
    void encodeWithCoder(ns::Coder& coder) const override;
    static std::shared_ptr<SDPPropertyListResponseSerializer> initWithCoder(ns::Coder& coder);

private:
    ns::PropertyListFormat format_ = ns::PropertyListXMLFormat_v1_0;
    unsigned readOptions_ = 0;
};

// Asks its serializers in order and answers the first result; with none, behaves as the plain one.
class SDPCompoundResponseSerializer : public SDPHTTPResponseSerializer {
public:
    using Serializers = std::vector<std::shared_ptr<SDPURLResponseSerialization>>;
    static std::shared_ptr<SDPCompoundResponseSerializer> compoundSerializerWithResponseSerializers(
        Serializers serializers);
    SDPCompoundResponseSerializer();

    const Serializers& responseSerializers() const { return responseSerializers_; }
    void setResponseSerializers(Serializers serializers) { responseSerializers_ = std::move(serializers); }

    ns::Value responseObjectForResponse(const std::shared_ptr<ns::URLResponse>& response,
                                        const std::optional<ns::Data>& data,
                                        std::optional<ns::Error>* error) const override;
    std::shared_ptr<SDPURLResponseSerialization> copy() const override;

    std::string className() const override { return "SDPCompoundResponseSerializer"; }
    void encodeWithCoder(ns::Coder& coder) const override;
    static std::shared_ptr<SDPCompoundResponseSerializer> initWithCoder(ns::Coder& coder);

private:
    Serializers responseSerializers_;
};

// `error` with `underlying` beneath it: either alone when the other is absent; an error that already
// has an underlying error is kept as it is.
std::optional<ns::Error> SDPChainUnderlyingError(const std::optional<ns::Error>& error,
                                                 const std::optional<ns::Error>& underlying);
// Whether the error, or one beneath it, is the unacceptable-content-type error (-1016).
bool SDPErrorIsUnacceptableContentType(const std::optional<ns::Error>& error);
// The JSON object without dictionary entries whose value is null, at every depth.
ns::Value SDPRemoveNullValues(const ns::Value& object, int readingOptions);
