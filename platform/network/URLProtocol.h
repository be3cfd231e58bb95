// ns::URLProtocol: the loaders that URL loads pass through. A request goes to the first protocol
// class that can take it: the session's own classes, then the registered ones (the latest first),
// then the built-in http/https, file and data loaders. A protocol reports to its client.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/network/URLAuthentication.h"
#include "platform/network/URLCache.h"
#include "platform/network/URLRequest.h"
#include "platform/network/URLResponse.h"

namespace ns {

class URLProtocol;
class URLSessionTask;

// What a protocol tells the load it serves. Calls may come from any thread, one at a time per
// protocol; calls of a protocol that was stopped are ignored.
class URLProtocolClient {
public:
    virtual ~URLProtocolClient() = default;
    virtual void URLProtocol_wasRedirectedToRequest_redirectResponse(
        URLProtocol& protocol, const URLRequest& request, std::shared_ptr<URLResponse> redirectResponse) = 0;
    virtual void URLProtocol_cachedResponseIsValid(URLProtocol& protocol,
                                                   std::shared_ptr<CachedURLResponse> cachedResponse) = 0;
    virtual void URLProtocol_didReceiveResponse_cacheStoragePolicy(URLProtocol& protocol,
                                                                   std::shared_ptr<URLResponse> response,
                                                                   URLCacheStoragePolicy policy) = 0;
    virtual void URLProtocol_didLoadData(URLProtocol& protocol, const Data& data) = 0;
    virtual void URLProtocolDidFinishLoading(URLProtocol& protocol) = 0;
    virtual void URLProtocol_didFailWithError(URLProtocol& protocol, const Error& error) = 0;
    virtual void URLProtocol_didReceiveAuthenticationChallenge(
        URLProtocol& protocol, std::shared_ptr<URLAuthenticationChallenge> challenge) = 0;
    virtual void URLProtocol_didCancelAuthenticationChallenge(
        URLProtocol& protocol, std::shared_ptr<URLAuthenticationChallenge> challenge) = 0;
};

class URLProtocol : public std::enable_shared_from_this<URLProtocol> {
public:
    URLProtocol(URLRequest request, std::shared_ptr<CachedURLResponse> cachedResponse,
                std::shared_ptr<URLProtocolClient> client)
        : request_(std::move(request)), cached_(std::move(cachedResponse)), client_(std::move(client)) {}
    virtual ~URLProtocol() = default;

    // Both run on the loading system's protocol thread, which runs its own run loop.
    virtual void startLoading() = 0;
    virtual void stopLoading() = 0;

    const URLRequest& request() const { return request_; }
    const std::shared_ptr<CachedURLResponse>& cachedResponse() const { return cached_; }
    const std::shared_ptr<URLProtocolClient>& client() const { return client_; }
    // The session task being loaded; empty for connections.
    std::shared_ptr<URLSessionTask> task() const { return task_.lock(); }
    void setTask(std::weak_ptr<URLSessionTask> task) { task_ = std::move(task); }

    // Request properties for protocols (they travel with copies of the request).
    static Value propertyForKey(const std::string& key, const URLRequest& request);
    static void setProperty(Value value, const std::string& key, URLRequest& request);
    static void removePropertyForKey(const std::string& key, URLRequest& request);

private:
    URLRequest request_;
    std::shared_ptr<CachedURLResponse> cached_;
    std::shared_ptr<URLProtocolClient> client_;
    std::weak_ptr<URLSessionTask> task_;
};

// A protocol class: the class-side operations of a protocol.
struct URLProtocolClass {
    std::string name;
    std::function<bool(const URLRequest&)> canInitWithRequest;
    // Empty: the request unchanged.
    std::function<URLRequest(const URLRequest&)> canonicalRequestForRequest;
    std::function<std::shared_ptr<URLProtocol>(const URLRequest&, std::shared_ptr<CachedURLResponse>,
                                               std::shared_ptr<URLProtocolClient>)>
        create;

    // The class of a URLProtocol subclass P with `static bool canInitWithRequest(const URLRequest&)`,
    // optionally `static URLRequest canonicalRequestForRequest(const URLRequest&)`, and P's
    // (request, cachedResponse, client) constructor.
    template <class P>
    static URLProtocolClass of(std::string name) {
        URLProtocolClass c;
        c.name = std::move(name);
        c.canInitWithRequest = [](const URLRequest& r) { return P::canInitWithRequest(r); };
        if constexpr (requires(const URLRequest& r) { P::canonicalRequestForRequest(r); })
            c.canonicalRequestForRequest = [](const URLRequest& r) {
                return P::canonicalRequestForRequest(r);
            };
        c.create = [](const URLRequest& r, std::shared_ptr<CachedURLResponse> cached,
                      std::shared_ptr<URLProtocolClient> client) {
            return std::make_shared<P>(r, std::move(cached), std::move(client));
        };
        return c;
    }
};

namespace URLProtocolRegistry {
// registerClass: answers false for a class without a name or operations, or a name already used.
bool registerClass(URLProtocolClass protocolClass);
void unregisterClass(const std::string& name);
// The class that takes the request: `first` (a session's classes) in order, then the registered
// ones (latest first), then the built-in ones; none for a request no class takes.
std::optional<URLProtocolClass> classForRequest(const URLRequest& request,
                                                const std::vector<URLProtocolClass>& first = {});
}  // namespace URLProtocolRegistry

}  // namespace ns
