// ns::URLSession: sessions with a configuration, their data, upload and download tasks, and the
// delegate protocols whose callbacks arrive on the session's delegate queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/network/HTTPCookie.h"
#include "platform/network/URLAuthentication.h"
#include "platform/network/URLCache.h"
#include "platform/network/URLProtocol.h"
#include "platform/network/URLRequest.h"
#include "platform/network/URLResponse.h"
#include "platform/runloop/Lock.h"
#include "platform/runloop/Observation.h"
#include "platform/runloop/Operation.h"
#include "platform/runloop/Progress.h"

namespace ns::detail {
class LoadConsumer;
class TaskLoadConsumer;
class TransferPool;
class URLLoad;
struct LoadSettings;
}  // namespace ns::detail

namespace ns {

class InputStream;
class URLSession;
class URLSessionTask;
class URLSessionDataTask;
class URLSessionUploadTask;
class URLSessionDownloadTask;

inline constexpr std::int64_t URLSessionTransferSizeUnknown = -1;
// The user-info key of a cancelled or failed download's resume data.
inline constexpr const char* URLSessionDownloadTaskResumeData = "NSURLSessionDownloadTaskResumeData";

enum class URLSessionTaskState : long { Running = 0, Suspended = 1, Canceling = 2, Completed = 3 };
enum class URLSessionResponseDisposition : long {
    Cancel = 0,
    Allow = 1,
    BecomeDownload = 2,
    BecomeStream = 3
};

struct URLSessionConfiguration {
    // Shared cookie storage and URL cache.
    static URLSessionConfiguration defaultSessionConfiguration();
    // Cookies and cache in memory, for this session only.
    static URLSessionConfiguration ephemeralSessionConfiguration();
    // A default configuration that carries an identifier (transfers still run in this process).
    static URLSessionConfiguration backgroundSessionConfigurationWithIdentifier(std::string identifier);

    std::optional<std::string> identifier;
    double timeoutIntervalForRequest = 60;       // idle seconds, for requests that set none
    double timeoutIntervalForResource = 604800;  // a whole task
    // The bound on the decoded answer of data and upload tasks whose request sets none (see
    // URLRequest::maximumResponseLength); download tasks write to a file and take none.
    std::optional<std::int64_t> maximumResponseLength;
    Dictionary HTTPAdditionalHeaders;  // sent when a request lacks the field
    std::shared_ptr<ns::HTTPCookieStorage> HTTPCookieStorage;
    bool HTTPShouldSetCookies = true;
    std::shared_ptr<ns::URLCache> URLCache;
    URLRequestCachePolicy requestCachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy;
    int HTTPMaximumConnectionsPerHost = 6;
    bool allowsCellularAccess = true;
    bool HTTPShouldUsePipelining = false;
    // Tried before the registered protocol classes.
    std::vector<URLProtocolClass> protocolClasses;
};

using URLSessionChallengeCompletionHandler = std::function<void(
    URLSessionAuthChallengeDisposition disposition, std::shared_ptr<URLCredential> credential)>;

// Delegate protocols. Every method is optional: the base versions do what the platform does when
// the delegate does not implement the method. respondsTo() may answer false for a selector (as
// "URLSession:task:willPerformHTTPRedirection:newRequest:completionHandler:"); the session then
// takes its default path without calling the method.
class URLSessionDelegate {
public:
    virtual ~URLSessionDelegate() = default;
    virtual bool respondsTo(std::string_view selector) const {
        (void)selector;
        return true;
    }
    virtual void URLSession_didBecomeInvalidWithError(const std::shared_ptr<URLSession>& session,
                                                      const std::optional<Error>& error);
    // Connection-level challenges (server trust). The base version passes the challenge on to the
    // task-level method, as when a delegate does not implement this one.
    virtual void URLSession_didReceiveChallenge_completionHandler(
        const std::shared_ptr<URLSession>& session,
        const std::shared_ptr<URLAuthenticationChallenge>& challenge,
        URLSessionChallengeCompletionHandler completionHandler);
    virtual void URLSessionDidFinishEventsForBackgroundURLSession(const std::shared_ptr<URLSession>& session);
};

class URLSessionTaskDelegate : public virtual URLSessionDelegate {
public:
    virtual void URLSession_task_willPerformHTTPRedirection_newRequest_completionHandler(
        const std::shared_ptr<URLSession>& session, const std::shared_ptr<URLSessionTask>& task,
        const std::shared_ptr<HTTPURLResponse>& response, const URLRequest& request,
        std::function<void(std::optional<URLRequest>)> completionHandler);
    virtual void URLSession_task_didReceiveChallenge_completionHandler(
        const std::shared_ptr<URLSession>& session, const std::shared_ptr<URLSessionTask>& task,
        const std::shared_ptr<URLAuthenticationChallenge>& challenge,
        URLSessionChallengeCompletionHandler completionHandler);
    virtual void URLSession_task_needNewBodyStream(
        const std::shared_ptr<URLSession>& session, const std::shared_ptr<URLSessionTask>& task,
        std::function<void(std::shared_ptr<InputStream>)> completionHandler);
    virtual void URLSession_task_didSendBodyData_totalBytesSent_totalBytesExpectedToSend(
        const std::shared_ptr<URLSession>& session, const std::shared_ptr<URLSessionTask>& task,
        std::int64_t bytesSent, std::int64_t totalBytesSent, std::int64_t totalBytesExpectedToSend);
    virtual void URLSession_task_didCompleteWithError(const std::shared_ptr<URLSession>& session,
                                                      const std::shared_ptr<URLSessionTask>& task,
                                                      const std::optional<Error>& error);
};

class URLSessionDataDelegate : public virtual URLSessionTaskDelegate {
public:
    virtual void URLSession_dataTask_didReceiveResponse_completionHandler(
        const std::shared_ptr<URLSession>& session, const std::shared_ptr<URLSessionDataTask>& dataTask,
        const std::shared_ptr<URLResponse>& response,
        std::function<void(URLSessionResponseDisposition)> completionHandler);
    virtual void URLSession_dataTask_didBecomeDownloadTask(
        const std::shared_ptr<URLSession>& session, const std::shared_ptr<URLSessionDataTask>& dataTask,
        const std::shared_ptr<URLSessionDownloadTask>& downloadTask);
    virtual void URLSession_dataTask_didReceiveData(const std::shared_ptr<URLSession>& session,
                                                    const std::shared_ptr<URLSessionDataTask>& dataTask,
                                                    const Data& data);
    virtual void URLSession_dataTask_willCacheResponse_completionHandler(
        const std::shared_ptr<URLSession>& session, const std::shared_ptr<URLSessionDataTask>& dataTask,
        const std::shared_ptr<CachedURLResponse>& proposedResponse,
        std::function<void(std::shared_ptr<CachedURLResponse>)> completionHandler);
};

class URLSessionDownloadDelegate : public virtual URLSessionTaskDelegate {
public:
    // The file at `location` is removed when this returns: move or read it here.
    virtual void URLSession_downloadTask_didFinishDownloadingToURL(
        const std::shared_ptr<URLSession>& session,
        const std::shared_ptr<URLSessionDownloadTask>& downloadTask, const URL& location);
    virtual void URLSession_downloadTask_didWriteData_totalBytesWritten_totalBytesExpectedToWrite(
        const std::shared_ptr<URLSession>& session,
        const std::shared_ptr<URLSessionDownloadTask>& downloadTask, std::int64_t bytesWritten,
        std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite);
    virtual void URLSession_downloadTask_didResumeAtOffset_expectedTotalBytes(
        const std::shared_ptr<URLSession>& session,
        const std::shared_ptr<URLSessionDownloadTask>& downloadTask, std::int64_t fileOffset,
        std::int64_t expectedTotalBytes);
};

using URLSessionDataTaskCompletionHandler = std::function<void(
    std::optional<Data> data, std::shared_ptr<URLResponse> response, std::optional<Error> error)>;
using URLSessionDownloadTaskCompletionHandler = std::function<void(
    std::optional<URL> location, std::shared_ptr<URLResponse> response, std::optional<Error> error)>;

// A task. Its byte counts and state are observable under "countOfBytesReceived",
// "countOfBytesExpectedToReceive", "countOfBytesSent", "countOfBytesExpectedToSend" and "state".
class URLSessionTask : public ObservableObject,
                       public Object,
                       public std::enable_shared_from_this<URLSessionTask> {
public:
    ~URLSessionTask() override;

    unsigned long taskIdentifier() const { return identifier_; }
    const std::optional<URLRequest>& originalRequest() const { return original_; }
    std::optional<URLRequest> currentRequest() const;
    std::shared_ptr<URLResponse> response() const;
    std::optional<Error> error() const;
    URLSessionTaskState state() const;
    std::string taskDescription() const;
    void setTaskDescription(std::string description);
    float priority() const;
    void setPriority(float priority);
    std::shared_ptr<URLSession> session() const { return session_.lock(); }

    std::int64_t countOfBytesReceived() const { return received_; }
    std::int64_t countOfBytesExpectedToReceive() const { return expectedReceive_; }
    std::int64_t countOfBytesSent() const { return sent_; }
    std::int64_t countOfBytesExpectedToSend() const { return expectedSend_; }
    // Follows the byte counts (received, or sent for uploads); cancelling it cancels the task.
    std::shared_ptr<Progress> progress();

    void resume();
    void suspend();
    void cancel();

    Value valueForKey(std::string_view keyPath) const override;
    std::string description() const override;

    // Interception of resume and suspend for every task of the process: the hook runs on the
    // calling thread with the state the task had before, once the task's state has changed and before
    // its load goes on or pauses (so a load that ends at once cannot end before the hook has run).
    using Hook =
        std::function<void(const std::shared_ptr<URLSessionTask>& task, URLSessionTaskState previousState)>;
    static ObserverToken addResumeHook(Hook hook);
    static ObserverToken addSuspendHook(Hook hook);
    static void removeHook(ObserverToken token);

protected:
    friend class URLSession;
    friend class detail::TaskLoadConsumer;
    URLSessionTask(std::shared_ptr<URLSession> session, unsigned long identifier,
                   std::optional<URLRequest> request);

    enum class Kind { Data, Upload, Download };
    virtual Kind kind() const = 0;
    std::shared_ptr<const void> keepAliveWhileNotifying() const override { return weak_from_this().lock(); }

    // The load's events (see detail::LoadConsumer), on the delegate queue but deliver().
    void deliver(std::function<void()> work);
    void loadWillRedirect(const URLRequest& request, const std::shared_ptr<URLResponse>& response,
                          std::function<void(std::optional<URLRequest>)> decide);
    void loadNeedsNewBodyStream(std::function<void(std::shared_ptr<InputStream>)> decide);
    void loadDidReceiveChallenge(const std::shared_ptr<URLAuthenticationChallenge>& challenge);
    void loadDidReceiveResponse(const std::shared_ptr<URLResponse>& response, std::function<void()> proceed);
    void loadDidReceiveData(const Data& data);
    void loadDidSendBodyData(std::int64_t bytesSent, std::int64_t totalBytesSent,
                             std::int64_t totalBytesExpectedToSend);
    virtual void loadWillCacheResponse(const std::shared_ptr<CachedURLResponse>& proposed,
                                       std::function<void(std::shared_ptr<CachedURLResponse>)> decide);
    void loadDidFinish();
    void loadDidFail(const Error& error);

    // Subclass steps, on the delegate queue.
    virtual void receivedResponse(const std::shared_ptr<URLResponse>& response,
                                  std::function<void()> proceed);
    virtual void receivedData(const Data& data);
    virtual void finished(std::optional<Error> error);

    void complete(std::optional<Error> error)
        KX_EXCLUDES(lock_);  // final: state, delegate or handler, session
    void setCount(std::atomic<std::int64_t> URLSessionTask::*field, const char* key, std::int64_t value);
    void setState(URLSessionTaskState state) KX_EXCLUDES(lock_);
    std::shared_ptr<URLSessionTaskDelegate> taskDelegate() const;
    bool delegateResponds(std::string_view selector) const;
    std::shared_ptr<URLSession> keptSession() const;
    void startLoad() KX_EXCLUDES(lock_);

    mutable Lock lock_;
    std::weak_ptr<URLSession> session_;
    std::shared_ptr<URLSession> running_ KX_GUARDED_BY(lock_);  // the session, while not completed
    unsigned long identifier_;
    std::optional<URLRequest> original_;
    std::shared_ptr<detail::LoadConsumer> consumer_;  // what the load reports to; made with the load
    std::shared_ptr<detail::URLLoad> load_ KX_GUARDED_BY(lock_);
    std::shared_ptr<URLResponse> response_ KX_GUARDED_BY(lock_);
    std::optional<Error> error_ KX_GUARDED_BY(lock_);
    URLSessionTaskState state_ KX_GUARDED_BY(lock_) = URLSessionTaskState::Suspended;
    std::string description_ KX_GUARDED_BY(lock_);
    float priority_ KX_GUARDED_BY(lock_) = 0.5f;
    std::atomic<std::int64_t> received_{0}, expectedReceive_{0}, sent_{0}, expectedSend_{0};
    std::shared_ptr<Progress> progress_ KX_GUARDED_BY(lock_);
    bool completed_ KX_GUARDED_BY(lock_) = false;
    bool startedOnce_ KX_GUARDED_BY(lock_) = false;
    bool hasCompletionHandler_ = false;
    std::optional<Error> startError_;  // a task that can only fail (unusable resume data)
    std::string bodyFile_;             // an upload's file, read again when the body must be resent
    std::shared_ptr<OperationQueue> queue_;
};

class URLSessionDataTask : public URLSessionTask {
protected:
    friend class URLSession;
    using URLSessionTask::URLSessionTask;
    Kind kind() const override { return Kind::Data; }
    void receivedResponse(const std::shared_ptr<URLResponse>& response,
                          std::function<void()> proceed) override;
    void receivedData(const Data& data) override;
    void finished(std::optional<Error> error) override;
    void loadWillCacheResponse(const std::shared_ptr<CachedURLResponse>& proposed,
                               std::function<void(std::shared_ptr<CachedURLResponse>)> decide) override;

    URLSessionDataTaskCompletionHandler completion_;
    Data collected_;
    std::shared_ptr<URLSessionDownloadTask> becameDownload_;
};

class URLSessionUploadTask : public URLSessionDataTask {
protected:
    friend class URLSession;
    using URLSessionDataTask::URLSessionDataTask;
    Kind kind() const override { return Kind::Upload; }
};

class URLSessionDownloadTask : public URLSessionTask {
public:
    // Cancels; the handler gets data to resume the download later (none when the server's answer
    // cannot be resumed), on the delegate queue.
    void cancelByProducingResumeData(std::function<void(std::optional<Data> resumeData)> completionHandler);

protected:
    friend class URLSession;
    friend class URLSessionDataTask;
    using URLSessionTask::URLSessionTask;
    Kind kind() const override { return Kind::Download; }
    void receivedResponse(const std::shared_ptr<URLResponse>& response,
                          std::function<void()> proceed) override;
    void receivedData(const Data& data) override;
    void finished(std::optional<Error> error) override;
    std::optional<Data> resumeData() const;
    [[nodiscard]] bool openFile(bool append);

    URLSessionDownloadTaskCompletionHandler completion_;
    std::string path_;  // the temporary file
    struct FileClose {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, FileClose> file_;
    std::int64_t written_ = 0;
    std::int64_t resumeOffset_ = 0;  // bytes already in the file when resuming
    std::optional<std::string> validator_;
    std::function<void(std::optional<Data>)> resumeDataHandler_ KX_GUARDED_BY(lock_);
    bool finishedLoading_ KX_GUARDED_BY(lock_) =
        false;  // the resume-data handler slot has been read for the last time
};

class URLSession : public Object, public std::enable_shared_from_this<URLSession> {
public:
    // Default configuration, no delegate; completion handlers run on its own serial queue.
    static std::shared_ptr<URLSession> sharedSession();
    static std::shared_ptr<URLSession> sessionWithConfiguration(const URLSessionConfiguration& configuration);
    // A null queue gives the session a serial queue of its own. The session keeps its delegate
    // until it is invalidated.
    static std::shared_ptr<URLSession> sessionWithConfiguration(
        const URLSessionConfiguration& configuration, std::shared_ptr<URLSessionDelegate> delegate,
        std::shared_ptr<OperationQueue> delegateQueue);
    ~URLSession() override;

    const URLSessionConfiguration& configuration() const { return configuration_; }
    std::shared_ptr<URLSessionDelegate> delegate() const;
    const std::shared_ptr<OperationQueue>& delegateQueue() const { return queue_; }
    std::string sessionDescription() const;
    void setSessionDescription(std::string description);

    // Tasks start suspended; resume() starts them. A session that was invalidated makes none.
    std::shared_ptr<URLSessionDataTask> dataTaskWithRequest(const URLRequest& request);
    std::shared_ptr<URLSessionDataTask> dataTaskWithRequest(
        const URLRequest& request, URLSessionDataTaskCompletionHandler completionHandler);
    std::shared_ptr<URLSessionDataTask> dataTaskWithURL(const URL& url);
    std::shared_ptr<URLSessionDataTask> dataTaskWithURL(
        const URL& url, URLSessionDataTaskCompletionHandler completionHandler);
    std::shared_ptr<URLSessionUploadTask> uploadTaskWithRequest_fromFile(
        const URLRequest& request, const URL& fileURL,
        URLSessionDataTaskCompletionHandler completionHandler = {});
    std::shared_ptr<URLSessionUploadTask> uploadTaskWithRequest_fromData(
        const URLRequest& request, const Data& bodyData,
        URLSessionDataTaskCompletionHandler completionHandler = {});
    // The body comes from the request's body stream, or from the delegate's needNewBodyStream.
    std::shared_ptr<URLSessionUploadTask> uploadTaskWithStreamedRequest(const URLRequest& request);
    std::shared_ptr<URLSessionDownloadTask> downloadTaskWithRequest(
        const URLRequest& request, URLSessionDownloadTaskCompletionHandler completionHandler = {});
    std::shared_ptr<URLSessionDownloadTask> downloadTaskWithURL(
        const URL& url, URLSessionDownloadTaskCompletionHandler completionHandler = {});
    std::shared_ptr<URLSessionDownloadTask> downloadTaskWithResumeData(
        const Data& resumeData, URLSessionDownloadTaskCompletionHandler completionHandler = {});

    // The tasks not completed yet, on the delegate queue.
    void getTasksWithCompletionHandler(
        std::function<void(std::vector<std::shared_ptr<URLSessionDataTask>> dataTasks,
                           std::vector<std::shared_ptr<URLSessionUploadTask>> uploadTasks,
                           std::vector<std::shared_ptr<URLSessionDownloadTask>> downloadTasks)>
            completionHandler);
    void getAllTasksWithCompletionHandler(
        std::function<void(std::vector<std::shared_ptr<URLSessionTask>> tasks)> completionHandler);

    // No new tasks; the delegate hears didBecomeInvalidWithError once the last task completed.
    void finishTasksAndInvalidate();
    // The same, cancelling every task first. Neither does anything on the shared session.
    void invalidateAndCancel();

    std::string description() const override;

private:
    friend class URLSessionTask;
    friend class URLSessionDataTask;
    struct Private {};

public:
    URLSession(Private, URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
               std::shared_ptr<OperationQueue> queue, bool shared);

private:
    template <class T>
    std::shared_ptr<T> makeTask(std::optional<URLRequest> request);
    detail::LoadSettings loadSettings(const std::shared_ptr<URLSessionTask>& task) const;
    void taskCompleted(unsigned long identifier) KX_EXCLUDES(lock_);
    void invalidate(bool cancel) KX_EXCLUDES(lock_);
    void becameInvalidIfDone() KX_EXCLUDES(lock_);

    const URLSessionConfiguration configuration_;
    const std::shared_ptr<OperationQueue> queue_;
    const bool shared_;
    std::shared_ptr<detail::TransferPool> pool_;
    mutable Lock lock_;  // held while a task's lock is taken (listing tasks), never taken under one
    std::shared_ptr<URLSessionDelegate> delegate_ KX_GUARDED_BY(lock_);
    std::string description_ KX_GUARDED_BY(lock_);
    unsigned long nextIdentifier_ KX_GUARDED_BY(lock_) = 1;
    std::map<unsigned long, std::shared_ptr<URLSessionTask>> tasks_ KX_GUARDED_BY(lock_);
    bool invalidating_ KX_GUARDED_BY(lock_) = false;
    bool invalid_ KX_GUARDED_BY(lock_) = false;
};

}  // namespace ns
