// testkit::WebSocketServer: a WebSocket echo server on 127.0.0.1 (plain, or TLS with a certificate of
// the shared test CA or one given), written from the protocol. The opening handshake is an HTTP/1.1 GET at
// the socket's path answered 101 with Sec-WebSocket-Accept; then every text or binary message (its fragments
// joined) comes back as it came, a ping gets its pong, and a close is answered with a close.
//
// Strict as a real server: a handshake without a Host field, "Upgrade: websocket", a Connection field
// that names "upgrade", "Sec-WebSocket-Version: 13" and a key of 16 bytes in Base64 is answered 400
// (and an upgrade at another path 404); a client frame that is not masked, sets a reserved bit, has an
// unknown opcode or is a fragmented or long control frame ends the connection with close 1002. A GET of
// "/" without an upgrade gets the page it is given, so that a page and its socket share a server and,
// over TLS, a certificate. A flooding server (Options::flood) sends without end instead of echoing,
// as a hostile one would.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testkit/LoopbackServer.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace testkit {

class Identity;
class TestCA;

class WebSocketServer {
public:
    struct Options {
        bool tls = false;
        std::string page{};  // what "/" serves (text/html)
        std::string socketPath = "/echo";
        // Answer a sound handshake with this status (and keep the connection) instead of 101; 0: 101.
        int refuseWith = 0;
        // The CA that issues the TLS certificate: the shared test CA (installed as trusted) unless given.
        const TestCA* ca = nullptr;
        // After the switch, instead of echoing, send until the connection ends: 64-KiB messages each
        // followed by a ping (which the client answers), or one message that never ends (64-KiB
        // fragments, none final).
        enum class Flood { none, messagesAndPings, unendingMessage };
        Flood flood = Flood::none;
        double floodGapSeconds = 0;  // between the frames of a flood
        // In an unending message, a ping after each `floodPingEvery` bytes (0: none), which draws the
        // client's pong.
        std::size_t floodPingEvery = 0;
    };
    explicit WebSocketServer(Options options);
    ~WebSocketServer();
    WebSocketServer(const WebSocketServer&) = delete;
    WebSocketServer& operator=(const WebSocketServer&) = delete;

    int port() const { return server_->port(); }
    // "http://127.0.0.1:<port><path>" (https with TLS).
    std::string url(const std::string& path) const;
    // "ws://127.0.0.1:<port><socket path>" (wss with TLS).
    std::string socketURL() const;

    // Connections accepted so far.
    std::size_t connectionCount() const;
    // Handshakes answered 101 so far, and the sockets among them still open.
    std::size_t handshakeCount() const;
    std::size_t openSockets() const;
    // Handshakes refused as unsound so far.
    std::size_t refusedCount() const;
    // Handshakes answered 101 that offered extensions (Sec-WebSocket-Extensions), none of which the
    // server takes up.
    std::size_t extensionOffers() const;
    // The messages received, in order: "text:<text>" or "binary:<hex bytes>".
    std::vector<std::string> messages() const;

    // Closes every connection and stops serving.
    void stop();

private:
    class Stream;
    void serve(int fd);
    void echo(Stream& stream);
    void flood(Stream& stream);

    const Options options_;
    std::shared_ptr<Identity> identity_;
    SSL_CTX* tls_ = nullptr;
    mutable std::mutex mutex_;
    std::size_t handshakes_ = 0;
    std::size_t openSockets_ = 0;
    std::size_t refused_ = 0;
    std::size_t extensionOffers_ = 0;
    std::vector<std::string> messages_;
    std::unique_ptr<LoopbackServer> server_;  // last: its threads stop before the rest goes
};

}  // namespace testkit
