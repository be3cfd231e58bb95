// DTURLCache: the RPC reply cache. Calls are POSTs to one URL, so each reply is kept under a key URL
// made from the MD5 of the request body, and only when the gateway marked it with an ETag equal to the
// quoted MD5 of the reply body; the next identical call sends that ETag as "If-None-Match".
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/NoDestructor.h"
#include "platform/network/URLCache.h"

class DTURLCache : public ns::URLCache {
public:
    // Made once: 5 MiB in memory, 50 MiB on disk under "RPC.db" in the caches folder.
    static DTURLCache& sharedCache();
    static std::string diskPath() { return "RPC.db"; }

    // A GET request for the fixed key URL followed by "#" and the MD5 of the request body.
    static ns::URLRequest synthesisRequest(const ns::URLRequest& request);
    // The MD5 text of the bytes between double quotes; nothing for no bytes.
    static std::optional<std::string> CalculateETag(const ns::Data& data);
    // The response is HTTP and its "ETag" is exactly CalculateETag of the cached body.
    static bool hasETagInResponse(const ns::CachedURLResponse& cachedResponse);

    std::shared_ptr<ns::CachedURLResponse> cachedResponseForRequest(const ns::URLRequest& request) override;
    // Stores only a response for which hasETagInResponse holds.
    void storeCachedResponse(const std::shared_ptr<ns::CachedURLResponse>& cachedResponse,
                             const ns::URLRequest& request) override;
    // The ETag of the entry stored for the request, when its response is HTTP.
    std::optional<std::string> ETagForRequest(const ns::URLRequest& request);

private:
    friend class kx::NoDestructor<DTURLCache>;  // the process-wide instance
    DTURLCache();
};
