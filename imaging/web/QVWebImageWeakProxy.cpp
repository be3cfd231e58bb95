/*
 * Forwards each connection callback to the image operation while it is still alive. Once the
 * operation is gone, each callback does nothing or gives a neutral answer: no credential storage
 * and no cached response. respondsTo lists the seven handled callbacks only while the operation
 * exists, so a connection that asks after that finds none of them.
 */
#include "imaging/web/QVWebImageWeakProxy.h"

#include <set>

#include "imaging/web/QVWebImageOperation.h"
#include "platform/base/NoDestructor.h"

// The selector set is built once, on the first call. NoDestructor keeps it from ever being
// destroyed, so a call that arrives during exit still reads a live set.
bool QVWebImageWeakProxy::respondsTo(std::string_view selector) const {
    // Asked on the network thread, which may still run while the process exits.
    static const kx::NoDestructor<std::set<std::string_view>> answered(std::set<std::string_view>{
        "connection:willSendRequestForAuthenticationChallenge:",
        "connectionShouldUseCredentialStorage:",
        "connection:willCacheResponse:",
        "connection:didReceiveResponse:",
        "connection:didReceiveData:",
        "connectionDidFinishLoading:",
        "connection:didFailWithError:",
    });
    // Expiry is checked first, so an expired target answers false for every selector, including
    // the listed ones.
    return !target_.expired() && answered->contains(selector);
}

void QVWebImageWeakProxy::connection_willSendRequestForAuthenticationChallenge(
    const std::shared_ptr<ns::URLConnection>& connection,
    const std::shared_ptr<ns::URLAuthenticationChallenge>& challenge) {
    if (auto target = target_.lock()) {
        target->connection_willSendRequestForAuthenticationChallenge(challenge);
    } else {
        connection->cancel();
    }
}

bool QVWebImageWeakProxy::connectionShouldUseCredentialStorage(const std::shared_ptr<ns::URLConnection>&) {
    // Locking once holds the operation alive while its flag is read. With the operation gone, the
    // answer is false and stored credentials are not used.
    auto target = target_.lock();
    return target && target->shouldUseCredentialStorage;
}

std::shared_ptr<ns::CachedURLResponse> QVWebImageWeakProxy::connection_willCacheResponse(
    const std::shared_ptr<ns::URLConnection>&, const std::shared_ptr<ns::CachedURLResponse>& proposed) {
    auto target = target_.lock();
    // A null return means nothing is cached for a connection whose operation is gone.
    return target ? target->connection_willCacheResponse(proposed) : nullptr;
}

void QVWebImageWeakProxy::connection_didReceiveResponse(const std::shared_ptr<ns::URLConnection>& connection,
                                                        const std::shared_ptr<ns::URLResponse>& response) {
    // Unlike the other forwards, this one hands the connection on to the operation as well.
    if (auto target = target_.lock()) target->connection_didReceiveResponse(connection, response);
}

void QVWebImageWeakProxy::connection_didReceiveData(const std::shared_ptr<ns::URLConnection>&,
                                                    const ns::Data& data) {
    if (auto target = target_.lock()) target->connection_didReceiveData(data);
}

void QVWebImageWeakProxy::connectionDidFinishLoading(const std::shared_ptr<ns::URLConnection>&) {
    if (auto target = target_.lock()) target->connectionDidFinishLoading();
}

void QVWebImageWeakProxy::connection_didFailWithError(const std::shared_ptr<ns::URLConnection>&,
                                                      const ns::Error& error) {
    if (auto target = target_.lock()) target->connection_didFailWithError(error);
}
