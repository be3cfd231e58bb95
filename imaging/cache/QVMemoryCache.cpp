/*
 * Implements a thread-safe in-memory LRU cache. Every lookup, store and removal takes _lock and
 * works on the _lru linked map: a hit or a store moves the node to the head, and eviction takes
 * nodes from the tail. Removed values die where release or trimTail sends them, which is the main
 * queue, a low-priority queue or the caller's thread. Trims by count, cost or age run through
 * trimTail, which holds the lock for one node at a time. init subscribes to the memory-warning and
 * background notifications and starts a self-rescheduling background trim, so a cache must come
 * from init because the queued blocks rely on shared_from_this and weak_from_this.
 */
#include "imaging/cache/QVMemoryCache.h"

#include <unistd.h>

#include <utility>
#include <vector>

#include "imaging/cache/QVTrimChain.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/Thread.h"
#include "platform/text/Format.h"
#include "platform/ui/Application.h"

namespace {

// The media clock of the entries' times: the platform clock, so that tests drive ages by advancing it.
double cacheClockTime() {
    return ns::Clock::now();
}

// Hands the object to a block on the queue; its last reference goes away there.
template <class T>
void releaseOn(const std::shared_ptr<dispatch::Queue>& queue, T object) {
    // Moving the object into a shared_ptr lets a copyable block own it, and the reset inside the
    // block is its last use, so the object is destroyed when the block runs on that queue.
    auto holder = std::make_shared<T>(std::move(object));
    queue->async([holder]() mutable { holder.reset(); });
}

std::shared_ptr<dispatch::Queue> releaseQueue(bool onMainThread) {
    // Uses the main queue when main-thread release is wanted, else the low-priority global queue.
    return onMainThread ? dispatch::Queue::main() : dispatch::Queue::global(dispatch::Priority::Low);
}

}  // namespace

// The cache's own queue runs the cost trims queued by setObject and the periodic trims.
QVMemoryCache::QVMemoryCache() : _queue(dispatch::Queue::create("com.corvane.cache.memory")) {}

// The constructor is private because the observers and the trim chain need a shared_ptr.
// _trimRecursively calls shared_from_this, which throws if the object is not already owned by one.
std::shared_ptr<QVMemoryCache> QVMemoryCache::init() {
    std::shared_ptr<QVMemoryCache> cache(new QVMemoryCache());
    auto& center = ns::NotificationCenter::defaultCenter();
    center.addObserver(cache, &QVMemoryCache::_appDidReceiveMemoryWarningNotification,
                       ui::ApplicationDidReceiveMemoryWarningNotification);
    center.addObserver(cache, &QVMemoryCache::_appDidEnterBackgroundNotification,
                       ui::ApplicationDidEnterBackgroundNotification);
    cache->_trimRecursively();
    return cache;
}

// The observer is removed first, so notifications stop reaching a dying object. Any remaining
// entries still go through release, so with asynchronous release they can outlive the cache on
// another queue.
QVMemoryCache::~QVMemoryCache() {
    ns::NotificationCenter::defaultCenter().removeObserver(this);
    ns::Locker guard(_lock);
    release(_lru.removeAll());
}

template <class T>
void QVMemoryCache::release(T object) {
    // There are three outcomes. With asynchronous release the object goes to the main queue or the
    // low-priority queue, chosen by _releaseOnMainThread. With main-thread release alone, it goes
    // to the main queue when called off the main thread. Otherwise it is destroyed on return,
    // while the caller still holds _lock.
    const bool onMain = _lru._releaseOnMainThread;
    if (_lru._releaseAsynchronously) {
        releaseOn(releaseQueue(onMain), std::move(object));
    } else if (onMain && !ns::Thread::isMainThread()) {
        releaseOn(dispatch::Queue::main(), std::move(object));
    }
    // Otherwise `object` dies here, on the caller's thread.
}

// Only looks the key up. Unlike objectForKey it neither stamps the time nor moves the node, so
// asking does not protect an entry from trimming.
bool QVMemoryCache::containsObjectForKey(const std::string& key) {
    if (key.empty()) return false;
    ns::Locker guard(_lock);
    return _lru.find(key) != nullptr;
}

std::any QVMemoryCache::objectForKey(const std::string& key) {
    if (key.empty()) return {};
    ns::Locker guard(_lock);
    QVLinkedMapNode* node = _lru.find(key);
    if (!node) return {};
    // A hit stamps the time and moves the node to the head, so age and LRU trims reach it last.
    node->_time = cacheClockTime();
    _lru.bringNodeToHead(node);
    return node->_value;
}

void QVMemoryCache::setObject(std::any object, const std::string& key, std::uint64_t cost) {
    if (key.empty()) return;
    if (!object.has_value()) {
        removeObjectForKey(key);
        return;
    }
    ns::Locker guard(_lock);
    const double now = cacheClockTime();
    std::any previous;  // an old value dies after the lock's section, by the release rule
    // An existing key keeps its node and the count is unchanged, while the total cost swaps the
    // old cost for the new one. For example, a total of 100 with an entry of cost 30 stored again
    // at cost 50 becomes 120.
    if (QVLinkedMapNode* node = _lru.find(key)) {
        _lru._totalCost -= node->_cost;
        _lru._totalCost += cost;
        node->_cost = cost;
        node->_time = now;
        previous = std::exchange(node->_value, std::move(object));
        _lru.bringNodeToHead(node);
    } else {
        auto fresh = std::make_shared<QVLinkedMapNode>();
        fresh->_key = key;
        fresh->_value = std::move(object);
        fresh->_cost = cost;
        fresh->_time = now;
        _lru.insertNodeAtHead(std::move(fresh));
    }
    // An over-cost cache is trimmed later on _queue rather than here, so the store does not walk
    // the list. The weak pointer makes the block do nothing once the cache is gone.
    if (_lru._totalCost > costLimit_) {
        _queue->async([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->trimToCost(self->costLimit());
        });
    }
    // Removes the single least recently used node when this store pushes the count past the limit.
    // For example, with a limit of 10, an eleventh key evicts the oldest entry.
    if (_lru._totalCount > countLimit_) release(_lru.removeTailNode());
    // The replaced value also goes through release, so the release flags decide where it dies.
    if (previous.has_value()) release(std::move(previous));
}

void QVMemoryCache::removeObjectForKey(const std::string& key) {
    if (key.empty()) return;
    ns::Locker guard(_lock);
    if (QVLinkedMapNode* node = _lru.find(key)) release(_lru.removeNode(node));
}

void QVMemoryCache::removeAllObjects() {
    ns::Locker guard(_lock);
    release(_lru.removeAll());
}

template <class Over>
void QVMemoryCache::trimTail(Over over) {
    // Removed nodes collect here and all die together on one queue after the loop, whatever the
    // asynchronous flag says.
    std::vector<std::shared_ptr<QVLinkedMapNode>> holder;
    bool onMain = false;
    for (;;) {
        if (!_lock.try_lock()) {
            ::usleep(10 * 1000);  // let lookups and stores on other threads in between
            continue;
        }
        // The flag is re-read under the lock on each pass, so the last value seen picks the queue.
        onMain = _lru._releaseOnMainThread;
        // over() runs only while the lock is held and a tail exists, which the age test needs
        // because it reads _tail->_time.
        bool more = _lru._tail && over();
        if (more) holder.push_back(_lru.removeTailNode());
        _lock.unlock();
        if (!more) break;
    }
    if (!holder.empty()) releaseOn(releaseQueue(onMain), std::move(holder));
}

void QVMemoryCache::trimByLimit(Limit which, std::uint64_t limit) {
    // Reads whichever total was chosen and must be called under _lock.
    auto total = [this, which]() KX_REQUIRES(_lock) {
        return which == Limit::Count ? _lru._totalCount : _lru._totalCost;
    };
    {
        ns::Locker guard(_lock);
        // A limit of 0 empties the cache in one step instead of node by node.
        if (limit == 0) {
            release(_lru.removeAll());
            return;
        }
        if (total() <= limit) return;
    }
    // Removes tail nodes until the total fits. For example, a count limit of 3 with 5 entries
    // removes two nodes, rechecking after each one.
    trimTail([&]() KX_REQUIRES(_lock) { return total() > limit; });
}

void QVMemoryCache::trimToCount(std::uint64_t count) {
    // A zero count empties the cache directly.
    if (count == 0) {
        removeAllObjects();
        return;
    }
    trimByLimit(Limit::Count, count);
}

void QVMemoryCache::trimToCost(std::uint64_t cost) {
    trimByLimit(Limit::Cost, cost);
}

void QVMemoryCache::trimToAge(double age) {
    // now is read once, so every entry is aged against the same moment. Because stores and hits
    // move nodes to the head, the tail is the oldest entry and the trim stops at the first one
    // young enough.
    const double now = cacheClockTime();
    {
        ns::Locker guard(_lock);
        if (age <= 0) {
            release(_lru.removeAll());
            return;
        }
        // For example, with now at 1000 and age 60, a tail stamped at 950 is 50 s old and nothing
        // is trimmed, while one stamped at 900 starts the trim.
        if (!_lru._tail || now - _lru._tail->_time <= age) return;
    }
    trimTail([&]() KX_REQUIRES(_lock) { return now - _lru._tail->_time > age; });
}

std::uint64_t QVMemoryCache::totalCount() {
    ns::Locker guard(_lock);
    return _lru._totalCount;
}

std::uint64_t QVMemoryCache::totalCost() {
    ns::Locker guard(_lock);
    return _lru._totalCost;
}

std::string QVMemoryCache::description() const {
    // The name is shown only when one is set.
    auto current = name();
    const void* address = this;
    return current ? ns::format("<%@: %p> (%@)", "QVMemoryCache", address, *current)
                   : ns::format("<%@: %p>", "QVMemoryCache", address);
}

bool QVMemoryCache::releaseOnMainThread() {
    ns::Locker guard(_lock);
    return _lru._releaseOnMainThread;
}

void QVMemoryCache::setReleaseOnMainThread(bool on) {
    ns::Locker guard(_lock);
    _lru._releaseOnMainThread = on;
}

bool QVMemoryCache::releaseAsynchronously() {
    ns::Locker guard(_lock);
    return _lru._releaseAsynchronously;
}

void QVMemoryCache::setReleaseAsynchronously(bool on) {
    ns::Locker guard(_lock);
    _lru._releaseAsynchronously = on;
}

void QVMemoryCache::_trimRecursively() {
    // The chain calls _trimInBackground every autoTrimInterval for as long as a shared_ptr to the
    // cache exists.
    QVScheduleTrimChain(shared_from_this(), &QVMemoryCache::_trimInBackground);
}

void QVMemoryCache::_trimInBackground() {
    // Hops from the chain's low-priority queue onto the cache's queue, then applies cost, count
    // and age in that order. With the default maximum limits each check returns at once.
    _queue->async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->trimToCost(self->costLimit());
        self->trimToCount(self->countLimit());
        self->trimToAge(self->ageLimit());
    });
}

void QVMemoryCache::_appDidReceiveMemoryWarningNotification(const ns::Notification&) {
    // The callback, read atomically, runs before any purge, so it still sees the full cache.
    if (Callback block = didReceiveMemoryWarningBlock_.get()) block(*this);
    if (shouldRemoveAllObjectsOnMemoryWarning()) removeAllObjects();
}

void QVMemoryCache::_appDidEnterBackgroundNotification(const ns::Notification&) {
    // Follows the same order as the memory warning: callback first, then the optional purge.
    if (Callback block = didEnterBackgroundBlock_.get()) block(*this);
    if (shouldRemoveAllObjectsWhenEnteringBackground()) removeAllObjects();
}
