/*
 * Wraps one URL session and acts as its delegate. Each task the manager makes gets its own task
 * delegate, stored under the task identifier, which holds that task's progress blocks and
 * completion handler. A new task passes through createTask, then an addDelegateFor method that
 * tags it with taskDescription_, records the delegate and registers resume and suspend observers.
 * Session callbacks arrive on operationQueue_, reach the matching task delegate first and then any
 * manager-wide block, and the entry is removed once the task completes. The session is made lazily
 * on the first call to session(), and coding keeps only the session configuration.
 */
#include "http/SDPURLSessionManager.h"

#include "http/SDPMultipartFormData.h"
#include "http/SDPURLSessionManagerTaskDelegate.h"
#include "platform/base/NoDestructor.h"
#include "platform/device/DeviceProfile.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/Value.h"
#include "platform/storage/FileManager.h"
#include "platform/text/Format.h"

namespace {

// Old systems could hand out the same task identifier twice when tasks were made on several threads.
constexpr double kFoundationVersionWithSafeTaskCreation = 1140.11;

// One serial queue shared by every manager, made on the first call because it is a function-local
// static. createTask runs task creation on it when serializesTaskCreation_ is set, so no two
// creations overlap across managers.
std::shared_ptr<dispatch::Queue> creationQueue() {
    static const kx::NoDestructor<std::shared_ptr<dispatch::Queue>> queue(dispatch::Queue::create(
        "com.sdp.networking.session.manager.creation", dispatch::Queue::Attribute::Serial));
    return *queue;
}

// Hands back its argument unchanged as a base-class task pointer, so the observer's object filter
// is built from the same pointer type the resume and suspend hooks post with.
std::shared_ptr<ns::URLSessionTask> asTask(const std::shared_ptr<ns::URLSessionTask>& task) {
    return task;
}

// Builds a vector of base-class pointers to the same tasks through the range constructor;
// ownership is shared with the input, not moved.
template <class Base, class T>
std::vector<std::shared_ptr<Base>> upcast(const std::vector<std::shared_ptr<T>>& tasks) {
    return {tasks.begin(), tasks.end()};
}

// Runs during static initialization and registers a factory under the class name, so the keyed
// unarchiver can rebuild a manager through initWithCoder. The bool only exists to give the lambda
// a place to run, which is why it is marked unused.
[[maybe_unused]] const bool managerClassRegistered = [] {
    ns::KeyedUnarchiver::registerClass("SDPURLSessionManager",
                                       [](ns::Coder& coder) -> std::shared_ptr<ns::Coding> {
                                           return SDPURLSessionManager::initWithCoder(coder);
                                       });
    return true;
}();

}  // namespace

// Shared concurrent queue, created once on the first call and handed to every caller after that.
std::shared_ptr<dispatch::Queue> SDPURLSessionManagerProcessingQueue() {
    static const kx::NoDestructor<std::shared_ptr<dispatch::Queue>> queue(dispatch::Queue::create(
        "com.sdp.networking.session.manager.processing", dispatch::Queue::Attribute::Concurrent));
    return *queue;
}

// Shared dispatch group, created once on the first call, in the same way as the processing queue
// above.
std::shared_ptr<dispatch::Group> SDPURLSessionManagerCompletionGroup() {
    static const kx::NoDestructor<std::shared_ptr<dispatch::Group>> group(dispatch::Group::create());
    return *group;
}

// ---------------------------------------------------------------------------------------------------
// Resume and suspend interception

void SDPURLSessionTaskSwizzling::load() {
    // Every manager constructor calls load, but call_once installs the two hooks just once per
    // process, so each state change posts a single notification.
    static std::once_flag once;
    std::call_once(once, [] {
        // Posts only on a real change. Resuming a suspended task posts, while resuming one whose
        // previous state was already Running posts nothing.
        ns::URLSessionTask::addResumeHook(
            [](const std::shared_ptr<ns::URLSessionTask>& task, ns::URLSessionTaskState previous) {
                if (previous != ns::URLSessionTaskState::Running)
                    ns::NotificationCenter::defaultCenter().postNotificationName(
                        SDPNSURLSessionTaskDidResumeNotification, ns::ObjectRef(task));
            });
        // Same rule for suspension: a task that was already Suspended does not post a second time.
        ns::URLSessionTask::addSuspendHook(
            [](const std::shared_ptr<ns::URLSessionTask>& task, ns::URLSessionTaskState previous) {
                if (previous != ns::URLSessionTaskState::Suspended)
                    ns::NotificationCenter::defaultCenter().postNotificationName(
                        SDPNSURLSessionTaskDidSuspendNotification, ns::ObjectRef(task));
            });
    });
}

// ---------------------------------------------------------------------------------------------------
// Life cycle and settings

SDPURLSessionManager::SDPURLSessionManager(std::optional<ns::URLSessionConfiguration> configuration)
    : sessionConfiguration_(configuration ? std::move(*configuration)
                                          : ns::URLSessionConfiguration::defaultSessionConfiguration()),
      operationQueue_(ns::OperationQueue::create()),
      taskDescription_(ns::format("%p", static_cast<const void*>(this))),
      responseSerializer_(SDPJSONResponseSerializer::serializer()),
      securityPolicy_(SDPSecurityPolicy::defaultPolicy()),
      reachabilityManager_(SDPNetworkReachabilityManager::sharedManager()) {
    // Only an unset limit receives the default. An explicit value, zero included, is kept as it
    // is, because the test checks presence and not size.
    if (!sessionConfiguration_.maximumResponseLength)
        sessionConfiguration_.maximumResponseLength = kDefaultMaximumResponseLength;
    // The session delivers its delegate callbacks on this queue, and a limit of one makes them run
    // one at a time. taskDescription_ above is this object's address, which gives every live
    // manager its own tag to compare in taskDidResume and taskDidSuspend.
    operationQueue_->setMaxConcurrentOperationCount(1);
    // The system's version does not change while the process runs.
    serializesTaskCreation_ =
        dev::DeviceProfile::current().foundationVersionNumber < kFoundationVersionWithSafeTaskCreation;
    // lock_ guards the identifier-to-delegate map and taskObservations_. settingsMutex_ guards the
    // settings and blocks separately.
    lock_.name = "com.sdp.networking.session.manager.lock";
    // Installs the process-wide resume and suspend hooks if no earlier manager has done so.
    SDPURLSessionTaskSwizzling::load();
}

// Tasks that never reached completion still have observer tokens. Removing them here stops the
// notification center from calling closures registered by this manager.
SDPURLSessionManager::~SDPURLSessionManager() {
    auto& center = ns::NotificationCenter::defaultCenter();
    for (const auto& [identifier, tokens] : taskObservations_)
        for (ns::ObserverToken token : tokens) center.removeObserver(token);
}

// The session is built on the first call only. Concurrent first callers wait inside call_once
// until it exists. Because makeSession calls shared_from_this, the manager must already be owned
// by a shared_ptr before this runs.
std::shared_ptr<ns::URLSession> SDPURLSessionManager::session() {
    std::call_once(sessionOnce_, [this] { makeSession(); });
    return session_;
}

void SDPURLSessionManager::makeSession() {
    // The manager itself is the session delegate, and operationQueue_ is the queue its callbacks
    // run on.
    std::shared_ptr<ns::URLSessionDelegate> delegate = shared_from_this();
    session_ = ns::URLSession::sessionWithConfiguration(sessionConfiguration_, delegate, operationQueue_);
    // Tasks a background session carried over get a delegate, so their callbacks find one.
    std::weak_ptr<SDPURLSessionManager> weakSelf = weak_from_this();
    // Holds only a weak reference. If the manager is gone when the task lists arrive, the handler
    // does nothing. Restored tasks get delegates with no progress blocks and no completion
    // handler.
    session_->getTasksWithCompletionHandler([weakSelf](auto dataTasks, auto uploadTasks, auto downloadTasks) {
        auto self = weakSelf.lock();
        if (!self) return;
        for (const auto& task : dataTasks) self->addDelegateForDataTask(task, nullptr, nullptr, nullptr);
        for (const auto& task : uploadTasks) self->addDelegateForUploadTask(task, nullptr, nullptr);
        for (const auto& task : downloadTasks)
            self->addDelegateForDownloadTask(task, nullptr, nullptr, nullptr);
    });
}

// Copies the block while holding settingsMutex_ and returns the copy. Callers then run it without
// the lock, and a setter running at the same time cannot change the copy being called.
template <class B>
B SDPURLSessionManager::block(B Blocks::*member) const {
    ns::Locker lock(settingsMutex_);
    return blocks_.*member;
}

// Every setting below is read and written under settingsMutex_. Getters return shared_ptr copies,
// so a caller keeps the object alive even if a setter replaces it right after.
std::shared_ptr<SDPURLResponseSerialization> SDPURLSessionManager::responseSerializer() const {
    ns::Locker lock(settingsMutex_);
    return responseSerializer_;
}
void SDPURLSessionManager::setResponseSerializer(std::shared_ptr<SDPURLResponseSerialization> serializer) {
    ns::Locker lock(settingsMutex_);
    responseSerializer_ = std::move(serializer);
}
std::shared_ptr<SDPSecurityPolicy> SDPURLSessionManager::securityPolicy() const {
    ns::Locker lock(settingsMutex_);
    return securityPolicy_;
}
void SDPURLSessionManager::setSecurityPolicy(std::shared_ptr<SDPSecurityPolicy> policy) {
    ns::Locker lock(settingsMutex_);
    securityPolicy_ = std::move(policy);
}
std::shared_ptr<SDPNetworkReachabilityManager> SDPURLSessionManager::reachabilityManager() const {
    ns::Locker lock(settingsMutex_);
    return reachabilityManager_;
}
void SDPURLSessionManager::setReachabilityManager(std::shared_ptr<SDPNetworkReachabilityManager> manager) {
    ns::Locker lock(settingsMutex_);
    reachabilityManager_ = std::move(manager);
}
std::shared_ptr<dispatch::Queue> SDPURLSessionManager::completionQueue() const {
    ns::Locker lock(settingsMutex_);
    return completionQueue_;
}
void SDPURLSessionManager::setCompletionQueue(std::shared_ptr<dispatch::Queue> queue) {
    ns::Locker lock(settingsMutex_);
    completionQueue_ = std::move(queue);
}
std::shared_ptr<dispatch::Group> SDPURLSessionManager::completionGroup() const {
    ns::Locker lock(settingsMutex_);
    return completionGroup_;
}
void SDPURLSessionManager::setCompletionGroup(std::shared_ptr<dispatch::Group> group) {
    ns::Locker lock(settingsMutex_);
    completionGroup_ = std::move(group);
}
bool SDPURLSessionManager::attemptsToRecreateUploadTasksForBackgroundSessions() const {
    ns::Locker lock(settingsMutex_);
    return attemptsToRecreateUploadTasks_;
}
void SDPURLSessionManager::setAttemptsToRecreateUploadTasksForBackgroundSessions(bool attempts) {
    ns::Locker lock(settingsMutex_);
    attemptsToRecreateUploadTasks_ = attempts;
}

// Generates one setter per block slot. Each takes settingsMutex_, the same mutex block() reads
// under, so a block is never read while half-assigned.
#define SDP_BLOCK_SETTER(Setter, Type, member)      \
    void SDPURLSessionManager::Setter(Type block) { \
        ns::Locker lock(settingsMutex_);            \
        blocks_.member = std::move(block);          \
    }
SDP_BLOCK_SETTER(setSessionDidBecomeInvalidBlock, SDPURLSessionDidBecomeInvalidBlock, sessionDidBecomeInvalid)
SDP_BLOCK_SETTER(setSessionDidReceiveAuthenticationChallengeBlock,
                 SDPURLSessionDidReceiveAuthenticationChallengeBlock,
                 sessionDidReceiveAuthenticationChallenge)
SDP_BLOCK_SETTER(setDidFinishEventsForBackgroundURLSessionBlock,
                 SDPURLSessionDidFinishEventsForBackgroundURLSessionBlock,
                 didFinishEventsForBackgroundURLSession)
SDP_BLOCK_SETTER(setTaskNeedNewBodyStreamBlock, SDPURLSessionTaskNeedNewBodyStreamBlock,
                 taskNeedNewBodyStream)
SDP_BLOCK_SETTER(setTaskWillPerformHTTPRedirectionBlock, SDPURLSessionTaskWillPerformHTTPRedirectionBlock,
                 taskWillPerformHTTPRedirection)
SDP_BLOCK_SETTER(setTaskDidReceiveAuthenticationChallengeBlock,
                 SDPURLSessionTaskDidReceiveAuthenticationChallengeBlock,
                 taskDidReceiveAuthenticationChallenge)
SDP_BLOCK_SETTER(setTaskDidSendBodyDataBlock, SDPURLSessionTaskDidSendBodyDataBlock, taskDidSendBodyData)
SDP_BLOCK_SETTER(setTaskDidCompleteBlock, SDPURLSessionTaskDidCompleteBlock, taskDidComplete)
SDP_BLOCK_SETTER(setDataTaskDidReceiveResponseBlock, SDPURLSessionDataTaskDidReceiveResponseBlock,
                 dataTaskDidReceiveResponse)
SDP_BLOCK_SETTER(setDataTaskDidBecomeDownloadTaskBlock, SDPURLSessionDataTaskDidBecomeDownloadTaskBlock,
                 dataTaskDidBecomeDownloadTask)
SDP_BLOCK_SETTER(setDataTaskDidReceiveDataBlock, SDPURLSessionDataTaskDidReceiveDataBlock,
                 dataTaskDidReceiveData)
SDP_BLOCK_SETTER(setDataTaskWillCacheResponseBlock, SDPURLSessionDataTaskWillCacheResponseBlock,
                 dataTaskWillCacheResponse)
SDP_BLOCK_SETTER(setDownloadTaskDidFinishDownloadingBlock, SDPURLSessionDownloadTaskDidFinishDownloadingBlock,
                 downloadTaskDidFinishDownloading)
SDP_BLOCK_SETTER(setDownloadTaskDidWriteDataBlock, SDPURLSessionDownloadTaskDidWriteDataBlock,
                 downloadTaskDidWriteData)
SDP_BLOCK_SETTER(setDownloadTaskDidResumeBlock, SDPURLSessionDownloadTaskDidResumeBlock,
                 downloadTaskDidResume)
#undef SDP_BLOCK_SETTER

bool SDPURLSessionManager::respondsTo(std::string_view selector) const {
    // For these four optional callbacks the manager reports support only when the matching block
    // is set. Every other selector is claimed as supported.
    if (selector == "URLSession:task:willPerformHTTPRedirection:newRequest:completionHandler:")
        return static_cast<bool>(block(&Blocks::taskWillPerformHTTPRedirection));
    if (selector == "URLSession:dataTask:didReceiveResponse:completionHandler:")
        return static_cast<bool>(block(&Blocks::dataTaskDidReceiveResponse));
    if (selector == "URLSession:dataTask:willCacheResponse:completionHandler:")
        return static_cast<bool>(block(&Blocks::dataTaskWillCacheResponse));
    if (selector == "URLSessionDidFinishEventsForBackgroundURLSession:")
        return static_cast<bool>(block(&Blocks::didFinishEventsForBackgroundURLSession));
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Task delegates

SDPURLSessionManager::TaskDelegatePtr SDPURLSessionManager::delegateForTask(
    const std::shared_ptr<ns::URLSessionTask>& task) const {
    // A null task gives no delegate. Otherwise the task identifier is looked up under lock_, and
    // an unknown identifier gives nullptr.
    if (!task) return nullptr;
    ns::Locker lock(lock_);
    auto it = mutableTaskDelegatesKeyedByTaskIdentifier_.find(task->taskIdentifier());
    return it == mutableTaskDelegatesKeyedByTaskIdentifier_.end() ? nullptr : it->second;
}

// Both pointers must be non-null. Assigning by identifier replaces any delegate already stored for
// that identifier. Progress setup and observer registration happen while lock_ is still held, so
// taskObservations_ changes under the same lock as the map.
void SDPURLSessionManager::setDelegate(const TaskDelegatePtr& delegate,
                                       const std::shared_ptr<ns::URLSessionTask>& task) {
    ns::Locker lock(lock_);
    mutableTaskDelegatesKeyedByTaskIdentifier_[task->taskIdentifier()] = delegate;
    delegate->setupProgressForTask(task);
    addNotificationObserverForTask(task);
}

// The lookup runs before lock_ is taken here because delegateForTask takes lock_ itself. The two
// acquisitions follow one another and never nest.
void SDPURLSessionManager::removeDelegateForTask(const std::shared_ptr<ns::URLSessionTask>& task) {
    TaskDelegatePtr delegate = delegateForTask(task);
    ns::Locker lock(lock_);
    // Progress cleanup is skipped when no delegate was found. The observers and the map entry are
    // removed in either case.
    if (delegate) delegate->cleanUpProgressForTask(task);
    removeNotificationObserverForTask(task);
    mutableTaskDelegatesKeyedByTaskIdentifier_.erase(task->taskIdentifier());
}

// The delegate keeps only a weak reference back to the manager, so it never keeps the manager
// alive.
SDPURLSessionManager::TaskDelegatePtr SDPURLSessionManager::newTaskDelegate(
    SDPURLSessionTaskCompletionHandler completionHandler) {
    auto delegate = std::make_shared<SDPURLSessionManagerTaskDelegate>();
    delegate->manager = weak_from_this();
    delegate->completionHandler = std::move(completionHandler);
    return delegate;
}

void SDPURLSessionManager::addDelegateForDataTask(const std::shared_ptr<ns::URLSessionDataTask>& task,
                                                  SDPURLSessionTaskProgressBlock uploadProgress,
                                                  SDPURLSessionTaskProgressBlock downloadProgress,
                                                  SDPURLSessionTaskCompletionHandler completionHandler) {
    // The description is set before setDelegate registers the observers. A later resume
    // notification then passes the taskDescription_ filter in taskDidResume.
    auto delegate = newTaskDelegate(std::move(completionHandler));
    task->setTaskDescription(taskDescription_);
    setDelegate(delegate, task);
    delegate->uploadProgressBlock = std::move(uploadProgress);
    delegate->downloadProgressBlock = std::move(downloadProgress);
}

void SDPURLSessionManager::addDelegateForUploadTask(const std::shared_ptr<ns::URLSessionUploadTask>& task,
                                                    SDPURLSessionTaskProgressBlock uploadProgress,
                                                    SDPURLSessionTaskCompletionHandler completionHandler) {
    // Upload tasks carry only an upload progress block.
    auto delegate = newTaskDelegate(std::move(completionHandler));
    task->setTaskDescription(taskDescription_);
    setDelegate(delegate, task);
    delegate->uploadProgressBlock = std::move(uploadProgress);
}

void SDPURLSessionManager::addDelegateForDownloadTask(const std::shared_ptr<ns::URLSessionDownloadTask>& task,
                                                      SDPURLSessionTaskProgressBlock downloadProgress,
                                                      SDPURLSessionDownloadDestinationBlock destination,
                                                      SDPURLSessionTaskCompletionHandler completionHandler) {
    auto delegate = newTaskDelegate(std::move(completionHandler));
    // Without a destination the delegate keeps its default finish handling. With one, the
    // destination is wrapped as the per-task finish handler: it is given the temporary location
    // and the task's response, and its URL becomes the result.
    if (destination) {
        delegate->downloadTaskDidFinishDownloading =
            [destination](const std::shared_ptr<ns::URLSession>&,
                          const std::shared_ptr<ns::URLSessionDownloadTask>& downloadTask,
                          const ns::URL& location) {
                return destination(location, downloadTask->response());
            };
    }
    task->setTaskDescription(taskDescription_);
    setDelegate(delegate, task);
    delegate->downloadProgressBlock = std::move(downloadProgress);
}

// Each observer matches only notifications whose object is this task and captures the manager
// weakly. The tokens go under the task identifier so removeNotificationObserverForTask can
// unregister them. Calling this twice for one identifier appends four tokens, and all of them are
// removed together.
void SDPURLSessionManager::addNotificationObserverForTask(const std::shared_ptr<ns::URLSessionTask>& task) {
    auto& center = ns::NotificationCenter::defaultCenter();
    std::weak_ptr<SDPURLSessionManager> weakSelf = weak_from_this();
    std::vector<ns::ObserverToken>& tokens = taskObservations_[task->taskIdentifier()];
    tokens.push_back(center.addObserverForName(SDPNSURLSessionTaskDidResumeNotification,
                                               ns::ObjectRef(asTask(task)),
                                               [weakSelf](const ns::Notification& n) {
                                                   if (auto self = weakSelf.lock()) self->taskDidResume(n);
                                               }));
    tokens.push_back(center.addObserverForName(SDPNSURLSessionTaskDidSuspendNotification,
                                               ns::ObjectRef(asTask(task)),
                                               [weakSelf](const ns::Notification& n) {
                                                   if (auto self = weakSelf.lock()) self->taskDidSuspend(n);
                                               }));
}

// An identifier with no recorded observers is ignored. Otherwise every token under it is
// unregistered and the entry erased.
void SDPURLSessionManager::removeNotificationObserverForTask(
    const std::shared_ptr<ns::URLSessionTask>& task) {
    auto it = taskObservations_.find(task->taskIdentifier());
    if (it == taskObservations_.end()) return;
    for (ns::ObserverToken token : it->second) ns::NotificationCenter::defaultCenter().removeObserver(token);
    taskObservations_.erase(it);
}

// The resume hooks fire for any task in the process. Comparing the description with this manager's
// tag drops tasks made by other managers, and the public notification is posted asynchronously on
// the main queue.
void SDPURLSessionManager::taskDidResume(const ns::Notification& notification) {
    auto task = notification.object.as<ns::URLSessionTask>();
    if (!task || task->taskDescription() != taskDescription_) return;
    dispatch::Queue::main()->async([task] {
        ns::NotificationCenter::defaultCenter().postNotificationName(SDPNetworkingTaskDidResumeNotification,
                                                                     ns::ObjectRef(task));
    });
}

// Same filter and main-queue repost as taskDidResume, for suspension.
void SDPURLSessionManager::taskDidSuspend(const ns::Notification& notification) {
    auto task = notification.object.as<ns::URLSessionTask>();
    if (!task || task->taskDescription() != taskDescription_) return;
    dispatch::Queue::main()->async([task] {
        ns::NotificationCenter::defaultCenter().postNotificationName(SDPNetworkingTaskDidSuspendNotification,
                                                                     ns::ObjectRef(task));
    });
}

// ---------------------------------------------------------------------------------------------------
// Making tasks

template <class T>
std::shared_ptr<T> SDPURLSessionManager::createTask(const std::function<std::shared_ptr<T>()>& create) {
    // When serialization is on, create runs synchronously on the shared serial queue and the
    // caller waits for it. Capturing by reference works here because sync returns only after the
    // closure has finished.
    if (serializesTaskCreation_) {
        std::shared_ptr<T> task;
        creationQueue()->sync([&] { task = create(); });
        return task;
    }
    return create();
}

std::shared_ptr<ns::URLSessionDataTask> SDPURLSessionManager::dataTaskWithRequest(
    const ns::URLRequest& request, SDPURLSessionTaskCompletionHandler completionHandler) {
    // Convenience form that passes no upload or download progress blocks.
    return dataTaskWithRequest(request, nullptr, nullptr, std::move(completionHandler));
}

std::shared_ptr<ns::URLSessionDataTask> SDPURLSessionManager::dataTaskWithRequest(
    const ns::URLRequest& request, SDPURLSessionTaskProgressBlock uploadProgress,
    SDPURLSessionTaskProgressBlock downloadProgress, SDPURLSessionTaskCompletionHandler completionHandler) {
    // Calling session() first makes the session if this is the manager's first task.
    auto s = session();
    auto task = createTask<ns::URLSessionDataTask>([&] { return s->dataTaskWithRequest(request); });
    // If the session makes no task, nullptr is returned and no delegate, description or observer
    // is added.
    if (!task) return nullptr;
    addDelegateForDataTask(task, std::move(uploadProgress), std::move(downloadProgress),
                           std::move(completionHandler));
    return task;
}

std::shared_ptr<ns::URLSessionUploadTask> SDPURLSessionManager::uploadTaskWithRequest(
    const ns::URLRequest& request, const ns::URL& fromFile, SDPURLSessionTaskProgressBlock uploadProgress,
    SDPURLSessionTaskCompletionHandler completionHandler) {
    auto s = session();
    auto task = createTask<ns::URLSessionUploadTask>(
        [&] { return s->uploadTaskWithRequest_fromFile(request, fromFile); });
    // Background sessions could fail to make an upload task from a file now and then.
    if (!task && attemptsToRecreateUploadTasksForBackgroundSessions() && sessionConfiguration_.identifier) {
        for (int attempt = 0; attempt < 3 && !task; ++attempt)
            task = s->uploadTaskWithRequest_fromFile(request, fromFile);
    }
    if (!task) return nullptr;
    addDelegateForUploadTask(task, std::move(uploadProgress), std::move(completionHandler));
    return task;
}

std::shared_ptr<ns::URLSessionUploadTask> SDPURLSessionManager::uploadTaskWithRequest(
    const ns::URLRequest& request, const ns::Data& fromData, SDPURLSessionTaskProgressBlock uploadProgress,
    SDPURLSessionTaskCompletionHandler completionHandler) {
    auto s = session();
    auto task = createTask<ns::URLSessionUploadTask>(
        [&] { return s->uploadTaskWithRequest_fromData(request, fromData); });
    // Upload from memory has no retry path; a failed creation simply returns nullptr.
    if (!task) return nullptr;
    addDelegateForUploadTask(task, std::move(uploadProgress), std::move(completionHandler));
    return task;
}

std::shared_ptr<ns::URLSessionUploadTask> SDPURLSessionManager::uploadTaskWithStreamedRequest(
    const ns::URLRequest& request, SDPURLSessionTaskProgressBlock uploadProgress,
    SDPURLSessionTaskCompletionHandler completionHandler) {
    auto s = session();
    auto task =
        createTask<ns::URLSessionUploadTask>([&] { return s->uploadTaskWithStreamedRequest(request); });
    // A streamed upload gets its body from URLSession_task_needNewBodyStream when the session asks
    // for one.
    if (!task) return nullptr;
    addDelegateForUploadTask(task, std::move(uploadProgress), std::move(completionHandler));
    return task;
}

std::shared_ptr<ns::URLSessionDownloadTask> SDPURLSessionManager::downloadTaskWithRequest(
    const ns::URLRequest& request, SDPURLSessionTaskProgressBlock downloadProgress,
    SDPURLSessionDownloadDestinationBlock destination, SDPURLSessionTaskCompletionHandler completionHandler) {
    auto s = session();
    auto task = createTask<ns::URLSessionDownloadTask>([&] { return s->downloadTaskWithRequest(request); });
    // The destination is attached only after the session has made the task.
    if (!task) return nullptr;
    addDelegateForDownloadTask(task, std::move(downloadProgress), std::move(destination),
                               std::move(completionHandler));
    return task;
}

std::shared_ptr<ns::URLSessionDownloadTask> SDPURLSessionManager::downloadTaskWithResumeData(
    const ns::Data& resumeData, SDPURLSessionTaskProgressBlock downloadProgress,
    SDPURLSessionDownloadDestinationBlock destination, SDPURLSessionTaskCompletionHandler completionHandler) {
    auto s = session();
    auto task =
        createTask<ns::URLSessionDownloadTask>([&] { return s->downloadTaskWithResumeData(resumeData); });
    // Resume data that the session cannot use yields nullptr, and no delegate is added.
    if (!task) return nullptr;
    addDelegateForDownloadTask(task, std::move(downloadProgress), std::move(destination),
                               std::move(completionHandler));
    return task;
}

std::shared_ptr<ns::Progress> SDPURLSessionManager::uploadProgressForTask(
    const std::shared_ptr<ns::URLSessionTask>& task) {
    // nullptr once the task has completed and its delegate was removed, or when this manager never
    // made the task.
    auto delegate = delegateForTask(task);
    return delegate ? delegate->uploadProgress : nullptr;
}

std::shared_ptr<ns::Progress> SDPURLSessionManager::downloadProgressForTask(
    const std::shared_ptr<ns::URLSessionTask>& task) {
    auto delegate = delegateForTask(task);
    return delegate ? delegate->downloadProgress : nullptr;
}

std::vector<std::shared_ptr<ns::URLSessionTask>> SDPURLSessionManager::tasksForKeyPath(
    const std::string& keyPath) {
    // Blocks the calling thread on the semaphore until the session hands over its task lists,
    // which is why out can be captured by reference. An unrecognised key path returns an empty
    // vector.
    std::vector<std::shared_ptr<ns::URLSessionTask>> out;
    dispatch::Semaphore done;
    session()->getTasksWithCompletionHandler([&](auto dataTasks, auto uploadTasks, auto downloadTasks) {
        if (keyPath == "dataTasks") {
            out = upcast<ns::URLSessionTask>(dataTasks);
        } else if (keyPath == "uploadTasks") {
            out = upcast<ns::URLSessionTask>(uploadTasks);
        } else if (keyPath == "downloadTasks") {
            out = upcast<ns::URLSessionTask>(downloadTasks);
        } else if (keyPath == "tasks") {
            // For "tasks" the result lists data tasks first, then upload tasks, then download
            // tasks.
            out = upcast<ns::URLSessionTask>(dataTasks);
            out.insert(out.end(), uploadTasks.begin(), uploadTasks.end());
            out.insert(out.end(), downloadTasks.begin(), downloadTasks.end());
        }
        done.signal();
    });
    done.wait();
    return out;
}

std::vector<std::shared_ptr<ns::URLSessionTask>> SDPURLSessionManager::tasks() {
    return tasksForKeyPath("tasks");
}
std::vector<std::shared_ptr<ns::URLSessionTask>> SDPURLSessionManager::dataTasks() {
    return tasksForKeyPath("dataTasks");
}
std::vector<std::shared_ptr<ns::URLSessionTask>> SDPURLSessionManager::uploadTasks() {
    return tasksForKeyPath("uploadTasks");
}
std::vector<std::shared_ptr<ns::URLSessionTask>> SDPURLSessionManager::downloadTasks() {
    return tasksForKeyPath("downloadTasks");
}

void SDPURLSessionManager::invalidateSessionCancelingTasks(bool cancelPendingTasks) {
    // Calling session() first means a session is made if none existed, only to be invalidated.
    auto s = session();
    // The invalidation runs asynchronously on the main queue, so it has not happened yet when this
    // method returns.
    dispatch::Queue::main()->async([s, cancelPendingTasks] {
        if (cancelPendingTasks)
            s->invalidateAndCancel();
        else
            s->finishTasksAndInvalidate();
    });
}

// ---------------------------------------------------------------------------------------------------
// Session delegate

void SDPURLSessionManager::URLSession_didBecomeInvalidWithError(
    const std::shared_ptr<ns::URLSession>& session, const std::optional<ns::Error>& error) {
    // The user block runs first; the notification follows with the session as its object, whether
    // or not a block is set.
    if (auto b = block(&Blocks::sessionDidBecomeInvalid)) b(session, error);
    ns::NotificationCenter::defaultCenter().postNotificationName(SDPURLSessionDidInvalidateNotification,
                                                                 ns::ObjectRef(session));
}

void SDPURLSessionManager::URLSession_didReceiveChallenge_completionHandler(
    const std::shared_ptr<ns::URLSession>& session,
    const std::shared_ptr<ns::URLAuthenticationChallenge>& challenge,
    ns::URLSessionChallengeCompletionHandler completionHandler) {
    // Default handling with no credential is the result when no block is set and the challenge is
    // not server trust.
    auto disposition = ns::URLSessionAuthChallengeDisposition::PerformDefaultHandling;
    std::shared_ptr<ns::URLCredential> credential;
    // A set block decides alone and may fill in the credential through the pointer.
    if (auto b = block(&Blocks::sessionDidReceiveAuthenticationChallenge)) {
        disposition = b(session, challenge, &credential);
    } else if (challenge->protectionSpace().authenticationMethod() ==
               ns::URLAuthenticationMethodServerTrust) {
        const auto& trust = challenge->protectionSpace().serverTrust();
        // The security policy checks the server trust against the challenged host. Passing gives a
        // trust credential, and UseCredential only when that credential was made, otherwise
        // default handling. Failing cancels the challenge.
        if (securityPolicy()->evaluateServerTrust(trust, challenge->protectionSpace().host())) {
            credential = ns::URLCredential::credentialForTrust(trust);
            disposition = credential ? ns::URLSessionAuthChallengeDisposition::UseCredential
                                     : ns::URLSessionAuthChallengeDisposition::PerformDefaultHandling;
        } else {
            disposition = ns::URLSessionAuthChallengeDisposition::CancelAuthenticationChallenge;
        }
    }
    // An empty completion handler is skipped, so the result is then simply dropped.
    if (completionHandler) completionHandler(disposition, credential);
}

void SDPURLSessionManager::URLSessionDidFinishEventsForBackgroundURLSession(
    const std::shared_ptr<ns::URLSession>& session) {
    // With no block set nothing happens. Otherwise the block runs asynchronously on the main
    // queue.
    if (auto b = block(&Blocks::didFinishEventsForBackgroundURLSession))
        dispatch::Queue::main()->async([b, session] { b(session); });
}

// ---------------------------------------------------------------------------------------------------
// Task delegate

void SDPURLSessionManager::URLSession_task_willPerformHTTPRedirection_newRequest_completionHandler(
    const std::shared_ptr<ns::URLSession>& session, const std::shared_ptr<ns::URLSessionTask>& task,
    const std::shared_ptr<ns::HTTPURLResponse>& response, const ns::URLRequest& request,
    std::function<void(std::optional<ns::URLRequest>)> completionHandler) {
    // Without a block the redirect is followed with the request unchanged. With one, whatever it
    // returns is passed on, including an empty optional.
    std::optional<ns::URLRequest> redirect = request;
    if (auto b = block(&Blocks::taskWillPerformHTTPRedirection))
        redirect = b(session, task, response, request);
    if (completionHandler) completionHandler(std::move(redirect));
}

void SDPURLSessionManager::URLSession_task_didReceiveChallenge_completionHandler(
    const std::shared_ptr<ns::URLSession>& session, const std::shared_ptr<ns::URLSessionTask>& task,
    const std::shared_ptr<ns::URLAuthenticationChallenge>& challenge,
    ns::URLSessionChallengeCompletionHandler completionHandler) {
    // Mirrors the session-level challenge, but for a single task and with the task-level block.
    auto disposition = ns::URLSessionAuthChallengeDisposition::PerformDefaultHandling;
    std::shared_ptr<ns::URLCredential> credential;
    if (auto b = block(&Blocks::taskDidReceiveAuthenticationChallenge)) {
        disposition = b(session, task, challenge, &credential);
    } else if (challenge->protectionSpace().authenticationMethod() ==
               ns::URLAuthenticationMethodServerTrust) {
        const auto& trust = challenge->protectionSpace().serverTrust();
        if (securityPolicy()->evaluateServerTrust(trust, challenge->protectionSpace().host())) {
            // Here the disposition is UseCredential as soon as the policy passes, whatever
            // credentialForTrust returns.
            disposition = ns::URLSessionAuthChallengeDisposition::UseCredential;
            credential = ns::URLCredential::credentialForTrust(trust);
        } else {
            disposition = ns::URLSessionAuthChallengeDisposition::CancelAuthenticationChallenge;
        }
    }
    if (completionHandler) completionHandler(disposition, credential);
}

void SDPURLSessionManager::URLSession_task_needNewBodyStream(
    const std::shared_ptr<ns::URLSession>& session, const std::shared_ptr<ns::URLSessionTask>& task,
    std::function<void(std::shared_ptr<ns::InputStream>)> completionHandler) {
    // Order of choice: the user block's stream; otherwise a copy of the original request's body
    // stream when it is a multipart body stream; otherwise a null stream.
    std::shared_ptr<ns::InputStream> stream;
    if (auto b = block(&Blocks::taskNeedNewBodyStream)) {
        stream = b(session, task);
    } else if (task->originalRequest()) {
        // Only a multipart body can be produced again from the start.
        if (auto multipart =
                std::dynamic_pointer_cast<SDPMultipartBodyStream>(task->originalRequest()->HTTPBodyStream()))
            stream = multipart->copy();
    }
    if (completionHandler) completionHandler(std::move(stream));
}

void SDPURLSessionManager::URLSession_task_didSendBodyData_totalBytesSent_totalBytesExpectedToSend(
    const std::shared_ptr<ns::URLSession>& session, const std::shared_ptr<ns::URLSessionTask>& task,
    std::int64_t bytesSent, std::int64_t totalBytesSent, std::int64_t totalBytesExpectedToSend) {
    // An unknown expected total is replaced by the request's Content-Length value. For example, a
    // header of "2048" reports 2048 to the block. Without the header it stays unknown.
    std::int64_t expected = totalBytesExpectedToSend;
    if (expected == ns::URLSessionTransferSizeUnknown && task->originalRequest()) {
        if (auto length = task->originalRequest()->valueForHTTPHeaderField("Content-Length"))
            expected = ns::number::longLongFromString(*length);
    }
    if (auto b = block(&Blocks::taskDidSendBodyData)) b(session, task, bytesSent, totalBytesSent, expected);
}

void SDPURLSessionManager::URLSession_task_didCompleteWithError(
    const std::shared_ptr<ns::URLSession>& session, const std::shared_ptr<ns::URLSessionTask>& task,
    const std::optional<ns::Error>& error) {
    // The task delegate finishes first, delivering its completion handler, and is removed next.
    // The manager-wide block runs last, whether or not a delegate existed.
    if (auto delegate = delegateForTask(task)) {
        delegate->URLSession_task_didCompleteWithError(session, task, error);
        removeDelegateForTask(task);
    }
    if (auto b = block(&Blocks::taskDidComplete)) b(session, task, error);
}

// ---------------------------------------------------------------------------------------------------
// Data delegate

void SDPURLSessionManager::URLSession_dataTask_didReceiveResponse_completionHandler(
    const std::shared_ptr<ns::URLSession>& session, const std::shared_ptr<ns::URLSessionDataTask>& dataTask,
    const std::shared_ptr<ns::URLResponse>& response,
    std::function<void(ns::URLSessionResponseDisposition)> completionHandler) {
    // Without a block the response is allowed and the task continues.
    auto disposition = ns::URLSessionResponseDisposition::Allow;
    if (auto b = block(&Blocks::dataTaskDidReceiveResponse)) disposition = b(session, dataTask, response);
    if (completionHandler) completionHandler(disposition);
}

void SDPURLSessionManager::URLSession_dataTask_didBecomeDownloadTask(
    const std::shared_ptr<ns::URLSession>& session, const std::shared_ptr<ns::URLSessionDataTask>& dataTask,
    const std::shared_ptr<ns::URLSessionDownloadTask>& downloadTask) {
    // The same delegate object moves to the download task's identifier, so its completion handler
    // and progress carry over to the new task.
    if (auto delegate = delegateForTask(dataTask)) {
        removeDelegateForTask(dataTask);
        setDelegate(delegate, downloadTask);
    }
    if (auto b = block(&Blocks::dataTaskDidBecomeDownloadTask)) b(session, dataTask, downloadTask);
}

void SDPURLSessionManager::URLSession_dataTask_didReceiveData(
    const std::shared_ptr<ns::URLSession>& session, const std::shared_ptr<ns::URLSessionDataTask>& dataTask,
    const ns::Data& data) {
    // The task delegate receives the bytes first, then the user block sees the same data.
    if (auto delegate = delegateForTask(dataTask))
        delegate->URLSession_dataTask_didReceiveData(session, dataTask, data);
    if (auto b = block(&Blocks::dataTaskDidReceiveData)) b(session, dataTask, data);
}

void SDPURLSessionManager::URLSession_dataTask_willCacheResponse_completionHandler(
    const std::shared_ptr<ns::URLSession>& session, const std::shared_ptr<ns::URLSessionDataTask>& dataTask,
    const std::shared_ptr<ns::CachedURLResponse>& proposedResponse,
    std::function<void(std::shared_ptr<ns::CachedURLResponse>)> completionHandler) {
    // Without a block the proposed cached response is stored as it is.
    std::shared_ptr<ns::CachedURLResponse> cached = proposedResponse;
    if (auto b = block(&Blocks::dataTaskWillCacheResponse)) cached = b(session, dataTask, proposedResponse);
    if (completionHandler) completionHandler(std::move(cached));
}

// ---------------------------------------------------------------------------------------------------
// Download delegate

void SDPURLSessionManager::URLSession_downloadTask_didFinishDownloadingToURL(
    const std::shared_ptr<ns::URLSession>& session,
    const std::shared_ptr<ns::URLSessionDownloadTask>& downloadTask, const ns::URL& location) {
    // The lookup happens before the block runs so that both paths below can use the delegate.
    auto delegate = delegateForTask(downloadTask);
    if (auto b = block(&Blocks::downloadTaskDidFinishDownloading)) {
        // A file URL from the manager-wide block takes over the move. With a delegate, the URL is
        // recorded and the delegate moves the file. Without one, the manager moves it and posts a
        // failure notification carrying the error's user info.
        if (auto fileURL = b(session, downloadTask, location)) {
            if (delegate) {
                delegate->downloadFileURL = fileURL;
                delegate->moveDownload(downloadTask, location, *fileURL);
            } else {
                ns::Error error;
                if (!ns::FileManager::defaultManager().moveItemAtPath(location.path(), fileURL->path(),
                                                                      &error))
                    ns::NotificationCenter::defaultCenter().postNotificationName(
                        SDPURLSessionDownloadTaskDidFailToMoveFileNotification,
                        ns::ObjectRef(std::static_pointer_cast<ns::URLSessionTask>(downloadTask)),
                        error.userInfo);
            }
            // Returning here skips the delegate's own finish handling, since the file has already
            // been dealt with.
            return;
        }
    }
    // Reached when no block is set or the block returns no URL; the delegate then applies its own
    // destination, if it has one.
    if (delegate)
        delegate->URLSession_downloadTask_didFinishDownloadingToURL(session, downloadTask, location);
}

void SDPURLSessionManager::URLSession_downloadTask_didWriteData_totalBytesWritten_totalBytesExpectedToWrite(
    const std::shared_ptr<ns::URLSession>& session,
    const std::shared_ptr<ns::URLSessionDownloadTask>& downloadTask, std::int64_t bytesWritten,
    std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite) {
    // Write progress goes only to the manager-wide block here.
    if (auto b = block(&Blocks::downloadTaskDidWriteData))
        b(session, downloadTask, bytesWritten, totalBytesWritten, totalBytesExpectedToWrite);
}

void SDPURLSessionManager::URLSession_downloadTask_didResumeAtOffset_expectedTotalBytes(
    const std::shared_ptr<ns::URLSession>& session,
    const std::shared_ptr<ns::URLSessionDownloadTask>& downloadTask, std::int64_t fileOffset,
    std::int64_t expectedTotalBytes) {
    // The resume offset and expected total go only to the manager-wide block.
    if (auto b = block(&Blocks::downloadTaskDidResume))
        b(session, downloadTask, fileOffset, expectedTotalBytes);
}

// ---------------------------------------------------------------------------------------------------
// Description, copying and coding

std::string SDPURLSessionManager::description() const {
    // session_ is read directly rather than through session(), so describing a manager never
    // creates its session and shows "(null)" before one exists. An unnamed queue is described by
    // its address.
    const void* queue = operationQueue_.get();
    std::string queueText = ns::format(
        "<NSOperationQueue: %p>{name = '%@'}", queue,
        operationQueue_->name().empty() ? ns::format("NSOperationQueue %p", queue) : operationQueue_->name());
    return ns::format("<%@: %p, session: %@, operationQueue: %@>", className(),
                      static_cast<const void*>(this),
                      session_ ? session_->description() : std::string("(null)"), queueText);
}

// Only the session configuration carries over. The copy gets the constructor's defaults for
// serializer, policy and reachability, and it has no blocks and no tasks.
std::shared_ptr<SDPURLSessionManager> SDPURLSessionManager::copy() const {
    return std::make_shared<SDPURLSessionManager>(sessionConfiguration_);
}

// The identifier and maximumResponseLength are written only when present, so configurationFrom can
// tell an unset value from one that was set.
ns::Value SDPURLSessionManager::configurationValue(const ns::URLSessionConfiguration& configuration) {
    ns::Dictionary out;
    if (configuration.identifier) out.set("identifier", *configuration.identifier);
    out.set("timeoutIntervalForRequest", configuration.timeoutIntervalForRequest);
    out.set("timeoutIntervalForResource", configuration.timeoutIntervalForResource);
    out.set("HTTPAdditionalHeaders", configuration.HTTPAdditionalHeaders);
    out.set("HTTPShouldSetCookies", configuration.HTTPShouldSetCookies);
    out.set("requestCachePolicy", static_cast<unsigned>(configuration.requestCachePolicy));
    out.set("HTTPMaximumConnectionsPerHost", configuration.HTTPMaximumConnectionsPerHost);
    out.set("allowsCellularAccess", configuration.allowsCellularAccess);
    out.set("HTTPShouldUsePipelining", configuration.HTTPShouldUsePipelining);
    if (configuration.maximumResponseLength)
        out.set("maximumResponseLength", static_cast<long long>(*configuration.maximumResponseLength));
    return ns::Value(std::move(out));
}

// A value that is not a dictionary gives nullopt, and the constructor then uses the default
// configuration. A string identifier gives a background configuration.
std::optional<ns::URLSessionConfiguration> SDPURLSessionManager::configurationFrom(const ns::Value& value) {
    if (!value.isDictionary()) return std::nullopt;
    ns::URLSessionConfiguration configuration =
        value["identifier"].isString()
            ? ns::URLSessionConfiguration::backgroundSessionConfigurationWithIdentifier(
                  value["identifier"].string())
            : ns::URLSessionConfiguration::defaultSessionConfiguration();
    configuration.timeoutIntervalForRequest = value["timeoutIntervalForRequest"].doubleValue();
    configuration.timeoutIntervalForResource = value["timeoutIntervalForResource"].doubleValue();
    configuration.HTTPAdditionalHeaders = value["HTTPAdditionalHeaders"].dictionary();
    configuration.HTTPShouldSetCookies = value["HTTPShouldSetCookies"].boolValue();
    configuration.requestCachePolicy =
        static_cast<ns::URLRequestCachePolicy>(value["requestCachePolicy"].intValue());
    configuration.HTTPMaximumConnectionsPerHost = value["HTTPMaximumConnectionsPerHost"].intValue();
    configuration.allowsCellularAccess = value["allowsCellularAccess"].boolValue();
    configuration.HTTPShouldUsePipelining = value["HTTPShouldUsePipelining"].boolValue();
    // A missing or non-numeric length leaves the limit unset, and the constructor later fills in
    // the default.
    if (value["maximumResponseLength"].isNumber())
        configuration.maximumResponseLength = value["maximumResponseLength"].longLongValue();
    return configuration;
}

// Only the configuration is archived. Blocks, serializers, policy and tasks are not kept.
void SDPURLSessionManager::encodeWithCoder(ns::Coder& coder) const {
    coder.encodeObject(configurationValue(sessionConfiguration_), "sessionConfiguration");
}

// Rebuilds a manager from the archived configuration alone, with the same defaults as a fresh
// constructor.
std::shared_ptr<SDPURLSessionManager> SDPURLSessionManager::initWithCoder(ns::Coder& coder) {
    return std::make_shared<SDPURLSessionManager>(
        configurationFrom(coder.decodeObjectForKey("sessionConfiguration")));
}
