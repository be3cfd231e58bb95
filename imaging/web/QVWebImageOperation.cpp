/*
 * Runs one image fetch as an asynchronous operation whose steps hop between one shared network
 * thread and a pool of serial decode queues. start() marks it executing and posts startOperation,
 * which tries the cache's memory tier, then its disk tier on a decode queue, and then opens a URL
 * connection. The connection callbacks collect the bytes and may deliver throttled partial images.
 * decodeDownload builds the final image on a decode queue, and didReceiveImageFromWeb stores it
 * and reports it on the network thread. The process-wide failed-URL set lets BlacklistFailed
 * requests skip addresses whose loads or decodes failed before.
 */
#include "imaging/web/QVWebImageOperation.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "imaging/image/QVImage.h"
#include "imaging/image/QVImageCoder.h"
#include "imaging/web/QVWebImageManager.h"
#include "imaging/web/QVWebImageWeakProxy.h"
#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Log.h"
#include "platform/network/URLError.h"
#include "platform/network/URLResponse.h"
#include "platform/runloop/Clock.h"
#include "platform/ui/Screen.h"

namespace {

// The receive buffer starts at the announced length, but never larger than this: the length is the
// server's word, and the buffer grows with the bytes that really arrive.
constexpr std::int64_t kMaxInitialCapacity = 4 << 20;

// Failures that say nothing about the image itself (a cancel, a time-out, a missing or lost network),
// so that the URL never enters the failed set for them.
constexpr long kTransientErrorCodes[] = {
    ns::URLErrorCancelled,
    ns::URLErrorTimedOut,
    ns::URLErrorCannotFindHost,
    ns::URLErrorCannotConnectToHost,
    ns::URLErrorNetworkConnectionLost,
    ns::URLErrorDNSLookupFailed,
    ns::URLErrorNotConnectedToInternet,
    ns::URLErrorUserCancelledAuthentication,
    -1018 /* international roaming off */,
    -1019 /* call is active */,
    -1020 /* data not allowed */,
};

// The request with the download's bound, unless it sets its own.
ns::URLRequest bounded(ns::URLRequest request) {
    // An unset (zero) maximum length gets the class-wide cap, while a request's own bound is kept
    // as it is.
    if (!request.maximumResponseLength())
        request.setMaximumResponseLength(QVWebImageOperation::kMaxDownloadLength);
    return request;
}

// URLs whose load or decode failed, for the life of the process.
struct FailedURLs {
    ns::Lock mutex;
    // Keyed by absolute string, so two URL objects with the same text share one entry, and
    // inserting twice keeps one.
    std::set<std::string> urls KX_GUARDED_BY(mutex);
};

FailedURLs& failedURLs() {
    static auto* const set = new FailedURLs;  // reached from background threads until the very end
    return *set;
}

// A nil URL is never counted as failed.
bool isFailedURL(const std::optional<ns::URL>& url) {
    if (!url) return false;
    FailedURLs& failed = failedURLs();
    ns::Locker lock(failed.mutex);
    return failed.urls.contains(url->absoluteString());
}

// A nil URL is ignored, so it is never recorded.
void addFailedURL(const std::optional<ns::URL>& url) {
    if (!url) return;
    FailedURLs& failed = failedURLs();
    ns::Locker lock(failed.mutex);
    failed.urls.insert(url->absoluteString());
}

// Says once per address that its bytes were no picture, so that a grey placeholder has a reason.
void logDecodeFailure(const std::optional<ns::URL>& url, std::size_t bytes) {
    // Reuses the FailedURLs shape as a separate set of addresses already logged, apart from the
    // blacklist.
    static kx::NoDestructor<FailedURLs> logged;  // reached from background threads until the very end
    const std::string address = url ? url->absoluteString() : "";
    {
        ns::Locker lock(logged->mutex);
        // insert().second is false for an address logged before, so only the first failure per
        // address is logged. The lock is released before the log call.
        if (!logged->urls.insert(address).second) return;
    }
    ns::Log("QVWebImage: the " + std::to_string(bytes) + " bytes from " + address + " are no picture");
}

// Reported without any network traffic when BlacklistFailed is set and the URL is already in the
// failed set.
ns::Error blacklistError() {
    return ns::Error(ns::URLErrorDomain, ns::URLErrorFileDoesNotExist,
                     {{ns::LocalizedDescriptionKey, "Failed to load URL, blacklisted."}});
}

ns::Error decodeError() {
    return ns::Error("com.corvane.image", -1, {{ns::LocalizedDescriptionKey, "Web image decode fail."}});
}

// Compares both image pointers. decodeDownload uses it after the transform to decide whether the
// downloaded bytes still describe the image.
bool sameImage(const QVCachedImage& a, const QVCachedImage& b) {
    return a.image == b.image && a.animatedImage == b.animatedImage;
}

}  // namespace

// Making, starting and cancelling.

QVWebImageOperation::QVWebImageOperation(Private, ns::URLRequest request, QVWebImageOptions options,
                                         std::shared_ptr<QVImageCache> cache, std::string cacheKey,
                                         QVWebImageProgressBlock progress, QVWebImageTransformBlock transform,
                                         QVWebImageCompletionBlock completion)
    : request_(bounded(std::move(request))),
      cache_(std::move(cache)),
      cacheKey_(std::move(cacheKey)),
      options_(options),
      progress_(std::move(progress)),
      transform_(std::move(transform)),
      completion_(std::move(completion)),
      progressive_(ui::Screen::mainScreen().scale()) {}

// The key is the given cacheKey, else the request URL's absolute string, else empty. For example,
// a request for a URL without a cacheKey is cached under that URL's text.
std::shared_ptr<QVWebImageOperation> QVWebImageOperation::initWithRequest(
    std::optional<ns::URLRequest> request, QVWebImageOptions options, std::shared_ptr<QVImageCache> cache,
    std::optional<std::string> cacheKey, QVWebImageProgressBlock progress, QVWebImageTransformBlock transform,
    QVWebImageCompletionBlock completion) {
    if (!request) return nullptr;
    std::string key = cacheKey         ? std::move(*cacheKey)
                      : request->URL() ? request->URL()->absoluteString()
                                       : "";
    // The Private tag can only be made inside the class, so this factory is the one way in, and
    // every operation lives in a shared_ptr as shared_from_this requires.
    return std::make_shared<QVWebImageOperation>(Private{}, std::move(*request), options, std::move(cache),
                                                 std::move(key), std::move(progress), std::move(transform),
                                                 std::move(completion));
}

std::shared_ptr<QVWebImageOperation> QVWebImageOperation::init() {
    throw ns::Exception("QVWebImageOperation init error",
                        "QVWebImageOperation must be initialized with a request. Use the designated "
                        "initializer to init.");
}

// A running operation that is destroyed still closes its connection, balances the activity count
// and sends a Cancelled report. The background task is ended first, even for operations that never
// ran.
QVWebImageOperation::~QVWebImageOperation() {
    ns::Locker guard(lock_);
    endBackgroundTask();
    if (!executing_) return;
    cancelled_ = true;
    finished_ = true;
    if (connection_) {
        changeActivityCount(-1);
        connection_->cancel();
        connection_.reset();
    }
    if (completion_)
        completion_({}, request_.URL(), QVWebImageFromNone, QVWebImageStageCancelled, std::nullopt);
}

// The thread is created and started once, on first use, and is never destroyed, so connections and
// posted steps can still reach it at exit.
std::shared_ptr<ns::Thread> QVWebImageOperation::networkThread() {
    static const kx::NoDestructor<std::shared_ptr<ns::Thread>> thread([] {
        auto made = ns::Thread::create();  // keeps its run loop alive with a port and runs it for ever
        made->setName("com.corvane.webimage.request");
        made->setQualityOfService(9);
        made->start();
        return made;
    }());
    return *thread;
}

std::shared_ptr<dispatch::Queue> QVWebImageOperation::imageQueue() {
    // Kept for the whole process: operations may still post to them while it exits.
    static const kx::NoDestructor<std::vector<std::shared_ptr<dispatch::Queue>>> queues([] {
        // For example, 8 cores give 8 serial queues, a reported 0 gives 1, and 64 gives 16.
        const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
        std::vector<std::shared_ptr<dispatch::Queue>> made;
        for (unsigned i = 0; i < count; ++i)
            made.push_back(dispatch::Queue::create("com.corvane.image.decode",
                                                   dispatch::Queue::Attribute::Serial,
                                                   dispatch::Queue::global(dispatch::Priority::Low)));
        return made;
    }());
    // Round-robin: each call takes the next queue. With 4 queues, calls 1 to 5 get indexes 1, 2,
    // 3, 0 and 1.
    static std::atomic<std::int32_t> counter{0};
    const std::int64_t next = ++counter;
    return (*queues)[static_cast<std::size_t>(std::abs(next)) % queues->size()];
}

// The block holds a strong reference, so the operation lives until the step has run on the network
// thread. The caller does not wait for it.
void QVWebImageOperation::post(void (QVWebImageOperation::*step)()) {
    auto self = std::static_pointer_cast<QVWebImageOperation>(shared_from_this());
    networkThread()->perform([self, step] { (self.get()->*step)(); }, false, {ns::DefaultRunLoopMode});
}

// started_ is set first so that a later cancel() also marks the operation finished.
void QVWebImageOperation::start() {
    ns::Locker guard(lock_);
    started_ = true;
    // An operation cancelled before start still posts cancelOperation, so its completion hears a
    // Cancelled report, and it finishes without ever executing.
    if (cancelled_) {
        post(&QVWebImageOperation::cancelOperation);
        setFinished(true);
        return;
    }
    // A second start, or a start on an operation that is not ready, does nothing.
    if (!isReady() || finished_ || executing_) return;
    // A request without a URL is reported as an error right away, on the caller's thread.
    if (!request_.URL()) {
        setFinished(true);
        report({}, QVWebImageFromNone, QVWebImageStageFinished,
               ns::Error(ns::URLErrorDomain, ns::URLErrorFileDoesNotExist,
                         {{ns::LocalizedDescriptionKey, "request in nil"}}));
        return;
    }
    // Executing is set before the first step is posted, so observers see isExecuting before any
    // work runs.
    setExecuting(true);
    post(&QVWebImageOperation::startOperation);
    ui::Application* application = QVSharedApplication();
    // At most one background task per operation. The expiry handler holds only a weak reference,
    // and it cancels and finishes the operation if it is still alive.
    if ((options_ & QVWebImageOptionBackgroundTask) && application && taskID_ == ui::BackgroundTaskInvalid) {
        std::weak_ptr<QVWebImageOperation> weak =
            std::static_pointer_cast<QVWebImageOperation>(shared_from_this());
        taskID_ = application->beginBackgroundTask([weak] {
            if (auto self = weak.lock()) {
                self->cancel();
                self->setFinished(true);
            }
        });
    }
}

// Repeat calls return at once. Connection teardown is posted to the network thread, where the
// connection runs. An operation that has not started is only marked cancelled, and start()
// finishes it later.
void QVWebImageOperation::cancel() {
    ns::Locker guard(lock_);
    if (cancelled_) return;
    ns::Operation::cancel();
    setCancelled(true);
    if (executing_) {
        setExecuting(false);
        post(&QVWebImageOperation::cancelOperation);
    }
    if (started_) setFinished(true);
}

void QVWebImageOperation::cancelOperation() {
    ns::Locker guard(lock_);
    // The connection and the activity count are touched only if startRequest opened a connection,
    // matching its single increment.
    if (connection_) {
        changeActivityCount(-1);
        connection_->cancel();
        connection_.reset();
    }
    report({}, QVWebImageFromNone, QVWebImageStageCancelled, std::nullopt);
    endBackgroundTask();
}

// Executing is cleared before finished is set, the order operation queues expect.
void QVWebImageOperation::finish() {
    ns::Locker guard(lock_);
    setExecuting(false);
    setFinished(true);
    endBackgroundTask();
}

// Resetting the id makes repeat calls harmless. The recursive lock lets this run from methods that
// already hold lock_.
void QVWebImageOperation::endBackgroundTask() {
    ns::Locker guard(lock_);
    if (taskID_ == ui::BackgroundTaskInvalid) return;
    if (ui::Application* application = QVSharedApplication()) application->endBackgroundTask(taskID_);
    taskID_ = ui::BackgroundTaskInvalid;
}

// Every caller holds lock_, so reports are serialized with each other and with the state changes.
void QVWebImageOperation::report(const QVCachedImage& image, QVWebImageFromType from, QVWebImageStage stage,
                                 const std::optional<ns::Error>& error) {
    if (completion_) completion_(image, request_.URL(), from, stage, error);
}

// options_ and request_ are const, so the same test passes for both the increment and the
// decrement, which keeps the shared count balanced. Only the sign of delta matters.
void QVWebImageOperation::changeActivityCount(std::int64_t delta) const {
    if (!(options_ & QVWebImageOptionNetworkIndicator) || !request_.URL() || request_.URL()->isFileURL())
        return;
    if (delta > 0) {
        QVWebImageManager::incrementNetworkActivityCount();
    } else {
        QVWebImageManager::decrementNetworkActivityCount();
    }
}

// Lookup: memory, disk, network.

void QVWebImageOperation::startOperation() {
    if (isCancelled()) return;
    // UseURLCache or RefreshCache skips both tiers of the own cache and goes straight to the
    // network.
    if (cache_ && !(options_ & (QVWebImageOptionUseURLCache | QVWebImageOptionRefreshCache))) {
        if (QVCachedImage image = cache_->getImageForKey(cacheKey_, QVImageCacheTypeMemory)) {
            ns::Locker guard(lock_);
            if (!cancelled_) {
                report(image, QVWebImageFromMemory, QVWebImageStageFinished, std::nullopt);
                finish();
            }
            return;
        }
        if (!(options_ & QVWebImageOptionSkipDiskCache)) {
            std::weak_ptr<QVWebImageOperation> weak =
                std::static_pointer_cast<QVWebImageOperation>(shared_from_this());
            // The disk read runs on a decode queue, off the network thread. A weak reference lets
            // a released operation skip the read. A hit is copied into the memory tier for the
            // next request, and the result returns to the network thread.
            imageQueue()->async([weak] {
                auto self = weak.lock();
                if (!self || self->isCancelled()) return;
                QVCachedImage image = self->cache_->getImageForKey(self->cacheKey_, QVImageCacheTypeDisk);
                if (image)
                    self->cache_->setImage(image, std::nullopt, self->cacheKey_, QVImageCacheTypeMemory);
                networkThread()->perform([self, image] { self->didReceiveImageFromDiskCache(image); }, false,
                                         {ns::DefaultRunLoopMode});
            });
            return;
        }
    }
    post(&QVWebImageOperation::startRequest);
}

// On a miss this is already on the network thread, so the request starts directly.
void QVWebImageOperation::didReceiveImageFromDiskCache(const QVCachedImage& image) {
    ns::Locker guard(lock_);
    if (cancelled_) return;
    if (image) {
        report(image, QVWebImageFromDisk, QVWebImageStageFinished, std::nullopt);
        finish();
    } else {
        startRequest();
    }
}

void QVWebImageOperation::startRequest() {
    if (isCancelled()) return;
    const std::optional<ns::URL>& url = request_.URL();
    // A blacklisted URL ends with an error before any connection is opened.
    if ((options_ & QVWebImageOptionBlacklistFailed) && isFailedURL(url)) {
        ns::Locker guard(lock_);
        if (!cancelled_) report({}, QVWebImageFromNone, QVWebImageStageFinished, blacklistError());
        finish();
        return;
    }
    // For a file URL the size comes from the file system, and -1 if it cannot be read. A non-zero
    // length announced in the response later replaces it.
    if (url && url->isFileURL()) {
        std::error_code failed;
        const auto size = std::filesystem::file_size(url->path(), failed);
        ns::Locker guard(lock_);
        expectedSize_ = failed ? -1 : static_cast<std::int64_t>(size);
    }
    ns::Locker guard(lock_);
    if (cancelled_) return;
    // The connection is given a QVWebImageWeakProxy around this operation rather than the
    // operation itself, and the connection starts at once.
    auto proxy = std::make_shared<QVWebImageWeakProxy>(
        std::static_pointer_cast<QVWebImageOperation>(shared_from_this()));
    connection_ = ns::URLConnection::initWithRequest(request_, std::move(proxy), true);
    // Each connection adds one to the count here. Loading that finishes, a failure,
    // cancelOperation or the destructor removes it.
    changeActivityCount(1);
}

// Connection callbacks.

void QVWebImageOperation::connection_willSendRequestForAuthenticationChallenge(
    const std::shared_ptr<ns::URLAuthenticationChallenge>& challenge) {
    const auto& sender = challenge->sender();
    // Server trust always gets the default handling. Other challenges get the credential only on
    // the first attempt, so a rejected credential is not offered again.
    if (challenge->protectionSpace().authenticationMethod() == ns::URLAuthenticationMethodServerTrust) {
        // The server's certificate is always verified.
        sender->performDefaultHandlingForAuthenticationChallenge(*challenge);
    } else if (challenge->previousFailureCount() != 0 || !credential) {
        sender->continueWithoutCredentialForAuthenticationChallenge(*challenge);
    } else {
        sender->useCredential(credential, *challenge);
    }
}

std::shared_ptr<ns::CachedURLResponse> QVWebImageOperation::connection_willCacheResponse(
    const std::shared_ptr<ns::CachedURLResponse>& proposed) {
    // Returning nil keeps the response out of the URL cache unless UseURLCache asks for it.
    return (options_ & QVWebImageOptionUseURLCache) ? proposed : nullptr;
}

void QVWebImageOperation::connection_didReceiveResponse(const std::shared_ptr<ns::URLConnection>& connection,
                                                        const std::shared_ptr<ns::URLResponse>& response) {
    if (auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response)) {
        const long status = http->statusCode();
        // Any status above 399, and 304, become failures whose code is the status. For example, a
        // 404 gives code 404 in the URL error domain, which is not transient, so it can be
        // blacklisted.
        if (status > 399 || status == 304) {
            connection->cancel();
            connection_didFailWithError(ns::Error(ns::URLErrorDomain, status));
            return;
        }
    }
    ns::Locker guard(lock_);
    // A length of 0 keeps the earlier value, such as a file size, and an unknown (negative) length
    // becomes -1.
    if (const long long length = response->expectedContentLength(); length != 0)
        expectedSize_ = length < 0 ? -1 : length;
    data_.emplace();
    // For example, an announced -1 reserves nothing, and an announced 10 MB reserves only 4 MB.
    data_->reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(expectedSize_, 0, kMaxInitialCapacity)));
    if (progress_ && !cancelled_) progress_(0, expectedSize_);
}

// Bytes are appended under the lock, but the partial decode runs after the lock is released.
void QVWebImageOperation::connection_didReceiveData(const ns::Data& chunk) {
    {
        ns::Locker guard(lock_);
        if (cancelled_) return;
        if (!data_) data_.emplace();
        data_->insert(data_->end(), chunk.begin(), chunk.end());
        // The expected size passed here may be -1 when the length is unknown.
        if (progress_) progress_(static_cast<std::int64_t>(data_->size()), expectedSize_);
    }
    partialImageArrived(chunk.size());
}

// Runs on the network thread, the only writer of the buffer and the partial decoder, so that the
// decode itself holds no lock that a cancel from another thread would wait for.
void QVWebImageOperation::partialImageArrived(std::size_t chunkLength) {
    const bool blur = (options_ & QVWebImageOptionProgressiveBlur) != 0;
    // Partial images need a completion and a progressive option, and chunks of 16 bytes or fewer
    // never trigger one.
    if (!completion_ || !(options_ & (QVWebImageOptionProgressive | QVWebImageOptionProgressiveBlur)) ||
        chunkLength <= 16)
        return;
    const ns::Data* buffer;
    std::int64_t expectedSize;
    {
        ns::Locker guard(lock_);
        buffer = &*data_;  // stays put: only this thread writes it, until the final decode takes it
        expectedSize = expectedSize_;
    }
    // The whole image came in one chunk: the final decode follows at once.
    if (expectedSize >= 1 && static_cast<double>(chunkLength) >= 0.99 * static_cast<double>(expectedSize))
        return;
    if (progressive_.ignored()) return;
    const double now = ns::Clock::now();
    // At most one partial every 0.2 s, or every 0.4 s with blur. The time is stored only after a
    // partial is delivered, so a failed attempt does not delay the next one.
    if (now - lastProgressiveDecodeTimestamp_ < (blur ? 0.4 : 0.2)) return;
    // The cancel test lets the decoder stop early.
    auto partial = progressive_.partialImage(*buffer, expectedSize, blur, [this] { return isCancelled(); });
    if (!partial) return;
    ns::Locker guard(lock_);
    if (cancelled_) return;
    report(QVCachedImage(partial), QVWebImageFromRemote, QVWebImageStageProgress, std::nullopt);
    lastProgressiveDecodeTimestamp_ = now;
}

// The decode moves to a decode queue through a weak reference and is skipped once cancelled. The
// activity count drops either way.
void QVWebImageOperation::connectionDidFinishLoading() {
    ns::Locker guard(lock_);
    connection_.reset();
    if (!cancelled_) {
        std::weak_ptr<QVWebImageOperation> weak =
            std::static_pointer_cast<QVWebImageOperation>(shared_from_this());
        imageQueue()->async([weak] {
            if (auto self = weak.lock()) self->decodeDownload();
        });
    }
    changeActivityCount(-1);
}

// The error is reported before teardown. Only codes outside the transient list blacklist the URL,
// so a 404 is recorded but a time-out is not.
void QVWebImageOperation::connection_didFailWithError(const ns::Error& error) {
    ns::Locker guard(lock_);
    if (cancelled_) return;
    report({}, QVWebImageFromNone, QVWebImageStageFinished, error);
    connection_.reset();
    data_.reset();
    changeActivityCount(-1);
    finish();
    if ((options_ & QVWebImageOptionBlacklistFailed) &&
        std::ranges::find(kTransientErrorCodes, error.code) == std::end(kTransientErrorCodes))
        addFailedURL(request_.URL());
}

// The final image.

void QVWebImageOperation::decodeDownload() {
    // The buffer is taken out under the lock, so the decode itself runs unlocked and data_ is left
    // empty.
    std::optional<ns::Data> data;
    {
        ns::Locker guard(lock_);
        data = std::move(data_);
        data_.reset();
    }
    const double scale = ui::Screen::mainScreen().scale();
    const bool decode = !(options_ & QVWebImageOptionNoDecode);
    QVCachedImage image;
    bool animated = false;
    // NoAnimation keeps only the first frame, decoded as the decode flag says.
    if (options_ & QVWebImageOptionNoAnimation) {
        if (auto decoder = QVImageDecoder::decoderWithData(data, scale))
            if (auto frame = decoder->frameAtIndex(0, decode)) image = QVCachedImage(frame->image);
    } else if (auto decoded = data ? QVImage::imageWithData(*data, scale) : nullptr) {
        animated = decoded->animatedImageFrameCount() > 1;
        if (animated) {
            image = QVCachedImage(decoded);
        } else {
            image = QVCachedImage(decode ? UIImage_QVImageCoder::QV_imageByDecoded(decoded->image())
                                         : decoded->image());
        }
    }
    if (!image) logDecodeFailure(request_.URL(), data ? data->size() : 0);
    // Only bytes worth more than a fresh encoding of the image travel to the cache.
    const QVImageFormat type = data ? QVSniffImageType(*data) : QVImageFormatUnknown;
    const bool keepData = type == QVImageFormatJPEG || type == QVImageFormatPNG ||
                          ((type == QVImageFormatGIF || type == QVImageFormatWebP) && animated);
    if (!keepData) data.reset();
    // Cancellation is checked before and after the transform, because the transform is caller code
    // of unknown length.
    if (isCancelled()) return;
    if (transform_ && image) {
        QVCachedImage transformed = transform_(image, *request_.URL());
        // A transform that returns a different image makes the downloaded bytes stale, so they are
        // not cached.
        if (!sameImage(transformed, image)) data.reset();
        image = std::move(transformed);
        if (isCancelled()) return;
    }
    auto self = std::static_pointer_cast<QVWebImageOperation>(shared_from_this());
    networkThread()->perform(
        [self, image, data = std::move(data)]() mutable {
            self->didReceiveImageFromWeb(image, std::move(data));
        },
        false, {ns::DefaultRunLoopMode});
}

void QVWebImageOperation::didReceiveImageFromWeb(const QVCachedImage& image, std::optional<ns::Data> data) {
    ns::Locker guard(lock_);
    if (cancelled_) return;
    // With RefreshCache even a nil image goes to the cache. The store runs on a decode queue with
    // its own copies of the cache and key, so it does not need the operation.
    if (cache_ && (image || (options_ & QVWebImageOptionRefreshCache))) {
        const QVImageCacheType type =
            (options_ & QVWebImageOptionSkipDiskCache) ? QVImageCacheTypeMemory : QVImageCacheTypeAll;
        imageQueue()->async([cache = cache_, image, data = std::move(data), key = cacheKey_, type] {
            cache->setImage(image, data, key, type);
        });
    }
    std::optional<ns::Error> error;
    // A first decode failure reports decodeError and records the URL. A later failure of the same
    // URL reports blacklistError.
    if (!image) {
        error = decodeError();
        if (options_ & QVWebImageOptionBlacklistFailed) {
            if (isFailedURL(request_.URL())) {
                error = blacklistError();
            } else {
                addFailedURL(request_.URL());
            }
        }
    }
    report(image, QVWebImageFromRemote, QVWebImageStageFinished, error);
    finish();
}

// State.

bool QVWebImageOperation::isExecuting() const {
    ns::Locker guard(lock_);
    return executing_;
}

bool QVWebImageOperation::isFinished() const {
    ns::Locker guard(lock_);
    return finished_;
}

bool QVWebImageOperation::isCancelled() const {
    ns::Locker guard(lock_);
    return cancelled_;
}

// Observers hear of a state change only when the value really changes.
void QVWebImageOperation::changeState(bool QVWebImageOperation::*field, bool value, std::string_view key) {
    ns::Locker guard(lock_);
    if (this->*field == value) return;
    willChangeValueForKey(key);
    this->*field = value;
    didChangeValueForKey(key);
}

void QVWebImageOperation::setExecuting(bool executing) {
    changeState(&QVWebImageOperation::executing_, executing, "isExecuting");
}

void QVWebImageOperation::setFinished(bool finished) {
    changeState(&QVWebImageOperation::finished_, finished, "isFinished");
}

void QVWebImageOperation::setCancelled(bool cancelled) {
    changeState(&QVWebImageOperation::cancelled_, cancelled, "isCancelled");
}

std::string QVWebImageOperation::description() const {
    ns::Locker guard(lock_);
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    auto yes = [](bool on) { return on ? "YES" : "NO"; };
    return std::string("<QVWebImageOperation: ") + address + "  executing:" + yes(executing_) +
           " finished:" + yes(finished_) + " cancelled:" + yes(cancelled_) + ">";
}
