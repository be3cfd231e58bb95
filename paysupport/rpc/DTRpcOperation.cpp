/*
 * Builds and runs one RPC call on top of the base HTTP operation. initWithURL makes a form POST
 * whose body carries the operation type and the percent-escaped JSON of the parameters. Just
 * before sending, willSendRequest adds If-None-Match from the reply cache, computed over the
 * final, possibly compressed, body. When the transfer ends, didFinish either replaces a transport
 * error with an RPC error code or hands the reply to handleReply. handleReply swaps in the cached
 * reply on 304, offers other HTTP replies to the cache, and decodes the result into resultObject_,
 * all under the operation's lock.
 */
#include "paysupport/rpc/DTRpcOperation.h"

#include <cctype>

#include "paysupport/rpc/DTJsonDecoder.h"
#include "paysupport/rpc/DTJsonEncoder.h"
#include "paysupport/rpc/DTRpcUtils.h"
#include "paysupport/rpc/DTURLCache.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UUID.h"

namespace {

// Every byte but ASCII letters, digits and "-._~" becomes "%XX".
void appendEscaped(std::string& out, const std::string& text) {
    // Example: "a b" becomes "a%20b", and the UTF-8 bytes C3 A9 become "%C3%A9", high nibble
    // first. Bytes are read as unsigned char so that values above 127 index hex correctly and are
    // valid arguments to isalnum.
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
}

std::string lowercased(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

DTRpcOperation::DTRpcOperation(const ns::URLRequest& request, DTRpcMethod method,
                               std::optional<ns::Array> params, std::optional<ns::URL> URL)
    : DTRpcBaseOperation(request, ns::OutputStream::outputStreamToMemory()),
      method_(std::move(method)),
      params_(std::move(params)),
      URL_(std::move(URL)) {}

std::shared_ptr<DTRpcOperation> DTRpcOperation::initWithURL(const std::optional<ns::URL>& URL,
                                                            const DTRpcMethod& method,
                                                            const std::optional<ns::Array>& params,
                                                            double timeout) {
    ns::URLRequest request(URL, ns::URLRequestCachePolicy::UseProtocolCachePolicy, timeout);
    request.setHTTPMethod("POST");
    request.setValue("application/x-www-form-urlencoded; charset=utf-8", "Content-Type");
    request.setValue(lowercased(ns::UUID().UUIDString()), "uuid");
    request.setValue("Keep-Alive", "Connection");
    ns::Data body = buildRequestDataWithMethod(method, params);
    // Content-Length is the uncompressed size here; prepareRequest replaces it when it gzips the
    // body.
    if (!body.empty()) {
        request.setValue(std::to_string(body.size()), "Content-Length");
        request.setHTTPBody(std::move(body));
    }
    // "If-None-Match" is added when the request leaves, over the body as sent (see willSendRequest).
    return std::make_shared<DTRpcOperation>(request, method, params, URL);
}

ns::Data DTRpcOperation::buildRequestDataWithMethod(const DTRpcMethod& method,
                                                    const std::optional<ns::Array>& params) {
    // Example: if the encoder gives [1,"a"], the body is
    // "operationType=T&requestData=%5B1%2C%22a%22%5D"; with no params, or no encoder text, the
    // literal "[]" goes out unescaped.
    std::string body = "operationType=" + method.operationType + "&requestData=";
    std::string json;
    if (params) {
        DTJsonEncoder encoder;
        json = encoder.encodeObject(ns::Value(*params));
    }
    if (json.empty())
        body += "[]";
    else
        appendEscaped(body, json);
    return ns::dataFromString(body);
}

std::shared_ptr<DTRpcOperation> DTRpcOperation::copy() const {
    return initWithURL(URL_, method_, params_);
}

ns::Value DTRpcOperation::resultObject() const {
    // Locked because handleReply writes the field on the network thread while callers read it from
    // other threads.
    ns::Locker guard(lock());
    return resultObject_;
}

void DTRpcOperation::start() {
    // Holding a response when it really starts (not refused for a running dependency), it finishes at
    // once. Checked first: a response arriving meanwhile belongs to a transfer still running.
    bool answered = response() != nullptr;
    DTRpcBaseOperation::start();
    // This finish runs on the caller's thread. The connection step later performed on the network
    // thread sees the response and opens nothing.
    if (answered && isExecuting()) finish();
}

void DTRpcOperation::willSendRequest(ns::URLRequest& request) {
    // Looked up over the body as sent, so that compressed calls find what their replies stored.
    auto etag = DTURLCache::sharedCache().ETagForRequest(request);
    // An empty or absent tag clears the header, so no conditional request is made without a usable
    // stored entry.
    request.setValue(etag && !etag->empty() ? etag : std::nullopt, "If-None-Match");
}

void DTRpcOperation::handleReply() {
    ns::URLRequest sent = request();
    auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response());
    // On 304 the cached entry for the sent request replaces both response and data; when there is
    // no entry, both are cleared.
    if (http && http->statusCode() == 304) {
        auto cached = DTURLCache::sharedCache().cachedResponseForRequest(sent);
        replaceResponse(cached ? cached->response() : nullptr,
                        cached ? std::optional<ns::Data>(cached->data()) : std::nullopt);
    } else if (http) {
        // Any other HTTP reply is offered to the cache under the sent request; the cache keeps it
        // only when its ETag matches its body.
        DTURLCache::sharedCache().storeCachedResponse(
            std::make_shared<ns::CachedURLResponse>(http, responseData().value_or(ns::Data())), sent);
    }
    ns::Value result = resultJSON();
    // A nil result leaves resultObject_ as it was and sets no error here.
    if (result.isNil()) return;
    try {
        resultObject_ =
            DTJsonDecoder::decoder().decodeWithClassName(method_.returnType, method_.elementClass, result);
    } catch (const ns::Exception& e) {
        setError(DTRpcUtils::errorWithCode(DTRpcErrorDeserialize, e.reason, "反序列化对象出错"));
    } catch (const std::exception& e) {
        setError(DTRpcUtils::errorWithCode(DTRpcErrorDeserialize, e.what(), "反序列化对象出错"));
    }
}

void DTRpcOperation::didFinish() {
    ns::Locker guard(lock());
    if (auto transport = error()) {
        // The code is matched alone: -999 is the code cancel stores, and any other transport error
        // counts as a network failure. The original error survives under kDTRpcErrorCauseError.
        ns::Error replaced =
            transport->code == -999
                ? DTRpcUtils::errorWithCode(DTRpcErrorCancelled, "网络已取消", "网络已取消")
                : DTRpcUtils::errorWithCode(DTRpcErrorNetwork, "网络无法连接", "网络无法连接");
        replaced.userInfo.set(kDTRpcErrorCauseError, ns::errorValue(*transport));
        setError(std::move(replaced));
    } else {
        handleReply();
    }
    // The failure line names the call and the code only: the reply may carry the device's data.
    if (auto failed = error())
        ns::Log("operationType=" + method_.operationType + "\nerror.code=" + std::to_string(failed->code));
    // Called last: the base hides the activity indicator, and finish then marks the operation
    // finished with result and error already set.
    DTRpcBaseOperation::didFinish();
}
