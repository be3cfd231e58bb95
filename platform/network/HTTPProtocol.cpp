// The built-in http/https protocol: hands the load's request to its session's transfer pool.
#include "platform/network/internal/Transfer.h"

namespace ns::detail {

bool HTTPProtocol::canInitWithRequest(const URLRequest& request) {
    if (!request.URL()) return false;
    std::string scheme = asciiLowercase(request.URL()->scheme());
    return scheme == "http" || scheme == "https";
}

// Builds one Transfer per load and submits it to the session's pool or the shared one; hostKey,
// the lower-cased host plus the effective port, is what the pool counts against its per-host
// limit.
void HTTPProtocol::startLoading() {
    auto load = std::dynamic_pointer_cast<URLLoad>(client());
    if (!load) return;
    auto transfer = std::make_shared<Transfer>();
    transfer->protocol = std::static_pointer_cast<HTTPProtocol>(shared_from_this());
    transfer->load = load;
    transfer->request = request();
    transfer->cached = cachedResponse();
    const auto& url = *request().URL();
    transfer->hostKey = asciiLowercase(url.host()) + ":" + std::to_string(url.effectivePort());
    {
        Locker locker(lock_);
        // A stopLoading that ran first wins: the transfer is dropped before it reaches any pool.
        if (stopped_) return;
        transfer_ = transfer;
    }
    auto pool = load->settings().pool ? load->settings().pool : sharedTransferPool();
    pool->submit(std::move(transfer));
}

void HTTPProtocol::stopLoading() {
    std::shared_ptr<Transfer> transfer;
    {
        Locker locker(lock_);
        stopped_ = true;
        // The weak reference is empty once the transfer has ended and been released, leaving
        // nothing to cancel.
        transfer = transfer_.lock();
    }
    if (transfer) transfer->cancel();
}

bool startsOnAnyThread(const URLProtocol& protocol) {
    return dynamic_cast<const HTTPProtocol*>(&protocol) != nullptr;
}

}  // namespace ns::detail
