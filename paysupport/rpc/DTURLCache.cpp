/*
 * Keeps RPC replies in the platform URL cache under synthetic keys. Each request maps to a GET for
 * one fixed URL whose fragment is the MD5 of the request body, so POSTs to the same endpoint with
 * different bodies get separate entries. A reply is stored only when its ETag equals the quoted
 * MD5 of its body, and ETagForRequest recomputes that tag from the stored body for the next
 * identical call.
 */
#include "paysupport/rpc/DTURLCache.h"

#include "paysupport/rpc/DTMD5Util.h"
#include "platform/base/NoDestructor.h"

namespace {
// Never leaves the device: only its being constant matters.
constexpr const char* kKeyURL = "https://rpc.cache.invalid/rpcetag.html";
// 5 × 1024 × 1024 = 5,242,880 bytes in memory; 50 MiB = 52,428,800 bytes on disk.
constexpr std::size_t kMemoryCapacity = 5 * 1024 * 1024;
constexpr std::size_t kDiskCapacity = 50 * 1024 * 1024;
}  // namespace

DTURLCache::DTURLCache() : ns::URLCache(kMemoryCapacity, kDiskCapacity, diskPath()) {}

DTURLCache& DTURLCache::sharedCache() {
    static kx::NoDestructor<DTURLCache> cache;  // lives as long as the process; threads may use it at exit
    return *cache;
}

ns::URLRequest DTURLCache::synthesisRequest(const ns::URLRequest& request) {
    // A request without a body, or whose digest fails, gets an empty fragment, so all such
    // requests share one key. A gzipped body hashes differently from its plain form, so compressed
    // and plain calls keep separate entries.
    std::string md5 =
        request.HTTPBody() ? DTMD5Util::MD5StringFromData(*request.HTTPBody()).value_or("") : "";
    return ns::URLRequest(ns::URL::URLWithString(std::string(kKeyURL) + "#" + md5));
}

std::optional<std::string> DTURLCache::CalculateETag(const ns::Data& data) {
    auto md5 = DTMD5Util::MD5StringFromData(data);
    if (!md5) return std::nullopt;
    return "\"" + *md5 + "\"";
}

bool DTURLCache::hasETagInResponse(const ns::CachedURLResponse& cachedResponse) {
    auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(cachedResponse.response());
    if (!http) return false;
    auto etag = http->valueForHTTPHeaderField("ETag");
    if (!etag || etag->empty()) return false;
    // Exact string comparison: a weak tag such as W/"…" or an unquoted digest never matches, so
    // the reply is not stored.
    return etag == CalculateETag(cachedResponse.data());
}

// By key: an entry holds the gateway's answer, whose URL is not the key's.
std::shared_ptr<ns::CachedURLResponse> DTURLCache::cachedResponseForRequest(const ns::URLRequest& request) {
    return cachedResponseForKey(*keyForRequest(synthesisRequest(request)));
}

void DTURLCache::storeCachedResponse(const std::shared_ptr<ns::CachedURLResponse>& cachedResponse,
                                     const ns::URLRequest& request) {
    // A rejected reply leaves any earlier entry for the request in place.
    if (!cachedResponse || !hasETagInResponse(*cachedResponse)) return;
    storeCachedResponseForKey(cachedResponse, *keyForRequest(synthesisRequest(request)));
}

std::optional<std::string> DTURLCache::ETagForRequest(const ns::URLRequest& request) {
    auto cached = cachedResponseForRequest(request);
    if (!cached || !std::dynamic_pointer_cast<ns::HTTPURLResponse>(cached->response())) return std::nullopt;
    // Recomputed from the stored body; by the store rule it equals the ETag header the entry was
    // kept with.
    return CalculateETag(cached->data());
}
