/*
 * Answers the web view's http and https requests from the web-resource cache, or else sends them
 * on to the network. canInitWithRequest accepts only unmarked http(s) requests. startLoading marks
 * a copy of the request and hands the work to a concurrent queue, where answerFromCacheOrNetwork
 * either replays the cached answer to the client or starts a session task whose Forwarder passes
 * the events on. stopLoading can run on another thread at any time, so stopped_ and task_ are
 * shared under mutex_.
 */
#include "app/rescache/LocalURLProtocol.h"

#include <algorithm>

#include "app/rescache/DownloadEncrypt.h"
#include "platform/storage/Bundle.h"

// Passes a forwarded request's events to the protocol's client. The session holds it, not the
// protocol, so no cycle keeps either alive.
class LocalURLProtocol::Forwarder : public ns::URLSessionDataDelegate {
public:
    // The weak reference means events that arrive after the protocol is released are dropped
    // rather than keeping it alive.
    explicit Forwarder(std::weak_ptr<ns::URLProtocol> protocol) : protocol_(std::move(protocol)) {}

    void URLSession_dataTask_didReceiveResponse_completionHandler(
        const std::shared_ptr<ns::URLSession>&, const std::shared_ptr<ns::URLSessionDataTask>&,
        const std::shared_ptr<ns::URLResponse>& response,
        std::function<void(ns::URLSessionResponseDisposition)> completionHandler) override {
        if (auto protocol = protocol_.lock())
            protocol->client()->URLProtocol_didReceiveResponse_cacheStoragePolicy(
                *protocol, response, ns::URLCacheStoragePolicy::Allowed);
        // This is called even when the protocol is gone, so the session can carry on with the
        // task.
        completionHandler(ns::URLSessionResponseDisposition::Allow);
    }
    void URLSession_dataTask_didReceiveData(const std::shared_ptr<ns::URLSession>&,
                                            const std::shared_ptr<ns::URLSessionDataTask>&,
                                            const ns::Data& data) override {
        if (auto protocol = protocol_.lock()) protocol->client()->URLProtocol_didLoadData(*protocol, data);
    }
    void URLSession_task_didCompleteWithError(const std::shared_ptr<ns::URLSession>&,
                                              const std::shared_ptr<ns::URLSessionTask>&,
                                              const std::optional<ns::Error>& error) override {
        auto protocol = protocol_.lock();
        // With the protocol released, the outcome is reported to no one.
        if (!protocol) return;
        if (error) {
            protocol->client()->URLProtocol_didFailWithError(*protocol, *error);
        } else {
            protocol->client()->URLProtocolDidFinishLoading(*protocol);
        }
    }

private:
    std::weak_ptr<ns::URLProtocol> protocol_;
};

LocalURLProtocol::LocalURLProtocol(ns::URLRequest request,
                                   std::shared_ptr<ns::CachedURLResponse> cachedResponse,
                                   std::shared_ptr<ns::URLProtocolClient> client)
    : ns::URLProtocol(std::move(request), std::move(cachedResponse), std::move(client)) {}

bool LocalURLProtocol::canInitWithRequest(const ns::URLRequest& request) {
    // The scheme test ignores case, so "HTTPS" lowers to "https" and is accepted.
    if (!request.URL()) return false;
    std::string scheme = request.URL()->scheme();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (scheme != "http" && scheme != "https") return false;
    // A request marked by startLoading is refused, so the forwarded copy goes to the network
    // instead of coming back here.
    return !propertyForKey(kHandledKey, request).boolValue();
}

ns::URLProtocolClass LocalURLProtocol::protocolClass() {
    return ns::URLProtocolClass::of<LocalURLProtocol>("LocalURLProtocol");
}

void LocalURLProtocol::startLoading() {
    // Only the copy is marked; request() itself stays unmarked and is still used for the cache
    // lookup.
    ns::URLRequest marked = request();
    setProperty(true, kHandledKey, marked);
    // The queue is made on first use and kept for this instance; its label falls back to an empty
    // string when the bundle has no identifier.
    if (!queue_) {
        queue_ = dispatch::Queue::create(ns::Bundle::main()->bundleIdentifier().value_or(""),
                                         dispatch::Queue::Attribute::Concurrent);
    }
    // A protocol that is released before the block runs is not revived; the block then does
    // nothing.
    std::weak_ptr<ns::URLProtocol> weak = weak_from_this();
    queue_->async([weak, marked] {
        auto self = std::static_pointer_cast<LocalURLProtocol>(weak.lock());
        if (self) self->answerFromCacheOrNetwork(marked);
    });
}

void LocalURLProtocol::answerFromCacheOrNetwork(const ns::URLRequest& marked) {
    const std::shared_ptr<ns::URLProtocolClient>& to = client();
    // A cached answer carrying an error fails the load. Otherwise the client gets the response,
    // then the data, then the finish, in that order.
    if (std::shared_ptr<Response> answer = DownloadEncrypt::getLocalResponse(*request().URL())) {
        if (answer->error) {
            to->URLProtocol_didFailWithError(*this, *answer->error);
            return;
        }
        to->URLProtocol_didReceiveResponse_cacheStoragePolicy(*this, answer->response,
                                                              ns::URLCacheStoragePolicy::Allowed);
        to->URLProtocol_didLoadData(*this, answer->data);
        to->URLProtocolDidFinishLoading(*this);
        return;
    }
    std::shared_ptr<ns::URLSession> session =
        ns::URLSession::sessionWithConfiguration(ns::URLSessionConfiguration::defaultSessionConfiguration(),
                                                 std::make_shared<Forwarder>(weak_from_this()), nullptr);
    {
        // The check and the task's creation share the lock with stopLoading. A stop that came
        // first means no task is made; a later stop finds task_ and cancels it.
        ns::Locker lock(mutex_);
        if (!stopped_) {
            task_ = session->dataTaskWithRequest(marked);
            task_->resume();
        }
    }
    // The session is invalidated once its task ends, or at once when no task was made.
    session->finishTasksAndInvalidate();
}

void LocalURLProtocol::stopLoading() {
    ns::Locker lock(mutex_);
    stopped_ = true;
    // Without a task there is nothing to cancel; the stopped_ flag alone keeps
    // answerFromCacheOrNetwork from starting one.
    if (task_) task_->cancel();
}
