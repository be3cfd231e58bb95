/*
 * Runs one POST at a time over a URL connection, with itself as the delegate: POST stores the two
 * closures and starts the connection, the delegate calls collect the reply bytes in received_, and
 * at the end the whole buffer is inflated and parsed as JSON. A reply that does not decode or
 * grows past the cap is routed through connection_didFailWithError, so the failure closure covers
 * those cases too. The buffer is emptied before either closure runs. The shared object is reached
 * only under a mutex and is never destroyed at exit.
 */
#include "channel/net/CXRNetTool.h"

#include "channel/net/DecodeGzipBase64.h"
#include "channel/net/QVNetLog.h"
#include "channel/net/QVRequestDeadline.h"
#include "channel/util/QVSettings.h"
#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Log.h"
#include "platform/network/URLError.h"
#include "platform/text/Format.h"

namespace {

ns::Lock& netToolMutex() {
    static ns::Lock mutex;
    return mutex;
}

// Never destroyed, so a call made late in program exit still finds a valid pointer; touched only
// with netToolMutex held.
std::shared_ptr<CXRNetTool>& netTool() KX_REQUIRES(netToolMutex()) {
    static kx::NoDestructor<std::shared_ptr<CXRNetTool>> shared;
    return *shared;
}

}  // namespace

std::shared_ptr<CXRNetTool> CXRNetTool::sharedInstance() {
    ns::Locker lock(netToolMutex());
    if (!netTool()) netTool() = std::make_shared<CXRNetTool>();
    return netTool();
}

void CXRNetTool::distroyInstance() {
    ns::Locker lock(netToolMutex());
    netTool().reset();
}

void CXRNetTool::POST(const std::string& URLString, const ns::Value& parameters,
                      std::function<void(const ns::Value&)> success,
                      std::function<void(const ns::Error&)> failure) {
    successBlock = std::move(success);
    failureBlock = std::move(failure);
    ns::URLRequest request(ns::URL::URLWithString(URLString),
                           ns::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 10);
    // Replaces the constructor's time-out for the resource with the shared deadline, read
    // atomically at each request.
    request.setResourceTimeoutInterval(QVRequestDeadline::seconds.load());
    request.setValue("text/html", "Content-Type");
    request.setHTTPMethod("POST");
    request.setHTTPBody(DecodeGzipBase64::codingJSON(parameters));
    ns::URLConnection::connectionWithRequest(request, shared_from_this());
}

void CXRNetTool::connection_didReceiveResponse(const std::shared_ptr<ns::URLConnection>&,
                                               const std::shared_ptr<ns::URLResponse>&) {
    ns::Log("*********************请求开始*********************");
    received_.clear();
}

void CXRNetTool::connection_didReceiveData(const std::shared_ptr<ns::URLConnection>& connection,
                                           const ns::Data& data) {
    // Checked before appending, so the buffer never passes the cap: with a cap of 1000 bytes and
    // 900 held, a 200-byte chunk ends the request.
    if (received_.size() + data.size() > QVSettings::replyMaxBytes()) {
        // Beyond the reply cap: the reply is given up rather than buffered without end.
        connection->cancel();
        connection_didFailWithError(connection, ns::URLError(ns::URLErrorDataLengthExceedsMaximum, nullptr));
        return;
    }
    received_.insert(received_.end(), data.begin(), data.end());
}

void CXRNetTool::connectionDidFinishLoading(const std::shared_ptr<ns::URLConnection>& connection) {
    // Moving leaves received_ valid but unspecified, so clear makes it empty for the next request.
    ns::Data body = std::move(received_);
    received_.clear();
    ns::Value reply = DecodeGzipBase64::cxr_decodingJSON(body);
    if (reply.isNil()) {
        connection_didFailWithError(connection, ns::URLError(ns::URLErrorCannotDecodeContentData, nullptr));
        return;
    }
    if (successBlock) successBlock(reply);
}

void CXRNetTool::connection_didFailWithError(const std::shared_ptr<ns::URLConnection>&,
                                             const ns::Error& error) {
    ns::Log("***********************请求失败**************");
    ns::Log(ns::format("失败信息: %@", QVNetLog::describe(error)));
    received_.clear();
    if (failureBlock) failureBlock(error);
}
