/*
 * Drives one load from its request to its end. It picks a protocol class, serves the answer from
 * the cache or consults the cache, and starts the protocol. It then turns the protocol's callbacks
 * into a queue of events that are handed to the consumer in order, on the consumer's own context.
 * Callbacks append events under the lock, and a PumpDelivery declared before the Locker posts one
 * pump pass from its destructor, after the lock is already released. A pump stops while an answer
 * to a redirect, response or challenge is awaited. A serial number voids answers that are still
 * outstanding.
 */
#include "platform/network/internal/URLLoad.h"

#include <atomic>

#include "platform/base/NoDestructor.h"
#include "platform/foundation/Log.h"
#include "platform/network/LoadObserver.h"
#include "platform/network/URLError.h"
#include "platform/network/internal/HTTPTransport.h"
#include "platform/runloop/Thread.h"

namespace ns::detail {

namespace {

constexpr std::size_t kMaxBuffered = 4 * 1024 * 1024;  // undelivered bytes before a protocol waits
constexpr std::size_t kMaxHeld = 64 * 1024;            // held bytes before a hold lets go
// The seventeenth redirect of a load fails it with too many redirects.
constexpr int kMaxRedirects = 16;
// A response body larger than this is delivered but is not offered to the cache.
constexpr std::size_t kMaxCachedBody = 64 * 1024 * 1024;

// One thread for the whole process, created and started on first use; NoDestructor keeps it alive
// until the process exits.
std::shared_ptr<Thread> protocolThread() {
    static const kx::NoDestructor<std::shared_ptr<Thread>> thread([] {
        auto t = Thread::create();
        t->setName("com.kx.network.protocols");
        t->start();
        return t;
    }());
    return *thread;
}

// Only responses with these HTTP statuses are collected for the cache. Responses that are not HTTP
// skip this check.
bool cacheableStatus(long status) {
    switch (status) {
        case 200:
        case 203:
        case 204:
        case 300:
        case 301:
        case 404:
        case 410:
            return true;
        default:
            return false;
    }
}

}  // namespace

void performOnProtocolThread(std::function<void()> work) {
    protocolThread()->perform(std::move(work));
}

// The sender the consumer answers through: it passes the answer to the protocol's own sender and
// lets the load deliver its next events.
class LoadChallengeSender : public URLAuthenticationChallengeSender {
public:
    // The serial ties an answer to the challenge it was made for. Once the load has failed or the
    // challenge has been withdrawn, the serial has moved on and the answer no longer releases any
    // wait.
    LoadChallengeSender(std::weak_ptr<URLLoad> load, std::shared_ptr<URLAuthenticationChallenge> inner,
                        std::uint64_t serial)
        : load_(std::move(load)), inner_(std::move(inner)), serial_(serial) {}

    bool respondsTo(std::string_view selector) const override {
        // With no inner sender it claims every selector; an answer then only releases the load's
        // wait.
        return !inner_->sender() || inner_->sender()->respondsTo(selector);
    }
    void useCredential(const std::shared_ptr<URLCredential>& credential,
                       const URLAuthenticationChallenge&) override {
        answer([&](auto& s) { s.useCredential(credential, *inner_); });
    }
    void continueWithoutCredentialForAuthenticationChallenge(const URLAuthenticationChallenge&) override {
        answer([&](auto& s) { s.continueWithoutCredentialForAuthenticationChallenge(*inner_); });
    }
    void cancelAuthenticationChallenge(const URLAuthenticationChallenge&) override {
        answer([&](auto& s) { s.cancelAuthenticationChallenge(*inner_); });
    }
    void performDefaultHandlingForAuthenticationChallenge(const URLAuthenticationChallenge&) override {
        answer([&](auto& s) { s.performDefaultHandlingForAuthenticationChallenge(*inner_); });
    }
    void rejectProtectionSpaceAndContinueWithChallenge(const URLAuthenticationChallenge&) override {
        answer([&](auto& s) { s.rejectProtectionSpaceAndContinueWithChallenge(*inner_); });
    }

private:
    template <class F>
    void answer(F f) {
        // Only the first answer, whatever its kind, is acted on; later answers do nothing.
        if (answered_.exchange(true)) return;
        if (inner_->sender()) f(*inner_->sender());
        // Holds the load only weakly, so a sender kept by the consumer does not keep an ended load
        // alive.
        if (auto load = load_.lock()) load->decided(serial_);
    }
    std::weak_ptr<URLLoad> load_;
    std::shared_ptr<URLAuthenticationChallenge> inner_;
    std::uint64_t serial_;
    std::atomic<bool> answered_{false};
};

// Loads must be owned by a shared_ptr, because start, the event paths and the callbacks use
// shared_from_this and weak_from_this.
std::shared_ptr<URLLoad> URLLoad::create(URLRequest request, LoadSettings settings,
                                         std::weak_ptr<LoadConsumer> consumer) {
    return std::shared_ptr<URLLoad>(
        new URLLoad(std::move(request), std::move(settings), std::move(consumer)));
}

// original_ keeps the request as created; handleRedirect compares its body stream against the
// chosen request's stream.
URLLoad::URLLoad(URLRequest request, LoadSettings settings, std::weak_ptr<LoadConsumer> consumer)
    : original_(request),
      current_(std::move(request)),
      settings_(std::move(settings)),
      consumer_(std::move(consumer)) {}

URLLoad::~URLLoad() = default;

URLRequest URLLoad::currentRequest() const {
    Locker locker(lock_);
    return current_;
}

// Also true while a redirect awaits the consumer's decision, since redirectWithBody sets ended_
// until the decision arrives.
bool URLLoad::isCancelled() const {
    Locker locker(lock_);
    return cancelled_ || ended_;
}

// The deadline takes the request's own resource timeout if it has one, else the settings default.
// It is set before the URL is checked.
void URLLoad::start() {
    URLRequest request = currentRequest();
    deadline_ = monotonicNow() + request.resourceTimeoutInterval().value_or(settings_.resourceTimeout);
    if (loadObserved()) {
        static std::atomic<std::uint64_t> loads{0};
        // Observation ids count up from 1 across the process. Leaving observed_ at zero makes
        // notifyEnded report nothing.
        observed_ = ++loads;
        notifyLoadObservers(loadEvent(LoadEvent::Kind::Started, observed_, request.HTTPMethod(),
                                      request.URL() ? request.URL()->absoluteString() : std::string()));
    }
    if (!request.URL()) {
        failWith(URLError(URLErrorUnsupportedURL, nullptr));
        return;
    }
    startProtocol(std::move(request));
}

void URLLoad::startProtocol(URLRequest request) {
    // No class matches the request, so it fails as an unsupported URL.
    auto cls = URLProtocolRegistry::classForRequest(request, settings_.protocolClasses);
    if (!cls) {
        failWith(URLError(URLErrorUnsupportedURL, request.URL() ? &*request.URL() : nullptr));
        return;
    }
    // Applied before the cache lookup, so the cache is asked with the canonical form of the
    // request.
    if (cls->canonicalRequestForRequest) request = cls->canonicalRequestForRequest(request);

    // What the cache holds for a GET, by the request's cache policy.
    std::shared_ptr<CachedURLResponse> cached;
    auto policy = request.cachePolicy();
    bool reload = policy == URLRequestCachePolicy::ReloadIgnoringLocalCacheData ||
                  policy == URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData;
    // The cache is read only for GETs, only when a cache is set, and never under either reload
    // policy.
    if (settings_.cache && !reload && request.HTTPMethod() == "GET")
        cached = settings_.cache->cachedResponseForRequest(request);
    // This fires for any method without a cached answer, since non-GET requests never look in the
    // cache.
    if (policy == URLRequestCachePolicy::ReturnCacheDataDontLoad && !cached) {
        failWith(URLError(URLErrorResourceUnavailable, &*request.URL()));
        return;
    }

    std::shared_ptr<URLProtocol> protocol;
    // Under the other policies a cached response is not served here. It is handed to the protocol
    // instead, which may confirm it through URLProtocol_cachedResponseIsValid.
    bool serveCached = cached && (policy == URLRequestCachePolicy::ReturnCacheDataElseLoad ||
                                  policy == URLRequestCachePolicy::ReturnCacheDataDontLoad);
    {
        PumpDelivery delivery(*this);
        Locker locker(lock_);
        // A cancel, or an end reached meanwhile, wins over starting.
        if (cancelled_ || ended_) return;
        current_ = request;
        // Stops the protocol of the previous leg after a redirect; on the first leg there is none.
        stopProtocolLocked();
        if (serveCached) {
            // The cached answer is queued as three events. NotAllowed together with fromCache
            // keeps it from being stored again. Its bytes are not added to buffered_.
            events_.push_back(Response{cached->response(), URLCacheStoragePolicy::NotAllowed, true});
            events_.push_back(cached->data());
            events_.push_back(Finished{});
            ended_ = true;
            schedulePumpLocked(delivery);
            return;
        }
        protocol = cls->create(request, cached, shared_from_this());
        // A class that makes no protocol ends the load as an unsupported URL, delivered through
        // the queue like any other end.
        if (!protocol) {
            events_.push_back(Failed{URLError(URLErrorUnsupportedURL, &*request.URL())});
            ended_ = true;
            schedulePumpLocked(delivery);
            return;
        }
        protocol->setTask(settings_.task);
        protocol_ = protocol;
    }
    // Started outside the lock. Protocols that may start on any thread start right here; the
    // others start on the protocol thread.
    if (startsOnAnyThread(*protocol))
        protocol->startLoading();
    else
        performOnProtocolThread([protocol] { protocol->startLoading(); });
}

// The protocol is detached first, so any callback it makes later fails accept and is dropped.
// stopLoading always runs on the protocol thread.
void URLLoad::stopProtocolLocked() {
    if (!protocol_) return;
    auto protocol = std::move(protocol_);
    protocol_.reset();
    performOnProtocolThread([protocol] { protocol->stopLoading(); });
}

void URLLoad::cancel() {
    Error error;
    {
        Locker locker(lock_);
        // Built under the lock because redirects replace current_; the error names the URL of the
        // current leg.
        error = URLError(URLErrorCancelled, current_.URL() ? &*current_.URL() : nullptr);
    }
    failWith(error);
}

void URLLoad::failWith(const Error& error) {
    {
        PumpDelivery delivery(*this);
        Locker locker(lock_);
        // Ignored once the end has been delivered or a failure is already under way. A load that
        // has queued Finished but not yet delivered it still fails, and that Finished is
        // discarded.
        if (finished_ || cancelled_) return;
        cancelled_ = true;
        ended_ = true;
        suspended_ = false;  // the end is delivered even to a suspended load
        ++serial_;           // answers still outstanding no longer count
        waiting_ = false;
        holding_ = false;
        stopProtocolLocked();
        // Every undelivered event is dropped, so the failure is the only event the consumer still
        // gets.
        events_.clear();
        events_.push_back(Failed{error});
        // Wakes obtainNewBodyStream, which then answers null because the load is cancelled.
        streamAnswered_ = true;
        schedulePumpLocked(delivery);
    }
    // Notified after the lock is released, waking protocol threads blocked in waitForCapacity or
    // obtainNewBodyStream.
    capacity_.notify_all();
}

// Takes effect at the next event the pump would hand over; nothing already delivered is undone.
void URLLoad::suspend() {
    Locker locker(lock_);
    suspended_ = true;
}

void URLLoad::resume() {
    {
        PumpDelivery delivery(*this);
        Locker locker(lock_);
        suspended_ = false;
        schedulePumpLocked(delivery);
    }
    capacity_.notify_all();
}

// Called on a protocol's thread before it reads more. It blocks while the load is suspended or 4
// MiB or more is still undelivered. It answers false when the protocol should stop because the
// load was cancelled or the waits were released.
bool URLLoad::waitForCapacity() {
    {
        PumpDelivery delivery(*this);
        Locker locker(lock_);
        if (holding_ && (suspended_ || buffered_ >= kMaxBuffered)) {
            // What is held must reach the consumer for the wait to end.
            holding_ = false;
            schedulePumpLocked(delivery);
        }
    }
    Locker locker(lock_);
    while (!cancelled_ && !released_ && (suspended_ || buffered_ >= kMaxBuffered)) capacity_.wait(locker);
    return !cancelled_ && !released_;
}

void URLLoad::holdDeliveries() {
    Locker locker(lock_);
    // Does nothing once the load has ended, so an end is never held.
    holding_ = !ended_;
}

void URLLoad::releaseDeliveries() {
    PumpDelivery delivery(*this);
    Locker locker(lock_);
    if (!std::exchange(holding_, false)) return;
    schedulePumpLocked(delivery);
}

// Sets released_ for good, so this and every later capacity or stream wait returns at once.
void URLLoad::releaseProtocolWaits() {
    {
        Locker locker(lock_);
        released_ = true;
    }
    capacity_.notify_all();
}

// Blocks the protocol's thread until the consumer answers on its own context, or until the load is
// cancelled or released. In those cases, and when the consumer is gone, the answer is null.
std::shared_ptr<InputStream> URLLoad::obtainNewBodyStream() {
    auto consumer = consumer_.lock();
    if (!consumer) return nullptr;
    {
        Locker locker(lock_);
        if (cancelled_) return nullptr;
        streamWanted_ = true;
        streamAnswered_ = false;
        newStream_.reset();
    }
    std::weak_ptr<URLLoad> weak = weak_from_this();
    // The consumer is captured strongly and the load weakly; an answer that comes after the load
    // is gone is dropped.
    consumer->deliver([weak, consumer] {
        consumer->loadNeedsNewBodyStream([weak](std::shared_ptr<InputStream> stream) {
            if (auto self = weak.lock()) {
                {
                    Locker locker(self->lock_);
                    self->newStream_ = std::move(stream);
                    self->streamAnswered_ = true;
                }
                self->capacity_.notify_all();
            }
        });
    });
    Locker locker(lock_);
    while (!streamAnswered_ && !cancelled_ && !released_) capacity_.wait(locker);
    streamWanted_ = false;
    return cancelled_ || released_ ? nullptr : std::exchange(newStream_, nullptr);
}

// The caller holds the lock. Callbacks from a replaced or stopped protocol, or after the end, fail
// this check.
bool URLLoad::accept(URLProtocol& protocol) {
    return protocol_.get() == &protocol && !ended_;
}

void URLLoad::push(Event event, URLProtocol* from) {
    bool final = std::holds_alternative<Finished>(event) || std::holds_alternative<Failed>(event);
    {
        PumpDelivery delivery(*this);
        Locker locker(lock_);
        if (from && !accept(*from)) return;
        // buffered_ counts every undelivered byte, not only held ones. For example, 40 KiB held
        // plus a 30 KiB chunk makes 70 KiB, which reaches kMaxHeld and lets the hold go.
        if (auto* data = std::get_if<Data>(&event)) buffered_ += data->size();
        // A question waits for its answer, and the end has nothing to wait for: neither is held.
        if (final || std::holds_alternative<Challenge>(event) || buffered_ >= kMaxHeld) holding_ = false;
        events_.push_back(std::move(event));
        if (final) {
            ended_ = true;
            // A final event detaches the protocol, so its later callbacks are refused.
            protocol_.reset();
        }
        schedulePumpLocked(delivery);
    }
}

void URLLoad::schedulePumpLocked(PumpDelivery& delivery) {
    // At most one pass is pending at a time. The post itself happens when the PumpDelivery is
    // destroyed, outside the lock. Once the consumer is gone, nothing is posted.
    if (pumpScheduled_ || holding_ || waiting_ || suspended_ || events_.empty()) return;
    auto consumer = consumer_.lock();
    if (!consumer) return;
    pumpScheduled_ = true;
    delivery.consumer_ = std::move(consumer);
}

URLLoad::PumpDelivery::~PumpDelivery() {
    // The strong capture keeps the load alive until the posted pass has run.
    if (consumer_) consumer_->deliver([self = load_.shared_from_this()] { self->pump(); });
}

void URLLoad::pump() {
    // Only the events queued when this pass began. One that arrives meanwhile gets a pass of its own,
    // behind whatever the consumer posted to the same context while handling the earlier ones (a web
    // view's navigation started from a redirect must not be overtaken by the next redirect).
    PumpDelivery delivery(*this);  // the next pass, asked for when this one ends
    // Example: with three events queued, this pass hands over at most three. If a fourth arrived
    // during handling, the budget reaches zero and a new pass is asked for through the delivery
    // declared above.
    std::size_t budget;
    {
        Locker locker(lock_);
        budget = events_.size();
    }
    for (;; --budget) {
        Event event;
        {
            Locker locker(lock_);
            if (waiting_ || suspended_ || events_.empty() || finished_) {
                pumpScheduled_ = false;
                // After the end has been handed over, anything left in the queue is thrown away.
                if (finished_) events_.clear();
                return;
            }
            if (budget == 0) {
                pumpScheduled_ = false;
                schedulePumpLocked(delivery);
                return;
            }
            event = std::move(events_.front());
            events_.pop_front();
            if (auto* data = std::get_if<Data>(&event)) {
                // Clamped at zero, because a cached body queued by startProtocol was never
                // counted.
                buffered_ -= std::min(buffered_, data->size());
                // Frees a protocol thread blocked in waitForCapacity.
                capacity_.notify_all();
            }
            if (std::holds_alternative<Finished>(event) || std::holds_alternative<Failed>(event))
                finished_ = true;
        }
        // Handled without the lock, since the consumer's calls come back into the load (decided,
        // cancel), and those take the lock.
        handle(event);
    }
}

void URLLoad::decided(std::uint64_t serial) {
    PumpDelivery delivery(*this);
    Locker locker(lock_);
    if (serial != serial_ || !waiting_) return;
    waiting_ = false;
    schedulePumpLocked(delivery);
}

void URLLoad::notifyEnded(const std::optional<Error>& error) {
    if (!observed_) return;
    const URLRequest request = currentRequest();
    long status;
    {
        Locker locker(lock_);
        status = observedStatus_;
    }
    LoadEvent event = loadEvent(LoadEvent::Kind::Ended, observed_, request.HTTPMethod(),
                                request.URL() ? request.URL()->absoluteString() : std::string());
    event.status = status;
    event.error = error;
    notifyLoadObservers(event);
}

void URLLoad::handle(Event& event) {
    auto consumer = consumer_.lock();
    // With the consumer gone, the event is simply dropped.
    if (!consumer) return;
    std::weak_ptr<URLLoad> weak = weak_from_this();
    if (auto* redirect = std::get_if<Redirect>(&event)) {
        handleRedirect(*redirect);
    } else if (auto* response = std::get_if<Response>(&event)) {
        std::uint64_t serial;
        {
            Locker locker(lock_);
            // Each response starts the collection of the cached body over, which matters after a
            // redirect.
            caching_ = false;
            cachingData_.clear();
            auto http = std::dynamic_pointer_cast<HTTPURLResponse>(response->response);
            if (http) observedStatus_ = http->statusCode();
            // Collects for the cache only for a fresh response, with a cache set, a policy that
            // allows storing, a GET and a cacheable status, or a response that is not HTTP.
            if (!response->fromCache && settings_.cache &&
                response->policy != URLCacheStoragePolicy::NotAllowed && current_.HTTPMethod() == "GET" &&
                (!http || cacheableStatus(http->statusCode()))) {
                caching_ = true;
                cachingResponse_ = response->response;
                cachingPolicy_ = response->policy;
            }
            // The pump stops until the consumer calls proceed, which ends the wait through
            // decided.
            waiting_ = true;
            serial = serial_;
        }
        consumer->loadDidReceiveResponse(response->response, [weak, serial] {
            if (auto self = weak.lock()) self->decided(serial);
        });
    } else if (auto* data = std::get_if<Data>(&event)) {
        {
            Locker locker(lock_);
            if (caching_) {
                // Too large: collection is given up for this response. For example, 60 MiB
                // collected plus a 5 MiB chunk makes 65 MiB, which is over 64 MiB.
                if (cachingData_.size() + data->size() > kMaxCachedBody) {
                    caching_ = false;
                    cachingData_.clear();
                } else {
                    cachingData_.insert(cachingData_.end(), data->begin(), data->end());
                }
            }
        }
        // Empty chunks are counted for the cache but not passed to the consumer.
        if (!data->empty()) consumer->loadDidReceiveData(*data);
    } else if (auto* sent = std::get_if<Sent>(&event)) {
        consumer->loadDidSendBodyData(sent->bytes, sent->total, sent->expected);
    } else if (std::holds_alternative<Finished>(event)) {
        notifyEnded(std::nullopt);
        // The consumer's cache decision comes before loadDidFinish, which finishCaching calls only
        // once that decision is made.
        finishCaching([consumer] { consumer->loadDidFinish(); });
    } else if (auto* failed = std::get_if<Failed>(&event)) {
        notifyEnded(failed->error);
        {
            Locker locker(lock_);
            caching_ = false;
            Data().swap(cachingData_);  // a failed answer is never stored: let go of its bytes now
        }
        consumer->loadDidFail(failed->error);
    } else if (auto* challenge = std::get_if<Challenge>(&event)) {
        std::uint64_t serial;
        {
            Locker locker(lock_);
            waiting_ = true;
            serial = serial_;
        }
        // The challenge is rebuilt with the load's own sender, so the consumer's answer reaches
        // the protocol and also ends the wait.
        const auto& inner = challenge->challenge;
        auto sender = std::make_shared<LoadChallengeSender>(weak, inner, serial);
        auto wrapped = std::make_shared<URLAuthenticationChallenge>(
            inner->protectionSpace(), inner->proposedCredential(), inner->previousFailureCount(),
            inner->failureResponse(), inner->error(), sender);
        consumer->loadDidReceiveChallenge(wrapped);
    }
}

// Offers the collected response only if collection lasted to the end. The bytes are moved out, and
// then runs at once when there is nothing to offer or no consumer.
void URLLoad::finishCaching(std::function<void()> then) {
    std::shared_ptr<CachedURLResponse> proposed;
    URLRequest request;
    {
        Locker locker(lock_);
        if (caching_ && cachingResponse_)
            proposed = std::make_shared<CachedURLResponse>(cachingResponse_, std::move(cachingData_),
                                                           Dictionary{}, cachingPolicy_);
        caching_ = false;
        cachingData_.clear();
        request = current_;
    }
    auto consumer = consumer_.lock();
    if (!proposed || !consumer) {
        then();
        return;
    }
    auto cache = settings_.cache;
    consumer->loadWillCacheResponse(proposed,
                                    [cache, request, then](std::shared_ptr<CachedURLResponse> chosen) {
                                        // A null choice stores nothing. What is stored is keyed by
                                        // current_, the request of the last leg after any
                                        // redirects.
                                        if (chosen && cache) cache->storeCachedResponse(chosen, request);
                                        then();
                                    });
}

void URLLoad::handleRedirect(Redirect& redirect) {
    auto consumer = consumer_.lock();
    std::uint64_t serial;
    {
        Locker locker(lock_);
        // The count runs over the whole load. Past the limit, the load is marked ended and
        // finished, so the next pump discards whatever remains queued.
        if (++redirects_ > kMaxRedirects) {
            ended_ = true;
            finished_ = true;
            serial = serial_;
        } else {
            waiting_ = true;
            serial = serial_;
            // Clears the marks left by redirectWithBody, so the next protocol's events are
            // accepted.
            ended_ = false;
            finished_ = false;
        }
    }
    if (redirects_ > kMaxRedirects) {
        consumer->loadDidFail(URLError(URLErrorHTTPTooManyRedirects, &*redirect.request.URL()));
        return;
    }
    std::weak_ptr<URLLoad> weak = weak_from_this();
    auto response = redirect.response;
    // Kept behind a shared pointer so that every copy of the callback shares one body.
    auto body = std::make_shared<Data>(std::move(redirect.body));
    auto originalStream = original_.HTTPBodyStream();
    consumer->loadWillRedirect(
        redirect.request, redirect.response,
        [weak, serial, response, body, originalStream](std::optional<URLRequest> chosen) {
            auto self = weak.lock();
            if (!self) return;
            {
                PumpDelivery delivery(*self);
                Locker locker(self->lock_);
                // A decision that comes after a cancel or failure has a stale serial and is
                // ignored.
                if (serial != self->serial_) return;
                if (!chosen) {
                    // The redirect response is the answer.
                    self->events_.push_front(Finished{});
                    self->events_.push_front(std::move(*body));
                    self->events_.push_front(Response{response, URLCacheStoragePolicy::NotAllowed, false});
                    self->ended_ = true;
                    self->waiting_ = false;
                    self->schedulePumpLocked(delivery);
                    return;
                }
                self->waiting_ = false;
            }
            // A request that sends a stream again needs a fresh one.
            if (chosen->HTTPBodyStream() && chosen->HTTPBodyStream() == originalStream) {
                auto consumer = self->consumer_.lock();
                if (!consumer) return;
                consumer->loadNeedsNewBodyStream([weak, chosen](std::shared_ptr<InputStream> stream) {
                    auto self = weak.lock();
                    if (!self) return;
                    URLRequest next = *chosen;
                    if (!stream) {
                        self->failWith(URLError(URLErrorRequestBodyStreamExhausted, &*next.URL()));
                        return;
                    }
                    next.setHTTPBodyStream(std::move(stream));
                    self->startProtocol(std::move(next));
                });
                return;
            }
            self->startProtocol(std::move(*chosen));
        });
}

void URLLoad::URLProtocol_wasRedirectedToRequest_redirectResponse(
    URLProtocol& protocol, const URLRequest& request, std::shared_ptr<URLResponse> redirectResponse) {
    redirectWithBody(protocol, request, std::move(redirectResponse), {});
}

// The body is kept with the redirect in case the consumer declines, and is then delivered as the
// answer's body.
void URLLoad::redirectWithBody(URLProtocol& protocol, const URLRequest& request,
                               std::shared_ptr<URLResponse> response, Data body) {
    PumpDelivery delivery(*this);
    Locker locker(lock_);
    if (!accept(protocol)) return;
    // The protocol is done; the next request gets a protocol of its own.
    auto old = std::move(protocol_);
    protocol_.reset();
    performOnProtocolThread([old] { old->stopLoading(); });
    events_.push_back(Redirect{request, std::move(response), std::move(body)});
    // No further events belong to this leg; accept rejects the old protocol in any case because it
    // has been detached.
    ended_ = true;  // until the consumer decides
    schedulePumpLocked(delivery);
}

// The protocol confirmed the cached copy, so it becomes the answer and the protocol is detached.
// Here the body does count toward buffered_.
void URLLoad::URLProtocol_cachedResponseIsValid(URLProtocol& protocol,
                                                std::shared_ptr<CachedURLResponse> cached) {
    PumpDelivery delivery(*this);
    Locker locker(lock_);
    if (!accept(protocol) || !cached) return;
    events_.push_back(Response{cached->response(), URLCacheStoragePolicy::NotAllowed, true});
    buffered_ += cached->data().size();
    events_.push_back(cached->data());
    events_.push_back(Finished{});
    ended_ = true;
    protocol_.reset();
    schedulePumpLocked(delivery);
}

void URLLoad::URLProtocol_didReceiveResponse_cacheStoragePolicy(URLProtocol& protocol,
                                                                std::shared_ptr<URLResponse> response,
                                                                URLCacheStoragePolicy policy) {
    // Every protocol callback goes through push with its sender, so accept filters out stale
    // protocols.
    push(Response{std::move(response), policy, false}, &protocol);
}

void URLLoad::URLProtocol_didLoadData(URLProtocol& protocol, const Data& data) {
    push(data, &protocol);
}

void URLLoad::URLProtocolDidFinishLoading(URLProtocol& protocol) {
    push(Finished{}, &protocol);
}

void URLLoad::URLProtocol_didFailWithError(URLProtocol& protocol, const Error& error) {
    push(Failed{error}, &protocol);
}

void URLLoad::URLProtocol_didReceiveAuthenticationChallenge(
    URLProtocol& protocol, std::shared_ptr<URLAuthenticationChallenge> challenge) {
    push(Challenge{std::move(challenge)}, &protocol);
}

void URLLoad::URLProtocol_didCancelAuthenticationChallenge(URLProtocol& protocol,
                                                           std::shared_ptr<URLAuthenticationChallenge>) {
    // The protocol withdrew its question: stop waiting for the answer.
    PumpDelivery delivery(*this);
    Locker locker(lock_);
    if (!accept(protocol)) return;
    // The consumer's later answer through LoadChallengeSender then no longer ends any wait.
    ++serial_;
    waiting_ = false;
    schedulePumpLocked(delivery);
}

void URLLoad::reportSentBodyData(URLProtocol& protocol, std::int64_t bytesSent, std::int64_t totalBytesSent,
                                 std::int64_t totalBytesExpectedToSend) {
    // Progress is queued like any other event, so it reaches the consumer in order with responses
    // and data.
    push(Sent{bytesSent, totalBytesSent, totalBytesExpectedToSend}, &protocol);
}

}  // namespace ns::detail
