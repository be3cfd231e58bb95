// SDPURLSessionManagerTaskDelegate: the per-task companion of SDPURLSessionManager. It collects the
// body, mirrors the task's byte counts into two progress objects, moves a finished download to its
// destination, and on completion runs the reply through the manager's response serializer, calls the
// caller's completion handler and posts the complete notification.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "http/SDPURLSessionManager.h"

// The library-wide concurrent queue that serializes successful replies
// ("com.sdp.networking.session.manager.processing"), and the default completion group.
std::shared_ptr<dispatch::Queue> SDPURLSessionManagerProcessingQueue();
std::shared_ptr<dispatch::Group> SDPURLSessionManagerCompletionGroup();

class SDPURLSessionManagerTaskDelegate
    : public std::enable_shared_from_this<SDPURLSessionManagerTaskDelegate> {
public:
    // Empty collected data; both progress objects with an unknown total.
    SDPURLSessionManagerTaskDelegate();
    ~SDPURLSessionManagerTaskDelegate();
    SDPURLSessionManagerTaskDelegate(const SDPURLSessionManagerTaskDelegate&) = delete;
    SDPURLSessionManagerTaskDelegate& operator=(const SDPURLSessionManagerTaskDelegate&) = delete;

    std::weak_ptr<SDPURLSessionManager> manager;
    const std::shared_ptr<ns::Progress> uploadProgress;
    const std::shared_ptr<ns::Progress> downloadProgress;
    std::optional<ns::URL> downloadFileURL;
    // (session, task, temporary file) -> the destination of a download.
    SDPURLSessionDownloadTaskDidFinishDownloadingBlock downloadTaskDidFinishDownloading;
    SDPURLSessionTaskProgressBlock uploadProgressBlock;
    SDPURLSessionTaskProgressBlock downloadProgressBlock;
    SDPURLSessionTaskCompletionHandler completionHandler;

    // Makes the progress objects follow the task (and cancel, pause and resume it), and calls the
    // progress blocks when their fraction changes.
    void setupProgressForTask(const std::shared_ptr<ns::URLSessionTask>& task);
    void cleanUpProgressForTask(const std::shared_ptr<ns::URLSessionTask>& task);

    void URLSession_task_didCompleteWithError(const std::shared_ptr<ns::URLSession>& session,
                                              const std::shared_ptr<ns::URLSessionTask>& task,
                                              const std::optional<ns::Error>& error);
    void URLSession_dataTask_didReceiveData(const std::shared_ptr<ns::URLSession>& session,
                                            const std::shared_ptr<ns::URLSessionDataTask>& dataTask,
                                            const ns::Data& data);
    void URLSession_downloadTask_didFinishDownloadingToURL(
        const std::shared_ptr<ns::URLSession>& session,
        const std::shared_ptr<ns::URLSessionDownloadTask>& downloadTask, const ns::URL& location);

    // Moves a finished download to `destination`; a failure is posted and kept for the completion,
    // so that the caller is not told of a file that is not there.
    void moveDownload(const std::shared_ptr<ns::URLSessionDownloadTask>& task, const ns::URL& location,
                      const ns::URL& destination);

private:
    std::optional<ns::Data> mutableData_;
    std::optional<ns::Error> downloadMoveError_;
    std::vector<ns::ObserverToken> taskObservations_;
    ns::ObserverToken downloadFractionObservation_;
    ns::ObserverToken uploadFractionObservation_;
};
