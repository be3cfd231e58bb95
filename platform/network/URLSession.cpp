// A session: its tasks made, listed and ended, its delegate and queue, and what its loads take from it.
#include "platform/network/URLSession.h"
#include "platform/base/NoDestructor.h"

#include <nlohmann/json.hpp>

#include <filesystem>

#include "platform/foundation/Log.h"
#include "platform/network/URLError.h"
#include "platform/network/internal/HTTPTransport.h"
#include "platform/network/internal/SessionSupport.h"
#include "platform/network/internal/URLLoad.h"
#include "platform/storage/Stream.h"

namespace ns {

using detail::addressOf;
using detail::once;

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
    // Invalidates the session's transfer pool when the session goes away.
    detail::invalidateTransferPool(pool_);
}

std::shared_ptr<URLSession> URLSession::sharedSession() {
    // NoDestructor keeps this shared session alive for the whole process. It is built once, on
    // first call, with a serial queue of its own, no delegate and the shared transfer pool.
    // Because `shared` is true, invalidate() ignores it.
    static const kx::NoDestructor<std::shared_ptr<URLSession>> shared([] {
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
    // A caller that passes no queue gets a new serial queue, so delegate callbacks never run
    // concurrently.
    if (!delegateQueue) {
        delegateQueue = OperationQueue::create();
        delegateQueue->setMaxConcurrentOperationCount(1);
        delegateQueue->setName("NSOperationQueue for a URL session");
    }
    return std::make_shared<URLSession>(Private{}, configuration, std::move(delegate),
                                        std::move(delegateQueue), false);
}

std::shared_ptr<URLSessionDelegate> URLSession::delegate() const {
    Locker locker(lock_);
    return delegate_;
}

std::string URLSession::sessionDescription() const {
    Locker locker(lock_);
    return description_;
}

void URLSession::setSessionDescription(std::string description) {
    Locker locker(lock_);
    description_ = std::move(description);
}

std::string URLSession::description() const {
    return "<__NSURLSessionLocal: " + addressOf(this) + ">";
}

template <class T>
std::shared_ptr<T> URLSession::makeTask(std::optional<URLRequest> request) {
    Locker locker(lock_);
    if (invalidating_) {
        Log("URLSession: no task is made in a session that was invalidated");
        return nullptr;
    }
    // The task constructors are protected, so make_shared cannot reach them. Identifiers start at
    // 1 and grow by one per task made. tasks_ holds a strong reference until taskCompleted erases
    // it.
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
    // With a handler set, hasCompletionHandler_ marks that the task reports to it.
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
    // The size is read with an error code, so a missing file does not throw here. The body stream
    // is still set from the path.
    auto size = std::filesystem::file_size(fileURL.path(), ec);
    r.setHTTPBodyStream(InputStream::inputStreamWithFileAtPath(fileURL.path()));
    // Content-Length is added only when the size is known and the request does not set one
    // already.
    if (!ec && !r.valueForHTTPHeaderField("Content-Length"))
        r.setValue(std::to_string(size), "Content-Length");
    auto task = makeTask<URLSessionUploadTask>(r);
    if (!task) return nullptr;
    task->bodyFile_ = fileURL.path();
    // An unreadable size leaves the send total unknown (-1). bodyFile_ lets the body be read again
    // from the path.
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
    // A request with no Content-Length leaves the send total unknown.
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
    // Parsing with exceptions off turns malformed data into a non-object value. The fields then
    // keep their empty defaults, and the data is treated as unusable.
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
    // Resuming needs a URL, a path to an existing file, and an offset above zero that the file's
    // size covers. For example, offset 1000 with a 1500-byte file is usable, but offset 0 is not.
    bool usable = url && !path.empty() && offset > 0 && std::filesystem::exists(path, ec) &&
                  static_cast<std::int64_t>(std::filesystem::file_size(path, ec)) >= offset;
    std::optional<URLRequest> request;
    if (usable) {
        URLRequest r(*url);
        // Requests the rest of the body, for example "bytes=1000-". If-Range carries the stored
        // validator when there is one.
        r.setValue("bytes=" + std::to_string(offset) + "-", "Range");
        if (!validator.empty()) r.setValue(validator, "If-Range");
        request = r;
    }
    // A task is made even when the data is unusable. It then has no request and can only fail with
    // startError_.
    auto task = makeTask<URLSessionDownloadTask>(request);
    if (!task) return nullptr;
    if (usable) {
        // Cuts the file back to the offset, so a 1500-byte file with offset 1000 keeps only the
        // 1000 bytes that the Range request continues from.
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
    // Sorts the snapshot by type. Upload tasks are tested first because an upload task is also a
    // data task; with data tasks first, uploads would land in the data list.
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
        Locker locker(lock_);
        // Takes each task's state while holding the session lock, which is the lock order the
        // session allows. Completed tasks are left out.
        for (const auto& [id, task] : tasks_)
            if (task->state() != URLSessionTaskState::Completed) tasks.push_back(task);
    }
    // The handler runs later, on the delegate queue, with the snapshot taken above.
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
        Locker locker(lock_);
        // Invalidating the shared session, or invalidating twice, does nothing. Later calls keep
        // their first cancel choice.
        if (shared_ || invalidating_) return;
        invalidating_ = true;
        for (const auto& [id, task] : tasks_) tasks.push_back(task);
    }
    // The tasks are cancelled from a copy, after the session lock is released, so no task work
    // runs under that lock.
    if (cancel)
        for (const auto& t : tasks) t->cancel();
    // A session with no tasks left becomes invalid right away.
    becameInvalidIfDone();
}

void URLSession::taskCompleted(unsigned long identifier) {
    {
        Locker locker(lock_);
        tasks_.erase(identifier);
    }
    becameInvalidIfDone();
}

void URLSession::becameInvalidIfDone() {
    std::shared_ptr<URLSessionDelegate> delegate;
    {
        Locker locker(lock_);
        // Fires at most once: the session must be invalidating, not yet invalid, and hold no
        // tasks. Both invalidate and taskCompleted reach here, so whichever first sees the map
        // empty after invalidation starts does the work.
        if (!invalidating_ || invalid_ || !tasks_.empty()) return;
        invalid_ = true;
        delegate = delegate_;
    }
    detail::invalidateTransferPool(pool_);
    // The block keeps the session alive until the delegate has heard didBecomeInvalidWithError.
    // The delegate reference is cleared only after that call.
    queue_->addOperationWithBlock([self = shared_from_this(), delegate] {
        if (delegate && delegate->respondsTo("URLSession:didBecomeInvalidWithError:"))
            delegate->URLSession_didBecomeInvalidWithError(self, std::nullopt);
        Locker locker(self->lock_);
        self->delegate_.reset();  // the session lets go of its delegate once invalid
    });
}

// Copies the configuration's loading values into the settings of one task's load. The task and the
// session's pool ride along with them.
detail::LoadSettings URLSession::loadSettings(const std::shared_ptr<URLSessionTask>& task) const {
    detail::LoadSettings s;
    s.cookieStorage = configuration_.HTTPCookieStorage;
    s.shouldSetCookies = configuration_.HTTPShouldSetCookies;
    s.cache = configuration_.URLCache;
    s.additionalHeaders = HTTPHeaderFields::fromDictionary(configuration_.HTTPAdditionalHeaders);
    s.requestTimeout = configuration_.timeoutIntervalForRequest;
    s.resourceTimeout = configuration_.timeoutIntervalForResource;
    // Download tasks write to a file, so they get no response-length bound.
    if (task->kind() != URLSessionTask::Kind::Download)
        s.maximumResponseLength = configuration_.maximumResponseLength;
    s.pool = pool_;
    s.protocolClasses = configuration_.protocolClasses;
    s.task = task;
    s.challengeCancelCode = URLErrorCancelled;
    s.allowsCellularAccess = configuration_.allowsCellularAccess;
    return s;
}
}  // namespace ns
