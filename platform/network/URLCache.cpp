/*
 * Caches responses by key in two tiers: an LRU map in memory and one file per key on disk, each
 * file a one-line JSON header followed by the body. A store goes to memory at once and to disk
 * through a single background writer that runs queued jobs in order; until a write lands, the
 * answer sits in pending_ and lookups serve it from there. The disk index is read from the folder
 * once, on first need, and then kept in step by writes, reads, removals and trims under the
 * cache's lock, with trimmed files deleted after unlocking. Lookups try memory, then pending_,
 * then disk.
 */
#include "platform/network/URLCache.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>

#include "platform/base/NoDestructor.h"
#include "platform/crypto/Digest.h"
#include "platform/runloop/WorkerPool.h"
#include "platform/storage/Sandbox.h"

namespace ns {

namespace fs = std::filesystem;

namespace {

// Guards sharedSlot for sharedURLCache and setSharedURLCache.
Lock& sharedLock() {
    static kx::NoDestructor<Lock> lock;
    return *lock;
}
std::shared_ptr<URLCache>& sharedSlot() {
    static kx::NoDestructor<std::shared_ptr<URLCache>> slot;
    return *slot;
}

// Disk writes of every cache, one at a time and in order, off the threads that store responses.
// Lock order: a cache posts with its own lock held, so the writer's lock comes after a cache's; jobs
// run with the writer's lock released and may take a cache's.
class DiskWriter {
public:
    // Queues the job and starts a drain on the worker pool only when none is running, so at most
    // one drain runs and jobs execute in posting order. Example: posting A then B submits one
    // drain, which runs A and then B.
    void post(std::function<void()> job) KX_EXCLUDES(lock_) {
        Locker locker(lock_);
        jobs_.push_back(std::move(job));
        if (running_) return;
        running_ = true;
        ns::WorkerPool::submit(ns::WorkerPool::Priority::Background, [this] { drain(); });
    }
    // Until every write posted so far is on disk.
    void wait() KX_EXCLUDES(lock_) {
        // Waits on idle_ until running_ drops, which happens only once the queue is empty,
        // including jobs posted after the wait began.
        Locker locker(lock_);
        while (running_) idle_.wait(locker);
    }

private:
    void drain() KX_EXCLUDES(lock_) {
        Locker locker(lock_);
        while (!jobs_.empty()) {
            // The lock is released while a job runs so the job may take a cache's lock and other
            // threads may keep posting; the loop re-checks the queue after each job.
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            locker.unlock();
            job();
            locker.lock();
        }
        // Cleared under the lock in the same step that finds the queue empty, so a racing post
        // sees either running_ set and leaves its job to this loop, or cleared and starts a new
        // drain.
        running_ = false;
        locker.unlock();
        idle_.notify_all();
    }
    Lock lock_;
    std::condition_variable_any idle_;
    std::deque<std::function<void()>> jobs_ KX_GUARDED_BY(lock_);
    bool running_ KX_GUARDED_BY(lock_) = false;
};

DiskWriter& diskWriter() {
    static kx::NoDestructor<DiskWriter> writer;  // writes may still run while the process exits
    return *writer;
}

// Errors are ignored, so a missing file is simply skipped.
void removeFiles(const std::vector<std::string>& paths) {
    std::error_code ec;
    for (const auto& path : paths) fs::remove(path, ec);
}

// Tells a stored entry's content apart from another's without keeping a copy of it.
std::size_t contentHash(const std::string& header, const Data& body) {
    // Folds the header's hash and the body's hash into one value, which is compared against
    // DiskEntry::hash.
    std::size_t h = std::hash<std::string>()(header);
    std::size_t b = std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    return h ^ (b + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

// Wall-clock seconds since the epoch, the unit of DiskEntry::lastUse for entries this cache writes
// or reads.
double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Builds the one-line header for a disk entry: key, URL (empty when none), policy, and either
// status, version and header pairs for HTTP responses or MIME type, encoding and expected length
// otherwise; responseFrom reads the same fields back.
nlohmann::json describe(const URLResponse& response, URLCacheStoragePolicy policy, const std::string& key) {
    nlohmann::json j;
    j["key"] = key;
    j["url"] = response.URL() ? response.URL()->absoluteString() : "";
    j["policy"] = static_cast<int>(policy);
    if (const auto* http = dynamic_cast<const HTTPURLResponse*>(&response)) {
        j["status"] = http->statusCode();
        j["version"] = http->HTTPVersion();
        nlohmann::json headers = nlohmann::json::array();
        // Pairs keep order and repeated names, which a JSON object would not.
        for (const auto& [n, v] : http->allHeaderFields()) headers.push_back({n, v});
        j["headers"] = headers;
    } else {
        if (response.MIMEType()) j["mime"] = *response.MIMEType();
        if (response.textEncodingName()) j["encoding"] = *response.textEncodingName();
        j["expected"] = response.expectedContentLength();
    }
    return j;
}

// An integer field of a stored entry within [low, high]: its default when absent, nothing when it is
// something else.
std::optional<long long> storedInteger(const nlohmann::json& j, const char* key, long long low,
                                       long long high, std::optional<long long> absent) {
    // Example: status 404 gives 404; status 700, or "404" stored as a string, gives nothing; a
    // missing key gives absent.
    auto it = j.find(key);
    if (it == j.end()) return absent;
    if (!it->is_number_integer()) return std::nullopt;
    // An unsigned value above the signed maximum is refused here, before get<long long> would turn
    // it into a different number.
    if (it->is_number_unsigned() && it->get<unsigned long long>() > std::numeric_limits<long long>::max())
        return std::nullopt;
    auto value = it->get<long long>();
    if (value < low || value > high) return std::nullopt;
    return value;
}

// The response an entry describes; nothing when it lacks a part a response needs (a URL for an HTTP
// answer, a status from 100 to 599, its header fields) or a part is out of range.
std::shared_ptr<URLResponse> responseFrom(const nlohmann::json& j) {
    // readDiskLocked catches what this and the other at calls throw; a string that does not parse
    // leaves url empty instead.
    auto url = URL::URLWithString(j.at("url").get<std::string>());  // throws when there is none
    if (j.contains("status")) {
        auto status = storedInteger(j, "status", 100, 599, std::nullopt);
        // An HTTP entry needs both a parsed URL and an in-range status, while a plain response
        // below may have no URL.
        if (!url || !status) return nullptr;
        HTTPHeaderFields headers;
        for (const auto& h : j.at("headers"))
            headers.add(h.at(0).get<std::string>(), h.at(1).get<std::string>());
        // A missing version falls back to HTTP/1.1.
        return std::make_shared<HTTPURLResponse>(*url, *status, j.value("version", "HTTP/1.1"),
                                                 std::move(headers));
    }
    // The expected length ranges from -1 upward and is -1 when absent.
    auto expected = storedInteger(j, "expected", -1, std::numeric_limits<long long>::max(), -1);
    if (!expected) return nullptr;
    std::optional<std::string> mime, encoding;
    if (j.contains("mime")) mime = j.at("mime").get<std::string>();
    if (j.contains("encoding")) encoding = j.at("encoding").get<std::string>();
    return std::make_shared<URLResponse>(url, mime, *expected, encoding);
}

}  // namespace

URLCache::URLCache(std::size_t memoryCapacity, std::size_t diskCapacity, std::optional<std::string> diskPath)
    : memoryCapacity_(memoryCapacity), diskCapacity_(diskCapacity), diskPath_(std::move(diskPath)) {
    // A cache opened on a folder sees what earlier caches stored there.
    diskWriter().wait();
}

URLCache::~URLCache() {
    // Pending writes refer to this cache.
    diskWriter().wait();
}

std::shared_ptr<URLCache> URLCache::sharedURLCache() {
    Locker locker(sharedLock());
    auto& slot = sharedSlot();
    // Created lazily on first use under sharedLock, so racing callers get the same instance; the
    // relative path puts its files under the caches directory.
    if (!slot) slot = std::make_shared<URLCache>(4 * 1024 * 1024, 20 * 1024 * 1024, "nsurlcache");
    return slot;
}

void URLCache::setSharedURLCache(std::shared_ptr<URLCache> cache) {
    Locker locker(sharedLock());
    // Passing null drops the shared cache, and the next sharedURLCache call builds a fresh default
    // one.
    sharedSlot() = std::move(cache);
}

std::optional<std::string> URLCache::keyForRequest(const URLRequest& request) {
    // A request without a URL has no key, and each request operation then does nothing.
    if (!request.URL()) return std::nullopt;
    return request.URL()->absoluteString();
}

std::shared_ptr<CachedURLResponse> URLCache::cachedResponseForRequest(const URLRequest& request) {
    auto key = keyForRequest(request);
    if (!key) return nullptr;
    auto cached = cachedResponseForKey(*key);
    // An entry answers only the request it is filed under: one naming no URL or another URL goes.
    if (cached && (!cached->response()->URL() || cached->response()->URL()->absoluteString() != *key)) {
        // Example: a response whose URL is A, found under key B, is removed from every tier on its
        // first lookup.
        removeCachedResponseForKey(*key);
        return nullptr;
    }
    return cached;
}

void URLCache::storeCachedResponse(const std::shared_ptr<CachedURLResponse>& cachedResponse,
                                   const URLRequest& request) {
    if (auto key = keyForRequest(request)) storeCachedResponseForKey(cachedResponse, *key);
}

void URLCache::removeCachedResponseForRequest(const URLRequest& request) {
    if (auto key = keyForRequest(request)) removeCachedResponseForKey(*key);
}

void URLCache::removeAllCachedResponses() {
    // Waits out queued writes first so none lands in the folder after it is removed; the index is
    // then emptied but stays marked loaded, matching the now-empty folder.
    diskWriter().wait();
    Locker locker(lock_);
    pending_.clear();
    memory_.clear();
    memoryLRU_.clear();
    memoryUsage_ = 0;
    if (std::string dir = directory(); !dir.empty()) {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    diskIndex_.clear();
    diskUsage_ = 0;
}

std::size_t URLCache::memoryCapacity() const {
    Locker locker(lock_);
    return memoryCapacity_;
}
void URLCache::setMemoryCapacity(std::size_t bytes) {
    Locker locker(lock_);
    memoryCapacity_ = bytes;
    // Lowering the capacity evicts least recently used entries at once.
    trimMemoryLocked();
}
std::size_t URLCache::diskCapacity() const {
    Locker locker(lock_);
    return diskCapacity_;
}
void URLCache::setDiskCapacity(std::size_t bytes) {
    std::vector<std::string> trimmed;
    {
        Locker locker(lock_);
        diskCapacity_ = bytes;
        // The index is loaded first so files from earlier runs count toward the trim; the files
        // themselves are deleted after the lock is released.
        loadDiskIndexLocked();
        trimmed = trimDiskLocked();
    }
    removeFiles(trimmed);
}
std::size_t URLCache::currentMemoryUsage() const {
    Locker locker(lock_);
    return memoryUsage_;
}
std::size_t URLCache::currentDiskUsage() const {
    // Waits for queued writes so they are counted, and loads the index on first call; the
    // const_cast is needed because loading changes the index.
    diskWriter().wait();
    Locker locker(lock_);
    const_cast<URLCache*>(this)->loadDiskIndexLocked();
    return diskUsage_;
}

std::string URLCache::directory() const {
    // Empty means memory only: no path, an empty path, or no caches directory. Example: nsurlcache
    // becomes the first caches directory plus /nsurlcache, while /tmp/c is used as it is.
    if (!diskPath_ || diskPath_->empty()) return {};
    if (diskPath_->front() == '/') return *diskPath_;
    auto caches = SearchPathForDirectoriesInDomains(CachesDirectory, UserDomainMask, true);
    if (caches.empty()) return {};
    return caches.front() + "/" + *diskPath_;
}

std::string URLCache::fileFor(const std::string& key) const {
    // A digest of the key, so any URL yields a file name of fixed length; readDiskLocked still
    // compares the key stored in the file.
    return cc::sha256Hex(key);
}

std::shared_ptr<CachedURLResponse> URLCache::cachedResponseForKey(const std::string& key) {
    Locker locker(lock_);
    if (auto it = memory_.find(key); it != memory_.end()) {
        // A memory hit moves to the front of the LRU list in constant time.
        memoryLRU_.splice(memoryLRU_.begin(), memoryLRU_, it->second.lru);
        return it->second.response;
    }
    // pending_ answers before disk, which may still hold an older version of the entry.
    if (auto it = pending_.find(key); it != pending_.end()) return it->second;
    return readDiskLocked(key);
}

void URLCache::storeCachedResponseForKey(const std::shared_ptr<CachedURLResponse>& cachedResponse,
                                         const std::string& key) {
    if (!cachedResponse || !cachedResponse->response()) return;
    if (cachedResponse->storagePolicy() == URLCacheStoragePolicy::NotAllowed) return;
    // Counts 512 bytes beyond the body for the response itself, in both tiers.
    std::size_t size = cachedResponse->data().size() + 512;
    std::string dir = directory();
    // Entries stored AllowedInMemoryOnly, and caches without a folder, skip the disk tier.
    bool toDisk = !dir.empty() && cachedResponse->storagePolicy() == URLCacheStoragePolicy::Allowed;
    std::string header;
    std::size_t hash = 0;
    // Header and hash are built before the lock is taken, keeping the JSON work outside it.
    if (toDisk) {
        header = describe(*cachedResponse->response(), cachedResponse->storagePolicy(), key).dump();
        hash = contentHash(header, cachedResponse->data());
    }
    Locker locker(lock_);
    // Any old memory entry goes first, even when the new one turns out too large to keep in
    // memory.
    if (auto it = memory_.find(key); it != memory_.end()) {
        memoryUsage_ -= it->second.size;
        memoryLRU_.erase(it->second.lru);
        memory_.erase(it);
    }
    // The platform keeps no entry larger than a twentieth of a tier.
    if (size <= memoryCapacity_ / 20) {
        memoryLRU_.push_front(key);
        memory_[key] = {cachedResponse, size, memoryLRU_.begin()};
        memoryUsage_ += size;
        trimMemoryLocked();
    }
    // Same rule on disk: with 20 MiB the limit is 1048576 bytes including the 512, so bodies of up
    // to 1048064 bytes are written.
    if (!toDisk || size > diskCapacity_ / 20) return;
    loadDiskIndexLocked();
    std::string file = fileFor(key);
    // Skips the write when the file holds content with the same hash and no newer write is queued;
    // files indexed from the folder carry hash 0 and so match only a hash of 0.
    if (auto it = diskIndex_.find(file);
        it != diskIndex_.end() && it->second.hash == hash && !pending_.contains(key)) {
        it->second.lastUse = nowSeconds();  // the same answer is on disk already
        return;
    }
    // Replacing the pending answer makes any earlier queued write for this key find itself
    // replaced and skip.
    pending_[key] = cachedResponse;
    // The job captures this; the destructor's wait keeps the cache alive until the job has run.
    diskWriter().post([this, cachedResponse, key, dir, file, header = std::move(header), hash] {
        writeDisk(cachedResponse, key, dir, file, header, hash);
    });
}

void URLCache::removeCachedResponseForKey(const std::string& key) {
    // Waits first so that no queued write recreates the file after it is deleted.
    diskWriter().wait();
    std::string dir = directory();
    std::string file = fileFor(key);
    {
        Locker locker(lock_);
        pending_.erase(key);
        if (auto it = memory_.find(key); it != memory_.end()) {
            memoryUsage_ -= it->second.size;
            memoryLRU_.erase(it->second.lru);
            memory_.erase(it);
        }
        // Memory-only caches stop here, and leaving the block releases the lock.
        if (dir.empty()) return;
        loadDiskIndexLocked();
        if (auto it = diskIndex_.find(file); it != diskIndex_.end()) {
            diskUsage_ -= it->second.size;
            diskIndex_.erase(it);
        }
    }
    removeFiles({dir + "/" + file});
}

void URLCache::trimMemoryLocked() {
    // Evicts from the back, the least recently used, until usage fits or nothing is left; with
    // capacity 0 every entry goes.
    while (memoryUsage_ > memoryCapacity_ && !memoryLRU_.empty()) {
        auto it = memory_.find(memoryLRU_.back());
        memoryUsage_ -= it->second.size;
        memory_.erase(it);
        memoryLRU_.pop_back();
    }
}

void URLCache::loadDiskIndexLocked() {
    // Runs once per cache; from then on only this cache updates the index, so files another cache
    // later writes into the same folder are not seen.
    if (diskIndexLoaded_) return;
    diskIndexLoaded_ = true;
    std::string dir = directory();
    if (dir.empty()) return;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        auto size = static_cast<std::size_t>(entry.file_size(ec));
        // Files found on disk take their modification time as last use and hash 0.
        auto time = std::chrono::duration<double>(entry.last_write_time(ec).time_since_epoch()).count();
        diskIndex_[entry.path().filename().string()] = {size, time, 0};
        diskUsage_ += size;
    }
}

std::vector<std::string> URLCache::trimDiskLocked() {
    std::string dir = directory();
    std::vector<std::string> removed;
    // Each round scans for the smallest lastUse, ties going to the first file name in map order,
    // and drops it from the index only; the caller deletes the returned paths after unlocking.
    while (diskUsage_ > diskCapacity_ && !diskIndex_.empty()) {
        auto oldest = diskIndex_.begin();
        for (auto it = diskIndex_.begin(); it != diskIndex_.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse) oldest = it;
        removed.push_back(dir + "/" + oldest->first);
        diskUsage_ -= oldest->second.size;
        diskIndex_.erase(oldest);
    }
    return removed;
}

std::shared_ptr<CachedURLResponse> URLCache::readDiskLocked(const std::string& key) {
    std::string dir = directory();
    if (dir.empty()) return nullptr;
    loadDiskIndexLocked();
    std::string file = fileFor(key);
    auto indexed = diskIndex_.find(file);
    if (indexed == diskIndex_.end()) return nullptr;
    const std::string path = dir + "/" + file;
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::string header;
    std::getline(in, header);
    // Parsing without exceptions yields a discarded value for a damaged header, which then fails
    // is_object below.
    auto j = nlohmann::json::parse(header, nullptr, false);
    std::shared_ptr<URLResponse> response;
    std::optional<long long> policy;
    // A damaged or foreign file is a miss, not a failure of the load that looked it up, and goes.
    try {
        // The key stored in the header must equal the one asked for, or the file counts as
        // foreign.
        if (j.is_object() && j.value("key", "") == key) {
            response = responseFrom(j);
            policy =
                storedInteger(j, "policy", 0, static_cast<long long>(URLCacheStoragePolicy::NotAllowed), 0);
        }
    } catch (const nlohmann::json::exception&) {
        response.reset();
    }
    // A bad entry leaves the index and its file is deleted at once, under the lock, unlike trimmed
    // files.
    if (!response || !policy) {
        diskUsage_ -= indexed->second.size;
        diskIndex_.erase(indexed);
        std::error_code ec;
        fs::remove(path, ec);
        return nullptr;
    }
    // The body is everything after the header line; userInfo is not stored, so disk hits carry an
    // empty dictionary.
    Data body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    indexed->second.lastUse = nowSeconds();
    return std::make_shared<CachedURLResponse>(response, std::move(body), Dictionary{},
                                               static_cast<URLCacheStoragePolicy>(*policy));
}

void URLCache::writeDisk(const std::shared_ptr<CachedURLResponse>& response, const std::string& key,
                         const std::string& dir, const std::string& file, const std::string& header,
                         std::size_t hash) {
    {
        Locker locker(lock_);
        // Skipped when the key was stored again or removed since the job was queued, judged by
        // pointer identity.
        if (auto it = pending_.find(key); it == pending_.end() || it->second != response) return;  // replaced
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Written to a hidden temporary file and then renamed, so the entry's file is replaced whole.
    std::string tmp = dir + "/." + file + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << header << '\n';
        out.write(reinterpret_cast<const char*>(response->data().data()),
                  static_cast<std::streamsize>(response->data().size()));
        // A failed write drops the pending answer only if it is still this one, leaving later
        // stores alone.
        if (!out.flush()) {
            fs::remove(tmp, ec);
            Locker locker(lock_);
            if (auto it = pending_.find(key); it != pending_.end() && it->second == response)
                pending_.erase(it);
            return;
        }
    }
    fs::rename(tmp, dir + "/" + file, ec);
    // Matches the file layout: header, newline, body.
    std::size_t size = header.size() + 1 + response->data().size();
    std::vector<std::string> trimmed;
    {
        Locker locker(lock_);
        if (auto it = pending_.find(key); it != pending_.end() && it->second == response) pending_.erase(it);
        // pending_ is cleared even when the rename failed, so lookups fall back to disk.
        if (ec) return;
        // Replacing a file subtracts its old size so diskUsage_ counts each file once.
        if (auto it = diskIndex_.find(file); it != diskIndex_.end()) diskUsage_ -= it->second.size;
        diskIndex_[file] = {size, nowSeconds(), hash};
        diskUsage_ += size;
        trimmed = trimDiskLocked();
    }
    removeFiles(trimmed);
}

}  // namespace ns
