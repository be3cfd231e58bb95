/*
 * Runs one HTTP exchange as an asynchronous operation whose state moves from ready to executing to
 * finished under a recursive lock, with change notices for each step. start, called from a queue,
 * marks it executing and hops to the running thread. There startConnection prepares the request
 * (cookies, optional gzip, the willSendRequest hook) and opens the connection. Delegate callbacks
 * on that thread stream the reply into the output stream; the end of loading or a failure stores
 * data or error and calls finish, which runs didFinish before the state becomes finished. cancel
 * stores a cancellation error and routes it through the same failure path.
 */
#include "paysupport/rpc/DTURLRequestOperation.h"

#include <algorithm>
#include <cctype>

#include "paysupport/rpc/APHTTPCookieStorage.h"
#include "paysupport/rpc/DTGZipUtil.h"
#include "platform/base/NoDestructor.h"
#include "platform/dispatch/Queue.h"
#include "platform/network/URLError.h"
#include "platform/text/Encodings.h"
#include "platform/ui/Application.h"

namespace {

constexpr const char* kLockName = "com.zorare.ADTF.network.operation.lock";

// The string encoding of an IANA character-set name; none for a name the platform does not know.
std::optional<ns::StringEncoding> encodingForCharset(std::string name) {
    // Matching ignores case: "UTF-8" and "utf8" both give UTF-8. A name not listed here, such as
    // "windows-1252", gives nothing, and responseString then yields no text.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == "utf-8" || name == "utf8") return ns::StringEncoding::UTF8;
    if (name == "us-ascii" || name == "ascii") return ns::StringEncoding::ASCII;
    if (name == "iso-8859-1" || name == "latin1" || name == "iso_8859-1")
        return ns::StringEncoding::ISOLatin1;
    if (name == "utf-16") return ns::StringEncoding::UTF16;
    if (name == "utf-16be") return ns::StringEncoding::UTF16BigEndian;
    if (name == "utf-16le") return ns::StringEncoding::UTF16LittleEndian;
    if (name == "gb18030" || name == "gbk" || name == "gb2312") return ns::StringEncoding::GB18030;
    return std::nullopt;
}

void showNetworkActivity(bool visible) {
    // Posted to the main queue and not waited for, so the calling network thread does not block on
    // the UI.
    dispatch::Queue::main()->async(
        [visible] { ui::Application::sharedApplication().networkActivityIndicatorVisible = visible; });
}

}  // namespace

std::shared_ptr<DTURLRequestOperation> DTURLRequestOperation::initWithRequest(const ns::URLRequest& request) {
    // A fresh memory stream is what lets connectionDidFinishLoading read the reply bytes back.
    return initWithRequest_outputStream(request, ns::OutputStream::outputStreamToMemory());
}

std::shared_ptr<DTURLRequestOperation> DTURLRequestOperation::initWithRequest_outputStream(
    const ns::URLRequest& request, std::shared_ptr<ns::OutputStream> outputStream) {
    return std::make_shared<DTURLRequestOperation>(request, std::move(outputStream));
}

DTURLRequestOperation::DTURLRequestOperation(const ns::URLRequest& request,
                                             std::shared_ptr<ns::OutputStream> outputStream)
    : request_(request),
      outputStream_(outputStream ? std::move(outputStream) : ns::OutputStream::outputStreamToMemory()),
      createdThread_(ns::Thread::current()) {
    lock_.name = kLockName;
    // Set directly rather than through setState, so no change notices are sent at creation.
    state_ = DTURLRequestOperationReadyState;
}

DTURLRequestOperation::~DTURLRequestOperation() {
    // Covers an operation destroyed before its transfer reached a close of the stream.
    if (outputStream_) outputStream_->close();
}

std::shared_ptr<ns::OperationQueue> DTURLRequestOperation::defaultOperationQueue() {
    static const kx::NoDestructor<std::shared_ptr<ns::OperationQueue>> queue(ns::OperationQueue::create());
    return *queue;
}

std::shared_ptr<ns::Thread> DTURLRequestOperation::URLRequestThread() {
    // Made once and never ended: a thread without a body runs its run loop for ever.
    static const auto* thread = [] {
        // The shared_ptr is allocated and never freed, so the thread outlives static destruction
        // at exit. The lambda runs once, on first use, as a function-local static.
        auto* made = new std::shared_ptr<ns::Thread>(ns::Thread::create());
        (*made)->setName("DTURLRequestThread");
        (*made)->start();
        return made;
    }();
    return *thread;
}

// Any value other than the four states, such as the 0 the field holds until the constructor sets
// it, maps to "state".
std::string DTURLRequestOperation::keyPathFromState(int state) {
    switch (state) {
        case DTURLRequestOperationPausedState:
            return "isPaused";
        case DTURLRequestOperationReadyState:
            return "isReady";
        case DTURLRequestOperationExecutingState:
            return "isExecuting";
        case DTURLRequestOperationFinishedState:
            return "isFinished";
        default:
            return "state";
    }
}

// Example: ready may go to finished only when cancelled, as when an operation cancelled while
// waiting on dependencies fails before executing. Executing may go to finished or paused, finished
// is terminal, and an unknown fromState allows anything.
bool DTURLRequestOperation::stateTransitionIsValid(int fromState, int toState, bool cancelled) {
    switch (fromState) {
        case DTURLRequestOperationPausedState:
            return toState == DTURLRequestOperationReadyState;
        case DTURLRequestOperationReadyState:
            return toState == DTURLRequestOperationExecutingState ||
                   toState == DTURLRequestOperationPausedState ||
                   (toState == DTURLRequestOperationFinishedState && cancelled);
        case DTURLRequestOperationExecutingState:
            return toState == DTURLRequestOperationFinishedState ||
                   toState == DTURLRequestOperationPausedState;
        case DTURLRequestOperationFinishedState:
            return false;
        default:
            return true;
    }
}

void DTURLRequestOperation::setState(int state) {
    ns::Locker guard(lock_);
    int old = state_;
    // An invalid transition is dropped without notice; a second setState(finished), for instance,
    // does nothing.
    if (!stateTransitionIsValid(old, state, isCancelled())) return;
    std::string newKey = keyPathFromState(state), oldKey = keyPathFromState(old);
    willChangeValueForKey(newKey);
    willChangeValueForKey(oldKey);
    state_ = state;
    didChangeValueForKey(oldKey);
    didChangeValueForKey(newKey);
}

ns::Value DTURLRequestOperation::valueForKey(std::string_view keyPath) const {
    // The base operation knows neither "isPaused" nor "state", so both are answered here; other
    // keys go to the base.
    if (keyPath == "isPaused") return state_ == DTURLRequestOperationPausedState;
    if (keyPath == "state") return static_cast<int>(state_);
    return ns::Operation::valueForKey(keyPath);
}

void DTURLRequestOperation::start() {
    ns::Locker guard(lock_);
    // An operation that is already started, paused or waiting on dependencies is left alone
    // without error.
    if (!isReady()) return;
    setState(DTURLRequestOperationExecutingState);
    // The block holds a strong reference, which keeps the operation alive until startConnection
    // has run on the running thread, even if the queue drops it.
    auto self = std::static_pointer_cast<DTURLRequestOperation>(shared_from_this());
    std::vector<std::string> modes(runLoopModes_.begin(), runLoopModes_.end());
    runningThread()->perform([self] { self->startConnection(); }, false, std::move(modes));
}

void DTURLRequestOperation::prepareRequest() {
    // Defaults fill only the bounds the request leaves at zero: a reply cap of kMaxReplyLength (4
    // << 20 = 4,194,304 bytes) and a whole-request deadline of requestDeadline, read here so a
    // later change affects only later requests.
    if (!request_.maximumResponseLength()) request_.setMaximumResponseLength(kMaxReplyLength);
    if (!request_.resourceTimeoutInterval()) request_.setResourceTimeoutInterval(requestDeadline.load());
    // The Cookie header is always set, to an empty value when the store has no cookies for the
    // URL.
    request_.setValue(
        APHTTPCookieStorage::sharedHTTPCookieStorage().httpCookieHeaderStrForUrl(request_.URL()).value_or(""),
        "Cookie");
    const auto& body = request_.HTTPBody();
    // Example: with requestBodyGZip on, a 159-byte body goes out plain. A 160-byte body is
    // compressed, and its Content-Length becomes the compressed size.
    if (requestBodyGZip && body && body->size() >= kGZipMinimumLength) {
        // A body that does not compress goes out as it is, without Content-Encoding, never empty.
        if (auto compressed = DTGZipUtil::compressGZip(*body)) {
            request_.setValue(std::to_string(compressed->size()), "Content-Length");
            request_.setValue("gzip", "Content-Encoding");
            request_.setHTTPBody(std::move(*compressed));
        }
    }
    // Called last so the hook sees the final headers and body, the ones the connection will send.
    willSendRequest(request_);
}

void DTURLRequestOperation::startConnection() {
    ns::Locker guard(lock_);
    // Whichever of this check and cancelConnection runs first ends the operation; the other's
    // finish then returns early.
    if (isCancelled()) {
        finish();
        return;
    }
    // An operation that already holds a response opens no connection, so a subclass's start can
    // finish it without a transfer.
    if (response_) return;
    prepareRequest();
    auto self = std::static_pointer_cast<DTURLRequestOperation>(shared_from_this());
    // Aliasing constructor: the delegate pointer shares the operation's ownership while pointing
    // at its delegate base, so whoever holds it keeps the operation alive.
    std::shared_ptr<ns::URLConnectionDelegate> delegate(self,
                                                        static_cast<ns::URLConnectionDataDelegate*>(this));
    connection_ = ns::URLConnection::initWithRequest(request_, delegate, false);
    // The current run loop is the running thread's, because startConnection is performed there;
    // the connection is scheduled once for every mode in runLoopModes_.
    for (const auto& mode : runLoopModes_) connection_->scheduleInRunLoop(ns::RunLoop::current(), mode);
    connection_->start();
    didStart();
}

void DTURLRequestOperation::cancel() {
    ns::Locker guard(lock_);
    // Does nothing when the operation is finished, already cancelled, or ready to start. An
    // operation held back by unfinished dependencies is not ready here and can be cancelled, later
    // finishing through the ready-to-finished transition.
    if (isFinished() || isCancelled() || isReady()) return;
    ns::Operation::cancel();
    ns::Dictionary userInfo;
    if (request_.URL()) {
        userInfo.set(ns::URLErrorFailingURLErrorKey,
                     ns::Value(std::shared_ptr<ns::Object>(std::make_shared<ns::URL>(*request_.URL()))));
        userInfo.set(ns::URLErrorFailingURLStringErrorKey, request_.URL()->absoluteString());
    }
    // Stored now so that error() shows the cancellation at once, before the running thread reaches
    // cancelConnection.
    error_ = ns::Error(ns::URLErrorDomain, ns::URLErrorCancelled, std::move(userInfo));
    auto self = std::static_pointer_cast<DTURLRequestOperation>(shared_from_this());
    std::vector<std::string> modes(runLoopModes_.begin(), runLoopModes_.end());
    runningThread()->perform([self] { self->cancelConnection(); }, false, std::move(modes));
}

void DTURLRequestOperation::cancelConnection() {
    std::optional<ns::Error> stored;
    std::shared_ptr<ns::URLConnection> connection;
    {
        ns::Locker guard(lock_);
        stored = error_;
        connection = connection_;
    }
    if (connection) connection->cancel();
    // The cancellation takes the same failure path as a transport error. If error_ was cleared
    // meanwhile, a plain cancellation error is used; if the transfer already finished, finish
    // returns early.
    connection_didFailWithError(connection,
                                stored.value_or(ns::Error(ns::URLErrorDomain, ns::URLErrorCancelled)));
}

void DTURLRequestOperation::finish() {
    ns::Locker guard(lock_);
    // A cancel that crosses the end of the transfer reaches here twice; the reply is handled once.
    if (state_ == DTURLRequestOperationFinishedState) return;
    // didFinish runs before the state changes, so subclass results and errors are in place when
    // observers see isFinished.
    didFinish();
    setState(DTURLRequestOperationFinishedState);
}

void DTURLRequestOperation::didStart() {
    if (networkActivityIndicatorVisible) showNetworkActivity(true);
}

void DTURLRequestOperation::didFinish() {
    if (networkActivityIndicatorVisible) showNetworkActivity(false);
}

void DTURLRequestOperation::connection_didReceiveResponse(const std::shared_ptr<ns::URLConnection>&,
                                                          const std::shared_ptr<ns::URLResponse>& response) {
    ns::Locker guard(lock_);
    // Each call replaces the stored response. The stream is opened when the headers arrive, before
    // any data is written.
    response_ = response;
    outputStream_->open();
}

void DTURLRequestOperation::connection_didReceiveData(const std::shared_ptr<ns::URLConnection>& connection,
                                                      const ns::Data& data) {
    // Counts every received byte, including a chunk the stream then fails to take; the count is
    // atomic and read without the lock.
    totalBytesRead_ += static_cast<std::int64_t>(data.size());
    std::size_t written = 0;
    // Example: a 1,000-byte chunk the stream takes as 600 and then 400 bytes is written whole; a
    // write returning 0 or less stops the loop.
    while (written < data.size()) {
        long n = outputStream_->write(data.data() + written, data.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    if (written == data.size()) return;
    // A chunk is kept whole or the transfer fails: never finish with a truncated reply.
    ns::Dictionary userInfo{
        {ns::LocalizedDescriptionKey, "The reply could not be written to the output stream."}};
    if (auto streamError = outputStream_->streamError())
        userInfo.set(ns::UnderlyingErrorKey, ns::errorValue(*streamError));
    if (connection) connection->cancel();
    connection_didFailWithError(
        connection, ns::Error(ns::URLErrorDomain, ns::URLErrorCannotWriteToFile, std::move(userInfo)));
}

void DTURLRequestOperation::connectionDidFinishLoading(const std::shared_ptr<ns::URLConnection>&) {
    ns::Locker guard(lock_);
    // The bytes are read back from the memory stream's property. A stream that is not a memory
    // stream has none, and the reply data is then empty rather than absent.
    ns::Value written = outputStream_->propertyForKey(ns::StreamDataWrittenToMemoryStreamKey);
    responseData_ = written.isData() ? written.data() : ns::Data();
    outputStream_->close();
    // Data is stored before finish so that didFinish sees it; connection_ is reset afterwards,
    // releasing the connection once the operation has finished.
    finish();
    connection_.reset();
}

void DTURLRequestOperation::connection_didFailWithError(const std::shared_ptr<ns::URLConnection>&,
                                                        const ns::Error& error) {
    ns::Locker guard(lock_);
    // Overwrites any earlier error, including the one cancel stored; for a cancel both hold the
    // same value.
    error_ = error;
    outputStream_->close();
    finish();
    connection_.reset();
}

ns::URLRequest DTURLRequestOperation::request() const {
    ns::Locker guard(lock_);
    return request_;
}

std::shared_ptr<ns::URLResponse> DTURLRequestOperation::response() const {
    ns::Locker guard(lock_);
    return response_;
}

std::optional<ns::Data> DTURLRequestOperation::responseData() const {
    ns::Locker guard(lock_);
    return responseData_;
}

std::optional<std::string> DTURLRequestOperation::responseString() {
    ns::Locker guard(lock_);
    // Computed once and cached, and replaceResponse clears the cache. Without a response or data,
    // or with an unlisted character set, nothing is cached and the next call tries again.
    if (!responseString_ && response_ && responseData_) {
        std::optional<ns::StringEncoding> encoding = ns::StringEncoding::UTF8;
        // Example: a declared name "GBK" decodes as GB18030; no declared name keeps UTF-8.
        if (const auto& name = response_->textEncodingName()) encoding = encodingForCharset(*name);
        if (encoding) responseString_ = ns::str::decode(*responseData_, *encoding);
    }
    return responseString_;
}

void DTURLRequestOperation::replaceResponse(std::shared_ptr<ns::URLResponse> response,
                                            std::optional<ns::Data> data) {
    ns::Locker guard(lock_);
    // The given response and body stand in for the received ones, and the cached text is dropped
    // so that responseString decodes the new bytes.
    response_ = std::move(response);
    responseData_ = std::move(data);
    responseString_.reset();
}

std::optional<ns::Error> DTURLRequestOperation::error() const {
    ns::Locker guard(lock_);
    return error_;
}

void DTURLRequestOperation::setError(std::optional<ns::Error> error) {
    ns::Locker guard(lock_);
    error_ = std::move(error);
}

std::set<std::string> DTURLRequestOperation::runLoopModes() const {
    ns::Locker guard(lock_);
    return runLoopModes_;
}

void DTURLRequestOperation::setRunLoopModes(std::set<std::string> modes) {
    ns::Locker guard(lock_);
    runLoopModes_ = std::move(modes);
}

std::shared_ptr<ns::Thread> DTURLRequestOperation::runningThread() const {
    ns::Locker guard(lock_);
    // Falls back to the shared URLRequestThread when none was set; start and cancel each read it
    // when they run.
    return runningThread_ ? runningThread_ : URLRequestThread();
}

void DTURLRequestOperation::setRunningThread(std::shared_ptr<ns::Thread> thread) {
    ns::Locker guard(lock_);
    runningThread_ = std::move(thread);
}

std::string DTURLRequestOperation::description() const {
    auto url = request().URL();
    // state_ is read atomically without the lock, and the URL comes through request(), which takes
    // the lock.
    return "<DTURLRequestOperation: state " + std::to_string(state_.load()) + ", " +
           (url ? url->absoluteString() : std::string("(null)")) + ">";
}
