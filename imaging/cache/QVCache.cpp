/*
 * Combines a memory cache and a disk cache under one name: reads try memory first and copy disk
 * hits into memory, while writes and removals change memory at once and then the disk, in the
 * blocking or callback form the caller picks. The factory opens the disk cache first and only then
 * makes the memory cache, naming both after the folder's last path component. Callback forms
 * answer a memory hit on the global default queue and otherwise leave the answer to the disk
 * cache's queue.
 */
#include "imaging/cache/QVCache.h"

#include <cstdio>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Log.h"
#include "platform/storage/Sandbox.h"

namespace {

// Memory holds std::any; an entry of any other type reads as a miss (nil), the same as an absent
// key.
ns::Value fromMemory(QVMemoryCache& memory, const std::string& key) {
    std::any hit = memory.objectForKey(key);
    if (const auto* value = std::any_cast<ns::Value>(&hit)) return *value;
    return {};
}

}  // namespace

std::shared_ptr<QVCache> QVCache::init() {
    ns::Log("Use \"initWithName\" or \"initWithPath\" to create QVCache instance.");
    // An empty path makes initWithPath answer nullptr, so init always yields nullptr after
    // logging.
    return initWithPath("");
}

std::shared_ptr<QVCache> QVCache::initWithName(const std::string& name) {
    if (name.empty()) return nullptr;
    const auto caches = ns::SearchPathForDirectoriesInDomains(ns::CachesDirectory, ns::UserDomainMask, true);
    return initWithPath(caches.front() + "/" + name);
}

std::shared_ptr<QVCache> QVCache::initWithPath(const std::string& path) {
    if (path.empty()) return nullptr;
    auto disk = QVDiskCache::initWithPath(path);
    if (!disk) return nullptr;
    // Trailing slashes go before the last component is taken: "/caches/images/" gives "images". A
    // path without "/" makes rfind answer npos, npos + 1 wraps to 0 and the whole text is the
    // name; a lone "/" is kept and gives an empty name.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    std::shared_ptr<QVCache> cache(new QVCache);
    cache->name_ = trimmed.substr(trimmed.rfind('/') + 1);
    cache->memoryCache_ = QVMemoryCache::init();
    cache->memoryCache_->setName(cache->name_);
    cache->diskCache_ = disk;
    return cache;
}

bool QVCache::containsObjectForKey(const std::string& key) {
    return memoryCache_->containsObjectForKey(key) || diskCache_->containsObjectForKey(key);
}

void QVCache::containsObjectForKey(const std::string& key,
                                   std::function<void(const std::string&, bool)> block) {
    if (!block) return;
    if (memoryCache_->containsObjectForKey(key)) {
        // A memory hit is still answered asynchronously on the global default queue, so the
        // callback never runs inside this call.
        dispatch::Queue::global(dispatch::Priority::Default)->async([block, key] { block(key, true); });
        return;
    }
    diskCache_->containsObjectForKey(key, std::move(block));
}

ns::Value QVCache::objectForKey(const std::string& key) {
    ns::Value object = fromMemory(*memoryCache_, key);
    if (object) return object;
    object = diskCache_->objectForKey(key);
    if (object) memoryCache_->setObject(object, key, 0);
    return object;
}

void QVCache::objectForKey(const std::string& key,
                           std::function<void(const std::string&, const ns::Value&)> block) {
    if (!block) return;
    ns::Value object = fromMemory(*memoryCache_, key);
    if (object) {
        dispatch::Queue::global(dispatch::Priority::Default)->async([block, key, object] {
            block(key, object);
        });
        return;
    }
    // The callback captures the memory cache rather than this, so it still works after the QVCache
    // is released.
    auto memory = memoryCache_;
    diskCache_->objectForKey(key, [memory, block](const std::string& key, const ns::Value& object) {
        // A disk hit is copied into memory only when memory has no entry for the key by then, so a
        // value set while the disk read was queued is not overwritten.
        if (object && !memory->containsObjectForKey(key)) memory->setObject(object, key, 0);
        block(key, object);
    });
}

void QVCache::setObject(const ns::Value& object, const std::string& key) {
    // Memory changes before this returns; a nil object removes the key from memory and, through
    // the disk cache's setObject, from disk too.
    if (object)
        memoryCache_->setObject(object, key, 0);
    else
        memoryCache_->removeObjectForKey(key);
    diskCache_->setObject(object, key);
}

void QVCache::setObject(const ns::Value& object, const std::string& key, std::function<void()> block) {
    if (object)
        memoryCache_->setObject(object, key, 0);
    else
        memoryCache_->removeObjectForKey(key);
    diskCache_->setObject(object, key, std::move(block));
}

void QVCache::removeObjectForKey(const std::string& key) {
    memoryCache_->removeObjectForKey(key);
    diskCache_->removeObjectForKey(key);
}

void QVCache::removeObjectForKey(const std::string& key, std::function<void(const std::string&)> block) {
    memoryCache_->removeObjectForKey(key);
    diskCache_->removeObjectForKey(key, std::move(block));
}

void QVCache::removeAllObjects() {
    // Memory is cleared synchronously in every remove-all form; only the disk part waits for its
    // callbacks.
    memoryCache_->removeAllObjects();
    diskCache_->removeAllObjects();
}

void QVCache::removeAllObjectsWithBlock(std::function<void()> block) {
    memoryCache_->removeAllObjects();
    diskCache_->removeAllObjectsWithBlock(std::move(block));
}

void QVCache::removeAllObjectsWithProgressBlock(std::function<void(int, int)> progress,
                                                std::function<void(bool)> end) {
    memoryCache_->removeAllObjects();
    diskCache_->removeAllObjectsWithProgressBlock(std::move(progress), std::move(end));
}

std::string QVCache::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<QVCache: " + std::string(address) + "> (" + name_ + ")";
}
