// DTRpcClient: the process-wide RPC client: a request queue of at most 10 calls at a time, the
// configuration manager and the interceptors. Calls are synchronous (raising DTRpcException) or
// asynchronous (completing on the main queue).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "paysupport/rpc/DTRpcConfigManager.h"
#include "paysupport/rpc/DTRpcInterceptor.h"
#include "paysupport/rpc/DTRpcOperation.h"
#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/runloop/Operation.h"
#include "platform/runloop/Thread.h"

class DTRpcClient {
public:
    static constexpr int kMaxConcurrentOperations = 10;
    using Completion = std::function<void(ns::Value result, std::optional<ns::Error> error)>;

    // Made once; its global configuration compresses request bodies.
    static DTRpcClient& defaultClient();

    void addInterceptor(std::shared_ptr<DTRpcInterceptor> interceptor);  // a missing one is ignored
    std::vector<std::shared_ptr<DTRpcInterceptor>> interceptors() const;

    // Blocks the calling thread until the call ended: the result object, or nothing; raises
    // DTRpcException with the error's code on any failure.
    ns::Value executeMethod(const DTRpcMethod& method, const std::optional<ns::Array>& params);
    // Queues the call; the block gets the result or the error on the main queue.
    std::shared_ptr<DTRpcOperation> executeMethodAsync(const DTRpcMethod& method,
                                                       const std::optional<ns::Array>& params,
                                                       Completion completion);
    // Runs a prepared operation through the interceptors and the queue, as executeMethod does.
    ns::Value executeOperation(std::shared_ptr<DTRpcOperation> operation);
    // Cancels every queued operation made on that thread.
    void cancelAllOperationsInThread(const std::shared_ptr<ns::Thread>& thread);

    std::shared_ptr<DTRpcConfig> configForScope(int scope) const {
        return configManager_.configForScope(scope);
    }
    void setConfig(std::shared_ptr<DTRpcConfig> config, int scope) {
        configManager_.setConfig(std::move(config), scope);
    }
    std::shared_ptr<DTRpcConfig> preferredConfig(std::string_view operationType = {}) {
        return configManager_.preferredConfig(operationType);
    }
    DTRpcConfigManager& configManager() { return configManager_; }
    const std::shared_ptr<ns::OperationQueue>& requestQueue() const { return requestQueue_; }

private:
    friend class kx::NoDestructor<DTRpcClient>;  // the process-wide instance
    DTRpcClient();

    DTRpcConfigManager configManager_;
    std::shared_ptr<ns::OperationQueue> requestQueue_;
    mutable ns::Lock lock_;  // guards the interceptor list
    std::vector<std::shared_ptr<DTRpcInterceptor>> interceptors_ KX_GUARDED_BY(lock_);
};
