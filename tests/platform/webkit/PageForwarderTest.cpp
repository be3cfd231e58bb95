// How the page forwarder reads the engine's proxy requests: where each goes, the plain request it
// sends on, the bound on what a server sends back for one request, and what silent servers and clients
// that give up may hold: connections end with the engine's leaving or at a deadline, and past the
// bounds on connections at once the rest are refused.
#include "platform/foundation/Log.h"
#include "platform/network/URLHostMap.h"
#include "platform/webkit/PageForwarder.h"
#include "platform/webkit/PageLimits.h"
#include "platform/webkit/WebView.h"
#include "testkit/ByteServer.h"
#include "testkit/MainLoop.h"
#include "testkit/PageLoadEnds.h"
#include "tests/platform/webkit/ForwarderClient.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using forwardertest::ForwarderClient;

TEST(PageForwarder, ReadsTunnelsAndTheirAuthorities) {
    struct Case {
        const char* line;
        bool accepted;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"CONNECT h5.kxgame.example:443 HTTP/1.1", true, "h5.kxgame.example", 443},
        {"CONNECT h5.kxgame.example HTTP/1.1", true, "h5.kxgame.example", 443},
        {"CONNECT [::1]:8443 HTTP/1.1", true, "::1", 8443},
        {"CONNECT a.example:1 HTTP/1.1", true, "a.example", 1},
        {"CONNECT a.example:65535 HTTP/1.1", true, "a.example", 65535},
        {"CONNECT a.example:0 HTTP/1.1", false, "", 0},
        {"CONNECT a.example:65536 HTTP/1.1", false, "", 0},
        {"CONNECT a.example:44x HTTP/1.1", false, "", 0},
        {"CONNECT :443 HTTP/1.1", false, "", 0},
        {"CONNECT [::1 HTTP/1.1", false, "", 0},
        {"CONNECT [::1] HTTP/1.1", true, "::1", 443},
        {"CONNECT [::1]8443 HTTP/1.1", false, "", 0},
        {"CONNECT []:443 HTTP/1.1", false, "", 0},
        {"CONNECT a.example:000443 HTTP/1.1", false, "", 0},
        {"CONNECT a.example:99999999999 HTTP/1.1", false, "", 0},
        {"CONNECT a.example:443", false, "", 0},
        {"CONNECT a.example:443 HTTP/1.1 extra", false, "", 0},
        {"GET /relative HTTP/1.1", false, "", 0},
        {"GET ftp://a.example/ HTTP/1.1", false, "", 0},
    };
    for (const Case& c : cases) {
        auto request = wk::detail::readForwardedRequest(std::string(c.line) + "\r\n\r\n");
        ASSERT_EQ(request.has_value(), c.accepted) << c.line;
        if (!request) continue;
        EXPECT_TRUE(request->tunnel) << c.line;
        EXPECT_EQ(request->host, c.host) << c.line;
        EXPECT_EQ(request->port, c.port) << c.line;
        EXPECT_EQ(request->head, "") << c.line;
    }
}

TEST(PageForwarder, SendsPlainRequestsInOriginFormOnePerConnection) {
    auto request = wk::detail::readForwardedRequest(
        "POST http://rules.rarar.example:8080/api/v1?x=1 HTTP/1.1\r\n"
        "Host: rules.rarar.example:8080\r\n"
        "Proxy-Connection: keep-alive\r\n"
        "Connection: keep-alive\r\n"
        "Proxy-Authorization: Basic eDp5\r\n"
        "Keep-Alive: timeout=5\r\n"
        "Content-Length: 2\r\n"
        "\r\n");
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->tunnel);
    EXPECT_EQ(request->host, "rules.rarar.example");
    EXPECT_EQ(request->port, 8080);
    EXPECT_EQ(request->head,
              "POST /api/v1?x=1 HTTP/1.1\r\nHost: rules.rarar.example:8080\r\nContent-Length: 2\r\n"
              "Connection: close\r\n\r\n");

    auto bare = wk::detail::readForwardedRequest("GET http://list.rarar.example HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->port, 80);
    EXPECT_EQ(bare->head, "GET / HTTP/1.0\r\nConnection: close\r\n\r\n");
}

// A socket bound to an ephemeral loopback port (`port`), not listening yet.
int loopbackSocket(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    return fd;
}

TEST(PageForwarder, AnswersWhatItCannotServeAndClosesOnWhatItCannotReach) {
    ASSERT_FALSE(wk::detail::PageForwarder::shared().proxyURI().empty());
    {
        ForwarderClient client;
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send("BREW /pot HTTP/1.1\r\n\r\n"));
        auto answer = client.readUntilClosed();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << *answer;
    }
    {
        // A port bound but not listening refuses the connection.
        int port = 0;
        const int closed = loopbackSocket(port);
        ASSERT_GT(port, 0);
        ForwarderClient client;
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send("CONNECT 127.0.0.1:" + std::to_string(port) + " HTTP/1.1\r\n\r\n"));
        auto answer = client.readUntilClosed();
        ::close(closed);
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, "") << "no tunnel is announced to a server that cannot be reached";
    }
}

TEST(PageForwarder, AHeadThatNeverEndsIsCutOff) {
    ForwarderClient client;
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send("GET http://a.example/ HTTP/1.1\r\nX-Long: " + std::string(70 * 1024, 'x')));
    auto answer = client.readUntilClosed();
    ASSERT_TRUE(answer) << "the forwarder still waits for the end of the head";
    EXPECT_EQ(*answer, "");
}

std::string answerOf(std::size_t length) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: ";
    // The head's own length depends on the digits of the body's.
    for (std::size_t body = length - head.size() - 4;; --body) {
        std::string answer = head + std::to_string(body) + "\r\n\r\n";
        if (answer.size() + body == length) return answer + std::string(body, 'x');
    }
}

// A forwarder of its own whose bound on one answer is small, so that a test moves little.
wk::detail::ForwarderLimits boundedAt(std::int64_t answerBytes) {
    wk::detail::ForwarderLimits limits;
    limits.answerBytes = answerBytes;
    return limits;
}

TEST(PageForwarder, TheSharedForwarderBoundsAnAnswerAtAGamePagesBoundWithItsFraming) {
    // A game page's answers reach 512 MiB, with room for their heads and TLS framing.
    EXPECT_EQ(wk::detail::PageForwarder::shared().limits().answerBytes, wk::detail::kMaxForwardedAnswerBytes);
    EXPECT_EQ(wk::detail::kMaxForwardedAnswerBytes, (std::int64_t(512) << 20) + (std::int64_t(8) << 20));
}

TEST(PageForwarder, AnAnswerPastItsBoundIsCutAndTheCutKeptForItsServer) {
    constexpr std::size_t bound = 1 << 20;
    wk::detail::PageForwarder forwarder(boundedAt(bound));
    testkit::ByteServer server([](const testkit::ReceivedRequest& r) {
        testkit::ByteReply reply;
        reply.bytes = answerOf(bound + (r.target == "/over" ? 1 : 0));
        return reply;
    });
    const std::string authority = server.url("").substr(std::string("http://").size());
    const int port = std::stoi(authority.substr(authority.rfind(':') + 1));
    for (const char* path : {"/at", "/over"}) {
        const bool over = std::string(path) == "/over";
        const std::uint64_t mark = forwarder.cutMark();
        ForwarderClient client(forwarder);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send("GET " + server.url(path) + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
        const std::optional<std::string> got = client.readUntilClosed();
        ASSERT_TRUE(got) << path;
        // Cut before the byte past the bound.
        EXPECT_EQ(over ? got->size() <= bound : got->size() == bound, true) << path << ": " << got->size();
        EXPECT_EQ(forwarder.answerCutSince(mark, "127.0.0.1", port),
                  over ? std::optional<std::int64_t>(bound) : std::nullopt)
            << path;
        EXPECT_FALSE(forwarder.answerCutSince(mark, "127.0.0.1", port + 1)) << path;
    }
    server.stop();
}

// Whether a connection to the proxy address is refused: nothing listens there any more. (A listener
// nobody accepts from takes connections until its queue is full, and then lets them time out.)
bool refusesConnections(const std::string& proxy) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(proxy.substr(proxy.rfind(':') + 1))));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    int error = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        pollfd p{fd, POLLOUT, 0};
        socklen_t length = sizeof error;
        if (error == EINPROGRESS && ::poll(&p, 1, 1000) > 0)
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    }
    ::close(fd);
    return error == ECONNREFUSED;
}

TEST(PageForwarder, APagesRouteCutsEveryServersAnswersAtItsBoundAndOnlyItsOwn) {
    constexpr std::int64_t narrow = 64 << 10;
    const std::size_t bound = static_cast<std::size_t>(wk::detail::forwardedAnswerBytes(narrow));
    // Each server answers one byte past the route's bound.
    const auto overBound = [&](const testkit::ReceivedRequest&) {
        testkit::ByteReply reply;
        reply.bytes = answerOf(bound + 1);
        return reply;
    };
    testkit::ByteServer a(overBound), b(overBound);
    wk::detail::PageForwarder forwarder(boundedAt(std::int64_t(4) << 20));
    const auto authorityOf = [](const testkit::ByteServer& server) {
        return server.url("").substr(std::string("http://").size());
    };
    // A plain request, or the same inside a tunnel, through the proxy address; what came back.
    const auto fetch = [&](const std::string& proxy, const testkit::ByteServer& server, bool tunnel) {
        ForwarderClient client(proxy);
        EXPECT_TRUE(client.connected());
        const std::string authority = authorityOf(server);
        if (tunnel) {
            const std::string established = "HTTP/1.1 200 Connection Established\r\n\r\n";
            EXPECT_TRUE(client.send("CONNECT " + authority + " HTTP/1.1\r\n\r\n"));
            EXPECT_EQ(client.read(established.size()), established);
            EXPECT_TRUE(client.send("GET / HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
        } else {
            EXPECT_TRUE(
                client.send("GET " + server.url("/") + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
        }
        return client.readUntilClosed().value_or("").size();
    };
    const int portOfA = std::stoi(authorityOf(a).substr(authorityOf(a).rfind(':') + 1));

    std::unique_ptr<wk::detail::PageRoute> route = forwarder.openRoute(narrow);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->answerBound(), static_cast<std::int64_t>(bound));
    for (const testkit::ByteServer* server : {&a, &b}) {
        for (const bool tunnel : {false, true}) {
            SCOPED_TRACE(std::string(server == &a ? "server a" : "server b") + (tunnel ? ", tunnelled" : ""));
            const std::uint64_t mark = route->cutMark();
            EXPECT_LE(fetch(route->proxyURI(), *server, tunnel), bound);
            // The cut names the page's bound.
            EXPECT_EQ(route->answerCutSince(mark), static_cast<std::int64_t>(bound));
        }
    }
    // A connection by the forwarder's own address, to the same server meanwhile, is not the page's.
    const std::uint64_t shared = forwarder.cutMark();
    EXPECT_EQ(fetch(forwarder.proxyURI(), a, false), bound + 1);
    EXPECT_FALSE(forwarder.answerCutSince(shared, "127.0.0.1", portOfA));
    // Another page's route keeps its own bound: an equal one, and a larger one the answer is within.
    std::unique_ptr<wk::detail::PageRoute> equal = forwarder.openRoute(narrow);
    std::unique_ptr<wk::detail::PageRoute> larger = forwarder.openRoute(narrow * 2);
    ASSERT_TRUE(equal && larger);
    EXPECT_NE(equal->proxyURI(), route->proxyURI());
    const std::uint64_t largerMark = larger->cutMark();
    EXPECT_EQ(fetch(larger->proxyURI(), a, false), bound + 1);
    EXPECT_FALSE(larger->answerCutSince(largerMark));
    // One of two equal bounds going leaves the other in place.
    const std::string gone = equal->proxyURI();
    equal.reset();
    EXPECT_TRUE(testkit::spinUntil([&] { return refusesConnections(gone); }, testkit::kWait));
    const std::uint64_t mark = route->cutMark();
    EXPECT_LE(fetch(route->proxyURI(), a, false), bound);
    EXPECT_EQ(route->answerCutSince(mark), static_cast<std::int64_t>(bound));
    // A route never passes the forwarder's own bound.
    EXPECT_EQ(forwarder.openRoute(std::int64_t(1) << 40)->answerBound(), forwarder.limits().answerBytes);
    larger.reset();
    route.reset();
    a.stop();
    b.stop();
}

TEST(PageForwarder, TheBoundCountsEachAnswerOnAConnectionAfresh) {
    // A server that answers each thing the client says with most of the bound: two answers on one
    // tunnel pass the bound together, each within it.
    int port = 0;
    const int listener = loopbackSocket(port);
    ASSERT_GT(port, 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    constexpr std::size_t bound = 1 << 20;
    constexpr std::size_t answer = bound * 3 / 4;
    wk::detail::PageForwarder forwarder(boundedAt(bound));
    std::thread serving([listener] {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        const std::string bytes(answer, 'y');
        char asked[16];
        for (int i = 0; i < 2 && ::recv(fd, asked, sizeof asked, 0) > 0; ++i)
            if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
                break;
        ::shutdown(fd, SHUT_WR);
        while (::recv(fd, asked, sizeof asked, 0) > 0) {
        }
        ::close(fd);
    });
    const std::uint64_t mark = forwarder.cutMark();
    {
        ForwarderClient client(forwarder);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send("CONNECT 127.0.0.1:" + std::to_string(port) + " HTTP/1.1\r\n\r\n"));
        const std::string established = "HTTP/1.1 200 Connection Established\r\n\r\n";
        ASSERT_EQ(client.read(established.size()), established);
        for (const char* ask : {"a", "b"}) {
            ASSERT_TRUE(client.send(ask));
            EXPECT_EQ(client.read(answer).size(), answer) << ask;
        }
    }
    serving.join();
    ::close(listener);
    EXPECT_FALSE(forwarder.answerCutSince(mark, "127.0.0.1", port));
}

// A server that takes connections and never answers: it listens and never accepts, so the kernel
// completes each connection and keeps what arrives, and the process holds nothing for it.
class SilentServer {
public:
    explicit SilentServer(int backlog = 4096) {
        fd_ = loopbackSocket(port_);
        listening_ = fd_ >= 0 && ::listen(fd_, backlog) == 0;
    }
    ~SilentServer() {
        if (fd_ >= 0) ::close(fd_);
        for (int fd : held_) ::close(fd);
    }
    bool listening() const { return listening_ && port_ > 0; }
    // Takes a place in its queue for as long as the server lives.
    bool fill() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        held_.push_back(fd);
        return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    int port() const { return port_; }
    std::string authority() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
    bool listening_ = false;
    std::vector<int> held_;
};

std::string plainGet(const std::string& authority, const std::string& path = "/") {
    return "GET http://" + authority + path + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
}

std::string tunnelTo(const std::string& authority) {
    return "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
}

// A TCP socket this process holds: its own port and its peer's (0 while it is not connected).
struct HeldSocket {
    int own;
    int peer;
};

// This process's TCP sockets but its listeners, from the kernel's table of TCP sockets (which lists a
// connection still being made with the port it goes to) and this process's descriptors.
std::vector<HeldSocket> socketsHeld() {
    std::map<std::string, HeldSocket> byTarget;  // "socket:[inode]", as a descriptor's link reads
    std::ifstream table("/proc/self/net/tcp");
    std::string line;
    std::getline(table, line);  // the titles
    auto portIn = [](const std::string& address) {
        const std::size_t colon = address.find(':');
        return colon == std::string::npos ? -1 : std::stoi(address.substr(colon + 1), nullptr, 16);
    };
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
            inode;
        if (state == "0A" || inode == "0") continue;  // 0A: listening; no inode: no descriptor holds it
        byTarget.emplace("socket:[" + inode + "]", HeldSocket{portIn(local), portIn(remote)});
    }
    std::vector<HeldSocket> held;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            char target[64] = {};
            const std::string path = std::string("/proc/self/fd/") + entry->d_name;
            if (::readlink(path.c_str(), target, sizeof target - 1) <= 0) continue;
            if (const auto found = byTarget.find(target); found != byTarget.end())
                held.push_back(found->second);
        }
        ::closedir(dir);
    }
    return held;
}

int portOf(const wk::detail::PageForwarder& forwarder) {
    const std::string& proxy = forwarder.proxyURI();
    return std::stoi(proxy.substr(proxy.rfind(':') + 1));
}

// The forwarder's ends of the connections it took (the loopback sockets of this process that have its
// port as their own) and of those it made to `servers` (by their ports), whatever else the process
// opens and closes meanwhile (the engine of earlier tests).
int forwarderEnds(const wk::detail::PageForwarder& forwarder, const std::vector<int>& servers = {}) {
    const std::vector<HeldSocket> held = socketsHeld();
    return static_cast<int>(std::ranges::count_if(held, [&, port = portOf(forwarder)](const HeldSocket& s) {
        return s.own == port || std::ranges::find(servers, s.peer) != servers.end();
    }));
}

// The ids of this process's forwarders' threads: each acceptor takes the forwarders' name once it
// runs, and the connection threads it starts carry it from their start.
std::set<std::string> forwarderThreads() {
    std::set<std::string> found;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            const std::string id = entry->d_name;
            if (id == "." || id == "..") continue;
            std::string name;
            std::getline(std::ifstream("/proc/self/task/" + id + "/comm"), name);
            if (name == wk::detail::kAcceptorThreadName) found.insert(id);
        }
        ::closedir(tasks);
    }
    return found;
}

// How many of the forwarders' threads now were not among `before`, whatever other threads the
// process starts and ends meanwhile (the engine's of earlier tests). Taken before a forwarder is made,
// `before` leaves out its acceptor, which may not have named itself yet when its constructor returns.
int forwarderThreadsSince(const std::set<std::string>& before) {
    const std::set<std::string> now = forwarderThreads();
    return static_cast<int>(
        std::ranges::count_if(now, [&](const std::string& id) { return !before.contains(id); }));
}

// Past every wait of the tests here: with the forwarder's deadlines this far off, only the clients'
// leaving ends its connections within them.
constexpr double kPastEveryWait = 10 * testkit::kLongWait;

// Clients that ask and wait for an answer, as the engine's loads do, until they give up.
std::vector<std::unique_ptr<ForwarderClient>> clientsAsking(const wk::detail::PageForwarder& forwarder,
                                                            const std::string& request, int count) {
    std::vector<std::unique_ptr<ForwarderClient>> clients;
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<ForwarderClient>(forwarder));
        EXPECT_TRUE(clients.back()->connected() && clients.back()->send(request)) << i;
    }
    return clients;
}

TEST(PageForwarder, ClientsThatGiveUpOnASilentServerReleaseWhatTheyHeldAtOnce) {
    const std::set<std::string> threadsBefore = forwarderThreads();
    wk::detail::ForwarderLimits limits;
    limits.idleSeconds = limits.connectSeconds = limits.headSeconds = kPastEveryWait;
    wk::detail::PageForwarder forwarder(limits);
    SilentServer plain, tunnelled;
    // A queue of one that a connection fills: the forwarder's connects to it wait.
    SilentServer full(0);
    ASSERT_TRUE(plain.listening() && tunnelled.listening() && full.listening() && full.fill());
    const std::vector<int> servers = {plain.port(), tunnelled.port(), full.port()};
    const int endsBefore = forwarderEnds(forwarder, servers);  // the end that fills the queue
    constexpr int kEach = 20;
    constexpr int kGroups = 3;
    auto told = [&] {
        return std::to_string(forwarder.openConnections()) + " open, the forwarder's ends " +
               std::to_string(endsBefore) + " -> " + std::to_string(forwarderEnds(forwarder, servers)) +
               ", its threads " + std::to_string(forwarderThreadsSince(threadsBefore));
    };
    {
        auto asking = clientsAsking(forwarder, plainGet(plain.authority()), kEach);
        auto tunnelling = clientsAsking(forwarder, tunnelTo(tunnelled.authority()), kEach);
        auto connecting = clientsAsking(forwarder, tunnelTo(full.authority()), kEach);
        // Each held: both of the forwarder's ends and a thread, besides its acceptor.
        ASSERT_TRUE(testkit::spinUntil(
            [&] {
                return forwarder.openConnections() == kGroups * kEach &&
                       forwarderEnds(forwarder, servers) == endsBefore + 2 * kGroups * kEach &&
                       forwarderThreadsSince(threadsBefore) >= 1 + kGroups * kEach;
            },
            testkit::kLongWait))
            << told();
    }
    // The servers still hold their ends; the forwarder lets go as the clients leave.
    EXPECT_TRUE(testkit::spinUntil(
        [&] {
            return forwarder.openConnections() == 0 && forwarderEnds(forwarder, servers) == endsBefore &&
                   forwarderThreadsSince(threadsBefore) == 1;
        },
        testkit::kLongWait))
        << told();
}

TEST(PageForwarder, PastItsBoundsTheRestAreRefusedAndOtherServersStillServed) {
    wk::detail::ForwarderLimits limits;
    limits.maxConnections = 4;
    limits.maxConnectionsPerServer = 2;
    // One way in may take every place here: the shares of ways in are another test's.
    limits.maxConnectionsPerRoute = limits.maxConnections;
    limits.keptForNewRoutes = 0;
    wk::detail::PageForwarder forwarder(limits);
    SilentServer first, second;
    ASSERT_TRUE(first.listening() && second.listening());
    testkit::ByteServer working(
        [](const testkit::ReceivedRequest&) { return testkit::ByteReply::page("served"); });
    const std::string workingAuthority = working.url("").substr(std::string("http://").size());
    ns::LogCapture log(true);
    // Each exchange ends with its client's leaving: the open connections are as they were.
    auto answerTo = [&](const std::string& request) {
        const int open = forwarder.openConnections();
        std::string answer;
        {
            ForwarderClient client(forwarder);
            EXPECT_TRUE(client.connected() && client.send(request));
            answer = client.readUntilClosed(testkit::kShortWait).value_or("(still open)");
        }
        EXPECT_TRUE(
            testkit::spinUntil([&] { return forwarder.openConnections() == open; }, testkit::kShortWait));
        return answer;
    };
    auto expectServed = [&](const char* when) {
        const std::string answer = answerTo(plainGet(workingAuthority));
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << when << ": " << answer;
        EXPECT_NE(answer.find("served"), std::string::npos) << when;
    };
    auto expectRefused = [&](const std::string& request, const std::string& naming) {
        const std::string answer = answerTo(request);
        EXPECT_EQ(answer.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << request << answer;
        EXPECT_NE(answer.find(naming), std::string::npos) << request << answer;
    };
    auto holding = [&](const SilentServer& server, int count) {
        return testkit::spinUntil(
            [&] { return forwarder.openConnectionsTo("127.0.0.1", server.port()) == count; },
            testkit::kShortWait);
    };

    auto onFirst = clientsAsking(forwarder, plainGet(first.authority()), 2);
    ASSERT_TRUE(holding(first, 2));
    const std::string perServer = "the page forwarder has 2 connections to " + first.authority() +
                                  " open, the most it forwards to one server at once";
    expectRefused(plainGet(first.authority()), perServer);
    expectRefused(tunnelTo(first.authority()), perServer);
    EXPECT_TRUE(log.contains("wk: the page forwarder refused a connection to " + first.authority()));
    expectServed("one server's share taken");

    auto onSecond = clientsAsking(forwarder, tunnelTo(second.authority()), 2);
    ASSERT_TRUE(holding(second, 2));
    ASSERT_EQ(forwarder.openConnections(), 4);
    const std::string all = "the page forwarder has 4 connections open, the most it forwards at once";
    expectRefused(plainGet(workingAuthority), all);
    expectRefused(tunnelTo(workingAuthority), all);
    EXPECT_TRUE(log.contains("wk: the page forwarder refused a connection: " + all));

    onFirst.pop_back();
    ASSERT_TRUE(holding(first, 1));
    ASSERT_TRUE(testkit::spinUntil([&] { return forwarder.openConnections() == 3; }, testkit::kShortWait));
    expectServed("a place freed");
    working.stop();
}

TEST(PageForwarder, EveryWaitEndsAtItsDeadline) {
    wk::detail::ForwarderLimits limits;
    limits.idleSeconds = 1;
    limits.connectSeconds = 1;
    wk::detail::PageForwarder forwarder(limits);
    SilentServer silent;
    // A queue of one that a connection fills: the next connect waits for ever.
    SilentServer full(0);
    ASSERT_TRUE(silent.listening() && full.listening());
    ASSERT_TRUE(full.fill());
    const std::string established = "HTTP/1.1 200 Connection Established\r\n\r\n";
    const struct {
        const char* name;
        std::string sent;
        std::string answer;
    } cases[] = {
        {"a head that never comes", "", ""},
        {"a head that never ends", "GET http://" + silent.authority() + "/ HTTP/1.1\r\n", ""},
        {"a server that never answers", plainGet(silent.authority()), ""},
        {"a tunnel that stays silent", tunnelTo(silent.authority()), established},
        {"a server that cannot be reached in time", tunnelTo(full.authority()), ""},
    };
    for (const auto& c : cases) {
        ForwarderClient client(forwarder);
        ASSERT_TRUE(client.connected()) << c.name;
        ASSERT_TRUE(client.send(c.sent)) << c.name;
        const std::optional<std::string> answer = client.readUntilClosed(testkit::kShortWait);
        ASSERT_TRUE(answer) << c.name << ": still open";
        EXPECT_EQ(*answer, c.answer) << c.name;
        EXPECT_TRUE(testkit::spinUntil([&] { return forwarder.openConnections() == 0; }, testkit::kShortWait))
            << c.name;
    }

    {
        // A client that keeps sending to a server that never reads: once the sockets on the way are
        // full, the forwarder waits to send on, and gives up at the idle limit.
        ForwarderClient client(forwarder);
        ASSERT_TRUE(client.connected() && client.send(tunnelTo(silent.authority())));
        const std::string chunk(1 << 20, 'b');
        int sent = 0;
        while (sent < 1024 && client.send(chunk)) ++sent;
        EXPECT_LT(sent, 1024) << "the forwarder took a GB for a server that never reads";
        EXPECT_TRUE(
            testkit::spinUntil([&] { return forwarder.openConnections() == 0; }, testkit::kShortWait));
    }

    // The limit is on silence, not on the whole answer: one that takes longer, never idle for the
    // limit, comes whole. Its gaps leave the limit seconds to spare, for a crowded machine's late wakes.
    wk::detail::ForwarderLimits patient = limits;
    patient.idleSeconds = 3;
    wk::detail::PageForwarder patientForwarder(patient);
    const testkit::ByteReply slow = testkit::ByteReply::trickling(100, 10, patient.idleSeconds / 8);
    testkit::ByteServer server([&](const testkit::ReceivedRequest&) { return slow; });
    ForwarderClient client(patientForwarder);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(plainGet(server.url("").substr(std::string("http://").size()))));
    EXPECT_EQ(client.readUntilClosed().value_or("(still open)"), slow.bytes);
    server.stop();
}

TEST(PageForwarder, ARequestHeadHasADeadlineAsAWhole) {
    // Each byte comes well within the idle limit; the head as a whole does not come within its deadline.
    wk::detail::ForwarderLimits limits;
    limits.idleSeconds = testkit::kLongWait;
    limits.headSeconds = 1;
    wk::detail::PageForwarder forwarder(limits);
    {
        ForwarderClient client(forwarder);
        ASSERT_TRUE(client.connected());
        std::atomic<bool> stop{false};
        std::thread trickling([&] {
            const std::string head = "GET http://127.0.0.1:9/ HTTP/1.1\r\nX-Slow: " + std::string(4096, 's');
            for (char c : head) {
                if (stop || !client.send(std::string(1, c))) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        const std::optional<std::string> answer = client.readUntilClosed(testkit::kShortWait);
        stop = true;
        trickling.join();
        ASSERT_TRUE(answer) << "the forwarder still takes a head that trickles";
        EXPECT_EQ(*answer, "");
    }
    EXPECT_TRUE(testkit::spinUntil([&] { return forwarder.openConnections() == 0; }, testkit::kShortWait));

    // A head that comes in pieces within its deadline is served.
    limits.headSeconds = testkit::kWait;
    wk::detail::PageForwarder patient(limits);
    testkit::ByteServer server(
        [](const testkit::ReceivedRequest&) { return testkit::ByteReply::page("served"); });
    const std::string request = plainGet(server.url("").substr(std::string("http://").size()));
    ForwarderClient client(patient);
    ASSERT_TRUE(client.connected());
    for (std::size_t at = 0; at < request.size(); at += 8) {
        ASSERT_TRUE(client.send(request.substr(at, 8)));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string answer = client.readUntilClosed().value_or("(still open)");
    EXPECT_NE(answer.find("served"), std::string::npos) << answer;
    server.stop();
}

TEST(PageForwarder, ATunnelItsServerAnsweredOutlivesSilenceAndAnUnansweredOneDoesNot) {
    wk::detail::ForwarderLimits limits;
    limits.idleSeconds = 1;
    wk::detail::PageForwarder forwarder(limits);
    // A server that answers each word with a letter, as a game's WebSocket server answers its page.
    int port = 0;
    const int listener = loopbackSocket(port);
    ASSERT_GT(port, 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    const auto ready = [](int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(testkit::kWait * 1000)) > 0;
    };
    std::thread serving([&] {
        if (!ready(listener)) return;
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        char asked[16];
        for (const char* letter : {"A", "B"})
            if (!ready(fd) || ::recv(fd, asked, sizeof asked, 0) <= 0 ||
                ::send(fd, letter, 1, MSG_NOSIGNAL) != 1)
                break;
        ::shutdown(fd, SHUT_WR);
        while (ready(fd) && ::recv(fd, asked, sizeof asked, 0) > 0) {
        }
        ::close(fd);
    });
    SilentServer silent;
    ASSERT_TRUE(silent.listening());
    const std::string established = "HTTP/1.1 200 Connection Established\r\n\r\n";
    ForwarderClient unanswered(forwarder);
    ASSERT_TRUE(unanswered.connected() && unanswered.send(tunnelTo(silent.authority())));
    // A plain answer is no tunnel: one that stalls after its first bytes still ends at the idle limit.
    testkit::ByteServer stalling(
        [](const testkit::ReceivedRequest&) { return testkit::ByteReply::stalling(1000, 10); });
    ForwarderClient stalled(forwarder);
    ASSERT_TRUE(stalled.connected() &&
                stalled.send(plainGet(stalling.url("").substr(std::string("http://").size()))));
    {
        ForwarderClient client(forwarder);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send(tunnelTo("127.0.0.1:" + std::to_string(port))));
        ASSERT_EQ(client.read(established.size()), established);
        ASSERT_TRUE(client.send("hello"));
        EXPECT_EQ(client.read(1), "A");
        // The tunnel to the server that never answers ends at the idle limit...
        const std::optional<std::string> ended = unanswered.readUntilClosed(testkit::kShortWait);
        ASSERT_TRUE(ended) << "a tunnel its server never answered is still open";
        EXPECT_EQ(*ended, established);
        const std::optional<std::string> cut = stalled.readUntilClosed(testkit::kShortWait);
        ASSERT_TRUE(cut) << "a plain answer that stalled is still open";
        EXPECT_EQ(cut->rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << *cut;
        // ...and the answered one, as silent for three times as long, goes on.
        std::this_thread::sleep_for(std::chrono::duration<double>(3 * limits.idleSeconds));
        EXPECT_EQ(forwarder.openConnectionsTo("127.0.0.1", port), 1);
        ASSERT_TRUE(client.send("again"));
        EXPECT_EQ(client.read(1), "B");
    }
    serving.join();
    ::close(listener);
    stalling.stop();
    EXPECT_TRUE(testkit::spinUntil([&] { return forwarder.openConnections() == 0; }, testkit::kShortWait));
}

TEST(PageForwarder, AServerThatFinishedEndsTheConnectionThoughTheEngineStays) {
    wk::detail::PageForwarder forwarder{wk::detail::ForwarderLimits{}};
    testkit::ByteServer server(
        [](const testkit::ReceivedRequest&) { return testkit::ByteReply::page("done"); });
    ForwarderClient client(forwarder);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(plainGet(server.url("").substr(std::string("http://").size()))));
    const std::optional<std::string> answer = client.readUntilClosed();
    ASSERT_TRUE(answer) << "the end of the answer did not reach the client";
    EXPECT_NE(answer->find("done"), std::string::npos) << *answer;
    // The client keeps its end open: the forwarder closes its own shortly all the same.
    EXPECT_TRUE(testkit::spinUntil([&] { return forwarder.openConnections() == 0; }, testkit::kShortWait));
    server.stop();
}

TEST(PageForwarder, PageLoadsThatFailAtTheirDeadlineReleaseTheirConnections) {
    SilentServer silent;
    ASSERT_TRUE(silent.listening());
    wk::detail::PageForwarder& forwarder = wk::detail::PageForwarder::shared();
    std::vector<std::shared_ptr<wk::WebView>> views;
    std::vector<std::shared_ptr<testkit::PageLoadEnds>> ends;
    for (int i = 0; i < 6; ++i) {
        views.push_back(std::make_shared<wk::WebView>(ui::Rect{0, 0, 320, 480}));
        ends.push_back(std::make_shared<testkit::PageLoadEnds>());
        views.back()->navigationDelegate = ends.back();
        ns::URLRequest request(
            ns::URL::URLWithString("http://" + silent.authority() + "/page" + std::to_string(i)));
        request.setResourceTimeoutInterval(1);
        views.back()->loadRequest(request);
    }
    ASSERT_TRUE(testkit::spinUntil([&] { return forwarder.openConnections() > 0; }, testkit::kLongWait))
        << "no load reached the forwarder";
    ASSERT_TRUE(testkit::spinUntil(
        [&] { return std::all_of(ends.begin(), ends.end(), [](const auto& e) { return e->ended(); }); },
        testkit::kLongWait));
    for (const auto& e : ends) EXPECT_EQ(e->failure ? e->failure->code : 0, ns::URLErrorTimedOut);
    // The server still holds every request: the connections to it end with the loads.
    EXPECT_TRUE(testkit::spinUntil(
        [&] { return forwarder.openConnectionsTo("127.0.0.1", silent.port()) == 0; }, testkit::kShortWait))
        << forwarder.openConnections() << " still open, "
        << forwarder.openConnectionsTo("127.0.0.1", silent.port()) << " of them to the server";
}

TEST(PageForwarder, RefusedConnectionsAreClosedShortly) {
    wk::detail::ForwarderLimits limits;
    limits.maxConnections = 1;
    wk::detail::PageForwarder forwarder(limits);
    SilentServer silent;
    ASSERT_TRUE(silent.listening());
    ForwarderClient held(forwarder);
    ASSERT_TRUE(held.connected() && held.send(plainGet(silent.authority())));
    ASSERT_TRUE(testkit::spinUntil(
        [&] { return forwarder.openConnectionsTo("127.0.0.1", silent.port()) == 1; }, testkit::kShortWait));
    ASSERT_EQ(forwarderEnds(forwarder), 1);
    // Clients that read the refusal and stay: the forwarder keeps few of their ends, and not for long.
    constexpr int kRefused = 8;
    std::vector<std::unique_ptr<ForwarderClient>> refused;
    for (int i = 0; i < kRefused; ++i) {
        refused.push_back(std::make_unique<ForwarderClient>(forwarder));
        ASSERT_TRUE(refused.back()->connected());
        const std::string answer = refused.back()->readUntilClosed().value_or("(still open)");
        EXPECT_EQ(answer.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << answer;
    }
    // The held connection's end, and at most two of the refused (one awaiting its client's close,
    // one being refused).
    EXPECT_LE(forwarderEnds(forwarder), 1 + 2);
    EXPECT_TRUE(testkit::spinUntil([&] { return forwarderEnds(forwarder) == 1; }, testkit::kShortWait))
        << forwarderEnds(forwarder) << " ends kept";
}

// Lowers the soft descriptor limit for its life.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t limit) {
        if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min(saved_.rlim_cur, limit);
        set_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorLimit() {
        if (set_) ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    bool set() const { return set_; }

private:
    rlimit saved_{};
    bool set_ = false;
};

TEST(PageForwarder, UnderADescriptorLimitOfAThousandSilentServersStarveNoOne) {
    using wk::detail::kMaxForwardedConnections;
    using wk::detail::kMaxForwardedConnectionsPerServer;
    const DescriptorLimit limit(1024);
    ASSERT_TRUE(limit.set());
    // One way in may take every place here: the shares of ways in are another test's.
    wk::detail::ForwarderLimits limits;
    limits.maxConnectionsPerRoute = limits.maxConnections;
    limits.keptForNewRoutes = 0;
    limits.idleSeconds = limits.connectSeconds = limits.headSeconds = kPastEveryWait;
    const std::set<std::string> threadsBefore = forwarderThreads();
    wk::detail::PageForwarder forwarder(limits);
    std::vector<SilentServer> silent(kMaxForwardedConnections / kMaxForwardedConnectionsPerServer + 1);
    for (const SilentServer& server : silent) ASSERT_TRUE(server.listening());
    testkit::ByteServer working(
        [](const testkit::ReceivedRequest&) { return testkit::ByteReply::page("served"); });
    std::vector<int> servers;
    for (const SilentServer& server : silent) servers.push_back(server.port());
    const std::string workingURL = working.url("");
    servers.push_back(std::stoi(workingURL.substr(workingURL.rfind(':') + 1)));
    const int endsBefore = forwarderEnds(forwarder, servers);
    auto settled = [&](int open) {
        return testkit::spinUntil([&] { return forwarder.openConnections() == open; }, testkit::kLongWait);
    };
    auto expectRefused = [](ForwarderClient& client, const std::string& naming) {
        const std::string answer = client.readUntilClosed().value_or("(still open)");
        EXPECT_EQ(answer.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << answer;
        EXPECT_NE(answer.find(naming), std::string::npos) << answer;
    };
    {
        // Many more requests to one silent server than it may hold: the rest are refused.
        auto asking = clientsAsking(forwarder, plainGet(silent[0].authority()), 600);
        ASSERT_TRUE(testkit::spinUntil(
            [&] {
                return forwarder.openConnectionsTo("127.0.0.1", silent[0].port()) ==
                       kMaxForwardedConnectionsPerServer;
            },
            testkit::kLongWait));
        ASSERT_TRUE(settled(kMaxForwardedConnectionsPerServer));
        // Refused for the server's share, or, while those refusals wait for their clients to close,
        // for the places they take.
        std::vector<std::unique_ptr<ForwarderClient>> held;
        int refusedForTheServer = 0;
        const std::string share = "the page forwarder has " +
                                  std::to_string(kMaxForwardedConnectionsPerServer) + " connections to " +
                                  silent[0].authority() + " open";
        for (auto& client : asking) {
            if (!client->readable()) {
                held.push_back(std::move(client));
                continue;
            }
            const std::string answer = client->readUntilClosed().value_or("(still open)");
            EXPECT_EQ(answer.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << answer;
            refusedForTheServer += answer.find(share) != std::string::npos;
        }
        EXPECT_GT(refusedForTheServer, 0);
        EXPECT_EQ(held.size(), static_cast<std::size_t>(kMaxForwardedConnectionsPerServer));
        asking.clear();

        // Another server is still served.
        {
            ForwarderClient client(forwarder);
            ASSERT_TRUE(client.send(plainGet(working.url("").substr(std::string("http://").size()))));
            const std::string answer = client.readUntilClosed().value_or("(still open)");
            EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
        }
        ASSERT_TRUE(settled(kMaxForwardedConnectionsPerServer));

        // Silent servers that take every place: the next connection is refused, whatever its server.
        for (std::size_t i = 1; i + 1 < silent.size(); ++i)
            for (auto& client :
                 clientsAsking(forwarder, tunnelTo(silent[i].authority()), kMaxForwardedConnectionsPerServer))
                held.push_back(std::move(client));
        ASSERT_TRUE(settled(kMaxForwardedConnections));
        ForwarderClient past(forwarder);
        ASSERT_TRUE(past.send(tunnelTo(silent.back().authority())));
        expectRefused(past, "the page forwarder has " + std::to_string(kMaxForwardedConnections) +
                                " connections open, the most it forwards at once");
    }
    ASSERT_TRUE(settled(0));
    EXPECT_TRUE(testkit::spinUntil(
        [&] {
            // Its acceptor's thread alone.
            return forwarderEnds(forwarder, servers) == endsBefore &&
                   forwarderThreadsSince(threadsBefore) == 1;
        },
        testkit::kLongWait))
        << "the forwarder's ends " << endsBefore << " -> " << forwarderEnds(forwarder, servers)
        << ", its threads " << forwarderThreadsSince(threadsBefore);
    working.stop();
}

// What a refused client read: the forwarder's 503, with the field that names why.
void expectRefusal(ForwarderClient& client, const std::string& naming) {
    const std::string answer = client.readUntilClosed().value_or("(still open)");
    EXPECT_EQ(answer.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find(std::string("\r\n") + wk::detail::kForwarderRefusalField + ": " + naming),
              std::string::npos)
        << answer;
}

TEST(PageForwarder, EachWayInHasItsShareAndTheLastPlacesWaitForANewPage) {
    wk::detail::ForwarderLimits limits;
    limits.maxConnections = 8;
    limits.maxConnectionsPerServer = 8;
    limits.maxConnectionsPerRoute = 4;
    limits.keptForNewRoutes = 2;
    wk::detail::PageForwarder forwarder(limits);
    std::unique_ptr<wk::detail::PageRoute> first = forwarder.openRoute(1 << 20);
    std::unique_ptr<wk::detail::PageRoute> later = forwarder.openRoute(1 << 20);
    ASSERT_TRUE(first && later);
    SilentServer silent;
    ASSERT_TRUE(silent.listening());
    const std::string asking = plainGet(silent.authority());
    const auto held = [&](int count) {
        return testkit::spinUntil([&] { return forwarder.openConnections() == count; }, testkit::kShortWait);
    };
    const auto askVia = [&](const std::string& proxy, int count) {
        std::vector<std::unique_ptr<ForwarderClient>> clients;
        for (int i = 0; i < count; ++i) {
            clients.push_back(std::make_unique<ForwarderClient>(proxy));
            EXPECT_TRUE(clients.back()->connected() && clients.back()->send(asking)) << i;
        }
        return clients;
    };
    // The other pages' shared way in takes its share and no more.
    auto shared = askVia(forwarder.proxyURI(), 4);
    ASSERT_TRUE(held(4));
    {
        ForwarderClient past(forwarder);
        ASSERT_TRUE(past.send(asking));
        expectRefusal(past, "the page forwarder has 4 connections open for this page's way in");
    }
    // A page's route has its own; the last places go only to a way in that holds fewer than they are.
    auto onFirst = askVia(first->proxyURI(), 2);
    ASSERT_TRUE(held(6));
    {
        ForwarderClient past(first->proxyURI());
        ASSERT_TRUE(past.send(asking));
        expectRefusal(past, "the page forwarder keeps its last 2 connections for pages that hold fewer");
    }
    auto onLater = askVia(later->proxyURI(), 2);
    ASSERT_TRUE(held(8));
    ForwarderClient past(later->proxyURI());
    ASSERT_TRUE(past.send(asking));
    expectRefusal(past, "the page forwarder has 8 connections open, the most it forwards at once");
    // The shared way's places, freed, are its own again.
    shared.clear();
    ASSERT_TRUE(held(4));
    auto again = askVia(forwarder.proxyURI(), 2);
    EXPECT_TRUE(held(6));
}

TEST(PageForwarder, AServerHasOneShareWhateverNamesItGoesBy) {
    wk::detail::ForwarderLimits limits;
    limits.maxConnectionsPerServer = 2;
    wk::detail::PageForwarder forwarder(limits);
    SilentServer silent;
    ASSERT_TRUE(silent.listening());
    const std::vector<std::string> names = {"one.kx.example", "two.kx.example", "three.kx.example"};
    for (const std::string& name : names)
        ns::URLHostMap::shared().map(name, 80, {"127.0.0.1", silent.port()});
    auto one = clientsAsking(forwarder, plainGet(names[0]), 1);
    auto two = clientsAsking(forwarder, plainGet(names[1]), 1);
    EXPECT_TRUE(testkit::spinUntil([&] { return forwarder.openConnectionsTo(names[2], 80) == 2; },
                                   testkit::kShortWait));
    EXPECT_EQ(forwarder.openConnectionsTo("127.0.0.1", silent.port()), 2);
    ForwarderClient third(forwarder);
    ASSERT_TRUE(third.send(plainGet(names[2])));
    expectRefusal(third, "the page forwarder has 2 connections to " + silent.authority() + " open");
    for (const std::string& name : names) ns::URLHostMap::shared().unmap(name, 80);
}

TEST(PageForwarder, AnUpgradesAnswerHeadHasADeadlineAsAWhole) {
    // Each byte comes well within the idle limit; the head as a whole does not come within its deadline.
    wk::detail::ForwarderLimits limits;
    limits.idleSeconds = testkit::kLongWait;
    limits.headSeconds = 1;
    wk::detail::PageForwarder forwarder(limits);
    testkit::ByteReply trickling;
    trickling.bytes =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nX-Slow: " + std::string(1000, 's') +
        "\r\n\r\n";
    trickling.pieceSize = 1;
    trickling.pieceGapSeconds = 0.02;
    testkit::ByteServer server([&](const testkit::ReceivedRequest&) { return trickling; });
    const std::string authority = server.url("").substr(std::string("http://").size());
    {
        ForwarderClient client(forwarder);
        ASSERT_TRUE(client.connected() &&
                    client.send("GET http://" + authority + "/socket HTTP/1.1\r\nHost: " + authority +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n"));
        const std::optional<std::string> answer = client.readUntilClosed(testkit::kShortWait);
        ASSERT_TRUE(answer) << "the forwarder still waits for a head that trickles";
        EXPECT_EQ(*answer, "");
    }
    EXPECT_TRUE(testkit::spinUntil([&] { return forwarder.openConnections() == 0; }, testkit::kShortWait));
    server.stop();
}

TEST(PageForwarder, ItsRefusalOfAPagesLoadFailsTheLoadWithItsReason) {
    using wk::detail::kMaxForwardedConnectionsPerServer;
    SilentServer silent;
    ASSERT_TRUE(silent.listening());
    wk::detail::PageForwarder& forwarder = wk::detail::PageForwarder::shared();
    // The server's share taken: a page's load from it is refused before it reaches the server.
    auto holding = clientsAsking(forwarder, plainGet(silent.authority()), kMaxForwardedConnectionsPerServer);
    ASSERT_TRUE(testkit::spinUntil(
        [&] {
            return forwarder.openConnectionsTo("127.0.0.1", silent.port()) ==
                   kMaxForwardedConnectionsPerServer;
        },
        testkit::kShortWait));
    for (const bool bounded : {false, true})
        for (const std::string scheme : {"http", "https"}) {
            const std::string address = scheme + "://" + silent.authority() + "/pay";
            SCOPED_TRACE(scheme + (bounded ? ", a page with a bound of its own" : ""));
            auto configuration = std::make_shared<wk::WebViewConfiguration>();
            if (bounded) configuration->maximumResponseLength = std::int64_t(32) << 20;
            auto view = std::make_shared<wk::WebView>(ui::Rect{0, 0, 320, 480}, configuration);
            auto ends = std::make_shared<testkit::PageLoadEnds>();
            view->navigationDelegate = ends;
            view->loadRequest(ns::URLRequest(ns::URL::URLWithString(address)));
            ASSERT_TRUE(testkit::spinUntil([&] { return ends->ended(); }, testkit::kLongWait));
            ASSERT_TRUE(ends->failure) << "the forwarder's refusal was shown as the page";
            EXPECT_EQ(ends->failure->code, ns::URLErrorCannotConnectToHost);
            EXPECT_EQ(ends->failure->userInfo[ns::URLErrorFailingURLStringErrorKey].string(), address);
            EXPECT_EQ(ends->failure->localizedFailureReason(),
                      "the page forwarder refused the load: the page forwarder has " +
                          std::to_string(kMaxForwardedConnectionsPerServer) + " connections to " +
                          silent.authority() + " open, the most it forwards to one server at once");
        }
}

}  // namespace
