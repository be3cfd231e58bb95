// DTRpcInterceptor: an object that sees every synchronous RPC call before it is sent and after it
// finished, and answers the operation to go on with (the same one or a replacement).
#pragma once

#include <memory>

class DTRpcOperation;

class DTRpcInterceptor {
public:
    virtual ~DTRpcInterceptor() = default;
    virtual std::shared_ptr<DTRpcOperation> beforeRpcOperation(std::shared_ptr<DTRpcOperation> operation) = 0;
    virtual std::shared_ptr<DTRpcOperation> afterRpcOperation(std::shared_ptr<DTRpcOperation> operation) = 0;
};
