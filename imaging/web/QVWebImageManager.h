// QVWebImageManager: turns an image URL into a running QVWebImageOperation with the settings every
// request shares (cache, queue, time-out, headers, credentials, filters, shared transform), and keeps
// the process-wide count of requests that show the network-activity indicator.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "imaging/cache/QVImageCache.h"
#include "imaging/web/QVWebImageTypes.h"
#include "platform/network/HTTPHeaderFields.h"
#include "platform/runloop/Operation.h"

class QVWebImageOperation;

class QVWebImageManager : public std::enable_shared_from_this<QVWebImageManager> {
public:
    // The one shared manager: the shared image cache and a background-quality queue.
    static std::shared_ptr<QVWebImageManager> sharedManager();
    // Raises "QVWebImageManager init error": a manager is made with initWithCache.
    [[noreturn]] static std::shared_ptr<QVWebImageManager> init();
    static std::shared_ptr<QVWebImageManager> initWithCache(std::shared_ptr<QVImageCache> cache,
                                                            std::shared_ptr<ns::OperationQueue> queue);

    // The started (or queued) operation; nil when none could be made. Any thread.
    std::shared_ptr<QVWebImageOperation> requestImageWithURL(const std::optional<ns::URL>& url,
                                                             QVWebImageOptions options,
                                                             QVWebImageProgressBlock progress,
                                                             QVWebImageTransformBlock transform,
                                                             QVWebImageCompletionBlock completion);

    std::optional<ns::HTTPHeaderFields> headersForURL(const std::optional<ns::URL>& url) const;
    std::optional<std::string> cacheKeyForURL(const std::optional<ns::URL>& url) const;

    // The indicator shows while the count is at least 1, settled 1/30 s after the last change.
    static void incrementNetworkActivityCount();
    static void decrementNetworkActivityCount();
    static std::int64_t currentNetworkActivityCount();

    // Settings, meant to be set before requests run. A nil cache means no caching; a nil queue
    // starts each operation on the caller's thread.
    std::shared_ptr<QVImageCache> cache;
    std::shared_ptr<ns::OperationQueue> queue;
    QVWebImageTransformBlock sharedTransformBlock;  // for requests without a transform of their own
    double timeout = 15.0;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<ns::HTTPHeaderFields> headers;
    // When set, its answer replaces `headers` for that URL.
    std::function<std::optional<ns::HTTPHeaderFields>(const ns::URL& url,
                                                      const std::optional<ns::HTTPHeaderFields>& headers)>
        headersFilter;
    // When set, its answer is the URL's cache key.
    std::function<std::optional<std::string>(const ns::URL& url)> cacheKeyFilter;

private:
    struct Private {};

public:
    QVWebImageManager(Private, std::shared_ptr<QVImageCache> cache,
                      std::shared_ptr<ns::OperationQueue> queue);

private:
    static void changeNetworkActivityCount(std::int64_t delta);
};
