// The loading machinery shared by session tasks and connections (internal to the network layer):
// one logical load across redirects and retries, the protocol it runs, its events delivered in
// order on the consumer's serial context, cache lookups and storage.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "platform/network/HTTPCookie.h"
#include "platform/network/URLProtocol.h"
#include "platform/runloop/Lock.h"

namespace ns {
class InputStream;
}

namespace ns::detail {

class TransferPool;

// Seconds on a steady clock, for time-outs that the wall clock must not move.
double monotonicNow();

// What a load takes from its session (or the process defaults, for connections).
struct LoadSettings {
    std::shared_ptr<HTTPCookieStorage> cookieStorage;
    bool shouldSetCookies = true;
    std::shared_ptr<URLCache> cache;
    HTTPHeaderFields additionalHeaders;
    double requestTimeout = 60;                         // idle seconds, for requests that set none
    double resourceTimeout = 7 * 86400;                 // whole load
    std::optional<std::int64_t> maximumResponseLength;  // for requests that set none
    std::shared_ptr<TransferPool> pool;
    std::vector<URLProtocolClass> protocolClasses;
    std::weak_ptr<URLSessionTask> task;
    long challengeCancelCode = -999;  // the error of a cancelled authentication challenge
    bool allowsCellularAccess = true;
};

// The side that consumes a load's events. Every call but deliver() arrives on the consumer's serial
// context, in order.
class LoadConsumer {
public:
    virtual ~LoadConsumer() = default;
    // Runs work later on the consumer's serial context (a delegate queue, a run loop...); never
    // before returning, as the load may be amid its own bookkeeping while it asks.
    virtual void deliver(std::function<void()> work) = 0;
    // decide(request) follows the redirect with that request; decide(nullopt) keeps the redirect
    // response as the answer.
    virtual void loadWillRedirect(const URLRequest& request, const std::shared_ptr<URLResponse>& response,
                                  std::function<void(std::optional<URLRequest>)> decide) = 0;
    virtual void loadNeedsNewBodyStream(std::function<void(std::shared_ptr<InputStream>)> decide) = 0;
    // Answer through the challenge's sender, once.
    virtual void loadDidReceiveChallenge(const std::shared_ptr<URLAuthenticationChallenge>& challenge) = 0;
    // Call proceed() to go on receiving; cancel the load to stop.
    virtual void loadDidReceiveResponse(const std::shared_ptr<URLResponse>& response,
                                        std::function<void()> proceed) = 0;
    virtual void loadDidReceiveData(const Data& data) = 0;
    virtual void loadDidSendBodyData(std::int64_t bytesSent, std::int64_t totalBytesSent,
                                     std::int64_t totalBytesExpectedToSend) = 0;
    virtual void loadWillCacheResponse(const std::shared_ptr<CachedURLResponse>& proposed,
                                       std::function<void(std::shared_ptr<CachedURLResponse>)> decide) = 0;
    virtual void loadDidFinish() = 0;
    virtual void loadDidFail(const Error& error) = 0;
};

class URLLoad : public URLProtocolClient, public std::enable_shared_from_this<URLLoad> {
public:
    static std::shared_ptr<URLLoad> create(URLRequest request, LoadSettings settings,
                                           std::weak_ptr<LoadConsumer> consumer);
    ~URLLoad() override;

    void start();
    // Ends the load with NSURLErrorCancelled (or `error`), delivered in order after what was
    // already delivered.
    void cancel();
    void failWith(const Error& error);
    // While suspended no event is delivered and protocols that honour flow control pause.
    void suspend();
    void resume();

    URLRequest currentRequest() const;
    const LoadSettings& settings() const { return settings_; }
    // When the whole load must have ended, in monotonicNow() seconds (set by start()).
    double deadline() const { return deadline_.load(); }
    bool isCancelled() const;

    // For protocols loading on their own threads: blocks while the consumer lags too far behind
    // or the load is suspended; false once the load was cancelled.
    bool waitForCapacity();
    // For protocols that read in passes: events reported between hold and release reach the
    // consumer together, in one delivery at the release, instead of one hop each. A challenge, a
    // wait for capacity, a large body or the end of the load releases at once.
    void holdDeliveries() KX_EXCLUDES(lock_);
    void releaseDeliveries() KX_EXCLUDES(lock_);
    // For protocols that must send the body again: asks the consumer for a new body stream and
    // waits for it (null when none is given or the load ends).
    std::shared_ptr<InputStream> obtainNewBodyStream();
    // At process exit: the two waits above return as on a cancel, and nothing more is delivered
    // for them.
    void releaseProtocolWaits();
    // Upload progress from protocols that send bodies.
    void reportSentBodyData(URLProtocol& protocol, std::int64_t bytesSent, std::int64_t totalBytesSent,
                            std::int64_t totalBytesExpectedToSend);

    // URLProtocolClient
    void URLProtocol_wasRedirectedToRequest_redirectResponse(
        URLProtocol& protocol, const URLRequest& request,
        std::shared_ptr<URLResponse> redirectResponse) override;
    void URLProtocol_cachedResponseIsValid(URLProtocol& protocol,
                                           std::shared_ptr<CachedURLResponse> cachedResponse) override;
    void URLProtocol_didReceiveResponse_cacheStoragePolicy(URLProtocol& protocol,
                                                           std::shared_ptr<URLResponse> response,
                                                           URLCacheStoragePolicy policy) override;
    void URLProtocol_didLoadData(URLProtocol& protocol, const Data& data) override;
    void URLProtocolDidFinishLoading(URLProtocol& protocol) override;
    void URLProtocol_didFailWithError(URLProtocol& protocol, const Error& error) override;
    void URLProtocol_didReceiveAuthenticationChallenge(
        URLProtocol& protocol, std::shared_ptr<URLAuthenticationChallenge> challenge) override;
    void URLProtocol_didCancelAuthenticationChallenge(
        URLProtocol& protocol, std::shared_ptr<URLAuthenticationChallenge> challenge) override;

    // A redirect whose body the protocol kept, delivered as the answer when the consumer refuses
    // to follow.
    void redirectWithBody(URLProtocol& protocol, const URLRequest& request,
                          std::shared_ptr<URLResponse> response, Data body);

private:
    struct Redirect {
        URLRequest request;
        std::shared_ptr<URLResponse> response;
        Data body;
    };
    struct Response {
        std::shared_ptr<URLResponse> response;
        URLCacheStoragePolicy policy;
        bool fromCache;
    };
    struct Sent {
        std::int64_t bytes, total, expected;
    };
    struct Finished {};
    struct Failed {
        Error error;
    };
    struct Challenge {
        std::shared_ptr<URLAuthenticationChallenge> challenge;
    };
    using Event = std::variant<Redirect, Response, Data, Sent, Finished, Failed, Challenge>;

    URLLoad(URLRequest request, LoadSettings settings, std::weak_ptr<LoadConsumer> consumer);
    // A pump asked for under the load's lock, handed to the consumer when this goes: declared before
    // the lock's holder, after the lock was released, so that the thread that runs the pump does
    // not wake only to wait for the lock.
    class PumpDelivery {
    public:
        explicit PumpDelivery(URLLoad& load) : load_(load) {}
        ~PumpDelivery();
        PumpDelivery(const PumpDelivery&) = delete;
        PumpDelivery& operator=(const PumpDelivery&) = delete;

    private:
        friend class URLLoad;
        URLLoad& load_;
        std::shared_ptr<LoadConsumer> consumer_;
    };

    bool accept(URLProtocol& protocol) KX_REQUIRES(lock_);  // calls from the current protocol only
    void push(Event event, URLProtocol* from) KX_EXCLUDES(lock_);
    void schedulePumpLocked(PumpDelivery& delivery) KX_REQUIRES(lock_);
    void pump() KX_EXCLUDES(lock_);
    void handle(Event& event) KX_EXCLUDES(lock_);
    void handleRedirect(Redirect& redirect) KX_EXCLUDES(lock_);
    void startProtocol(URLRequest request) KX_EXCLUDES(lock_);
    void stopProtocolLocked() KX_REQUIRES(lock_);
    void decided(std::uint64_t serial) KX_EXCLUDES(lock_);
    void finishCaching(std::function<void()> then);

    friend class LoadChallengeSender;

    mutable Lock lock_;
    std::condition_variable_any capacity_;
    const URLRequest original_;
    URLRequest current_ KX_GUARDED_BY(lock_);
    LoadSettings settings_;
    std::weak_ptr<LoadConsumer> consumer_;
    std::shared_ptr<URLProtocol> protocol_ KX_GUARDED_BY(lock_);
    std::deque<Event> events_ KX_GUARDED_BY(lock_);
    bool pumpScheduled_ KX_GUARDED_BY(lock_) = false;
    bool holding_ KX_GUARDED_BY(lock_) = false;  // see holdDeliveries
    bool waiting_ KX_GUARDED_BY(lock_) = false;
    // Answers to decisions made before this serial are stale.
    std::uint64_t serial_ KX_GUARDED_BY(lock_) = 0;
    bool suspended_ KX_GUARDED_BY(lock_) = false;
    bool cancelled_ KX_GUARDED_BY(lock_) = false;
    bool released_ KX_GUARDED_BY(lock_) = false;  // see releaseProtocolWaits
    // Tells the load observers (LoadObserver.h) of the load's end, when they heard of its start.
    void notifyEnded(const std::optional<Error>& error) KX_EXCLUDES(lock_);
    std::uint64_t observed_ = 0;  // the load's number for the observers; set at the start, 0 when unheard
    long observedStatus_ KX_GUARDED_BY(lock_) = 0;
    bool ended_ KX_GUARDED_BY(lock_) = false;     // the final event was queued
    bool finished_ KX_GUARDED_BY(lock_) = false;  // the final event was delivered
    std::size_t buffered_ KX_GUARDED_BY(lock_) = 0;
    int redirects_ = 0;
    std::atomic<double> deadline_{0};
    // Caching of the answer being received.
    bool caching_ = false;
    std::shared_ptr<URLResponse> cachingResponse_;
    URLCacheStoragePolicy cachingPolicy_ = URLCacheStoragePolicy::NotAllowed;
    Data cachingData_;
    // A body stream asked for by a protocol thread.
    bool streamWanted_ KX_GUARDED_BY(lock_) = false;
    bool streamAnswered_ KX_GUARDED_BY(lock_) = false;
    std::shared_ptr<InputStream> newStream_ KX_GUARDED_BY(lock_);
};

// The loading system's protocol thread: protocols start and stop there.
void performOnProtocolThread(std::function<void()> work);

// Whether the network is forced down (reachability's fake state); loads then fail with
// NSURLErrorNotConnectedToInternet.
bool networkIsOffline();

}  // namespace ns::detail
