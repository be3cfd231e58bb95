#include "platform/webkit/PageForwarder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/AlternateSignalStack.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Log.h"
#include "platform/network/HTTPHeaderFields.h"
#include "platform/text/Strings.h"
#include "platform/webkit/PageLimits.h"
#include "platform/webkit/PeerOwner.h"
#include "platform/webkit/ServerConnect.h"
#include "platform/webkit/TunnelTrust.h"
#include "platform/webkit/WebSocketFrames.h"

namespace wk::detail {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxHead = 64 * 1024;
// How long a connection whose server has finished waits for the engine to close its end, so that
// what the engine still sends cannot reset the answer before it is read.
constexpr double kLingerSeconds = 2;

// Closes the descriptor when the connection's work ends.
struct Socket {
    int fd = -1;
    explicit Socket(int f) : fd(f) {}
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
};

Clock::time_point after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// "host:port" or "[v6]:port" into its parts; the port defaults to `defaultPort`.
bool splitAuthority(const std::string& authority, int defaultPort, std::string& host, int& port) {
    std::string portText;
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) return false;
        host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return false;
            portText = authority.substr(close + 2);
        }
    } else {
        const std::size_t colon = authority.rfind(':');
        host = authority.substr(0, colon);
        if (colon != std::string::npos) portText = authority.substr(colon + 1);
    }
    if (host.empty()) return false;
    port = defaultPort;
    if (!portText.empty()) {
        if (portText.size() > 5 ||
            !std::all_of(portText.begin(), portText.end(), [](unsigned char c) { return std::isdigit(c); }))
            return false;
        port = std::stoi(portText);
    }
    return port > 0 && port < 65536;
}

// A server's key among the open connections: its first address and port as resolved, so that the
// names of one server share its place; "host:port" as asked (in lower case) when it resolves to none.
std::string serverKey(const addrinfo* addresses, const std::string& host, int port) {
    char number[NI_MAXHOST], service[NI_MAXSERV];
    if (addresses && getnameinfo(addresses->ai_addr, addresses->ai_addrlen, number, sizeof number, service,
                                 sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0)
        return (addresses->ai_family == AF_INET6 ? "[" + std::string(number) + "]" : std::string(number)) +
               ":" + service;
    return ns::str::lowercase(host + ":" + std::to_string(port));
}

}  // namespace

// Both directions of a WebSocket connection's frames, as the forwarder reads them.
struct SocketFrames {
    WebSocketFrames client{WebSocketFrames::Sender::client};
    WebSocketFrames server{WebSocketFrames::Sender::server};
};

// One forwarded connection: the engine's end, the server's, and the waits between them. Every wait
// ends at its deadline, when the forwarder stops, or when the engine leaves (it gave up: nobody reads
// what the server would still send).
class ForwardedConnection {
public:
    ForwardedConnection(int client, int stop, const ForwarderLimits& limits,
                        const std::atomic<double>& idleSeconds)
        : client_(client), stop_(stop), limits_(limits), idleSeconds_(idleSeconds) {}

    // Reads up to the end of the request head; `rest` gets what came after it.
    std::optional<std::string> readHead(std::string& rest) {
        std::string data;
        if (!readHeadFrom(client_.fd, kMaxHead, after(limits_.headSeconds), data)) return std::nullopt;
        return splitHead(data, rest);
    }

    // Reads the server's answer head (its first `bound` bytes at most); `rest` gets what came after it.
    // None when the server closed or went silent first, the engine left, or the head passed `bound`
    // (`cut`).
    std::optional<std::string> readAnswerHead(std::int64_t bound, std::string& rest, bool& cut) {
        std::string data;
        const std::size_t most = static_cast<std::size_t>(std::min<std::int64_t>(bound, kMaxHead));
        const bool read = readHeadFrom(server_.fd, most, after(limits_.headSeconds), data);
        cut = static_cast<std::int64_t>(data.size()) > bound;
        if (!read || cut) return std::nullopt;
        return splitHead(data, rest);
    }

    // Where host:port is reached, for connectTo; the server's key among the open connections.
    std::string resolve(const std::string& host, int port) {
        addresses_ = resolveServer(host, port);
        return serverKey(addresses_.get(), host, port);
    }

    // Connects where resolve found host:port (resolving it now if it was not).
    bool connectTo(const std::string& host, int port) {
        if (!addresses_) addresses_ = resolveServer(host, port);
        server_.fd = connectToAddresses(addresses_.get(), after(limits_.connectSeconds), waiter());
        return server_.fd >= 0;
    }

    // The connection's own waits, for a descriptor of another connection made on its behalf.
    SocketWait waiter() {
        return
            [this](int fd, short events, Clock::time_point deadline) { return wait(fd, events, deadline); };
    }

    bool sendToClient(const std::string& text) { return sendAll(client_.fd, text.data(), text.size()); }
    bool sendToServer(const std::string& text) { return sendAll(server_.fd, text.data(), text.size()); }

    // Copies both ways until either side has finished; false when the server's answer to one request
    // passed `bound` (the bytes it sent since the client last spoke, `answered` of them already: the
    // engine asks, one request at a time on a connection, and waits for the whole answer), where the
    // copy stops. A tunnel has no idle limit once its server has sent a byte: silence ends no
    // connection the engine holds open. On a WebSocket whose frames the forwarder reads (`frames`), the
    // client has spoken only once it has sent a whole message (its pongs and closes are the engine's
    // own answers, which a server could draw at will), and a server's message still open is bounded
    // as well; broken framing ends the connection.
    bool splice(std::int64_t bound, bool tunnel, std::int64_t answered = 0, SocketFrames* frames = nullptr) {
        bool serverSpoke = answered > 0;
        char buffer[16384];
        for (;;) {
            pollfd fds[3] = {{client_.fd, POLLIN, 0}, {server_.fd, POLLIN, 0}, {stop_, POLLIN, 0}};
            const Clock::time_point deadline =
                tunnel && serverSpoke ? Clock::time_point::max() : lastActivity_ + idle();
            if (!pollUntil(fds, 3, deadline) || fds[2].revents) return true;
            for (int i = 0; i < 2; ++i) {
                if (!fds[i].revents) continue;
                const ssize_t got = ::recv(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                if (got <= 0) {
                    // The engine's leaving ends both at once; the server's, once its bytes are delivered.
                    if (i == 1) linger();
                    return true;
                }
                const std::size_t size = static_cast<std::size_t>(got);
                if (i == 0) {
                    const std::uint64_t ended = frames ? frames->client.endedMessages() : 0;
                    if (frames && !frames->client.read(buffer, size)) return true;
                    if (!frames || frames->client.endedMessages() != ended) answered = 0;
                } else {
                    serverSpoke = true;
                    if (frames && !frames->server.read(buffer, size)) return true;
                    if ((answered += got) > bound ||
                        (frames && frames->server.openMessageBytes() > static_cast<std::uint64_t>(bound)))
                        return false;
                }
                if (!sendAll(fds[1 - i].fd, buffer, size)) return true;
            }
        }
    }

    // Answers a request past a bound and closes once the engine has read it.
    void refuse(const std::string& answer) {
        if (sendToClient(answer)) linger();
    }

private:
    // Reads from `fd` until `data` holds the end of a head, within `most` bytes and by `whole`, no wait
    // past the idle limit; false when it did not.
    bool readHeadFrom(int fd, std::size_t most, Clock::time_point whole, std::string& data) {
        char buffer[4096];
        while (data.find("\r\n\r\n") == std::string::npos) {
            if (data.size() >= most || !wait(fd, POLLIN, std::min(whole, after(idleSeconds_.load()))))
                return false;
            const ssize_t got =
                ::recv(fd, buffer, std::min(sizeof buffer, most + 1 - data.size()), MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return false;
            if (got > 0) data.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }

    // The head in `data`; what came after it goes to `rest`.
    static std::string splitHead(const std::string& data, std::string& rest) {
        const std::size_t end = data.find("\r\n\r\n") + 4;
        rest = data.substr(end);
        return data.substr(0, end);
    }

    Clock::duration idle() const {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(idleSeconds_.load()));
    }

    // Polls until something is ready; false at the deadline (none at Clock::time_point::max()).
    static bool pollUntil(pollfd* fds, nfds_t count, Clock::time_point deadline) {
        for (;;) {
            const auto left = deadline == Clock::time_point::max()
                                  ? std::chrono::milliseconds(60'000)
                                  : std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            const int ready =
                ::poll(fds, count, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
            if (ready > 0) return true;
            if (ready < 0 && errno != EINTR) return false;
        }
    }

    // Waits for `events` on `fd`; false at the deadline, when the forwarder stops or the engine leaves
    // (whatever wakes the wait but `fd` being ready).
    bool wait(int fd, short events, Clock::time_point deadline) {
        pollfd fds[3] = {{fd, events, 0}, {stop_, POLLIN, 0}, {client_.fd, POLLRDHUP, 0}};
        const nfds_t count = fd == client_.fd ? 2 : 3;
        if (!pollUntil(fds, count, deadline) || fds[1].revents) return false;
        return fds[0].revents & events;
    }

    bool sendAll(int fd, const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (!wait(fd, POLLOUT, lastActivity_ + idle())) return false;
                continue;
            }
            if (sent <= 0) return false;
            lastActivity_ = Clock::now();
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }

    // The server has finished: the engine gets the end of the answer and a short while to close.
    void linger() {
        ::shutdown(client_.fd, SHUT_WR);
        const Clock::time_point deadline = after(kLingerSeconds);
        char buffer[4096];
        while (wait(client_.fd, POLLIN, deadline)) {
            const ssize_t got = ::recv(client_.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return;
        }
    }

    Socket client_;
    Socket server_{-1};
    ServerAddresses addresses_{nullptr, freeaddrinfo};
    const int stop_;
    const ForwarderLimits& limits_;
    const std::atomic<double>& idleSeconds_;
    Clock::time_point lastActivity_ = Clock::now();
};

namespace {

// A head line's field name, in lower case.
std::string fieldName(const std::string& line) {
    return ns::str::lowercase(line.substr(0, line.find(':')));
}

// Whether an answer head switches protocols (101).
bool switchesProtocols(const std::string& head) {
    return head.size() > 12 && head.compare(0, 5, "HTTP/") == 0 && head.find(' ') == 8 &&
           head.compare(9, 3, "101") == 0 && (head[12] == ' ' || head[12] == '\r');
}

// An answer head that tells the engine the connection ends with the answer: the server may keep it
// open, but the forwarder takes one request a connection.
std::string closingAnswerHead(const std::string& head) {
    std::istringstream lines(head);
    std::string out, line;
    for (bool first = true; std::getline(lines, line) && line != "\r"; first = false) {
        if (!first && (fieldName(line) == "connection" || fieldName(line) == "keep-alive")) continue;
        out += line + "\n";
    }
    return out + "Connection: close\r\n\r\n";
}

const char* kBadRequest = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The answer to a connection past a bound, with the text that names it, which the view reads from the
// field that marks the answer as the forwarder's own.
std::string serviceUnavailable(const std::string& text) {
    return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\n" +
           std::string(kForwarderRefusalField) + ": " + text +
           "\r\nContent-Length: " + std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
}

// A listening socket on 127.0.0.1 at an ephemeral port; -1 when there is none.
int listenOnLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

std::string proxyURIFor(int port) {
    return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace

// What the connections of one page's route share: the page's bound, and the cuts made at it.
struct PageForwarder::Route {
    explicit Route(std::int64_t b) : bound(b) {}
    const std::int64_t bound;  // framing included
    std::atomic<std::uint64_t> cuts{0};
};

std::optional<ForwardedRequest> readForwardedRequest(const std::string& head) {
    std::istringstream lines(head);
    std::string requestLine;
    std::getline(lines, requestLine);
    if (!requestLine.empty() && requestLine.back() == '\r') requestLine.pop_back();
    std::istringstream parts(requestLine);
    std::string method, target, version, extra;
    parts >> method >> target >> version >> extra;
    if (method.empty() || target.empty() || version.compare(0, 5, "HTTP/") != 0 || !extra.empty())
        return std::nullopt;
    ForwardedRequest out;
    if (method == "CONNECT") {
        out.tunnel = true;
        if (!splitAuthority(target, 443, out.host, out.port)) return std::nullopt;
        return out;
    }
    // A plain request in absolute form becomes the origin-form request, one per connection; a
    // WebSocket's (ws://) asks its server to switch protocols.
    const bool webSocket = target.compare(0, 5, "ws://") == 0;
    const std::size_t authority = webSocket ? 5 : 7;
    if (!webSocket && target.compare(0, authority, "http://") != 0) return std::nullopt;
    const std::size_t slash = target.find('/', authority);
    if (!splitAuthority(target.substr(authority, slash - authority), 80, out.host, out.port))
        return std::nullopt;
    out.head =
        method + " " + (slash == std::string::npos ? "/" : target.substr(slash)) + " " + version + "\r\n";
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;
        const std::string name = fieldName(line);
        // No extension is offered for a WebSocket: the forwarder bounds the frames it reads, which a
        // compressed message's would not be.
        if (name == "connection" || name == "proxy-connection" || name == "keep-alive" ||
            name == "proxy-authorization" || name == "sec-websocket-extensions")
            continue;
        out.upgrade = out.upgrade || name == "upgrade";
        out.head += line + "\r\n";
    }
    if (webSocket && !out.upgrade) return std::nullopt;
    out.head += out.upgrade ? "Connection: Upgrade\r\n\r\n" : "Connection: close\r\n\r\n";
    return out;
}

PageForwarder& PageForwarder::shared() {
    // Serves page loads until the process ends, and tells the engine of the servers it tunnels to.
    static kx::NoDestructor<PageForwarder> forwarder(ForwarderLimits{.tunnelTrust = &TunnelTrust::shared()});
    return *forwarder;
}

PageForwarder::PageForwarder(const ForwarderLimits& limits)
    : limits_(limits), idleSeconds_(limits.idleSeconds) {
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int port = 0;
    if (stop_ >= 0 && wake_ >= 0) listener_ = listenOnLoopback(port);
    if (listener_ < 0) {
        ns::Log("wk: the page forwarder cannot listen on loopback; pages load without the host map");
        return;
    }
    proxyURI_ = proxyURIFor(port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

PageForwarder::~PageForwarder() {
    const std::uint64_t one = 1;
    if (stop_ >= 0 && ::write(stop_, &one, sizeof one) < 0) ns::Log("wk: the page forwarder cannot stop");
    if (acceptor_.joinable()) acceptor_.join();
    {
        ns::Locker locker(lock_);
        closed_.wait(locker, [this]() KX_REQUIRES(lock_) { return open_ == 0; });
        for (const auto& [listener, route] : routes_) ::close(listener);
        for (const int listener : closedRoutes_) ::close(listener);
    }
    if (listener_ >= 0) ::close(listener_);
    if (stop_ >= 0) ::close(stop_);
    if (wake_ >= 0) ::close(wake_);
}

std::unique_ptr<PageRoute> PageForwarder::openRoute(std::int64_t answerBytes) {
    if (!acceptor_.joinable()) return nullptr;
    int port = 0;
    const int listener = listenOnLoopback(port);
    if (listener < 0) {
        ns::Log("wk: the page forwarder cannot listen for a page's own route");
        return nullptr;
    }
    auto route = std::make_shared<Route>(std::min(limits_.answerBytes, forwardedAnswerBytes(answerBytes)));
    {
        ns::Locker locker(lock_);
        routes_.emplace(listener, route);
    }
    const std::uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) ns::Log("wk: the page forwarder's acceptor was not woken");
    return std::unique_ptr<PageRoute>(new PageRoute(*this, listener, std::move(route), proxyURIFor(port)));
}

void PageForwarder::closeRoute(int listener) {
    // The acceptor may be polling the listener: it closes it once it has let go of it.
    {
        ns::Locker locker(lock_);
        routes_.erase(listener);
        closedRoutes_.push_back(listener);
    }
    const std::uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) ns::Log("wk: the page forwarder's acceptor was not woken");
}

PageRoute::PageRoute(PageForwarder& forwarder, int listener, std::shared_ptr<PageForwarder::Route> route,
                     std::string proxyURI)
    : forwarder_(forwarder), listener_(listener), route_(std::move(route)), proxyURI_(std::move(proxyURI)) {}

PageRoute::~PageRoute() {
    forwarder_.closeRoute(listener_);
}

std::int64_t PageRoute::answerBound() const {
    return route_->bound;
}

std::uint64_t PageRoute::cutMark() const {
    return route_->cuts.load();
}

std::optional<std::int64_t> PageRoute::answerCutSince(std::uint64_t mark) const {
    if (route_->cuts.load() > mark) return route_->bound;
    return std::nullopt;
}

std::uint64_t PageRoute::refusalMark() const {
    return forwarder_.refusalMark();
}

std::optional<std::string> PageRoute::refusedSince(std::uint64_t mark) const {
    return forwarder_.refusedSince(mark, route_.get(), {}, 0);
}

std::uint64_t PageForwarder::cutMark() const {
    ns::Locker locker(lock_);
    return cuts_;
}

std::optional<std::int64_t> PageForwarder::answerCutSince(std::uint64_t mark, const std::string& host,
                                                          int port) const {
    ns::Locker locker(lock_);
    for (auto cut = latestCuts_.rbegin(); cut != latestCuts_.rend(); ++cut)
        if (cut->mark > mark && cut->port == port && ns::equalsIgnoringASCIICase(cut->host, host))
            return limits_.answerBytes;
    return std::nullopt;
}

void PageForwarder::answerCut(const std::string& host, int port) {
    // The latest few: a page looks for its own cut as its load ends, on the main thread's next turns.
    constexpr std::size_t kKeptCuts = 64;
    ns::Locker locker(lock_);
    latestCuts_.push_back({++cuts_, host, port});
    if (latestCuts_.size() > kKeptCuts) latestCuts_.pop_front();
}

std::uint64_t PageForwarder::refusalMark() const {
    ns::Locker locker(lock_);
    return refusals_;
}

std::optional<std::string> PageForwarder::refusedSince(std::uint64_t mark, const std::string& host,
                                                       int port) const {
    return refusedSince(mark, nullptr, host, port);
}

std::optional<std::string> PageForwarder::refusedSince(std::uint64_t mark, const Route* route,
                                                       const std::string& host, int port) const {
    ns::Locker locker(lock_);
    for (auto refusal = latestRefusals_.rbegin(); refusal != latestRefusals_.rend(); ++refusal)
        if (refusal->mark > mark && refusal->route == route &&
            (route || refusal->host.empty() ||
             (refusal->port == port && ns::equalsIgnoringASCIICase(refusal->host, host))))
            return refusal->why;
    return std::nullopt;
}

void PageForwarder::refused(const Route* route, const std::string& host, int port, const std::string& why) {
    // The latest few, as the cuts: a page looks for its own as its load's answer comes.
    constexpr std::size_t kKeptRefusals = 64;
    ns::Locker locker(lock_);
    latestRefusals_.push_back({++refusals_, route, host, port, why});
    if (latestRefusals_.size() > kKeptRefusals) latestRefusals_.pop_front();
}

void PageForwarder::setIdleSeconds(double seconds) {
    idleSeconds_ = seconds;
}

double PageForwarder::idleSeconds() const {
    return idleSeconds_;
}

int PageForwarder::openConnections() const {
    ns::Locker locker(lock_);
    return open_;
}

int PageForwarder::openConnectionsTo(const std::string& host, int port) const {
    const std::string server = serverKey(resolveServer(host, port).get(), host, port);
    ns::Locker locker(lock_);
    const auto found = perServer_.find(server);
    return found == perServer_.end() ? 0 : found->second;
}

void PageForwarder::serve(int clientFd, const std::shared_ptr<Route>& route) {
    kx::ensureAlternateSignalStack();
    ForwardedConnection connection(clientFd, stop_, limits_, idleSeconds_);
    std::string rest;
    std::optional<std::string> head = connection.readHead(rest);
    std::optional<ForwardedRequest> request = head ? readForwardedRequest(*head) : std::nullopt;
    if (head && !request) connection.sendToClient(kBadRequest);
    if (request) {
        const std::string server = connection.resolve(request->host, request->port);
        if (takeServerShare(server)) {
            forward(connection, *request, rest, route);
            ns::Locker locker(lock_);
            if (--perServer_[server] == 0) perServer_.erase(server);
        } else {
            ns::Log("wk: the page forwarder refused a connection to " + server + ": " +
                    std::to_string(limits_.maxConnectionsPerServer) +
                    " to it are open, the most it forwards to one server at once");
            const std::string why = "the page forwarder has " +
                                    std::to_string(limits_.maxConnectionsPerServer) + " connections to " +
                                    server + " open, the most it forwards to one server at once";
            refused(route.get(), request->host, request->port, why);
            connection.refuse(serviceUnavailable(why));
        }
    }
    ns::Locker locker(lock_);
    --open_;
    if (--openByRoute_[route.get()] == 0) openByRoute_.erase(route.get());
    closed_.notify_all();
}

bool PageForwarder::takeServerShare(const std::string& server) {
    ns::Locker locker(lock_);
    int& open = perServer_[server];
    if (open >= limits_.maxConnectionsPerServer) {
        if (open == 0) perServer_.erase(server);
        return false;
    }
    ++open;
    return true;
}

void PageForwarder::forward(ForwardedConnection& connection, const ForwardedRequest& request,
                            const std::string& rest, const std::shared_ptr<Route>& route) {
    // The engine hears of a server's certificate that the platform's trust accepts before its own
    // handshake meets it: a socket or a part is refused at once, with nothing the view could retry.
    if (request.tunnel && limits_.tunnelTrust)
        limits_.tunnelTrust->beforeTunnel(request.host, request.port, after(limits_.connectSeconds),
                                          connection.waiter());
    // A server that cannot be reached closes the connection, as it would without the forwarder (the
    // engine would show a gateway's error answer as the page).
    if (!connection.connectTo(request.host, request.port)) return;
    if (request.tunnel && !connection.sendToClient("HTTP/1.1 200 Connection Established\r\n\r\n")) return;
    if (!connection.sendToServer(request.head + rest)) return;
    const std::int64_t bound = route ? route->bound : limits_.answerBytes;
    if (relay(connection, request, rest, bound)) return;
    ns::Log("wk: cut an answer from " + request.host + " past its " + (route ? "page's " : "") + "bound of " +
            std::to_string(bound) + " bytes");
    // A route's cut is its page's alone: another page loading from the server was not cut.
    if (route)
        ++route->cuts;
    else
        answerCut(request.host, request.port);
}

bool PageForwarder::relay(ForwardedConnection& connection, const ForwardedRequest& request,
                          const std::string& sent, std::int64_t bound) {
    if (!request.upgrade) return connection.splice(bound, request.tunnel);
    // A server that switches protocols makes the connection a tunnel; any other answer is one like
    // the rest, after which the connection ends.
    std::string rest;
    bool cut = false;
    const std::optional<std::string> head = connection.readAnswerHead(bound, rest, cut);
    if (!head) return !cut;
    const bool switched = switchesProtocols(*head);
    const std::string answer = (switched ? *head : closingAnswerHead(*head)) + rest;
    const std::int64_t answered = static_cast<std::int64_t>(head->size() + rest.size());
    if (!switched) return !connection.sendToClient(answer) || connection.splice(bound, false, answered);
    // The engine switches only to WebSockets: what is not their framing ends the connection.
    SocketFrames frames;
    if (!frames.client.read(sent.data(), sent.size()) || !frames.server.read(rest.data(), rest.size()))
        return true;
    if (!connection.sendToClient(answer)) return true;
    return connection.splice(bound, true, answered, &frames);
}

std::string PageForwarder::pastShare(const Route* route) const {
    const auto found = openByRoute_.find(route);
    const int onRoute = found == openByRoute_.end() ? 0 : found->second;
    if (open_ >= limits_.maxConnections)
        return "the page forwarder has " + std::to_string(open_) +
               " connections open, the most it forwards at once";
    if (onRoute >= limits_.maxConnectionsPerRoute)
        return "the page forwarder has " + std::to_string(onRoute) +
               " connections open for this page's way in, the most it forwards for one at once";
    if (open_ >= limits_.maxConnections - limits_.keptForNewRoutes && onRoute >= limits_.keptForNewRoutes)
        return "the page forwarder keeps its last " + std::to_string(limits_.keptForNewRoutes) +
               " connections for pages that hold fewer, and this page's way in holds " +
               std::to_string(onRoute);
    return {};
}

bool PageForwarder::refuse(int client, const Route* route, const std::string& why) {
    ns::Log("wk: the page forwarder refused a connection: " + why);
    refused(route, {}, 0, why);
    const std::string answer = serviceUnavailable(why);
    // A fresh connection's buffer takes the whole answer at once.
    if (::send(client, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) return false;
    ::shutdown(client, SHUT_WR);
    return true;
}

void PageForwarder::acceptLoop() {
    kx::ensureAlternateSignalStack();
    pthread_setname_np(pthread_self(), kAcceptorThreadName);
    // Refused connections wait a short while for the engine to read the answer and close, so that
    // its request's bytes arriving after a close cannot reset the answer away.
    struct Refused {
        int fd;
        Clock::time_point until;
    };
    std::deque<Refused> refused;
    // A connection on `listener`, served on a thread of its own or refused past the bound.
    auto take = [&](int listener, const std::shared_ptr<Route>& route) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // Out of descriptors: give the open connections a moment to end.
            if (errno == EMFILE || errno == ENFILE) {
                pollfd stop{stop_, POLLIN, 0};
                ::poll(&stop, 1, 50);
            }
            return;
        }
        // The forwarder is this process's engine's: another user's process is not served, not a byte
        // read, and takes no place among the connections.
        if (!peerIsThisUsers(client)) {
            ::close(client);
            return;
        }
        std::string why;
        {
            ns::Locker locker(lock_);
            why = pastShare(route.get());
            if (why.empty()) {
                try {
                    std::thread([this, client, route] { serve(client, route); }).detach();
                    ++open_;
                    ++openByRoute_[route.get()];
                    return;
                } catch (const std::system_error&) {
                    why = "the page forwarder has no thread to serve it";
                }
            }
        }
        if (!refuse(client, route.get(), why)) {
            ::close(client);
            return;
        }
        if (refused.size() >= static_cast<std::size_t>(limits_.maxConnections)) {
            ::close(refused.front().fd);
            refused.pop_front();
        }
        refused.push_back({client, after(kLingerSeconds)});
    };
    std::vector<pollfd> fds;
    std::vector<int> routeListeners;
    for (;;) {
        {
            // Listeners of routes gone are closed only here, while none is polled, so that a new
            // route cannot be given a descriptor still polled as another's.
            ns::Locker locker(lock_);
            for (const int listener : closedRoutes_) ::close(listener);
            closedRoutes_.clear();
            routeListeners.clear();
            for (const auto& [listener, route] : routes_) routeListeners.push_back(listener);
        }
        fds.assign({{stop_, POLLIN, 0}, {wake_, POLLIN, 0}, {listener_, POLLIN, 0}});
        for (const int listener : routeListeners) fds.push_back({listener, POLLIN, 0});
        const std::size_t firstRefused = fds.size();
        for (const Refused& r : refused) fds.push_back({r.fd, POLLIN, 0});
        // With no refused connection lingering, the acceptor sleeps until a connection or a wake-up.
        int timeout = -1;
        if (!refused.empty())
            timeout = static_cast<int>(std::max<std::int64_t>(
                std::chrono::ceil<std::chrono::milliseconds>(refused.front().until - Clock::now()).count(),
                0));
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
        if (fds[0].revents) break;
        if (fds[1].revents) {
            std::uint64_t count = 0;
            if (::read(wake_, &count, sizeof count) < 0 && errno != EAGAIN)
                ns::Log("wk: the page forwarder cannot read its wake-up");
        }
        const Clock::time_point now = Clock::now();
        for (std::size_t i = refused.size(); i-- > 0;) {
            char buffer[4096];
            const bool readable = fds[firstRefused + i].revents != 0;
            if (readable && ::recv(refused[i].fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0 &&
                now < refused[i].until)
                continue;
            if (!readable && now < refused[i].until) continue;
            ::close(refused[i].fd);
            refused.erase(refused.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (fds[2].revents) take(listener_, nullptr);
        for (std::size_t i = 0; i < routeListeners.size(); ++i) {
            if (!fds[3 + i].revents) continue;
            std::shared_ptr<Route> route;
            {
                ns::Locker locker(lock_);
                if (auto open = routes_.find(routeListeners[i]); open != routes_.end()) route = open->second;
            }
            if (route) take(routeListeners[i], route);  // a route gone takes nothing more
        }
    }
    for (const Refused& r : refused) ::close(r.fd);
}

}  // namespace wk::detail
