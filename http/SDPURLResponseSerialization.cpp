/*
 * Response serializers that check an HTTP response's status code and MIME type, then turn the body
 * into raw data, a JSON object, an unparsed XML parser or a property list. validateResponse builds
 * the validation errors. passesGate decides whether a subclass still decodes the body after a
 * failed check: a refused status gets through, a refused content type does not. Each decoder
 * chains its own parse error above the validation error through SDPChainUnderlyingError. The
 * compound serializer asks its members in order and keeps the first non-nil result, while copy()
 * and the coder carry the acceptable sets along, with an unset set stored as nil.
 */
#include "http/SDPURLResponseSerialization.h"

#include "http/SDPNetworkingLocalization.h"
#include "platform/network/URLError.h"
#include "platform/text/Format.h"

namespace {

// An unset set becomes nil rather than an empty array, so decoding can tell "no check" apart from
// "nothing accepted".
ns::Value statusCodesValue(const std::optional<SDPStatusCodeSet>& codes) {
    if (!codes) return {};
    ns::Array out;
    for (long code : *codes) out.emplace_back(code);
    return ns::Value(std::move(out));
}

// Anything but an array gives nullopt, which switches the status check off. Elements that are not
// numbers are dropped, so [200, "x"] gives {200}, and an empty array gives an empty set that
// accepts no code.
std::optional<SDPStatusCodeSet> statusCodesFrom(const ns::Value& value) {
    if (!value.isArray()) return std::nullopt;
    SDPStatusCodeSet out;
    for (const ns::Value& code : value.array())
        if (code.isNumber()) out.insert(code.integerValue());
    return out;
}

ns::Value contentTypesValue(const std::optional<SDPContentTypeSet>& types) {
    if (!types) return {};
    ns::Array out;
    for (const std::string& type : *types) out.emplace_back(type);
    return ns::Value(std::move(out));
}

// Same rules as for status codes: non-arrays give nullopt, and non-string elements are dropped.
std::optional<SDPContentTypeSet> contentTypesFrom(const ns::Value& value) {
    if (!value.isArray()) return std::nullopt;
    SDPContentTypeSet out;
    for (const ns::Value& type : value.array())
        if (type.isString()) out.insert(type.string());
    return out;
}

// The user info both validation errors carry.
ns::Dictionary validationUserInfo(std::string description, const std::shared_ptr<ns::URLResponse>& response,
                                  const std::optional<ns::Data>& data) {
    // Callers build this only after checking that the response has a URL, since the failing URL is
    // copied out of *response->URL(). The body is attached only when there is one.
    ns::Dictionary info;
    info.set(ns::LocalizedDescriptionKey, std::move(description));
    info.set(ns::URLErrorFailingURLErrorKey,
             ns::Value(std::shared_ptr<ns::Object>(std::make_shared<ns::URL>(*response->URL()))));
    info.set(SDPNetworkingOperationFailingURLResponseErrorKey,
             ns::Value(std::shared_ptr<ns::Object>(response)));
    if (data) info.set(SDPNetworkingOperationFailingURLResponseDataErrorKey, ns::Value(*data));
    return info;
}

// Archived serializers come back through these factories.
[[maybe_unused]] const bool responseSerializersRegistered = [] {
    // Runs once during static initialization, so the unarchiver can rebuild each of these five
    // classes from the names given here.
    ns::KeyedUnarchiver::registerClass<SDPHTTPResponseSerializer>("SDPHTTPResponseSerializer");
    ns::KeyedUnarchiver::registerClass<SDPJSONResponseSerializer>("SDPJSONResponseSerializer");
    ns::KeyedUnarchiver::registerClass<SDPXMLParserResponseSerializer>("SDPXMLParserResponseSerializer");
    ns::KeyedUnarchiver::registerClass<SDPPropertyListResponseSerializer>(
        "SDPPropertyListResponseSerializer");
    ns::KeyedUnarchiver::registerClass<SDPCompoundResponseSerializer>("SDPCompoundResponseSerializer");
    return true;
}();

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Shared operations

std::optional<ns::Error> SDPChainUnderlyingError(const std::optional<ns::Error>& error,
                                                 const std::optional<ns::Error>& underlying) {
    // Worked cases: (nil, u) gives u; (e, nil) gives e; (e, u) gives a copy of e with u under
    // UnderlyingErrorKey. When e already carries an underlying error, e is kept as it is and u is
    // dropped.
    if (!error) return underlying;
    if (!underlying || error->userInfo.contains(ns::UnderlyingErrorKey)) return error;
    ns::Error chained = *error;
    chained.userInfo.set(ns::UnderlyingErrorKey, ns::errorValue(*underlying));
    return chained;
}

bool SDPErrorIsUnacceptableContentType(const std::optional<ns::Error>& error) {
    // Walks the whole underlying chain, so a status error that wraps a content-type error still
    // counts. The recursion ends at an error with no underlying one.
    if (!error) return false;
    if (error->domain == SDPURLResponseSerializationErrorDomain &&
        error->code == ns::URLErrorCannotDecodeContentData)
        return true;
    return SDPErrorIsUnacceptableContentType(error->underlyingError());
}

ns::Value SDPRemoveNullValues(const ns::Value& object, int readingOptions) {
    // Arrays keep their length: a null element stays, and only the containers inside it are
    // cleaned. Example: {a: null, b: [null, {c: null}]} becomes {b: [null, {}]}.
    if (object.isArray()) {
        ns::Array out;
        out.reserve(object.count());
        for (const ns::Value& element : object.array())
            out.push_back(SDPRemoveNullValues(element, readingOptions));
        return ns::Value(std::move(out));
    }
    if (object.isDictionary()) {
        ns::Dictionary out;
        for (const auto& [key, value] : object.dictionary()) {
            // Dictionary entries whose value is nil or null are dropped. Scalars are copied as
            // they are, and nested containers are cleaned recursively.
            if (value.isNilOrNull()) continue;
            out.set(key, value.isArray() || value.isDictionary() ? SDPRemoveNullValues(value, readingOptions)
                                                                 : value);
        }
        return ns::Value(std::move(out));
    }
    return object;
}

// ---------------------------------------------------------------------------------------------------
// SDPHTTPResponseSerializer

std::shared_ptr<SDPHTTPResponseSerializer> SDPHTTPResponseSerializer::serializer() {
    return std::make_shared<SDPHTTPResponseSerializer>();
}

SDPHTTPResponseSerializer::SDPHTTPResponseSerializer() {
    SDPStatusCodeSet codes;
    // Accepts exactly the hundred codes 200 through 299.
    for (long code = 200; code < 300; ++code) codes.insert(code);
    acceptableStatusCodes_ = std::move(codes);
}

bool SDPHTTPResponseSerializer::validateResponse(const std::shared_ptr<ns::URLResponse>& response,
                                                 const std::optional<ns::Data>& data,
                                                 std::optional<ns::Error>* error) const {
    auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response);
    // Responses that are not HTTP responses pass without any check and leave *error untouched.
    if (!http) return true;

    bool valid = true;
    std::optional<ns::Error> validationError;
    const std::optional<std::string>& mime = http->MIMEType();
    // A missing MIME type fails whenever a content-type set exists. The failure always makes the
    // response invalid, but an error is built only for a non-empty body on a response with a URL;
    // otherwise the response is refused with no error object.
    if (acceptableContentTypes_ && !(mime && acceptableContentTypes_->contains(*mime))) {
        if (data && !data->empty() && http->URL()) {
            std::string text = ns::format(
                SDPNetworkingLocalizedString("Request failed: unacceptable content-type: %@"), mime);
            validationError =
                ns::Error(SDPURLResponseSerializationErrorDomain, ns::URLErrorCannotDecodeContentData,
                          validationUserInfo(std::move(text), http, data));
        }
        valid = false;
    }
    // The status check is skipped entirely when the response has no URL.
    if (acceptableStatusCodes_ && !acceptableStatusCodes_->contains(http->statusCode()) && http->URL()) {
        std::string text = ns::format(SDPNetworkingLocalizedString("Request failed: %@ (%ld)"),
                                      ns::HTTPURLResponse::localizedStringForStatusCode(http->statusCode()),
                                      http->statusCode());
        ns::Error statusError(SDPURLResponseSerializationErrorDomain, ns::URLErrorBadServerResponse,
                              validationUserInfo(std::move(text), http, data));
        // The status error goes on top with any content-type error beneath it, so
        // SDPErrorIsUnacceptableContentType still finds the latter.
        validationError = SDPChainUnderlyingError(statusError, validationError);
        valid = false;
    }
    // *error is written only on failure, and it may be set to nullopt when the content-type check
    // failed without building an error. On success the caller's value stays as it was.
    if (error && !valid) *error = std::move(validationError);
    return valid;
}

bool SDPHTTPResponseSerializer::passesGate(const std::shared_ptr<ns::URLResponse>& response,
                                           const std::optional<ns::Data>& data,
                                           std::optional<ns::Error>* error) const {
    // Without an error pointer, a refused response never gets through. With one, the body is
    // decoded unless the chain holds a content-type error. That includes a refused content type
    // whose error was never built (empty body or no URL), because *error is then empty.
    if (validateResponse(response, data, error)) return true;
    // A refused status alone still lets the body through, so that an error reply reaches the caller.
    return error && !SDPErrorIsUnacceptableContentType(*error);
}

ns::Value SDPHTTPResponseSerializer::responseObjectForResponse(
    const std::shared_ptr<ns::URLResponse>& response, const std::optional<ns::Data>& data,
    std::optional<ns::Error>* error) const {
    // The result of the check is not used: the raw body comes back even for a refused response,
    // with the reason in *error.
    validateResponse(response, data, error);
    return data ? ns::Value(*data) : ns::Value();
}

void SDPHTTPResponseSerializer::copyValidationTo(SDPHTTPResponseSerializer& copy) const {
    copy.acceptableStatusCodes_ = acceptableStatusCodes_;
    copy.acceptableContentTypes_ = acceptableContentTypes_;
}

std::shared_ptr<SDPURLResponseSerialization> SDPHTTPResponseSerializer::copy() const {
    auto out = std::make_shared<SDPHTTPResponseSerializer>();
    copyValidationTo(*out);
    return out;
}

void SDPHTTPResponseSerializer::encodeWithCoder(ns::Coder& coder) const {
    coder.encodeObject(statusCodesValue(acceptableStatusCodes_), "acceptableStatusCodes");
    coder.encodeObject(contentTypesValue(acceptableContentTypes_), "acceptableContentTypes");
}

void SDPHTTPResponseSerializer::decodeValidation(ns::Coder& coder) {
    acceptableStatusCodes_ = statusCodesFrom(coder.decodeObjectForKey("acceptableStatusCodes"));
    acceptableContentTypes_ = contentTypesFrom(coder.decodeObjectForKey("acceptableContentTypes"));
}

std::shared_ptr<SDPHTTPResponseSerializer> SDPHTTPResponseSerializer::initWithCoder(ns::Coder& coder) {
    auto out = std::make_shared<SDPHTTPResponseSerializer>();
    out->decodeValidation(coder);
    return out;
}

// ---------------------------------------------------------------------------------------------------
// SDPJSONResponseSerializer

std::shared_ptr<SDPJSONResponseSerializer> SDPJSONResponseSerializer::serializer() {
    return serializerWithReadingOptions(0);
}

std::shared_ptr<SDPJSONResponseSerializer> SDPJSONResponseSerializer::serializerWithReadingOptions(
    int options) {
    auto out = std::make_shared<SDPJSONResponseSerializer>();
    out->readingOptions_ = options;
    return out;
}

SDPJSONResponseSerializer::SDPJSONResponseSerializer() {
    // Replaces the content types only; the status codes 200 to 299 come from the base constructor.
    setAcceptableContentTypes(SDPContentTypeSet{"application/json", "text/json", "text/javascript"});
}

ns::Value SDPJSONResponseSerializer::responseObjectForResponse(
    const std::shared_ptr<ns::URLResponse>& response, const std::optional<ns::Data>& data,
    std::optional<ns::Error>* error) const {
    if (!passesGate(response, data, error)) return {};
    // Some servers answer "no content" with a single space.
    if (!data || data->empty() || (data->size() == 1 && (*data)[0] == ' ')) return {};

    ns::Error parseError;
    ns::Value object = ns::JSONSerialization::JSONObjectWithData(*data, readingOptions_, &parseError);
    std::optional<ns::Error> serializationError;
    // A nil result means parsing failed, and only then is the parse error kept.
    if (object.isNil()) serializationError = parseError;
    // Null removal runs only on an object that parsed.
    if (!object.isNil() && removesKeysWithNullValues_) object = SDPRemoveNullValues(object, readingOptions_);
    // The parse error goes above any validation error already in *error. Example: a 404 with valid
    // JSON answers the object and only the status error. A 404 with a broken body answers nil with
    // the parse error over the status error, unless the parse error already carries an underlying
    // one.
    if (error) *error = SDPChainUnderlyingError(serializationError, *error);
    return object;
}

std::shared_ptr<SDPURLResponseSerialization> SDPJSONResponseSerializer::copy() const {
    auto out = std::make_shared<SDPJSONResponseSerializer>();
    // The fresh serializer's default JSON types are overwritten here, so a set the caller changed
    // survives the copy.
    copyValidationTo(*out);
    out->readingOptions_ = readingOptions_;
    out->removesKeysWithNullValues_ = removesKeysWithNullValues_;
    return out;
}

void SDPJSONResponseSerializer::encodeWithCoder(ns::Coder& coder) const {
    SDPHTTPResponseSerializer::encodeWithCoder(coder);
    coder.encodeObject(ns::Value(readingOptions_), "readingOptions");
    coder.encodeObject(ns::Value(removesKeysWithNullValues_), "removesKeysWithNullValues");
}

std::shared_ptr<SDPJSONResponseSerializer> SDPJSONResponseSerializer::initWithCoder(ns::Coder& coder) {
    auto out = std::make_shared<SDPJSONResponseSerializer>();
    // decodeValidation replaces the constructor's JSON content types with the archived sets,
    // including nil ones.
    out->decodeValidation(coder);
    out->readingOptions_ = coder.decodeObjectForKey("readingOptions").intValue();
    out->removesKeysWithNullValues_ = coder.decodeObjectForKey("removesKeysWithNullValues").boolValue();
    return out;
}

// ---------------------------------------------------------------------------------------------------
// SDPXMLParserResponseSerializer

std::shared_ptr<SDPXMLParserResponseSerializer> SDPXMLParserResponseSerializer::serializer() {
    return std::make_shared<SDPXMLParserResponseSerializer>();
}

SDPXMLParserResponseSerializer::SDPXMLParserResponseSerializer() {
    setAcceptableContentTypes(SDPContentTypeSet{"application/xml", "text/xml"});
}

ns::Value SDPXMLParserResponseSerializer::responseObjectForResponse(
    const std::shared_ptr<ns::URLResponse>& response, const std::optional<ns::Data>& data,
    std::optional<ns::Error>* error) const {
    if (!passesGate(response, data, error)) return {};
    // Only absent data gives nil. An empty body still yields a parser.
    if (!data) return {};
    // Parsing waits for the caller, who alone knows what to do with the events.
    return ns::Value(std::shared_ptr<ns::Object>(std::make_shared<ns::XMLParser>(*data)));
}

std::shared_ptr<SDPURLResponseSerialization> SDPXMLParserResponseSerializer::copy() const {
    auto out = std::make_shared<SDPXMLParserResponseSerializer>();
    copyValidationTo(*out);
    return out;
}

std::shared_ptr<SDPXMLParserResponseSerializer> SDPXMLParserResponseSerializer::initWithCoder(
    ns::Coder& coder) {
    auto out = std::make_shared<SDPXMLParserResponseSerializer>();
    out->decodeValidation(coder);
    return out;
}

// ---------------------------------------------------------------------------------------------------
// SDPPropertyListResponseSerializer

std::shared_ptr<SDPPropertyListResponseSerializer> SDPPropertyListResponseSerializer::serializer() {
    return serializerWithFormat(ns::PropertyListXMLFormat_v1_0, 0);
}

std::shared_ptr<SDPPropertyListResponseSerializer> SDPPropertyListResponseSerializer::serializerWithFormat(
    ns::PropertyListFormat format, unsigned readOptions) {
    auto out = std::make_shared<SDPPropertyListResponseSerializer>();
    out->format_ = format;
    out->readOptions_ = readOptions;
    return out;
}

SDPPropertyListResponseSerializer::SDPPropertyListResponseSerializer() {
    setAcceptableContentTypes(SDPContentTypeSet{"application/x-plist"});
}

ns::Value SDPPropertyListResponseSerializer::responseObjectForResponse(
    const std::shared_ptr<ns::URLResponse>& response, const std::optional<ns::Data>& data,
    std::optional<ns::Error>* error) const {
    if (!passesGate(response, data, error)) return {};
    if (!data) return {};
    // The format read is not reported back; the read options have no effect on immutable values.
    ns::Error readError;
    // A nil result means the read failed, and only then is the read error kept.
    ns::Value object = ns::PropertyListSerialization::propertyListWithData(*data, &readError);
    std::optional<ns::Error> serializationError;
    if (object.isNil()) serializationError = readError;
    // Same chaining as the JSON serializer: the read error goes above any validation error already
    // in *error.
    if (error) *error = SDPChainUnderlyingError(serializationError, *error);
    return object;
}

std::shared_ptr<SDPURLResponseSerialization> SDPPropertyListResponseSerializer::copy() const {
    auto out = std::make_shared<SDPPropertyListResponseSerializer>();
    copyValidationTo(*out);
    out->format_ = format_;
    out->readOptions_ = readOptions_;
    return out;
}

void SDPPropertyListResponseSerializer::encodeWithCoder(ns::Coder& coder) const {
    SDPHTTPResponseSerializer::encodeWithCoder(coder);
    // The format is archived as an unsigned number and read back through intValue when decoding.
    coder.encodeObject(ns::Value(static_cast<unsigned>(format_)), "format");
    coder.encodeObject(ns::Value(readOptions_), "readOptions");
}

std::shared_ptr<SDPPropertyListResponseSerializer> SDPPropertyListResponseSerializer::initWithCoder(
    ns::Coder& coder) {
    auto out = std::make_shared<SDPPropertyListResponseSerializer>();
    out->decodeValidation(coder);
    out->format_ = static_cast<ns::PropertyListFormat>(coder.decodeObjectForKey("format").intValue());
    out->readOptions_ =
        static_cast<unsigned>(coder.decodeObjectForKey("readOptions").unsignedLongLongValue());
    return out;
}

// ---------------------------------------------------------------------------------------------------
// SDPCompoundResponseSerializer

std::shared_ptr<SDPCompoundResponseSerializer>
SDPCompoundResponseSerializer::compoundSerializerWithResponseSerializers(Serializers serializers) {
    auto out = std::make_shared<SDPCompoundResponseSerializer>();
    out->responseSerializers_ = std::move(serializers);
    return out;
}

SDPCompoundResponseSerializer::SDPCompoundResponseSerializer() = default;

ns::Value SDPCompoundResponseSerializer::responseObjectForResponse(
    const std::shared_ptr<ns::URLResponse>& response, const std::optional<ns::Data>& data,
    std::optional<ns::Error>* error) const {
    for (const auto& serializer : responseSerializers_) {
        // Members that are not HTTP response serializers are skipped and never called.
        if (!std::dynamic_pointer_cast<SDPHTTPResponseSerializer>(serializer)) continue;
        // Each member gets its own empty error, so one member's failure does not leak into the
        // next.
        std::optional<ns::Error> serializerError;
        ns::Value object = serializer->responseObjectForResponse(response, data, &serializerError);
        // The first member that answers a non-nil object wins, and its error is chained above
        // whatever the caller's *error already holds. A member that answers nil is passed over,
        // and any error it set is discarded.
        if (!object.isNil()) {
            if (error) *error = SDPChainUnderlyingError(serializerError, *error);
            return object;
        }
    }
    // When no member answers, the compound's own validation runs and the raw body comes back, as
    // with the base serializer.
    return SDPHTTPResponseSerializer::responseObjectForResponse(response, data, error);
}

std::shared_ptr<SDPURLResponseSerialization> SDPCompoundResponseSerializer::copy() const {
    auto out = std::make_shared<SDPCompoundResponseSerializer>();
    copyValidationTo(*out);
    // The vector of shared pointers is copied, so the copy shares the member serializers with this
    // one.
    out->responseSerializers_ = responseSerializers_;
    return out;
}

void SDPCompoundResponseSerializer::encodeWithCoder(ns::Coder& coder) const {
    SDPHTTPResponseSerializer::encodeWithCoder(coder);
    ns::Array serializers;
    for (const auto& serializer : responseSerializers_)
        serializers.emplace_back(std::static_pointer_cast<ns::Object>(serializer));
    coder.encodeObject(ns::Value(std::move(serializers)), "responseSerializers");
}

std::shared_ptr<SDPCompoundResponseSerializer> SDPCompoundResponseSerializer::initWithCoder(
    ns::Coder& coder) {
    auto out = std::make_shared<SDPCompoundResponseSerializer>();
    out->decodeValidation(coder);
    // Entries that do not decode to a response serializer are dropped without an error, so the
    // decoded list can be shorter than the archived one.
    for (const ns::Value& serializer : coder.decodeObjectForKey("responseSerializers").array())
        if (auto decoded = serializer.objectAs<SDPURLResponseSerialization>())
            out->responseSerializers_.push_back(std::move(decoded));
    return out;
}
