#include "platform/network/URLCache.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/crypto/Digest.h"
#include "platform/storage/Sandbox.h"

namespace ns {

namespace fs = std::filesystem;

namespace {

std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<URLCache>& sharedSlot() {
    static auto* slot = new std::shared_ptr<URLCache>();
    return *slot;
}

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

nlohmann::json describe(const URLResponse& response, URLCacheStoragePolicy policy, const std::string& key) {
    nlohmann::json j;
    j["key"] = key;
    j["url"] = response.URL() ? response.URL()->absoluteString() : "";
    j["policy"] = static_cast<int>(policy);
    if (const auto* http = dynamic_cast<const HTTPURLResponse*>(&response)) {
        j["status"] = http->statusCode();
        j["version"] = http->HTTPVersion();
        nlohmann::json headers = nlohmann::json::array();
        for (const auto& [n, v] : http->allHeaderFields()) headers.push_back({n, v});
        j["headers"] = headers;
    } else {
        if (response.MIMEType()) j["mime"] = *response.MIMEType();
        if (response.textEncodingName()) j["encoding"] = *response.textEncodingName();
        j["expected"] = response.expectedContentLength();
    }
    return j;
}

std::shared_ptr<URLResponse> responseFrom(const nlohmann::json& j) {
    auto url = URL::URLWithString(j.value("url", ""));
    if (j.contains("status")) {
        if (!url) return nullptr;
        HTTPHeaderFields headers;
        for (const auto& h : j["headers"]) headers.add(h[0].get<std::string>(), h[1].get<std::string>());
        return std::make_shared<HTTPURLResponse>(*url, j["status"].get<long>(),
                                                 j.value("version", "HTTP/1.1"), std::move(headers));
    }
    std::optional<std::string> mime, encoding;
    if (j.contains("mime")) mime = j["mime"].get<std::string>();
    if (j.contains("encoding")) encoding = j["encoding"].get<std::string>();
    return std::make_shared<URLResponse>(url, mime, j.value("expected", -1LL), encoding);
}

}  // namespace

URLCache::URLCache(std::size_t memoryCapacity, std::size_t diskCapacity, std::optional<std::string> diskPath)
    : memoryCapacity_(memoryCapacity), diskCapacity_(diskCapacity), diskPath_(std::move(diskPath)) {}

std::shared_ptr<URLCache> URLCache::sharedURLCache() {
    std::lock_guard lock(sharedMutex());
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_shared<URLCache>(4 * 1024 * 1024, 20 * 1024 * 1024, "nsurlcache");
    return slot;
}

void URLCache::setSharedURLCache(std::shared_ptr<URLCache> cache) {
    std::lock_guard lock(sharedMutex());
    sharedSlot() = std::move(cache);
}

std::optional<std::string> URLCache::keyForRequest(const URLRequest& request) {
    if (!request.URL()) return std::nullopt;
    return request.URL()->absoluteString();
}

std::shared_ptr<CachedURLResponse> URLCache::cachedResponseForRequest(const URLRequest& request) {
    auto key = keyForRequest(request);
    return key ? cachedResponseForKey(*key) : nullptr;
}

void URLCache::storeCachedResponse(const std::shared_ptr<CachedURLResponse>& cachedResponse,
                                   const URLRequest& request) {
    if (auto key = keyForRequest(request)) storeCachedResponseForKey(cachedResponse, *key);
}

void URLCache::removeCachedResponseForRequest(const URLRequest& request) {
    if (auto key = keyForRequest(request)) removeCachedResponseForKey(*key);
}

void URLCache::removeAllCachedResponses() {
    std::lock_guard lock(mutex_);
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
    std::lock_guard lock(mutex_);
    return memoryCapacity_;
}
void URLCache::setMemoryCapacity(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    memoryCapacity_ = bytes;
    trimMemoryLocked();
}
std::size_t URLCache::diskCapacity() const {
    std::lock_guard lock(mutex_);
    return diskCapacity_;
}
void URLCache::setDiskCapacity(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    diskCapacity_ = bytes;
    loadDiskIndexLocked();
    trimDiskLocked();
}
std::size_t URLCache::currentMemoryUsage() const {
    std::lock_guard lock(mutex_);
    return memoryUsage_;
}
std::size_t URLCache::currentDiskUsage() const {
    std::lock_guard lock(mutex_);
    const_cast<URLCache*>(this)->loadDiskIndexLocked();
    return diskUsage_;
}

std::string URLCache::directory() const {
    if (!diskPath_ || diskPath_->empty()) return {};
    if (diskPath_->front() == '/') return *diskPath_;
    auto caches = SearchPathForDirectoriesInDomains(CachesDirectory, UserDomainMask, true);
    if (caches.empty()) return {};
    return caches.front() + "/" + *diskPath_;
}

std::string URLCache::fileFor(const std::string& key) const {
    return cc::sha256Hex(key);
}

std::shared_ptr<CachedURLResponse> URLCache::cachedResponseForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (auto it = memory_.find(key); it != memory_.end()) {
        memoryLRU_.splice(memoryLRU_.begin(), memoryLRU_, it->second.lru);
        return it->second.response;
    }
    return readDiskLocked(key);
}

void URLCache::storeCachedResponseForKey(const std::shared_ptr<CachedURLResponse>& cachedResponse,
                                         const std::string& key) {
    if (!cachedResponse || !cachedResponse->response()) return;
    if (cachedResponse->storagePolicy() == URLCacheStoragePolicy::NotAllowed) return;
    std::lock_guard lock(mutex_);
    std::size_t size = cachedResponse->data().size() + 512;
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
    if (cachedResponse->storagePolicy() == URLCacheStoragePolicy::Allowed && size <= diskCapacity_ / 20)
        writeDiskLocked(cachedResponse, key);
}

void URLCache::removeCachedResponseForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (auto it = memory_.find(key); it != memory_.end()) {
        memoryUsage_ -= it->second.size;
        memoryLRU_.erase(it->second.lru);
        memory_.erase(it);
    }
    std::string dir = directory();
    if (dir.empty()) return;
    loadDiskIndexLocked();
    std::string file = fileFor(key);
    if (auto it = diskIndex_.find(file); it != diskIndex_.end()) {
        diskUsage_ -= it->second.first;
        diskIndex_.erase(it);
    }
    std::error_code ec;
    fs::remove(dir + "/" + file, ec);
}

void URLCache::trimMemoryLocked() {
    while (memoryUsage_ > memoryCapacity_ && !memoryLRU_.empty()) {
        auto it = memory_.find(memoryLRU_.back());
        memoryUsage_ -= it->second.size;
        memory_.erase(it);
        memoryLRU_.pop_back();
    }
}

void URLCache::loadDiskIndexLocked() {
    if (diskIndexLoaded_) return;
    diskIndexLoaded_ = true;
    std::string dir = directory();
    if (dir.empty()) return;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        auto size = static_cast<std::size_t>(entry.file_size(ec));
        auto time = std::chrono::duration<double>(entry.last_write_time(ec).time_since_epoch()).count();
        diskIndex_[entry.path().filename().string()] = {size, time};
        diskUsage_ += size;
    }
}

void URLCache::trimDiskLocked() {
    std::string dir = directory();
    while (diskUsage_ > diskCapacity_ && !diskIndex_.empty()) {
        auto oldest = diskIndex_.begin();
        for (auto it = diskIndex_.begin(); it != diskIndex_.end(); ++it)
            if (it->second.second < oldest->second.second) oldest = it;
        std::error_code ec;
        fs::remove(dir + "/" + oldest->first, ec);
        diskUsage_ -= oldest->second.first;
        diskIndex_.erase(oldest);
    }
}

std::shared_ptr<CachedURLResponse> URLCache::readDiskLocked(const std::string& key) {
    std::string dir = directory();
    if (dir.empty()) return nullptr;
    loadDiskIndexLocked();
    std::string file = fileFor(key);
    auto indexed = diskIndex_.find(file);
    if (indexed == diskIndex_.end()) return nullptr;
    std::ifstream in(dir + "/" + file, std::ios::binary);
    std::string header;
    if (!in || !std::getline(in, header)) return nullptr;
    auto j = nlohmann::json::parse(header, nullptr, false);
    if (j.is_discarded() || j.value("key", "") != key) return nullptr;
    auto response = responseFrom(j);
    if (!response) return nullptr;
    Data body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    indexed->second.second = nowSeconds();
    return std::make_shared<CachedURLResponse>(response, std::move(body), Dictionary{},
                                               static_cast<URLCacheStoragePolicy>(j.value("policy", 0)));
}

void URLCache::writeDiskLocked(const std::shared_ptr<CachedURLResponse>& response, const std::string& key) {
    std::string dir = directory();
    if (dir.empty()) return;
    loadDiskIndexLocked();
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::string file = fileFor(key);
    std::string tmp = dir + "/." + file + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << describe(*response->response(), response->storagePolicy(), key).dump() << '\n';
        out.write(reinterpret_cast<const char*>(response->data().data()),
                  static_cast<std::streamsize>(response->data().size()));
        if (!out) {
            fs::remove(tmp, ec);
            return;
        }
    }
    fs::rename(tmp, dir + "/" + file, ec);
    if (ec) return;
    if (auto it = diskIndex_.find(file); it != diskIndex_.end()) diskUsage_ -= it->second.first;
    auto size = static_cast<std::size_t>(fs::file_size(dir + "/" + file, ec));
    diskIndex_[file] = {size, nowSeconds()};
    diskUsage_ += size;
    trimDiskLocked();
}

}  // namespace ns
