/*
 * Builds image requests and tracks network activity for the status bar indicator.
 * requestImageWithURL turns a URL into a URL request with the manager's timeout, cookie, header
 * and cache settings. It wraps that request in a QVWebImageOperation with the cache key and
 * transform, then either queues it or starts it directly. Activity counts change on the main
 * thread, and each change restarts a short timer, so only the last state within a burst reaches
 * the application's indicator. Where no shared application exists, the counts are not kept.
 */
#include "imaging/web/QVWebImageManager.h"

#include <atomic>

#include "imaging/image/QVImageCoder.h"
#include "imaging/web/QVWebImageOperation.h"
#include "platform/base/NoDestructor.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Error.h"
#include "platform/network/URLRequest.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"
#include "platform/runloop/Timer.h"
#include "platform/ui/Application.h"

namespace {

// The indicator's bookkeeping, made on first use and touched on the main thread only; the count is
// atomic because currentNetworkActivityCount reads it from any thread.
struct NetworkIndicatorInfo {
    std::atomic<std::int64_t> count{0};
    std::shared_ptr<ns::Timer> timer;
};

// Set when the info is first made, so currentNetworkActivityCount can report 0 from any thread
// without creating it.
std::atomic<NetworkIndicatorInfo*> indicatorInfo{nullptr};

NetworkIndicatorInfo& networkIndicatorInfo() {
    static NetworkIndicatorInfo* const info = [] {
        auto* made = new NetworkIndicatorInfo;  // attached to the class for the life of the process
        indicatorInfo.store(made);
        return made;
    }();
    return *info;
}

// A timer callback whose userInfo holds whether any activity remained when the timer was set. The
// indicator is written only when it differs, and the one-shot timer is then invalidated.
void delaySetActivity(ns::Timer& timer) {
    const bool visible = timer.userInfo().boolValue();
    if (ui::Application* application = QVSharedApplication();
        application && application->networkActivityIndicatorVisible != visible)
        application->networkActivityIndicatorVisible = visible;
    timer.invalidate();
}

}  // namespace

QVWebImageManager::QVWebImageManager(Private, std::shared_ptr<QVImageCache> cache,
                                     std::shared_ptr<ns::OperationQueue> queue)
    : cache(std::move(cache)), queue(std::move(queue)) {
    // WebP is advertised only when a WebP decoder is present, so servers are not asked for a
    // format that cannot be decoded.
    headers = ns::HTTPHeaderFields{
        {"Accept", QVWebPDecoderPresent() ? "image/webp,image/*;q=0.8" : "image/*;q=0.8"}};
}

std::shared_ptr<QVWebImageManager> QVWebImageManager::sharedManager() {
    // Made once and never destroyed; downloads run on a background quality of service queue with
    // the shared cache.
    static const kx::NoDestructor<std::shared_ptr<QVWebImageManager>> manager([] {
        auto queue = ns::OperationQueue::create();
        queue->setQualityOfService(ns::WorkerPool::Priority::Background);
        return initWithCache(QVImageCache::sharedCache(), std::move(queue));
    }());
    return *manager;
}

std::shared_ptr<QVWebImageManager> QVWebImageManager::init() {
    // Always throws; a manager must come from initWithCache or sharedManager.
    throw ns::Exception("QVWebImageManager init error", "Use the designated initializer to init.");
}

std::shared_ptr<QVWebImageManager> QVWebImageManager::initWithCache(
    std::shared_ptr<QVImageCache> cache, std::shared_ptr<ns::OperationQueue> queue) {
    return std::make_shared<QVWebImageManager>(Private{}, std::move(cache), std::move(queue));
}

std::shared_ptr<QVWebImageOperation> QVWebImageManager::requestImageWithURL(
    const std::optional<ns::URL>& url, QVWebImageOptions options, QVWebImageProgressBlock progress,
    QVWebImageTransformBlock transform, QVWebImageCompletionBlock completion) {
    ns::URLRequest request(url);
    request.setTimeoutInterval(timeout);
    // Cookies are sent only with SendCookies, and the URL cache is used only with UseURLCache;
    // otherwise local cache data is ignored.
    request.setHTTPShouldHandleCookies((options & QVWebImageOptionSendCookies) != 0);
    request.setAllHTTPHeaderFields(headersForURL(url).value_or(ns::HTTPHeaderFields{}));
    request.setHTTPShouldUsePipelining(true);
    request.setCachePolicy((options & QVWebImageOptionUseURLCache)
                               ? ns::URLRequestCachePolicy::UseProtocolCachePolicy
                               : ns::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);

    // A caller's transform takes precedence; without one, the manager's sharedTransformBlock is
    // used.
    auto operation = QVWebImageOperation::initWithRequest(
        std::move(request), options, cache, cacheKeyForURL(url), std::move(progress),
        transform ? std::move(transform) : sharedTransformBlock, std::move(completion));
    // If the operation cannot be made, nothing is queued and null is returned.
    if (!operation) return nullptr;
    // A credential is attached only when both username and password are set.
    if (username && password)
        operation->credential = ns::URLCredential::credentialWithUser(
            *username, *password, ns::URLCredentialPersistence::ForSession);
    // Without a queue the operation is started directly on the calling thread.
    if (queue) {
        queue->addOperation(operation);
    } else {
        operation->start();
    }
    return operation;
}

std::optional<ns::HTTPHeaderFields> QVWebImageManager::headersForURL(
    const std::optional<ns::URL>& url) const {
    if (!url) return std::nullopt;
    // headersFilter receives the URL and the default headers, and its result replaces them. A null
    // URL yields no headers, and the request then gets an empty set.
    if (headersFilter) return headersFilter(*url, headers);
    return headers;
}

std::optional<std::string> QVWebImageManager::cacheKeyForURL(const std::optional<ns::URL>& url) const {
    if (!url) return std::nullopt;
    // Without a filter the key is the absolute URL string, so two requests for the same URL share
    // one cache entry.
    if (cacheKeyFilter) return cacheKeyFilter(*url);
    return url->absoluteString();
}

void QVWebImageManager::incrementNetworkActivityCount() {
    changeNetworkActivityCount(1);
}

void QVWebImageManager::decrementNetworkActivityCount() {
    changeNetworkActivityCount(-1);
}

std::int64_t QVWebImageManager::currentNetworkActivityCount() {
    NetworkIndicatorInfo* info = indicatorInfo.load();
    return info ? info->count.load() : 0;
}

void QVWebImageManager::changeNetworkActivityCount(std::int64_t delta) {
    // With no application, counts are never kept, so currentNetworkActivityCount stays 0.
    if (!QVSharedApplication()) return;
    auto change = [delta] {
        NetworkIndicatorInfo& info = networkIndicatorInfo();
        // The count is the new total: for example, +1, +1, -1 gives 1, so the last timer carries
        // true and the indicator stays visible.
        const std::int64_t count = info.count += delta;
        // Invalidating the previous timer is what collapses a burst, since only the newest timer
        // fires.
        if (info.timer) info.timer->invalidate();
        // Bursts of changes within 1/30 s end in one change of the indicator.
        info.timer =
            ns::Timer::timerWithTimeInterval(1.0 / 30, false, delaySetActivity, ns::Value(count >= 1));
        ns::RunLoop::main().addTimer(info.timer, ns::RunLoopCommonModes);
    };
    // The change runs on the main thread so that count and timer updates happen in order alongside
    // the indicator writes.
    if (ns::Thread::isMainThread()) {
        change();
    } else {
        dispatch::Queue::main()->async(change);
    }
}
