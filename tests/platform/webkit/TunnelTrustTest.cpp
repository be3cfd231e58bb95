// A page's first meeting with a TLS server that is not a page load (its WebSocket): the server's chain
// is checked with the platform's trust before the engine's handshake, so that a server trusted through
// KX_CA_FILE is reached at once and one the trust refuses is named in the log. The check before a tunnel
// ends by the forwarder's connect deadline, whatever the server does, and is made once a server.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/webkit/PageForwarder.h"
#include "platform/webkit/TunnelTrust.h"
#include "platform/webkit/WebView.h"
#include "testkit/LoopbackServer.h"
#include "testkit/MainLoop.h"
#include "testkit/PageLoadEnds.h"
#include "testkit/TestCA.h"
#include "testkit/WebSocketServer.h"
#include "tests/platform/webkit/ForwarderClient.h"

namespace {

// A page that opens a socket to `socketURL`, sends a text and a binary message, and puts what came back
// in its title ("echoed ..."), or how the socket ended ("closed <code> ...").
std::string echoPage(const std::string& socketURL) {
    return R"(<title>waiting</title><script>
const got = [];
const socket = new WebSocket(')" +
           socketURL + R"(');
socket.binaryType = 'arraybuffer';
socket.onopen = () => { socket.send('hello'); socket.send(new Uint8Array([0, 1, 2, 255])); };
socket.onmessage = (e) => {
  got.push(typeof e.data == 'string' ? 'text:' + e.data : 'binary:' + new Uint8Array(e.data).join(','));
  if (got.length >= 2) document.title = 'echoed ' + got.join(' ');
};
socket.onerror = () => got.push('error');
socket.onclose = (e) => { document.title = 'closed ' + e.code + ' ' + got.join(' '); };
</script>)";
}

class WkTunnelTrust : public ::testing::Test {
protected:
    // Servers an earlier test of the process checked may have had this test's ports.
    void SetUp() override {
        testkit::TestCA::shared().install();
        wk::detail::TunnelTrust::shared().forget("127.0.0.1");
    }
    void TearDown() override { wk::detail::TunnelTrust::shared().forget("127.0.0.1"); }

    // Loads a plain page whose socket goes to `sockets` over TLS, in a view with a bound of its own when
    // given, and waits until its title says how the socket went.
    std::string socketOutcome(const testkit::WebSocketServer& sockets, std::optional<std::int64_t> bound) {
        testkit::WebSocketServer page({.page = echoPage(sockets.socketURL())});
        auto configuration = std::make_shared<wk::WebViewConfiguration>();
        configuration->maximumResponseLength = bound;
        auto ends = std::make_shared<testkit::PageLoadEnds>();
        auto view = std::make_shared<wk::WebView>(ui::Rect{0, 0, 320, 480}, configuration);
        view->navigationDelegate = ends;
        view->loadRequest(ns::URLRequest(ns::URL::URLWithString(page.url("/"))));
        EXPECT_TRUE(testkit::spinUntil(
            [&] {
                const std::string title = view->title();
                return title.rfind("echoed", 0) == 0 || title.rfind("closed", 0) == 0 || ends->failure;
            },
            testkit::kLongWait))
            << "the page's socket never ended its exchange; title: " << view->title();
        EXPECT_FALSE(ends->failure) << ends->failure->localizedDescription();
        const std::string title = view->title();
        view.reset();
        page.stop();
        return title;
    }
};

TEST_F(WkTunnelTrust, APlainPagesSecureSocketToAServerTrustedThroughTheCAFileEchoesOnTheFirstLoad) {
    // A bound no other page has: its session is made after the first server was checked.
    constexpr std::int64_t kOwnBound = (std::int64_t(32) << 20) + 4099;
    testkit::WebSocketServer first({.tls = true}), second({.tls = true});
    const struct {
        const char* name;
        testkit::WebSocketServer& sockets;
        std::optional<std::int64_t> bound;
    } cases[] = {
        {"a page of the shared session", first, std::nullopt},
        {"a page of a session made after its server was checked", first, kOwnBound},
        {"a page with a bound of its own, to a server not checked yet", second, kOwnBound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = c.sockets.handshakeCount();
        EXPECT_EQ(socketOutcome(c.sockets, c.bound), "echoed text:hello binary:0,1,2,255");
        EXPECT_EQ(c.sockets.handshakeCount(), before + 1);
    }
    EXPECT_EQ(second.messages(), (std::vector<std::string>{"text:hello", "binary:00 01 02 ff"}));
    first.stop();
    second.stop();
}

TEST_F(WkTunnelTrust, ASecureSocketToAServerTheTrustRefusesFailsAndTheLogNamesItsHostAndWhy) {
    const ns::LogCapture log;
    testkit::WebSocketServer sockets({.tls = true, .ca = &testkit::TestCA::untrusted()});
    EXPECT_EQ(socketOutcome(sockets, std::nullopt), "closed 1006 error");
    EXPECT_EQ(sockets.handshakeCount(), 0u);
    EXPECT_TRUE(log.contains("refused the certificate of 127.0.0.1: The certificate chain is not trusted."))
        << "the log does not name the refused server";
    sockets.stop();
}

// A server that greets each connection with a line that is no TLS, then echoes what it is sent.
class GreetingServer {
public:
    GreetingServer()
        : server_("GreetingServer", [](int fd) {
              const std::string greeting = "HELLO plain\r\n";
              if (::send(fd, greeting.data(), greeting.size(), MSG_NOSIGNAL) < 0) return;
              char buffer[4096];
              for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                  if (::send(fd, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) return;
          }) {}
    int port() const { return server_.port(); }
    void stop() { server_.stop(); }

private:
    testkit::LoopbackServer server_;
};

// A server that takes connections and never speaks: it listens and never accepts.
class MuteServer {
public:
    MuteServer() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd_, 16) == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~MuteServer() {
        if (fd_ >= 0) ::close(fd_);
    }
    MuteServer(const MuteServer&) = delete;
    MuteServer& operator=(const MuteServer&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// What a forwarder of its own told of the certificates it checked: how often, and for which host.
struct Told {
    std::atomic<int> count{0};
    bool answer = true;  // else the engine never says it took the certificate
};

constexpr char kEstablished[] = "HTTP/1.1 200 Connection Established\r\n\r\n";

// Opens a tunnel to 127.0.0.1:port through the forwarder; whether it was announced.
bool tunnelOpens(forwardertest::ForwarderClient& client, int port) {
    const std::string authority = "127.0.0.1:" + std::to_string(port);
    return client.connected() &&
           client.send("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n") &&
           client.read(sizeof kEstablished - 1) == kEstablished;
}

TEST(TunnelTrust, TheCheckBeforeATunnelEndsByTheConnectDeadlineAndTellsTheEngineOnceAServer) {
    testkit::TestCA::shared().install();
    struct Case {
        const char* name;
        enum { Trusted, Untrusted, NoTLS, Mute } server;
        bool engineAnswers;
        int toldFirst, toldAgain;  // tells for the first tunnel, and for a second one after it
        const char* logged;
    };
    const Case cases[] = {
        {"a server the trust accepts: told once, and not checked again", Case::Trusted, true, 1, 0, nullptr},
        {"an engine that never answers: the tunnel goes on at the deadline, and the next is checked again",
         Case::Trusted, false, 1, 1, "the engine had not taken the certificate of 127.0.0.1:"},
        {"a server the trust refuses: not told, and logged", Case::Untrusted, true, 0, 0,
         "refused the certificate of 127.0.0.1: The certificate chain is not trusted."},
        {"a server that is no TLS server", Case::NoTLS, true, 0, 0,
         "could not check the certificate of 127.0.0.1:"},
        {"a server that never speaks", Case::Mute, true, 0, 0, "no TLS handshake by the deadline"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ns::LogCapture log;
        Told told;
        told.answer = c.engineAnswers;
        wk::detail::TunnelTrust trust([] { return true; },
                                      [&](std::shared_ptr<GTlsCertificate> certificate,
                                          const std::string& host, std::function<void()> taken) {
                                          EXPECT_TRUE(certificate);
                                          EXPECT_EQ(host, "127.0.0.1");
                                          ++told.count;
                                          if (told.answer) taken();
                                      });
        wk::detail::ForwarderLimits limits;
        limits.connectSeconds = 2;
        limits.tunnelTrust = &trust;
        wk::detail::PageForwarder forwarder(limits);

        std::unique_ptr<testkit::WebSocketServer> tls;
        std::unique_ptr<GreetingServer> greeting;
        std::unique_ptr<MuteServer> mute;
        int port = 0;
        if (c.server == Case::Trusted || c.server == Case::Untrusted) {
            tls = std::make_unique<testkit::WebSocketServer>(testkit::WebSocketServer::Options{
                .tls = true, .ca = c.server == Case::Untrusted ? &testkit::TestCA::untrusted() : nullptr});
            port = tls->port();
        } else if (c.server == Case::NoTLS) {
            greeting = std::make_unique<GreetingServer>();
            port = greeting->port();
        } else {
            mute = std::make_unique<MuteServer>();
            port = mute->port();
        }
        ASSERT_GT(port, 0);
        {
            forwardertest::ForwarderClient first(forwarder);
            ASSERT_TRUE(tunnelOpens(first, port)) << "the check held the tunnel past the deadline";
            EXPECT_EQ(told.count, c.toldFirst);
            // The tunnel carries the server's own bytes.
            if (greeting) EXPECT_EQ(first.read(13), "HELLO plain\r\n");
        }
        {
            forwardertest::ForwarderClient second(forwarder);
            ASSERT_TRUE(tunnelOpens(second, port));
            EXPECT_EQ(told.count, c.toldFirst + c.toldAgain);
        }
        // One connection for each check and each tunnel.
        if (tls)
            EXPECT_TRUE(testkit::spinUntil(
                [&] {
                    return tls->connectionCount() ==
                           std::size_t(c.server == Case::Trusted && c.engineAnswers ? 3 : 4);
                },
                testkit::kWait))
                << tls->connectionCount();
        if (c.logged) EXPECT_TRUE(log.contains(c.logged)) << "the log does not say: " << c.logged;
        if (!c.logged) EXPECT_FALSE(log.contains("certificate of 127.0.0.1")) << "a check was logged";
        if (tls) tls->stop();
        if (greeting) greeting->stop();
    }
}

}  // namespace
