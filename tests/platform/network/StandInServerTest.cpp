// The stand-in servers' connection handling, seen from raw sockets: idle kept-alive connections stay
// open as a production server keeps them, a dribbled answer comes a byte at a time, and a stop still
// ends every connection at once.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "testkit/Process.h"
#include "testkit/StandInServer.h"

namespace {

using std::chrono::seconds;

// A loopback connection to the server's port, closed with the object.
class RawConnection {
public:
    explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    bool send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Reads until the text holds `end` or the server closes the connection, at most until the deadline.
    std::string readUntil(const std::string& end, testkit::Deadline deadline) {
        std::string got;
        while (got.find(end) == std::string::npos && readSome(got, deadline) > 0) {
        }
        return got;
    }
    // Whether the server closed (or reset) the connection before the deadline; false when it stayed open
    // and quiet until then.
    bool closedBy(testkit::Deadline deadline) {
        std::string ignored;
        return readSome(ignored, deadline) <= 0 && !timedOut_;
    }

private:
    // The bytes read (0 at the end of the stream, -1 on an error or at the deadline).
    ssize_t readSome(std::string& into, testkit::Deadline deadline) {
        timedOut_ = false;
        pollfd ready{fd_, POLLIN, 0};
        int polled;
        do {
            polled = ::poll(&ready, 1, testkit::millisecondsUntil(deadline));
        } while (polled < 0 && errno == EINTR);
        if (polled == 0) {
            timedOut_ = true;
            return -1;
        }
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) into.append(buffer, static_cast<std::size_t>(n));
        return n;
    }

    int fd_;
    bool connected_ = false;
    bool timedOut_ = false;
};

const std::string kRequest = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// A pause of a loaded client between two requests on one connection: longer than the stand-ins once
// kept an idle connection (2 s), which raced the client's next request.
constexpr auto kClientPause = seconds(4);
constexpr auto kAnswerDeadline = seconds(30);
// A stop that waited for a kept-alive connection's idle time (minutes) or a slow client's time-out
// would pass this.
constexpr auto kPromptStop = seconds(20);

TEST(StandInServer, KeepsAnIdleConnectionOpenThroughALoadedClientsPause) {
    testkit::StandInServer server;
    server.get("/ping", [](const testkit::RecordedRequest&) { return testkit::Reply::text("pong"); });
    RawConnection connection(server.port());
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.send(kRequest));
    EXPECT_NE(connection.readUntil("pong", testkit::deadlineIn(kAnswerDeadline)).find("pong"),
              std::string::npos);
    // Nothing arrives, not even the end of the stream, while the client pauses.
    EXPECT_FALSE(connection.closedBy(testkit::deadlineIn(kClientPause)));
    ASSERT_TRUE(connection.send(kRequest));
    EXPECT_NE(connection.readUntil("pong", testkit::deadlineIn(kAnswerDeadline)).find("pong"),
              std::string::npos);
    EXPECT_EQ(server.connectionCount(), 1u);
}

// Kept-alive and half-open connections (an idle one after an answer, one that sent nothing, one
// half-way through its request; over TLS one that never starts its handshake) do not hold up a stop.
TEST(StandInServer, StopsAtOnceWhateverItsConnectionsAreDoing) {
    for (const bool https : {false, true}) {
        SCOPED_TRACE(https ? "HTTPS" : "HTTP");
        testkit::StandInServer server(https ? testkit::StandInServer::Options::https({"127.0.0.1"})
                                            : testkit::StandInServer::Options{});
        server.get("/ping", [](const testkit::RecordedRequest&) { return testkit::Reply::text("pong"); });
        std::vector<std::unique_ptr<RawConnection>> connections;
        for (int i = 0; i < 3; ++i) connections.push_back(std::make_unique<RawConnection>(server.port()));
        for (const auto& connection : connections) ASSERT_TRUE(connection->connected());
        if (!https) {
            ASSERT_TRUE(connections[0]->send(kRequest));
            ASSERT_NE(connections[0]->readUntil("pong", testkit::deadlineIn(kAnswerDeadline)).find("pong"),
                      std::string::npos);
            ASSERT_TRUE(connections[2]->send("GET /ping HTTP/1.1\r\nHo"));
        }
        const auto started = std::chrono::steady_clock::now();
        server.stop();
        EXPECT_LT(std::chrono::steady_clock::now() - started, kPromptStop);
        for (const auto& connection : connections)
            EXPECT_TRUE(connection->closedBy(testkit::deadlineIn(kAnswerDeadline)));
    }
}

// The status and fields come at once, the body a byte at a time; a stop ends the answer midway.
TEST(StandInServer, DribblesTheBodyAfterTheFieldsAndStopsAtOnce) {
    testkit::StandInServer server;
    server.get("/ping",
               [](const testkit::RecordedRequest&) { return testkit::Reply::text("pong pong pong"); });
    server.setFaults(testkit::Faults::dribbled(0.5));
    RawConnection connection(server.port());
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.send(kRequest));
    std::string got = connection.readUntil("\r\n\r\np", testkit::deadlineIn(kAnswerDeadline));
    ASSERT_NE(got.find("HTTP/1.1 200"), std::string::npos);
    EXPECT_NE(got.find("Content-Length: 14"), std::string::npos);
    EXPECT_TRUE(got.ends_with("\r\n\r\np")) << got;  // the body's first byte alone
    got = connection.readUntil("o", testkit::deadlineIn(kAnswerDeadline));
    EXPECT_EQ(got, "o");
    const auto started = std::chrono::steady_clock::now();
    server.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, kPromptStop);
    EXPECT_TRUE(connection.closedBy(testkit::deadlineIn(kAnswerDeadline)));
}

}  // namespace
