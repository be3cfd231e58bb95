/*
 * Runs one request through a detail::URLLoad, acting as the load's consumer and turning each load
 * callback into a delegate call. For data callbacks, the call is made only while the connection is
 * neither cancelled nor ended and the delegate is a data delegate that answers the matching
 * selector. start() delivers a first redirect-style call with the original request on the delegate
 * queue or the scheduled run loop, then creates and starts the load. Finishing, failing and
 * cancelling all reach end(), which drops the self reference taken in start() and the delegate.
 * The static send methods use CollectingConsumer instead, and failures from either path also go to
 * the process-wide failure hooks.
 */
#include "platform/network/URLConnection.h"

#include <condition_variable>

#include "platform/base/NoDestructor.h"
#include "platform/foundation/Log.h"
#include "platform/network/URLError.h"
#include "platform/network/internal/HTTPTransport.h"
#include "platform/network/internal/HookList.h"
#include "platform/runloop/Thread.h"
#include "platform/storage/Stream.h"

namespace ns {

namespace {

// One hook list shared by every connection and every delegate-less load; it is never destroyed, so
// it is still usable during exit.
detail::HookList<URLConnection::FailureHook>& failureHooks() {
    static kx::NoDestructor<detail::HookList<URLConnection::FailureHook>> hooks;
    return *hooks;
}

// Every load made in this file uses the shared cookie storage, cache and transfer pool, and a
// cancelled authentication challenge ends with URLErrorUserCancelledAuthentication.
detail::LoadSettings connectionSettings() {
    detail::LoadSettings s;
    s.cookieStorage = HTTPCookieStorage::sharedHTTPCookieStorage();
    s.cache = URLCache::sharedURLCache();
    s.pool = detail::sharedTransferPool();
    s.challengeCancelCode = URLErrorUserCancelledAuthentication;
    return s;
}

// Consumes a load without a delegate: follows redirects, leaves challenges to default handling,
// collects the body, and reports the end once.
class CollectingConsumer : public detail::LoadConsumer {
public:
    using Done = std::function<void(std::shared_ptr<URLResponse>, std::optional<Data>, std::optional<Error>)>;
    // With one operation at a time, delivered callbacks run in order, so response, data and finish
    // never touch data_ at once.
    explicit CollectingConsumer(Done done) : done_(std::move(done)), queue_(OperationQueue::create()) {
        queue_->setMaxConcurrentOperationCount(1);
    }

    void deliver(std::function<void()> work) override { queue_->addOperationWithBlock(std::move(work)); }
    void loadWillRedirect(const URLRequest& request, const std::shared_ptr<URLResponse>&,
                          std::function<void(std::optional<URLRequest>)> decide) override {
        // Handing back the proposed request means every redirect is followed.
        decide(request);
    }
    void loadNeedsNewBodyStream(std::function<void(std::shared_ptr<InputStream>)> decide) override {
        decide(nullptr);
    }
    void loadDidReceiveChallenge(const std::shared_ptr<URLAuthenticationChallenge>& challenge) override {
        challenge->sender()->performDefaultHandlingForAuthenticationChallenge(*challenge);
    }
    void loadDidReceiveResponse(const std::shared_ptr<URLResponse>& response,
                                std::function<void()> proceed) override {
        response_ = response;
        // A new response restarts the body, so data received before a redirect or before a later
        // response is not kept.
        data_.clear();
        proceed();
    }
    void loadDidReceiveData(const Data& data) override {
        data_.insert(data_.end(), data.begin(), data.end());
    }
    void loadDidSendBodyData(std::int64_t, std::int64_t, std::int64_t) override {}
    void loadWillCacheResponse(const std::shared_ptr<CachedURLResponse>& proposed,
                               std::function<void(std::shared_ptr<CachedURLResponse>)> decide) override {
        decide(proposed);
    }
    // The body is moved into the callback rather than copied.
    void loadDidFinish() override { done_(response_, std::move(data_), std::nullopt); }
    void loadDidFail(const Error& error) override {
        // Swapping with an empty buffer releases its memory, not only its contents.
        Data().swap(data_);  // what came before the failure goes now
        // The hooks hear the failure before the completion callback runs.
        failureHooks().call(error);
        done_(response_, std::nullopt, error);
    }

private:
    Done done_;
    std::shared_ptr<OperationQueue> queue_;
    std::shared_ptr<URLResponse> response_;
    Data data_;
};

}  // namespace

// Delegate defaults.

void URLConnectionDelegate::connection_didFailWithError(const std::shared_ptr<URLConnection>&, const Error&) {
}
bool URLConnectionDelegate::connectionShouldUseCredentialStorage(const std::shared_ptr<URLConnection>&) {
    return true;
}
void URLConnectionDelegate::connection_willSendRequestForAuthenticationChallenge(
    const std::shared_ptr<URLConnection>&, const std::shared_ptr<URLAuthenticationChallenge>& challenge) {
    challenge->sender()->performDefaultHandlingForAuthenticationChallenge(*challenge);
}

std::optional<URLRequest> URLConnectionDataDelegate::connection_willSendRequest_redirectResponse(
    const std::shared_ptr<URLConnection>&, const URLRequest& request, const std::shared_ptr<URLResponse>&) {
    return request;
}
void URLConnectionDataDelegate::connection_didReceiveResponse(const std::shared_ptr<URLConnection>&,
                                                              const std::shared_ptr<URLResponse>&) {}
void URLConnectionDataDelegate::connection_didReceiveData(const std::shared_ptr<URLConnection>&,
                                                          const Data&) {}
std::shared_ptr<InputStream> URLConnectionDataDelegate::connection_needNewBodyStream(
    const std::shared_ptr<URLConnection>&, const URLRequest&) {
    return nullptr;
}
void URLConnectionDataDelegate::connection_didSendBodyData_totalBytesWritten_totalBytesExpectedToWrite(
    const std::shared_ptr<URLConnection>&, std::int64_t, std::int64_t, std::int64_t) {}
std::shared_ptr<CachedURLResponse> URLConnectionDataDelegate::connection_willCacheResponse(
    const std::shared_ptr<URLConnection>&, const std::shared_ptr<CachedURLResponse>& cachedResponse) {
    return cachedResponse;
}
void URLConnectionDataDelegate::connectionDidFinishLoading(const std::shared_ptr<URLConnection>&) {}

// Connection.

URLConnection::URLConnection(Private, URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate)
    : original_(std::move(request)), delegate_(std::move(delegate)) {}

URLConnection::~URLConnection() = default;

std::shared_ptr<URLConnection> URLConnection::connectionWithRequest(
    const URLRequest& request, std::shared_ptr<URLConnectionDelegate> delegate) {
    return initWithRequest(request, std::move(delegate), true);
}

// With startImmediately set, the connection is scheduled in the current run loop's default mode
// and started at once; otherwise the caller schedules it and then calls start().
std::shared_ptr<URLConnection> URLConnection::initWithRequest(const URLRequest& request,
                                                              std::shared_ptr<URLConnectionDelegate> delegate,
                                                              bool startImmediately) {
    auto connection = std::make_shared<URLConnection>(Private{}, request, std::move(delegate));
    if (startImmediately) {
        connection->scheduleInRunLoop(RunLoop::current(), DefaultRunLoopMode);
        connection->start();
    }
    return connection;
}

bool URLConnection::canHandleRequest(const URLRequest& request) {
    return URLProtocolRegistry::classForRequest(request).has_value();
}

void URLConnection::scheduleInRunLoop(RunLoop& runLoop, const std::string& mode) {
    ns::Locker lock(mutex_);
    // Duplicate entries are allowed; deliver() uses only the first run loop in this list, together
    // with every mode registered for that loop.
    schedules_.emplace_back(runLoop.shared_from_this(), mode);
}

void URLConnection::unscheduleFromRunLoop(RunLoop& runLoop, const std::string& mode) {
    ns::Locker lock(mutex_);
    // Removes each entry that matches both the loop and the mode.
    std::erase_if(schedules_, [&](const auto& s) { return s.first.get() == &runLoop && s.second == mode; });
}

void URLConnection::setDelegateQueue(std::shared_ptr<OperationQueue> queue) {
    ns::Locker lock(mutex_);
    queue_ = std::move(queue);
}

URLRequest URLConnection::currentRequest() const {
    ns::Locker lock(mutex_);
    // Until the first delivered block stores a load, the original request is reported.
    return load_ ? load_->currentRequest() : original_;
}

void URLConnection::start() {
    {
        ns::Locker lock(mutex_);
        // A second start, or a start after cancel, does nothing.
        if (started_ || cancelled_) return;
        started_ = true;
        // Without a run loop or a queue, the current run loop's default mode is added so that the
        // delegate calls have somewhere to run.
        if (schedules_.empty() && !queue_)
            schedules_.emplace_back(RunLoop::current().shared_from_this(), DefaultRunLoopMode);
        // self_ keeps the connection alive until end() releases it, even after the caller drops
        // its pointer.
        self_ = shared_from_this();
    }
    deliver([self = shared_from_this()] {
        URLRequest request = self->original_;
        if (auto delegate = self->dataDelegate();
            delegate && self->responds("connection:willSendRequest:redirectResponse:")) {
            auto chosen = delegate->connection_willSendRequest_redirectResponse(self, request, nullptr);
            if (!chosen) {
                self->end();
                return;
            }
            request = *chosen;
        }
        auto load = detail::URLLoad::create(std::move(request), connectionSettings(),
                                            std::static_pointer_cast<detail::LoadConsumer>(self));
        {
            ns::Locker lock(self->mutex_);
            // Checked again because cancel() may have run while the delegate was being asked; in
            // that case the new load is dropped unstarted.
            if (self->cancelled_) return;
            self->load_ = load;
        }
        load->start();
    });
}

void URLConnection::cancel() {
    std::shared_ptr<detail::URLLoad> load;
    {
        ns::Locker lock(mutex_);
        // Cancelling twice, or after the end, does nothing.
        if (cancelled_ || ended_) return;
        cancelled_ = true;
        load = load_;
    }
    // The load is copied under the lock and cancelled after the lock is released.
    if (load) load->cancel();
    // The delegate hears nothing more; the connection lets go of it on its own context.
    deliver([self = shared_from_this()] { self->end(); });
}

void URLConnection::end() {
    // The connection and the delegate are moved into locals declared before the lock. Locals are
    // destroyed in reverse order, so the lock is released first, and only then may the last
    // references to the delegate and the connection go.
    std::shared_ptr<URLConnection> keep;
    std::shared_ptr<URLConnectionDelegate> delegate;
    ns::Locker lock(mutex_);
    ended_ = true;
    keep = std::move(self_);
    delegate = std::move(delegate_);
}

// The delegate queue takes precedence over run loops. With run loops, only the first scheduled
// loop is used, with all its modes: for (A, default), (B, x), (A, y), the work runs on A in
// default and y.
void URLConnection::deliver(std::function<void()> work) {
    std::shared_ptr<OperationQueue> queue;
    std::shared_ptr<RunLoop> loop;
    std::vector<std::string> modes;
    {
        ns::Locker lock(mutex_);
        queue = queue_;
        if (!schedules_.empty()) {
            loop = schedules_.front().first;
            for (const auto& [l, mode] : schedules_)
                if (l == loop) modes.push_back(mode);
        }
    }
    if (queue) {
        queue->addOperationWithBlock(std::move(work));
    } else if (loop) {
        loop->performBlock(std::move(work), std::move(modes));
    } else {
        Log("URLConnection: not scheduled in any run loop; delegate calls are dropped");
    }
}

std::shared_ptr<URLConnectionDataDelegate> URLConnection::dataDelegate() const {
    ns::Locker lock(mutex_);
    // Once the connection is cancelled or ended, every data callback goes silent. A delegate that
    // is only a URLConnectionDelegate also gives null here.
    if (cancelled_ || ended_) return nullptr;
    return std::dynamic_pointer_cast<URLConnectionDataDelegate>(delegate_);
}

bool URLConnection::responds(std::string_view selector) const {
    ns::Locker lock(mutex_);
    // Checks cancellation but not the end, unlike dataDelegate().
    return delegate_ && !cancelled_ && delegate_->respondsTo(selector);
}

void URLConnection::loadWillRedirect(const URLRequest& request, const std::shared_ptr<URLResponse>& response,
                                     std::function<void(std::optional<URLRequest>)> decide) {
    auto delegate = dataDelegate();
    if (delegate && responds("connection:willSendRequest:redirectResponse:")) {
        decide(delegate->connection_willSendRequest_redirectResponse(shared_from_this(), request, response));
    } else {
        decide(request);
    }
}

void URLConnection::loadNeedsNewBodyStream(std::function<void(std::shared_ptr<InputStream>)> decide) {
    auto delegate = dataDelegate();
    if (delegate && responds("connection:needNewBodyStream:")) {
        // The delegate is given the load's current request, the one after any redirects.
        decide(delegate->connection_needNewBodyStream(shared_from_this(), currentRequest()));
    } else {
        decide(nullptr);
    }
}

// Challenges use the base delegate, so a plain URLConnectionDelegate still hears them; after
// cancel, the challenge gets default handling.
void URLConnection::loadDidReceiveChallenge(const std::shared_ptr<URLAuthenticationChallenge>& challenge) {
    std::shared_ptr<URLConnectionDelegate> delegate;
    {
        ns::Locker lock(mutex_);
        if (!cancelled_) delegate = delegate_;
    }
    if (delegate && delegate->respondsTo("connection:willSendRequestForAuthenticationChallenge:")) {
        delegate->connection_willSendRequestForAuthenticationChallenge(shared_from_this(), challenge);
    } else {
        challenge->sender()->performDefaultHandlingForAuthenticationChallenge(*challenge);
    }
}

void URLConnection::loadDidReceiveResponse(const std::shared_ptr<URLResponse>& response,
                                           std::function<void()> proceed) {
    if (auto delegate = dataDelegate(); delegate && responds("connection:didReceiveResponse:"))
        delegate->connection_didReceiveResponse(shared_from_this(), response);
    // The load goes on whether or not the delegate was told.
    proceed();
}

void URLConnection::loadDidReceiveData(const Data& data) {
    if (auto delegate = dataDelegate(); delegate && responds("connection:didReceiveData:"))
        delegate->connection_didReceiveData(shared_from_this(), data);
}

void URLConnection::loadDidSendBodyData(std::int64_t bytesSent, std::int64_t totalBytesSent,
                                        std::int64_t totalBytesExpectedToSend) {
    if (auto delegate = dataDelegate();
        delegate && responds("connection:didSendBodyData:totalBytesWritten:totalBytesExpectedToWrite:"))
        delegate->connection_didSendBodyData_totalBytesWritten_totalBytesExpectedToWrite(
            shared_from_this(), bytesSent, totalBytesSent, totalBytesExpectedToSend);
}

void URLConnection::loadWillCacheResponse(const std::shared_ptr<CachedURLResponse>& proposed,
                                          std::function<void(std::shared_ptr<CachedURLResponse>)> decide) {
    if (auto delegate = dataDelegate(); delegate && responds("connection:willCacheResponse:")) {
        decide(delegate->connection_willCacheResponse(shared_from_this(), proposed));
    } else {
        decide(proposed);
    }
}

void URLConnection::loadDidFinish() {
    if (auto delegate = dataDelegate(); delegate && responds("connectionDidFinishLoading:"))
        delegate->connectionDidFinishLoading(shared_from_this());
    // end() follows whether or not the delegate heard of the finish.
    end();
}

ObserverToken URLConnection::addFailureHook(FailureHook hook) {
    return failureHooks().add(std::move(hook));
}

void URLConnection::removeFailureHook(ObserverToken token) {
    failureHooks().remove(token);
}

void URLConnection::loadDidFail(const Error& error) {
    // The hooks hear every failure, including after cancel, before the delegate is asked.
    failureHooks().call(error);
    std::shared_ptr<URLConnectionDelegate> delegate;
    {
        ns::Locker lock(mutex_);
        if (!cancelled_) delegate = delegate_;
    }
    if (delegate && delegate->respondsTo("connection:didFailWithError:"))
        delegate->connection_didFailWithError(shared_from_this(), error);
    end();
}

// Without a delegate.

std::optional<Data> URLConnection::sendSynchronousRequest(const URLRequest& request,
                                                          std::shared_ptr<URLResponse>* response,
                                                          Error* error) {
    // The calling thread blocks until the load ends, so on the main thread no load is made and
    // URLErrorUnknown is reported instead.
    if (Thread::isMainThread()) {
        Log("URLConnection: sendSynchronousRequest refused on the main thread");
        if (error)
            *error =
                Error(URLErrorDomain, URLErrorUnknown,
                      {{LocalizedDescriptionKey, "A synchronous request may not run on the main thread."}});
        return std::nullopt;
    }
    // The result is held by shared pointer so the callback can still reach it after this call
    // returns; done makes any report after the first one do nothing.
    struct Result {
        Lock mutex;
        std::condition_variable_any cv;
        bool done KX_GUARDED_BY(mutex) = false;
        std::shared_ptr<URLResponse> response KX_GUARDED_BY(mutex);
        std::optional<Data> data KX_GUARDED_BY(mutex);
        std::optional<Error> error KX_GUARDED_BY(mutex);
    };
    auto result = std::make_shared<Result>();
    auto consumer = std::make_shared<CollectingConsumer>(
        [result](std::shared_ptr<URLResponse> r, std::optional<Data> d, std::optional<Error> e) {
            ns::Locker lock(result->mutex);
            if (result->done) return;
            result->response = std::move(r);
            result->data = std::move(d);
            result->error = std::move(e);
            result->done = true;
            result->cv.notify_all();
        });
    auto load = detail::URLLoad::create(request, connectionSettings(), consumer);
    load->start();
    Locker lock(result->mutex);
    while (!result->done) result->cv.wait(lock);
    if (response) *response = result->response;
    if (error && result->error) *error = *result->error;
    // On failure, the response is still given when one had arrived, but no data.
    return result->error ? std::nullopt : std::move(result->data);
}

void URLConnection::sendAsynchronousRequest(
    const URLRequest& request, std::shared_ptr<OperationQueue> queue,
    std::function<void(std::shared_ptr<URLResponse>, std::optional<Data>, std::optional<Error>)> handler) {
    // A null queue means the handler runs on the main queue.
    if (!queue) queue = OperationQueue::mainQueue();
    // The consumer's callback holds the slot that holds the consumer, so the consumer stays alive
    // while the load runs; resetting the slot after the report breaks that cycle.
    auto consumer = std::make_shared<std::shared_ptr<CollectingConsumer>>();
    *consumer = std::make_shared<CollectingConsumer>(
        [queue, handler, consumer](std::shared_ptr<URLResponse> r, std::optional<Data> d,
                                   std::optional<Error> e) {
            // The handler gets its own copies of the response, data and error and runs on the
            // given queue, not on the load's context.
            queue->addOperationWithBlock([handler, r, d, e] { handler(r, d, e); });
            consumer->reset();  // the load may end now
        });
    auto load = detail::URLLoad::create(request, connectionSettings(), *consumer);
    load->start();
}

}  // namespace ns
