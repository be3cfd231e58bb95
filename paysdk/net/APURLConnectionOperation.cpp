/*
 * Runs one URL load as a queue operation whose state moves between ready, executing, paused and
 * finished. start marks the operation executing and hands the work to a single shared network
 * thread with its own run loop, where the connection is created and its delegate callbacks arrive.
 * Those callbacks ignore any connection that is no longer the current one, stream the body into an
 * output stream, and end by storing data or an error and calling finish. finish marks the
 * operation finished and posts a notification on the main queue. Mutable fields are guarded by
 * lock_, while state_ is atomic so it can be read without the lock; pause drops the connection,
 * and resume returns to ready and starts again.
 */
#include "paysdk/net/APURLConnectionOperation.h"

#include <cerrno>

#include "platform/base/NoDestructor.h"
#include "platform/dispatch/Queue.h"
#include "platform/network/URLError.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/text/Encodings.h"
#include "platform/text/IANACharset.h"

namespace {

constexpr const char* kLockName = "com.sdp.networking.operation.APlock";
constexpr const char* kThreadName = "MQPNetworking";

// Allowed moves: ready goes to paused or executing, or straight to finished only once cancelled.
// Executing goes to paused or finished. Paused goes back to ready only. Nothing leaves finished. A
// state outside the four accepts any move.
bool transitionAllowed(std::int16_t from, std::int16_t to, bool cancelled) {
    switch (from) {
        case APOperationReadyState:
            return to == APOperationPausedState || to == APOperationExecutingState ||
                   (to == APOperationFinishedState && cancelled);
        case APOperationExecutingState:
            return to == APOperationPausedState || to == APOperationFinishedState;
        case APOperationFinishedState:
            return false;
        case APOperationPausedState:
            return to == APOperationReadyState;
        default:
            return true;
    }
}

// Reported as the URL system's cancelled error, carrying the failing URL when the request has one.
ns::Error cancellationError(const ns::URLRequest& request) {
    ns::Dictionary info;
    if (request.URL())
        info.set(ns::URLErrorFailingURLErrorKey, ns::Value(std::make_shared<ns::URL>(*request.URL())));
    return ns::Error(ns::URLErrorDomain, ns::URLErrorCancelled, std::move(info));
}

// The notification is posted from the main queue. The operation is captured strongly, so it lives
// until the post.
void postOnMain(const char* name, const std::shared_ptr<APURLConnectionOperation>& operation) {
    dispatch::Queue::main()->async([name = std::string(name), operation] {
        ns::NotificationCenter::defaultCenter().postNotification({name, ns::ObjectRef(operation), {}});
    });
}

}  // namespace

std::shared_ptr<APURLConnectionOperation> APURLConnectionOperation::initWithRequest(
    const ns::URLRequest& request) {
    return std::make_shared<APURLConnectionOperation>(request);
}

// Common modes by default, so the connection is served in any common run-loop mode. The first
// setState still passes through the transition rules.
APURLConnectionOperation::APURLConnectionOperation(ns::URLRequest request)
    : runLoopModes_{ns::RunLoopCommonModes}, request_(std::move(request)) {
    lock_.name = kLockName;
    setState(APOperationReadyState);
}

// Closes the output stream and gives back any background task still held.
APURLConnectionOperation::~APURLConnectionOperation() {
    if (outputStream_) outputStream_->close();
    endBackgroundTask();
}

// Maps each state to the key whose observers hear about it; setState announces both the old and
// the new key.
const char* APURLConnectionOperation::keyPathFromOperationState(std::int16_t state) {
    switch (state) {
        case APOperationReadyState:
            return "isReady";
        case APOperationExecutingState:
            return "isExecuting";
        case APOperationFinishedState:
            return "isFinished";
        case APOperationPausedState:
            return "isPaused";
        default:
            return "state";
    }
}

// State.

void APURLConnectionOperation::setState(std::int16_t state) {
    // The rule is tested outside the lock, the change made and announced inside it.
    if (!transitionAllowed(state_.load(), state, isCancelled())) return;
    ns::Locker guard(lock_);
    const char* oldKeyPath = keyPathFromOperationState(state_.load());
    const char* newKeyPath = keyPathFromOperationState(state);
    // Both keys are announced before the store, and their did-calls come after it in reverse
    // order, so every will-call is matched around the change.
    willChangeValueForKey(newKeyPath);
    willChangeValueForKey(oldKeyPath);
    state_.store(state);
    didChangeValueForKey(oldKeyPath);
    didChangeValueForKey(newKeyPath);
}

// The state is read without the lock, so that a queue asking for readiness while another operation
// announces a change under its own lock never waits for this one.
bool APURLConnectionOperation::isReady() const {
    // Needs both this class's ready state and the base operation's own readiness.
    return state_.load() == APOperationReadyState && ns::Operation::isReady();
}

bool APURLConnectionOperation::isExecuting() const {
    return state_.load() == APOperationExecutingState;
}

bool APURLConnectionOperation::isFinished() const {
    return state_.load() == APOperationFinishedState;
}

bool APURLConnectionOperation::isPaused() const {
    return state_.load() == APOperationPausedState;
}

// Exposes isPaused and state, which the base class does not know, to key-value lookups; state is
// returned as a long.
ns::Value APURLConnectionOperation::valueForKey(std::string_view keyPath) const {
    if (keyPath == "isPaused") return isPaused();
    if (keyPath == "state") return static_cast<long>(state());
    return ns::Operation::valueForKey(keyPath);
}

// The network thread.

std::shared_ptr<ns::Thread> APURLConnectionOperation::networkRequestThread() {
    // Created and started on the first call, then shared by every operation. The added port gives
    // the run loop a source, so run() keeps going instead of returning.
    static const kx::NoDestructor<std::shared_ptr<ns::Thread>> thread([] {
        auto t = ns::Thread::create([] {
            ns::Thread::current()->setName(kThreadName);
            ns::RunLoop& loop = ns::RunLoop::current();
            loop.addPort(ns::DefaultRunLoopMode);  // the loop never runs dry
            loop.run();
        });
        t->start();
        return t;
    }());
    return *thread;
}

// The modes are copied under the lock, so the lock is not held while the work is handed to the
// thread.
void APURLConnectionOperation::performOnNetworkThread(std::function<void()> work) {
    std::vector<std::string> modes;
    {
        ns::Locker guard(lock_);
        modes.assign(runLoopModes_.begin(), runLoopModes_.end());
    }
    networkRequestThread()->perform(std::move(work), false, std::move(modes));
}

// The operation's life.

void APURLConnectionOperation::start() {
    // Under the lock, only a ready operation starts; a second call finds it executing and returns.
    ns::Locker guard(lock_);
    if (!isReady()) return;
    setState(APOperationExecutingState);
    // The captured pointer keeps the operation alive until the work runs on the network thread.
    performOnNetworkThread([self = self()] { self->operationDidStart(); });
}

void APURLConnectionOperation::operationDidStart() {
    bool connected = false;
    {
        ns::Locker guard(lock_);
        if (!isCancelled()) {
            // Created, scheduled in every configured mode of the network thread's run loop, then
            // started, so its callbacks arrive on this thread.
            connection_ = ns::URLConnection::initWithRequest(request_, self(), false);
            for (const auto& mode : runLoopModes_)
                connection_->scheduleInRunLoop(ns::RunLoop::current(), mode);
            connection_->start();
            connected = true;
        }
    }
    postOnMain(APNetworkingOperationDidStartNotification, self());
    // If the operation was cancelled before reaching the thread, it has no connection: the start
    // notification is still posted, then it finishes with a cancellation error.
    if (!connected) {
        ns::Locker guard(lock_);
        error_ = cancellationError(request_);
        finish();
    }
}

void APURLConnectionOperation::finish() {
    // If the transition is refused, for example when already finished, the state stays as it is
    // but the finish notification is still posted.
    setState(APOperationFinishedState);
    postOnMain(APNetworkingOperationDidFinishNotification, self());
}

void APURLConnectionOperation::cancel() {
    ns::Locker guard(lock_);
    // Cancelling twice, or after finishing, does nothing.
    if (isFinished() || isCancelled()) return;
    ns::Operation::cancel();  // announces "isCancelled" around setting the flag
    // The connection is torn down on the network thread, where its callbacks run.
    performOnNetworkThread([self = self()] { self->cancelConnection(); });
}

void APURLConnectionOperation::cancelConnection() {
    ns::Locker guard(lock_);
    if (isFinished()) return;  // it ended meanwhile and keeps its outcome
    // With no connection yet, only the error is recorded; operationDidStart later sees the cancel
    // flag and finishes.
    error_ = cancellationError(request_);
    if (auto connection = connection_) {
        connection->cancel();
        connection_didFailWithError(connection, *error_);
    }
}

void APURLConnectionOperation::pause() {
    // Checked without the lock first, then under it. Pausing from ready is allowed; from
    // executing, the finish notification is posted even though the state becomes paused.
    if (isPaused() || isFinished() || isCancelled()) return;
    ns::Locker guard(lock_);
    if (isExecuting()) {
        // Callbacks of the dropped connection that are already queued find it gone and do nothing.
        performOnNetworkThread([connection = std::move(connection_)] {
            if (connection) connection->cancel();
        });
        connection_.reset();
        postOnMain(APNetworkingOperationDidFinishNotification, self());
    }
    setState(APOperationPausedState);
}

void APURLConnectionOperation::resume() {
    if (!isPaused()) return;
    ns::Locker guard(lock_);
    // Going back to ready lets start's readiness check pass, so resuming begins a new connection.
    setState(APOperationReadyState);
    start();
}

void APURLConnectionOperation::setCompletionBlock(std::function<void()> block) {
    ns::Locker guard(lock_);
    if (!block) {
        ns::Operation::setCompletionBlock(nullptr);
        return;
    }
    // The wrapper runs the block once and then clears it, releasing its captures. The weak pointer
    // keeps the stored block from holding the operation.
    std::weak_ptr<ns::Operation> weak = weak_from_this();
    ns::Operation::setCompletionBlock([block = std::move(block), weak] {
        block();
        if (auto operation = weak.lock()) operation->ns::Operation::setCompletionBlock(nullptr);
    });
}

// Background task.

void APURLConnectionOperation::setShouldExecuteAsBackgroundTaskWithExpirationHandler(
    std::function<void()> handler) {
    ns::Locker guard(lock_);
    // Only one background task per operation; later calls are ignored while one is held.
    if (backgroundTask_ != ui::BackgroundTaskInvalid) return;
    std::weak_ptr<APURLConnectionOperation> weak = self();
    backgroundTask_ =
        ui::Application::sharedApplication().beginBackgroundTask([weak, handler = std::move(handler)] {
            if (handler) handler();
            if (auto operation = weak.lock()) {
                operation->cancel();
                operation->endBackgroundTask();
            }
        });
}

void APURLConnectionOperation::endBackgroundTask() {
    ui::BackgroundTaskIdentifier task;
    {
        ns::Locker guard(lock_);
        // Taking and clearing the identifier under the lock means a given task is ended only once,
        // even if expiry and destruction overlap.
        task = std::exchange(backgroundTask_, ui::BackgroundTaskInvalid);
    }
    if (task == ui::BackgroundTaskInvalid) return;
    // The application object belongs to the main thread; the operation may end on any thread.
    dispatch::Queue::main()->async([task] { ui::Application::sharedApplication().endBackgroundTask(task); });
}

ui::BackgroundTaskIdentifier APURLConnectionOperation::backgroundTaskIdentifier() const {
    ns::Locker guard(lock_);
    return backgroundTask_;
}

// Loading.

void APURLConnectionOperation::connection_didReceiveResponse(
    const std::shared_ptr<ns::URLConnection>& connection, const std::shared_ptr<ns::URLResponse>& response) {
    ns::Locker guard(lock_);
    // Callbacks from a connection that is no longer current, dropped by pause or already finished,
    // are ignored.
    if (connection != connection_) return;
    response_ = response;
    // outputStream() creates an in-memory stream if none was set, and it is opened when the
    // response arrives.
    outputStream()->open();
}

// Keeps writing until every byte is taken: for 10 bytes written as 6 then 4, it returns true. A
// stream without space, or a write of zero or less, fails with the stream's error or else a POSIX
// ENOSPC error.
bool APURLConnectionOperation::writeWhole(const ns::Data& data, std::optional<ns::Error>& failure) {
    auto stream = outputStream();
    std::size_t written = 0;
    while (written < data.size()) {
        long n =
            stream->hasSpaceAvailable() ? stream->write(data.data() + written, data.size() - written) : 0;
        if (n <= 0) {
            failure = stream->streamError().value_or(ns::Error(
                ns::POSIXErrorDomain, ENOSPC,
                {{ns::LocalizedDescriptionKey, "The output stream could not take the received data."}}));
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

void APURLConnectionOperation::connection_didReceiveData(const std::shared_ptr<ns::URLConnection>& connection,
                                                         const ns::Data& data) {
    std::optional<ns::Error> failure;
    long long expected;
    {
        ns::Locker guard(lock_);
        if (connection != connection_) return;
        if (!writeWhole(data, failure)) {
            // Never finish with part of the body: the load ends with the stream's failure.
            connection->cancel();
            connection_didFailWithError(connection, *failure);
            return;
        }
        // Read under the lock; with no response yet it is the unknown-length constant.
        expected = response_ ? response_->expectedContentLength() : ns::URLResponseUnknownLength;
    }
    // Totals are added on the main queue in arrival order, so for chunks of 100 and 50 the block
    // sees totals of 100 and then 150.
    dispatch::Queue::main()->async([self = self(), length = data.size(), expected] {
        DownloadProgressBlock progress;
        std::int64_t total;
        {
            ns::Locker guard(self->lock_);
            self->totalBytesRead_ += static_cast<std::int64_t>(length);
            total = self->totalBytesRead_;
            progress = self->downloadProgress_;
        }
        if (progress) progress(length, total, expected);
    });
}

void APURLConnectionOperation::connection_didSendBodyData_totalBytesWritten_totalBytesExpectedToWrite(
    const std::shared_ptr<ns::URLConnection>&, std::int64_t bytesWritten, std::int64_t totalBytesWritten,
    std::int64_t totalBytesExpectedToWrite) {
    UploadProgressBlock progress;
    {
        ns::Locker guard(lock_);
        progress = uploadProgress_;
    }
    // With no block set, nothing is queued.
    if (!progress) return;
    dispatch::Queue::main()->async([progress, bytesWritten, totalBytesWritten, totalBytesExpectedToWrite] {
        progress(static_cast<std::uint64_t>(bytesWritten), totalBytesWritten, totalBytesExpectedToWrite);
    });
}

void APURLConnectionOperation::connectionDidFinishLoading(
    const std::shared_ptr<ns::URLConnection>& connection) {
    ns::Locker guard(lock_);
    if (connection != connection_) return;
    auto stream = outputStream();
    ns::Value written = stream->propertyForKey(ns::StreamDataWrittenToMemoryStreamKey);
    // The body is taken from the memory stream's written-data property. A stream that is not in
    // memory leaves responseData_ as empty data.
    responseData_ = written.isData() ? written.data() : ns::Data();
    stream->close();
    finish();
    // Cleared after finish, so later callbacks no longer match a current connection.
    connection_.reset();
}

void APURLConnectionOperation::connection_didFailWithError(
    const std::shared_ptr<ns::URLConnection>& connection, const ns::Error& error) {
    ns::Locker guard(lock_);
    if (connection != connection_) return;
    error_ = error;
    outputStream()->close();
    finish();
    connection_.reset();
}

std::optional<ns::URLRequest> APURLConnectionOperation::connection_willSendRequest_redirectResponse(
    const std::shared_ptr<ns::URLConnection>& connection, const ns::URLRequest& request,
    const std::shared_ptr<ns::URLResponse>& redirectResponse) {
    RedirectResponseBlock block;
    {
        ns::Locker guard(lock_);
        block = redirectResponse_;
    }
    // Without a block, the redirect is followed as proposed.
    return block ? block(connection, request, redirectResponse) : std::optional(request);
}

std::shared_ptr<ns::CachedURLResponse> APURLConnectionOperation::connection_willCacheResponse(
    const std::shared_ptr<ns::URLConnection>& connection,
    const std::shared_ptr<ns::CachedURLResponse>& cachedResponse) {
    CacheResponseBlock block;
    {
        ns::Locker guard(lock_);
        block = cacheResponse_;
    }
    if (block) return block(connection, cachedResponse);
    // Without a block, a cancelled operation stores nothing in the cache.
    return isCancelled() ? nullptr : cachedResponse;
}

std::shared_ptr<ns::InputStream> APURLConnectionOperation::connection_needNewBodyStream(
    const std::shared_ptr<ns::URLConnection>&, const ns::URLRequest&) {
    // The platform's body streams cannot be copied, so a body that must be sent again cannot be.
    cancelConnection();
    return nullptr;
}

bool APURLConnectionOperation::connectionShouldUseCredentialStorage(
    const std::shared_ptr<ns::URLConnection>&) {
    return shouldUseCredentialStorage();
}

// Lazy values.

unsigned long APURLConnectionOperation::responseStringEncoding() const {
    ns::Locker guard(lock_);
    // Worked out once, with 0 meaning not yet known. A missing or unrecognised charset name falls
    // back to UTF-8; "bogus" gives UTF-8.
    if (responseStringEncoding_ == 0 && response_) {
        unsigned long encoding = ns::str::UTF8StringEncodingNumber;
        if (auto name = response_->textEncodingName())
            encoding = ns::str::stringEncodingNumberForIANACharSetName(*name).value_or(encoding);
        responseStringEncoding_ = encoding;
    }
    return responseStringEncoding_;
}

std::optional<std::string> APURLConnectionOperation::responseString() const {
    ns::Locker guard(lock_);
    if (!responseString_ && response_ && responseData_) {
        // Decoded once both a response and data exist. An encoding number with no matching
        // encoding leaves the string nil, and a later call tries again.
        if (auto encoding = ns::str::stringEncodingForNumber(responseStringEncoding()))
            responseString_ = ns::str::decode(*responseData_, *encoding);
    }
    return responseString_;
}

// Properties.

ns::URLRequest APURLConnectionOperation::request() const {
    ns::Locker guard(lock_);
    return request_;
}

void APURLConnectionOperation::replaceRequest(ns::URLRequest request) {
    ns::Locker guard(lock_);
    request_ = std::move(request);
}

std::shared_ptr<ns::URLResponse> APURLConnectionOperation::response() const {
    ns::Locker guard(lock_);
    return response_;
}

std::optional<ns::Error> APURLConnectionOperation::error() const {
    ns::Locker guard(lock_);
    return error_;
}

std::optional<ns::Data> APURLConnectionOperation::responseData() const {
    ns::Locker guard(lock_);
    return responseData_;
}

std::int64_t APURLConnectionOperation::totalBytesRead() const {
    ns::Locker guard(lock_);
    return totalBytesRead_;
}

std::shared_ptr<ns::InputStream> APURLConnectionOperation::inputStream() const {
    ns::Locker guard(lock_);
    return request_.HTTPBodyStream();
}

void APURLConnectionOperation::setInputStream(std::shared_ptr<ns::InputStream> stream) {
    ns::Locker guard(lock_);
    willChangeValueForKey("inputStream");
    // The body stream belongs to the request, so a copy is changed and stored back.
    ns::URLRequest request = request_;
    request.setHTTPBodyStream(std::move(stream));
    request_ = std::move(request);
    didChangeValueForKey("inputStream");
}

std::shared_ptr<ns::OutputStream> APURLConnectionOperation::outputStream() const {
    ns::Locker guard(lock_);
    // Even the const getter creates the in-memory stream lazily on first use.
    auto& stream = const_cast<APURLConnectionOperation*>(this)->outputStream_;
    if (!stream) stream = ns::OutputStream::outputStreamToMemory();
    return stream;
}

void APURLConnectionOperation::setOutputStream(std::shared_ptr<ns::OutputStream> stream) {
    ns::Locker guard(lock_);
    // Setting the same stream does nothing; otherwise the old stream is closed before it is
    // replaced.
    if (stream == outputStream_) return;
    willChangeValueForKey("outputStream");
    if (outputStream_) outputStream_->close();
    outputStream_ = std::move(stream);
    didChangeValueForKey("outputStream");
}

std::set<std::string> APURLConnectionOperation::runLoopModes() const {
    ns::Locker guard(lock_);
    return runLoopModes_;
}

void APURLConnectionOperation::setRunLoopModes(std::set<std::string> modes) {
    ns::Locker guard(lock_);
    runLoopModes_ = std::move(modes);
}

std::shared_ptr<ns::URLCredential> APURLConnectionOperation::credential() const {
    ns::Locker guard(lock_);
    return credential_;
}

void APURLConnectionOperation::setCredential(std::shared_ptr<ns::URLCredential> credential) {
    ns::Locker guard(lock_);
    credential_ = std::move(credential);
}

bool APURLConnectionOperation::shouldUseCredentialStorage() const {
    ns::Locker guard(lock_);
    return shouldUseCredentialStorage_;
}

void APURLConnectionOperation::setShouldUseCredentialStorage(bool use) {
    ns::Locker guard(lock_);
    shouldUseCredentialStorage_ = use;
}

APSSLPinningMode APURLConnectionOperation::SSLPinningMode() const {
    ns::Locker guard(lock_);
    return pinningMode_;
}

void APURLConnectionOperation::setSSLPinningMode(APSSLPinningMode mode) {
    ns::Locker guard(lock_);
    pinningMode_ = mode;
}

ns::Dictionary APURLConnectionOperation::userInfo() const {
    ns::Locker guard(lock_);
    return userInfo_;
}

void APURLConnectionOperation::setUserInfo(ns::Dictionary userInfo) {
    ns::Locker guard(lock_);
    userInfo_ = std::move(userInfo);
}

void APURLConnectionOperation::setUploadProgressBlock(UploadProgressBlock block) {
    ns::Locker guard(lock_);
    uploadProgress_ = std::move(block);
}

void APURLConnectionOperation::setDownloadProgressBlock(DownloadProgressBlock block) {
    ns::Locker guard(lock_);
    downloadProgress_ = std::move(block);
}

void APURLConnectionOperation::setWillSendRequestForAuthenticationChallengeBlock(
    AuthenticationChallengeBlock block) {
    ns::Locker guard(lock_);
    authenticationChallenge_ = std::move(block);
}

void APURLConnectionOperation::setCacheResponseBlock(CacheResponseBlock block) {
    ns::Locker guard(lock_);
    cacheResponse_ = std::move(block);
}

void APURLConnectionOperation::setRedirectResponseBlock(RedirectResponseBlock block) {
    ns::Locker guard(lock_);
    redirectResponse_ = std::move(block);
}
