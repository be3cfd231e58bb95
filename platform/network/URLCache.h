// ns::URLCache and ns::CachedURLResponse: responses kept in memory and on disk (under the home's
// Library/Caches) by request URL, for the cache policies of URL loads. Subclasses may key entries
// their own way by overriding the request operations.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/network/URLRequest.h"
#include "platform/network/URLResponse.h"
#include "platform/runloop/Lock.h"

namespace ns {

enum class URLCacheStoragePolicy { Allowed = 0, AllowedInMemoryOnly = 1, NotAllowed = 2 };

class CachedURLResponse {
public:
    CachedURLResponse(std::shared_ptr<URLResponse> response, Data data, Dictionary userInfo = {},
                      URLCacheStoragePolicy storagePolicy = URLCacheStoragePolicy::Allowed)
        : response_(std::move(response)),
          data_(std::move(data)),
          userInfo_(std::move(userInfo)),
          policy_(storagePolicy) {}

    const std::shared_ptr<URLResponse>& response() const { return response_; }
    const Data& data() const { return data_; }
    const Dictionary& userInfo() const { return userInfo_; }
    URLCacheStoragePolicy storagePolicy() const { return policy_; }

private:
    std::shared_ptr<URLResponse> response_;
    Data data_;
    Dictionary userInfo_;
    URLCacheStoragePolicy policy_;
};

class URLCache {
public:
    // A disk path that is not absolute lies under Library/Caches; none keeps the cache in memory.
    URLCache(std::size_t memoryCapacity, std::size_t diskCapacity, std::optional<std::string> diskPath);
    virtual ~URLCache();
    URLCache(const URLCache&) = delete;
    URLCache& operator=(const URLCache&) = delete;

    // The cache loads use unless their session names another: 4 MiB in memory, 20 MiB on disk
    // in "nsurlcache", until replaced.
    static std::shared_ptr<URLCache> sharedURLCache();
    static void setSharedURLCache(std::shared_ptr<URLCache> cache);

    virtual std::shared_ptr<CachedURLResponse> cachedResponseForRequest(const URLRequest& request);
    virtual void storeCachedResponse(const std::shared_ptr<CachedURLResponse>& cachedResponse,
                                     const URLRequest& request);
    virtual void removeCachedResponseForRequest(const URLRequest& request);
    virtual void removeAllCachedResponses();

    std::size_t memoryCapacity() const;
    void setMemoryCapacity(std::size_t bytes);
    std::size_t diskCapacity() const;
    void setDiskCapacity(std::size_t bytes);
    std::size_t currentMemoryUsage() const;
    std::size_t currentDiskUsage() const;
    const std::optional<std::string>& diskPath() const { return diskPath_; }

    // The key of a request's entry: its absolute URL (fragment included).
    static std::optional<std::string> keyForRequest(const URLRequest& request);

protected:
    // Entry operations by key, for subclasses that key requests their own way.
    std::shared_ptr<CachedURLResponse> cachedResponseForKey(const std::string& key);
    void storeCachedResponseForKey(const std::shared_ptr<CachedURLResponse>& cachedResponse,
                                   const std::string& key);
    void removeCachedResponseForKey(const std::string& key);

private:
    struct MemoryEntry {
        std::shared_ptr<CachedURLResponse> response;
        std::size_t size;
        std::list<std::string>::iterator lru;
    };
    std::string directory() const;  // empty when memory only
    std::string fileFor(const std::string& key) const;
    void trimMemoryLocked() KX_REQUIRES(lock_);
    std::vector<std::string> trimDiskLocked() KX_REQUIRES(lock_);  // the files to remove, after unlocking
    void loadDiskIndexLocked() KX_REQUIRES(lock_);
    std::shared_ptr<CachedURLResponse> readDiskLocked(const std::string& key) KX_REQUIRES(lock_);
    // On the disk writer, without the lock held for the I/O.
    void writeDisk(const std::shared_ptr<CachedURLResponse>& response, const std::string& key,
                   const std::string& dir, const std::string& file, const std::string& header,
                   std::size_t hash) KX_EXCLUDES(lock_);

    mutable Lock lock_;
    std::size_t memoryCapacity_ KX_GUARDED_BY(lock_), diskCapacity_ KX_GUARDED_BY(lock_);
    std::optional<std::string> diskPath_;
    std::map<std::string, MemoryEntry> memory_ KX_GUARDED_BY(lock_);
    std::list<std::string> memoryLRU_ KX_GUARDED_BY(lock_);  // most recent first
    std::size_t memoryUsage_ KX_GUARDED_BY(lock_) = 0;
    bool diskIndexLoaded_ KX_GUARDED_BY(lock_) = false;
    struct DiskEntry {
        std::size_t size;
        double lastUse;
        std::size_t hash;  // of what this cache wrote; 0 for files found on disk
    };
    std::map<std::string, DiskEntry> diskIndex_ KX_GUARDED_BY(lock_);  // by file
    // Answers stored but not yet on disk, served from here meanwhile.
    std::map<std::string, std::shared_ptr<CachedURLResponse>> pending_ KX_GUARDED_BY(lock_);
    std::size_t diskUsage_ KX_GUARDED_BY(lock_) = 0;
};

}  // namespace ns
