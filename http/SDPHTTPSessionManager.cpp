/*
 * Turns a method, a URL string and parameters into a started data or upload task whose one
 * completion handler calls either the success or the failure block. A request is built by the
 * request serializer (read under its lock) from the URL string resolved against the base URL; when
 * building fails, the failure block is told asynchronously with a null task. Each task is kept in
 * a shared slot so the handler, made before the task exists, can hand the finished task to the
 * blocks. The file also copies the manager and archives it under the class name it registers with
 * the unarchiver.
 */
#include "http/SDPHTTPSessionManager.h"

#include "platform/network/URLError.h"
#include "platform/text/Format.h"

namespace {

using TaskSlot = std::shared_ptr<std::shared_ptr<ns::URLSessionDataTask>>;

// A null object is archived as an empty Value rather than as a Value wrapping a null pointer.
ns::Value objectValue(std::shared_ptr<ns::Object> object) {
    return object ? ns::Value(std::move(object)) : ns::Value();
}

// Runs once at static initialization, so any archive naming "SDPHTTPSessionManager" decodes
// through initWithCoder; the bool only exists to force that run.
[[maybe_unused]] const bool registered = [] {
    ns::KeyedUnarchiver::registerClass("SDPHTTPSessionManager",
                                       [](ns::Coder& coder) -> std::shared_ptr<ns::Coding> {
                                           return SDPHTTPSessionManager::initWithCoder(coder);
                                       });
    return true;
}();

}  // namespace

SDPHTTPSessionManager::SDPHTTPSessionManager(std::optional<ns::URL> baseURL,
                                             std::optional<ns::URLSessionConfiguration> configuration)
    : SDPURLSessionManager(std::move(configuration)),
      requestSerializer_(SDPHTTPRequestSerializer::serializer()) {
    // Relative URL strings resolve below the base only when its path ends in "/".
    if (baseURL && !baseURL->path().empty() && !baseURL->absoluteString().ends_with('/'))
        baseURL = baseURL->URLByAppendingPathComponent("");
    baseURL_ = std::move(baseURL);
    setResponseSerializer(SDPJSONResponseSerializer::serializer());
}

// The shared pointer is copied under the lock, so a caller keeps its serializer alive even if
// another thread replaces it at once.
std::shared_ptr<SDPHTTPRequestSerializer> SDPHTTPSessionManager::requestSerializer() const {
    ns::Locker lock(serializerMutex_);
    return requestSerializer_;
}

void SDPHTTPSessionManager::setRequestSerializer(std::shared_ptr<SDPHTTPRequestSerializer> serializer) {
    ns::Locker lock(serializerMutex_);
    requestSerializer_ = std::move(serializer);
}

// Without a base URL the string must be absolute on its own; with one, relative strings resolve
// against the slash-ended base the constructor made.
std::string SDPHTTPSessionManager::absoluteURLString(const std::string& URLString) const {
    auto url = baseURL_ ? ns::URL::URLWithString(URLString, *baseURL_) : ns::URL::URLWithString(URLString);
    // A string that is no URL goes on as it is; the request then has no URL and fails as such.
    return url ? url->absoluteString() : URLString;
}

// The failure block never runs inside the call that failed: it is queued, so the caller has its
// null return before hearing of the error. A serializer that gave no error gets a bad-URL error in
// the serialization domain.
void SDPHTTPSessionManager::reportBuildFailure(SDPHTTPFailureBlock failure,
                                               const std::optional<ns::Error>& error) const {
    if (!failure) return;
    auto queue = completionQueue();
    if (!queue) queue = dispatch::Queue::main();
    ns::Error reported = error.value_or(ns::Error(SDPURLRequestSerializationErrorDomain, ns::URLErrorBadURL));
    queue->async([failure, reported] { failure(nullptr, reported); });
}

// Null passes through untouched, so each verb method can return the builder's null for a request
// that could not be built.
std::shared_ptr<ns::URLSessionDataTask> SDPHTTPSessionManager::resumed(
    std::shared_ptr<ns::URLSessionDataTask> task) {
    if (task) task->resume();
    return task;
}

// An error wins over a response object: the failure block is called even when a response object
// also came back.
SDPURLSessionTaskCompletionHandler SDPHTTPSessionManager::completionFor(SDPHTTPSuccessBlock success,
                                                                        SDPHTTPFailureBlock failure,
                                                                        TaskSlot task) const {
    return [success, failure, task](std::shared_ptr<ns::URLResponse>, ns::Value responseObject,
                                    std::optional<ns::Error> error) {
        // The slot is emptied so that the finished task is not kept by its own handler.
        std::shared_ptr<ns::URLSessionDataTask> finished = std::exchange(*task, nullptr);
        if (error) {
            if (failure) failure(finished, *error);
        } else if (success) {
            success(finished, responseObject);
        }
    };
}

// Returns the task unresumed; the public verb methods resume it.
std::shared_ptr<ns::URLSessionDataTask> SDPHTTPSessionManager::dataTaskWithHTTPMethod(
    const std::string& method, const std::string& URLString, const ns::Value& parameters,
    SDPURLSessionTaskProgressBlock uploadProgress, SDPURLSessionTaskProgressBlock downloadProgress,
    SDPHTTPSuccessBlock success, SDPHTTPFailureBlock failure) {
    std::optional<ns::Error> serializationError;
    auto request = requestSerializer()->requestWithMethod(method, absoluteURLString(URLString), parameters,
                                                          &serializationError);
    // A request paired with a serializer error is refused as well, not sent.
    if (!request || serializationError) {
        reportBuildFailure(std::move(failure), serializationError);
        return nullptr;
    }
    // The task is put into the slot only after it is created; it has not been resumed yet, so the
    // handler cannot run before the slot holds it.
    auto slot = std::make_shared<std::shared_ptr<ns::URLSessionDataTask>>();
    auto task = dataTaskWithRequest(*request, std::move(uploadProgress), std::move(downloadProgress),
                                    completionFor(std::move(success), std::move(failure), slot));
    *slot = task;
    return task;
}

std::shared_ptr<ns::URLSessionDataTask> SDPHTTPSessionManager::GET(const std::string& URLString,
                                                                   const ns::Value& parameters,
                                                                   SDPHTTPSuccessBlock success,
                                                                   SDPHTTPFailureBlock failure) {
    // The short GET is the long one with no download progress block.
    return GET(URLString, parameters, nullptr, std::move(success), std::move(failure));
}

std::shared_ptr<ns::URLSessionDataTask> SDPHTTPSessionManager::GET(
    const std::string& URLString, const ns::Value& parameters,
    SDPURLSessionTaskProgressBlock downloadProgress, SDPHTTPSuccessBlock success,
    SDPHTTPFailureBlock failure) {
    return resumed(dataTaskWithHTTPMethod("GET", URLString, parameters, nullptr, std::move(downloadProgress),
                                          std::move(success), std::move(failure)));
}

std::shared_ptr<ns::URLSessionDataTask> SDPHTTPSessionManager::HEAD(const std::string& URLString,
                                                                    const ns::Value& parameters,
                                                                    SDPHTTPHeadSuccessBlock success,
                                                                    SDPHTTPFailureBlock failure) {
    // HEAD replies are handed on without their response object; with no success block the wrapper
    // stays empty and a successful reply calls nothing.
    SDPHTTPSuccessBlock taskOnly;
    if (success)
        taskOnly = [success](const std::shared_ptr<ns::URLSessionDataTask>& task, const ns::Value&) {
            success(task);
        };
    return resumed(dataTaskWithHTTPMethod("HEAD", URLString, parameters, nullptr, nullptr,
                                          std::move(taskOnly), std::move(failure)));
}

std::shared_ptr<ns::URLSessionDataTask> SDPHTTPSessionManager::POST(const std::string& URLString,
                                                                    const ns::Value& parameters,
                                                                    SDPHTTPSuccessBlock success,
                                                                    SDPHTTPFailureBlock failure) {
    // An empty progress block stands for no upload progress.
    return POST(URLString, parameters, SDPURLSessionTaskProgressBlock(), std::move(success),
                std::move(failure));
}

std::shared_ptr<ns::URLSessionDataTask> SDPHTTPSessionManager::POST(
    const std::string& URLString, const ns::Value& parameters, SDPURLSessionTaskProgressBlock uploadProgress,
    SDPHTTPSuccessBlock success, SDPHTTPFailureBlock failure) {
    return resumed(dataTaskWithHTTPMethod("POST", URLString, parameters, std::move(uploadProgress), nullptr,
                                          std::move(success), std::move(failure)));
}

std::shared_ptr<ns::URLSessionDataTask> SDPHTTPSessionManager::PUT(const std::string& URLString,
                                                                   const ns::Value& parameters,
                                                                   SDPHTTPSuccessBlock success,
                                                                   SDPHTTPFailureBlock failure) {
    // PUT, PATCH and DELETE take no progress blocks; only their method string differs.
    return resumed(dataTaskWithHTTPMethod("PUT", URLString, parameters, nullptr, nullptr, std::move(success),
                                          std::move(failure)));
}

std::shared_ptr<ns::URLSessionDataTask> SDPHTTPSessionManager::PATCH(const std::string& URLString,
                                                                     const ns::Value& parameters,
                                                                     SDPHTTPSuccessBlock success,
                                                                     SDPHTTPFailureBlock failure) {
    return resumed(dataTaskWithHTTPMethod("PATCH", URLString, parameters, nullptr, nullptr,
                                          std::move(success), std::move(failure)));
}

std::shared_ptr<ns::URLSessionDataTask> SDPHTTPSessionManager::DELETE(const std::string& URLString,
                                                                      const ns::Value& parameters,
                                                                      SDPHTTPSuccessBlock success,
                                                                      SDPHTTPFailureBlock failure) {
    return resumed(dataTaskWithHTTPMethod("DELETE", URLString, parameters, nullptr, nullptr,
                                          std::move(success), std::move(failure)));
}

std::shared_ptr<ns::URLSessionDataTask>
SDPHTTPSessionManager::POST_parameters_constructingBodyWithBlock_success_failure(
    const std::string& URLString, const ns::Value& parameters, SDPMultipartBodyBlock block,
    SDPHTTPSuccessBlock success, SDPHTTPFailureBlock failure) {
    // Forwards with a null upload progress block.
    return POST_parameters_constructingBodyWithBlock_progress_success_failure(
        URLString, parameters, std::move(block), nullptr, std::move(success), std::move(failure));
}

std::shared_ptr<ns::URLSessionDataTask>
SDPHTTPSessionManager::POST_parameters_constructingBodyWithBlock_progress_success_failure(
    const std::string& URLString, const ns::Value& parameters, SDPMultipartBodyBlock block,
    SDPURLSessionTaskProgressBlock uploadProgress, SDPHTTPSuccessBlock success, SDPHTTPFailureBlock failure) {
    // The multipart request is built by the serializer, which runs `block` and returns no request
    // if any part was refused.
    std::optional<ns::Error> serializationError;
    auto request = requestSerializer()->multipartFormRequestWithMethod(
        "POST", absoluteURLString(URLString), parameters, block, &serializationError);
    if (!request || serializationError) {
        reportBuildFailure(std::move(failure), serializationError);
        return nullptr;
    }
    auto slot = std::make_shared<std::shared_ptr<ns::URLSessionDataTask>>();
    // Unlike the other verbs this is an upload task from the streamed body, so the body is read
    // from the request's stream while the upload runs.
    auto task = uploadTaskWithStreamedRequest(*request, std::move(uploadProgress),
                                              completionFor(std::move(success), std::move(failure), slot));
    *slot = task;
    return resumed(task);
}

std::string SDPHTTPSessionManager::description() const {
    std::string base = SDPURLSessionManager::description();
    // The base text is "<Class: 0x..., session: ...>": the base URL goes after the address.
    std::string::size_type at = base.find(", session: ");
    std::string baseURL = baseURL_ ? baseURL_->absoluteString() : std::string("(null)");
    return base.substr(0, at) + ns::format(", baseURL: %@", baseURL) + base.substr(at);
}

std::shared_ptr<SDPURLSessionManager> SDPHTTPSessionManager::copy() const {
    // The new manager first gets the constructor's default serializers; these are then replaced by
    // copies of this manager's serializers and security policy, so the two managers share none of
    // them.
    auto out = std::make_shared<SDPHTTPSessionManager>(baseURL_, sessionConfiguration());
    out->setRequestSerializer(
        std::dynamic_pointer_cast<SDPHTTPRequestSerializer>(requestSerializer()->copy()));
    out->setResponseSerializer(responseSerializer()->copy());
    out->setSecurityPolicy(securityPolicy()->copy());
    return out;
}

void SDPHTTPSessionManager::encodeWithCoder(ns::Coder& coder) const {
    SDPURLSessionManager::encodeWithCoder(coder);
    // The base URL is stored as its absolute string, or as an empty value when there is none.
    coder.encodeObject(baseURL_ ? ns::Value(baseURL_->absoluteString()) : ns::Value(), "baseURL");
    // The configuration archives itself (the base already wrote it), so no identifier is needed.
    coder.encodeObject(objectValue(requestSerializer()), "requestSerializer");
    coder.encodeObject(objectValue(responseSerializer()), "responseSerializer");
    coder.encodeObject(objectValue(securityPolicy()), "securityPolicy");
}

// A missing or non-string "baseURL" gives a manager with no base URL.
std::shared_ptr<SDPHTTPSessionManager> SDPHTTPSessionManager::initWithCoder(ns::Coder& coder) {
    std::optional<ns::URL> baseURL;
    ns::Value baseURLString = coder.decodeObjectForKey("baseURL");
    if (baseURLString.isString()) baseURL = ns::URL::URLWithString(baseURLString.string());
    std::optional<ns::URLSessionConfiguration> configuration =
        configurationFrom(coder.decodeObjectForKey("sessionConfiguration"));
    // With no archived configuration, a string "identifier" key rebuilds a background
    // configuration; otherwise the constructor's own default is used.
    if (!configuration) {
        ns::Value identifier = coder.decodeObjectForKey("identifier");
        if (identifier.isString())
            configuration = ns::URLSessionConfiguration::backgroundSessionConfigurationWithIdentifier(
                identifier.string());
    }
    auto out = std::make_shared<SDPHTTPSessionManager>(baseURL, configuration);
    // Each decoded object replaces the constructor's default only when it has the expected type;
    // anything else leaves the default in place.
    if (auto serializer = coder.decodeObjectForKey("requestSerializer").objectAs<SDPHTTPRequestSerializer>())
        out->setRequestSerializer(serializer);
    if (auto serializer =
            coder.decodeObjectForKey("responseSerializer").objectAs<SDPURLResponseSerialization>())
        out->setResponseSerializer(serializer);
    if (auto policy = coder.decodeObjectForKey("securityPolicy").objectAs<SDPSecurityPolicy>())
        out->setSecurityPolicy(policy);
    return out;
}
