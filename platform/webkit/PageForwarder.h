// wk::detail::PageForwarder: the loopback HTTP proxy that the web engine's page loads go through, so
// that pages reach the hosts of ns::URLHostMap (KX_HOSTS) where the rest of the platform does. It
// tunnels CONNECT (TLS stays end to end between the engine and the server) and forwards plain HTTP
// requests, one request per connection; hosts not in the map are reached as they are. A request that
// asks its server to switch protocols (a WebSocket's) goes with its upgrade fields, and once the server
// agrees (101) the connection is a tunnel. Only this process's user is served (its engine's processes):
// a connection whose other end another user's process holds is closed unread, nothing forwarded. What a
// server sends for one request (until the engine speaks again) is bounded as native answers are: past the
// forwarder's bound (kMaxForwardedAnswerBytes for the shared one) the connection is cut, and the cut is
// kept for the page that asked. A page with a bound of its own comes in by a route of its own (PageRoute),
// whose connections are bounded at the page's bound whatever server they reach. On a plain WebSocket
// (ws:) the forwarder reads the frames both ways: the count starts again only with a page's whole
// message, and a server's message still open is bounded too (over TLS it sees no frame). Every
// wait on a connection has a deadline, the engine's leaving ends its connection at once, and past a
// bound on the connections forwarded at once (in all, for one way in, to one server) the rest are
// refused with a 503 that names the bound, so that silent servers and one page's sockets cannot take
// the process's descriptors and threads, nor another page's places.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/webkit/PageLimits.h"

namespace wk::detail {

class ForwardedConnection;
class PageRoute;
class TunnelTrust;

// One request head the engine sent the forwarder: where it goes and what to send there.
struct ForwardedRequest {
    bool tunnel = false;   // CONNECT: the bytes that follow are relayed as they are
    bool upgrade = false;  // asks to switch protocols (Upgrade): a tunnel once its server agrees
    std::string host;
    int port = 0;
    // Plain HTTP: the head for the server (origin form, "Connection: close", or "Connection: Upgrade"
    // with its upgrade fields).
    std::string head;
};

// None when the head is not a proxy request the forwarder serves (an unknown form, a bad authority).
std::optional<ForwardedRequest> readForwardedRequest(const std::string& head);

// The most connections forwarded at once. A game page opens tens at once (the engine keeps up to six
// a host), and each costs two descriptors and a thread: 256 of a 1,024-descriptor limit at most.
inline constexpr int kMaxForwardedConnections = 128;
// The most connections forwarded at once to one server (its address and port as resolved, whatever
// name it goes by), so that a silent one leaves the rest to the others. The engine opens a few a
// server at once.
inline constexpr int kMaxForwardedConnectionsPerServer = kMaxForwardedConnections / 4;
// The most connections forwarded at once for one way in (a bounded page's route, or the shared one of
// the other pages), so that one page's sockets, which it holds for as long as it lives, cannot take
// another's places.
inline constexpr int kMaxForwardedConnectionsPerRoute = kMaxForwardedConnections / 2;
// The last places go only to ways in that hold fewer than this many, so that a page opened later
// loads whatever the earlier ones hold.
inline constexpr int kForwardedConnectionsKeptForNewRoutes = kMaxForwardedConnections / 8;
// The field of the forwarder's own refusals (503) that names why: the view fails a load so refused
// with the reason instead of showing the answer as the page.
inline constexpr char kForwarderRefusalField[] = "X-KX-Forwarder-Refused";
// How long a forwarded connection may carry no byte either way, until its server has answered: a
// server may think for a while before it answers over a slow mobile link (twice the whole page load's
// own deadline). A tunnel its server has answered (TLS, a WebSocket) stays open, silent or not, for as
// long as the engine holds it, as a browser's does.
inline constexpr double kForwardedIdleSeconds = 2 * kPageLoadDeadlineSeconds;
// How long reaching a server may take.
inline constexpr double kForwardedConnectSeconds = kPageLoadDeadlineSeconds;
// How long a request head may take as a whole: the engine writes its head at once, so one that comes a
// byte at a time, each within the idle limit, holds its place no longer than a whole page load.
inline constexpr double kForwardedHeadSeconds = kPageLoadDeadlineSeconds;

// The name of each forwarder's accepting thread, as the process's task list shows it.
inline constexpr char kAcceptorThreadName[] = "kx-forwarder";

struct ForwarderLimits {
    int maxConnections = kMaxForwardedConnections;
    int maxConnectionsPerServer = kMaxForwardedConnectionsPerServer;
    int maxConnectionsPerRoute = kMaxForwardedConnectionsPerRoute;
    int keptForNewRoutes = kForwardedConnectionsKeptForNewRoutes;
    double idleSeconds = kForwardedIdleSeconds;
    double connectSeconds = kForwardedConnectSeconds;
    double headSeconds = kForwardedHeadSeconds;
    // What a server may send for one request on a connection that came by no page's own route.
    std::int64_t answerBytes = kMaxForwardedAnswerBytes;
    // Checks a server's certificate before a tunnel to it opens (TunnelTrust); none: tunnels open at once.
    TunnelTrust* tunnelTrust = nullptr;
};

class PageForwarder {
public:
    // Listens on 127.0.0.1 at an ephemeral port from the first call to the end of the process.
    static PageForwarder& shared();
    // A forwarder of its own, with other limits; when it goes, it stops and waits for its connections
    // to close.
    explicit PageForwarder(const ForwarderLimits& limits);
    ~PageForwarder();
    // "http://127.0.0.1:<port>", for the engine's proxy settings; empty when it could not listen.
    const std::string& proxyURI() const { return proxyURI_; }
    const ForwarderLimits& limits() const { return limits_; }
    // How long a connection may be silent (ForwarderLimits::idleSeconds) in the waits that start from
    // now on, so that a test can pass the idle limit of the engine's forwarder while a page holds a
    // connection. Any thread.
    void setIdleSeconds(double seconds);
    double idleSeconds() const;

    // A mark of the answers cut at their bound so far, for answerCutSince. Any thread.
    std::uint64_t cutMark() const;
    // The forwarder's bound when it cut an answer from host:port (by its own address) after `mark`,
    // among the latest cuts, so that the page that asked names the bound that cut it; none when none was.
    std::optional<std::int64_t> answerCutSince(std::uint64_t mark, const std::string& host, int port) const;
    void answerCut(const std::string& host, int port);
    // A mark of the connections refused so far, for refusedSince. Any thread.
    std::uint64_t refusalMark() const;
    // Why the forwarder refused a connection to host:port by its shared way in after `mark`, or one it
    // refused before it knew where it went, among the latest refusals: over TLS the engine sees only
    // the refusal's status, and the page that asked names the reason; none when none was.
    std::optional<std::string> refusedSince(std::uint64_t mark, const std::string& host, int port) const;
    // A way in of a page's own, bounded at `answerBytes` a request from any server (plus framing, and
    // never past the forwarder's own bound); null when it cannot listen. It must go before the forwarder
    // does. Any thread.
    std::unique_ptr<PageRoute> openRoute(std::int64_t answerBytes);
    // The connections being forwarded now. Any thread.
    int openConnections() const;
    // Those among them forwarded to host:port (as asked).
    int openConnectionsTo(const std::string& host, int port) const;

    PageForwarder(const PageForwarder&) = delete;
    PageForwarder& operator=(const PageForwarder&) = delete;

private:
    void acceptLoop();
    friend class PageRoute;
    struct Route;
    void serve(int client, const std::shared_ptr<Route>& route);
    bool takeServerShare(const std::string& server);
    void forward(ForwardedConnection& connection, const ForwardedRequest& request, const std::string& rest,
                 const std::shared_ptr<Route>& route);
    // Copies what follows the request both ways (`sent`: what the client sent after its head, already
    // on its way); false when the answer was cut at `bound`.
    bool relay(ForwardedConnection& connection, const ForwardedRequest& request, const std::string& sent,
               std::int64_t bound);
    void closeRoute(int listener);
    // Why a connection on `route` (null: the shared way in) would pass a bound on the connections at
    // once; empty when it would not.
    std::string pastShare(const Route* route) const KX_REQUIRES(lock_);
    // Answers a connection past a bound 503, naming it; false when the answer could not be sent.
    bool refuse(int client, const Route* route, const std::string& why);

    const ForwarderLimits limits_;
    std::atomic<double> idleSeconds_;
    int listener_ = -1;
    int stop_ = -1;  // readable once the forwarder stops: every wait of its threads watches it
    int wake_ = -1;  // readable when the routes changed: the acceptor listens again
    std::string proxyURI_;
    std::thread acceptor_;
    // Keeps why a connection on `route` (null: the shared way in) to host:port (empty: not known yet)
    // was refused.
    void refused(const Route* route, const std::string& host, int port, const std::string& why);
    std::optional<std::string> refusedSince(std::uint64_t mark, const Route* route, const std::string& host,
                                            int port) const;
    struct Refusal {
        std::uint64_t mark;
        const Route* route;
        std::string host;
        int port;
        std::string why;
    };
    struct Cut {
        std::uint64_t mark;
        std::string host;
        int port;
    };
    mutable ns::Lock lock_;
    std::uint64_t cuts_ KX_GUARDED_BY(lock_) = 0;
    std::deque<Cut> latestCuts_ KX_GUARDED_BY(lock_);
    std::uint64_t refusals_ KX_GUARDED_BY(lock_) = 0;
    std::deque<Refusal> latestRefusals_ KX_GUARDED_BY(lock_);
    int open_ KX_GUARDED_BY(lock_) = 0;
    std::map<std::string, int> perServer_ KX_GUARDED_BY(lock_);          // "address:port" -> open connections
    std::map<const Route*, int> openByRoute_ KX_GUARDED_BY(lock_);       // way in -> open connections
    std::map<int, std::shared_ptr<Route>> routes_ KX_GUARDED_BY(lock_);  // listener -> its route
    std::vector<int> closedRoutes_ KX_GUARDED_BY(lock_);  // listeners for the acceptor to close
    std::condition_variable_any closed_;                  // a connection ended
};

// A page's own way into the forwarder, as a proxy address for the page's own network session: what a
// server sends for one request on a connection opened through it is bounded at the page's bound,
// whichever server it is, for as long as the route lives; no other page's connection comes this way.
// When it goes it takes no more connections (those taken keep their bound to their end).
class PageRoute {
public:
    ~PageRoute();
    PageRoute(const PageRoute&) = delete;
    PageRoute& operator=(const PageRoute&) = delete;

    // "http://127.0.0.1:<port>".
    const std::string& proxyURI() const { return proxyURI_; }
    // What a server may send for one request through the route, framing included.
    std::int64_t answerBound() const;
    // A mark of the answers cut on the route so far, for answerCutSince. Any thread.
    std::uint64_t cutMark() const;
    // The route's bound when an answer was cut on it after `mark`; none when none was.
    std::optional<std::int64_t> answerCutSince(std::uint64_t mark) const;
    // A mark of the connections refused on the route so far, for refusedSince. Any thread.
    std::uint64_t refusalMark() const;
    // Why the forwarder refused a connection on the route after `mark`; none when it did not.
    std::optional<std::string> refusedSince(std::uint64_t mark) const;

private:
    friend class PageForwarder;
    PageRoute(PageForwarder& forwarder, int listener, std::shared_ptr<PageForwarder::Route> route,
              std::string proxyURI);
    PageForwarder& forwarder_;
    const int listener_;
    const std::shared_ptr<PageForwarder::Route> route_;
    const std::string proxyURI_;
};

}  // namespace wk::detail
