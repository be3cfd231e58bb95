// wk::detail::PageForwarder: the loopback HTTP proxy that the web engine's page loads go through, so
// that pages reach the hosts of ns::URLHostMap (KX_HOSTS) where the rest of the platform does. It
// tunnels CONNECT (TLS stays end to end between the engine and the server) and forwards plain HTTP
// requests, one request per connection; hosts not in the map are reached as they are. What a server
// sends for one request (until the engine speaks again) is bounded as native answers are: past
// kMaxForwardedAnswerBytes the connection is cut, and the cut is kept for the page that asked.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"

namespace wk::detail {

// One request head the engine sent the forwarder: where it goes and what to send there.
struct ForwardedRequest {
    bool tunnel = false;  // CONNECT: the bytes that follow are relayed as they are
    std::string host;
    int port = 0;
    std::string head;  // plain HTTP: the head for the server (origin form, "Connection: close")
};

// None when the head is not a proxy request the forwarder serves (an unknown form, a bad authority).
std::optional<ForwardedRequest> readForwardedRequest(const std::string& head);

class PageForwarder {
public:
    // Listens on 127.0.0.1 at an ephemeral port from the first call to the end of the process.
    static PageForwarder& shared();
    // "http://127.0.0.1:<port>", for the engine's proxy settings; empty when it could not listen.
    const std::string& proxyURI() const { return proxyURI_; }

    // A mark of the answers cut at their bound so far, for answerCutSince. Any thread.
    std::uint64_t cutMark() const;
    // Whether an answer from host:port was cut at its bound after `mark` (among the latest cuts).
    bool answerCutSince(std::uint64_t mark, const std::string& host, int port) const;
    void answerCut(const std::string& host, int port);

    PageForwarder(const PageForwarder&) = delete;
    PageForwarder& operator=(const PageForwarder&) = delete;

private:
    friend class kx::NoDestructor<PageForwarder>;  // the process-wide instance
    PageForwarder();
    void acceptLoop();

    int listener_ = -1;
    std::string proxyURI_;
    struct Cut {
        std::uint64_t mark;
        std::string host;
        int port;
    };
    mutable ns::Lock lock_;
    std::uint64_t cuts_ KX_GUARDED_BY(lock_) = 0;
    std::deque<Cut> latestCuts_ KX_GUARDED_BY(lock_);
};

}  // namespace wk::detail
