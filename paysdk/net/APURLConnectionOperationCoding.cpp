// Archiving, copying and describing the URL connection operation.
#include <cstdio>

#include "paysdk/net/APURLConnectionOperation.h"

namespace {

const bool registered =
    APURLConnectionOperation::registerUnarchiving<APURLConnectionOperation>("APURLConnectionOperation");

}  // namespace

void APURLConnectionOperation::encodeWithCoder(ns::Coder& coder) const {
    (void)registered;
    // Archiving stops a running load first, so that the archive can resume it (its request then
    // carries the range of what is missing).
    const_cast<APURLConnectionOperation*>(this)->pause();
    ns::Locker guard(lock_);
    coder.encodeObject(ns::URLRequestCodingValue(request_), "request");
    std::int16_t state = state_.load();
    if (state == APOperationExecutingState || state == APOperationPausedState) state = APOperationReadyState;
    coder.encodeInteger(state, "state");
    coder.encodeBool(isCancelled(), "isCancelled");
    coder.encodeObject(ns::URLResponseCodingValue(response_), "response");
    if (error_) coder.encodeObject(ns::ErrorCodingValue(*error_), "error");
    if (responseData_) coder.encodeObject(*responseData_, "responseData");
    coder.encodeObject(ns::Value(static_cast<long long>(totalBytesRead_)), "totalBytesRead");
    coder.encodeObject(ns::Value(allowsInvalidSSLCertificate()), "allowsInvalidSSLCertificate");
}

std::shared_ptr<ns::Coding> APURLConnectionOperation::decodeOperationAs(
    ns::Coder& coder, const std::shared_ptr<APURLConnectionOperation>& operation) {
    // The stored state goes through the state rule before the cancelled flag is back, so a stored
    // finished state leaves the operation ready.
    operation->setState(static_cast<std::int16_t>(coder.decodeIntegerForKey("state")));
    if (coder.decodeBoolForKey("isCancelled")) operation->ns::Operation::cancel();
    ns::Locker guard(operation->lock_);
    operation->response_ = ns::URLResponseFromCodingValue(coder.decodeObjectForKey("response"));
    operation->error_ = ns::ErrorFromCodingValue(coder.decodeObjectForKey("error"));
    if (ns::Value data = coder.decodeObjectForKey("responseData"); data.isData())
        operation->responseData_ = data.data();
    operation->totalBytesRead_ = coder.decodeObjectForKey("totalBytesRead").longLongValue();
    // "allowsInvalidSSLCertificate" is not restored: invalid certificates are never accepted.
    return operation;
}

std::shared_ptr<APURLConnectionOperation> APURLConnectionOperation::makeOperation(
    const ns::URLRequest& request) const {
    return initWithRequest(request);
}

std::shared_ptr<APURLConnectionOperation> APURLConnectionOperation::copy() const {
    auto operation = makeOperation(request());
    ns::Locker guard(lock_);
    operation->setUploadProgressBlock(uploadProgress_);
    operation->setDownloadProgressBlock(downloadProgress_);
    operation->setWillSendRequestForAuthenticationChallengeBlock(authenticationChallenge_);
    operation->setCacheResponseBlock(cacheResponse_);
    operation->setRedirectResponseBlock(redirectResponse_);
    return operation;
}

std::string APURLConnectionOperation::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    ns::Locker guard(lock_);
    return "<" + className() + ": " + address + ", state: " + keyPathFromOperationState(state_.load()) +
           ", cancelled: " + (isCancelled() ? "YES" : "NO") + " request: " + request_.description() +
           ", response: " + (response_ ? response_->description() : "(null)") + ">";
}
