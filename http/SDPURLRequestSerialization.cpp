/*
 * Turns a method, a URL string and a parameter value into a URL request. requestWithMethod builds
 * the request, copies over only those of six request properties that were set on the serializer,
 * and then calls the virtual requestBySerializingRequest. The base class adds default headers and
 * encodes the parameters as a percent-escaped query string: it appends the string to the URL for
 * GET, HEAD and DELETE and sends it as a form body for other methods. The JSON and property-list
 * subclasses write a body instead and fall back to the base encoding for those three methods.
 * Query strings come from flattening nested dictionaries and arrays into sorted, bracketed pairs,
 * and a static registration lets archived serializers of all three classes be decoded.
 */
#include "http/SDPURLRequestSerialization.h"

#include <algorithm>

#include "platform/crypto/Base64.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Json.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/Locale.h"
#include "platform/text/CharacterSet.h"
#include "platform/text/Format.h"
#include "platform/text/PercentEncoding.h"
#include "platform/text/Strings.h"
#include "platform/text/Transliterate.h"

namespace {

// The six request properties; each name serves as the observed key path, as the valueForKey key
// and as the selector for the matching request setter.
const char* const kAllowsCellularAccess = "allowsCellularAccess";
const char* const kCachePolicy = "cachePolicy";
const char* const kHTTPShouldHandleCookies = "HTTPShouldHandleCookies";
const char* const kHTTPShouldUsePipelining = "HTTPShouldUsePipelining";
const char* const kNetworkServiceType = "networkServiceType";
const char* const kTimeoutInterval = "timeoutInterval";

bool isASCII(std::string_view text) {
    // Works byte by byte: every UTF-8 lead or continuation byte is 0x80 or above, so a single
    // non-ASCII character makes the check fail.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// "en-US;q=1, zh-Hans;q=0.9, ...": at most six languages, down to q 0.5.
std::string acceptLanguage() {
    std::vector<std::string> entries;
    std::size_t index = 0;
    for (const std::string& language : ns::Locale::preferredLanguages()) {
        // Each later language gets a weight 0.1 lower than the one before: the first gets 1, the
        // second 0.9.
        float q = 1.0f - 0.1f * static_cast<float>(index++);
        entries.push_back(ns::format("%@;q=%0.1g", language, q));
        // Stops once an entry at 0.5 or below has been added, so that entry is the last one in the
        // list.
        if (q <= 0.5f) break;
    }
    return ns::str::join(entries, ", ");
}

std::string userAgent() {
    auto bundle = ns::Bundle::main();
    // Without a main bundle every lookup returns nil, so the name and the version both fall
    // through to nil.
    auto info = [&](const char* key) -> ns::Value {
        return bundle ? bundle->objectForInfoDictionaryKey(key) : ns::Value();
    };
    // The executable name is preferred, with the bundle identifier as fallback; likewise the short
    // version string is preferred, with the build version as fallback.
    ns::Value name = info("CFBundleExecutable");
    if (name.isNil()) name = info("CFBundleIdentifier");
    ns::Value version = info("CFBundleShortVersionString");
    if (version.isNil()) version = info("CFBundleVersion");
    dev::DeviceProfile device = dev::DeviceProfile::current();
    std::string text = ns::format("%@/%@ (%@; iOS %@; Scale/%0.2f)", name, version, device.model,
                                  device.systemVersion, device.screenScale);
    // Non-ASCII text is transliterated to Latin and stripped of whatever remains; if
    // transliteration fails, the original text is kept.
    if (!isASCII(text)) {
        if (auto ascii = ns::transliterate(text, "Any-Latin; Latin-ASCII; [:^ASCII:] Remove")) text = *ascii;
    }
    return text;
}

std::string describe(const ns::Value& value) {
    return value.description();
}

void flattenInto(const ns::Value& key, const ns::Value& value, std::vector<SDPQueryStringPair>& out) {
    // Keys are ordered by ns::str::compare, so the same dictionary always flattens to the same
    // query whatever its storage order.
    auto ascendingByDescription = [](const std::string& a, const std::string& b) {
        return ns::str::compare(a, b) == ns::ComparisonResult::Ascending;
    };
    if (value.isDictionary()) {
        std::vector<std::string> keys = value.dictionary().keys();
        std::sort(keys.begin(), keys.end(), ascendingByDescription);
        for (const std::string& nestedKey : keys) {
            const ns::Value& nestedValue = value.dictionary()[nestedKey];
            // Nil nested values are skipped entirely, while null ones are kept and later render as
            // a bare field name.
            if (nestedValue.isNil()) continue;
            // A top-level key is used alone and deeper keys are bracketed: {"a": {"b": 1}} gives
            // the field "a[b]" with the value 1.
            ns::Value name =
                key.isNil() ? ns::Value(nestedKey) : ns::Value(ns::format("%@[%@]", key, nestedKey));
            flattenInto(name, nestedValue, out);
        }
    } else if (value.isArray()) {
        // Every element gets the same "key[]" field: {"c": [2, 3]} gives c[]=2 and c[]=3, in array
        // order.
        for (const ns::Value& element : value.array())
            flattenInto(ns::Value(ns::format("%@[]", key)), element, out);
    } else {
        // Anything else becomes a leaf pair; its value is turned into text only later, through
        // description.
        out.emplace_back(key, value);
    }
}

// Runs during static initialization, so archives naming any of the three classes can be decoded.
[[maybe_unused]] const bool requestSerializersRegistered = [] {
    ns::KeyedUnarchiver::registerClass<SDPHTTPRequestSerializer>("SDPHTTPRequestSerializer");
    ns::KeyedUnarchiver::registerClass<SDPJSONRequestSerializer>("SDPJSONRequestSerializer");
    ns::KeyedUnarchiver::registerClass<SDPPropertyListRequestSerializer>("SDPPropertyListRequestSerializer");
    return true;
}();

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Query strings

const std::vector<std::string>& SDPObservedRequestKeyPaths() {
    // The order of this list is the order in which requestWithMethod applies the properties.
    static const std::vector<std::string> keyPaths{kAllowsCellularAccess,    kCachePolicy,
                                                   kHTTPShouldHandleCookies, kHTTPShouldUsePipelining,
                                                   kNetworkServiceType,      kTimeoutInterval};
    return keyPaths;
}

std::string SDPQueryPercentEscape(std::string_view string) {
    // The query-allowed set less the delimiters of RFC 3986 (":#[]@" and "!$&'()*+,;="). The platform
    // escapes in runs of composed characters; UTF-8 escaping of whole characters gives the same text.
    static const ns::CharacterSet allowed = ns::CharacterSet::URLQueryAllowed().removing(":#[]@!$&'()*+,;=");
    // Once those delimiters are escaped, text cannot split pairs or fields: "a b&c=d" becomes
    // "a%20b%26c%3Dd".
    return ns::str::addingPercentEncoding(string, allowed);
}

std::string SDPQueryStringPair::URLEncodedStringValue() const {
    // A nil or null value yields the escaped field alone, with no "=".
    if (value.isNilOrNull()) return SDPQueryPercentEscape(describe(field));
    // The field and the value are escaped separately, so the brackets added by flattening are
    // escaped too: the field "a[b]" with the value 1 gives "a%5Bb%5D=1".
    return ns::format("%@=%@", SDPQueryPercentEscape(describe(field)),
                      SDPQueryPercentEscape(describe(value)));
}

std::vector<SDPQueryStringPair> SDPFlattenQueryPairs(const ns::Value& key, const ns::Value& value) {
    std::vector<SDPQueryStringPair> out;
    flattenInto(key, value, out);
    return out;
}

std::string SDPBuildQueryString(const ns::Value& parameters) {
    std::vector<std::string> parts;
    // Flattening starts with a nil key so the top-level keys stay unbracketed; the pairs are
    // joined by "&" in sorted order, and an empty dictionary gives an empty string.
    for (const SDPQueryStringPair& pair : SDPFlattenQueryPairs(ns::Value(), parameters))
        parts.push_back(pair.URLEncodedStringValue());
    return ns::str::join(parts, "&");
}

// ---------------------------------------------------------------------------------------------------
// SDPHTTPRequestSerializer

std::shared_ptr<SDPHTTPRequestSerializer> SDPHTTPRequestSerializer::serializer() {
    return std::make_shared<SDPHTTPRequestSerializer>();
}

SDPHTTPRequestSerializer::SDPHTTPRequestSerializer() {
    // Default headers, which are applied later only to requests that lack them.
    mutableHTTPRequestHeaders_.set("Accept-Language", acceptLanguage());
    mutableHTTPRequestHeaders_.set("User-Agent", userAgent());
    // Methods whose parameters go into the URL; the request's method is upper-cased before it is
    // matched.
    methodsInURI_ = {"GET", "HEAD", "DELETE"};
    // The serializer watches its own six properties, so that a property set once reaches every later
    // request, whoever set it.
    for (const std::string& keyPath : SDPObservedRequestKeyPaths()) {
        // A null new value unmarks the key path and any other value marks it, so requestWithMethod
        // applies that property to later requests.
        addObserver(keyPath, [this, keyPath](const ns::Value&, const ns::Value& newValue) {
            if (newValue.isNull())
                mutableObservedChangedKeyPaths_.erase(keyPath);
            else
                mutableObservedChangedKeyPaths_.insert(keyPath);
        });
    }
}

template <class T>
void SDPHTTPRequestSerializer::setObserved(T& slot, T value, std::string_view name) {
    // The will/did pair is what fires the observers installed by the constructor; assigning the
    // field directly would leave the property unapplied to requests.
    willChangeValueForKey(name);
    slot = value;
    didChangeValueForKey(name);
}

void SDPHTTPRequestSerializer::setAllowsCellularAccess(bool allows) {
    setObserved(allowsCellularAccess_, allows, kAllowsCellularAccess);
}
void SDPHTTPRequestSerializer::setCachePolicy(ns::URLRequestCachePolicy policy) {
    setObserved(cachePolicy_, policy, kCachePolicy);
}
void SDPHTTPRequestSerializer::setHTTPShouldHandleCookies(bool handle) {
    setObserved(HTTPShouldHandleCookies_, handle, kHTTPShouldHandleCookies);
}
void SDPHTTPRequestSerializer::setHTTPShouldUsePipelining(bool pipelining) {
    setObserved(HTTPShouldUsePipelining_, pipelining, kHTTPShouldUsePipelining);
}
void SDPHTTPRequestSerializer::setNetworkServiceType(ns::URLRequestNetworkServiceType type) {
    setObserved(networkServiceType_, type, kNetworkServiceType);
}
void SDPHTTPRequestSerializer::setTimeoutInterval(double seconds) {
    setObserved(timeoutInterval_, seconds, kTimeoutInterval);
}

ns::Value SDPHTTPRequestSerializer::valueForKey(std::string_view keyPath) const {
    if (keyPath == kAllowsCellularAccess) return ns::Value(allowsCellularAccess_);
    // Enum properties are reported as unsigned numbers, and unknown keys go to the base class.
    if (keyPath == kCachePolicy) return ns::Value(static_cast<unsigned>(cachePolicy_));
    if (keyPath == kHTTPShouldHandleCookies) return ns::Value(HTTPShouldHandleCookies_);
    if (keyPath == kHTTPShouldUsePipelining) return ns::Value(HTTPShouldUsePipelining_);
    if (keyPath == kNetworkServiceType) return ns::Value(static_cast<unsigned>(networkServiceType_));
    if (keyPath == kTimeoutInterval) return ns::Value(timeoutInterval_);
    return ns::ObservableObject::valueForKey(keyPath);
}

void SDPHTTPRequestSerializer::setValue(std::optional<std::string> value, const std::string& field) {
    // A nullopt value removes the header, so setValue also serves to clear one.
    if (value)
        mutableHTTPRequestHeaders_.set(field, std::move(*value));
    else
        mutableHTTPRequestHeaders_.remove(field);
}

std::optional<std::string> SDPHTTPRequestSerializer::valueForHTTPHeaderField(const std::string& field) const {
    const ns::Value* value = mutableHTTPRequestHeaders_.find(field);
    if (!value) return std::nullopt;
    return value->stringValue();
}

void SDPHTTPRequestSerializer::setAuthorizationHeaderFieldWithUsername(std::string_view username,
                                                                       std::string_view password) {
    // Credentials are "username:password" in Base64; for example, "a" and "b" give "Basic YTpi".
    std::string credentials = ns::format("%@:%@", username, password);
    setValue(ns::format("Basic %@", cc::base64Encode(credentials)), "Authorization");
}

void SDPHTTPRequestSerializer::clearAuthorizationHeader() {
    mutableHTTPRequestHeaders_.remove("Authorization");
}

void SDPHTTPRequestSerializer::setQueryStringSerializationWithStyle(
    SDPHTTPRequestQueryStringSerializationStyle style) {
    queryStyle_ = style;
    // The block takes precedence over the style, so setting a style clears any block.
    queryStringSerialization_ = nullptr;
}

void SDPHTTPRequestSerializer::setQueryStringSerializationWithBlock(SDPQueryStringSerializationBlock block) {
    queryStringSerialization_ = std::move(block);
}

std::optional<ns::URLRequest> SDPHTTPRequestSerializer::requestWithMethod(
    const std::string& method, const std::string& URLString, const ns::Value& parameters,
    std::optional<ns::Error>* error) const {
    // Each request starts with the platform's defaults, and only the properties marked as changed
    // are overwritten below.
    ns::URLRequest request(ns::URL::URLWithString(URLString));
    request.setHTTPMethod(method);
    for (const std::string& keyPath : SDPObservedRequestKeyPaths()) {
        if (!mutableObservedChangedKeyPaths_.contains(keyPath)) continue;
        if (keyPath == kAllowsCellularAccess) request.setAllowsCellularAccess(allowsCellularAccess_);
        if (keyPath == kCachePolicy) request.setCachePolicy(cachePolicy_);
        if (keyPath == kHTTPShouldHandleCookies) request.setHTTPShouldHandleCookies(HTTPShouldHandleCookies_);
        if (keyPath == kHTTPShouldUsePipelining) request.setHTTPShouldUsePipelining(HTTPShouldUsePipelining_);
        if (keyPath == kNetworkServiceType) request.setNetworkServiceType(networkServiceType_);
        if (keyPath == kTimeoutInterval) request.setTimeoutInterval(timeoutInterval_);
    }
    // Virtual dispatch lets a subclass encode the parameters in its own way.
    return requestBySerializingRequest(request, parameters, error);
}

ns::URLRequest SDPHTTPRequestSerializer::withDefaultHeaders(const ns::URLRequest& request) const {
    ns::URLRequest out = request;
    // A header the request already carries takes precedence over the serializer's default.
    for (const auto& [field, value] : mutableHTTPRequestHeaders_)
        if (!request.valueForHTTPHeaderField(field)) out.setValue(value.stringValue(), field);
    return out;
}

bool SDPHTTPRequestSerializer::encodesParametersInURI(const ns::URLRequest& request) const {
    return methodsInURI_.contains(ns::str::uppercase(request.HTTPMethod()));
}

std::optional<ns::URLRequest> SDPHTTPRequestSerializer::requestWithBody(
    const ns::URLRequest& request, const ns::Value& parameters, std::optional<ns::Error>* error,
    const char* contentType, const std::function<std::optional<ns::Data>(ns::Error*)>& write) const {
    // For URI methods the base query-string encoding is called explicitly; an unqualified call
    // would dispatch back to the subclass and come straight back here.
    if (encodesParametersInURI(request))
        return SDPHTTPRequestSerializer::requestBySerializingRequest(request, parameters, error);

    ns::URLRequest out = withDefaultHeaders(request);
    // With nil parameters, only the default headers are added: no body and no Content-Type.
    if (!parameters.isNil()) {
        if (!out.valueForHTTPHeaderField("Content-Type")) out.setValue(contentType, "Content-Type");
        ns::Error writeError;
        // When write returns nullopt, its error is passed to the caller and the request goes out
        // without a body.
        std::optional<ns::Data> body = write(&writeError);
        if (!body && error) *error = writeError;
        out.setHTTPBody(std::move(body));
    }
    return out;
}

std::optional<ns::URLRequest> SDPHTTPRequestSerializer::requestBySerializingRequest(
    const ns::URLRequest& request, const ns::Value& parameters, std::optional<ns::Error>* error) const {
    ns::URLRequest out = withDefaultHeaders(request);

    std::optional<std::string> query;
    if (!parameters.isNil()) {
        // A custom block takes precedence, and an error from it ends the call with nullopt; with
        // neither a block nor the Default style, no query is built.
        if (queryStringSerialization_) {
            std::optional<ns::Error> serializationError;
            query = queryStringSerialization_(request, parameters, &serializationError);
            if (serializationError) {
                if (error) *error = std::move(serializationError);
                return std::nullopt;
            }
        } else if (queryStyle_ == SDPHTTPRequestQueryStringSerializationStyle::Default) {
            query = SDPBuildQueryString(parameters);
        }
    }

    if (encodesParametersInURI(request)) {
        if (query && out.URL()) {
            const ns::URL& url = *out.URL();
            std::string string = url.absoluteString() + (url.query() ? "&" : "?") + *query;
            out.setURL(ns::URL::URLWithString(string));
        }
    } else {
        // Other methods always get a body, empty when there are no parameters, written in the
        // serializer's string encoding.
        if (!query) query = std::string();
        if (!out.valueForHTTPHeaderField("Content-Type"))
            out.setValue("application/x-www-form-urlencoded", "Content-Type");
        out.setHTTPBody(ns::str::encode(*query, stringEncoding_));
    }
    return out;
}

void SDPHTTPRequestSerializer::copyConfigurationTo(SDPHTTPRequestSerializer& copy) const {
    // Copies only the headers and the query configuration; everything else, including the six
    // request properties, stays as the copy's constructor left it.
    copy.mutableHTTPRequestHeaders_ = mutableHTTPRequestHeaders_;
    copy.queryStyle_ = queryStyle_;
    copy.queryStringSerialization_ = queryStringSerialization_;
}

std::shared_ptr<SDPURLRequestSerialization> SDPHTTPRequestSerializer::copy() const {
    auto out = std::make_shared<SDPHTTPRequestSerializer>();
    copyConfigurationTo(*out);
    return out;
}

void SDPHTTPRequestSerializer::encodeWithCoder(ns::Coder& coder) const {
    // Only the headers and the query style are archived; a custom block is not.
    coder.encodeObject(ns::Value(mutableHTTPRequestHeaders_), "mutableHTTPRequestHeaders");
    coder.encodeInteger(static_cast<long long>(queryStyle_), "queryStringSerializationStyle");
}

void SDPHTTPRequestSerializer::decodeConfiguration(ns::Coder& coder) {
    ns::Value headers = coder.decodeObjectForKey("mutableHTTPRequestHeaders");
    // A missing or non-dictionary value keeps the constructor's default headers, Accept-Language
    // and User-Agent.
    if (headers.isDictionary()) mutableHTTPRequestHeaders_ = headers.dictionary();
    queryStyle_ = static_cast<SDPHTTPRequestQueryStringSerializationStyle>(
        coder.decodeIntegerForKey("queryStringSerializationStyle"));
}

std::shared_ptr<SDPHTTPRequestSerializer> SDPHTTPRequestSerializer::initWithCoder(ns::Coder& coder) {
    auto out = std::make_shared<SDPHTTPRequestSerializer>();
    out->decodeConfiguration(coder);
    return out;
}

// ---------------------------------------------------------------------------------------------------
// SDPJSONRequestSerializer

std::shared_ptr<SDPJSONRequestSerializer> SDPJSONRequestSerializer::serializerWithWritingOptions(
    int writingOptions) {
    auto out = std::make_shared<SDPJSONRequestSerializer>();
    out->writingOptions_ = writingOptions;
    return out;
}

std::optional<ns::URLRequest> SDPJSONRequestSerializer::requestBySerializingRequest(
    const ns::URLRequest& request, const ns::Value& parameters, std::optional<ns::Error>* error) const {
    // Defers to requestWithBody, which uses the query string for URI methods and otherwise writes
    // a JSON body, with application/json as the Content-Type unless one is already set.
    return requestWithBody(request, parameters, error, "application/json", [&](ns::Error* writeError) {
        return ns::JSONSerialization::dataWithJSONObject(parameters, writingOptions_, writeError);
    });
}

std::shared_ptr<SDPURLRequestSerialization> SDPJSONRequestSerializer::copy() const {
    auto out = std::make_shared<SDPJSONRequestSerializer>();
    copyConfigurationTo(*out);
    out->writingOptions_ = writingOptions_;
    return out;
}

void SDPJSONRequestSerializer::encodeWithCoder(ns::Coder& coder) const {
    SDPHTTPRequestSerializer::encodeWithCoder(coder);
    // The base fields come first, under their own keys, followed by the subclass's options.
    coder.encodeInteger(writingOptions_, "writingOptions");
}

std::shared_ptr<SDPJSONRequestSerializer> SDPJSONRequestSerializer::initWithCoder(ns::Coder& coder) {
    auto out = std::make_shared<SDPJSONRequestSerializer>();
    out->decodeConfiguration(coder);
    out->writingOptions_ = coder.decodeObjectForKey("writingOptions").intValue();
    return out;
}

// ---------------------------------------------------------------------------------------------------
// SDPPropertyListRequestSerializer

std::shared_ptr<SDPPropertyListRequestSerializer> SDPPropertyListRequestSerializer::serializerWithFormat(
    ns::PropertyListFormat format, unsigned writeOptions) {
    auto out = std::make_shared<SDPPropertyListRequestSerializer>();
    out->format_ = format;
    out->writeOptions_ = writeOptions;
    return out;
}

std::optional<ns::URLRequest> SDPPropertyListRequestSerializer::requestBySerializingRequest(
    const ns::URLRequest& request, const ns::Value& parameters, std::optional<ns::Error>* error) const {
    // The platform defines no write options; they are kept only to be archived and copied.
    return requestWithBody(request, parameters, error, "application/x-plist", [&](ns::Error* writeError) {
        return ns::PropertyListSerialization::dataWithPropertyList(parameters, format_, writeError);
    });
}

std::shared_ptr<SDPURLRequestSerialization> SDPPropertyListRequestSerializer::copy() const {
    auto out = std::make_shared<SDPPropertyListRequestSerializer>();
    copyConfigurationTo(*out);
    out->format_ = format_;
    out->writeOptions_ = writeOptions_;
    return out;
}

void SDPPropertyListRequestSerializer::encodeWithCoder(ns::Coder& coder) const {
    SDPHTTPRequestSerializer::encodeWithCoder(coder);
    coder.encodeInteger(static_cast<long long>(format_), "format");
    coder.encodeObject(ns::Value(writeOptions_), "writeOptions");
}

std::shared_ptr<SDPPropertyListRequestSerializer> SDPPropertyListRequestSerializer::initWithCoder(
    ns::Coder& coder) {
    auto out = std::make_shared<SDPPropertyListRequestSerializer>();
    out->decodeConfiguration(coder);
    // Both subclass values are read back as objects and converted, and the format is cast to the
    // enum without a range check.
    out->format_ = static_cast<ns::PropertyListFormat>(coder.decodeObjectForKey("format").intValue());
    out->writeOptions_ =
        static_cast<unsigned>(coder.decodeObjectForKey("writeOptions").unsignedLongLongValue());
    return out;
}
