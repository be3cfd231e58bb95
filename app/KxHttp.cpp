/*
 * Sends GET and POST requests on the shared URL session through one helper, then adapts the raw
 * answers for callers. The JSON and text wrappers turn data and error into one value, and the
 * success/failure variant splits the outcome into two handlers. Every transport or parse error is
 * sent to logError for the framed error block. The address and form-body helpers append key=value
 * pairs, optionally passed through urlEncode's fixed allowed set. The only shared state read here
 * is the atomic requestDeadline, which is loaded anew for each request.
 */
#include "app/KxHttp.h"

#include "app/ErrorBlock.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Json.h"
#include "platform/network/URLError.h"
#include "platform/network/URLSession.h"
#include "platform/text/CharacterSet.h"
#include "platform/text/Encodings.h"
#include "platform/text/Format.h"
#include "platform/text/PercentEncoding.h"

namespace {

// Shared by sendGet and sendPost; a nullopt body leaves the request without one. The timeout is
// the request's idle limit, while requestDeadline caps the whole resource, and it is read at each
// call, so a change affects only later requests.
void send(const std::string& url, const std::string& method, const std::optional<ns::Data>& body,
          KxHttp::DataHandler handler, double timeout) {
    std::optional<ns::URL> address = ns::URL::URLWithString(url);
    if (!address) {
        // No request can be made; the caller still hears of it the way a failed task reports.
        ns::Error error(ns::URLErrorDomain, ns::URLErrorBadURL,
                        {{ns::LocalizedDescriptionKey, ns::Value("unsupported URL")},
                         {ns::URLErrorFailingURLStringErrorKey, ns::Value(url)}});
        // Dispatched rather than called inline, so the handler never runs inside the sendGet or
        // sendPost call itself; without a handler a bad address is dropped with no trace.
        if (handler)
            dispatch::Queue::global()->async([handler, error] { handler(std::nullopt, nullptr, error); });
        return;
    }
    ns::URLRequest request(address, ns::URLRequestCachePolicy::UseProtocolCachePolicy, timeout);
    request.setHTTPMethod(method);
    request.setMaximumResponseLength(KxHttp::kMaxAnswerLength);
    request.setResourceTimeoutInterval(KxHttp::requestDeadline.load());
    if (body) request.setHTTPBody(body);
    std::shared_ptr<ns::URLSession> session = ns::URLSession::sharedSession();
    // With no handler the task has no completion block, so its answer is fetched and discarded;
    // the lambda only adapts the session's by-value arguments to the handler's const-reference
    // signature.
    std::shared_ptr<ns::URLSessionDataTask> task =
        handler
            ? session->dataTaskWithRequest(
                  request, [handler](std::optional<ns::Data> data, std::shared_ptr<ns::URLResponse> response,
                                     std::optional<ns::Error> error) { handler(data, response, error); })
            : session->dataTaskWithRequest(request);
    // The task is created suspended, so nothing is sent until resume.
    if (task) task->resume();
}

}  // namespace

void KxHttp::sendGet(const std::string& url, DataHandler handler, double timeout) {
    send(url, "GET", std::nullopt, std::move(handler), timeout);
}

void KxHttp::sendPost(const std::string& url, const ns::Data& requestData, DataHandler handler,
                      double timeout) {
    send(url, "POST", requestData, std::move(handler), timeout);
}

void KxHttp::getJson(const std::string& url, double timeout, JsonHandler call) {
    sendGet(
        url,
        [call](const std::optional<ns::Data>& data, const std::shared_ptr<ns::URLResponse>&,
               const std::optional<ns::Error>& error) { callJson("getJson", data, error, call); },
        timeout);
}

// Shared result path for getJson. With no error but no data, an empty buffer is parsed, which
// yields nil after the parse error is logged.
void KxHttp::callJson(const std::string& tag, const std::optional<ns::Data>& data,
                      const std::optional<ns::Error>& error, const JsonHandler& call) {
    if (error) {
        logError(error, tag);
        if (call) call(ns::Value::dictionary({{"result", "false"}, {"msg", "to dict error!"}}));
        return;
    }
    ns::Error parseError;
    ns::Value object = ns::JSONSerialization::JSONObjectWithData(
        data.value_or(ns::Data()), ns::JSONReadingMutableContainers, &parseError);
    // Only a nil result is logged, but the handler is called either way, so it also receives the
    // nil.
    if (object.isNil()) logError(parseError, tag);
    if (call) call(object);
}

void KxHttp::getText(const std::string& url, double timeout, TextHandler call) {
    sendGet(
        url,
        [call](const std::optional<ns::Data>& data, const std::shared_ptr<ns::URLResponse>&,
               const std::optional<ns::Error>& error) { callText("getText", data, error, call); },
        timeout);
}

void KxHttp::callText(const std::string& tag, const std::optional<ns::Data>& data,
                      const std::optional<ns::Error>& error, const TextHandler& call) {
    if (error) {
        logError(error, tag);
        if (call) call(std::string(R"({"result":false,"msg":"to string error!"})"));
        return;
    }
    // Missing data is decoded as an empty buffer rather than reported as an error.
    if (call) call(ns::str::decode(data.value_or(ns::Data()), ns::StringEncoding::UTF8));
}

// Unlike getJson, this parses with option 0 rather than mutable containers, logs with the address
// as extra text, and always uses kDefaultTimeout through sendGet's default argument. succ runs
// only with a non-nil object, and fail runs on both transport and parse errors.
void KxHttp::getJson_succ_fail(const std::string& url, JsonHandler succ, std::function<void()> fail) {
    sendGet(url,
            [url, succ, fail](const std::optional<ns::Data>& data, const std::shared_ptr<ns::URLResponse>&,
                              const std::optional<ns::Error>& error) {
                if (error) {
                    logError(error, "getJson", url);
                    if (fail) fail();
                    return;
                }
                ns::Error parseError;
                ns::Value object =
                    ns::JSONSerialization::JSONObjectWithData(data.value_or(ns::Data()), 0, &parseError);
                if (object.isNil()) {
                    logError(parseError, "getJson", url);
                    if (fail) fail();
                    return;
                }
                if (succ) succ(object);
            });
}

void KxHttp::logError(const std::optional<ns::Error>& error, const std::string& tag,
                      const std::optional<std::string>& str) {
    // With no error nothing is written, so callers may pass the optional straight through.
    if (!error) return;
    ErrorBlock::write(ns::format("KxHttp: %@ error: %@", tag, ErrorBlock::kRule), "KxHttp: " + tag, str,
                      error);
}

void KxHttp::setUrlParam(std::string& url, const std::string& key, const std::string& value, bool encode) {
    // Example: "a" becomes "a?k=v", "a?x=1" becomes "a?x=1&k=v", and "a?x=1&" becomes "a?x=1&k=v".
    // A '?' anywhere in the string, even inside an earlier unencoded value, counts as a query
    // already begun.
    if (url.find('?') != std::string::npos) {
        if (!url.ends_with('&')) url += '&';
    } else {
        url += '?';
    }
    url += encode ? urlEncode(key) : key;
    url += '=';
    url += encode ? urlEncode(value) : value;
}

void KxHttp::setUriParam(std::string& body, const std::string& key, const std::string& value, bool encode) {
    // An empty body gets no separator, so "" becomes "k=v" and then "k=v&j=w"; a body already
    // ending in '&' gets no second one.
    if (!body.empty() && !body.ends_with('&')) body += '&';
    body += encode ? urlEncode(key) : key;
    body += '=';
    body += encode ? urlEncode(value) : value;
}

// The allowed set is built once, on the first call, and reused by every later call.
std::string KxHttp::urlEncode(const std::string& text) {
    // Printable ASCII stays, except the reserved characters that would change the address's
    // meaning; everything else is escaped as UTF-8 so that the address stays valid.
    static const ns::CharacterSet allowed =
        ns::CharacterSet::fromRange(0x21, 0x7E).removing("?!@#$^&%*+,:;='\"`<>()[]{}/\\|");
    return ns::str::addingPercentEncoding(text, allowed);
}

std::optional<std::string> KxHttp::urlDecode(const std::string& text) {
    return ns::str::removingPercentEncoding(text);
}
