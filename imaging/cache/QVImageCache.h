// QVImageCache: the web-image pipeline's cache. Decoded images live in memory (costed by their
// bitmap size, kept at most 12 hours); their encoded bytes live on disk with the image's scale
// beside them, and are decoded on the way out of the disk tier.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "imaging/cache/QVDiskCache.h"
#include "imaging/cache/QVMemoryCache.h"
#include "imaging/image/QVImage.h"

enum QVImageCacheType : unsigned {
    QVImageCacheTypeNone = 0,
    QVImageCacheTypeMemory = 1,
    QVImageCacheTypeDisk = 2,
    QVImageCacheTypeAll = 3,
};

// An image the cache holds: a plain image, or an animated QVImage whose still image is `image`.
struct QVCachedImage {
    std::shared_ptr<ui::Image> image;
    std::shared_ptr<QVImage> animatedImage;

    QVCachedImage() = default;
    QVCachedImage(std::shared_ptr<ui::Image> still) : image(std::move(still)) {}
    QVCachedImage(std::shared_ptr<QVImage> animated)
        : image(animated ? animated->image() : nullptr), animatedImage(std::move(animated)) {}
    explicit operator bool() const { return image != nullptr; }
};

// Encoded image bytes as the disk tier stores them: an object, so that the scale can travel
// beside the bytes as extended data.
class QVImageCacheData : public ns::Object {
public:
    explicit QVImageCacheData(ns::Data bytes) : bytes(std::move(bytes)) {}
    ns::Data bytes;
};

class QVImageCache : public std::enable_shared_from_this<QVImageCache> {
public:
    // The one shared cache, in <Caches>/com.corvane.QVkit/images.
    static std::shared_ptr<QVImageCache> sharedCache();
    // Raises "QVImageCache init error": a cache needs a path.
    [[noreturn]] static std::shared_ptr<QVImageCache> init();
    // nil when either tier cannot be made.
    static std::shared_ptr<QVImageCache> initWithPath(const std::string& path);

    std::optional<std::string> name() const { return name_.get(); }
    void setName(std::optional<std::string> name) { name_.set(std::move(name)); }
    bool allowAnimatedImage() const { return allowAnimatedImage_; }
    void setAllowAnimatedImage(bool on) { allowAnimatedImage_ = on; }
    bool decodeForDisplay() const { return decodeForDisplay_; }
    void setDecodeForDisplay(bool on) { decodeForDisplay_ = on; }
    const std::shared_ptr<QVMemoryCache>& memoryCache() const { return memoryCache_; }
    const std::shared_ptr<QVDiskCache>& diskCache() const { return diskCache_; }

    void setImage(const QVCachedImage& image, const std::string& key);
    void setImage(const QVCachedImage& image, const std::optional<ns::Data>& imageData,
                  const std::string& key, QVImageCacheType type);
    void removeImageForKey(const std::string& key, QVImageCacheType type = QVImageCacheTypeAll);
    bool containsImageForKey(const std::string& key, QVImageCacheType type = QVImageCacheTypeAll);
    QVCachedImage getImageForKey(const std::string& key, QVImageCacheType type = QVImageCacheTypeAll);
    // The callback runs on the main queue.
    void getImageForKey(const std::string& key, QVImageCacheType type,
                        std::function<void(const QVCachedImage&, QVImageCacheType)> block);
    // The stored bytes with their extended data attached, or nil.
    std::shared_ptr<QVImageCacheData> getImageDataForKey(const std::string& key);
    // Read on a global queue; the callback runs on the main queue.
    void getImageDataForKey(const std::string& key,
                            std::function<void(std::shared_ptr<QVImageCacheData>)> block);

    static std::uint64_t imageCost(const QVCachedImage& image);
    QVCachedImage imageFromData(const std::shared_ptr<QVImageCacheData>& data);

private:
    QVImageCache() = default;
    void storeInMemory(const QVCachedImage& image, const std::string& key, std::uint64_t cost);
    static void attachScale(const std::shared_ptr<QVImageCacheData>& data, double scale);

    std::shared_ptr<QVMemoryCache> memoryCache_;
    std::shared_ptr<QVDiskCache> diskCache_;
    QVAtomicProperty<std::optional<std::string>> name_;
    std::atomic<bool> allowAnimatedImage_{true};
    std::atomic<bool> decodeForDisplay_{true};
};
