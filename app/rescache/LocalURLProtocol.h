// LocalURLProtocol: a URL protocol that answers the web view's http and https requests for the
// game's files from the web-resource cache, filling it on first use, and sends everything else on
// to the network. Nothing registers it, so the game runs without it; registering its class
// (URLProtocolClass::of<LocalURLProtocol>) turns it on.
#pragma once

#include <memory>

#include "platform/base/Mutex.h"
#include "platform/dispatch/Queue.h"
#include "platform/network/URLProtocol.h"
#include "platform/network/URLSession.h"

class LocalURLProtocol : public ns::URLProtocol {
public:
    // Marks a request that the protocol itself sends on to the network.
    static constexpr const char* kHandledKey = "URLProtocolHandledKey";

    LocalURLProtocol(ns::URLRequest request, std::shared_ptr<ns::CachedURLResponse> cachedResponse,
                     std::shared_ptr<ns::URLProtocolClient> client);

    static bool canInitWithRequest(const ns::URLRequest& request);
    static ns::URLRequest canonicalRequestForRequest(const ns::URLRequest& request) { return request; }
    static ns::URLProtocolClass protocolClass();

    void startLoading() override;
    void stopLoading() override;

private:
    class Forwarder;
    void answerFromCacheOrNetwork(const ns::URLRequest& marked);

    std::shared_ptr<dispatch::Queue> queue_;
    ns::Lock mutex_;  // the task is made on the queue and cancelled from the loading thread
    bool stopped_ KX_GUARDED_BY(mutex_) = false;
    std::shared_ptr<ns::URLSessionDataTask> task_ KX_GUARDED_BY(mutex_);
};
