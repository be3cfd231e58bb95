// APHTTPRequestOperation: a URL connection operation that judges its response by status code and
// content type, reports an HTTP error when either is unacceptable, calls a success or a failure
// block on a chosen queue, and pauses resumably with a byte range.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "paysdk/net/APURLConnectionOperation.h"
#include "platform/base/Mutex.h"
#include "platform/dispatch/Queue.h"

inline constexpr const char* MQPNetworkingErrorDomain = "MQPNetworkingErrorDomain";
inline constexpr const char* MQPNetworkingOperationFailingURLRequestErrorKey =
    "MQPNetworkingOperationFailingURLRequestErrorKey";
inline constexpr const char* MQPNetworkingOperationFailingURLResponseErrorKey =
    "MQPNetworkingOperationFailingURLResponseErrorKey";

class APHTTPRequestOperation : public APURLConnectionOperation {
public:
    using IndexSet = std::set<unsigned long>;
    using TypeSet = std::set<std::string>;
    using SuccessBlock =
        std::function<void(const std::shared_ptr<APHTTPRequestOperation>&, const ns::Value& responseObject)>;
    using FailureBlock =
        std::function<void(const std::shared_ptr<APHTTPRequestOperation>&, const ns::Error&)>;

    static std::shared_ptr<APHTTPRequestOperation> initWithRequest(const ns::URLRequest& request);
    using APURLConnectionOperation::APURLConnectionOperation;

    // The response when it is an HTTP response.
    std::shared_ptr<ns::HTTPURLResponse> HTTPResponse() const;
    bool hasAcceptableStatusCode() const;
    bool hasAcceptableContentType() const;
    // The HTTP error when the response is unacceptable, else the connection's error.
    std::optional<ns::Error> error() const override;
    // A "text/..." response without a character set reads as ISO Latin 1.
    unsigned long responseStringEncoding() const override;
    // Asks the server, on resuming, for the bytes not received yet.
    void pause() override;

    // Either block may be empty. They run on their callback queues (the main queue when none).
    virtual void setCompletionBlockWithSuccess(SuccessBlock success, FailureBlock failure);
    // Held without ownership: the caller keeps a queue alive while the operation may complete.
    void setSuccessCallbackQueue(const std::shared_ptr<dispatch::Queue>& queue);
    void setFailureCallbackQueue(const std::shared_ptr<dispatch::Queue>& queue);

    // The class's values: acceptable status codes (nil: any) and content types (nil: any). Adding
    // makes the union the class's value, seen by subclasses that have no value of their own.
    static std::optional<IndexSet> acceptableStatusCodes();
    static void addAcceptableStatusCodes(const IndexSet& statusCodes);
    static std::optional<TypeSet> acceptableContentTypes();
    static void addAcceptableContentTypes(const TypeSet& contentTypes);
    static bool canProcessRequest(const ns::URLRequest& request);

    // "200-202,204": runs of consecutive values in ascending order.
    static std::string rangeText(const IndexSet& indexes);
    // The MIME types an "Accept" header lists, parameters dropped.
    static std::vector<std::string> acceptedTypes(const ns::URLRequest& request);

    std::string className() const override { return "APHTTPRequestOperation"; }

protected:
    // The receiver's class first, then its superclasses (for the class values).
    virtual std::vector<std::string> classChain() const { return {"APHTTPRequestOperation"}; }
    static std::optional<IndexSet> statusCodesOfClass(const std::vector<std::string>& chain);
    static std::optional<TypeSet> contentTypesOfClass(const std::vector<std::string>& chain);
    static void setStatusCodesOfClass(const std::string& className, IndexSet codes);
    static void setContentTypesOfClass(const std::string& className, TypeSet types);

    std::shared_ptr<APURLConnectionOperation> makeOperation(const ns::URLRequest& request) const override;
    // The queue a block runs on: the one set, else the main queue.
    std::shared_ptr<dispatch::Queue> successQueue() const;
    std::shared_ptr<dispatch::Queue> failureQueue() const;
    std::optional<ns::Error> HTTPError() const;

private:
    mutable std::optional<ns::Error> HTTPError_ KX_GUARDED_BY(lock());
    std::weak_ptr<dispatch::Queue> successCallbackQueue_ KX_GUARDED_BY(lock());
    std::weak_ptr<dispatch::Queue> failureCallbackQueue_ KX_GUARDED_BY(lock());
};
