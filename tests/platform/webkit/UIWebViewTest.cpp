// ui::WebView on the engine: the delegate decides each navigation (the page's links included) and
// hears start, finish and failure (each naming the failed address); POST loads send their body;
// scripts run in the page and answer synchronously.
#include "platform/webkit/UIWebView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/network/URLError.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/storage/Stream.h"
#include "platform/storage/UserDefaults.h"
#include "testkit/MainLoop.h"
#include "testkit/StandInServer.h"
#include "testkit/TestCA.h"

namespace {

// Records each delegate call as one string so a test can compare the whole sequence at once: a
// decision as "should <path> <type>" with the navigation type as its integer, a failure as "fail
// <code>".
class Pages : public ui::WebViewDelegate {
public:
    std::vector<std::string> calls;
    bool webView_shouldStartLoadWithRequest_navigationType(ui::WebView&, const ns::URLRequest& request,
                                                           ui::WebViewNavigationType type) override {
        std::string url = request.URL()->absoluteString();
        calls.push_back("should " + request.URL()->path() + " " + std::to_string(static_cast<int>(type)));
        return url.find("tolvek://rw") == std::string::npos;
    }
    void webViewDidStartLoad(ui::WebView&) override { calls.push_back("start"); }
    void webViewDidFinishLoad(ui::WebView&) override { calls.push_back("finish"); }
    void webView_didFailLoadWithError(ui::WebView&, const ns::Error& e) override {
        calls.push_back("fail " + std::to_string(e.code));
    }
};

}  // namespace

// Each allowed load adds three calls (should, start, finish) and a refused one adds only its
// decision, so the waits below count to 3, 6, 7 and 10.
TEST(UiWebView, LoadsWithHeadersFollowsThePagesLinksAndGoesBack) {
    testkit::StandInServer server;
    server.get("/h5/(a|b)", [](const testkit::RecordedRequest& r) {
        return testkit::Reply::html("<title>page " + r.captures.at(0) +
                                    "</title><a id=b href='/h5/b'>b</a>"
                                    "<a id=box href='tolvek://rw/box'>box</a>");
    });
    // Registered before the view exists. The value registered after the view is made must not
    // reach the request, which shows the agent is read once, when the view is created.
    ns::UserDefaults::standardUserDefaults().registerDefaults(
        {{"UserAgent", "KxAgent/1.0 ZovodiZAD(x/1/2)"}});
    auto web = std::make_shared<ui::WebView>(ui::Rect{0, 0, 375, 600});
    auto pages = std::make_shared<Pages>();
    web->delegate = pages;
    ns::UserDefaults::standardUserDefaults().registerDefaults({{"UserAgent", "changed later"}});

    ns::URLRequest first(ns::URL::URLWithString(server.url("/h5/a")));
    // A header set on the caller's request has to reach the server unchanged.
    first.setValue("https://pay.example/", "Referer");
    web->loadRequest(first);
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return pages->calls.size() == 3; }, testkit::kSlowWait));
    EXPECT_EQ(server.lastRequest()->header("Referer"), "https://pay.example/");
    EXPECT_EQ(server.lastRequest()->header("User-Agent"), "KxAgent/1.0 ZovodiZAD(x/1/2)")
        << "read when the view was made";
    // Scripts answer synchronously, so the page's title can be read right after the finish without
    // running the loop.
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "page a");
    EXPECT_EQ(web->request()->URL()->path(), "/h5/a");

    web->stringByEvaluatingJavaScriptFromString("document.getElementById('b').click()");
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return pages->calls.size() == 6; }, testkit::kSlowWait));
    EXPECT_TRUE(web->canGoBack());
    web->stringByEvaluatingJavaScriptFromString("document.getElementById('box').click()");  // refused
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return pages->calls.size() == 7; }, testkit::kSlowWait));
    // The step back to /h5/a is decided again, recorded with type 2, where the first load had 5
    // and the clicked link 0. Afterwards the forward step to /h5/b is open.
    web->goBack();
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return pages->calls.size() == 10; }, testkit::kSlowWait));
    EXPECT_EQ(web->request()->URL()->path(), "/h5/a");
    EXPECT_TRUE(web->canGoForward());
    EXPECT_EQ(pages->calls,
              (std::vector<std::string>{"should /h5/a 5", "start", "finish", "should /h5/b 0", "start",
                                        "finish", "should /box 0", "should /h5/a 2", "start", "finish"}));
}

TEST(UiWebView, ScriptsAnswerAsTextAndAGoneServerFailsTheLoad) {
    testkit::StandInServer server;
    server.get("/", [](const testkit::RecordedRequest&) {
        return testkit::Reply::html(
            "<script>var ready = true; function add(a, b) { return a + b; }</script>");
    });
    auto web = std::make_shared<ui::WebView>(ui::Rect{0, 0, 375, 600});
    auto pages = std::make_shared<Pages>();
    web->delegate = pages;
    web->loadRequest(ns::URLRequest(ns::URL::URLWithString(server.url("/"))));
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return pages->calls.size() == 3; }, testkit::kSlowWait));
    struct Case {
        const char* script;
        const char* text;
    };
    // Each result comes back as text: a number as its digits and an object as its default string.
    // Undefined, null and a call that throws all give an empty string. A var set by one call is
    // still there for the next, so the page's globals last across evaluations.
    for (const Case& c :
         {Case{"ready", "true"}, Case{"add(1, 2)", "3"}, Case{"var later = 'kept'; later", "kept"},
          Case{"later", "kept"}, Case{"({a: 1})", "[object Object]"}, Case{"undefined", ""}, Case{"null", ""},
          Case{"unknown()", ""}})
        EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString(c.script), c.text) << c.script;

    // Clearing the record lets the failing load be counted from zero: should, start, then the
    // failure as the third entry.
    pages->calls.clear();
    std::string gone = server.url("/again");
    // The address is taken before the server stops, so the load goes to a port where nothing
    // answers any more.
    server.stop();
    web->loadRequest(ns::URLRequest(ns::URL::URLWithString(gone)));
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return pages->calls.size() == 3; }, testkit::kSlowWait));
    // Only the sign of the code is checked: any negative error code passes.
    EXPECT_EQ(pages->calls[2].rfind("fail -", 0), 0u) << pages->calls[2];
    EXPECT_FALSE(web->isLoading());
}

namespace {

// Records what the delegate is asked and hears, with the request's method and body.
class Recorder : public ui::WebViewDelegate {
public:
    // Copies of every request the delegate was asked about, in order; the matching navigation type
    // sits at the same index in types.
    std::vector<ns::URLRequest> asked;
    int started = 0;
    int finished = 0;
    std::optional<ns::Error> failure;
    // Allows every request, so any failure recorded comes from the load itself and not from the
    // delegate.
    bool webView_shouldStartLoadWithRequest_navigationType(ui::WebView&, const ns::URLRequest& request,
                                                           ui::WebViewNavigationType type) override {
        asked.push_back(request);
        types.push_back(type);
        return true;
    }
    void webViewDidStartLoad(ui::WebView&) override { ++started; }
    void webViewDidFinishLoad(ui::WebView&) override { ++finished; }
    void webView_didFailLoadWithError(ui::WebView&, const ns::Error& error) override { failure = error; }
    std::vector<ui::WebViewNavigationType> types;
};

// The body and the Content-Type header are set only when given non-empty, so an empty body leaves
// the request with no body at all.
ns::URLRequest requestWith(const std::string& url, const std::string& method, const std::string& body = {},
                           const std::string& type = {}) {
    ns::URLRequest request(ns::URL::URLWithString(url));
    request.setHTTPMethod(method);
    if (!body.empty()) request.setHTTPBody(ns::dataFromString(body));
    if (!type.empty()) request.setValue(type, "Content-Type");
    return request;
}

// Carries its body as a stream instead of as data, a form of POST the view is expected to fail as
// an unsupported URL.
ns::URLRequest streamedPost(const std::string& url) {
    ns::URLRequest request = requestWith(url, "POST");
    request.setHTTPBodyStream(ns::InputStream::inputStreamWithData(ns::dataFromString("{}")));
    return request;
}

}  // namespace

// Each case gets a fresh view and recorder, so no failure carries into the next. The test waits
// for the failure alone, then checks the failing address both as a string and as a URL object.
TEST(UiWebView, EveryFailedLoadNamesItsAddressUnderBothKeys) {
    testkit::StandInServer held;
    held.get("/slow", [](const testkit::RecordedRequest&) { return testkit::Reply::text("late"); });
    // The server holds /slow without answering, so the one-second timeout set on the request is
    // what ends that load.
    held.setFaults(testkit::Faults::holding("/slow"));
    testkit::StandInServer untrusted(
        testkit::StandInServer::Options::https({"untrusted.kx.example"}, &testkit::TestCA::untrusted()));
    untrusted.get("/", [](const testkit::RecordedRequest&) { return testkit::Reply::text("never seen"); });
    const std::string untrustedPage = untrusted.publish("untrusted.kx.example", 443) + "/";
    testkit::StandInServer dropping;
    dropping.setFaults(testkit::Faults::dropped());

    ns::URLRequest slow(ns::URL::URLWithString(held.url("/slow")));
    slow.setTimeoutInterval(1);
    const struct {
        const char* name;
        ns::URLRequest request;
        long code;
    } cases[] = {
        {"time-out", slow, ns::URLErrorTimedOut},
        {"certificate", ns::URLRequest(ns::URL::URLWithString(untrustedPage)),
         ns::URLErrorServerCertificateUntrusted},
        {"method", requestWith(held.url("/put"), "PUT"), ns::URLErrorUnsupportedURL},
        {"body stream", streamedPost(held.url("/json")), ns::URLErrorUnsupportedURL},
        {"dropped", ns::URLRequest(ns::URL::URLWithString(dropping.url("/"))),
         ns::URLErrorNetworkConnectionLost},
    };
    for (const auto& c : cases) {
        auto web = std::make_shared<ui::WebView>(ui::Rect{0, 0, 375, 600});
        auto recorder = std::make_shared<Recorder>();
        web->delegate = recorder;
        web->loadRequest(c.request);
        ASSERT_TRUE(testkit::spinUntil([&] { return recorder->failure.has_value(); }, testkit::kSlowWait))
            << c.name;
        const ns::Error& error = *recorder->failure;
        const std::string url = c.request.URL()->absoluteString();
        // For the dropped connection the code is left unchecked; only its domain and the two
        // failing-address entries are compared.
        if (c.code != ns::URLErrorNetworkConnectionLost) EXPECT_EQ(error.code, c.code) << c.name;
        EXPECT_EQ(error.domain, ns::URLErrorDomain) << c.name;
        EXPECT_EQ(error.userInfo[ns::URLErrorFailingURLStringErrorKey], ns::Value(url)) << c.name;
        const auto failing = error.userInfo[ns::URLErrorFailingURLErrorKey].objectAs<ns::URL>();
        ASSERT_TRUE(failing) << c.name;
        EXPECT_EQ(failing->absoluteString(), url) << c.name;
        // A failed load must never also be reported as finished.
        EXPECT_EQ(recorder->finished, 0) << c.name;
    }
    // Lets the held request go so the server can shut down at the end.
    held.releaseHeld();
}

TEST(UiWebView, APostLoadSendsItsFormAndIsDecidedOnceAsThePost) {
    testkit::StandInServer server;
    server.post("/form", [](const testkit::RecordedRequest& r) {
        testkit::Reply reply = testkit::Reply::text("<title>" + r.param("title").value_or("?") + "</title>");
        reply.contentType = "text/html; charset=utf-8";
        return reply;
    });
    // Written as a form spells its fields, so that the body the server gets is the same text.
    const std::string body = "title=%E4%BB%98%E6%AC%BE+ok&note=a%26b%3Dc&empty=";
    auto web = std::make_shared<ui::WebView>(ui::Rect{0, 0, 375, 600});
    auto recorder = std::make_shared<Recorder>();
    web->delegate = recorder;
    // The server puts the posted title field into the page's title. The title read below therefore
    // shows what the server decoded: the percent escapes as UTF-8 bytes and the plus as a space.
    web->loadRequest(requestWith(server.url("/form"), "POST", body, "application/x-www-form-urlencoded"));
    ASSERT_TRUE(
        testkit::spinUntil([&] { return recorder->finished == 1 || recorder->failure; }, testkit::kSlowWait));
    ASSERT_FALSE(recorder->failure) << recorder->failure->localizedDescription();
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "付款 ok");

    // The delegate is asked once, about the POST itself with its method, body and the Other type;
    // no second decision follows.
    ASSERT_EQ(recorder->asked.size(), 1u) << "the delegate decides on the POST alone";
    EXPECT_EQ(recorder->asked[0].HTTPMethod(), "POST");
    EXPECT_EQ(recorder->asked[0].HTTPBody(), ns::dataFromString(body));
    EXPECT_EQ(recorder->types[0], ui::WebViewNavigationType::Other);
    EXPECT_EQ(recorder->started, 1);
    ASSERT_EQ(server.requestCount(), 1u);
    const testkit::RecordedRequest sent = *server.lastRequest();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.header("Content-Type").value_or("").rfind("application/x-www-form-urlencoded", 0), 0u);
    EXPECT_EQ(sent.body, body) << "the fields as given, in the form's own spelling";
    EXPECT_EQ(web->request()->URL()->absoluteString(), server.url("/form"));
    // The POST is the view's first load, so there is no earlier page to go back to.
    EXPECT_FALSE(web->canGoBack()) << "the page takes the place of the document that sent it";

    // A refused POST sends nothing.
    auto refusing = std::make_shared<Pages>();
    web->delegate = refusing;
    web->loadRequest(requestWith("http://127.0.0.1:1/tolvek://rw", "POST"));
    ASSERT_TRUE(testkit::spinUntil([&] { return !refusing->calls.empty(); }));
    // Runs whatever is still queued so that a late start or failure would show up in the record
    // before it is compared.
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(refusing->calls, (std::vector<std::string>{"should /tolvek://rw 5"}));
    // The earlier page stays because the refused load never replaced it.
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "付款 ok");
}

TEST(UiWebView, HistoryStepsAndReloadWithoutAPageDoNothing) {
    auto web = std::make_shared<ui::WebView>(ui::Rect{0, 0, 375, 600});
    auto recorder = std::make_shared<Recorder>();
    web->delegate = recorder;
    // On a view that has loaded nothing, reload, goBack and goForward must ask the delegate
    // nothing and start no load. The idle run below lets any queued work happen before the checks.
    web->reload();
    web->goBack();
    web->goForward();
    ns::RunLoop::runUntilIdle();
    EXPECT_FALSE(web->isLoading());
    EXPECT_FALSE(web->canGoBack());
    EXPECT_TRUE(recorder->asked.empty());
    EXPECT_EQ(recorder->started, 0);
}

// A load the view itself stopped (a cashier the player closed) ends without a word to the delegate,
// also when the engine reports that end only after the view's next load went ahead: the wait for the
// engine's end of a stopped load has passed, so nothing below the view filters it.
TEST(UiWebView, ALoadTheViewStoppedEndsWithoutAWordToItsDelegate) {
    testkit::StandInServer server;
    server.get("/held",
               [](const testkit::RecordedRequest&) { return testkit::Reply::html("<title>H</title>"); });
    // Holding /held keeps its load under way, so the view can stop it midway; two calls (should
    // and start) mean it has begun.
    server.setFaults(testkit::Faults::holding("/held"));
    // Time is under the test's control, so the wait for the engine's end of the stopped load
    // passes only when the clock is advanced.
    testkit::ManualClockScope manualClock;
    auto web = std::make_shared<ui::WebView>(ui::Rect{0, 0, 375, 600});
    auto pages = std::make_shared<Pages>();
    web->delegate = pages;
    web->loadRequest(ns::URLRequest(ns::URL::URLWithString(server.url("/held"))));
    ASSERT_TRUE(testkit::spinUntil([&] { return pages->calls.size() == 2; }, testkit::kSlowWait));
    // Stopping reports nothing to the delegate: no failure follows the start of /held.
    web->stopLoading();
    EXPECT_FALSE(web->isLoading());
    web->loadHTMLString("<title>next</title>", ns::URL::URLWithString(server.url("/next")));
    // Past the longest wait for the engine's end of /held: the next load goes to the engine first.
    ns::Clock::advance(60);
    ASSERT_TRUE(testkit::spinUntil([&] { return pages->calls.back() == "finish"; }, testkit::kSlowWait));
    // The record holds no finish or failure for /held, even if the engine reports that load's end
    // after /next went ahead.
    EXPECT_EQ(pages->calls,
              (std::vector<std::string>{"should /held 5", "start", "should /next 5", "start", "finish"}));
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "next");
    // Lets the held request go so the server can shut down.
    server.releaseHeld();
}
