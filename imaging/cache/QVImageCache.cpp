/*
 * Keeps images in two tiers: decoded images in a memory cache costed by bitmap bytes, and encoded
 * bytes on disk, wrapped in QVImageCacheData with the image's scale archived as extended data.
 * Writes go to memory at once when the image is already decoded or animated; otherwise decoding
 * runs on a low-priority global queue first. Disk writes use the caller's bytes, or encode the
 * image on a default-priority queue when none are given. Reads try memory, then disk, decode
 * through imageFromData and copy disk hits into memory. Background work holds only a weak
 * reference, so instances must be owned by a shared_ptr, and work queued after the cache is freed
 * is dropped.
 */
#include "imaging/cache/QVImageCache.h"

#include <limits>

#include "platform/base/NoDestructor.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/storage/Sandbox.h"
#include "platform/ui/Screen.h"

namespace {

// Seconds in 12 hours: 12 * 60 * 60 = 43200, given to the memory tier's age limit.
constexpr double kMemoryAgeLimit = 12 * 60 * 60;

std::shared_ptr<ui::Image> decoded(const std::shared_ptr<ui::Image>& image) {
    return UIImage_QVImageCoder::QV_imageByDecoded(image);
}

std::optional<ns::Data> representation(const QVCachedImage& image) {
    if (image.animatedImage) return image.animatedImage->dataRepresentation();
    return UIImage_QVImageCoder::QV_imageDataRepresentation(image.image);
}

}  // namespace

std::shared_ptr<QVImageCache> QVImageCache::sharedCache() {
    // Built once, on the first call, and never destroyed, so the shared cache outlives static
    // teardown.
    static const kx::NoDestructor<std::shared_ptr<QVImageCache>> cache([] {
        const auto caches =
            ns::SearchPathForDirectoriesInDomains(ns::CachesDirectory, ns::UserDomainMask, true);
        return initWithPath(caches.front() + "/com.corvane.QVkit/images");
    }());
    return *cache;
}

std::shared_ptr<QVImageCache> QVImageCache::init() {
    throw ns::Exception("QVImageCache init error",
                        "QVImageCache must be initialized with a path. Use 'initWithPath:' instead.");
}

std::shared_ptr<QVImageCache> QVImageCache::initWithPath(const std::string& path) {
    // An empty path fails before either tier is built.
    if (path.empty()) return nullptr;
    auto memory = QVMemoryCache::init();
    memory->setShouldRemoveAllObjectsOnMemoryWarning(true);
    memory->setShouldRemoveAllObjectsWhenEnteringBackground(true);
    // Count and cost limits at their maximum leave the age limit and the warning and background
    // purges as the memory tier's bounds.
    memory->setCountLimit(std::numeric_limits<std::uint64_t>::max());
    memory->setCostLimit(std::numeric_limits<std::uint64_t>::max());
    memory->setAgeLimit(kMemoryAgeLimit);
    auto disk = QVDiskCache::initWithPath(path);
    if (!memory || !disk) return nullptr;
    // The disk tier stores the bytes themselves.
    disk->setCustomArchiveBlock([](const ns::Value& object) -> std::optional<ns::Data> {
        auto data = object.objectAs<QVImageCacheData>();
        if (!data) return std::nullopt;
        return data->bytes;
    });
    // Only raw bytes come back here; the scale is read separately as extended data in
    // imageFromData.
    disk->setCustomUnarchiveBlock([](const ns::Data& bytes) {
        return ns::Value(std::static_pointer_cast<ns::Object>(std::make_shared<QVImageCacheData>(bytes)));
    });
    // The constructor is private, and ownership by shared_ptr is what makes weak_from_this work in
    // the async methods.
    std::shared_ptr<QVImageCache> cache(new QVImageCache);
    cache->memoryCache_ = memory;
    cache->diskCache_ = disk;
    return cache;
}

std::uint64_t QVImageCache::imageCost(const QVCachedImage& image) {
    // Never 0: an image without a bitmap, or with a zero-sized one, costs 1. A bitmap 100 rows
    // high at 400 bytes per row costs 40000.
    if (!image.image || !image.image->CGImage()) return 1;
    const auto& bitmap = *image.image->CGImage();
    const std::uint64_t cost = static_cast<std::uint64_t>(bitmap.height()) * bitmap.bytesPerRow();
    return cost == 0 ? 1 : cost;
}

void QVImageCache::attachScale(const std::shared_ptr<QVImageCacheData>& data, double scale) {
    QVDiskCache::setExtendedData(ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(scale)),
                                 ns::Value(std::static_pointer_cast<ns::Object>(data)));
}

// Scale comes from the archived extended data when present; 0, a negative value or no extended
// data falls back to the main screen's scale.
QVCachedImage QVImageCache::imageFromData(const std::shared_ptr<QVImageCacheData>& data) {
    if (!data) return {};
    double scale = 0;
    if (auto extended =
            QVDiskCache::getExtendedDataFromObject(ns::Value(std::static_pointer_cast<ns::Object>(data))))
        scale = ns::KeyedUnarchiver::unarchiveObjectWithData(*extended).doubleValue();
    if (scale <= 0) scale = ui::Screen::mainScreen().scale();
    if (allowAnimatedImage_)
        return QVCachedImage(QVImage::imageWithData(data->bytes, scale));  // decoded already
    auto decoder = QVImageDecoder::decoderWithData(data->bytes, scale);
    if (!decoder) return {};
    // Only the first frame is kept; decodeForDisplay_ decides whether it is decoded for display.
    auto frame = decoder->frameAtIndex(0, decodeForDisplay_);
    return frame ? QVCachedImage(frame->image) : QVCachedImage();
}

void QVImageCache::storeInMemory(const QVCachedImage& image, const std::string& key, std::uint64_t cost) {
    // An empty image clears the key, so a failed background decode also drops any older entry
    // under that key.
    if (!image) {
        memoryCache_->removeObjectForKey(key);
        return;
    }
    memoryCache_->setObject(image, key, cost);
}

void QVImageCache::setImage(const QVCachedImage& image, const std::string& key) {
    setImage(image, std::nullopt, key, QVImageCacheTypeAll);
}

void QVImageCache::setImage(const QVCachedImage& image, const std::optional<ns::Data>& imageData,
                            const std::string& key, QVImageCacheType type) {
    if (key.empty()) return;
    std::weak_ptr<QVImageCache> weak = weak_from_this();
    // Three cases: an image for memory, no image but bytes (decoded in the background for memory),
    // or an image not bound for memory, which skips straight to the disk step.
    if (image && (type & QVImageCacheTypeMemory)) {
        if (image.animatedImage || UIImage_QVImageCoder::QV_isDecodedForDisplay(image.image)) {
            storeInMemory(image, key, imageCost(image));
        } else {
            // Cost is taken from the undecoded image before dispatch and used for the decoded
            // copy.
            const std::uint64_t cost = imageCost(image);
            dispatch::Queue::global(dispatch::Priority::Low)->async([weak, image, key, cost] {
                if (auto self = weak.lock())
                    self->storeInMemory(QVCachedImage(decoded(image.image)), key, cost);
            });
        }
    } else if (!image) {
        // No image and no bytes: nothing is stored in either tier.
        if (!imageData || imageData->empty()) return;
        if (type & QVImageCacheTypeMemory) {
            const ns::Data bytes = *imageData;
            dispatch::Queue::global(dispatch::Priority::Low)->async([weak, bytes, key] {
                if (auto self = weak.lock()) {
                    QVCachedImage made = self->imageFromData(std::make_shared<QVImageCacheData>(bytes));
                    self->storeInMemory(made, key, imageCost(made));
                }
            });
        }
    }
    if (!(type & QVImageCacheTypeDisk)) return;
    if (imageData && !imageData->empty()) {
        auto data = std::make_shared<QVImageCacheData>(*imageData);
        // Without an image no scale is attached, and reading it back later uses the screen scale.
        if (image) attachScale(data, image.image->scale());
        diskCache_->setObject(ns::Value(std::static_pointer_cast<ns::Object>(data)), key);
    } else if (image) {
        dispatch::Queue::global(dispatch::Priority::Default)->async([weak, image, key] {
            auto self = weak.lock();
            if (!self) return;
            auto bytes = representation(image);
            if (!bytes) return;
            auto data = std::make_shared<QVImageCacheData>(std::move(*bytes));
            attachScale(data, image.image->scale());
            self->diskCache_->setObject(ns::Value(std::static_pointer_cast<ns::Object>(data)), key);
        });
    }
}

void QVImageCache::removeImageForKey(const std::string& key, QVImageCacheType type) {
    if (type & QVImageCacheTypeMemory) memoryCache_->removeObjectForKey(key);
    if (type & QVImageCacheTypeDisk) diskCache_->removeObjectForKey(key);
}

bool QVImageCache::containsImageForKey(const std::string& key, QVImageCacheType type) {
    // A memory hit answers true without asking the disk tier.
    if ((type & QVImageCacheTypeMemory) && memoryCache_->containsObjectForKey(key)) return true;
    if (type & QVImageCacheTypeDisk) return diskCache_->containsObjectForKey(key);
    return false;
}

QVCachedImage QVImageCache::getImageForKey(const std::string& key, QVImageCacheType type) {
    if (key.empty()) return {};
    if (type & QVImageCacheTypeMemory) {
        std::any hit = memoryCache_->objectForKey(key);
        // The pointer form of any_cast gives null for an empty or other-typed value, which falls
        // through to the disk tier.
        if (const auto* image = std::any_cast<QVCachedImage>(&hit)) return *image;
    }
    if (!(type & QVImageCacheTypeDisk)) return {};
    QVCachedImage image = imageFromData(getImageDataForKey(key));
    // Disk hits are copied into memory with their bitmap cost, so the next read is a memory hit.
    if (image && (type & QVImageCacheTypeMemory)) storeInMemory(image, key, imageCost(image));
    return image;
}

void QVImageCache::getImageForKey(const std::string& key, QVImageCacheType type,
                                  std::function<void(const QVCachedImage&, QVImageCacheType)> block) {
    if (!block) return;
    std::weak_ptr<QVImageCache> weak = weak_from_this();
    dispatch::Queue::global(dispatch::Priority::Default)->async([weak, key, type, block] {
        // Every answer reaches the caller on the main queue.
        auto answer = [block](QVCachedImage image, QVImageCacheType from) {
            dispatch::Queue::main()->async([block, image, from] { block(image, from); });
        };
        auto self = weak.lock();
        // If the cache has been freed, the block is never called.
        if (!self) return;
        if (type & QVImageCacheTypeMemory) {
            std::any hit = self->memoryCache_->objectForKey(key);
            if (const auto* image = std::any_cast<QVCachedImage>(&hit))
                return answer(*image, QVImageCacheTypeMemory);
        }
        if (type & QVImageCacheTypeDisk) {
            QVCachedImage image = self->imageFromData(self->getImageDataForKey(key));
            if (image) {
                self->memoryCache_->setObject(image, key, 0);
                return answer(image, QVImageCacheTypeDisk);
            }
        }
        // A miss in every requested tier reports an empty image with QVImageCacheTypeNone.
        answer({}, QVImageCacheTypeNone);
    });
}

std::shared_ptr<QVImageCacheData> QVImageCache::getImageDataForKey(const std::string& key) {
    return diskCache_->objectForKey(key).objectAs<QVImageCacheData>();
}

void QVImageCache::getImageDataForKey(const std::string& key,
                                      std::function<void(std::shared_ptr<QVImageCacheData>)> block) {
    if (!block) return;
    std::weak_ptr<QVImageCache> weak = weak_from_this();
    dispatch::Queue::global(dispatch::Priority::Default)->async([weak, key, block] {
        auto self = weak.lock();
        // Unlike the image lookup, a freed cache still calls the block, with nullptr.
        auto data = self ? self->getImageDataForKey(key) : nullptr;
        dispatch::Queue::main()->async([block, data] { block(data); });
    });
}
