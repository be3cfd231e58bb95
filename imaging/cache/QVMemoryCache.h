// QVMemoryCache: the in-memory half of the image library's caches. Entries are kept in
// least-recently-used order and limited by count, total cost and age; the cache trims itself every
// few seconds in the background and empties itself on a memory warning and on entering the background.
#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "imaging/cache/QVAtomicProperty.h"
#include "imaging/cache/QVLinkedMap.h"
#include "platform/dispatch/Queue.h"
#include "platform/runloop/Lock.h"
#include "platform/runloop/NotificationCenter.h"

// Keys are strings (an empty key stands for nil and is ignored); values are any copyable object, an
// empty std::any standing for nil. Every operation is safe from any thread.
class QVMemoryCache : public std::enable_shared_from_this<QVMemoryCache> {
public:
    using Callback = std::function<void(QVMemoryCache& cache)>;

    // A new cache with no limits, a 5 s trim interval and both purges on; it observes the memory
    // warning and entering-background notifications and starts its trim chain.
    static std::shared_ptr<QVMemoryCache> init();
    ~QVMemoryCache();
    QVMemoryCache(const QVMemoryCache&) = delete;
    QVMemoryCache& operator=(const QVMemoryCache&) = delete;

    bool containsObjectForKey(const std::string& key);  // does not refresh the entry
    std::any objectForKey(const std::string& key);
    void setObject(std::any object, const std::string& key, std::uint64_t cost = 0);
    void removeObjectForKey(const std::string& key);
    void removeAllObjects();

    // On the caller's thread; 0 (or an age at most 0) empties the cache.
    void trimToCount(std::uint64_t count);
    void trimToCost(std::uint64_t cost);
    void trimToAge(double age);

    std::uint64_t totalCount();
    std::uint64_t totalCost();

    std::optional<std::string> name() const { return name_.get(); }
    void setName(std::optional<std::string> name) { name_.set(std::move(name)); }
    std::string description() const;

    std::uint64_t countLimit() const { return countLimit_; }
    void setCountLimit(std::uint64_t limit) { countLimit_ = limit; }
    std::uint64_t costLimit() const { return costLimit_; }
    void setCostLimit(std::uint64_t limit) { costLimit_ = limit; }
    double ageLimit() const { return ageLimit_; }
    void setAgeLimit(double limit) { ageLimit_ = limit; }
    double autoTrimInterval() const { return autoTrimInterval_; }
    void setAutoTrimInterval(double seconds) { autoTrimInterval_ = seconds; }

    bool shouldRemoveAllObjectsOnMemoryWarning() const { return shouldRemoveAllObjectsOnMemoryWarning_; }
    void setShouldRemoveAllObjectsOnMemoryWarning(bool on) { shouldRemoveAllObjectsOnMemoryWarning_ = on; }
    bool shouldRemoveAllObjectsWhenEnteringBackground() const {
        return shouldRemoveAllObjectsWhenEnteringBackground_;
    }
    void setShouldRemoveAllObjectsWhenEnteringBackground(bool on) {
        shouldRemoveAllObjectsWhenEnteringBackground_ = on;
    }
    void setDidReceiveMemoryWarningBlock(Callback block) {
        didReceiveMemoryWarningBlock_.set(std::move(block));
    }
    void setDidEnterBackgroundBlock(Callback block) { didEnterBackgroundBlock_.set(std::move(block)); }

    // Where removed entries die: on the main thread, and/or off the caller's thread.
    bool releaseOnMainThread();
    void setReleaseOnMainThread(bool on);
    bool releaseAsynchronously();
    void setReleaseAsynchronously(bool on);

private:
    QVMemoryCache();

    enum class Limit { Count, Cost };
    void trimByLimit(Limit which, std::uint64_t limit);
    // Removes tail nodes one at a time, taking the lock with try-lock and backing off, while `over`
    // holds; the removed nodes die on the main or low-priority queue.
    template <class Over>
    void trimTail(Over over);
    // Releases an object by the release rule.
    template <class T>
    void release(T object) KX_REQUIRES(_lock);

    void _trimRecursively();
    void _trimInBackground();
    void _appDidReceiveMemoryWarningNotification(const ns::Notification&);
    void _appDidEnterBackgroundNotification(const ns::Notification&);

    ns::Lock _lock;
    QVLinkedMap _lru KX_GUARDED_BY(_lock);
    std::shared_ptr<dispatch::Queue> _queue;

    QVAtomicProperty<std::optional<std::string>> name_;
    QVAtomicProperty<Callback> didReceiveMemoryWarningBlock_;
    QVAtomicProperty<Callback> didEnterBackgroundBlock_;

    std::atomic<bool> shouldRemoveAllObjectsOnMemoryWarning_{true};
    std::atomic<bool> shouldRemoveAllObjectsWhenEnteringBackground_{true};
    std::atomic<std::uint64_t> countLimit_{std::numeric_limits<std::uint64_t>::max()};
    std::atomic<std::uint64_t> costLimit_{std::numeric_limits<std::uint64_t>::max()};
    std::atomic<double> ageLimit_{std::numeric_limits<double>::max()};
    std::atomic<double> autoTrimInterval_{5.0};
};
