/*
 * Provides the JSON flavour of the HTTP operation: it registers the class for unarchiving, builds
 * operations, and turns finished loads into success or failure calls. At completion, an error
 * already present goes straight to the failure block. Otherwise the work moves to one shared
 * concurrent processing queue: the body is read there, the error is checked again, and the result
 * is posted to the success or failure queue. Content types are kept per class name and looked up
 * along kChain, so this class sees the HTTP class's types until it has its own.
 */
#include "paysdk/net/APJSONRequestOperation.h"
#include "platform/base/NoDestructor.h"

#include <algorithm>

namespace {

// Lookup order for class values: this class first, then the HTTP class as a fallback when this one
// has no value.
const std::vector<std::string> kChain{"APJSONRequestOperation", "APHTTPRequestOperation"};

// Registration runs during static initialization; initWithRequest names the flag so the variable
// counts as used.
const bool jsonOperationRegistered =
    APURLConnectionOperation::registerUnarchiving<APJSONRequestOperation>("APJSONRequestOperation");

}  // namespace

std::shared_ptr<APJSONRequestOperation> APJSONRequestOperation::initWithRequest(
    const ns::URLRequest& request) {
    (void)jsonOperationRegistered;
    return std::make_shared<APJSONRequestOperation>(request);
}

std::shared_ptr<APURLConnectionOperation> APJSONRequestOperation::makeOperation(
    const ns::URLRequest& request) const {
    // Base-class code that builds a fresh operation from a request gets a JSON operation back.
    return initWithRequest(request);
}

std::shared_ptr<APJSONRequestOperation> APJSONRequestOperation::JSONRequestOperationWithRequest(
    const ns::URLRequest& request, RequestSuccessBlock success, RequestFailureBlock failure) {
    auto operation = initWithRequest(request);
    // The adapters turn operation-level blocks into request-level ones, and an empty block is
    // skipped. The failure side also passes responseJSON(), which is nil when the body was empty.
    operation->setCompletionBlockWithSuccess(
        [success](const std::shared_ptr<APHTTPRequestOperation>& op, const ns::Value& JSON) {
            if (success) success(op->request(), op->HTTPResponse(), JSON);
        },
        [failure](const std::shared_ptr<APHTTPRequestOperation>& op, const ns::Error& error) {
            if (failure)
                failure(op->request(), op->HTTPResponse(), error,
                        std::static_pointer_cast<APJSONRequestOperation>(op)->responseJSON());
        });
    return operation;
}

std::shared_ptr<dispatch::Queue> APJSONRequestOperation::processingQueue() {
    // Built on the first call and kept for the life of the process, so every JSON operation shares
    // one queue.
    static const kx::NoDestructor<std::shared_ptr<dispatch::Queue>> queue(dispatch::Queue::create(
        "com.sdp.networking.json-request.processing", dispatch::Queue::Attribute::Concurrent));
    return *queue;
}

ns::Value APJSONRequestOperation::responseJSON() const {
    ns::Locker guard(lock());
    // Filled lazily under the lock, and only once the operation has finished with no JSON error
    // and a non-empty body. Before that it returns nil, and a later call tries again.
    if (responseJSON_.isNil() && isFinished() && !JSONError_) {
        // The gateway's reply is an envelope, not JSON text: its bytes go to the caller unchanged.
        if (auto data = responseData(); data && !data->empty()) responseJSON_ = *data;
    }
    return responseJSON_;
}

std::optional<ns::Error> APJSONRequestOperation::JSONError() const {
    ns::Locker guard(lock());
    return JSONError_;
}

std::optional<ns::Error> APJSONRequestOperation::error() const {
    // A JSON error takes precedence over the HTTP and connection errors.
    if (auto json = JSONError()) return json;
    return APHTTPRequestOperation::error();
}

void APJSONRequestOperation::setCompletionBlockWithSuccess(SuccessBlock success, FailureBlock failure) {
    // Weak capture: the stored completion block would otherwise hold the operation that holds it.
    // A freed operation makes the block do nothing.
    std::weak_ptr<APJSONRequestOperation> weak = std::static_pointer_cast<APJSONRequestOperation>(self());
    setCompletionBlock([weak, success = std::move(success), failure = std::move(failure)] {
        auto operation = weak.lock();
        if (!operation) return;
        auto fail = [operation, failure](const ns::Error& error) {
            if (failure)
                operation->failureQueue()->async([operation, failure, error] { failure(operation, error); });
        };
        // Errors known at completion fail at once, without a trip through the processing queue.
        if (auto error = operation->error()) {
            fail(*error);
            return;
        }
        processingQueue()->async([operation, success, fail] {
            ns::Value JSON = operation->responseJSON();
            // Asked again after the body is read, so any error present at that point still goes to
            // the failure block.
            if (auto error = operation->error()) {
                fail(*error);
            } else if (success) {
                operation->successQueue()->async([operation, success, JSON] { success(operation, JSON); });
            }
        });
    });
}

std::optional<APHTTPRequestOperation::TypeSet> APJSONRequestOperation::acceptableContentTypes() {
    return contentTypesOfClass(kChain);
}

void APJSONRequestOperation::addAcceptableContentTypes(const TypeSet& contentTypes) {
    // Starts from the inherited value. If the HTTP class has {"application/json"} and this class
    // has none, adding {"text/json"} gives this class both.
    TypeSet types = acceptableContentTypes().value_or(TypeSet());
    types.insert(contentTypes.begin(), contentTypes.end());
    setContentTypesOfClass("APJSONRequestOperation", std::move(types));
}

bool APJSONRequestOperation::canProcessRequest(const ns::URLRequest& request) {
    // A ".json" path extension is enough on its own, whatever the Accept header or class types
    // say.
    if (request.URL() && request.URL()->pathExtension() == "json") return true;
    auto types = acceptableContentTypes();
    // With no content types for the class, only the path extension can admit a request.
    if (!types) return false;
    auto accepted = acceptedTypes(request);
    return std::any_of(accepted.begin(), accepted.end(),
                       [&](const std::string& t) { return types->contains(t); });
}
