/*
 * Tracks one URL session task on behalf of the manager, which is reached only through a weak
 * pointer. Incoming body bytes collect in an optional buffer. Four task observers copy the task's
 * byte counts into the upload and download progress objects, and fraction observers on those
 * objects call the caller's progress blocks. A finished download is moved to the destination the
 * caller's block returns. Completion then takes the buffer and runs the reply through the
 * serializer on the processing queue. The completion handler runs inside the group on the
 * completion queue, and the notification is posted afterwards on the main queue.
 */
#include "http/SDPURLSessionManagerTaskDelegate.h"

#include "platform/storage/FileManager.h"

namespace {

ns::Value taskObjectValue(std::shared_ptr<ns::Object> object) {
    return ns::Value(std::move(object));
}

}  // namespace

SDPURLSessionManagerTaskDelegate::SDPURLSessionManagerTaskDelegate()
    : uploadProgress(ns::Progress::progressWithTotalUnitCount(ns::URLSessionTransferSizeUnknown)),
      downloadProgress(ns::Progress::progressWithTotalUnitCount(ns::URLSessionTransferSizeUnknown)),
      mutableData_(ns::Data()) {}

SDPURLSessionManagerTaskDelegate::~SDPURLSessionManagerTaskDelegate() {
    // Only fraction observers still registered are removed; cleanUpProgressForTask empties both
    // tokens, so they are never removed twice.
    if (downloadFractionObservation_) downloadProgress->removeObserver(downloadFractionObservation_);
    if (uploadFractionObservation_) uploadProgress->removeObserver(uploadFractionObservation_);
}

void SDPURLSessionManagerTaskDelegate::setupProgressForTask(const std::shared_ptr<ns::URLSessionTask>& task) {
    // A weak reference keeps the progress handlers from holding the task alive, and a handler that
    // fires after the task is gone does nothing.
    std::weak_ptr<ns::URLSessionTask> weakTask = task;
    uploadProgress->setTotalUnitCount(task->countOfBytesExpectedToSend());
    downloadProgress->setTotalUnitCount(task->countOfBytesExpectedToReceive());
    for (const auto& progress : {uploadProgress, downloadProgress}) {
        progress->setCancellable(true);
        progress->setCancellationHandler([weakTask] {
            if (auto t = weakTask.lock()) t->cancel();
        });
        progress->setPausable(true);
        progress->setPausingHandler([weakTask] {
            if (auto t = weakTask.lock()) t->suspend();
        });
        progress->setResumingHandler([weakTask] {
            if (auto t = weakTask.lock()) t->resume();
        });
    }

    // The task's four byte counts drive the two progress objects.
    std::weak_ptr<ns::Progress> weakUpload = uploadProgress;
    std::weak_ptr<ns::Progress> weakDownload = downloadProgress;
    // Captures by reference, so it may only be called within this function while task is still in
    // scope.
    auto follow = [&](const char* keyPath, std::weak_ptr<ns::Progress> progress, bool total) {
        taskObservations_.push_back(
            task->addObserver(keyPath, [progress, total](const ns::Value&, const ns::Value& newValue) {
                auto p = progress.lock();
                if (!p) return;
                if (total)
                    p->setTotalUnitCount(newValue.longLongValue());
                else
                    p->setCompletedUnitCount(newValue.longLongValue());
            }));
    };
    follow("countOfBytesReceived", weakDownload, false);
    follow("countOfBytesExpectedToReceive", weakDownload, true);
    follow("countOfBytesSent", weakUpload, false);
    follow("countOfBytesExpectedToSend", weakUpload, true);

    // The progress blocks hear of every change of their fraction, on the thread that made it.
    std::weak_ptr<SDPURLSessionManagerTaskDelegate> weakSelf = weak_from_this();
    downloadFractionObservation_ =
        downloadProgress->addObserver("fractionCompleted", [weakSelf](const ns::Value&, const ns::Value&) {
            auto self = weakSelf.lock();
            if (self && self->downloadProgressBlock) self->downloadProgressBlock(self->downloadProgress);
        });
    uploadFractionObservation_ =
        uploadProgress->addObserver("fractionCompleted", [weakSelf](const ns::Value&, const ns::Value&) {
            auto self = weakSelf.lock();
            if (self && self->uploadProgressBlock) self->uploadProgressBlock(self->uploadProgress);
        });
}

void SDPURLSessionManagerTaskDelegate::cleanUpProgressForTask(
    const std::shared_ptr<ns::URLSessionTask>& task) {
    // Must be called with the same task passed to setupProgressForTask, because the tokens belong
    // to that task's observers.
    for (ns::ObserverToken token : taskObservations_) task->removeObserver(token);
    taskObservations_.clear();
    if (downloadFractionObservation_) downloadProgress->removeObserver(downloadFractionObservation_);
    if (uploadFractionObservation_) uploadProgress->removeObserver(uploadFractionObservation_);
    downloadFractionObservation_ = {};
    uploadFractionObservation_ = {};
}

void SDPURLSessionManagerTaskDelegate::URLSession_dataTask_didReceiveData(
    const std::shared_ptr<ns::URLSession>&, const std::shared_ptr<ns::URLSessionDataTask>&,
    const ns::Data& data) {
    // Once completion has reset the buffer, bytes that arrive later are dropped.
    if (mutableData_) mutableData_->insert(mutableData_->end(), data.begin(), data.end());
}

void SDPURLSessionManagerTaskDelegate::URLSession_downloadTask_didFinishDownloadingToURL(
    const std::shared_ptr<ns::URLSession>& session,
    const std::shared_ptr<ns::URLSessionDownloadTask>& downloadTask, const ns::URL& location) {
    // Cleared first, so a download with no destination block, or one whose block returns nothing,
    // reaches completion without a file URL.
    downloadFileURL.reset();
    if (!downloadTaskDidFinishDownloading) return;
    downloadFileURL = downloadTaskDidFinishDownloading(session, downloadTask, location);
    if (downloadFileURL) moveDownload(downloadTask, location, *downloadFileURL);
}

void SDPURLSessionManagerTaskDelegate::moveDownload(const std::shared_ptr<ns::URLSessionDownloadTask>& task,
                                                    const ns::URL& location, const ns::URL& destination) {
    ns::Error error;
    // On success the method returns at once and leaves downloadMoveError_ untouched.
    if (ns::FileManager::defaultManager().moveItemAtPath(location.path(), destination.path(), &error)) return;
    downloadMoveError_ = error;
    ns::NotificationCenter::defaultCenter().postNotificationName(
        SDPURLSessionDownloadTaskDidFailToMoveFileNotification,
        ns::ObjectRef(std::static_pointer_cast<ns::URLSessionTask>(task)), error.userInfo);
}

void SDPURLSessionManagerTaskDelegate::URLSession_task_didCompleteWithError(
    const std::shared_ptr<ns::URLSession>&, const std::shared_ptr<ns::URLSessionTask>& task,
    const std::optional<ns::Error>& error) {
    // If the manager is gone, there is no serializer, and the main queue and the shared completion
    // group are used.
    auto owner = manager.lock();
    std::shared_ptr<SDPURLResponseSerialization> serializer = owner ? owner->responseSerializer() : nullptr;
    std::shared_ptr<dispatch::Queue> queue = owner ? owner->completionQueue() : nullptr;
    std::shared_ptr<dispatch::Group> group = owner ? owner->completionGroup() : nullptr;
    if (!queue) queue = dispatch::Queue::main();
    if (!group) group = SDPURLSessionManagerCompletionGroup();

    ns::Dictionary userInfo;
    if (serializer)
        userInfo.set(SDPNetworkingTaskDidCompleteResponseSerializerKey, taskObjectValue(serializer));
    // The bytes are handed on and no longer kept here.
    std::optional<ns::Data> data = std::move(mutableData_);
    mutableData_.reset();
    // A download destination takes precedence, so the user info holds the raw data only when there
    // is no file URL.
    if (downloadFileURL)
        userInfo.set(SDPNetworkingTaskDidCompleteAssetPathKey,
                     taskObjectValue(std::make_shared<ns::URL>(*downloadFileURL)));
    else if (data)
        userInfo.set(SDPNetworkingTaskDidCompleteResponseDataKey, ns::Value(*data));

    // The strong self captured here keeps the delegate alive until the completion handler has run.
    // This call throws if no shared_ptr owns the delegate.
    auto self = shared_from_this();
    auto finish = [self, task, queue, group](ns::Value responseObject, std::optional<ns::Error> failure,
                                             ns::Dictionary info) {
        group->async(queue, [self, task, responseObject, failure, info] {
            if (self->completionHandler) self->completionHandler(task->response(), responseObject, failure);
            // Posted only after the completion handler returns, so observers of the notification
            // see the handler's effects.
            dispatch::Queue::main()->async([task, info] {
                ns::NotificationCenter::defaultCenter().postNotificationName(
                    SDPNetworkingTaskDidCompleteNotification, ns::ObjectRef(task), info);
            });
        });
    };

    // A transport error skips the serializer, and the handler receives a nil response object.
    if (error) {
        userInfo.set(SDPNetworkingTaskDidCompleteErrorKey, ns::errorValue(*error));
        finish(ns::Value(), error, std::move(userInfo));
        return;
    }

    // Copied before the queue hop, because the block must not read members that a later callback
    // could change.
    std::optional<ns::URL> fileURL = downloadFileURL;
    std::optional<ns::Error> moveError = downloadMoveError_;
    SDPURLSessionManagerProcessingQueue()->async(
        [task, serializer, data, fileURL, moveError, finish, userInfo = std::move(userInfo)]() mutable {
            std::optional<ns::Error> serializationError;
            ns::Value responseObject;
            // The later steps override one another. If the serializer gives a value and the
            // download moved to a destination, the URL replaces that value. If the move failed,
            // both are replaced by nil plus the move error.
            if (serializer)
                responseObject =
                    serializer->responseObjectForResponse(task->response(), data, &serializationError);
            if (fileURL) responseObject = taskObjectValue(std::make_shared<ns::URL>(*fileURL));
            if (moveError) {
                // The download is not where the caller wanted it: say so instead of handing out the path.
                responseObject = ns::Value();
                serializationError = moveError;
            }
            // A nil result leaves the serialized-response key absent, not set to nil.
            if (!responseObject.isNil())
                userInfo.set(SDPNetworkingTaskDidCompleteSerializedResponseKey, responseObject);
            if (serializationError)
                userInfo.set(SDPNetworkingTaskDidCompleteErrorKey, ns::errorValue(*serializationError));
            finish(responseObject, serializationError, std::move(userInfo));
        });
}
