// How the page forwarder reads the engine's proxy requests: where each goes, the plain request it
// sends on, and the bound on what a server sends back for one request.
#include "platform/webkit/PageForwarder.h"
#include "platform/webkit/PageLimits.h"
#include "testkit/ByteServer.h"
#include "testkit/MainLoop.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace {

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

// A client of the forwarder on loopback, which reads until the forwarder closes or time runs out.
class ForwarderClient {
public:
    ForwarderClient() {
        const std::string& proxy = wk::detail::PageForwarder::shared().proxyURI();
        const int port = std::stoi(proxy.substr(proxy.rfind(':') + 1));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~ForwarderClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return connected_; }
    bool send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    // What arrived before the forwarder closed; none when it was still open at the deadline.
    std::optional<std::string> readUntilClosed(double seconds = testkit::kWait) {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return got;  // closed (or reset with our bytes unread)
            got.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // What arrived until `count` bytes did, or the forwarder closed, or time ran out.
    std::string read(std::size_t count) {
        std::string got;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(testkit::kWait);
        char buffer[65536];
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, count - got.size()), 0);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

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

TEST(PageForwarder, AnAnswerPastItsBoundIsCutAndTheCutKeptForItsServer) {
    constexpr std::size_t bound = static_cast<std::size_t>(wk::detail::kMaxForwardedAnswerBytes);
    testkit::ByteServer server([](const testkit::ReceivedRequest& r) {
        testkit::ByteReply reply;
        reply.bytes = answerOf(bound + (r.target == "/over" ? 1 : 0));
        return reply;
    });
    const std::string authority = server.url("").substr(std::string("http://").size());
    const int port = std::stoi(authority.substr(authority.rfind(':') + 1));
    for (const char* path : {"/at", "/over"}) {
        const bool over = std::string(path) == "/over";
        const std::uint64_t mark = wk::detail::PageForwarder::shared().cutMark();
        ForwarderClient client;
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send("GET " + server.url(path) + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
        const std::optional<std::string> got = client.readUntilClosed();
        ASSERT_TRUE(got) << path;
        // Cut before the byte past the bound.
        EXPECT_EQ(over ? got->size() <= bound : got->size() == bound, true) << path << ": " << got->size();
        EXPECT_EQ(wk::detail::PageForwarder::shared().answerCutSince(mark, "127.0.0.1", port), over) << path;
        EXPECT_FALSE(wk::detail::PageForwarder::shared().answerCutSince(mark, "127.0.0.1", port + 1)) << path;
    }
    server.stop();
}

TEST(PageForwarder, TheBoundCountsEachAnswerOnAConnectionAfresh) {
    // A server that answers each thing the client says with most of the bound: two answers on one
    // tunnel pass the bound together, each within it.
    int port = 0;
    const int listener = loopbackSocket(port);
    ASSERT_GT(port, 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    constexpr std::size_t answer = static_cast<std::size_t>(wk::detail::kMaxForwardedAnswerBytes) * 3 / 4;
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
    const std::uint64_t mark = wk::detail::PageForwarder::shared().cutMark();
    {
        ForwarderClient client;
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
    EXPECT_FALSE(wk::detail::PageForwarder::shared().answerCutSince(mark, "127.0.0.1", port));
}

}  // namespace
