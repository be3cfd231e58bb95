#include "platform/network/URLSession.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>

#include "platform/foundation/Log.h"
#include "platform/network/HTTPTransport.h"
#include "platform/network/URLError.h"
#include "platform/storage/Sandbox.h"
#include "platform/storage/Stream.h"

namespace ns {

namespace {

// The disposition a base session-level challenge method answers with: "not implemented", so the
// challenge goes on to the task level.
constexpr auto kPassToTask = static_cast<URLSessionAuthChallengeDisposition>(-1);

struct Hooks {
    std::mutex mutex;
    std::vector<std::pair<ObserverToken, URLSessionTask::Hook>> resume, suspend;
};
Hooks& hooks() {
    static Hooks* h = new Hooks();
    return *h;
}

void runHooks(bool resume, const std::shared_ptr<URLSessionTask>& task, URLSessionTaskState previous) {
    std::vector<URLSessionTask::Hook> list;
    {
        Hooks& h = hooks();
        std::lock_guard lock(h.mutex);
        for (const auto& [token, hook] : resume ? h.resume : h.suspend) list.push_back(hook);
    }
    for (const auto& hook : list) hook(task, previous);
}

std::string addressOf(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

// Calls `f` at most once, whichever copy is called.
template <class... A>
std::function<void(A...)> once(std::function<void(A...)> f) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    return [f = std::move(f), done](A... args) {
        if (!done->exchange(true)) f(std::forward<A>(args)...);
    };
}

void answerChallenge(const std::shared_ptr<URLAuthenticationChallenge>& challenge,
                     URLSessionAuthChallengeDisposition disposition,
                     const std::shared_ptr<URLCredential>& credential) {
    const auto& sender = challenge->sender();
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

std::string newTemporaryFile() {
    std::string pattern = TemporaryDirectory() + "CFNetworkDownload_XXXXXX.tmp";
    std::filesystem::create_directories(TemporaryDirectory());
    int fd = mkstemps(pattern.data(), 4);
    if (fd < 0) return {};
    ::close(fd);
    return pattern;
}

}  // namespace

// Delegate defaults: what the platform does when a delegate does not implement a method.

void URLSessionDelegate::URLSession_didBecomeInvalidWithError(const std::shared_ptr<URLSession>&,
                                                              const std::optional<Error>&) {}
void URLSessionDelegate::URLSession_didReceiveChallenge_completionHandler(
    const std::shared_ptr<URLSession>&, const std::shared_ptr<URLAuthenticationChallenge>&,
    URLSessionChallengeCompletionHandler completionHandler) {
    completionHandler(kPassToTask, nullptr);
}
void URLSessionDelegate::URLSessionDidFinishEventsForBackgroundURLSession(
    const std::shared_ptr<URLSession>&) {}

void URLSessionTaskDelegate::URLSession_task_willPerformHTTPRedirection_newRequest_completionHandler(
    const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionTask>&,
    const std::shared_ptr<HTTPURLResponse>&, const URLRequest& request,
    std::function<void(std::optional<URLRequest>)> completionHandler) {
    completionHandler(request);
}
void URLSessionTaskDelegate::URLSession_task_didReceiveChallenge_completionHandler(
    const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionTask>&,
    const std::shared_ptr<URLAuthenticationChallenge>&,
    URLSessionChallengeCompletionHandler completionHandler) {
    completionHandler(URLSessionAuthChallengeDisposition::PerformDefaultHandling, nullptr);
}
void URLSessionTaskDelegate::URLSession_task_needNewBodyStream(
    const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionTask>&,
    std::function<void(std::shared_ptr<InputStream>)> completionHandler) {
    completionHandler(nullptr);
}
void URLSessionTaskDelegate::URLSession_task_didSendBodyData_totalBytesSent_totalBytesExpectedToSend(
    const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionTask>&, std::int64_t, std::int64_t,
    std::int64_t) {}
void URLSessionTaskDelegate::URLSession_task_didCompleteWithError(const std::shared_ptr<URLSession>&,
                                                                  const std::shared_ptr<URLSessionTask>&,
                                                                  const std::optional<Error>&) {}

void URLSessionDataDelegate::URLSession_dataTask_didReceiveResponse_completionHandler(
    const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionDataTask>&,
    const std::shared_ptr<URLResponse>&,
    std::function<void(URLSessionResponseDisposition)> completionHandler) {
    completionHandler(URLSessionResponseDisposition::Allow);
}
void URLSessionDataDelegate::URLSession_dataTask_didBecomeDownloadTask(
    const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionDataTask>&,
    const std::shared_ptr<URLSessionDownloadTask>&) {}
void URLSessionDataDelegate::URLSession_dataTask_didReceiveData(const std::shared_ptr<URLSession>&,
                                                                const std::shared_ptr<URLSessionDataTask>&,
                                                                const Data&) {}
void URLSessionDataDelegate::URLSession_dataTask_willCacheResponse_completionHandler(
    const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionDataTask>&,
    const std::shared_ptr<CachedURLResponse>& proposedResponse,
    std::function<void(std::shared_ptr<CachedURLResponse>)> completionHandler) {
    completionHandler(proposedResponse);
}

void URLSessionDownloadDelegate::URLSession_downloadTask_didFinishDownloadingToURL(
    const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionDownloadTask>&, const URL&) {}
void URLSessionDownloadDelegate::
    URLSession_downloadTask_didWriteData_totalBytesWritten_totalBytesExpectedToWrite(
        const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionDownloadTask>&, std::int64_t,
        std::int64_t, std::int64_t) {}
void URLSessionDownloadDelegate::URLSession_downloadTask_didResumeAtOffset_expectedTotalBytes(
    const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionDownloadTask>&, std::int64_t,
    std::int64_t) {}

// Configuration.

URLSessionConfiguration URLSessionConfiguration::defaultSessionConfiguration() {
    URLSessionConfiguration c;
    c.HTTPCookieStorage = HTTPCookieStorage::sharedHTTPCookieStorage();
    c.URLCache = URLCache::sharedURLCache();
    return c;
}

URLSessionConfiguration URLSessionConfiguration::ephemeralSessionConfiguration() {
    URLSessionConfiguration c;
    c.HTTPCookieStorage = std::make_shared<ns::HTTPCookieStorage>();
    c.URLCache = std::make_shared<ns::URLCache>(4 * 1024 * 1024, 0, std::nullopt);
    return c;
}

URLSessionConfiguration URLSessionConfiguration::backgroundSessionConfigurationWithIdentifier(
    std::string identifier) {
    URLSessionConfiguration c = defaultSessionConfiguration();
    c.identifier = std::move(identifier);
    return c;
}

// Session.

URLSession::URLSession(Private, URLSessionConfiguration configuration,
                       std::shared_ptr<URLSessionDelegate> delegate, std::shared_ptr<OperationQueue> queue,
                       bool shared)
    : configuration_(std::move(configuration)),
      queue_(std::move(queue)),
      shared_(shared),
      pool_(shared ? detail::sharedTransferPool()
                   : detail::makeTransferPool(configuration_.HTTPMaximumConnectionsPerHost)),
      delegate_(std::move(delegate)) {}

URLSession::~URLSession() {
    detail::invalidateTransferPool(pool_);
}

std::shared_ptr<URLSession> URLSession::sharedSession() {
    static auto* shared = new std::shared_ptr<URLSession>([] {
        auto queue = OperationQueue::create();
        queue->setMaxConcurrentOperationCount(1);
        queue->setName("NSOperationQueue for the shared session");
        return std::make_shared<URLSession>(Private{}, URLSessionConfiguration::defaultSessionConfiguration(),
                                            nullptr, queue, true);
    }());
    return *shared;
}

std::shared_ptr<URLSession> URLSession::sessionWithConfiguration(
    const URLSessionConfiguration& configuration) {
    return sessionWithConfiguration(configuration, nullptr, nullptr);
}

std::shared_ptr<URLSession> URLSession::sessionWithConfiguration(
    const URLSessionConfiguration& configuration, std::shared_ptr<URLSessionDelegate> delegate,
    std::shared_ptr<OperationQueue> delegateQueue) {
    if (!delegateQueue) {
        delegateQueue = OperationQueue::create();
        delegateQueue->setMaxConcurrentOperationCount(1);
        delegateQueue->setName("NSOperationQueue for a URL session");
    }
    return std::make_shared<URLSession>(Private{}, configuration, std::move(delegate),
                                        std::move(delegateQueue), false);
}

std::shared_ptr<URLSessionDelegate> URLSession::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

std::string URLSession::sessionDescription() const {
    std::lock_guard lock(mutex_);
    return description_;
}

void URLSession::setSessionDescription(std::string description) {
    std::lock_guard lock(mutex_);
    description_ = std::move(description);
}

std::string URLSession::description() const {
    return "<__NSURLSessionLocal: " + addressOf(this) + ">";
}

template <class T>
std::shared_ptr<T> URLSession::makeTask(std::optional<URLRequest> request) {
    std::lock_guard lock(mutex_);
    if (invalidating_) {
        Log("URLSession: no task is made in a session that was invalidated");
        return nullptr;
    }
    std::shared_ptr<T> task(new T(shared_from_this(), nextIdentifier_++, std::move(request)));
    tasks_[task->taskIdentifier()] = task;
    return task;
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTaskWithRequest(const URLRequest& request) {
    return dataTaskWithRequest(request, nullptr);
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTaskWithRequest(
    const URLRequest& request, URLSessionDataTaskCompletionHandler completionHandler) {
    auto task = makeTask<URLSessionDataTask>(request);
    if (task && completionHandler) {
        task->completion_ = std::move(completionHandler);
        task->hasCompletionHandler_ = true;
    }
    if (task)
        task->expectedSend_ = request.HTTPBody() ? static_cast<std::int64_t>(request.HTTPBody()->size()) : 0;
    return task;
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTaskWithURL(const URL& url) {
    return dataTaskWithRequest(URLRequest(url), nullptr);
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTaskWithURL(
    const URL& url, URLSessionDataTaskCompletionHandler completionHandler) {
    return dataTaskWithRequest(URLRequest(url), std::move(completionHandler));
}

std::shared_ptr<URLSessionUploadTask> URLSession::uploadTaskWithRequest_fromFile(
    const URLRequest& request, const URL& fileURL, URLSessionDataTaskCompletionHandler completionHandler) {
    URLRequest r = request;
    std::error_code ec;
    auto size = std::filesystem::file_size(fileURL.path(), ec);
    r.setHTTPBodyStream(InputStream::inputStreamWithFileAtPath(fileURL.path()));
    if (!ec && !r.valueForHTTPHeaderField("Content-Length"))
        r.setValue(std::to_string(size), "Content-Length");
    auto task = makeTask<URLSessionUploadTask>(r);
    if (!task) return nullptr;
    task->bodyFile_ = fileURL.path();
    task->expectedSend_ = ec ? URLSessionTransferSizeUnknown : static_cast<std::int64_t>(size);
    if (completionHandler) {
        task->completion_ = std::move(completionHandler);
        task->hasCompletionHandler_ = true;
    }
    return task;
}

std::shared_ptr<URLSessionUploadTask> URLSession::uploadTaskWithRequest_fromData(
    const URLRequest& request, const Data& bodyData, URLSessionDataTaskCompletionHandler completionHandler) {
    URLRequest r = request;
    r.setHTTPBody(bodyData);
    auto task = makeTask<URLSessionUploadTask>(r);
    if (!task) return nullptr;
    task->expectedSend_ = static_cast<std::int64_t>(bodyData.size());
    if (completionHandler) {
        task->completion_ = std::move(completionHandler);
        task->hasCompletionHandler_ = true;
    }
    return task;
}

std::shared_ptr<URLSessionUploadTask> URLSession::uploadTaskWithStreamedRequest(const URLRequest& request) {
    auto task = makeTask<URLSessionUploadTask>(request);
    if (!task) return nullptr;
    auto length = request.valueForHTTPHeaderField("Content-Length");
    task->expectedSend_ = length ? std::atoll(length->c_str()) : URLSessionTransferSizeUnknown;
    return task;
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTaskWithRequest(
    const URLRequest& request, URLSessionDownloadTaskCompletionHandler completionHandler) {
    auto task = makeTask<URLSessionDownloadTask>(request);
    if (task && completionHandler) {
        task->completion_ = std::move(completionHandler);
        task->hasCompletionHandler_ = true;
    }
    return task;
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTaskWithURL(
    const URL& url, URLSessionDownloadTaskCompletionHandler completionHandler) {
    return downloadTaskWithRequest(URLRequest(url), std::move(completionHandler));
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTaskWithResumeData(
    const Data& resumeData, URLSessionDownloadTaskCompletionHandler completionHandler) {
    auto j = nlohmann::json::parse(resumeData.begin(), resumeData.end(), nullptr, false);
    std::optional<URL> url;
    std::string path;
    std::int64_t offset = 0;
    std::string validator;
    if (j.is_object()) {
        url = URL::URLWithString(j.value("url", ""));
        path = j.value("path", "");
        offset = j.value("offset", std::int64_t{0});
        validator = j.value("validator", "");
    }
    std::error_code ec;
    bool usable = url && !path.empty() && offset > 0 && std::filesystem::exists(path, ec) &&
                  static_cast<std::int64_t>(std::filesystem::file_size(path, ec)) >= offset;
    std::optional<URLRequest> request;
    if (usable) {
        URLRequest r(*url);
        r.setValue("bytes=" + std::to_string(offset) + "-", "Range");
        if (!validator.empty()) r.setValue(validator, "If-Range");
        request = r;
    }
    auto task = makeTask<URLSessionDownloadTask>(request);
    if (!task) return nullptr;
    if (usable) {
        std::filesystem::resize_file(path, static_cast<std::uintmax_t>(offset), ec);
        task->path_ = path;
        task->resumeOffset_ = offset;
    } else {
        task->startError_ = URLError(URLErrorCannotOpenFile, url ? &*url : nullptr);
    }
    if (completionHandler) {
        task->completion_ = std::move(completionHandler);
        task->hasCompletionHandler_ = true;
    }
    return task;
}

void URLSession::getTasksWithCompletionHandler(
    std::function<void(std::vector<std::shared_ptr<URLSessionDataTask>>,
                       std::vector<std::shared_ptr<URLSessionUploadTask>>,
                       std::vector<std::shared_ptr<URLSessionDownloadTask>>)>
        completionHandler) {
    getAllTasksWithCompletionHandler([completionHandler](std::vector<std::shared_ptr<URLSessionTask>> tasks) {
        std::vector<std::shared_ptr<URLSessionDataTask>> data;
        std::vector<std::shared_ptr<URLSessionUploadTask>> upload;
        std::vector<std::shared_ptr<URLSessionDownloadTask>> download;
        for (const auto& t : tasks) {
            if (auto u = std::dynamic_pointer_cast<URLSessionUploadTask>(t)) {
                upload.push_back(u);
            } else if (auto d = std::dynamic_pointer_cast<URLSessionDataTask>(t)) {
                data.push_back(d);
            } else if (auto dl = std::dynamic_pointer_cast<URLSessionDownloadTask>(t)) {
                download.push_back(dl);
            }
        }
        completionHandler(std::move(data), std::move(upload), std::move(download));
    });
}

void URLSession::getAllTasksWithCompletionHandler(
    std::function<void(std::vector<std::shared_ptr<URLSessionTask>>)> completionHandler) {
    std::vector<std::shared_ptr<URLSessionTask>> tasks;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, task] : tasks_)
            if (task->state() != URLSessionTaskState::Completed) tasks.push_back(task);
    }
    queue_->addOperationWithBlock(
        [completionHandler, tasks = std::move(tasks)] { completionHandler(tasks); });
}

void URLSession::finishTasksAndInvalidate() {
    invalidate(false);
}
void URLSession::invalidateAndCancel() {
    invalidate(true);
}

void URLSession::invalidate(bool cancel) {
    std::vector<std::shared_ptr<URLSessionTask>> tasks;
    {
        std::lock_guard lock(mutex_);
        if (shared_ || invalidating_) return;
        invalidating_ = true;
        for (const auto& [id, task] : tasks_) tasks.push_back(task);
    }
    if (cancel)
        for (const auto& t : tasks) t->cancel();
    becameInvalidIfDone();
}

void URLSession::taskCompleted(unsigned long identifier) {
    {
        std::lock_guard lock(mutex_);
        tasks_.erase(identifier);
    }
    becameInvalidIfDone();
}

void URLSession::becameInvalidIfDone() {
    std::shared_ptr<URLSessionDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        if (!invalidating_ || invalid_ || !tasks_.empty()) return;
        invalid_ = true;
        delegate = delegate_;
    }
    detail::invalidateTransferPool(pool_);
    queue_->addOperationWithBlock([self = shared_from_this(), delegate] {
        if (delegate && delegate->respondsTo("URLSession:didBecomeInvalidWithError:"))
            delegate->URLSession_didBecomeInvalidWithError(self, std::nullopt);
        std::lock_guard lock(self->mutex_);
        self->delegate_.reset();  // the session lets go of its delegate once invalid
    });
}

detail::LoadSettings URLSession::loadSettings(const std::shared_ptr<URLSessionTask>& task) const {
    detail::LoadSettings s;
    s.cookieStorage = configuration_.HTTPCookieStorage;
    s.shouldSetCookies = configuration_.HTTPShouldSetCookies;
    s.cache = configuration_.URLCache;
    s.additionalHeaders = HTTPHeaderFields::fromDictionary(configuration_.HTTPAdditionalHeaders);
    s.requestTimeout = configuration_.timeoutIntervalForRequest;
    s.resourceTimeout = configuration_.timeoutIntervalForResource;
    s.pool = pool_;
    s.protocolClasses = configuration_.protocolClasses;
    s.task = task;
    s.challengeCancelCode = URLErrorCancelled;
    s.allowsCellularAccess = configuration_.allowsCellularAccess;
    return s;
}

// Task.

URLSessionTask::URLSessionTask(std::shared_ptr<URLSession> session, unsigned long identifier,
                               std::optional<URLRequest> request)
    : session_(session),
      identifier_(identifier),
      original_(std::move(request)),
      queue_(session->delegateQueue()) {}

URLSessionTask::~URLSessionTask() = default;

std::optional<URLRequest> URLSessionTask::currentRequest() const {
    std::lock_guard lock(mutex_);
    if (load_) return load_->currentRequest();
    return original_;
}

std::shared_ptr<URLResponse> URLSessionTask::response() const {
    std::lock_guard lock(mutex_);
    return response_;
}

std::optional<Error> URLSessionTask::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

URLSessionTaskState URLSessionTask::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::string URLSessionTask::taskDescription() const {
    std::lock_guard lock(mutex_);
    return description_;
}

void URLSessionTask::setTaskDescription(std::string description) {
    std::lock_guard lock(mutex_);
    description_ = std::move(description);
}

float URLSessionTask::priority() const {
    std::lock_guard lock(mutex_);
    return priority_;
}

void URLSessionTask::setPriority(float priority) {
    std::lock_guard lock(mutex_);
    priority_ = std::clamp(priority, 0.0f, 1.0f);
}

Value URLSessionTask::valueForKey(std::string_view keyPath) const {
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
    static const char* names[] = {"running", "suspended", "canceling", "completed"};
    const char* kind = this->kind() == Kind::Download ? "__NSCFLocalDownloadTask"
                       : this->kind() == Kind::Upload ? "__NSCFLocalUploadTask"
                                                      : "__NSCFLocalDataTask";
    return std::string("<") + kind + ": " + addressOf(this) +
           ">{ taskIdentifier: " + std::to_string(identifier_) + " } { " + names[static_cast<int>(state())] +
           " }";
}

std::shared_ptr<Progress> URLSessionTask::progress() {
    std::lock_guard lock(mutex_);
    if (!progress_) {
        bool upload = kind() == Kind::Upload;
        progress_ =
            Progress::progressWithTotalUnitCount(upload ? expectedSend_.load() : expectedReceive_.load());
        progress_->setCompletedUnitCount(upload ? sent_.load() : received_.load());
        std::weak_ptr<URLSessionTask> weak = weak_from_this();
        progress_->setCancellationHandler([weak] {
            if (auto t = weak.lock()) t->cancel();
        });
    }
    return progress_;
}

void URLSessionTask::setCount(std::atomic<std::int64_t> URLSessionTask::*field, const char* key,
                              std::int64_t value) {
    std::int64_t old = (this->*field).exchange(value);
    if (old != value)
        didChangeValue(key, Value(static_cast<long long>(old)), Value(static_cast<long long>(value)));
    std::shared_ptr<Progress> progress;
    {
        std::lock_guard lock(mutex_);
        progress = progress_;
    }
    if (!progress) return;
    bool upload = kind() == Kind::Upload;
    if (upload ? field == &URLSessionTask::expectedSend_ : field == &URLSessionTask::expectedReceive_)
        progress->setTotalUnitCount(value);
    if (upload ? field == &URLSessionTask::sent_ : field == &URLSessionTask::received_)
        progress->setCompletedUnitCount(value);
}

void URLSessionTask::setState(URLSessionTaskState state) {
    URLSessionTaskState old;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(state_, state);
    }
    if (old != state) didChangeValue("state", Value(static_cast<long>(old)), Value(static_cast<long>(state)));
}

std::shared_ptr<URLSessionTaskDelegate> URLSessionTask::taskDelegate() const {
    auto session = session_.lock();
    return session ? std::dynamic_pointer_cast<URLSessionTaskDelegate>(session->delegate()) : nullptr;
}

bool URLSessionTask::delegateResponds(std::string_view selector) const {
    auto session = session_.lock();
    auto delegate = session ? session->delegate() : nullptr;
    return delegate && delegate->respondsTo(selector);
}

ObserverToken URLSessionTask::addResumeHook(Hook hook) {
    Hooks& h = hooks();
    std::lock_guard lock(h.mutex);
    auto token = ObserverToken::next();
    h.resume.emplace_back(token, std::move(hook));
    return token;
}

ObserverToken URLSessionTask::addSuspendHook(Hook hook) {
    Hooks& h = hooks();
    std::lock_guard lock(h.mutex);
    auto token = ObserverToken::next();
    h.suspend.emplace_back(token, std::move(hook));
    return token;
}

void URLSessionTask::removeHook(ObserverToken token) {
    Hooks& h = hooks();
    std::lock_guard lock(h.mutex);
    std::erase_if(h.resume, [&](const auto& e) { return e.first == token; });
    std::erase_if(h.suspend, [&](const auto& e) { return e.first == token; });
}

void URLSessionTask::resume() {
    URLSessionTaskState previous;
    bool start = false;
    std::shared_ptr<detail::URLLoad> load;
    {
        std::lock_guard lock(mutex_);
        previous = state_;
        if (state_ == URLSessionTaskState::Suspended) {
            start = !load_ && !startedOnce_;
            startedOnce_ = true;
            load = load_;
            running_ = session_.lock();
        }
    }
    if (previous == URLSessionTaskState::Suspended) {
        setState(URLSessionTaskState::Running);
        if (start) {
            startLoad();
        } else if (load) {
            load->resume();
        }
    }
    runHooks(true, shared_from_this(), previous);
}

void URLSessionTask::suspend() {
    URLSessionTaskState previous;
    std::shared_ptr<detail::URLLoad> load;
    {
        std::lock_guard lock(mutex_);
        previous = state_;
        load = load_;
    }
    if (previous == URLSessionTaskState::Running) {
        setState(URLSessionTaskState::Suspended);
        if (load) load->suspend();
    }
    runHooks(false, shared_from_this(), previous);
}

void URLSessionTask::cancel() {
    std::shared_ptr<detail::URLLoad> load;
    {
        std::lock_guard lock(mutex_);
        if (state_ == URLSessionTaskState::Completed || state_ == URLSessionTaskState::Canceling) return;
        load = load_;
        running_ = session_.lock();
    }
    setState(URLSessionTaskState::Canceling);
    if (load) {
        load->cancel();
        return;
    }
    std::optional<URL> url = original_ ? original_->URL() : std::nullopt;
    Error error = URLError(URLErrorCancelled, url ? &*url : nullptr);
    deliver([self = shared_from_this(), error] { self->finished(error); });
}

void URLSessionTask::startLoad() {
    auto session = session_.lock();
    if (!session) return;
    if (startError_ || !original_) {
        Error error = startError_.value_or(URLError(URLErrorUnsupportedURL, nullptr));
        deliver([self = shared_from_this(), error] { self->finished(error); });
        return;
    }
    URLRequest request = *original_;
    const auto& configured = session->configuration().requestCachePolicy;
    if (request.cachePolicy() == URLRequestCachePolicy::UseProtocolCachePolicy &&
        configured != URLRequestCachePolicy::UseProtocolCachePolicy)
        request.setCachePolicy(configured);
    auto load = detail::URLLoad::create(std::move(request), session->loadSettings(shared_from_this()),
                                        std::static_pointer_cast<detail::LoadConsumer>(shared_from_this()));
    {
        std::lock_guard lock(mutex_);
        load_ = load;
    }
    load->start();
}

void URLSessionTask::deliver(std::function<void()> work) {
    queue_->addOperationWithBlock(std::move(work));
}

void URLSessionTask::loadWillRedirect(const URLRequest& request, const std::shared_ptr<URLResponse>& response,
                                      std::function<void(std::optional<URLRequest>)> decide) {
    auto delegate = taskDelegate();
    auto http = std::dynamic_pointer_cast<HTTPURLResponse>(response);
    if (delegate && http &&
        delegateResponds("URLSession:task:willPerformHTTPRedirection:newRequest:completionHandler:")) {
        delegate->URLSession_task_willPerformHTTPRedirection_newRequest_completionHandler(
            keptSession(), shared_from_this(), http, request, once(std::move(decide)));
    } else {
        decide(request);
    }
}

void URLSessionTask::loadNeedsNewBodyStream(std::function<void(std::shared_ptr<InputStream>)> decide) {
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
    auto answer = once(URLSessionChallengeCompletionHandler(
        [challenge](URLSessionAuthChallengeDisposition d, std::shared_ptr<URLCredential> c) {
            answerChallenge(challenge, d, c);
        }));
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
    bool sessionLevel =
        method == URLAuthenticationMethodServerTrust || method == URLAuthenticationMethodClientCertificate;
    if (sessionLevel && delegate &&
        delegate->respondsTo("URLSession:didReceiveChallenge:completionHandler:")) {
        delegate->URLSession_didReceiveChallenge_completionHandler(
            session, challenge,
            [answer, taskLevel](URLSessionAuthChallengeDisposition d, std::shared_ptr<URLCredential> c) {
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
        std::lock_guard lock(mutex_);
        response_ = response;
    }
    long long expected = response->expectedContentLength();
    setCount(&URLSessionTask::expectedReceive_, "countOfBytesExpectedToReceive",
             expected >= 0 ? expected : URLSessionTransferSizeUnknown);
    receivedResponse(response, std::move(proceed));
}

void URLSessionTask::loadDidReceiveData(const Data& data) {
    setCount(&URLSessionTask::received_, "countOfBytesReceived",
             received_ + static_cast<std::int64_t>(data.size()));
    receivedData(data);
}

void URLSessionTask::loadDidSendBodyData(std::int64_t bytesSent, std::int64_t totalBytesSent,
                                         std::int64_t totalBytesExpectedToSend) {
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
    decide(proposed);
}

void URLSessionTask::loadDidFinish() {
    finished(std::nullopt);
}
void URLSessionTask::loadDidFail(const Error& error) {
    finished(error);
}

void URLSessionTask::receivedResponse(const std::shared_ptr<URLResponse>&, std::function<void()> proceed) {
    proceed();
}
void URLSessionTask::receivedData(const Data&) {}
void URLSessionTask::finished(std::optional<Error> error) {
    complete(std::move(error));
}

std::shared_ptr<URLSession> URLSessionTask::keptSession() const {
    return session_.lock();
}

void URLSessionTask::complete(std::optional<Error> error) {
    std::shared_ptr<URLSession> session;
    {
        std::lock_guard lock(mutex_);
        if (completed_) return;
        completed_ = true;
        error_ = error;
        session = session_.lock();
    }
    setState(URLSessionTaskState::Completed);
    auto delegate = taskDelegate();
    if (!hasCompletionHandler_ && delegate && delegateResponds("URLSession:task:didCompleteWithError:"))
        delegate->URLSession_task_didCompleteWithError(session, shared_from_this(), error);
    if (session) session->taskCompleted(identifier_);
    std::lock_guard lock(mutex_);
    running_.reset();
}

// Data tasks.

void URLSessionDataTask::receivedResponse(const std::shared_ptr<URLResponse>& response,
                                          std::function<void()> proceed) {
    auto delegate = std::dynamic_pointer_cast<URLSessionDataDelegate>(taskDelegate());
    if (completion_ || !delegate ||
        !delegateResponds("URLSession:dataTask:didReceiveResponse:completionHandler:")) {
        proceed();
        return;
    }
    auto self = std::static_pointer_cast<URLSessionDataTask>(shared_from_this());
    auto session = keptSession();
    delegate->URLSession_dataTask_didReceiveResponse_completionHandler(
        session, self, response,
        once(std::function<void(URLSessionResponseDisposition)>(
            [self, session, delegate, response, proceed](URLSessionResponseDisposition disposition) {
                // Answers may come from any thread; act on the delegate queue.
                self->deliver([self, session, delegate, response, proceed, disposition] {
                    if (disposition == URLSessionResponseDisposition::Cancel) {
                        self->cancel();
                        proceed();
                        return;
                    }
                    if (disposition == URLSessionResponseDisposition::BecomeDownload && session) {
                        auto download = session->makeTask<URLSessionDownloadTask>(self->currentRequest());
                        if (download) {
                            download->response_ = response;
                            download->state_ = URLSessionTaskState::Running;
                            download->running_ = session;
                            download->expectedReceive_ = self->expectedReceive_.load();
                            self->becameDownload_ = download;
                            delegate->URLSession_dataTask_didBecomeDownloadTask(session, self, download);
                            download->receivedResponse(response, proceed);
                            return;
                        }
                    }
                    proceed();
                });
            })));
}

void URLSessionDataTask::receivedData(const Data& data) {
    if (becameDownload_) {
        becameDownload_->loadDidReceiveData(data);
        return;
    }
    if (completion_) {
        collected_.insert(collected_.end(), data.begin(), data.end());
        return;
    }
    auto delegate = std::dynamic_pointer_cast<URLSessionDataDelegate>(taskDelegate());
    if (delegate && delegateResponds("URLSession:dataTask:didReceiveData:"))
        delegate->URLSession_dataTask_didReceiveData(
            keptSession(), std::static_pointer_cast<URLSessionDataTask>(shared_from_this()), data);
}

void URLSessionDataTask::loadWillCacheResponse(
    const std::shared_ptr<CachedURLResponse>& proposed,
    std::function<void(std::shared_ptr<CachedURLResponse>)> decide) {
    auto delegate = std::dynamic_pointer_cast<URLSessionDataDelegate>(taskDelegate());
    if (completion_ || becameDownload_ || !delegate ||
        !delegateResponds("URLSession:dataTask:willCacheResponse:completionHandler:")) {
        decide(proposed);
        return;
    }
    delegate->URLSession_dataTask_willCacheResponse_completionHandler(
        keptSession(), std::static_pointer_cast<URLSessionDataTask>(shared_from_this()), proposed,
        once(std::move(decide)));
}

void URLSessionDataTask::finished(std::optional<Error> error) {
    if (becameDownload_) {
        // The download task carries on to the end; this task ends without a report.
        becameDownload_->finished(std::move(error));
        {
            std::lock_guard lock(mutex_);
            completed_ = true;
        }
        setState(URLSessionTaskState::Completed);
        if (auto session = keptSession()) session->taskCompleted(identifier_);
        std::lock_guard lock(mutex_);
        running_.reset();
        return;
    }
    if (completion_) {
        auto completion = std::move(completion_);
        completion_ = nullptr;
        std::optional<Data> data;
        if (!error) data = std::move(collected_);
        collected_.clear();
        completion(std::move(data), response(), error);
    }
    complete(std::move(error));
}

// Download tasks.

bool URLSessionDownloadTask::openFile(bool append) {
    if (file_) return true;
    if (path_.empty()) path_ = newTemporaryFile();
    if (path_.empty()) return false;
    file_ = std::fopen(path_.c_str(), append ? "ab" : "wb");
    return file_ != nullptr;
}

void URLSessionDownloadTask::receivedResponse(const std::shared_ptr<URLResponse>& response,
                                              std::function<void()> proceed) {
    auto http = std::dynamic_pointer_cast<HTTPURLResponse>(response);
    bool resuming = resumeOffset_ > 0;
    bool partial = resuming && http && http->statusCode() == 206;
    if (http)
        validator_ = http->valueForHTTPHeaderField("ETag") ? http->valueForHTTPHeaderField("ETag")
                                                           : http->valueForHTTPHeaderField("Last-Modified");
    if (!openFile(partial)) {
        proceed();
        if (auto load = [&] {
                std::lock_guard lock(mutex_);
                return load_;
            }())
            load->failWith(URLError(URLErrorCannotCreateFile, response->URL() ? &*response->URL() : nullptr));
        return;
    }
    written_ = partial ? resumeOffset_ : 0;
    long long expected = response->expectedContentLength();
    if (resuming) {
        std::int64_t total = expected >= 0 ? written_ + expected : URLSessionTransferSizeUnknown;
        setCount(&URLSessionDownloadTask::expectedReceive_, "countOfBytesExpectedToReceive", total);
        auto delegate = std::dynamic_pointer_cast<URLSessionDownloadDelegate>(taskDelegate());
        if (!completion_ && delegate &&
            delegateResponds("URLSession:downloadTask:didResumeAtOffset:expectedTotalBytes:"))
            delegate->URLSession_downloadTask_didResumeAtOffset_expectedTotalBytes(
                keptSession(), std::static_pointer_cast<URLSessionDownloadTask>(shared_from_this()), written_,
                total);
    }
    proceed();
}

void URLSessionDownloadTask::receivedData(const Data& data) {
    if (!file_) return;
    if (std::fwrite(data.data(), 1, data.size(), file_) != data.size()) {
        std::shared_ptr<detail::URLLoad> load;
        {
            std::lock_guard lock(mutex_);
            load = load_;
        }
        if (load) load->failWith(URLError(URLErrorCannotWriteToFile, nullptr));
        return;
    }
    written_ += static_cast<std::int64_t>(data.size());
    auto delegate = std::dynamic_pointer_cast<URLSessionDownloadDelegate>(taskDelegate());
    if (!completion_ && delegate &&
        delegateResponds("URLSession:downloadTask:didWriteData:totalBytesWritten:totalBytesExpectedToWrite:"))
        delegate->URLSession_downloadTask_didWriteData_totalBytesWritten_totalBytesExpectedToWrite(
            keptSession(), std::static_pointer_cast<URLSessionDownloadTask>(shared_from_this()),
            static_cast<std::int64_t>(data.size()), written_, expectedReceive_);
}

std::optional<Data> URLSessionDownloadTask::resumeData() const {
    auto http = std::dynamic_pointer_cast<HTTPURLResponse>(response());
    auto request = currentRequest();
    if (!http || !validator_ || written_ <= 0 || path_.empty() || !request || !request->URL())
        return std::nullopt;
    if (http->statusCode() != 200 && http->statusCode() != 206) return std::nullopt;
    nlohmann::json j = {{"url", request->URL()->absoluteString()},
                        {"path", path_},
                        {"offset", written_},
                        {"validator", *validator_}};
    return dataFromString(j.dump());
}

void URLSessionDownloadTask::cancelByProducingResumeData(
    std::function<void(std::optional<Data>)> completionHandler) {
    {
        std::lock_guard lock(mutex_);
        if (!finishedLoading_) {
            resumeDataHandler_ = std::move(completionHandler);
            completionHandler = nullptr;
        }
    }
    if (completionHandler) {
        // The download ended before the cancel: there is nothing to resume.
        deliver([completionHandler = std::move(completionHandler)] { completionHandler(std::nullopt); });
        return;
    }
    cancel();
}

void URLSessionDownloadTask::finished(std::optional<Error> error) {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    auto self = std::static_pointer_cast<URLSessionDownloadTask>(shared_from_this());
    std::function<void(std::optional<Data>)> resumeHandler;
    {
        std::lock_guard lock(mutex_);
        resumeHandler = std::move(resumeDataHandler_);
        finishedLoading_ = true;
    }
    std::optional<Data> resume = error ? resumeData() : std::nullopt;
    if (error && resume) error->userInfo.set(URLSessionDownloadTaskResumeData, *resume);
    if (resumeHandler) resumeHandler(resume);
    if (!error) {
        URL location = URL::fileURLWithPath(path_, false);
        if (completion_) {
            auto completion = std::move(completion_);
            completion_ = nullptr;
            completion(location, response(), std::nullopt);
        } else if (auto delegate = std::dynamic_pointer_cast<URLSessionDownloadDelegate>(taskDelegate());
                   delegate && delegateResponds("URLSession:downloadTask:didFinishDownloadingToURL:")) {
            delegate->URLSession_downloadTask_didFinishDownloadingToURL(keptSession(), self, location);
        }
    } else if (completion_) {
        auto completion = std::move(completion_);
        completion_ = nullptr;
        completion(std::nullopt, response(), error);
    }
    // The file stays only for resume data that names it.
    if (!path_.empty() && !resume) {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    complete(std::move(error));
}

}  // namespace ns
