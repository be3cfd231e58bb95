// A page's WebSockets through the page forwarder, plain and over TLS, from a page without a bound of
// its own and from one with (its own route): messages go and come back, a server's refusal reaches
// the page as a failure, and nothing stays open after.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/webkit/PageForwarder.h"
#include "platform/webkit/WebView.h"
#include "testkit/ByteServer.h"
#include "testkit/MainLoop.h"
#include "testkit/PageLoadEnds.h"
#include "testkit/WebSocketServer.h"
#include "tests/platform/webkit/ForwarderClient.h"

namespace {

// A page that opens a socket to its own server's echo path, sends a text and a binary message, and
// puts what came back in its title ("echoed ..."), or how the socket ended ("closed <code> ...").
const std::string kEchoPage = R"(<title>waiting</title><script>
const got = [];
const socket = new WebSocket((location.protocol == 'https:' ? 'wss://' : 'ws://') + location.host + '/echo');
socket.binaryType = 'arraybuffer';
socket.onopen = () => { socket.send('hello'); socket.send(new Uint8Array([0, 1, 2, 255])); };
socket.onmessage = (e) => {
  got.push(typeof e.data == 'string' ? 'text:' + e.data : 'binary:' + new Uint8Array(e.data).join(','));
  if (got.length >= 2) document.title = 'echoed ' + got.join(' ');
};
window.sendAgain = () => socket.send('again');
socket.onerror = () => got.push('error');
socket.onclose = (e) => { document.title = 'closed ' + e.code + ' ' + got.join(' '); };
</script>)";

struct SocketPage {
    std::shared_ptr<testkit::PageLoadEnds> ends = std::make_shared<testkit::PageLoadEnds>();
    std::shared_ptr<wk::WebView> view;
};

// Loads the server's page in a view, bounded as a cashier's page is when `bounded`, and waits until
// its title says how its socket went.
SocketPage openEchoPage(const testkit::WebSocketServer& server, bool bounded) {
    auto configuration = std::make_shared<wk::WebViewConfiguration>();
    if (bounded) configuration->maximumResponseLength = std::int64_t(32) << 20;
    SocketPage page;
    page.view = std::make_shared<wk::WebView>(ui::Rect{0, 0, 320, 480}, configuration);
    page.view->navigationDelegate = page.ends;
    page.view->loadRequest(ns::URLRequest(ns::URL::URLWithString(server.url("/"))));
    EXPECT_TRUE(testkit::spinUntil(
        [&] {
            const std::string title = page.view->title();
            return title.rfind("echoed", 0) == 0 || title.rfind("closed", 0) == 0 || page.ends->failure;
        },
        testkit::kLongWait))
        << "the page's socket never ended its exchange; title: " << page.view->title();
    EXPECT_FALSE(page.ends->failure) << page.ends->failure->localizedDescription();
    return page;
}

TEST(WebSocket, APageSocketsMessagesComeBackPlainAndOverTLSBoundedOrNot) {
    for (const bool tls : {false, true}) {
        for (const bool bounded : {false, true}) {
            SCOPED_TRACE(std::string(tls ? "wss" : "ws") +
                         (bounded ? ", a page with a bound of its own" : ""));
            testkit::WebSocketServer server({.tls = tls, .page = kEchoPage});
            {
                const SocketPage page = openEchoPage(server, bounded);
                EXPECT_EQ(page.view->title(), "echoed text:hello binary:0,1,2,255");
                EXPECT_EQ(server.messages(), (std::vector<std::string>{"text:hello", "binary:00 01 02 ff"}));
                EXPECT_EQ(server.handshakeCount(), 1u);
                EXPECT_EQ(server.refusedCount(), 0u);
                EXPECT_EQ(server.openSockets(), 1u) << "the page holds its socket";
                EXPECT_EQ(server.extensionOffers(), tls ? 1u : 0u)
                    << "a plain socket's frames are the forwarder's to read: no compression is offered";
            }
            // The page gone, its socket ends. (The engine may keep an idle connection to the server for
            // the next page.)
            EXPECT_TRUE(testkit::spinUntil([&] { return server.openSockets() == 0; }, testkit::kWait));
            server.stop();
        }
    }
}

TEST(WebSocket, AServerThatRefusesTheUpgradeFailsTheSocketAndHoldsNothing) {
    for (const bool bounded : {false, true}) {
        SCOPED_TRACE(bounded ? "a page with a bound of its own" : "a page");
        // The server keeps its connection after the refusal, as servers that keep connections do.
        testkit::WebSocketServer server({.page = kEchoPage, .refuseWith = 403});
        const SocketPage page = openEchoPage(server, bounded);
        EXPECT_EQ(page.view->title(), "closed 1006 error");
        EXPECT_EQ(server.handshakeCount(), 0u);
        EXPECT_EQ(server.refusedCount(), 0u) << "the handshake reached the server unsound";
        EXPECT_TRUE(server.messages().empty());
        // The engine took the refusal as the connection's last answer: the forwarder's connection ends.
        EXPECT_TRUE(testkit::spinUntil(
            [&] {
                return wk::detail::PageForwarder::shared().openConnectionsTo("127.0.0.1", server.port()) == 0;
            },
            testkit::kWait));
        server.stop();
    }
}

// The engine's forwarder with a short idle limit, for the scope's life.
class ShortIdleLimit {
public:
    explicit ShortIdleLimit(double seconds) { forwarder_.setIdleSeconds(seconds); }
    ~ShortIdleLimit() { forwarder_.setIdleSeconds(saved_); }
    ShortIdleLimit(const ShortIdleLimit&) = delete;
    ShortIdleLimit& operator=(const ShortIdleLimit&) = delete;

private:
    wk::detail::PageForwarder& forwarder_ = wk::detail::PageForwarder::shared();
    const double saved_ = forwarder_.idleSeconds();
};

TEST(WebSocket, ASocketSilentPastTheIdleLimitStaysOpenWhileThePageHoldsIt) {
    // Short, yet long enough for a loaded machine's page load to go on between its bytes.
    const ShortIdleLimit idle(5);
    testkit::WebSocketServer server({.page = kEchoPage});
    const SocketPage page = openEchoPage(server, false);
    ASSERT_EQ(page.view->title(), "echoed text:hello binary:0,1,2,255");
    // A plain answer that stalls, asked after the socket last spoke, ends at the idle limit: once it
    // has, the socket has been silent for longer.
    testkit::ByteServer stalling(
        [](const testkit::ReceivedRequest&) { return testkit::ByteReply::stalling(1000, 10); });
    forwardertest::ForwarderClient stalled;
    const std::string authority = stalling.url("").substr(std::string("http://").size());
    ASSERT_TRUE(stalled.connected() &&
                stalled.send("GET " + stalling.url("/") + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
    ASSERT_TRUE(stalled.readUntilClosed(testkit::kWait)) << "a stalled answer outlived the idle limit";
    stalling.stop();
    EXPECT_EQ(server.openSockets(), 1u);
    page.view->evaluateJavaScript("sendAgain()");
    EXPECT_TRUE(testkit::spinUntil(
        [&] { return page.view->title() == "echoed text:hello binary:0,1,2,255 text:again"; },
        testkit::kWait))
        << page.view->title();
    server.stop();
}

// A page bounded at `bound` bytes that loads `page` from `server` and waits until its title starts with
// `ending`.
SocketPage openBoundedPage(const std::string& url, std::int64_t bound, const std::string& ending) {
    auto configuration = std::make_shared<wk::WebViewConfiguration>();
    configuration->maximumResponseLength = bound;
    SocketPage page;
    page.view = std::make_shared<wk::WebView>(ui::Rect{0, 0, 320, 480}, configuration);
    page.view->navigationDelegate = page.ends;
    page.view->loadRequest(ns::URLRequest(ns::URL::URLWithString(url)));
    EXPECT_TRUE(testkit::spinUntil(
        [&] { return page.view->title().rfind(ending, 0) == 0 || page.ends->failure; }, testkit::kLongWait))
        << "title: " << page.view->title();
    EXPECT_FALSE(page.ends->failure) << page.ends->failure->localizedDescription();
    return page;
}

// A page whose socket, once opened (openSocket()), counts what it receives and says it in its title once
// it closes; with `ticking`, it sends a short message every 5 ms meanwhile.
std::string floodPage(bool ticking) {
    return std::string(R"(<title>waiting</title><script>
let received = 0;
function openSocket() {
  const socket = new WebSocket('ws://' + location.host + '/echo');
  socket.binaryType = 'arraybuffer';
  socket.onmessage = (e) => { received += e.data.byteLength; };
  socket.onopen = () => { if ()") +
           (ticking ? "true" : "false") +
           R"() setInterval(() => socket.readyState == 1 && socket.send('tick'), 5); };
  socket.onclose = () => { document.title = 'closed ' + received; };
}
</script>)";
}

// A bound small enough for a flood to pass it in moments.
constexpr std::int64_t kSmallBound = 1 << 20;

TEST(WebSocket, AServerCannotMakeABoundedPagesSocketHoldMoreThanItsBound) {
    using Flood = testkit::WebSocketServer::Options::Flood;
    const struct {
        const char* name;
        Flood flood;
        bool ticking;
        double gapSeconds;
    } cases[] = {
        // The engine answers each ping with a pong: no message of the page's.
        {"messages and pings", Flood::messagesAndPings, false, 0},
        // The page's own messages, several between two fragments, do not let a message that never
        // ends go on.
        {"a message that never ends", Flood::unendingMessage, true, 0.02},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::WebSocketServer server(
            {.page = floodPage(c.ticking), .flood = c.flood, .floodGapSeconds = c.gapSeconds});
        const SocketPage page = openBoundedPage(server.url("/"), kSmallBound, "waiting");
        // Once the page has loaded: an answer cut at the bound while the page loads fails its load.
        ASSERT_TRUE(testkit::spinUntil([&] { return page.ends->ended(); }, testkit::kLongWait));
        ASSERT_FALSE(page.ends->failure) << page.ends->failure->localizedDescription();
        page.view->evaluateJavaScript("openSocket()");
        EXPECT_TRUE(testkit::spinUntil([&] { return page.view->title().rfind("closed", 0) == 0; },
                                       testkit::kLongWait));
        const std::string title = page.view->title();
        ASSERT_EQ(title.rfind("closed ", 0), 0u) << title;
        EXPECT_LE(std::stoll(title.substr(7)), wk::detail::forwardedAnswerBytes(kSmallBound)) << title;
        // The server's end was cut too.
        EXPECT_TRUE(testkit::spinUntil([&] { return server.openSockets() == 0; }, testkit::kWait));
        server.stop();
    }
}

TEST(WebSocket, ABoundedPageExchangesFarMoreThanItsBoundInMessages) {
    // 48 messages of 64 KiB, each sent once the last came back: three times the bound each way.
    const std::string page = R"(<title>waiting</title><script>
const chunk = new Uint8Array(65536).fill(7);
let echoed = 0;
const socket = new WebSocket('ws://' + location.host + '/echo');
socket.binaryType = 'arraybuffer';
socket.onopen = () => socket.send(chunk);
socket.onmessage = (e) => {
  if (e.data.byteLength != chunk.length) return;
  if (++echoed == 48) document.title = 'echoed ' + echoed; else socket.send(chunk);
};
socket.onclose = (e) => { document.title = 'closed ' + e.code + ' after ' + echoed; };
</script>)";
    testkit::WebSocketServer server({.page = page});
    const SocketPage bounded = openBoundedPage(server.url("/"), kSmallBound, "echoed");
    EXPECT_EQ(bounded.view->title(), "echoed 48");
    EXPECT_EQ(server.messages().size(), 48u);
    server.stop();
}

TEST(WebSocket, AGamePagesThousandSocketsLeaveACashierPageItsPlaces) {
    using wk::detail::kMaxForwardedConnectionsPerRoute;
    // Sockets to five servers, whose shares together pass the forwarder's places.
    std::vector<std::unique_ptr<testkit::WebSocketServer>> servers;
    std::string ports;
    for (int i = 0; i < 5; ++i) {
        servers.push_back(std::make_unique<testkit::WebSocketServer>(testkit::WebSocketServer::Options{}));
        ports += (i ? "," : "") + std::to_string(servers.back()->port());
    }
    const auto held = [&] {
        std::size_t open = 0;
        for (const auto& server : servers) open += server->openSockets();
        return open;
    };
    // The game page is no bounded page: it comes in by the forwarder's shared way, and keeps trying.
    testkit::WebSocketServer game({.page = "<title>game</title><script>const ports = [" + ports + R"(];
const sockets = [];
for (let i = 0; i < 1000; ++i)
  sockets.push(new WebSocket('ws://127.0.0.1:' + ports[i % ports.length] + '/echo'));
</script>)"});
    SocketPage gamePage;
    gamePage.view = std::make_shared<wk::WebView>(ui::Rect{0, 0, 320, 480});
    gamePage.view->navigationDelegate = gamePage.ends;
    gamePage.view->loadRequest(ns::URLRequest(ns::URL::URLWithString(game.url("/"))));
    // The game holds its share and no more.
    ASSERT_TRUE(
        testkit::spinUntil([&] { return held() >= kMaxForwardedConnectionsPerRoute; }, testkit::kLongWait))
        << held() << " sockets open";

    testkit::WebSocketServer cashier({.page = "<title>cashier</title><p>pay</p>"});
    const SocketPage cashierPage = openBoundedPage(cashier.url("/"), std::int64_t(32) << 20, "cashier");
    EXPECT_EQ(cashierPage.view->title(), "cashier");
    EXPECT_TRUE(testkit::spinUntil([&] { return cashierPage.ends->ended(); }, testkit::kLongWait));
    EXPECT_TRUE(cashierPage.ends->finished);
    EXPECT_EQ(held(), static_cast<std::size_t>(kMaxForwardedConnectionsPerRoute));
    cashier.stop();
    game.stop();
    for (const auto& server : servers) server->stop();
}

}  // namespace
