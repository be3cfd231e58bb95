// SDPURLSessionManager: owns one URL session and is its delegate. It makes data, upload and download
// tasks, keeps one task delegate per task (collected bytes, progress, the caller's completion), runs
// each finished reply through its response serializer off the delegate queue, hands the result to the
// caller on the completion queue (the main queue unless set), answers server-trust challenges through
// its security policy, and broadcasts the life cycle of its tasks.
//
// Managers live in std::shared_ptr (make them with std::make_shared or `manager()`): the session, made
// on first use, holds its manager as delegate until it is invalidated.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http/SDPNetworkReachabilityManager.h"
#include "http/SDPSecurityPolicy.h"
#include "http/SDPURLResponseSerialization.h"
#include "platform/dispatch/Group.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/network/URLSession.h"
#include "platform/runloop/Lock.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/Operation.h"
#include "platform/runloop/Progress.h"

class SDPURLSessionManagerTaskDelegate;

// Posted on the main queue, object: the task (only for tasks of the manager observed).
inline constexpr const char* SDPNetworkingTaskDidResumeNotification = "com.sdp.networking.task.resume";
inline constexpr const char* SDPNetworkingTaskDidSuspendNotification = "com.sdp.networking.task.suspend";
// After the completion handler; the user info holds the keys below.
inline constexpr const char* SDPNetworkingTaskDidCompleteNotification = "com.sdp.networking.task.complete";
// Object: the session.
inline constexpr const char* SDPURLSessionDidInvalidateNotification = "com.sdp.networking.session.invalidate";
// Object: the download task; user info: the move error's user info.
inline constexpr const char* SDPURLSessionDownloadTaskDidFailToMoveFileNotification =
    "com.sdp.networking.session.download.file-manager-error";

inline constexpr const char* SDPNetworkingTaskDidCompleteResponseSerializerKey =
    "com.sdp.networking.task.complete.responseserializer";
inline constexpr const char* SDPNetworkingTaskDidCompleteResponseDataKey =
    "com.sdp.networking.complete.finish.responsedata";
inline constexpr const char* SDPNetworkingTaskDidCompleteAssetPathKey =
    "com.sdp.networking.task.complete.assetpath";
inline constexpr const char* SDPNetworkingTaskDidCompleteSerializedResponseKey =
    "com.sdp.networking.task.complete.serializedresponse";
inline constexpr const char* SDPNetworkingTaskDidCompleteErrorKey = "com.sdp.networking.task.complete.error";

// Posted on the resuming or suspending thread for every task of the process whose state really
// changed; the managers turn them into the public notifications for their own tasks.
inline constexpr const char* SDPNSURLSessionTaskDidResumeNotification =
    "com.sdp.networking.nsurlsessiontask.resume";
inline constexpr const char* SDPNSURLSessionTaskDidSuspendNotification =
    "com.sdp.networking.nsurlsessiontask.suspend";

// (response, serialized reply or nil, error or none).
using SDPURLSessionTaskCompletionHandler = std::function<void(
    std::shared_ptr<ns::URLResponse> response, ns::Value responseObject, std::optional<ns::Error> error)>;
using SDPURLSessionTaskProgressBlock = std::function<void(const std::shared_ptr<ns::Progress>& progress)>;
// (temporary file, response) -> where the download goes; nullopt leaves it where it is.
using SDPURLSessionDownloadDestinationBlock = std::function<std::optional<ns::URL>(
    const ns::URL& targetPath, const std::shared_ptr<ns::URLResponse>& response)>;

using SDPURLSessionDidBecomeInvalidBlock = std::function<void(const std::shared_ptr<ns::URLSession>& session,
                                                              const std::optional<ns::Error>& error)>;
// Answers the disposition and may fill in the credential.
using SDPURLSessionDidReceiveAuthenticationChallengeBlock =
    std::function<ns::URLSessionAuthChallengeDisposition(
        const std::shared_ptr<ns::URLSession>& session,
        const std::shared_ptr<ns::URLAuthenticationChallenge>& challenge,
        std::shared_ptr<ns::URLCredential>* credential)>;
using SDPURLSessionDidFinishEventsForBackgroundURLSessionBlock =
    std::function<void(const std::shared_ptr<ns::URLSession>& session)>;
using SDPURLSessionTaskWillPerformHTTPRedirectionBlock = std::function<std::optional<ns::URLRequest>(
    const std::shared_ptr<ns::URLSession>& session, const std::shared_ptr<ns::URLSessionTask>& task,
    const std::shared_ptr<ns::HTTPURLResponse>& response, const ns::URLRequest& request)>;
using SDPURLSessionTaskDidReceiveAuthenticationChallengeBlock =
    std::function<ns::URLSessionAuthChallengeDisposition(
        const std::shared_ptr<ns::URLSession>& session, const std::shared_ptr<ns::URLSessionTask>& task,
        const std::shared_ptr<ns::URLAuthenticationChallenge>& challenge,
        std::shared_ptr<ns::URLCredential>* credential)>;
using SDPURLSessionTaskNeedNewBodyStreamBlock = std::function<std::shared_ptr<ns::InputStream>(
    const std::shared_ptr<ns::URLSession>& session, const std::shared_ptr<ns::URLSessionTask>& task)>;
using SDPURLSessionTaskDidSendBodyDataBlock = std::function<void(
    const std::shared_ptr<ns::URLSession>& session, const std::shared_ptr<ns::URLSessionTask>& task,
    std::int64_t bytesSent, std::int64_t totalBytesSent, std::int64_t totalBytesExpectedToSend)>;
using SDPURLSessionTaskDidCompleteBlock = std::function<void(const std::shared_ptr<ns::URLSession>& session,
                                                             const std::shared_ptr<ns::URLSessionTask>& task,
                                                             const std::optional<ns::Error>& error)>;
using SDPURLSessionDataTaskDidReceiveResponseBlock = std::function<ns::URLSessionResponseDisposition(
    const std::shared_ptr<ns::URLSession>& session, const std::shared_ptr<ns::URLSessionDataTask>& dataTask,
    const std::shared_ptr<ns::URLResponse>& response)>;
using SDPURLSessionDataTaskDidBecomeDownloadTaskBlock = std::function<void(
    const std::shared_ptr<ns::URLSession>& session, const std::shared_ptr<ns::URLSessionDataTask>& dataTask,
    const std::shared_ptr<ns::URLSessionDownloadTask>& downloadTask)>;
using SDPURLSessionDataTaskDidReceiveDataBlock =
    std::function<void(const std::shared_ptr<ns::URLSession>& session,
                       const std::shared_ptr<ns::URLSessionDataTask>& dataTask, const ns::Data& data)>;
using SDPURLSessionDataTaskWillCacheResponseBlock = std::function<std::shared_ptr<ns::CachedURLResponse>(
    const std::shared_ptr<ns::URLSession>& session, const std::shared_ptr<ns::URLSessionDataTask>& dataTask,
    const std::shared_ptr<ns::CachedURLResponse>& proposedResponse)>;
using SDPURLSessionDownloadTaskDidFinishDownloadingBlock = std::function<std::optional<ns::URL>(
    const std::shared_ptr<ns::URLSession>& session,
    const std::shared_ptr<ns::URLSessionDownloadTask>& downloadTask, const ns::URL& location)>;
using SDPURLSessionDownloadTaskDidWriteDataBlock = std::function<void(
    const std::shared_ptr<ns::URLSession>& session,
    const std::shared_ptr<ns::URLSessionDownloadTask>& downloadTask, std::int64_t bytesWritten,
    std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite)>;
using SDPURLSessionDownloadTaskDidResumeBlock =
    std::function<void(const std::shared_ptr<ns::URLSession>& session,
                       const std::shared_ptr<ns::URLSessionDownloadTask>& downloadTask,
                       std::int64_t fileOffset, std::int64_t expectedTotalBytes)>;

// Installs, once per process, the resume and suspend interception that posts the two internal
// notifications. Every manager installs it when it is made; start-up may install it earlier.
struct SDPURLSessionTaskSwizzling {
    static void load();
};

class SDPURLSessionManager : public ns::URLSessionDataDelegate,
                             public ns::URLSessionDownloadDelegate,
                             public ns::Coding,
                             public std::enable_shared_from_this<SDPURLSessionManager> {
public:
    static constexpr bool supportsSecureCoding = true;

    // The bound on a data task's decoded answer when the configuration sets none: the manager keeps a
    // whole answer in memory, and the servers it talks to answer a few kB of JSON.
    static constexpr std::int64_t kDefaultMaximumResponseLength = 8 << 20;

    // initWithSessionConfiguration: nil means the default configuration. A JSON response serializer,
    // the default security policy and the shared reachability manager (never started here). A
    // configuration without a maximum response length gets kDefaultMaximumResponseLength.
    explicit SDPURLSessionManager(std::optional<ns::URLSessionConfiguration> configuration = std::nullopt);
    ~SDPURLSessionManager() override;
    SDPURLSessionManager(const SDPURLSessionManager&) = delete;
    SDPURLSessionManager& operator=(const SDPURLSessionManager&) = delete;

    // The session (made on first use) and its delegate queue, which runs one operation at a time.
    std::shared_ptr<ns::URLSession> session();
    const std::shared_ptr<ns::OperationQueue>& operationQueue() const { return operationQueue_; }
    const ns::URLSessionConfiguration& sessionConfiguration() const { return sessionConfiguration_; }

    std::shared_ptr<SDPURLResponseSerialization> responseSerializer() const;
    void setResponseSerializer(std::shared_ptr<SDPURLResponseSerialization> serializer);
    std::shared_ptr<SDPSecurityPolicy> securityPolicy() const;
    void setSecurityPolicy(std::shared_ptr<SDPSecurityPolicy> policy);
    std::shared_ptr<SDPNetworkReachabilityManager> reachabilityManager() const;
    void setReachabilityManager(std::shared_ptr<SDPNetworkReachabilityManager> manager);
    // Null: the main queue.
    std::shared_ptr<dispatch::Queue> completionQueue() const;
    void setCompletionQueue(std::shared_ptr<dispatch::Queue> queue);
    // Null: the library's own completion group.
    std::shared_ptr<dispatch::Group> completionGroup() const;
    void setCompletionGroup(std::shared_ptr<dispatch::Group> group);
    bool attemptsToRecreateUploadTasksForBackgroundSessions() const;
    void setAttemptsToRecreateUploadTasksForBackgroundSessions(bool attempts);

    // The manager's address ("0x..."), stamped on every task it makes.
    const std::string& taskDescriptionForSessionTasks() const { return taskDescription_; }

    // Tasks come back suspended (resume() starts them), or null when the session makes none.
    std::shared_ptr<ns::URLSessionDataTask> dataTaskWithRequest(
        const ns::URLRequest& request, SDPURLSessionTaskCompletionHandler completionHandler);
    std::shared_ptr<ns::URLSessionDataTask> dataTaskWithRequest(
        const ns::URLRequest& request, SDPURLSessionTaskProgressBlock uploadProgress,
        SDPURLSessionTaskProgressBlock downloadProgress,
        SDPURLSessionTaskCompletionHandler completionHandler);
    std::shared_ptr<ns::URLSessionUploadTask> uploadTaskWithRequest(
        const ns::URLRequest& request, const ns::URL& fromFile, SDPURLSessionTaskProgressBlock uploadProgress,
        SDPURLSessionTaskCompletionHandler completionHandler);
    std::shared_ptr<ns::URLSessionUploadTask> uploadTaskWithRequest(
        const ns::URLRequest& request, const ns::Data& fromData,
        SDPURLSessionTaskProgressBlock uploadProgress, SDPURLSessionTaskCompletionHandler completionHandler);
    std::shared_ptr<ns::URLSessionUploadTask> uploadTaskWithStreamedRequest(
        const ns::URLRequest& request, SDPURLSessionTaskProgressBlock uploadProgress,
        SDPURLSessionTaskCompletionHandler completionHandler);
    std::shared_ptr<ns::URLSessionDownloadTask> downloadTaskWithRequest(
        const ns::URLRequest& request, SDPURLSessionTaskProgressBlock downloadProgress,
        SDPURLSessionDownloadDestinationBlock destination,
        SDPURLSessionTaskCompletionHandler completionHandler);
    std::shared_ptr<ns::URLSessionDownloadTask> downloadTaskWithResumeData(
        const ns::Data& resumeData, SDPURLSessionTaskProgressBlock downloadProgress,
        SDPURLSessionDownloadDestinationBlock destination,
        SDPURLSessionTaskCompletionHandler completionHandler);

    // The progress objects that follow a task's byte counts; null for a task the manager does not know.
    std::shared_ptr<ns::Progress> uploadProgressForTask(const std::shared_ptr<ns::URLSessionTask>& task);
    std::shared_ptr<ns::Progress> downloadProgressForTask(const std::shared_ptr<ns::URLSessionTask>& task);

    // The session's tasks not completed yet. They wait for the delegate queue: never call them there.
    std::vector<std::shared_ptr<ns::URLSessionTask>> tasks();
    std::vector<std::shared_ptr<ns::URLSessionTask>> dataTasks();
    std::vector<std::shared_ptr<ns::URLSessionTask>> uploadTasks();
    std::vector<std::shared_ptr<ns::URLSessionTask>> downloadTasks();

    // On the main queue: cancels every task and invalidates (YES), or lets them finish (NO).
    void invalidateSessionCancelingTasks(bool cancelPendingTasks);

    void setSessionDidBecomeInvalidBlock(SDPURLSessionDidBecomeInvalidBlock block);
    void setSessionDidReceiveAuthenticationChallengeBlock(
        SDPURLSessionDidReceiveAuthenticationChallengeBlock block);
    void setDidFinishEventsForBackgroundURLSessionBlock(
        SDPURLSessionDidFinishEventsForBackgroundURLSessionBlock block);
    void setTaskNeedNewBodyStreamBlock(SDPURLSessionTaskNeedNewBodyStreamBlock block);
    void setTaskWillPerformHTTPRedirectionBlock(SDPURLSessionTaskWillPerformHTTPRedirectionBlock block);
    void setTaskDidReceiveAuthenticationChallengeBlock(
        SDPURLSessionTaskDidReceiveAuthenticationChallengeBlock block);
    void setTaskDidSendBodyDataBlock(SDPURLSessionTaskDidSendBodyDataBlock block);
    void setTaskDidCompleteBlock(SDPURLSessionTaskDidCompleteBlock block);
    void setDataTaskDidReceiveResponseBlock(SDPURLSessionDataTaskDidReceiveResponseBlock block);
    void setDataTaskDidBecomeDownloadTaskBlock(SDPURLSessionDataTaskDidBecomeDownloadTaskBlock block);
    void setDataTaskDidReceiveDataBlock(SDPURLSessionDataTaskDidReceiveDataBlock block);
    void setDataTaskWillCacheResponseBlock(SDPURLSessionDataTaskWillCacheResponseBlock block);
    void setDownloadTaskDidFinishDownloadingBlock(SDPURLSessionDownloadTaskDidFinishDownloadingBlock block);
    void setDownloadTaskDidWriteDataBlock(SDPURLSessionDownloadTaskDidWriteDataBlock block);
    void setDownloadTaskDidResumeBlock(SDPURLSessionDownloadTaskDidResumeBlock block);

    // The four optional callbacks whose block is not set answer NO, so the session takes its default.
    bool respondsTo(std::string_view selector) const override;

    // Session delegate.
    void URLSession_didBecomeInvalidWithError(const std::shared_ptr<ns::URLSession>& session,
                                              const std::optional<ns::Error>& error) override;
    void URLSession_didReceiveChallenge_completionHandler(
        const std::shared_ptr<ns::URLSession>& session,
        const std::shared_ptr<ns::URLAuthenticationChallenge>& challenge,
        ns::URLSessionChallengeCompletionHandler completionHandler) override;
    void URLSessionDidFinishEventsForBackgroundURLSession(
        const std::shared_ptr<ns::URLSession>& session) override;
    // Task delegate.
    void URLSession_task_willPerformHTTPRedirection_newRequest_completionHandler(
        const std::shared_ptr<ns::URLSession>& session, const std::shared_ptr<ns::URLSessionTask>& task,
        const std::shared_ptr<ns::HTTPURLResponse>& response, const ns::URLRequest& request,
        std::function<void(std::optional<ns::URLRequest>)> completionHandler) override;
    void URLSession_task_didReceiveChallenge_completionHandler(
        const std::shared_ptr<ns::URLSession>& session, const std::shared_ptr<ns::URLSessionTask>& task,
        const std::shared_ptr<ns::URLAuthenticationChallenge>& challenge,
        ns::URLSessionChallengeCompletionHandler completionHandler) override;
    void URLSession_task_needNewBodyStream(
        const std::shared_ptr<ns::URLSession>& session, const std::shared_ptr<ns::URLSessionTask>& task,
        std::function<void(std::shared_ptr<ns::InputStream>)> completionHandler) override;
    void URLSession_task_didSendBodyData_totalBytesSent_totalBytesExpectedToSend(
        const std::shared_ptr<ns::URLSession>& session, const std::shared_ptr<ns::URLSessionTask>& task,
        std::int64_t bytesSent, std::int64_t totalBytesSent, std::int64_t totalBytesExpectedToSend) override;
    void URLSession_task_didCompleteWithError(const std::shared_ptr<ns::URLSession>& session,
                                              const std::shared_ptr<ns::URLSessionTask>& task,
                                              const std::optional<ns::Error>& error) override;
    // Data delegate.
    void URLSession_dataTask_didReceiveResponse_completionHandler(
        const std::shared_ptr<ns::URLSession>& session,
        const std::shared_ptr<ns::URLSessionDataTask>& dataTask,
        const std::shared_ptr<ns::URLResponse>& response,
        std::function<void(ns::URLSessionResponseDisposition)> completionHandler) override;
    void URLSession_dataTask_didBecomeDownloadTask(
        const std::shared_ptr<ns::URLSession>& session,
        const std::shared_ptr<ns::URLSessionDataTask>& dataTask,
        const std::shared_ptr<ns::URLSessionDownloadTask>& downloadTask) override;
    void URLSession_dataTask_didReceiveData(const std::shared_ptr<ns::URLSession>& session,
                                            const std::shared_ptr<ns::URLSessionDataTask>& dataTask,
                                            const ns::Data& data) override;
    void URLSession_dataTask_willCacheResponse_completionHandler(
        const std::shared_ptr<ns::URLSession>& session,
        const std::shared_ptr<ns::URLSessionDataTask>& dataTask,
        const std::shared_ptr<ns::CachedURLResponse>& proposedResponse,
        std::function<void(std::shared_ptr<ns::CachedURLResponse>)> completionHandler) override;
    // Download delegate.
    void URLSession_downloadTask_didFinishDownloadingToURL(
        const std::shared_ptr<ns::URLSession>& session,
        const std::shared_ptr<ns::URLSessionDownloadTask>& downloadTask, const ns::URL& location) override;
    void URLSession_downloadTask_didWriteData_totalBytesWritten_totalBytesExpectedToWrite(
        const std::shared_ptr<ns::URLSession>& session,
        const std::shared_ptr<ns::URLSessionDownloadTask>& downloadTask, std::int64_t bytesWritten,
        std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite) override;
    void URLSession_downloadTask_didResumeAtOffset_expectedTotalBytes(
        const std::shared_ptr<ns::URLSession>& session,
        const std::shared_ptr<ns::URLSessionDownloadTask>& downloadTask, std::int64_t fileOffset,
        std::int64_t expectedTotalBytes) override;

    // "<Class: 0x..., session: ..., operationQueue: ...>".
    std::string description() const override;
    // A new manager of the same kind over the session's configuration (nothing else is copied).
    virtual std::shared_ptr<SDPURLSessionManager> copy() const;
    std::string className() const override { return "SDPURLSessionManager"; }
    void encodeWithCoder(ns::Coder& coder) const override;
    static std::shared_ptr<SDPURLSessionManager> initWithCoder(ns::Coder& coder);

protected:
    friend class SDPURLSessionManagerTaskDelegate;

    // The configuration a copy or an archive carries.
    static ns::Value configurationValue(const ns::URLSessionConfiguration& configuration);
    static std::optional<ns::URLSessionConfiguration> configurationFrom(const ns::Value& value);

private:
    using TaskDelegatePtr = std::shared_ptr<SDPURLSessionManagerTaskDelegate>;

    void makeSession();
    // Runs the creation on the creation queue on old systems, directly otherwise.
    template <class T>
    std::shared_ptr<T> createTask(const std::function<std::shared_ptr<T>()>& create);

    TaskDelegatePtr delegateForTask(const std::shared_ptr<ns::URLSessionTask>& task) const;
    void setDelegate(const TaskDelegatePtr& delegate, const std::shared_ptr<ns::URLSessionTask>& task);
    void removeDelegateForTask(const std::shared_ptr<ns::URLSessionTask>& task);
    TaskDelegatePtr newTaskDelegate(SDPURLSessionTaskCompletionHandler completionHandler);
    void addDelegateForDataTask(const std::shared_ptr<ns::URLSessionDataTask>& task,
                                SDPURLSessionTaskProgressBlock uploadProgress,
                                SDPURLSessionTaskProgressBlock downloadProgress,
                                SDPURLSessionTaskCompletionHandler completionHandler);
    void addDelegateForUploadTask(const std::shared_ptr<ns::URLSessionUploadTask>& task,
                                  SDPURLSessionTaskProgressBlock uploadProgress,
                                  SDPURLSessionTaskCompletionHandler completionHandler);
    void addDelegateForDownloadTask(const std::shared_ptr<ns::URLSessionDownloadTask>& task,
                                    SDPURLSessionTaskProgressBlock downloadProgress,
                                    SDPURLSessionDownloadDestinationBlock destination,
                                    SDPURLSessionTaskCompletionHandler completionHandler);
    void addNotificationObserverForTask(const std::shared_ptr<ns::URLSessionTask>& task) KX_REQUIRES(lock_);
    void removeNotificationObserverForTask(const std::shared_ptr<ns::URLSessionTask>& task)
        KX_REQUIRES(lock_);
    void taskDidResume(const ns::Notification& notification);
    void taskDidSuspend(const ns::Notification& notification);
    std::vector<std::shared_ptr<ns::URLSessionTask>> tasksForKeyPath(const std::string& keyPath);

    ns::URLSessionConfiguration sessionConfiguration_;
    std::shared_ptr<ns::OperationQueue> operationQueue_;
    std::string taskDescription_;
    bool serializesTaskCreation_ = false;  // old systems: tasks are made on one queue

    std::once_flag sessionOnce_;
    std::shared_ptr<ns::URLSession> session_;

    // The settings and blocks, which callbacks read on other threads.
    mutable ns::Lock settingsMutex_;
    std::shared_ptr<SDPURLResponseSerialization> responseSerializer_ KX_GUARDED_BY(settingsMutex_);
    std::shared_ptr<SDPSecurityPolicy> securityPolicy_ KX_GUARDED_BY(settingsMutex_);
    std::shared_ptr<SDPNetworkReachabilityManager> reachabilityManager_ KX_GUARDED_BY(settingsMutex_);
    std::shared_ptr<dispatch::Queue> completionQueue_ KX_GUARDED_BY(settingsMutex_);
    std::shared_ptr<dispatch::Group> completionGroup_ KX_GUARDED_BY(settingsMutex_);
    bool attemptsToRecreateUploadTasks_ KX_GUARDED_BY(settingsMutex_) = false;
    struct Blocks {
        SDPURLSessionDidBecomeInvalidBlock sessionDidBecomeInvalid;
        SDPURLSessionDidReceiveAuthenticationChallengeBlock sessionDidReceiveAuthenticationChallenge;
        SDPURLSessionDidFinishEventsForBackgroundURLSessionBlock didFinishEventsForBackgroundURLSession;
        SDPURLSessionTaskWillPerformHTTPRedirectionBlock taskWillPerformHTTPRedirection;
        SDPURLSessionTaskDidReceiveAuthenticationChallengeBlock taskDidReceiveAuthenticationChallenge;
        SDPURLSessionTaskNeedNewBodyStreamBlock taskNeedNewBodyStream;
        SDPURLSessionTaskDidSendBodyDataBlock taskDidSendBodyData;
        SDPURLSessionTaskDidCompleteBlock taskDidComplete;
        SDPURLSessionDataTaskDidReceiveResponseBlock dataTaskDidReceiveResponse;
        SDPURLSessionDataTaskDidBecomeDownloadTaskBlock dataTaskDidBecomeDownloadTask;
        SDPURLSessionDataTaskDidReceiveDataBlock dataTaskDidReceiveData;
        SDPURLSessionDataTaskWillCacheResponseBlock dataTaskWillCacheResponse;
        SDPURLSessionDownloadTaskDidFinishDownloadingBlock downloadTaskDidFinishDownloading;
        SDPURLSessionDownloadTaskDidWriteDataBlock downloadTaskDidWriteData;
        SDPURLSessionDownloadTaskDidResumeBlock downloadTaskDidResume;
    } blocks_ KX_GUARDED_BY(settingsMutex_);
    template <class B>
    B block(B Blocks::*member) const;

    // The task delegates by task identifier, and the observations of each task's internal
    // notifications; guarded by `lock_` ("com.sdp.networking.session.manager.lock"). Lock order: lock_
    // before the notification centre's lock (observations are added and removed under lock_).
    mutable ns::Lock lock_;
    std::map<unsigned long, TaskDelegatePtr> mutableTaskDelegatesKeyedByTaskIdentifier_ KX_GUARDED_BY(lock_);
    std::map<unsigned long, std::vector<ns::ObserverToken>> taskObservations_ KX_GUARDED_BY(lock_);
};
