// QVCache: a named object cache pairing a memory cache with a disk cache: memory first, disk second,
// with objects found on disk copied into memory.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "imaging/cache/QVDiskCache.h"
#include "imaging/cache/QVMemoryCache.h"

class QVCache : public std::enable_shared_from_this<QVCache> {
public:
    // Logs that a name or path is needed and answers nil.
    static std::shared_ptr<QVCache> init();
    // In the user's caches folder; nil for an empty name.
    static std::shared_ptr<QVCache> initWithName(const std::string& name);
    // nil for an empty path or when the disk cache cannot be opened.
    static std::shared_ptr<QVCache> initWithPath(const std::string& path);
    static std::shared_ptr<QVCache> cacheWithName(const std::string& name) { return initWithName(name); }
    static std::shared_ptr<QVCache> cacheWithPath(const std::string& path) { return initWithPath(path); }

    const std::string& name() const { return name_; }
    const std::shared_ptr<QVMemoryCache>& memoryCache() const { return memoryCache_; }
    const std::shared_ptr<QVDiskCache>& diskCache() const { return diskCache_; }

    bool containsObjectForKey(const std::string& key);
    void containsObjectForKey(const std::string& key, std::function<void(const std::string&, bool)> block);
    ns::Value objectForKey(const std::string& key);
    void objectForKey(const std::string& key,
                      std::function<void(const std::string&, const ns::Value&)> block);
    void setObject(const ns::Value& object, const std::string& key);
    void setObject(const ns::Value& object, const std::string& key, std::function<void()> block);
    void removeObjectForKey(const std::string& key);
    void removeObjectForKey(const std::string& key, std::function<void(const std::string&)> block);
    void removeAllObjects();
    void removeAllObjectsWithBlock(std::function<void()> block);
    void removeAllObjectsWithProgressBlock(std::function<void(int removedCount, int totalCount)> progress,
                                           std::function<void(bool error)> end);
    std::string description() const;

private:
    QVCache() = default;
    std::string name_;
    std::shared_ptr<QVMemoryCache> memoryCache_;
    std::shared_ptr<QVDiskCache> diskCache_;
};
