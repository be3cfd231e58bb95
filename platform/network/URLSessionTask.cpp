// A session task's life: resume, suspend, cancel, its counts and state, and the load's events turned into
// delegate calls.
#include "platform/base/NoDestructor.h"
#include "platform/network/URLSession.h"

#include "platform/foundation/Log.h"
#include "platform/network/URLError.h"
#include "platform/network/internal/HookList.h"
#include "platform/network/internal/SessionSupport.h"
#include "platform/network/internal/URLLoad.h"
#include "platform/storage/Stream.h"

namespace ns {

using detail::addressOf;
using detail::kPassToTask;
using detail::once;

namespace {

// The resume and suspend hook lists are shared by every task in the process.
struct Hooks {
    detail::HookList<URLSessionTask::Hook> resume, suspend;
};
Hooks& hooks() {
    // The lists are built on the first call to hooks().
    static kx::NoDestructor<Hooks> h;
    return *h;
}

// Each disposition maps to one sender call: UseCredential without a credential goes on without
// one, and every other disposition, PerformDefaultHandling among them, gets default handling.
void answerChallenge(const std::shared_ptr<URLAuthenticationChallenge>& challenge,
                     URLSessionAuthChallengeDisposition disposition,
                     const std::shared_ptr<URLCredential>& credential) {
    const auto& sender = challenge->sender();
    // A challenge with no sender gets no answer at all.
    if (!sender) return;
    switch (disposition) {
        case URLSessionAuthChallengeDisposition::UseCredential:
            if (credential) {
                sender->useCredential(credential, *challenge);
            } else {
                sender->continueWithoutCredentialForAuthenticationChallenge(*challenge);
            }
            break;
        case URLSessionAuthChallengeDisposition::CancelAuthenticationChallenge:
            sender->cancelAuthenticationChallenge(*challenge);
            break;
        case URLSessionAuthChallengeDisposition::RejectProtectionSpace:
            sender->rejectProtectionSpaceAndContinueWithChallenge(*challenge);
            break;
        default:
            sender->performDefaultHandlingForAuthenticationChallenge(*challenge);
            break;
    }
}

}  // namespace

namespace detail {

// Hands a load's events to its task while the task lives; the task owns it.
class TaskLoadConsumer : public LoadConsumer {
public:
    // The consumer holds the task weakly, so the load cannot keep the task alive; once the task is
    // gone, each event is dropped.
    explicit TaskLoadConsumer(std::weak_ptr<URLSessionTask> task) : task_(std::move(task)) {}

    void deliver(std::function<void()> work) override {
        if (auto t = task_.lock()) t->deliver(std::move(work));
    }
    void loadWillRedirect(const URLRequest& request, const std::shared_ptr<URLResponse>& response,
                          std::function<void(std::optional<URLRequest>)> decide) override {
        if (auto t = task_.lock()) t->loadWillRedirect(request, response, std::move(decide));
    }
    void loadNeedsNewBodyStream(std::function<void(std::shared_ptr<InputStream>)> decide) override {
        if (auto t = task_.lock()) t->loadNeedsNewBodyStream(std::move(decide));
    }
    void loadDidReceiveChallenge(const std::shared_ptr<URLAuthenticationChallenge>& challenge) override {
        if (auto t = task_.lock()) t->loadDidReceiveChallenge(challenge);
    }
    void loadDidReceiveResponse(const std::shared_ptr<URLResponse>& response,
                                std::function<void()> proceed) override {
        if (auto t = task_.lock()) t->loadDidReceiveResponse(response, std::move(proceed));
    }
    void loadDidReceiveData(const Data& data) override {
        if (auto t = task_.lock()) t->loadDidReceiveData(data);
    }
    void loadDidSendBodyData(std::int64_t bytesSent, std::int64_t totalBytesSent,
                             std::int64_t totalBytesExpectedToSend) override {
        if (auto t = task_.lock())
            t->loadDidSendBodyData(bytesSent, totalBytesSent, totalBytesExpectedToSend);
    }
    void loadWillCacheResponse(const std::shared_ptr<CachedURLResponse>& proposed,
                               std::function<void(std::shared_ptr<CachedURLResponse>)> decide) override {
        if (auto t = task_.lock()) t->loadWillCacheResponse(proposed, std::move(decide));
    }
    void loadDidFinish() override {
        if (auto t = task_.lock()) t->loadDidFinish();
    }
    void loadDidFail(const Error& error) override {
        if (auto t = task_.lock()) t->loadDidFail(error);
    }

private:
    // This weak link is the consumer's only tie to its task.
    std::weak_ptr<URLSessionTask> task_;
};

}  // namespace detail

// Task.

URLSessionTask::URLSessionTask(std::shared_ptr<URLSession> session, unsigned long identifier,
                               std::optional<URLRequest> request)
    : session_(session),
      identifier_(identifier),
      original_(std::move(request)),
      queue_(session->delegateQueue()) {}

URLSessionTask::~URLSessionTask() = default;

// Once a load exists, its current request is returned; before that, the request the task was made
// with.
std::optional<URLRequest> URLSessionTask::currentRequest() const {
    Locker locker(lock_);
    if (load_) return load_->currentRequest();
    return original_;
}

std::shared_ptr<URLResponse> URLSessionTask::response() const {
    Locker locker(lock_);
    return response_;
}

std::optional<Error> URLSessionTask::error() const {
    Locker locker(lock_);
    return error_;
}

URLSessionTaskState URLSessionTask::state() const {
    Locker locker(lock_);
    return state_;
}

std::string URLSessionTask::taskDescription() const {
    Locker locker(lock_);
    return description_;
}

void URLSessionTask::setTaskDescription(std::string description) {
    Locker locker(lock_);
    description_ = std::move(description);
}

float URLSessionTask::priority() const {
    Locker locker(lock_);
    return priority_;
}

void URLSessionTask::setPriority(float priority) {
    Locker locker(lock_);
    // Out-of-range values are clamped: 1.5 becomes 1.0 and -0.2 becomes 0.0.
    priority_ = std::clamp(priority, 0.0f, 1.0f);
}

Value URLSessionTask::valueForKey(std::string_view keyPath) const {
    // The byte counters are atomics read without the lock; other keys go through locked getters or
    // the base class.
    if (keyPath == "countOfBytesReceived") return Value(static_cast<long long>(received_));
    if (keyPath == "countOfBytesExpectedToReceive") return Value(static_cast<long long>(expectedReceive_));
    if (keyPath == "countOfBytesSent") return Value(static_cast<long long>(sent_));
    if (keyPath == "countOfBytesExpectedToSend") return Value(static_cast<long long>(expectedSend_));
    if (keyPath == "state") return Value(static_cast<long>(state()));
    if (keyPath == "taskIdentifier") return Value(identifier_);
    if (keyPath == "taskDescription") return Value(taskDescription());
    return ObservableObject::valueForKey(keyPath);
}

std::string URLSessionTask::description() const {
    // The names are indexed by the state's integer value, so their order must match the values of
    // URLSessionTaskState.
    static const char* names[] = {"running", "suspended", "canceling", "completed"};
    const char* kind = this->kind() == Kind::Download ? "__NSCFLocalDownloadTask"
                       : this->kind() == Kind::Upload ? "__NSCFLocalUploadTask"
                                                      : "__NSCFLocalDataTask";
    return std::string("<") + kind + ": " + addressOf(this) +
           ">{ taskIdentifier: " + std::to_string(identifier_) + " } { " + names[static_cast<int>(state())] +
           " }";
}

// The progress object is made on first request from the upload counts for upload tasks and the
// receive counts otherwise, and later setCount calls keep it current.
std::shared_ptr<Progress> URLSessionTask::progress() {
    Locker locker(lock_);
    if (!progress_) {
        bool upload = kind() == Kind::Upload;
        progress_ =
            Progress::progressWithTotalUnitCount(upload ? expectedSend_.load() : expectedReceive_.load());
        progress_->setCompletedUnitCount(upload ? sent_.load() : received_.load());
        std::weak_ptr<URLSessionTask> weak = weak_from_this();
        // Cancelling the progress cancels the task; the weak capture keeps the progress from
        // holding the task alive.
        progress_->setCancellationHandler([weak] {
            if (auto t = weak.lock()) t->cancel();
        });
    }
    return progress_;
}

void URLSessionTask::setCount(std::atomic<std::int64_t> URLSessionTask::*field, const char* key,
                              std::int64_t value) {
    // The swap is atomic, and observers hear of it only when the value actually changed.
    std::int64_t old = (this->*field).exchange(value);
    if (old != value)
        didChangeValue(key, Value(static_cast<long long>(old)), Value(static_cast<long long>(value)));
    std::shared_ptr<Progress> progress;
    {
        Locker locker(lock_);
        progress = progress_;
    }
    if (!progress) return;
    bool upload = kind() == Kind::Upload;
    // The progress follows only the counters of its own direction; for example, an upload task's
    // received_ never touches it.
    if (upload ? field == &URLSessionTask::expectedSend_ : field == &URLSessionTask::expectedReceive_)
        progress->setTotalUnitCount(value);
    if (upload ? field == &URLSessionTask::sent_ : field == &URLSessionTask::received_)
        progress->setCompletedUnitCount(value);
}

void URLSessionTask::setState(URLSessionTaskState state) {
    URLSessionTaskState old;
    {
        Locker locker(lock_);
        // The state changes under the lock, but observers are told after it is released.
        old = std::exchange(state_, state);
    }
    if (old != state) didChangeValue("state", Value(static_cast<long>(old)), Value(static_cast<long>(state)));
}

std::shared_ptr<URLSessionTaskDelegate> URLSessionTask::taskDelegate() const {
    auto session = session_.lock();
    // This is null when the session is gone or its delegate is not a task delegate.
    return session ? std::dynamic_pointer_cast<URLSessionTaskDelegate>(session->delegate()) : nullptr;
}

bool URLSessionTask::delegateResponds(std::string_view selector) const {
    auto session = session_.lock();
    auto delegate = session ? session->delegate() : nullptr;
    // The check goes to the session's delegate, so it is false once the session is gone.
    return delegate && delegate->respondsTo(selector);
}

ObserverToken URLSessionTask::addResumeHook(Hook hook) {
    // Hooks are process-wide, not per task, so a hook hears every task's resume.
    return hooks().resume.add(std::move(hook));
}

ObserverToken URLSessionTask::addSuspendHook(Hook hook) {
    return hooks().suspend.add(std::move(hook));
}

// A token is removed from both lists, because it does not say which one it came from.
void URLSessionTask::removeHook(ObserverToken token) {
    hooks().resume.remove(token);
    hooks().suspend.remove(token);
}

void URLSessionTask::resume() {
    URLSessionTaskState previous;
    bool start = false;
    std::shared_ptr<detail::URLLoad> load;
    {
        Locker locker(lock_);
        previous = state_;
        // Only a suspended task resumes; from any other state the hooks hear the call and nothing
        // else happens.
        if (state_ == URLSessionTaskState::Suspended) {
            // startedOnce_ keeps a second resume from starting a new load; a task whose load is
            // gone and was started once does neither.
            start = !load_ && !startedOnce_;
            startedOnce_ = true;
            load = load_;
            // running_ holds the session strongly until complete lets it go.
            running_ = session_.lock();
        }
    }
    if (previous != URLSessionTaskState::Suspended) {
        hooks().resume.call(shared_from_this(), previous);
        return;
    }
    setState(URLSessionTaskState::Running);
    // The hooks hear of the resume before the load runs: a load that ends at once would otherwise have
    // ended (and its observers gone) before they heard the task start.
    hooks().resume.call(shared_from_this(), previous);
    if (start) {
        // The first resume starts the load, and later ones resume the one that exists.
        startLoad();
    } else if (load) {
        load->resume();
    }
}

void URLSessionTask::suspend() {
    URLSessionTaskState previous;
    std::shared_ptr<detail::URLLoad> load;
    {
        Locker locker(lock_);
        previous = state_;
        load = load_;
    }
    // Only a running task suspends; from any other state the hooks hear the call and nothing else
    // happens.
    if (previous != URLSessionTaskState::Running) {
        hooks().suspend.call(shared_from_this(), previous);
        return;
    }
    setState(URLSessionTaskState::Suspended);
    hooks().suspend.call(shared_from_this(), previous);  // before the load, as on resume
    if (load) load->suspend();
}

void URLSessionTask::cancel() {
    std::shared_ptr<detail::URLLoad> load;
    {
        Locker locker(lock_);
        // A task already completed or canceling ignores the cancel.
        if (state_ == URLSessionTaskState::Completed || state_ == URLSessionTaskState::Canceling) return;
        load = load_;
        // The session is held until complete, so the cancel's report still has a session to reach.
        running_ = session_.lock();
    }
    setState(URLSessionTaskState::Canceling);
    if (load) {
        // With a load, its cancel is trusted to end the load, and the task finishes through
        // loadDidFail or loadDidFinish.
        load->cancel();
        return;
    }
    // With no load, as before the first resume, the task finishes on the delegate queue with
    // URLErrorCancelled for the original URL.
    std::optional<URL> url = original_ ? original_->URL() : std::nullopt;
    Error error = URLError(URLErrorCancelled, url ? &*url : nullptr);
    deliver([self = shared_from_this(), error] { self->finished(error); });
}

void URLSessionTask::startLoad() {
    auto session = session_.lock();
    // With the session gone, nothing starts and the task never finishes.
    if (!session) return;
    // A stored start error, or no request at all, finishes the task on the delegate queue, with
    // URLErrorUnsupportedURL when no error was stored.
    if (startError_ || !original_) {
        Error error = startError_.value_or(URLError(URLErrorUnsupportedURL, nullptr));
        deliver([self = shared_from_this(), error] { self->finished(error); });
        return;
    }
    URLRequest request = *original_;
    const auto& configured = session->configuration().requestCachePolicy;
    // The session's policy replaces only UseProtocolCachePolicy; a request that names its own
    // policy keeps it.
    if (request.cachePolicy() == URLRequestCachePolicy::UseProtocolCachePolicy &&
        configured != URLRequestCachePolicy::UseProtocolCachePolicy)
        request.setCachePolicy(configured);
    // The task owns the consumer, while the consumer holds the task only weakly.
    consumer_ = std::make_shared<detail::TaskLoadConsumer>(weak_from_this());
    auto load =
        detail::URLLoad::create(std::move(request), session->loadSettings(shared_from_this()), consumer_);
    {
        Locker locker(lock_);
        // load_ is set before start, so a cancel, suspend or currentRequest during the start
        // reaches the load.
        load_ = load;
    }
    load->start();
}

void URLSessionTask::deliver(std::function<void()> work) {
    // Every delegate call goes on the session's delegate queue, captured when the task was made.
    queue_->addOperationWithBlock(std::move(work));
}

void URLSessionTask::loadWillRedirect(const URLRequest& request, const std::shared_ptr<URLResponse>& response,
                                      std::function<void(std::optional<URLRequest>)> decide) {
    auto delegate = taskDelegate();
    auto http = std::dynamic_pointer_cast<HTTPURLResponse>(response);
    // Only HTTP redirects reach the delegate; any other redirect is followed with the proposed
    // request.
    if (delegate && http &&
        delegateResponds("URLSession:task:willPerformHTTPRedirection:newRequest:completionHandler:")) {
        delegate->URLSession_task_willPerformHTTPRedirection_newRequest_completionHandler(
            keptSession(), shared_from_this(), http, request, once(std::move(decide)));
    } else {
        decide(request);
    }
}

void URLSessionTask::loadNeedsNewBodyStream(std::function<void(std::shared_ptr<InputStream>)> decide) {
    // A task with a body file gets a new stream on that file without asking the delegate.
    if (!bodyFile_.empty()) {
        decide(InputStream::inputStreamWithFileAtPath(bodyFile_));
        return;
    }
    auto delegate = taskDelegate();
    if (delegate && delegateResponds("URLSession:task:needNewBodyStream:")) {
        delegate->URLSession_task_needNewBodyStream(keptSession(), shared_from_this(),
                                                    once(std::move(decide)));
    } else {
        decide(nullptr);
    }
}

void URLSessionTask::loadDidReceiveChallenge(const std::shared_ptr<URLAuthenticationChallenge>& challenge) {
    auto session = keptSession();
    auto delegate = session ? session->delegate() : nullptr;
    auto self = shared_from_this();
    // answer serves both the session-level and the task-level paths.
    auto answer = once(URLSessionChallengeCompletionHandler(
        [challenge](URLSessionAuthChallengeDisposition d, std::shared_ptr<URLCredential> c) {
            answerChallenge(challenge, d, c);
        }));
    // Without a task delegate that answers, the challenge gets default handling.
    auto taskLevel = [session, delegate, self, challenge, answer] {
        auto taskDelegate = std::dynamic_pointer_cast<URLSessionTaskDelegate>(delegate);
        if (taskDelegate &&
            taskDelegate->respondsTo("URLSession:task:didReceiveChallenge:completionHandler:")) {
            taskDelegate->URLSession_task_didReceiveChallenge_completionHandler(session, self, challenge,
                                                                                answer);
        } else {
            answer(URLSessionAuthChallengeDisposition::PerformDefaultHandling, nullptr);
        }
    };
    const std::string& method = challenge->protectionSpace().authenticationMethod();
    // Only server-trust and client-certificate challenges go to the session-level delegate first;
    // all others start at the task level.
    bool sessionLevel =
        method == URLAuthenticationMethodServerTrust || method == URLAuthenticationMethodClientCertificate;
    if (sessionLevel && delegate &&
        delegate->respondsTo("URLSession:didReceiveChallenge:completionHandler:")) {
        delegate->URLSession_didReceiveChallenge_completionHandler(
            session, challenge,
            [answer, taskLevel](URLSessionAuthChallengeDisposition d, std::shared_ptr<URLCredential> c) {
                // kPassToTask from the session level sends the challenge on to the task level
                // instead of answering it.
                if (d == kPassToTask) {
                    taskLevel();
                } else {
                    answer(d, std::move(c));
                }
            });
    } else {
        taskLevel();
    }
}

void URLSessionTask::loadDidReceiveResponse(const std::shared_ptr<URLResponse>& response,
                                            std::function<void()> proceed) {
    {
        Locker locker(lock_);
        // The response is stored before any count or delegate call, so response() already returns
        // it there.
        response_ = response;
    }
    long long expected = response->expectedContentLength();
    // A negative length, meaning unknown, is stored as URLSessionTransferSizeUnknown.
    setCount(&URLSessionTask::expectedReceive_, "countOfBytesExpectedToReceive",
             expected >= 0 ? expected : URLSessionTransferSizeUnknown);
    // The kind-specific receivedResponse decides when proceed runs.
    receivedResponse(response, std::move(proceed));
}

void URLSessionTask::loadDidReceiveData(const Data& data) {
    // The count grows by each chunk: 100 bytes so far and a 50-byte chunk give 150.
    setCount(&URLSessionTask::received_, "countOfBytesReceived",
             received_ + static_cast<std::int64_t>(data.size()));
    receivedData(data);
}

void URLSessionTask::loadDidSendBodyData(std::int64_t bytesSent, std::int64_t totalBytesSent,
                                         std::int64_t totalBytesExpectedToSend) {
    // The expected total is set only when the load reports a different one.
    if (totalBytesExpectedToSend != expectedSend_)
        setCount(&URLSessionTask::expectedSend_, "countOfBytesExpectedToSend", totalBytesExpectedToSend);
    setCount(&URLSessionTask::sent_, "countOfBytesSent", totalBytesSent);
    auto delegate = taskDelegate();
    if (delegate &&
        delegateResponds("URLSession:task:didSendBodyData:totalBytesSent:totalBytesExpectedToSend:"))
        delegate->URLSession_task_didSendBodyData_totalBytesSent_totalBytesExpectedToSend(
            keptSession(), shared_from_this(), bytesSent, totalBytesSent, totalBytesExpectedToSend);
}

void URLSessionTask::loadWillCacheResponse(const std::shared_ptr<CachedURLResponse>& proposed,
                                           std::function<void(std::shared_ptr<CachedURLResponse>)> decide) {
    // The base task accepts the proposed response; data tasks override this with a delegate
    // decision.
    decide(proposed);
}

void URLSessionTask::loadDidFinish() {
    // Both load outcomes go through the kind-specific finished.
    finished(std::nullopt);
}
void URLSessionTask::loadDidFail(const Error& error) {
    // The error goes to the kind-specific finished, where download tasks may attach resume data to
    // it.
    finished(error);
}

void URLSessionTask::receivedResponse(const std::shared_ptr<URLResponse>&, std::function<void()> proceed) {
    // The base task lets the load go on at once; subclasses may hold proceed for a delegate
    // answer.
    proceed();
}
void URLSessionTask::receivedData(const Data&) {}
void URLSessionTask::finished(std::optional<Error> error) {
    // The base task has nothing to hand over and completes at once.
    complete(std::move(error));
}

std::shared_ptr<URLSession> URLSessionTask::keptSession() const {
    // This is null once the session is gone, and each delegate call still passes it on.
    return session_.lock();
}

void URLSessionTask::complete(std::optional<Error> error) {
    std::shared_ptr<URLSession> session;
    {
        Locker locker(lock_);
        // completed_ makes completion happen once; a later call changes nothing.
        if (completed_) return;
        completed_ = true;
        error_ = error;
        session = session_.lock();
    }
    setState(URLSessionTaskState::Completed);
    auto delegate = taskDelegate();
    // Tasks with a completion handler report to it instead of to the delegate.
    if (!hasCompletionHandler_ && delegate && delegateResponds("URLSession:task:didCompleteWithError:"))
        delegate->URLSession_task_didCompleteWithError(session, shared_from_this(), error);
    if (session) session->taskCompleted(identifier_);
    Locker locker(lock_);
    // running_ is let go last, which may drop the last strong hold on the session.
    running_.reset();
}

}  // namespace ns
