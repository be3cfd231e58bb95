// QVDiskCache: the persistent half of the image library's caches, an object store on a QVKVStorage
// folder. Objects become bytes by keyed archiving or by the caller's callbacks; values up to the
// inline threshold live in the manifest, larger ones in files named by the key's MD5 digest. Every
// operation has a blocking form and a form that answers through a callback on the cache's queue; the
// cache trims itself every 60 s. There is at most one live cache per folder, however its path is
// spelled, and its storage holds the folder against other processes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "imaging/cache/QVAtomicProperty.h"
#include "imaging/cache/QVKVStorage.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Value.h"
#include "platform/runloop/Lock.h"
#include "platform/runloop/NotificationCenter.h"

// Keys are strings (an empty key stands for nil); objects are values, nil standing for none.
class QVDiskCache : public std::enable_shared_from_this<QVDiskCache> {
public:
    static constexpr std::uint64_t kDefaultInlineThreshold = 20480;

    using ArchiveBlock = std::function<std::optional<ns::Data>(const ns::Value& object)>;
    using UnarchiveBlock = std::function<ns::Value(const ns::Data& data)>;
    using FileNameBlock = std::function<std::optional<std::string>(const std::string& key)>;

    // Raises "QVDiskCache init error": a disk cache needs a path.
    [[noreturn]] static std::shared_ptr<QVDiskCache> init();
    // The live cache of the folder when there is one (its threshold stays), else a new one; nullptr
    // when the storage cannot be opened. Threshold 0 puts every value in a file, the largest value
    // keeps every value inline.
    static std::shared_ptr<QVDiskCache> initWithPath(const std::string& path,
                                                     std::uint64_t inlineThreshold = kDefaultInlineThreshold);
    ~QVDiskCache();
    QVDiskCache(const QVDiskCache&) = delete;
    QVDiskCache& operator=(const QVDiskCache&) = delete;

    // Blocking forms, safe from any thread.
    bool containsObjectForKey(const std::string& key);
    ns::Value objectForKey(const std::string& key);
    void setObject(const ns::Value& object, const std::string& key);  // nil removes the key
    void removeObjectForKey(const std::string& key);
    void removeAllObjects();
    int totalCount();          // -1 on error
    std::int64_t totalCost();  // bytes, -1 on error
    void trimToCount(std::uint64_t count);
    void trimToCost(std::uint64_t cost);
    void trimToAge(double age);

    // Callback forms: the work and the callback run on the cache's queue. Where the table of the
    // callback forms says so, a missing callback skips the work.
    void containsObjectForKey(const std::string& key, std::function<void(const std::string&, bool)> block);
    void objectForKey(const std::string& key,
                      std::function<void(const std::string&, const ns::Value&)> block);
    void setObject(const ns::Value& object, const std::string& key, std::function<void()> block);
    void removeObjectForKey(const std::string& key, std::function<void(const std::string&)> block);
    void removeAllObjectsWithBlock(std::function<void()> block);
    void removeAllObjectsWithProgressBlock(std::function<void(int removedCount, int totalCount)> progress,
                                           std::function<void(bool error)> end);
    void totalCountWithBlock(std::function<void(int)> block);
    void totalCostWithBlock(std::function<void(std::int64_t)> block);
    void trimToCount(std::uint64_t count, std::function<void()> block);
    void trimToCost(std::uint64_t cost, std::function<void()> block);
    void trimToAge(double age, std::function<void()> block);

    // Extended data travels with an object that has an identity (a value holding an ns::Object):
    // stored beside its bytes, attached again to the object read back.
    static std::optional<ns::Data> getExtendedDataFromObject(const ns::Value& object);
    static void setExtendedData(std::optional<ns::Data> extendedData, const ns::Value& object);

    const std::string& path() const { return path_; }
    std::uint64_t inlineThreshold() const { return inlineThreshold_; }
    std::optional<std::string> name() const { return name_.get(); }
    void setName(std::optional<std::string> name) { name_.set(std::move(name)); }
    std::string description() const;
    bool errorLogsEnabled();
    void setErrorLogsEnabled(bool on);

    void setCustomArchiveBlock(ArchiveBlock block) { customArchiveBlock_.set(std::move(block)); }
    void setCustomUnarchiveBlock(UnarchiveBlock block) { customUnarchiveBlock_.set(std::move(block)); }
    // A name with a "/", "..", or a NUL is refused by the storage: such values are not stored.
    void setCustomFileNameBlock(FileNameBlock block) { customFileNameBlock_.set(std::move(block)); }

    std::uint64_t countLimit() const { return countLimit_; }
    void setCountLimit(std::uint64_t limit) { countLimit_ = limit; }
    std::uint64_t costLimit() const { return costLimit_; }
    void setCostLimit(std::uint64_t limit) { costLimit_ = limit; }
    double ageLimit() const { return ageLimit_; }
    void setAgeLimit(double limit) { ageLimit_ = limit; }
    std::uint64_t freeDiskSpaceLimit() const { return freeDiskSpaceLimit_; }
    void setFreeDiskSpaceLimit(std::uint64_t limit) { freeDiskSpaceLimit_ = limit; }
    double autoTrimInterval() const { return autoTrimInterval_; }
    void setAutoTrimInterval(double seconds) { autoTrimInterval_ = seconds; }

    // For tests only: called by a closing cache with its folder's path once its storage is closed and
    // before it leaves the table of live caches, the moment a new cache may open on the same folder.
    static inline std::atomic<void (*)(const std::string& path)> closingHookForTests = nullptr;

private:
    QVDiskCache(std::string path, std::uint64_t inlineThreshold, std::shared_ptr<QVKVStorage> kv);

    std::optional<std::string> _filenameForKey(const std::string& key);
    void _trimToCost(std::uint64_t costLimit) KX_REQUIRES(_lock);
    void _trimToCount(std::uint64_t countLimit) KX_REQUIRES(_lock);
    void _trimToAge(double ageLimit) KX_REQUIRES(_lock);
    void _trimToFreeDiskSpace(std::uint64_t targetFreeDiskSpace) KX_REQUIRES(_lock);
    void _trimRecursively();
    void _trimInBackground();
    void _appWillBeTerminated(const ns::Notification&);
    // Runs `job` on the queue with the cache, or with nullptr when it is gone.
    void onQueue(std::function<void(QVDiskCache* self)> job);

    ns::Lock _lock;
    std::shared_ptr<QVKVStorage> _kv KX_GUARDED_BY(_lock);
    std::shared_ptr<dispatch::Queue> _queue;
    const std::string path_;
    std::string instanceKey_;  // the folder's entry in the instance table (none for an empty path)
    const std::uint64_t inlineThreshold_;

    QVAtomicProperty<std::optional<std::string>> name_;
    QVAtomicProperty<ArchiveBlock> customArchiveBlock_;
    QVAtomicProperty<UnarchiveBlock> customUnarchiveBlock_;
    QVAtomicProperty<FileNameBlock> customFileNameBlock_;

    std::atomic<std::uint64_t> countLimit_{std::numeric_limits<std::uint64_t>::max()};
    std::atomic<std::uint64_t> costLimit_{std::numeric_limits<std::uint64_t>::max()};
    std::atomic<double> ageLimit_{std::numeric_limits<double>::max()};
    std::atomic<std::uint64_t> freeDiskSpaceLimit_{0};
    std::atomic<double> autoTrimInterval_{60.0};
};
