/*
 * Implements the encoded-body client. The constructor sets the session configuration and the
 * accepted reply types, and sharedInstance keeps one manager for the whole process. POST builds
 * each request itself: it encodes the parameters with DecodeGzipBase64 and decodes every reply
 * body before success sees it. PostCouponURL only adds the base address in front of the path.
 */
#include "channel/net/NetWorkManager.h"

#include "channel/net/DecodeGzipBase64.h"
#include "channel/net/QVApiPath.h"
#include "channel/net/QVRequestDeadline.h"
#include "http/SDPURLRequestSerialization.h"
#include "platform/base/NoDestructor.h"
#include "platform/dispatch/Queue.h"
#include "platform/network/URLError.h"

NetWorkManager::NetWorkManager() : SDPURLSessionManager(QVRequestDeadline::sessionConfiguration()) {
    auto serializer = SDPHTTPResponseSerializer::serializer();
    // Replies labelled with any of these five types are accepted by the serializer and go on to
    // the decoding step in POST.
    serializer->setAcceptableContentTypes(
        SDPContentTypeSet{"application/json", "text/html", "text/json", "text/javascript", "text/plain"});
    setResponseSerializer(serializer);
}

std::shared_ptr<NetWorkManager> NetWorkManager::sharedInstance() {
    // Created on the first call. NoDestructor keeps it alive through program exit, so late callers
    // still find it.
    static const kx::NoDestructor<std::shared_ptr<NetWorkManager>> shared(std::make_shared<NetWorkManager>());
    return *shared;
}

void NetWorkManager::PostCouponURL(const std::string& path, const ns::Value& parameters, Success success,
                                   Failure failure) {
    POST(std::string(QVApi(QVApiBaseURL)) + path, parameters, std::move(success), std::move(failure));
}

void NetWorkManager::POST(const std::string& URLString, const ns::Value& parameters, Success success,
                          Failure failure) {
    // The parameters are encoded here and never given to the serializer, which receives an empty
    // value so that it adds no parameters of its own.
    std::optional<ns::Data> body = DecodeGzipBase64::codingJSON(parameters);
    std::optional<ns::Error> error;
    std::optional<ns::URLRequest> request =
        SDPHTTPRequestSerializer::serializer()->requestWithMethod("POST", URLString, ns::Value(), &error);
    if (!request) {
        // No request can be made of the address: the caller hears of it as of any failed load.
        dispatch::Queue::main()->async([failure, error] {
            if (failure) failure(error);
        });
        return;
    }
    // The time-out is read for each request, so setRequestTimeout affects only requests started
    // after it.
    request->setTimeoutInterval(requestTimeout_);
    // Set after the request is built, so this is the content type that goes out with the encoded
    // body.
    request->setValue("text/html", "Content-Type");
    request->setHTTPBody(body);
    auto task =
        dataTaskWithRequest(*request, nullptr, nullptr,
                            [success, failure](std::shared_ptr<ns::URLResponse>, ns::Value responseObject,
                                               std::optional<ns::Error> error) {
                                // Whatever the status and content type, a body goes to decoding; only no body
                                // fails.
                                if (!responseObject.isData() || responseObject.data().empty()) {
                                    if (failure) failure(error);
                                    return;
                                }
                                ns::Value reply = DecodeGzipBase64::decodingJSON(responseObject.data());
                                if (reply.isNil()) {
                                    // A body that does not decode is no answer of the server.
                                    if (failure)
                                        failure(ns::URLError(ns::URLErrorCannotDecodeContentData, nullptr));
                                    return;
                                }
                                if (success) success(reply);
                            });
    if (task) task->resume();
}
