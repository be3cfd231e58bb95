// POST page loads send the body exactly as given, whatever it holds, and show the answer as the page;
// a load whose answer stalls, before or after its first bytes, ends with a time-out naming its address.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/network/URLError.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/webkit/FormPost.h"
#include "platform/webkit/PageLimits.h"
#include "platform/webkit/UIWebView.h"
#include "testkit/ByteServer.h"
#include "testkit/MainLoop.h"

namespace pagepost {

// Counts what the view reports through its delegate, so each test can check how many navigations
// were decided, started and finished, and whether one failed.
class Recorder : public ui::WebViewDelegate {
public:
    // One per navigation the view asked about; a redirect asks again, so the redirected POST
    // expects 2.
    int asked = 0;
    int started = 0;
    int finished = 0;
    // Holds the last error; tests wait until either finished reaches its expected count or this is
    // set.
    std::optional<ns::Error> failure;
    // Always approves, so every navigation, a redirect's included, goes on to load.
    bool webView_shouldStartLoadWithRequest_navigationType(ui::WebView&, const ns::URLRequest&,
                                                           ui::WebViewNavigationType) override {
        ++asked;
        return true;
    }
    void webViewDidStartLoad(ui::WebView&) override { ++started; }
    void webViewDidFinishLoad(ui::WebView&) override { ++finished; }
    void webView_didFailLoadWithError(ui::WebView&, const ns::Error& error) override { failure = error; }
};

// An empty body leaves the request without one, and an empty type leaves Content-Type unset, so
// the test can check what the view sends by default.
ns::URLRequest post(const std::string& url, const std::string& body, const std::string& type = {}) {
    ns::URLRequest request(ns::URL::URLWithString(url));
    request.setHTTPMethod("POST");
    if (!body.empty()) request.setHTTPBody(ns::Data(body.begin(), body.end()));
    if (!type.empty()) request.setValue(type, "Content-Type");
    return request;
}

// Spreads values over every byte: i = 0 gives 0, i = 1 gives 7, and i = 256 gives (1792 + 1) &
// 0xff = 1, so NULs and high bytes both appear throughout.
std::string everyByte(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
    return bytes;
}

TEST(PagePost, TheServerGetsExactlyTheBodyGivenAndItsAnswerIsThePage) {
    testkit::ByteServer server([](const testkit::ReceivedRequest& r) {
        return testkit::ByteReply::page("<title>got " + std::to_string(r.body.size()) + "</title>");
    });
    const struct {
        const char* name;
        std::string body;
        std::string type;
    } cases[] = {
        {"reserved names", "submit=1&action=a&method=get&target=_blank&elements=e", ""},
        {"escaped NUL", "a=%00&b=1", ""},
        {"NUL", std::string("a=\0b", 4), "application/octet-stream"},
        {"escaped line ends", "lf=%0A&cr=%0D&crlf=%0D%0A", "application/x-www-form-urlencoded"},
        {"line ends", "lf=\n&cr=\r&crlf=\r\n", "text/plain"},
        {"plus signs", "p=a+b&q=%2B&r=+", ""},
        {"not ASCII", "t=付款&u=%E4%BB%98", "application/x-www-form-urlencoded; charset=utf-8"},
        {"not UTF-8", "v=\xff\xfe%FF", ""},
        {"not a form", "=nameless&%zz", ""},
        {"JSON", R"({"a":[1,2]})", "application/json"},
        {"empty", "", ""},
        {"1 MB", everyByte(1 << 20), "application/octet-stream"},
    };
    // One view serves every case, so the request count on the server grows by one per case; each
    // case gets a fresh recorder so its counts start at zero.
    auto web = std::make_shared<ui::WebView>(ui::Rect{0, 0, 375, 600});
    std::size_t served = 0;
    for (const auto& c : cases) {
        auto recorder = std::make_shared<Recorder>();
        web->delegate = recorder;
        web->loadRequest(post(server.url("/pay?n=1"), c.body, c.type));
        ASSERT_TRUE(testkit::spinUntil([&] { return recorder->finished == 1 || recorder->failure; },
                                       testkit::kSlowWait))
            << c.name;
        ASSERT_FALSE(recorder->failure) << c.name << ": " << recorder->failure->localizedDescription();
        EXPECT_EQ(recorder->asked, 1) << c.name;
        EXPECT_EQ(recorder->started, 1) << c.name;
        const auto requests = server.requests();
        // The server's list is cumulative: after the third case it must hold exactly three
        // requests, so an extra or missing request shows up at once.
        ASSERT_EQ(requests.size(), ++served) << c.name;
        const testkit::ReceivedRequest& sent = requests.back();
        EXPECT_FALSE(sent.malformed) << c.name;
        EXPECT_EQ(sent.method, "POST") << c.name;
        EXPECT_EQ(sent.target, "/pay?n=1") << c.name;
        // Compared with == inside EXPECT_TRUE so a mismatch reports only the size that arrived
        // instead of printing both bodies, up to 1 MB each.
        EXPECT_TRUE(sent.body == c.body) << c.name << ": " << sent.body.size() << " bytes arrived";
        // With no type given the view must fill in the form type; a given type, charset included,
        // must pass through unchanged.
        EXPECT_EQ(sent.headers.value("Content-Type"),
                  c.type.empty() ? "application/x-www-form-urlencoded" : c.type)
            << c.name;
        // The server puts the body size it received into the title, so for the empty case the page
        // must read "got 0".
        EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"),
                  "got " + std::to_string(c.body.size()))
            << c.name;
        // The view's current request keeps the POST's address, query string included.
        EXPECT_EQ(web->request()->URL()->absoluteString(), server.url("/pay?n=1")) << c.name;
    }
    EXPECT_FALSE(web->canGoBack()) << "each answer is one page, with no document before it";
}

TEST(PagePost, ARedirectedPostIsDecidedAndLeadsToAGet) {
    testkit::ByteServer server([](const testkit::ReceivedRequest& r) {
        // Only /pay gets the 303; any other target gets a page titled with the Cookie header the
        // server received, or "no cookie".
        if (r.target == "/pay")
            return testkit::ByteReply{
                "HTTP/1.1 303 See Other\r\nLocation: /done?x=1\r\nContent-Length: 0\r\n"
                "Set-Cookie: order=42; Path=/\r\nConnection: close\r\n\r\n",
                std::nullopt};
        return testkit::ByteReply::page("<title>" + r.headers.value("Cookie").value_or("no cookie") +
                                        "</title>");
    });
    auto web = std::make_shared<ui::WebView>(ui::Rect{0, 0, 375, 600});
    auto recorder = std::make_shared<Recorder>();
    web->delegate = recorder;
    web->loadRequest(post(server.url("/pay"), "a=1"));
    ASSERT_TRUE(
        testkit::spinUntil([&] { return recorder->finished == 1 || recorder->failure; }, testkit::kSlowWait));
    ASSERT_FALSE(recorder->failure) << recorder->failure->localizedDescription();
    EXPECT_EQ(recorder->asked, 2) << "the POST and its redirect";
    // The redirect stays within one load: a single start for both requests.
    EXPECT_EQ(recorder->started, 1);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // A 303 turns the POST into a body-less GET of the Location target.
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].target, "/done?x=1");
    EXPECT_EQ(requests[1].body, "");
    // The title shows the cookie set by the 303 reply was sent on the follow-up GET, so both
    // requests share one cookie store.
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "order=42")
        << "the POST's cookie is the engine's";
    EXPECT_EQ(web->request()->URL()->absoluteString(), server.url("/done?x=1"));
}

// A view loading the request, and what its delegate heard.
struct Loading {
    // The delegate is set before the load begins, so its very first callbacks are recorded; the
    // members are already built by their initializers when this body runs.
    explicit Loading(const ns::URLRequest& request) {
        web->delegate = recorder;
        web->loadRequest(request);
    }
    std::shared_ptr<ui::WebView> web = std::make_shared<ui::WebView>(ui::Rect{0, 0, 375, 600});
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// The time-out as the view reports it: a time-out error naming the address, and the load over.
void expectTimedOut(ui::WebView& web, const Recorder& recorder, const ns::URLRequest& request) {
    ASSERT_TRUE(recorder.failure);
    EXPECT_EQ(recorder.failure->domain, ns::URLErrorDomain);
    EXPECT_EQ(recorder.failure->code, ns::URLErrorTimedOut);
    EXPECT_EQ(recorder.failure->userInfo[ns::URLErrorFailingURLStringErrorKey],
              ns::Value(request.URL()->absoluteString()));
    // A timed-out load must not also report finishing.
    EXPECT_EQ(recorder.finished, 0);
    // Lets pending main-loop work run before checking that the view no longer counts itself as
    // loading.
    ns::RunLoop::runUntilIdle();
    EXPECT_FALSE(web.isLoading());
}

TEST(PagePost, APageThatStallsAfterItsFirstBytesEndsWithATimeOut) {
    testkit::ByteServer server([](const testkit::ReceivedRequest&) {
        return testkit::ByteReply::stalling(16384, 4096);  // the head and a first piece, then nothing
    });
    // With the manual clock, the 5 s time-out passes only when the test advances it, not in real
    // time; endManualClock restores the real clock at the end.
    ns::Clock::useManualClock();
    ns::URLRequest request(ns::URL::URLWithString(server.url("/page")));
    request.setTimeoutInterval(5);
    auto web = std::make_shared<ui::WebView>(ui::Rect{0, 0, 375, 600});
    auto recorder = std::make_shared<Recorder>();
    web->delegate = recorder;
    web->loadRequest(request);
    // The page's first bytes are shown: the answer has begun.
    ASSERT_TRUE(testkit::spinUntil(
        [&] { return web->stringByEvaluatingJavaScriptFromString("document.title") == "stalled"; },
        testkit::kSlowWait));
    // 4.9 s is still inside the 5 s interval, so no failure may have been reported yet.
    ns::Clock::advance(4.9);
    ns::RunLoop::runUntilIdle();
    EXPECT_FALSE(recorder->failure);
    // Brings the total to 5.1 s, past the interval, so the stalled answer must now fail.
    ns::Clock::advance(0.2);
    ASSERT_TRUE(testkit::spinUntil([&] { return recorder->failure.has_value(); }, testkit::kSlowWait));
    expectTimedOut(*web, *recorder, request);
    testkit::endManualClock();
    server.stop();
}

TEST(PagePost, APostWhoseAnswerStallsEndsWithATimeOut) {
    testkit::ByteServer server(
        [](const testkit::ReceivedRequest&) { return testkit::ByteReply::stalling(16384, 4096); });
    ns::URLRequest request = post(server.url("/posted"), "a=1");
    // This test keeps the real clock, so the 1 s interval passes while spinUntil waits.
    request.setTimeoutInterval(1);
    const Loading load(request);
    ASSERT_TRUE(testkit::spinUntil([&] { return load.recorder->failure.has_value(); }, testkit::kSlowWait));
    expectTimedOut(*load.web, *load.recorder, request);
    server.stop();
}

TEST(PagePost, APageThatKeepsSendingLoadsPastItsTimeOut) {
    // Each piece well within the time-out, the whole page well past it.
    constexpr double kTimeout = 3;
    testkit::ByteServer server([](const testkit::ReceivedRequest& r) {
        if (r.target == "/warm") return testkit::ByteReply::page("<title>warm</title>");
        // kTimeout / 6 is 0.5 s, a sixth of the time-out asked of the load.
        return testkit::ByteReply::trickling(64 * 1024, 12, kTimeout / 6);
    });
    auto web = std::make_shared<ui::WebView>(ui::Rect{0, 0, 375, 600});
    auto recorder = std::make_shared<Recorder>();
    web->delegate = recorder;
    // The engine's start-up first, which has no part in the time-out asked of this load.
    web->loadRequest(ns::URLRequest(ns::URL::URLWithString(server.url("/warm"))));
    ASSERT_TRUE(
        testkit::spinUntil([&] { return recorder->finished == 1 || recorder->failure; }, testkit::kSlowWait));
    ns::URLRequest get(ns::URL::URLWithString(server.url("/trickle")));
    get.setTimeoutInterval(kTimeout);
    web->loadRequest(get);
    ASSERT_TRUE(
        testkit::spinUntil([&] { return recorder->finished == 2 || recorder->failure; }, testkit::kSlowWait));
    EXPECT_FALSE(recorder->failure) << recorder->failure->localizedDescription();
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "slow");
}

TEST(PagePost, AnAnswerPastItsLimitFailsTheLoad) {
    // The figure itself, not the constant that holds it: a page's POST answer is held whole, up to 32 MiB.
    constexpr std::size_t limit = 33'554'432;
    testkit::ByteServer server([](const testkit::ReceivedRequest& r) {
        const std::string title = "<title>whole</title>";
        // The one extra byte for /over makes the /at body exactly 33554432 bytes (32 × 1024 ×
        // 1024) and the /over body 33554433, one past the bound.
        return testkit::ByteReply::page(title +
                                        std::string(limit - title.size() + (r.target == "/over"), ' '));
    });
    // Each path gets its own view and recorder, so the over-limit failure cannot be left over from
    // the first load.
    for (const char* path : {"/at", "/over"}) {
        auto web = std::make_shared<ui::WebView>(ui::Rect{0, 0, 375, 600});
        auto recorder = std::make_shared<Recorder>();
        web->delegate = recorder;
        ns::URLRequest request = post(server.url(path), "a=1");
        // The answer's size is tested here, not how long a busy machine takes to show 32 MiB: the
        // page's own deadline (a minute) is moved out of the way.
        constexpr double kBigPageSeconds = 240;
        request.setResourceTimeoutInterval(kBigPageSeconds);
        web->loadRequest(request);
        ASSERT_TRUE(
            testkit::spinUntil([&] { return recorder->finished == 1 || recorder->failure; }, kBigPageSeconds))
            << path;
        // The body at the limit must load whole; continue skips the failure checks meant only for
        // /over.
        if (std::string(path) == "/at") {
            EXPECT_FALSE(recorder->failure) << recorder->failure->localizedDescription();
            EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "whole");
            continue;
        }
        ASSERT_TRUE(recorder->failure);
        EXPECT_EQ(recorder->failure->code, ns::URLErrorDataLengthExceedsMaximum);
        EXPECT_EQ(recorder->failure->userInfo[ns::URLErrorFailingURLStringErrorKey],
                  ns::Value(request.URL()->absoluteString()));
        // The reason names the bound in bytes, the same figure as limit.
        EXPECT_EQ(recorder->failure->localizedFailureReason(),
                  "the answer passed its bound of 33554432 bytes");
    }
}

TEST(PagePost, APostWhoseServerNeverAnswersFailsAtTheLoadsDeadline) {
    // The server takes the request and keeps the connection open without a byte of answer.
    testkit::ByteServer server([](const testkit::ReceivedRequest&) {
        return testkit::ByteReply{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 0};
    });
    testkit::ManualClockScope clock;
    ns::URLRequest request = post(server.url("/pay"), "a=1");
    // The session's own idle limit far past the deadline: the deadline alone ends the load.
    request.setTimeoutInterval(3600);
    const Loading load(request);
    // The clock moves only once the server holds the request, so the deadline is crossed while the
    // load waits for an answer rather than before it was sent.
    ASSERT_TRUE(testkit::spinUntil([&] { return server.requests().size() == 1; }, testkit::kSlowWait));
    // Stops 0.1 s short of the page-load deadline, which the expected reason below gives as 60 s;
    // the load must still be running.
    ns::Clock::advance(wk::detail::kPageLoadDeadlineSeconds - 0.1);
    ns::RunLoop::runUntilIdle();
    EXPECT_FALSE(load.recorder->failure);
    EXPECT_TRUE(load.web->isLoading());
    // Takes the clock 0.1 s past the deadline, which alone must end the load, the one-hour idle
    // limit being far off.
    ns::Clock::advance(0.2);
    ASSERT_TRUE(testkit::spinUntil([&] { return load.recorder->failure.has_value(); }, testkit::kWait));
    expectTimedOut(*load.web, *load.recorder, request);
    EXPECT_EQ(load.recorder->failure->localizedFailureReason(),
              "the page did not finish loading within its deadline of 60 s");
    testkit::endManualClock();
    server.stop();
}

}  // namespace pagepost
