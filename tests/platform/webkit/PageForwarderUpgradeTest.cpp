// How the page forwarder carries a request that asks to switch protocols (a WebSocket's): with its
// upgrade fields to the server; a switch makes the connection a tunnel that silence does not end and
// either side's leaving does; a refusal is an answer like any other, under its bound, that ends the
// connection.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/webkit/PageForwarder.h"
#include "platform/webkit/PageLimits.h"
#include "testkit/ByteServer.h"
#include "testkit/MainLoop.h"
#include "testkit/WebSocketServer.h"
#include "tests/platform/webkit/ForwarderClient.h"

namespace {

using forwardertest::ForwarderClient;

// Each request goes through readForwardedRequest alone, with no socket or server. The first
// request is a full WebSocket handshake; the table after it covers the edge cases of what the
// reader accepts.
TEST(PageForwarderUpgrade, ReadsRequestsToUpgradeWithTheirFields) {
    // The result is tested for truth and then dereferenced, so a rejected head gives an empty
    // result rather than a half-filled one.
    auto socket = wk::detail::readForwardedRequest(
        "GET ws://game.kx.example:9001/socket?room=1 HTTP/1.1\r\n"
        "Host: game.kx.example:9001\r\n"
        "Upgrade: websocket\r\n"
        "Connection: Upgrade\r\n"
        "Proxy-Connection: keep-alive\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n"
        "Sec-WebSocket-Version: 13\r\n"
        "\r\n");
    ASSERT_TRUE(socket);
    EXPECT_TRUE(socket->upgrade);
    EXPECT_FALSE(socket->tunnel);
    EXPECT_EQ(socket->host, "game.kx.example");
    EXPECT_EQ(socket->port, 9001);
    // The rewritten head is in origin form: the scheme and authority leave the request line.
    // Proxy-Connection and Sec-WebSocket-Extensions are dropped, Host, Upgrade, key and version
    // keep their order, and the Connection field is written last as "Upgrade".
    EXPECT_EQ(socket->head,
              "GET /socket?room=1 HTTP/1.1\r\nHost: game.kx.example:9001\r\nUpgrade: websocket\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
              "Connection: Upgrade\r\n\r\n");

    // A null head is never read: rows with accepted false stop at the has_value check, so their
    // upgrade and port columns are zero placeholders.
    const struct {
        const char* head;
        bool accepted;
        bool upgrade;
        int port;
    } cases[] = {
        {"GET ws://a.example HTTP/1.1\r\nUpgrade: websocket\r\n\r\n", true, true, 80},
        {"GET http://a.example/ HTTP/1.1\r\nupgrade: websocket\r\nConnection: upgrade\r\n\r\n", true, true,
         80},
        {"GET http://a.example/ HTTP/1.1\r\nConnection: Upgrade\r\n\r\n", true, false, 80},
        // A WebSocket's request that does not ask to switch is no request the forwarder can serve.
        {"GET ws://a.example/ HTTP/1.1\r\n\r\n", false, false, 0},
        // TLS goes by CONNECT.
        {"GET wss://a.example/ HTTP/1.1\r\nUpgrade: websocket\r\n\r\n", false, false, 0},
        {"GET ws://:80/ HTTP/1.1\r\nUpgrade: websocket\r\n\r\n", false, false, 0},
    };
    // A URL without a port gets 80, for ws as for http, as the first three rows show.
    for (const auto& c : cases) {
        auto request = wk::detail::readForwardedRequest(c.head);
        ASSERT_EQ(request.has_value(), c.accepted) << c.head;
        if (!request) continue;
        EXPECT_EQ(request->upgrade, c.upgrade) << c.head;
        EXPECT_EQ(request->port, c.port) << c.head;
        // The head's last field follows from the upgrade flag alone. The third row names Upgrade
        // in Connection but has no Upgrade field, so it is not an upgrade and its head must end
        // "Connection: close" followed by the blank line.
        const std::string connection =
            c.upgrade ? "Connection: Upgrade\r\n\r\n" : "Connection: close\r\n\r\n";
        // The comparison takes the tail of the head, as long as the expected field plus its blank
        // line, so fields earlier in the head do not matter.
        EXPECT_EQ(request->head.substr(request->head.size() - connection.size()), connection) << c.head;
    }
}

// A client's frame: final, masked as a client's must be.
std::string clientFrame(unsigned char opcode, const std::string& payload) {
    // Any mask would do here, because the server must unmask whatever it is given.
    const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
    // The first byte sets the final bit over the opcode. The second byte sets the mask bit over
    // the length, so only payloads under 126 bytes fit: "hello" makes 2 + 4 + 5 = 11 bytes.
    std::string frame{static_cast<char>(0x80 | opcode), static_cast<char>(0x80 | payload.size())};
    frame.append(reinterpret_cast<const char*>(mask), 4);
    // Each payload byte is XORed with the mask byte at its index mod 4. The fifth byte of "hello"
    // reuses mask[0].
    for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    return frame;
}

// A server's frame of a short message: final, not masked.
std::string serverFrame(unsigned char opcode, const std::string& payload) {
    // There is no mask and no mask bit, so a server frame is 2 bytes plus the payload: "hello" is
    // 7 bytes and a 2-byte binary payload is 4. These match the read sizes used in the tests.
    return std::string{static_cast<char>(0x80 | opcode), static_cast<char>(payload.size())} + payload;
}

std::string authorityOf(const std::string& url) {
    const std::size_t start = url.find("://") + 3;
    return url.substr(start, url.find('/', start) - start);
}

// The opening handshake of a socket to the server's echo path, in the proxy's absolute form.
std::string handshakeTo(const testkit::WebSocketServer& server) {
    // The request line carries the whole socket URL, as a client writes it to a proxy. The Host
    // field is derived from that same URL so that the two agree.
    return "GET " + server.socketURL() + " HTTP/1.1\r\nHost: " + authorityOf(server.socketURL()) +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
           "Sec-WebSocket-Version: 13\r\n\r\n";
}

// The server's switch for that handshake's key.
const std::string kSwitched =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";

// Every client here connects straight to the echo server's own URL, not through a forwarder. These
// checks pin down which handshakes the server itself refuses, so that the other tests can trust
// its answers.
TEST(PageForwarderUpgrade, TheEchoStandInRefusesWhatARealServerWould) {
    testkit::WebSocketServer server(testkit::WebSocketServer::Options{});
    const std::string authority = authorityOf(server.socketURL());
    // The handshake fields have no request line and no closing blank line; each case adds its own
    // request line in front, and the loop adds the blank line.
    const std::string sound = "Host: " + authority +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    // Removes the whole line that starts with the field, CRLF included. without("Host:") drops the
    // first line, and a case then puts a changed line in its place at the front.
    const auto without = [&](const std::string& field) {
        const std::size_t at = sound.find(field);
        return sound.substr(0, at) + sound.substr(sound.find("\r\n", at) + 2);
    };
    const struct {
        const char* name;
        std::string head;
        const char* status;
    } cases[] = {
        {"sound", "GET /echo HTTP/1.1\r\n" + sound, "HTTP/1.1 101 "},
        {"another path", "GET /other HTTP/1.1\r\n" + sound, "HTTP/1.1 404 "},
        {"a POST", "POST /echo HTTP/1.1\r\n" + sound, "HTTP/1.1 400 "},
        {"HTTP/1.0", "GET /echo HTTP/1.0\r\n" + sound, "HTTP/1.1 400 "},
        {"no Host", "GET /echo HTTP/1.1\r\n" + without("Host:"), "HTTP/1.1 400 "},
        {"another protocol", "GET /echo HTTP/1.1\r\nUpgrade: h2c\r\n" + without("Upgrade:"), "HTTP/1.1 400 "},
        {"no upgrade named", "GET /echo HTTP/1.1\r\nConnection: keep-alive\r\n" + without("Connection:"),
         "HTTP/1.1 400 "},
        {"an old version",
         "GET /echo HTTP/1.1\r\nSec-WebSocket-Version: 8\r\n" + without("Sec-WebSocket-Version:"),
         "HTTP/1.1 400 "},
        {"no key", "GET /echo HTTP/1.1\r\n" + without("Sec-WebSocket-Key:"), "HTTP/1.1 400 "},
        {"a key of 15 bytes",
         "GET /echo HTTP/1.1\r\nSec-WebSocket-Key: MTIzNDU2Nzg5MDEyMzQ1\r\n" + without("Sec-WebSocket-Key:"),
         "HTTP/1.1 400 "},
    };
    // Only 400 answers count toward the server's refusal count. The 404 for another path leaves it
    // unchanged, which the running comparison inside the loop checks case by case.
    std::size_t refused = 0;
    for (const auto& c : cases) {
        ForwarderClient client(server.url(""));
        // The extra CRLF ends the head so the server answers at once.
        ASSERT_TRUE(client.connected() && client.send(c.head + "\r\n")) << c.name;
        const std::string status = c.status;
        EXPECT_EQ(client.read(status.size()), status) << c.name;
        // The bool adds 0 or 1.
        refused += status == "HTTP/1.1 400 ";
        EXPECT_EQ(server.refusedCount(), refused) << c.name;
    }
    // Of all the cases, only the sound one switched.
    EXPECT_EQ(server.handshakeCount(), 1u);
    // Frames a client must not send end the socket with a protocol error (1002).
    const std::string protocolError = "\x88\x02\x03\xea";
    // The first frame is a text frame with no mask bit. The second replaces the two header bytes
    // of a masked "hi" frame with 0xc1 0x82, which differs from clientFrame's 0x81 only in bit
    // 0x40; the mask and payload stay the same.
    for (const std::string& frame :
         {std::string("\x81\x02hi"), "\xc1\x82" + clientFrame(0x1, "hi").substr(2)}) {
        ForwarderClient client(server.url(""));
        ASSERT_TRUE(client.connected() && client.send("GET /echo HTTP/1.1\r\n" + sound + "\r\n"));
        ASSERT_EQ(client.read(kSwitched.size()), kSwitched);
        ASSERT_TRUE(client.send(frame));
        // The fallback string makes a connection that is still open fail the comparison, instead
        // of counting as an empty read.
        EXPECT_EQ(client.readUntilClosed().value_or("(still open)"), protocolError);
    }
    // Neither bad frame reached the server as a message.
    EXPECT_TRUE(server.messages().empty());
    server.stop();
}

// One forwarder with a one-second idle limit carries both the socket and a plain request. That
// lets the test measure the socket's silence against the limit that ends the plain answer.
TEST(PageForwarderUpgrade, ASwitchedConnectionIsATunnelThatOutlivesSilenceAndEndsWithEitherSide) {
    wk::detail::ForwarderLimits limits;
    limits.idleSeconds = 1;
    wk::detail::PageForwarder forwarder(limits);
    testkit::WebSocketServer server(testkit::WebSocketServer::Options{});
    // A fatal assertion inside this lambda returns only from the lambda.
    const auto openSocket = [&](ForwarderClient& client) {
        ASSERT_TRUE(client.connected() && client.send(handshakeTo(server)));
        ASSERT_EQ(client.read(kSwitched.size()), kSwitched);
    };
    {
        ForwarderClient client(forwarder);
        openSocket(client);
        // A plain answer that stalls, asked after the socket opened, ends at the idle limit: once it
        // has, the socket has been silent for longer.
        testkit::ByteServer stalling(
            [](const testkit::ReceivedRequest&) { return testkit::ByteReply::stalling(1000, 10); });
        ForwarderClient stalled(forwarder);
        ASSERT_TRUE(stalled.connected() && stalled.send("GET " + stalling.url("/") + " HTTP/1.1\r\nHost: " +
                                                        authorityOf(stalling.url("/")) + "\r\n\r\n"));
        // The wait is kShortWait, so the stalled answer must close within it; the idle limit is
        // one second.
        ASSERT_TRUE(stalled.readUntilClosed(testkit::kShortWait))
            << "a stalled answer outlived the idle limit";
        stalling.stop();
        // The socket still holds exactly one connection to the echo server, after being silent for
        // longer than the plain answer lasted.
        EXPECT_EQ(forwarder.openConnectionsTo("127.0.0.1", server.port()), 1);
        ASSERT_TRUE(client.send(clientFrame(0x1, "hello")));
        EXPECT_EQ(client.read(7), serverFrame(0x1, "hello"));
        ASSERT_TRUE(client.send(clientFrame(0x2, std::string("\x00\xff", 2))));
        EXPECT_EQ(client.read(4), serverFrame(0x2, std::string("\x00\xff", 2)));
        EXPECT_EQ(server.openSockets(), 1u);
    }
    // The engine left: the server's end closes too.
    EXPECT_TRUE(testkit::spinUntil([&] { return server.openSockets() == 0; }, testkit::kShortWait));
    EXPECT_TRUE(testkit::spinUntil([&] { return forwarder.openConnections() == 0; }, testkit::kShortWait));

    // The server leaves: the engine's end closes.
    ForwarderClient client(forwarder);
    openSocket(client);
    // Stopping the server is the only close in this half of the test; the client sends nothing
    // after its handshake.
    server.stop();
    EXPECT_TRUE(client.readUntilClosed(testkit::kShortWait)) << "the engine's end outlived the server's";
    EXPECT_TRUE(testkit::spinUntil([&] { return forwarder.openConnections() == 0; }, testkit::kShortWait));
    // The server records both frames sent in the first half, text and binary, in the order they
    // were sent.
    EXPECT_EQ(server.messages(), (std::vector<std::string>{"text:hello", "binary:00 ff"}));
}

// The first write ends three bytes into the frame: its two header bytes and the first mask byte.
// The remaining eight bytes arrive only after the switch.
TEST(PageForwarderUpgrade, AFrameBegunWithTheHandshakeGoesOnAfterTheSwitch) {
    // The forwarder reads the frames from the first byte after the handshake's head, wherever the
    // engine's writes happened to end.
    wk::detail::PageForwarder forwarder{wk::detail::ForwarderLimits{}};
    testkit::WebSocketServer server(testkit::WebSocketServer::Options{});
    const std::string frame = clientFrame(0x1, "hello");
    ForwarderClient client(forwarder);
    ASSERT_TRUE(client.connected() && client.send(handshakeTo(server) + frame.substr(0, 3)));
    ASSERT_EQ(client.read(kSwitched.size()), kSwitched);
    ASSERT_TRUE(client.send(frame.substr(3)));
    EXPECT_EQ(client.read(7), serverFrame(0x1, "hello"));
    ASSERT_TRUE(client.send(clientFrame(0x1, "again")));
    EXPECT_EQ(client.read(7), serverFrame(0x1, "again"));
    server.stop();
}

// The refusal the client reads carries Connection: close and a zero length, so nothing of the
// connection is left to wait for.
TEST(PageForwarderUpgrade, ARefusedUpgradeIsTheConnectionsLastAnswer) {
    // The server would keep the connection for another request; the engine is told it ends.
    wk::detail::PageForwarder forwarder{wk::detail::ForwarderLimits{}};
    testkit::WebSocketServer server({.refuseWith = 403});
    ForwarderClient client(forwarder);
    ASSERT_TRUE(client.connected() && client.send(handshakeTo(server)));
    const std::string refusal =
        "HTTP/1.1 403 Refused\r\nContent-Type: text/plain\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(client.read(refusal.size()), refusal);
    // A refused handshake is not counted as one.
    EXPECT_EQ(server.handshakeCount(), 0u);
    server.stop();
}

TEST(PageForwarderUpgrade, AnAnswerToAnUpgradeIsBoundedAtThePagesBound) {
    // 16 << 10 is 16384 bytes. forwardedAnswerBytes turns this page bound into the bound that
    // answers are held to.
    constexpr std::int64_t narrow = 16 << 10;
    const std::int64_t bound = wk::detail::forwardedAnswerBytes(narrow);
    // An answer of `length` bytes in all: a refusal with a body, or a switch whose head is that long.
    const auto answerOf = [](bool switches, std::int64_t length) {
        const std::string head = switches ? "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                            "Connection: Upgrade\r\nX-Padding: "
                                          : "HTTP/1.1 403 Forbidden\r\nContent-Length: 00000000\r\n\r\n";
        // A switch's padding leaves room for the 4 bytes of the blank line that ends its head. A
        // refusal's body is whatever remains after its fixed-size head.
        const std::size_t rest = static_cast<std::size_t>(length) - head.size() - (switches ? 4 : 0);
        if (switches) return head + std::string(rest, 'p') + "\r\n\r\n";
        std::string counted = head;
        const std::string digits = std::to_string(rest);
        // The digits overwrite the zero placeholder from the right, so the head keeps its length.
        // A body of 5 bytes reads "Content-Length: 00000005". The body may need at most 8 digits.
        counted.replace(counted.find("00000000") + 8 - digits.size(), digits.size(), digits);
        return counted + std::string(rest, 'b');
    };
    wk::detail::PageForwarder forwarder{wk::detail::ForwarderLimits{}};
    // The route carries the narrow bound. Its proxy URI is where the clients connect, and its
    // marks report cuts.
    std::unique_ptr<wk::detail::PageRoute> route = forwarder.openRoute(narrow);
    ASSERT_TRUE(route);
    ASSERT_EQ(route->answerBound(), bound);
    const struct {
        const char* name;
        bool switches;
        std::int64_t length;
    } cases[] = {
        {"a refusal at the bound", false, bound},
        {"a refusal past it", false, bound + 1},
        {"a switch whose head is at the bound", true, bound},
        {"a switch whose head passes it", true, bound + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = answerOf(c.switches, c.length);
        ASSERT_EQ(static_cast<std::int64_t>(answer.size()), c.length);
        testkit::ByteServer server([&](const testkit::ReceivedRequest&) {
            testkit::ByteReply reply;
            reply.bytes = answer;
            return reply;
        });
        // Taking the mark before each request makes answerCutSince report only this case's cut.
        const std::uint64_t mark = route->cutMark();
        ForwarderClient client(route->proxyURI());
        ASSERT_TRUE(client.connected());
        const std::string authority = authorityOf(server.url("/"));
        ASSERT_TRUE(client.send("GET " + server.url("/socket") + " HTTP/1.1\r\nHost: " + authority +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n"));
        const std::string got = client.readUntilClosed().value_or("(still open)");
        // The bound itself is allowed; only one byte past it counts as over, in both kinds of
        // answer.
        const bool over = c.length > bound;
        EXPECT_EQ(route->answerCutSince(mark), over ? std::optional<std::int64_t>(bound) : std::nullopt);
        // A cut answer's bytes never pass the bound. Below it, a refusal grows by the Connection:
        // close field, which is 19 bytes, while a switch passes through unchanged.
        if (over)
            EXPECT_LE(static_cast<std::int64_t>(got.size()), bound);
        else  // a refusal is told it ends the connection
            EXPECT_EQ(got.size(),
                      answer.size() + (c.switches ? 0 : std::string("Connection: close\r\n").size()));
        // Each case stops its own server before the next one is made.
        server.stop();
    }
}

}  // namespace
