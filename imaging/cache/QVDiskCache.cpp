/*
 * Stores objects as archived bytes in a QVKVStorage, choosing for each value between inline
 * storage and a named file by comparing its size with the inline threshold. A process-wide table
 * of weak references, keyed by the folder's normalized path, makes initWithPath hand back the live
 * cache of a folder rather than open it again, and the destructor closes the storage before taking
 * the entry out. Blocking methods take _lock around every storage call and treat a closed storage
 * as empty. Callback forms run the blocking ones on the cache's concurrent queue through onQueue,
 * which holds only a weak reference, so queued work never keeps a cache alive.
 */
#include "imaging/cache/QVDiskCache.h"

#include <climits>
#include <cmath>
#include <filesystem>
#include <unordered_map>

#include "imaging/cache/QVTrimChain.h"
#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/crypto/Digest.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/runloop/Clock.h"
#include "platform/runtime/Associated.h"
#include "platform/storage/FileManager.h"
#include "platform/text/Format.h"
#include "platform/ui/Application.h"

namespace {

constexpr const char* kExtendedDataKey = "QVDiskCacheExtendedData";

// The live caches by folder; an entry lapses when its cache is destroyed.
struct InstanceTable {
    ns::Lock lock;
    std::unordered_map<std::string, std::weak_ptr<QVDiskCache>> caches KX_GUARDED_BY(lock);
};

// Never destroyed: a cache that a background job releases during exit still finds it.
InstanceTable& instances() {
    static kx::NoDestructor<InstanceTable> table;
    return *table;
}

// The folder as the instance table knows it: absolute, without "." and ".." steps, links or a final
// "/", so that every spelling of one folder finds the same cache. The path text itself when the file
// system cannot answer.
std::string instanceKey(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    // Example: "/data/./caches/img/" with no links gives "/data/caches/img"; weakly_canonical
    // resolves links only in the part of the path that exists, so a folder not yet created still
    // gets a key.
    fs::path canonical = fs::weakly_canonical(fs::absolute(path, error), error);
    if (error) return path;
    std::string key = canonical.lexically_normal().string();
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

// Threshold 0 sends every value to a file; at the largest uint64 no value can exceed it, so the
// storage is database-only; anything between mixes the two.
QVKVStorageType storageTypeForThreshold(std::uint64_t threshold) {
    if (threshold == 0) return QVKVStorageTypeFile;
    if (threshold == std::numeric_limits<std::uint64_t>::max()) return QVKVStorageTypeDatabase;
    return QVKVStorageTypeMixed;
}

std::int64_t nowSeconds() {
    // Truncated to whole seconds, the unit _trimToAge hands to the storage as an int.
    return static_cast<std::int64_t>(ns::Clock::now());
}

}  // namespace

QVDiskCache::QVDiskCache(std::string path, std::uint64_t inlineThreshold, std::shared_ptr<QVKVStorage> kv)
    : _kv(std::move(kv)),
      _queue(dispatch::Queue::create("com.corvane.cache.disk", dispatch::Queue::Attribute::Concurrent)),
      path_(std::move(path)),
      inlineThreshold_(inlineThreshold) {}

std::shared_ptr<QVDiskCache> QVDiskCache::init() {
    throw ns::Exception("QVDiskCache init error",
                        "QVDiskCache must be initialized with a path. Use 'initWithPath:' or "
                        "'initWithPath:inlineThreshold:' instead.");
}

std::shared_ptr<QVDiskCache> QVDiskCache::initWithPath(const std::string& path,
                                                       std::uint64_t inlineThreshold) {
    // Opening builds the storage with the type that matches the threshold, starts the trim chain
    // and registers for the termination notice.
    const auto open = [&]() -> std::shared_ptr<QVDiskCache> {
        auto kv = QVKVStorage::initWithPath(path, storageTypeForThreshold(inlineThreshold));
        if (!kv) return nullptr;
        std::shared_ptr<QVDiskCache> cache(new QVDiskCache(path, inlineThreshold, std::move(kv)));
        cache->_trimRecursively();
        ns::NotificationCenter::defaultCenter().addObserver(cache, &QVDiskCache::_appWillBeTerminated,
                                                            ui::ApplicationWillTerminateNotification);
        return cache;
    };
    // Such a cache gets no instanceKey_, so its destructor never touches the table.
    if (path.empty()) return open();  // no folder to share
    // The table stays locked while a cache is made, so that two threads never open one folder twice.
    const std::string key = instanceKey(path);
    InstanceTable& table = instances();
    ns::Locker tableLock(table.lock);
    auto found = table.caches.find(key);
    if (found != table.caches.end()) {
        // An entry whose cache has gone (expired weak pointer) falls through and is replaced
        // below; a live one is returned as is, keeping its own threshold whatever was asked.
        if (auto live = found->second.lock()) return live;
    }
    auto cache = open();
    // Only a cache that opened is recorded; a failed open leaves the table unchanged.
    if (cache) {
        cache->instanceKey_ = key;
        table.caches[key] = cache;
    }
    return cache;
}

QVDiskCache::~QVDiskCache() {
    ns::NotificationCenter::defaultCenter().removeObserver(this);
    // The storage closes (and gives its folder up) before the table is touched: a new cache on this
    // folder may be opening under the table's lock, waiting for the folder.
    {
        ns::Locker guard(_lock);
        _kv.reset();
    }
    // Caches opened with an empty path never entered the table.
    if (instanceKey_.empty()) return;
    if (auto hook = closingHookForTests.load()) hook(path_);
    InstanceTable& table = instances();
    ns::Locker guard(table.lock);
    auto found = table.caches.find(instanceKey_);
    // The entry is erased only if it is expired: by now it may point to a newer cache that another
    // thread opened on this folder, and that one must stay findable.
    if (found != table.caches.end() && found->second.expired()) table.caches.erase(found);
}

std::optional<std::string> QVDiskCache::_filenameForKey(const std::string& key) {
    // A custom name block wins when it returns a name; returning nullopt falls back to cc::md5Hex
    // of the key.
    if (FileNameBlock block = customFileNameBlock_.get()) {
        if (auto name = block(key)) return name;
    }
    if (key.empty()) return std::nullopt;
    return cc::md5Hex(key);
}

bool QVDiskCache::containsObjectForKey(const std::string& key) {
    if (key.empty()) return false;
    ns::Locker guard(_lock);
    // A closed storage answers false.
    return _kv && _kv->itemExistsForKey(key);
}

ns::Value QVDiskCache::objectForKey(const std::string& key) {
    if (key.empty()) return {};
    std::optional<QVKVStorageItem> item;
    {
        ns::Locker guard(_lock);
        if (_kv) item = _kv->getItemForKey(key);
    }
    // An empty stored value counts as a miss, as does a throw while unarchiving below; both give
    // nil.
    if (!item || item->value.empty()) return {};
    UnarchiveBlock unarchive = customUnarchiveBlock_.get();
    ns::Value object;
    try {
        object =
            unarchive ? unarchive(item->value) : ns::KeyedUnarchiver::unarchiveObjectWithData(item->value);
    } catch (const std::exception&) {
        return {};
    }
    // Extended data stored beside the bytes is attached to the rebuilt object; setExtendedData
    // ignores values without an ns::Object.
    if (object && !item->extendedData.empty()) setExtendedData(item->extendedData, object);
    return object;
}

void QVDiskCache::setObject(const ns::Value& object, const std::string& key) {
    if (key.empty()) return;
    if (!object) {
        removeObjectForKey(key);
        return;
    }
    // Extended data is read before archiving so it is saved with the bytes; plain values carry
    // none and save empty data.
    std::optional<ns::Data> extendedData = getExtendedDataFromObject(object);
    ArchiveBlock archive = customArchiveBlock_.get();
    std::optional<ns::Data> value;
    try {
        // An archive block that returns nullopt, or any archiving throw, skips the write and
        // leaves an older value under the key in place.
        value = archive ? archive(object) : ns::KeyedArchiver::archivedDataWithRootObject(object, nullptr);
    } catch (const std::exception&) {
        return;
    }
    if (!value) return;
    std::string filename;
    ns::Locker guard(_lock);
    if (!_kv) return;
    // Only values larger than the threshold get a file name, and never in a database-only storage:
    // with the default 20480, a 30000-byte value gets a name while a 20480-byte one is saved with
    // an empty filename.
    if (_kv->type() != QVKVStorageTypeDatabase && value->size() > inlineThreshold_) {
        filename = _filenameForKey(key).value_or("");
    }
    _kv->saveItemWithKey(key, *value, filename, extendedData.value_or(ns::Data()));
}

void QVDiskCache::removeObjectForKey(const std::string& key) {
    if (key.empty()) return;
    ns::Locker guard(_lock);
    if (_kv) _kv->removeItemForKey(key);
}

void QVDiskCache::removeAllObjects() {
    ns::Locker guard(_lock);
    if (_kv) _kv->removeAllItems();
}

int QVDiskCache::totalCount() {
    ns::Locker guard(_lock);
    // 0 while the storage is closed; the storage's own answer passes through otherwise.
    return _kv ? _kv->getItemsCount() : 0;
}

std::int64_t QVDiskCache::totalCost() {
    ns::Locker guard(_lock);
    return _kv ? _kv->getItemsSize() : 0;
}

void QVDiskCache::trimToCount(std::uint64_t count) {
    // The public trims take _lock; the underscored forms expect it held, so the background trim
    // can run all four under one hold.
    ns::Locker guard(_lock);
    _trimToCount(count);
}

void QVDiskCache::trimToCost(std::uint64_t cost) {
    ns::Locker guard(_lock);
    _trimToCost(cost);
}

void QVDiskCache::trimToAge(double age) {
    ns::Locker guard(_lock);
    _trimToAge(age);
}

// The storage works with 32-bit limits: larger ones mean no limit.
void QVDiskCache::_trimToCost(std::uint64_t costLimit) {
    // The default limit, the largest uint64, is at or above INT_MAX and trims nothing; a limit of
    // 1000 asks the storage to remove items until their total size fits 1000.
    if (!_kv || costLimit >= static_cast<std::uint64_t>(INT_MAX)) return;
    _kv->removeItemsToFitSize(static_cast<int>(costLimit));
}

void QVDiskCache::_trimToCount(std::uint64_t countLimit) {
    if (!_kv || countLimit >= static_cast<std::uint64_t>(INT_MAX)) return;
    _kv->removeItemsToFitCount(static_cast<int>(countLimit));
}

void QVDiskCache::_trimToAge(double ageLimit) {
    if (!_kv) return;
    // A zero or negative age keeps nothing.
    if (ageLimit <= 0) {
        _kv->removeAllItems();
        return;
    }
    const std::int64_t now = nowSeconds();
    // The default age limit, the largest double, is never below the clock, so it trims nothing;
    // the same holds for any limit not below now.
    if (!(static_cast<double>(now) > ageLimit)) return;
    // Example: now 1000 and limit 300 give a cut-off of 700, and items earlier than 700 are
    // removed; a cut-off beyond the int range is skipped rather than cast.
    const double earlier = std::trunc(static_cast<double>(now) - ageLimit);
    if (earlier > INT_MAX - 1) return;
    _kv->removeItemsEarlierThanTime(static_cast<int>(earlier));
}

// Frees space on the volume that holds the cache until `targetFreeDiskSpace` bytes are free, as far
// as the cache's own size allows.
void QVDiskCache::_trimToFreeDiskSpace(std::uint64_t targetFreeDiskSpace) {
    if (!_kv || targetFreeDiskSpace == 0) return;
    // An empty cache, or a size the storage cannot give (0 or less), leaves nothing to free.
    const std::int64_t totalBytes = _kv->getItemsSize();
    if (totalBytes <= 0) return;
    auto attributes = ns::FileManager::defaultManager().attributesOfFileSystemForPath(path_);
    if (!attributes || !attributes->contains(ns::FileSystemFreeSize)) return;
    const ns::Value& free = (*attributes)[ns::FileSystemFreeSize];
    if (free.longLongValue() < 0) return;
    const auto freeBytes = static_cast<std::uint64_t>(free.longLongValue());
    if (targetFreeDiskSpace <= freeBytes) return;
    // Example: a target of 500 MB with 200 MB free needs 300 MB; a 1000 MB cache is trimmed to 700
    // MB, while a 250 MB cache cannot cover it and is trimmed to 0.
    const std::uint64_t need = targetFreeDiskSpace - freeBytes;
    const std::uint64_t total = static_cast<std::uint64_t>(totalBytes);
    _trimToCost(need >= total ? 0 : total - need);
}

void QVDiskCache::_trimRecursively() {
    // shared_from_this needs the cache already owned by a shared_ptr, which is why open() calls
    // this after construction rather than the constructor.
    QVScheduleTrimChain(shared_from_this(), &QVDiskCache::_trimInBackground);
}

void QVDiskCache::_trimInBackground() {
    // All four trims run in one hold of _lock, in the order cost, count, age, free space, so the
    // free-space step sees the size the earlier ones left.
    onQueue([](QVDiskCache* self) {
        if (!self) return;
        ns::Locker guard(self->_lock);
        self->_trimToCost(self->costLimit());
        self->_trimToCount(self->countLimit());
        self->_trimToAge(self->ageLimit());
        self->_trimToFreeDiskSpace(self->freeDiskSpaceLimit());
    });
}

void QVDiskCache::_appWillBeTerminated(const ns::Notification&) {
    ns::Locker guard(_lock);
    // From here every blocking method finds no storage and answers as for an empty cache, while
    // the callback forms still run their callbacks.
    _kv.reset();  // closes the manifest
}

void QVDiskCache::onQueue(std::function<void(QVDiskCache* self)> job) {
    // Only a weak reference is captured: a job still queued when the cache is released runs with
    // nullptr instead of keeping the cache and its storage open.
    _queue->async([weak = weak_from_this(), job = std::move(job)] {
        auto self = weak.lock();
        job(self.get());
    });
}

void QVDiskCache::containsObjectForKey(const std::string& key,
                                       std::function<void(const std::string&, bool)> block) {
    // With no callback there is nothing to deliver, so no work is queued; setObject, the removals
    // and the trims below run even without one.
    if (!block) return;
    onQueue([key, block = std::move(block)](QVDiskCache* self) {
        // A released cache answers false.
        block(key, self && self->containsObjectForKey(key));
    });
}

void QVDiskCache::objectForKey(const std::string& key,
                               std::function<void(const std::string&, const ns::Value&)> block) {
    if (!block) return;
    onQueue([key, block = std::move(block)](QVDiskCache* self) {
        // A released cache answers nil.
        block(key, self ? self->objectForKey(key) : ns::Value());
    });
}

void QVDiskCache::setObject(const ns::Value& object, const std::string& key, std::function<void()> block) {
    onQueue([object, key, block = std::move(block)](QVDiskCache* self) {
        // The callback runs whether or not the cache was still alive for the write.
        if (self) self->setObject(object, key);
        if (block) block();
    });
}

void QVDiskCache::removeObjectForKey(const std::string& key, std::function<void(const std::string&)> block) {
    onQueue([key, block = std::move(block)](QVDiskCache* self) {
        if (self) self->removeObjectForKey(key);
        if (block) block(key);
    });
}

void QVDiskCache::removeAllObjectsWithBlock(std::function<void()> block) {
    onQueue([block = std::move(block)](QVDiskCache* self) {
        if (self) self->removeAllObjects();
        if (block) block();
    });
}

void QVDiskCache::removeAllObjectsWithProgressBlock(std::function<void(int, int)> progress,
                                                    std::function<void(bool)> end) {
    onQueue([progress = std::move(progress), end = std::move(end)](QVDiskCache* self) {
        // A released cache reports end with error true and no progress.
        if (!self) {
            if (end) end(true);
            return;
        }
        // The storage calls progress and end while _lock is held.
        ns::Locker guard(self->_lock);
        if (self->_kv) {
            self->_kv->removeAllItemsWithProgressBlock(progress, end);
        } else if (end) {
            end(true);
        }
    });
}

void QVDiskCache::totalCountWithBlock(std::function<void(int)> block) {
    if (!block) return;
    // A released cache reports 0.
    onQueue([block = std::move(block)](QVDiskCache* self) { block(self ? self->totalCount() : 0); });
}

void QVDiskCache::totalCostWithBlock(std::function<void(std::int64_t)> block) {
    if (!block) return;
    onQueue([block = std::move(block)](QVDiskCache* self) { block(self ? self->totalCost() : 0); });
}

void QVDiskCache::trimToCount(std::uint64_t count, std::function<void()> block) {
    onQueue([count, block = std::move(block)](QVDiskCache* self) {
        if (self) self->trimToCount(count);
        if (block) block();
    });
}

void QVDiskCache::trimToCost(std::uint64_t cost, std::function<void()> block) {
    onQueue([cost, block = std::move(block)](QVDiskCache* self) {
        if (self) self->trimToCost(cost);
        if (block) block();
    });
}

void QVDiskCache::trimToAge(double age, std::function<void()> block) {
    onQueue([age, block = std::move(block)](QVDiskCache* self) {
        if (self) self->trimToAge(age);
        if (block) block();
    });
}

std::optional<ns::Data> QVDiskCache::getExtendedDataFromObject(const ns::Value& object) {
    // Only a value holding an ns::Object can carry extended data; anything attached that is not
    // ns::Data reads as none.
    auto owner = object.object();
    if (!owner) return std::nullopt;
    std::any attached = rt::associatedObject(owner, kExtendedDataKey);
    if (const auto* data = std::any_cast<ns::Data>(&attached)) return *data;
    return std::nullopt;
}

void QVDiskCache::setExtendedData(std::optional<ns::Data> extendedData, const ns::Value& object) {
    auto owner = object.object();
    if (!owner) return;
    // nullopt attaches an empty std::any, clearing earlier data.
    rt::setAssociatedObject(owner, kExtendedDataKey,
                            extendedData ? std::any(std::move(*extendedData)) : std::any());
}

std::string QVDiskCache::description() const {
    auto current = name();
    const void* address = this;
    // Example: a cache named "img" gives "<QVDiskCache: address> (img:path)", an unnamed one
    // "<QVDiskCache: address> (path)".
    return current ? ns::format("<%@: %p> (%@:%@)", "QVDiskCache", address, *current, path_)
                   : ns::format("<%@: %p> (%@)", "QVDiskCache", address, path_);
}

bool QVDiskCache::errorLogsEnabled() {
    ns::Locker guard(_lock);
    // False while the storage is closed, and setting it then does nothing.
    return _kv && _kv->errorLogsEnabled();
}

void QVDiskCache::setErrorLogsEnabled(bool on) {
    ns::Locker guard(_lock);
    if (_kv) _kv->setErrorLogsEnabled(on);
}
