/*
 * An HTTP operation built on APURLConnectionOperation that checks each response against acceptable
 * status codes and content types kept per class name. These values live in one process-wide table
 * under a mutex. Lookups walk the operation's class chain, and the first class that was given a
 * value, or that has one of its own, answers. HTTPError builds a localized error with the request,
 * the response and the body, and keeps it for later calls. error() puts that error before the
 * connection's own. pause rewrites the request into a Range request, and the completion block
 * sends the result to the success or the failure queue.
 */
#include "paysdk/net/APHTTPRequestOperation.h"

#include <algorithm>
#include <map>

#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/storage/Bundle.h"
#include "platform/text/Format.h"
#include "platform/text/IANACharset.h"

namespace {

// These format strings are also the lookup keys in the localization table; the first %@ receives
// the accepted list and the second value the actual status or type.
constexpr const char* kStatusFormat = "Expected status code in (%@), got %d";
constexpr const char* kContentTypeFormat = "Expected content type %@, got %@";
constexpr const char* kStringsTable = "MQPNetworking";

// Values a class was given by addAcceptable...; absent entries fall back to the class's own value.
struct ClassValues {
    ns::Lock mutex;
    // The two maps hold only values stored by the setters; classes that have their own defaults
    // are not entered until something is added.
    std::map<std::string, APHTTPRequestOperation::IndexSet> statusCodes KX_GUARDED_BY(mutex);
    std::map<std::string, APHTTPRequestOperation::TypeSet> contentTypes KX_GUARDED_BY(mutex);
};

ClassValues& classValues() {
    // Never destroyed: background work may still reach it while the process exits.
    static kx::NoDestructor<ClassValues> values;
    return *values;
}

// What each class answers before anything is added; a class missing here inherits.
std::optional<std::optional<APHTTPRequestOperation::IndexSet>> ownStatusCodes(const std::string& className) {
    // The outer optional empty means "this class has no own value, ask the next one". Only the
    // base class answers, with 200 through 299, 100 codes.
    if (className != "APHTTPRequestOperation") return std::nullopt;
    APHTTPRequestOperation::IndexSet codes;
    for (unsigned long code = 200; code < 300; ++code) codes.insert(code);
    return std::optional(codes);
}

std::optional<std::optional<APHTTPRequestOperation::TypeSet>> ownContentTypes(const std::string& className) {
    // An engaged outer optional holding an empty set answers "no restriction": the chain stops
    // here and hasAcceptableContentType then accepts any type.
    if (className == "APHTTPRequestOperation") return std::optional<APHTTPRequestOperation::TypeSet>();
    if (className == "APJSONRequestOperation")
        return std::optional<APHTTPRequestOperation::TypeSet>({"application/json", "text/json",
                                                               "text/javascript", "text/html",
                                                               "application/octet-stream", "text/plain"});
    return std::nullopt;
}

// The first class of the chain that was given a value, or that has one of its own, answers.
template <class Set, class Own>
std::optional<Set> valueOfClass(const std::vector<std::string>& chain,
                                std::map<std::string, Set> ClassValues::*table, Own own) {
    auto& values = classValues();
    ns::Locker guard(values.mutex);
    // Under the lock, a value stored for a class beats that class's own default, and a class with
    // neither is skipped; when no class answers, the result is nil and everything is accepted.
    const std::map<std::string, Set>& added = values.*table;
    for (const auto& name : chain) {
        if (auto it = added.find(name); it != added.end()) return it->second;
        if (auto value = own(name)) return *value;
    }
    return std::nullopt;
}

// The platform's description of a set of strings.
std::string describeSet(const APHTTPRequestOperation::TypeSet& types) {
    // Two types give "{(\n    \"a\",\n    \"b\"\n)}", and an empty set gives "{(\n)}"; the order
    // is the set's own iteration order.
    std::string out = "{(";
    bool first = true;
    for (const auto& type : types) {
        out += first ? "\n    \"" : ",\n    \"";
        out += type + "\"";
        first = false;
    }
    return out + "\n)}";
}

std::string trimmed(std::string_view text) {
    const char* space = " \t\r\n";
    auto begin = text.find_first_not_of(space);
    // Text that is only spaces, tabs or line breaks gives an empty string; "  text/html\r\n" gives
    // "text/html".
    if (begin == std::string_view::npos) return {};
    return std::string(text.substr(begin, text.find_last_not_of(space) - begin + 1));
}

const bool registered =
    APURLConnectionOperation::registerUnarchiving<APHTTPRequestOperation>("APHTTPRequestOperation");

}  // namespace

std::shared_ptr<APHTTPRequestOperation> APHTTPRequestOperation::initWithRequest(
    const ns::URLRequest& request) {
    (void)registered;
    return std::make_shared<APHTTPRequestOperation>(request);
}

std::shared_ptr<APURLConnectionOperation> APHTTPRequestOperation::makeOperation(
    const ns::URLRequest& request) const {
    return initWithRequest(request);
}

std::shared_ptr<ns::HTTPURLResponse> APHTTPRequestOperation::HTTPResponse() const {
    // Null when there is no response yet or when it is not an HTTP response.
    return std::dynamic_pointer_cast<ns::HTTPURLResponse>(response());
}

// Class values.

std::optional<APHTTPRequestOperation::IndexSet> APHTTPRequestOperation::statusCodesOfClass(
    const std::vector<std::string>& chain) {
    return valueOfClass(chain, &ClassValues::statusCodes, ownStatusCodes);
}

std::optional<APHTTPRequestOperation::TypeSet> APHTTPRequestOperation::contentTypesOfClass(
    const std::vector<std::string>& chain) {
    return valueOfClass(chain, &ClassValues::contentTypes, ownContentTypes);
}

void APHTTPRequestOperation::setStatusCodesOfClass(const std::string& className, IndexSet codes) {
    auto& values = classValues();
    ns::Locker guard(values.mutex);
    values.statusCodes[className] = std::move(codes);
}

void APHTTPRequestOperation::setContentTypesOfClass(const std::string& className, TypeSet types) {
    auto& values = classValues();
    ns::Locker guard(values.mutex);
    values.contentTypes[className] = std::move(types);
}

std::optional<APHTTPRequestOperation::IndexSet> APHTTPRequestOperation::acceptableStatusCodes() {
    // Only the base class name is asked, so values stored for other class names do not show here.
    return statusCodesOfClass({"APHTTPRequestOperation"});
}

void APHTTPRequestOperation::addAcceptableStatusCodes(const IndexSet& statusCodes) {
    // The current value, which on first use is the own 200 to 299, is merged and stored as an
    // added value that from then on overrides the default. Adding {304} stores 200 through 299
    // plus 304.
    IndexSet codes = acceptableStatusCodes().value_or(IndexSet());
    codes.insert(statusCodes.begin(), statusCodes.end());
    setStatusCodesOfClass("APHTTPRequestOperation", std::move(codes));
}

std::optional<APHTTPRequestOperation::TypeSet> APHTTPRequestOperation::acceptableContentTypes() {
    return contentTypesOfClass({"APHTTPRequestOperation"});
}

void APHTTPRequestOperation::addAcceptableContentTypes(const TypeSet& contentTypes) {
    // The base class's own answer is "no restriction", so the first add starts from an empty set:
    // after adding {"text/xml"} the base class accepts only that type, where before it accepted
    // any.
    TypeSet types = acceptableContentTypes().value_or(TypeSet());
    types.insert(contentTypes.begin(), contentTypes.end());
    setContentTypesOfClass("APHTTPRequestOperation", std::move(types));
}

bool APHTTPRequestOperation::canProcessRequest(const ns::URLRequest&) {
    return true;
}

// Parameters after ";" and surrounding spaces are dropped: "text/html, application/json;q=0.9"
// gives ("text/html", "application/json"). A missing header runs the loop once on an empty piece
// and gives an empty list.
std::vector<std::string> APHTTPRequestOperation::acceptedTypes(const ns::URLRequest& request) {
    std::vector<std::string> types;
    std::string accept = request.valueForHTTPHeaderField("Accept").value_or("");
    std::size_t start = 0;
    // Using <= lets the piece after the last comma, or an empty header, be read once; the npos
    // check below ends the loop.
    while (start <= accept.size()) {
        std::size_t comma = accept.find(',', start);
        std::string_view piece(accept.data() + start,
                               (comma == std::string::npos ? accept.size() : comma) - start);
        std::string type = trimmed(piece.substr(0, piece.find(';')));
        if (!type.empty()) types.push_back(std::move(type));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return types;
}

// Runs of consecutive codes collapse into ranges: {200 to 299, 304} gives "200-299,304", and an
// empty set gives "".
std::string APHTTPRequestOperation::rangeText(const IndexSet& indexes) {
    std::string out;
    for (auto it = indexes.begin(); it != indexes.end();) {
        unsigned long first = *it, last = *it;
        for (++it; it != indexes.end() && *it == last + 1; ++it) last = *it;
        if (!out.empty()) out += ",";
        out += first == last ? ns::format("%lu", first) : ns::format("%lu-%lu", first, last);
    }
    return out;
}

// Acceptance.

bool APHTTPRequestOperation::hasAcceptableStatusCode() const {
    auto response = this->response();
    if (!response) return false;
    auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response);
    // A response that is not HTTP is judged as status 200.
    const unsigned long status = http ? static_cast<unsigned long>(http->statusCode()) : 200;
    auto codes = statusCodesOfClass(classChain());
    return !codes || codes->contains(status);
}

bool APHTTPRequestOperation::hasAcceptableContentType() const {
    auto response = this->response();
    if (!response) return false;
    // A response without a MIME type is checked as "application/octet-stream".
    const std::string type = response->MIMEType().value_or("application/octet-stream");
    auto types = contentTypesOfClass(classChain());
    return !types || types->contains(type);
}

std::optional<ns::Error> APHTTPRequestOperation::HTTPError() const {
    ns::Locker guard(lock());
    auto response = this->response();
    // A stored error is returned as it is, so validation runs until one is made and is never
    // redone afterwards.
    if (HTTPError_ || !response) return HTTPError_;
    const bool statusOK = hasAcceptableStatusCode();
    if (statusOK && hasAcceptableContentType()) return HTTPError_;

    const ns::URLRequest request = this->request();
    ns::Dictionary info;
    if (auto text = responseString()) info.set(ns::LocalizedRecoverySuggestionErrorKey, *text);
    if (request.URL())
        info.set(ns::URLErrorFailingURLErrorKey, ns::Value(std::make_shared<ns::URL>(*request.URL())));
    info.set(MQPNetworkingOperationFailingURLRequestErrorKey, ns::URLRequestCodingValue(request));
    info.set(MQPNetworkingOperationFailingURLResponseErrorKey,
             ns::Value(std::static_pointer_cast<ns::Object>(response)));
    auto bundle = ns::Bundle::main();
    auto localized = [&](const char* format) {
        return bundle ? bundle->localizedStringForKey(format, "", kStringsTable) : std::string(format);
    };
    // A bad status wins over a bad content type, and a content-type error needs a non-empty body.
    // An empty body with a wrong type therefore gives no error, and nothing is stored for it.
    if (!statusOK) {
        auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response);
        const int status = http ? static_cast<int>(http->statusCode()) : 200;
        info.set(ns::LocalizedDescriptionKey,
                 ns::format(localized(kStatusFormat),
                            rangeText(statusCodesOfClass(classChain()).value_or(IndexSet())), status));
        HTTPError_ = ns::Error(MQPNetworkingErrorDomain, -1011, std::move(info));
    } else if (auto data = responseData(); data && !data->empty()) {
        info.set(ns::LocalizedDescriptionKey,
                 ns::format(localized(kContentTypeFormat),
                            describeSet(contentTypesOfClass(classChain()).value_or(TypeSet())),
                            response->MIMEType().value_or("")));
        HTTPError_ = ns::Error(MQPNetworkingErrorDomain, -1016, std::move(info));
    }
    return HTTPError_;
}

std::optional<ns::Error> APHTTPRequestOperation::error() const {
    // A validation error hides any error from the underlying connection.
    if (auto http = HTTPError()) return http;
    return APURLConnectionOperation::error();
}

unsigned long APHTTPRequestOperation::responseStringEncoding() const {
    ns::Locker guard(lock());
    auto http = HTTPResponse();
    // Only when the response names no charset, has data and has headers. "text/plain" then gives
    // ISO Latin-1, while "application/json" falls back to the base class.
    if (http && !http->textEncodingName() && responseData() && !http->allHeaderFields().empty()) {
        std::string type = trimmed(http->valueForHTTPHeaderField("Content-Type").value_or(""));
        // A type with no "/" compares as a whole, so a bare "text" also matches.
        if (type.substr(0, type.find('/')) == "text") return ns::str::ISOLatin1StringEncodingNumber;
    }
    return APURLConnectionOperation::responseStringEncoding();
}

void APHTTPRequestOperation::pause() {
    if (!isPaused() && !isFinished() && !isCancelled()) {  // only a transfer that can pause asks to resume
        ns::Locker guard(lock());
        auto stream = outputStream();
        ns::Value offset = stream->propertyForKey(ns::StreamFileCurrentOffsetKey);
        // The byte count comes from the file stream's current offset, or else from the size of the
        // data written to the memory stream.
        unsigned long long received =
            offset.isNilOrNull()
                ? stream->propertyForKey(ns::StreamDataWrittenToMemoryStreamKey).data().size()
                : offset.unsignedLongLongValue();
        ns::URLRequest request = this->request();
        // "bytes=N-" asks for the rest from byte N. If-Range with the ETag makes a server whose
        // resource changed send the full body instead.
        request.setValue(ns::format("bytes=%llu-", received), "Range");
        if (auto http = HTTPResponse())
            if (auto tag = http->valueForHTTPHeaderField("ETag")) request.setValue(*tag, "If-Range");
        replaceRequest(std::move(request));
    }
    // The base pause always runs, including when the request was left unchanged.
    APURLConnectionOperation::pause();
}

// Completion.

void APHTTPRequestOperation::setSuccessCallbackQueue(const std::shared_ptr<dispatch::Queue>& queue) {
    ns::Locker guard(lock());
    // Only a weak reference is kept, so the operation never keeps the queue alive.
    successCallbackQueue_ = queue;
}

void APHTTPRequestOperation::setFailureCallbackQueue(const std::shared_ptr<dispatch::Queue>& queue) {
    ns::Locker guard(lock());
    failureCallbackQueue_ = queue;
}

std::shared_ptr<dispatch::Queue> APHTTPRequestOperation::successQueue() const {
    ns::Locker guard(lock());
    auto queue = successCallbackQueue_.lock();
    // A released or unset queue falls back to the main queue.
    return queue ? queue : dispatch::Queue::main();
}

std::shared_ptr<dispatch::Queue> APHTTPRequestOperation::failureQueue() const {
    ns::Locker guard(lock());
    auto queue = failureCallbackQueue_.lock();
    return queue ? queue : dispatch::Queue::main();
}

void APHTTPRequestOperation::setCompletionBlockWithSuccess(SuccessBlock success, FailureBlock failure) {
    // The completion block holds only a weak reference, so the operation does not own itself
    // through its own block; a released operation calls neither block.
    std::weak_ptr<APHTTPRequestOperation> weak = std::static_pointer_cast<APHTTPRequestOperation>(self());
    setCompletionBlock([weak, success = std::move(success), failure = std::move(failure)] {
        auto operation = weak.lock();
        if (!operation) return;
        // error() decides the branch. A failure with no failure block, or a success with no
        // success block, reports nothing.
        if (auto error = operation->error()) {
            if (failure)
                operation->failureQueue()->async(
                    [operation, failure, error = *error] { failure(operation, error); });
        } else if (success) {
            auto data = operation->responseData();
            operation->successQueue()->async(
                [operation, success, body = data ? ns::Value(*data) : ns::Value()] {
                    success(operation, body);
                });
        }
    });
}
