/*
 * Runs RPC calls on one shared operation queue. The synchronous path picks a configuration, builds
 * the operation and passes it through each interceptor's before hook. It then queues the
 * operation, blocks until it finishes, passes it through the after hooks and turns any error into
 * a DTRpcException. The asynchronous path queues the operation directly, without interceptors, and
 * hands the result to the caller's block on the main queue. Picking a configuration consumes the
 * calling thread's one-shot slot in the manager.
 */
#include "paysupport/rpc/DTRpcClient.h"

#include "paysupport/rpc/DTRpcException.h"
#include "platform/base/NoDestructor.h"
#include "platform/dispatch/Queue.h"

DTRpcClient::DTRpcClient() : requestQueue_(ns::OperationQueue::create()) {
    requestQueue_->setMaxConcurrentOperationCount(kMaxConcurrentOperations);
    requestQueue_->setName("DTRpcClient.requestQueue");
    // The global configuration starts with request compression turned on.
    configManager_.configForScope(DTRpcConfigScopeGlobal)->requestGZip = true;
}

DTRpcClient& DTRpcClient::defaultClient() {
    static kx::NoDestructor<DTRpcClient> client;  // lives as long as the process
    return *client;
}

void DTRpcClient::addInterceptor(std::shared_ptr<DTRpcInterceptor> interceptor) {
    if (!interceptor) return;
    ns::Locker guard(lock_);
    interceptors_.push_back(std::move(interceptor));
}

std::vector<std::shared_ptr<DTRpcInterceptor>> DTRpcClient::interceptors() const {
    ns::Locker guard(lock_);
    // Returns a copy, so callers iterate without holding the lock while interceptors run.
    return interceptors_;
}

ns::Value DTRpcClient::executeMethod(const DTRpcMethod& method, const std::optional<ns::Array>& params) {
    std::shared_ptr<DTRpcConfig> config = preferredConfig(method.operationType);
    // The synchronous call keeps the fixed 10-second time-out, whatever the configuration says.
    auto operation = DTRpcOperation::initWithURL(config->gatewayURL, method, params);
    operation->networkActivityIndicatorVisible = config->networkActivityIndicatorVisible;
    operation->requestBodyGZip = config->requestGZip;
    return executeOperation(std::move(operation));
}

ns::Value DTRpcClient::executeOperation(std::shared_ptr<DTRpcOperation> operation) {
    const auto chain = interceptors();
    for (const auto& interceptor : chain)
        if (operation) operation = interceptor->beforeRpcOperation(std::move(operation));
    if (!operation) return {};
    // An operation that already carries error -999 before queuing is dropped without running and
    // without raising.
    if (auto error = operation->error(); error && error->code == -999) return {};
    operation->startTime = ns::Date::now().secondsSince1970;
    requestQueue_->addOperation(operation);
    // Blocks this thread until the queue has run the operation.
    operation->waitUntilFinished();
    for (const auto& interceptor : chain)
        if (operation) operation = interceptor->afterRpcOperation(std::move(operation));
    if (!operation) return {};
    if (auto error = operation->error()) {
        ns::Dictionary userInfo = error->userInfo;
        // A copy of the error's userInfo, with the operation added under "operation".
        userInfo.set("operation", ns::Value(std::shared_ptr<ns::Object>(operation)));
        DTRpcException::raise(static_cast<std::int32_t>(error->code), error->localizedDescription(),
                              std::move(userInfo));
    }
    return operation->resultObject();
}

std::shared_ptr<DTRpcOperation> DTRpcClient::executeMethodAsync(const DTRpcMethod& method,
                                                                const std::optional<ns::Array>& params,
                                                                Completion completion) {
    std::shared_ptr<DTRpcConfig> config = preferredConfig(method.operationType);
    auto operation = DTRpcOperation::initWithURL(config->gatewayURL, method, params, config->timeout);
    // The block is stored on the operation, so a weak reference keeps the operation from owning
    // itself; if the operation is gone when the block runs, the caller gets a nil result and no
    // error.
    std::weak_ptr<DTRpcOperation> weak = operation;
    operation->setCompletionBlock([weak, completion = std::move(completion)] {
        auto finished = weak.lock();
        if (!completion) return;
        ns::Value result = finished ? finished->resultObject() : ns::Value();
        std::optional<ns::Error> error = finished ? finished->error() : std::nullopt;
        // The result and the error are captured by value, so they outlive the operation.
        dispatch::Queue::main()->async([completion, result, error] {
            try {
                completion(result, error);
            } catch (...) {
                // The caller's own failure stays with the caller's block.
            }
        });
    });
    requestQueue_->addOperation(operation);
    // Returned so the caller can cancel the call.
    return operation;
}

void DTRpcClient::cancelAllOperationsInThread(const std::shared_ptr<ns::Thread>& thread) {
    for (const auto& queued : requestQueue_->operations()) {
        auto operation = std::dynamic_pointer_cast<DTURLRequestOperation>(queued);
        // Only URL request operations made on the same thread object, compared by pointer, are
        // cancelled; all others keep running.
        if (operation && operation->createdThread() == thread) operation->cancel();
    }
}
