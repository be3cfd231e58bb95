// APJSONRequestOperation: the HTTP operation of the gateway's replies: it accepts their content
// types, hands the body over as it arrived (the reply is an envelope that its caller opens) on a
// shared concurrent processing queue, and offers a factory with request-level blocks.
#pragma once

#include "paysdk/net/APHTTPRequestOperation.h"
#include "platform/base/Mutex.h"

class APJSONRequestOperation : public APHTTPRequestOperation {
public:
    using RequestSuccessBlock = std::function<void(
        const ns::URLRequest&, const std::shared_ptr<ns::HTTPURLResponse>&, const ns::Value& JSON)>;
    using RequestFailureBlock =
        std::function<void(const ns::URLRequest&, const std::shared_ptr<ns::HTTPURLResponse>&,
                           const ns::Error&, const ns::Value& JSON)>;

    static std::shared_ptr<APJSONRequestOperation> initWithRequest(const ns::URLRequest& request);
    // Not started: the caller adds it to a queue.
    static std::shared_ptr<APJSONRequestOperation> JSONRequestOperationWithRequest(
        const ns::URLRequest& request, RequestSuccessBlock success, RequestFailureBlock failure);
    using APHTTPRequestOperation::APHTTPRequestOperation;

    // The body's bytes once the operation has finished with a non-empty body; nil otherwise.
    ns::Value responseJSON() const;
    std::optional<ns::Error> JSONError() const;
    std::optional<ns::Error> error() const override;
    void setCompletionBlockWithSuccess(SuccessBlock success, FailureBlock failure) override;

    static std::optional<TypeSet> acceptableContentTypes();
    static void addAcceptableContentTypes(const TypeSet& contentTypes);
    static bool canProcessRequest(const ns::URLRequest& request);

    // The concurrent queue on which every JSON operation hands its body over.
    static std::shared_ptr<dispatch::Queue> processingQueue();

    std::string className() const override { return "APJSONRequestOperation"; }

protected:
    std::vector<std::string> classChain() const override {
        return {"APJSONRequestOperation", "APHTTPRequestOperation"};
    }
    std::shared_ptr<APURLConnectionOperation> makeOperation(const ns::URLRequest& request) const override;

private:
    mutable ns::Value responseJSON_ KX_GUARDED_BY(lock());
    std::optional<ns::Error> JSONError_ KX_GUARDED_BY(lock());
};
