// QVWebImageOperation: fetches one image for one request, as an asynchronous operation. It looks in
// the memory tier, then the disk tier of its cache, and only then downloads on the one shared network
// thread; partial images may be delivered while bytes arrive; the final decode and the cache store
// run on the decode queues. Exactly one Finished or Cancelled report ends it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "imaging/cache/QVImageCache.h"
#include "imaging/web/QVWebImageProgressiveDecoder.h"
#include "imaging/web/QVWebImageTypes.h"
#include "platform/base/Mutex.h"
#include "platform/dispatch/Queue.h"
#include "platform/network/URLAuthentication.h"
#include "platform/network/URLConnection.h"
#include "platform/network/URLRequest.h"
#include "platform/runloop/Operation.h"
#include "platform/runloop/Thread.h"
#include "platform/ui/Application.h"

class QVWebImageOperation : public ns::Operation {
public:
    // The most bytes (decoded) a download takes in when its request sets no bound of its own: the
    // whole picture is kept in memory to be decoded, and pictures shown in the interface are far
    // smaller. Past it the download fails with NSURLErrorDataLengthExceedsMaximum.
    static constexpr std::int64_t kMaxDownloadLength = 32 << 20;

    // nil without a request. The cache key defaults to the request URL's absolute string.
    static std::shared_ptr<QVWebImageOperation> initWithRequest(
        std::optional<ns::URLRequest> request, QVWebImageOptions options, std::shared_ptr<QVImageCache> cache,
        std::optional<std::string> cacheKey, QVWebImageProgressBlock progress,
        QVWebImageTransformBlock transform, QVWebImageCompletionBlock completion);
    // Raises "QVWebImageOperation init error": an operation needs a request.
    [[noreturn]] static std::shared_ptr<QVWebImageOperation> init();
    ~QVWebImageOperation() override;

    void start() override;
    void cancel() override;
    bool isExecuting() const override;
    bool isFinished() const override;
    bool isCancelled() const override;
    bool isAsynchronous() const override { return true; }
    std::string description() const;

    const ns::URLRequest& request() const { return request_; }
    const std::shared_ptr<QVImageCache>& cache() const { return cache_; }
    const std::string& cacheKey() const { return cacheKey_; }
    QVWebImageOptions options() const { return options_; }

    // Offered to authentication challenges other than server trust.
    std::shared_ptr<ns::URLCredential> credential;
    // Answered to the connection.
    bool shouldUseCredentialStorage = true;

    // The one network thread every connection runs on, and the next of the decode queues.
    static std::shared_ptr<ns::Thread> networkThread();
    static std::shared_ptr<dispatch::Queue> imageQueue();

private:
    friend class QVWebImageWeakProxy;
    struct Private {};

public:
    QVWebImageOperation(Private, ns::URLRequest request, QVWebImageOptions options,
                        std::shared_ptr<QVImageCache> cache, std::string cacheKey,
                        QVWebImageProgressBlock progress, QVWebImageTransformBlock transform,
                        QVWebImageCompletionBlock completion);

private:
    // Connection callbacks, on the network thread (through the weak proxy).
    void connection_willSendRequestForAuthenticationChallenge(
        const std::shared_ptr<ns::URLAuthenticationChallenge>& challenge);
    std::shared_ptr<ns::CachedURLResponse> connection_willCacheResponse(
        const std::shared_ptr<ns::CachedURLResponse>& proposed);
    void connection_didReceiveResponse(const std::shared_ptr<ns::URLConnection>& connection,
                                       const std::shared_ptr<ns::URLResponse>& response);
    void connection_didReceiveData(const ns::Data& chunk);
    void connectionDidFinishLoading();
    void connection_didFailWithError(const ns::Error& error);

    // Steps on the network thread and the decode queues.
    void post(void (QVWebImageOperation::*step)());
    void startOperation();
    void startRequest();
    void didReceiveImageFromDiskCache(const QVCachedImage& image);
    void decodeDownload();
    void didReceiveImageFromWeb(const QVCachedImage& image, std::optional<ns::Data> data);
    void cancelOperation();
    void finish();
    void endBackgroundTask();
    void partialImageArrived(std::size_t chunkLength);
    void report(const QVCachedImage& image, QVWebImageFromType from, QVWebImageStage stage,
                const std::optional<ns::Error>& error);
    void changeActivityCount(std::int64_t delta) const;

    void changeState(bool QVWebImageOperation::*field, bool value, std::string_view key);
    void setExecuting(bool executing);
    void setFinished(bool finished);
    void setCancelled(bool cancelled);

    const ns::URLRequest request_;
    const std::shared_ptr<QVImageCache> cache_;
    const std::string cacheKey_;
    const QVWebImageOptions options_;
    const QVWebImageProgressBlock progress_;
    const QVWebImageTransformBlock transform_;
    const QVWebImageCompletionBlock completion_;

    // Guards the state, the connection's set-up and tear-down and every call of the blocks.
    mutable ns::RecursiveLock lock_;
    bool executing_ KX_GUARDED_BY(lock_) = false;
    bool finished_ KX_GUARDED_BY(lock_) = false;
    bool cancelled_ KX_GUARDED_BY(lock_) = false;
    bool started_ KX_GUARDED_BY(lock_) = false;
    std::shared_ptr<ns::URLConnection> connection_ KX_GUARDED_BY(lock_);
    std::optional<ns::Data> data_ KX_GUARDED_BY(lock_);
    std::int64_t expectedSize_ KX_GUARDED_BY(lock_) = 0;
    ui::BackgroundTaskIdentifier taskID_ KX_GUARDED_BY(lock_) = ui::BackgroundTaskInvalid;
    // Used by the network thread alone (partial decodes run there, outside the lock).
    double lastProgressiveDecodeTimestamp_ = 0;
    QVWebImageProgressiveDecoder progressive_;
};
