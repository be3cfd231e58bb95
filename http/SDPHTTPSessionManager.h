// SDPHTTPSessionManager: the session manager for ordinary HTTP calls. It keeps a base URL and a
// request serializer, builds each request from a method, a URL string relative to the base URL and
// a parameter object, starts the task and reports through a success block (task, serialized reply)
// or a failure block (task, error), on the completion queue (the main queue unless set).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http/SDPMultipartFormData.h"
#include "http/SDPURLRequestSerialization.h"
#include "http/SDPURLSessionManager.h"
#include "platform/base/Mutex.h"

// The resolver's old compatibility header names an opcode DELETE; it would rename the method below.
#ifdef DELETE
#undef DELETE
#endif

using SDPHTTPSuccessBlock =
    std::function<void(const std::shared_ptr<ns::URLSessionDataTask>& task, const ns::Value& responseObject)>;
// The task is null when the request could not even be built.
using SDPHTTPFailureBlock =
    std::function<void(const std::shared_ptr<ns::URLSessionDataTask>& task, const ns::Error& error)>;
using SDPHTTPHeadSuccessBlock = std::function<void(const std::shared_ptr<ns::URLSessionDataTask>& task)>;
using SDPMultipartBodyBlock = std::function<void(SDPMultipartFormData& formData)>;

class SDPHTTPSessionManager : public SDPURLSessionManager {
public:
    // A new manager of class T (this class or a subclass) without a base URL.
    template <class T = SDPHTTPSessionManager>
    static std::shared_ptr<T> manager() {
        return std::make_shared<T>(std::nullopt);
    }

    // initWithBaseURL:sessionConfiguration: — a base URL whose path does not end in "/" gets one, so
    // that relative URL strings resolve below it ("/api" -> "/api/", "login" -> "/api/login").
    explicit SDPHTTPSessionManager(std::optional<ns::URL> baseURL = std::nullopt,
                                   std::optional<ns::URLSessionConfiguration> configuration = std::nullopt);

    const std::optional<ns::URL>& baseURL() const { return baseURL_; }
    std::shared_ptr<SDPHTTPRequestSerializer> requestSerializer() const;
    void setRequestSerializer(std::shared_ptr<SDPHTTPRequestSerializer> serializer);

    // Each starts its task and answers it (null when the request could not be built).
    std::shared_ptr<ns::URLSessionDataTask> GET(const std::string& URLString, const ns::Value& parameters,
                                                SDPHTTPSuccessBlock success, SDPHTTPFailureBlock failure);
    // The progress block follows the download.
    std::shared_ptr<ns::URLSessionDataTask> GET(const std::string& URLString, const ns::Value& parameters,
                                                SDPURLSessionTaskProgressBlock downloadProgress,
                                                SDPHTTPSuccessBlock success, SDPHTTPFailureBlock failure);
    // The success block gets the task alone.
    std::shared_ptr<ns::URLSessionDataTask> HEAD(const std::string& URLString, const ns::Value& parameters,
                                                 SDPHTTPHeadSuccessBlock success,
                                                 SDPHTTPFailureBlock failure);
    std::shared_ptr<ns::URLSessionDataTask> POST(const std::string& URLString, const ns::Value& parameters,
                                                 SDPHTTPSuccessBlock success, SDPHTTPFailureBlock failure);
    // The progress block follows the upload.
    std::shared_ptr<ns::URLSessionDataTask> POST(const std::string& URLString, const ns::Value& parameters,
                                                 SDPURLSessionTaskProgressBlock uploadProgress,
                                                 SDPHTTPSuccessBlock success, SDPHTTPFailureBlock failure);
    std::shared_ptr<ns::URLSessionDataTask> PUT(const std::string& URLString, const ns::Value& parameters,
                                                SDPHTTPSuccessBlock success, SDPHTTPFailureBlock failure);
    std::shared_ptr<ns::URLSessionDataTask> PATCH(const std::string& URLString, const ns::Value& parameters,
                                                  SDPHTTPSuccessBlock success, SDPHTTPFailureBlock failure);
    std::shared_ptr<ns::URLSessionDataTask> DELETE(const std::string& URLString, const ns::Value& parameters,
                                                   SDPHTTPSuccessBlock success, SDPHTTPFailureBlock failure);
    // A multipart POST whose body is streamed: the parameters as form parts, then what `block` adds.
    std::shared_ptr<ns::URLSessionDataTask> POST_parameters_constructingBodyWithBlock_success_failure(
        const std::string& URLString, const ns::Value& parameters, SDPMultipartBodyBlock block,
        SDPHTTPSuccessBlock success, SDPHTTPFailureBlock failure);
    std::shared_ptr<ns::URLSessionDataTask>
    POST_parameters_constructingBodyWithBlock_progress_success_failure(
        const std::string& URLString, const ns::Value& parameters, SDPMultipartBodyBlock block,
        SDPURLSessionTaskProgressBlock uploadProgress, SDPHTTPSuccessBlock success,
        SDPHTTPFailureBlock failure);

    // The shared builder: the data task, not resumed, or null when the request could not be built
    // (the failure block then hears of it on the completion queue, with a null task).
    std::shared_ptr<ns::URLSessionDataTask> dataTaskWithHTTPMethod(
        const std::string& method, const std::string& URLString, const ns::Value& parameters,
        SDPURLSessionTaskProgressBlock uploadProgress, SDPURLSessionTaskProgressBlock downloadProgress,
        SDPHTTPSuccessBlock success, SDPHTTPFailureBlock failure);

    // "<Class: 0x..., baseURL: ..., session: ..., operationQueue: ...>".
    std::string description() const override;
    std::shared_ptr<SDPURLSessionManager> copy() const override;
    std::string className() const override { return "SDPHTTPSessionManager"; }
    void encodeWithCoder(ns::Coder& coder) const override;
    static std::shared_ptr<SDPHTTPSessionManager> initWithCoder(ns::Coder& coder);

private:
    // The URL string resolved against the base URL.
    std::string absoluteURLString(const std::string& URLString) const;
    static std::shared_ptr<ns::URLSessionDataTask> resumed(std::shared_ptr<ns::URLSessionDataTask> task);
    void reportBuildFailure(SDPHTTPFailureBlock failure, const std::optional<ns::Error>& error) const;
    SDPURLSessionTaskCompletionHandler completionFor(
        SDPHTTPSuccessBlock success, SDPHTTPFailureBlock failure,
        std::shared_ptr<std::shared_ptr<ns::URLSessionDataTask>> task) const;

    std::optional<ns::URL> baseURL_;
    mutable ns::Lock serializerMutex_;
    std::shared_ptr<SDPHTTPRequestSerializer> requestSerializer_ KX_GUARDED_BY(serializerMutex_);
};
