/*
 * Builds the form client on the shared session configuration, with a JSON serializer that also
 * takes text/html replies, and keeps one instance for the program's life. PostWithURLString puts
 * the base address before the path and wraps the failure closure with a log line.
 * requestWithURLString picks POST or GET and adapts the session manager's task-based closures to
 * the plain reply and error closures.
 */
#include "channel/net/CXRSdpNetTool.h"

#include "channel/net/QVApiPath.h"
#include "channel/net/QVNetLog.h"
#include "channel/net/QVRequestDeadline.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Log.h"
#include "platform/text/Format.h"

CXRSdpNetTool::CXRSdpNetTool()
    : SDPHTTPSessionManager(std::nullopt, QVRequestDeadline::sessionConfiguration()) {
    auto serializer = SDPJSONResponseSerializer::serializer();
    // A serializer with no type set starts from an empty set, so text/html is then the only type
    // it accepts.
    SDPContentTypeSet types = serializer->acceptableContentTypes().value_or(SDPContentTypeSet{});
    types.insert("text/html");
    serializer->setAcceptableContentTypes(types);
    setResponseSerializer(serializer);
}

std::shared_ptr<CXRSdpNetTool> CXRSdpNetTool::sharedTool() {
    // Made on the first call; static initialization is thread-safe, and the object is never
    // destroyed.
    static const kx::NoDestructor<std::shared_ptr<CXRSdpNetTool>> shared(std::make_shared<CXRSdpNetTool>());
    return *shared;
}

void CXRSdpNetTool::PostWithURLString(const std::string& path, const ns::Value& parameters, Success success,
                                      Failure failure) {
    requestWithURLString(std::string(QVApi(QVApiBaseURL)) + path, parameters, MethodPOST, std::move(success),
                         [failure](const ns::Error& error) {
                             ns::Log(ns::format("error = %@", QVNetLog::describe(error)));
                             if (failure) failure(error);
                         });
}

void CXRSdpNetTool::requestWithURLString(const std::string& URLString, const ns::Value& parameters,
                                         int method, Success success, Failure failure) {
    if (method != MethodPOST && method != MethodGET) return;
    // String literals have static storage, so the pointer captured below stays valid after this
    // method returns.
    const char* logFormat = method == MethodPOST ? "error = %@" : "%@";
    auto onSuccess = [success](const std::shared_ptr<ns::URLSessionDataTask>&, const ns::Value& reply) {
        if (success) success(reply);
    };
    auto onFailure = [failure, logFormat](const std::shared_ptr<ns::URLSessionDataTask>&,
                                          const ns::Error& error) {
        ns::Log(ns::format(logFormat, QVNetLog::describe(error)));
        if (failure) failure(error);
    };
    if (method == MethodPOST) {
        POST(URLString, parameters, onSuccess, onFailure);
    } else {
        GET(URLString, parameters, onSuccess, onFailure);
    }
}
