// A page with a bound of its own is bounded as a whole, whatever its parts bring: a part of a few MB on
// the wire that inflates to GBs (fetched by its script, or a script or a picture of the page) ends
// with the page's web or network process at its memory bound, over HTTP and HTTPS alike; the page's
// view hears a failure that names the bound, the app's process tree stays far below what the bomb
// would take, and a game page beside it (the shared session) goes on. An honest compressed part well
// within the bound still loads. A wss server's message that never ends ends at the network process's
// bound the same way.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/webkit/PageLimits.h"
#include "platform/webkit/UIWebView.h"
#include "platform/webkit/WebView.h"
#include "testkit/MainLoop.h"
#include "testkit/PageLoadEnds.h"
#include "testkit/ProcessTreeMemory.h"
#include "testkit/StandInServer.h"
#include "testkit/TestCA.h"
#include "testkit/WebSocketServer.h"

namespace memorybound {

// The cashier's bound and deadline, as its page sets them.
constexpr std::int64_t kCashierBound = 32 << 20;
constexpr double kCashierDeadline = 30;
// What the whole app may come to meanwhile (the sanitizer build's own process among it).
constexpr std::int64_t kTreeBound = std::int64_t(1600) << 20;

std::shared_ptr<ui::WebView> pageView(std::shared_ptr<testkit::PageLoadEnds> ends,
                                      std::optional<std::int64_t> bound) {
    auto web = std::make_shared<ui::WebView>(ui::Rect{0, 0, 375, 600});
    web->delegate = ends;
    web->setMaximumResponseLength(bound);
    return web;
}

ns::URLRequest cashierRequest(const std::string& url) {
    ns::URLRequest request(ns::URL::URLWithString(url));
    request.setResourceTimeoutInterval(kCashierDeadline);
    return request;
}

// Whether the failure is the page's loss at either memory bound of its session, naming the page.
void expectMemoryBoundPassed(const std::optional<ns::Error>& failure, const std::string& url) {
    ASSERT_TRUE(failure) << "the page never failed";
    const ns::Error web =
        wk::detail::pageMemoryBoundPassed(url, "web", wk::detail::boundedWebProcessMegabytes(kCashierBound));
    const ns::Error network = wk::detail::pageMemoryBoundPassed(
        url, "network", wk::detail::boundedNetworkProcessMegabytes(kCashierBound));
    testkit::expectPageError(
        failure, failure->localizedFailureReason() == network.localizedFailureReason() ? network : web);
}

// A game page (the shared session) that counts while it runs, and a page bounded as the cashier's.
class MemoryBound : public ::testing::Test {
protected:
    void SetUp() override {
        testkit::TestCA::shared().install();
        game_.get("/game", [](const testkit::RecordedRequest&) {
            return testkit::Reply::html(
                "<title>game</title><script>window.ticks = 0; "
                "setInterval(() => ++window.ticks, 50);</script>");
        });
        gameView_->loadRequest(ns::URLRequest(ns::URL::URLWithString(game_.url("/game"))));
        ASSERT_TRUE(testkit::spinUntil([&] { return gameEnds_->ended(); }));
        ASSERT_TRUE(gameEnds_->finished);
    }

    // Loads the bounded page until it fails; the process tree's peak meanwhile.
    std::int64_t loadUntilItFails(const std::string& url) {
        std::int64_t peak = 0;
        auto sampled = std::chrono::steady_clock::now();
        const auto began = sampled;
        view_->loadRequest(cashierRequest(url));
        EXPECT_TRUE(testkit::spinUntil(
            [&] {
                if (std::chrono::steady_clock::now() - sampled > std::chrono::milliseconds(100)) {
                    sampled = std::chrono::steady_clock::now();
                    peak = std::max(peak, testkit::processTreeRSS());
                }
                // Past the tree's bound, the machine's own memory is at stake.
                return ends_->failure || peak >= kTreeBound;
            },
            kCashierDeadline + testkit::kWait));
        std::printf("%s: ended in %.1f s, the tree at most %lld MB\n", url.c_str(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(),
                    static_cast<long long>(peak >> 20));
        return peak;
    }

    // The game's page went on meanwhile, in processes of its own.
    void expectTheGameGoesOn() {
        const std::string ticks = gameView_->stringByEvaluatingJavaScriptFromString("String(window.ticks)");
        EXPECT_TRUE(testkit::spinUntil([&] {
            return gameView_->stringByEvaluatingJavaScriptFromString("String(window.ticks)") != ticks;
        })) << "the game's page stopped";
        EXPECT_FALSE(gameEnds_->failure) << gameEnds_->failure->localizedFailureReason();
    }

    testkit::StandInServer game_;
    std::shared_ptr<testkit::PageLoadEnds> gameEnds_ = std::make_shared<testkit::PageLoadEnds>();
    std::shared_ptr<ui::WebView> gameView_ = pageView(gameEnds_, std::nullopt);
    std::shared_ptr<testkit::PageLoadEnds> ends_ = std::make_shared<testkit::PageLoadEnds>();
    std::shared_ptr<ui::WebView> view_ = pageView(ends_, kCashierBound);
};

TEST_F(MemoryBound, PartsThatInflateToGigabytesEndAtTheSessionsMemoryBoundAndTheGameGoesOn) {
    // 4 GiB of blanks, about 4 MB on the wire: within the forwarder's bound on what the server sends.
    constexpr std::size_t kInflated = std::size_t(4) << 30;
    const struct {
        const char* name;
        const char* page;
    } parts[] = {
        {"a fetch", "<title>cashier</title><script>fetch('/bomb').then(r => r.arrayBuffer())</script>"},
        {"a script", "<title>cashier</title><script src=\"/bomb.js\"></script>"},
        {"a picture", "<title>cashier</title><img src=\"/bomb.png\">"},
        // No part at all: the page's web process alone holds what its script makes.
        {"its own script",
         "<title>cashier</title><script>const held = []; setInterval(() => { for (let i = 0; "
         "i < 2; ++i) held.push(new Uint8Array(1 << 20).fill(1)); }, 10);</script>"},
    };
    for (const auto& options : {testkit::StandInServer::Options{},
                                testkit::StandInServer::Options::https({"localhost", "127.0.0.1"})}) {
        for (const auto& part : parts) {
            testkit::StandInServer server(options);
            SCOPED_TRACE(server.baseURL() + ": " + part.name);
            server.get("/cashier",
                       [&](const testkit::RecordedRequest&) { return testkit::Reply::html(part.page); });
            server.get("/bomb.*", [](const testkit::RecordedRequest& request) {
                testkit::Reply reply = testkit::Reply::text("");
                reply.contentType = request.path.ends_with(".png") ? "image/png" : "text/javascript";
                return reply;
            });
            server.get("/again", [](const testkit::RecordedRequest&) {
                return testkit::Reply::html("<title>cashier again</title>");
            });
            server.setFaults(testkit::Faults::gzipBombOf(kInflated, "/bomb.*"));
            *ends_ = testkit::PageLoadEnds();
            const std::string url = server.url("/cashier");
            const std::int64_t peak = loadUntilItFails(url);
            expectMemoryBoundPassed(ends_->failure, url);
            EXPECT_LT(peak, kTreeBound) << "the tree reached " << (peak >> 20) << " MB";
            expectTheGameGoesOn();

            // The bounded session goes on for its next page, with its bounds.
            *ends_ = testkit::PageLoadEnds();
            view_->loadRequest(cashierRequest(server.url("/again")));
            ASSERT_TRUE(testkit::spinUntil([&] { return ends_->ended(); }));
            ASSERT_TRUE(ends_->finished) << ends_->failure->localizedFailureReason();
            EXPECT_EQ(view_->stringByEvaluatingJavaScriptFromString("document.title"), "cashier again");
        }
    }
}

TEST_F(MemoryBound, AWssMessageThatNeverEndsEndsAtTheNetworkProcesssBound) {
    // Relayed as TLS, its frames unread by the page forwarder; the engine's pongs to the server's pings
    // are bytes from the page, so the forwarder's count of what the server sends starts again.
    testkit::WebSocketServer server({.tls = true,
                                     .page = "<title>cashier</title><script>const socket = new "
                                             "WebSocket(location.href.replace('https', 'wss') + 'echo');"
                                             "</script>",
                                     .flood = testkit::WebSocketServer::Options::Flood::unendingMessage,
                                     .floodPingEvery = 4 << 20});
    const std::string url = server.url("/");
    const std::int64_t peak = loadUntilItFails(url);
    testkit::expectPageError(ends_->failure,
                             wk::detail::pageMemoryBoundPassed(
                                 url, "network", wk::detail::boundedNetworkProcessMegabytes(kCashierBound)));
    EXPECT_LT(peak, kTreeBound) << "the tree reached " << (peak >> 20) << " MB";
    expectTheGameGoesOn();
    EXPECT_TRUE(testkit::spinUntil([&] { return server.openSockets() == 0; }, testkit::kWait))
        << "the server still sends";
}

TEST_F(MemoryBound, TheGamesSessionTakesInWhatABoundedPageMayNot) {
    // Far past the bounded session's processes' bounds, far within what a game's assets may need.
    constexpr std::size_t kInflated = std::size_t(320) << 20;
    game_.get("/assets", [](const testkit::RecordedRequest&) { return testkit::Reply::text(""); });
    game_.get("/loader", [](const testkit::RecordedRequest&) {
        return testkit::Reply::html(
            "<title>loading</title><script>fetch('/assets').then(r => r.arrayBuffer())"
            ".then(b => document.title = 'got ' + b.byteLength, e => document.title = 'lost ' + e)</script>");
    });
    game_.setFaults(testkit::Faults::gzipBombOf(kInflated, "/assets"));
    *gameEnds_ = testkit::PageLoadEnds();
    gameView_->loadRequest(ns::URLRequest(ns::URL::URLWithString(game_.url("/loader"))));
    ASSERT_TRUE(testkit::spinUntil([&] {
        const std::string title = gameView_->stringByEvaluatingJavaScriptFromString("document.title");
        return gameEnds_->failure || title.starts_with("got ") || title.starts_with("lost ");
    }));
    EXPECT_EQ(gameView_->stringByEvaluatingJavaScriptFromString("document.title"),
              "got " + std::to_string(kInflated));
    EXPECT_FALSE(gameEnds_->failure) << gameEnds_->failure->localizedFailureReason();
}

TEST_F(MemoryBound, ANetworkProcessEndedShortOfItsBoundLosesNoPage) {
    // As the engine ends a network process it takes for hung: it starts another, and the pages go on.
    testkit::StandInServer server;
    server.get("/cashier", [](const testkit::RecordedRequest&) {
        return testkit::Reply::html("<title>cashier</title>");
    });
    server.get("/more", [](const testkit::RecordedRequest&) { return testkit::Reply::text("more"); });
    view_->loadRequest(cashierRequest(server.url("/cashier")));
    ASSERT_TRUE(testkit::spinUntil([&] { return ends_->ended(); }));
    ASSERT_TRUE(ends_->finished);
    const std::vector<pid_t> ended = testkit::networkProcesses();
    ASSERT_FALSE(ended.empty());
    for (const pid_t pid : ended) ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(testkit::spinUntil([&] {
        const std::vector<pid_t> now = testkit::networkProcesses();
        return std::none_of(ended.begin(), ended.end(),
                            [&](pid_t pid) { return std::find(now.begin(), now.end(), pid) != now.end(); });
    }));
    // The page asks for more through the network process the engine starts anew.
    view_->stringByEvaluatingJavaScriptFromString(
        "fetch('/more').then(r => r.text()).then(t => document.title = t)");
    ASSERT_TRUE(testkit::spinUntil([&] {
        return ends_->failure || view_->stringByEvaluatingJavaScriptFromString("document.title") == "more";
    }));
    EXPECT_FALSE(ends_->failure) << ends_->failure->localizedFailureReason();
    expectTheGameGoesOn();

    // The network process started anew is held to the bound as the first was: the part fails, or the
    // page is lost naming the bound.
    server.get("/bomb", [](const testkit::RecordedRequest&) { return testkit::Reply::text(""); });
    server.setFaults(testkit::Faults::gzipBombOf(std::size_t(4) << 30, "/bomb"));
    view_->stringByEvaluatingJavaScriptFromString(
        "fetch('/bomb').then(r => r.arrayBuffer()).then(() => document.title = 'got', () => document.title = "
        "'lost')");
    std::int64_t peak = 0;
    EXPECT_TRUE(testkit::spinUntil(
        [&] {
            peak = std::max(peak, testkit::processTreeRSS());
            return ends_->failure || peak >= kTreeBound ||
                   view_->stringByEvaluatingJavaScriptFromString("document.title") == "lost";
        },
        kCashierDeadline));
    if (ends_->failure) expectMemoryBoundPassed(ends_->failure, server.url("/cashier"));
    EXPECT_LT(peak, kTreeBound) << "the tree reached " << (peak >> 20) << " MB";
}

TEST_F(MemoryBound, AnHonestCompressedPartWithinTheBoundStillLoads) {
    // Most of the bound, decoded, from a few kB on the wire.
    constexpr std::size_t kDecoded = 24 << 20;
    testkit::StandInServer server;
    const std::string script = "document.title = 'ran ' + " + std::to_string(kDecoded) + ";/*" +
                               std::string(kDecoded - 64, ' ') + "*/";
    server.get("/part\\.js", [script](const testkit::RecordedRequest&) {
        testkit::Reply reply = testkit::Reply::text(script).header("Content-Type", "text/javascript");
        reply.gzip = true;
        return reply;
    });
    server.get("/cashier", [](const testkit::RecordedRequest&) {
        return testkit::Reply::html("<title>page</title><script src=\"/part.js\"></script>");
    });
    view_->loadRequest(cashierRequest(server.url("/cashier")));
    ASSERT_TRUE(testkit::spinUntil([&] { return ends_->ended(); }));
    ASSERT_TRUE(ends_->finished) << ends_->failure->localizedFailureReason();
    EXPECT_EQ(view_->stringByEvaluatingJavaScriptFromString("document.title"),
              "ran " + std::to_string(kDecoded));
}

}  // namespace memorybound
