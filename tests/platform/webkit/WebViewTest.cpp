// wk::WebView on the engine: pages run their scripts, post script messages, answer scripts and open
// panels; navigations go through the delegate in the platform's order; loads honour the host map and
// the extra CA file.
#include "platform/webkit/WebView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/network/LoadObserver.h"
#include "platform/network/URLError.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/storage/Stream.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"
#include "testkit/StandInServer.h"
#include "testkit/TestCA.h"

namespace {

// A page load of the engine, on a machine loaded several times over.
constexpr double kWait = testkit::kLongWait;

// Records each navigation callback as a line, and answers decisions as told.
class Navigations : public wk::NavigationDelegate {
public:
    std::vector<std::string> calls;
    std::vector<std::string> askedFor;  // the address of each navigation action decided
    std::string refuseActionsTo;        // a URL fragment whose navigations are cancelled
    bool refuseResponses = false;
    bool deferActions = false;  // keep the decision handlers in `deferred` instead of answering
    std::vector<std::function<void(wk::NavigationActionPolicy)>> deferred;
    std::optional<ns::Error> failure;
    int ended = 0;

    void webView_decidePolicyForNavigationAction_decisionHandler(
        wk::WebView&, const wk::NavigationAction& action,
        std::function<void(wk::NavigationActionPolicy)> decide) override {
        const std::string url = action.request.URL() ? action.request.URL()->absoluteString() : "";
        calls.push_back("action " + std::string(action.targetFrame ? "main" : "none"));
        askedFor.push_back(url);
        if (deferActions) return deferred.push_back(decide);
        decide(!refuseActionsTo.empty() && url.find(refuseActionsTo) != std::string::npos
                   ? wk::NavigationActionPolicy::Cancel
                   : wk::NavigationActionPolicy::Allow);
    }
    void webView_decidePolicyForNavigationResponse_decisionHandler(
        wk::WebView&, const wk::NavigationResponse& response,
        std::function<void(wk::NavigationResponsePolicy)> decide) override {
        auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response.response);
        calls.push_back("response " + std::to_string(http ? http->statusCode() : 0) +
                        (response.forMainFrame ? " main" : ""));
        decide(refuseResponses ? wk::NavigationResponsePolicy::Cancel : wk::NavigationResponsePolicy::Allow);
    }
    void webView_didStartProvisionalNavigation(wk::WebView&,
                                               const std::shared_ptr<wk::Navigation>&) override {
        calls.push_back("start");
    }
    void webView_didReceiveServerRedirectForProvisionalNavigation(
        wk::WebView&, const std::shared_ptr<wk::Navigation>&) override {
        calls.push_back("redirect");
    }
    void webView_didCommitNavigation(wk::WebView&, const std::shared_ptr<wk::Navigation>&) override {
        calls.push_back("commit");
    }
    void webView_didFinishNavigation(wk::WebView&, const std::shared_ptr<wk::Navigation>&) override {
        calls.push_back("finish");
        ++ended;
    }
    void webView_didFailProvisionalNavigation_withError(wk::WebView&, const std::shared_ptr<wk::Navigation>&,
                                                        const ns::Error& error) override {
        calls.push_back("fail provisional " + std::to_string(error.code));
        failure = error;
        ++ended;
    }
    void webView_didFailNavigation_withError(wk::WebView&, const std::shared_ptr<wk::Navigation>&,
                                             const ns::Error& error) override {
        calls.push_back("fail " + std::to_string(error.code));
        failure = error;
        ++ended;
    }
};

class Messages : public wk::ScriptMessageHandler {
public:
    std::vector<wk::ScriptMessage> received;
    void userContentController(wk::UserContentController&, const wk::ScriptMessage& message) override {
        received.push_back(message);
    }
};

struct ScriptAnswer {
    bool done = false;
    ns::Value value;
    std::optional<ns::Error> error;
};

class WkWebView : public ::testing::Test {
protected:
    std::shared_ptr<wk::WebView> makeView(std::shared_ptr<wk::WebViewConfiguration> configuration = nullptr) {
        web_ = std::make_shared<wk::WebView>(ui::Rect{0, 0, 320, 480}, std::move(configuration));
        web_->navigationDelegate = navigations_;
        return web_;
    }
    // On a time-out, says what the view heard and whether the engine still loads.
    ::testing::AssertionResult waitForEnd(int count = 1) {
        if (ns::RunLoop::runUntil([&] { return navigations_->ended >= count && !web_->isLoading(); }, kWait))
            return ::testing::AssertionSuccess();
        std::string heard;
        for (const std::string& call : navigations_->calls) heard += "\n  " + call;
        return ::testing::AssertionFailure()
               << navigations_->ended << " of " << count << " navigations ended, "
               << (web_->isLoading() ? "still loading" : "not loading") << "; the view heard:" << heard;
    }
    ScriptAnswer run(const std::string& script) {
        auto answer = std::make_shared<ScriptAnswer>();
        web_->evaluateJavaScript(script,
                                 [answer](const ns::Value& value, const std::optional<ns::Error>& error) {
                                     answer->done = true;
                                     answer->value = value;
                                     answer->error = error;
                                 });
        EXPECT_TRUE(ns::RunLoop::runUntil([&] { return answer->done; }, kWait)) << script;
        return *answer;
    }

    std::shared_ptr<Navigations> navigations_ = std::make_shared<Navigations>();
    std::shared_ptr<wk::WebView> web_;
};

TEST_F(WkWebView, PageScriptsPostMessagesAsPlatformValues) {
    auto configuration = std::make_shared<wk::WebViewConfiguration>();
    auto messages = std::make_shared<Messages>();
    configuration->userContentController->addScriptMessageHandler(messages, "pay");
    configuration->userContentController->addScriptMessageHandler(messages, "log");
    makeView(configuration);
    web_->loadHTMLString(R"(<script>
        var h = window.webkit.messageHandlers;
        h.pay.postMessage({money: "6.00", count: 2, ok: true, items: [1, "a", null], none: null});
        h.log.postMessage("text");
        h.log.postMessage(1.5);
        h.log.postMessage(typeof h.share);
    </script>)",
                         ns::URL::URLWithString("https://game.kx.example/"));
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return messages->received.size() >= 4; }, kWait));
    const wk::ScriptMessage& pay = messages->received[0];
    EXPECT_EQ(pay.name, "pay");
    EXPECT_EQ(pay.body, ns::Value::dictionary({{"money", "6.00"},
                                               {"count", 2},
                                               {"ok", true},
                                               {"items", ns::Value::array({1, "a", ns::Value::null()})},
                                               {"none", ns::Value::null()}}));
    EXPECT_TRUE(pay.frameInfo.mainFrame);
    EXPECT_EQ(pay.frameInfo.securityOrigin.host, "game.kx.example");
    EXPECT_EQ(pay.webView.lock(), web_);
    EXPECT_EQ(messages->received[1].body, ns::Value("text"));
    EXPECT_EQ(messages->received[2].body, ns::Value(1.5));
    EXPECT_EQ(messages->received[3].body, ns::Value("undefined")) << "no handler, no messageHandlers entry";
}

TEST_F(WkWebView, EvaluateJavaScriptAnswersValuesOrTheException) {
    makeView();
    web_->loadHTMLString("<title>T</title><p id=x>hi</p>", std::nullopt);
    ASSERT_TRUE(waitForEnd());
    struct Case {
        std::string script;
        ns::Value value;
        long error;
    };
    const Case cases[] = {
        {"1 + 1", ns::Value(2), 0},
        {"document.getElementById('x').textContent + document.title", ns::Value("hiT"), 0},
        {"({a: [1, true, null]})",
         ns::Value::dictionary({{"a", ns::Value::array({1, true, ns::Value::null()})}}), 0},
        {"undefined", ns::Value(), 0},
        {"throw new Error('boom')", ns::Value(), wk::WKErrorJavaScriptExceptionOccurred},
        {"nosuchfunction()", ns::Value(), wk::WKErrorJavaScriptExceptionOccurred},
        {"(function () {})", ns::Value(), wk::WKErrorJavaScriptResultTypeIsUnsupported},
        // No JSON form at all (the object holds itself), and JSON deeper than the reader takes.
        {"(() => { const a = {}; a.self = a; return a; })()", ns::Value(),
         wk::WKErrorJavaScriptResultTypeIsUnsupported},
        {"(() => { let a = []; for (let i = 0; i < 600; ++i) a = [a]; return a; })()", ns::Value(),
         wk::WKErrorJavaScriptResultTypeIsUnsupported},
    };
    for (const Case& c : cases) {
        ScriptAnswer answer = run(c.script);
        EXPECT_EQ(answer.value, c.value) << c.script;
        EXPECT_EQ(answer.error ? answer.error->code : 0, c.error) << c.script;
        if (answer.error) {
            EXPECT_EQ(answer.error->domain, wk::WKErrorDomain);
        }
    }
}

// A page server published under a host name, over HTTPS with a certificate from the test CA.
class WkWebViewServed : public WkWebView {
protected:
    // Loads /c, which the server holds for a minute, until the view hears it start.
    bool startLoadTheServerHolds() {
        server_.setFaults(testkit::Faults::delayed(60, "/c"));
        makeView();
        web_->loadRequest(ns::URLRequest(ns::URL::URLWithString(base_ + "/c")));
        return ns::RunLoop::runUntil(
            [&] { return !navigations_->calls.empty() && navigations_->calls.back() == "start"; }, kWait);
    }
    void SetUp() override {
        testkit::TestCA::shared().install();
        server_.get("/a", [](const testkit::RecordedRequest&) { return testkit::Reply::redirect("/b"); });
        server_.get("/b", [](const testkit::RecordedRequest& r) {
            return testkit::Reply::html(
                "<title>B</title><p id=agent></p><script>document.getElementById('agent').textContent = "
                "navigator.userAgent;</script><a id=away href='tolvek://rw/box'>away</a>"
                "<a id=next href='/c'>next</a>" +
                std::string(r.header("X-Game") ? "<p id=header>" + *r.header("X-Game") + "</p>" : ""));
        });
        server_.get("/c",
                    [](const testkit::RecordedRequest&) { return testkit::Reply::html("<title>C</title>"); });
        base_ = server_.publish("pages.kx.example", 443);
    }
    testkit::StandInServer server_{testkit::StandInServer::Options::https({"pages.kx.example"})};
    std::string base_;
};

TEST_F(WkWebViewServed, NavigationsGoThroughTheDelegateInOrderAndThroughTheHostMap) {
    makeView();
    web_->customUserAgent = "KxAgent/2";
    std::shared_ptr<wk::Navigation> navigation =
        web_->loadRequest(ns::URLRequest(ns::URL::URLWithString(base_ + "/a")));
    ASSERT_TRUE(navigation);
    EXPECT_TRUE(web_->isLoading());
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(navigations_->calls,
              (std::vector<std::string>{"action main", "start", "action main", "redirect",
                                        "response 200 main", "commit", "finish"}));
    EXPECT_EQ(web_->URL()->absoluteString(), "https://pages.kx.example/b");
    EXPECT_EQ(web_->title(), "B");
    EXPECT_DOUBLE_EQ(web_->estimatedProgress(), 1.0);
    EXPECT_EQ(run("document.getElementById('agent').textContent").value, ns::Value("KxAgent/2"));

    // The page's own link: the delegate refuses it, so nothing loads.
    navigations_->calls.clear();
    navigations_->refuseActionsTo = "tolvek://";
    run("document.getElementById('away').click()");
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !navigations_->calls.empty(); }, kWait));
    EXPECT_EQ(navigations_->calls, std::vector<std::string>{"action main"});
    EXPECT_FALSE(web_->isLoading());

    // A link that is allowed loads and can go back.
    run("document.getElementById('next').click()");
    ASSERT_TRUE(waitForEnd(2));
    EXPECT_EQ(web_->title(), "C");
    EXPECT_TRUE(web_->canGoBack());

    // The request's own header fields go with it.
    ns::URLRequest request(ns::URL::URLWithString(base_ + "/b"));
    request.setValue("184", "X-Game");
    web_->loadRequest(request);
    ASSERT_TRUE(waitForEnd(3));
    EXPECT_EQ(run("document.getElementById('header').textContent").value, ns::Value("184"));
}

TEST_F(WkWebView, AViewsFieldsGoWithItsOwnLoadOnlyAsTheEngineLoadsAgainAfterACertificate) {
    // Each server's certificate is new to the engine: every first load from it is loaded again.
    testkit::TestCA::shared().install();
    testkit::StandInServer first(testkit::StandInServer::Options::https({"first.kx.example"}));
    testkit::StandInServer second(testkit::StandInServer::Options::https({"second.kx.example"}));
    const std::string away = second.publish("second.kx.example", 443) + "/";
    first.get("/", [away](const testkit::RecordedRequest&) {
        return testkit::Reply::html("<title>1</title><a id=away href='" + away + "'>away</a>");
    });
    second.get("/", [](const testkit::RecordedRequest&) { return testkit::Reply::html("<title>2</title>"); });
    const std::string base = first.publish("first.kx.example", 443);
    makeView();
    ns::URLRequest request(ns::URL::URLWithString(base + "/"));
    request.setValue("184", "X-Game");
    web_->loadRequest(request);
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(web_->title(), "1");
    // The page's own link is not the view's load: it goes without the view's fields.
    run("document.getElementById('away').click()");
    ASSERT_TRUE(waitForEnd(2));
    EXPECT_EQ(web_->title(), "2");
    ASSERT_FALSE(second.requests().empty());
    for (const testkit::RecordedRequest& seen : second.requests()) EXPECT_FALSE(seen.header("X-Game"));
}

TEST_F(WkWebViewServed, LoadsReplacedBeforeTheEngineAskedAboutThemAreNeitherDecidedNorLoaded) {
    makeView();
    // One after another in the same turn, as an application following redirects itself does: the
    // engine asks about none of them before the last is given.
    for (const char* path : {"/c", "/a", "/b"})
        web_->loadRequest(ns::URLRequest(ns::URL::URLWithString(base_ + path)));
    ASSERT_TRUE(waitForEnd(3));
    const std::string cancelled = "fail provisional " + std::to_string(ns::URLErrorCancelled);
    EXPECT_EQ(navigations_->calls, (std::vector<std::string>{cancelled, cancelled, "action main", "start",
                                                             "response 200 main", "commit", "finish"}));
    EXPECT_EQ(navigations_->askedFor, std::vector<std::string>{base_ + "/b"});
    EXPECT_EQ(web_->title(), "B");
    for (const testkit::RecordedRequest& request : server_.requests()) EXPECT_EQ(request.path, "/b");

    // Once the last load is decided, the page's own navigations are asked about again.
    run("document.getElementById('next').click()");
    ASSERT_TRUE(waitForEnd(4));
    EXPECT_EQ(navigations_->askedFor, (std::vector<std::string>{base_ + "/b", base_ + "/c"}));
    EXPECT_EQ(web_->title(), "C");
}

TEST_F(WkWebView, AServerWhoseCertificateChangesBetweenConnectionsStillLoads) {
    // The engine does not know the test CA: each new certificate fails a load once, and the view,
    // whose own evaluation trusts it, loads again. Three certificates: two loads meet an error again.
    testkit::TestCA::shared().install();
    testkit::StandInServer::Options options = testkit::StandInServer::Options::https({"turns.kx.example"});
    options.certificates = 3;
    testkit::StandInServer server(options);
    server.get("/", [](const testkit::RecordedRequest&) { return testkit::Reply::html("<title>T</title>"); });
    const std::string base = server.publish("turns.kx.example", 443);
    makeView();
    ns::URLRequest request(ns::URL::URLWithString(base + "/"));
    request.setValue("184", "X-Game");
    web_->loadRequest(request);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(navigations_->calls,
              (std::vector<std::string>{"action main", "start", "response 200 main", "commit", "finish"}));
    EXPECT_EQ(web_->title(), "T");
    // The loads again are the same request: the server only ever sees it with the view's fields, and
    // asked as it is (compressed, the forwarder's bound would count a fraction of what the engine takes).
    ASSERT_FALSE(server.requests().empty());
    for (const testkit::RecordedRequest& seen : server.requests()) {
        EXPECT_EQ(seen.header("X-Game"), "184");
        EXPECT_EQ(seen.header("Accept-Encoding"), "identity");
    }

    // A server whose certificate never settles: the navigation loads again a few times only, then
    // fails as untrusted. (How many certificates one load meets varies with the engine's
    // connections, so the exact number of loads is not pinned here.)
    options.hostNames = {"restless.kx.example"};
    options.certificates = 20;
    testkit::StandInServer restless(options);
    restless.get("/", [](const testkit::RecordedRequest&) { return testkit::Reply::text("restless"); });
    const std::string restlessBase = restless.publish("restless.kx.example", 443);
    navigations_->calls.clear();
    navigations_->ended = 0;
    web_->loadRequest(ns::URLRequest(ns::URL::URLWithString(restlessBase + "/")));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(navigations_->calls,
              (std::vector<std::string>{
                  "action main", "start",
                  "fail provisional " + std::to_string(ns::URLErrorServerCertificateUntrusted)}));
}

TEST_F(WkWebViewServed, RefusedResponsesAndUntrustedCertificatesFailTheProvisionalNavigation) {
    makeView();
    navigations_->refuseResponses = true;
    web_->loadRequest(ns::URLRequest(ns::URL::URLWithString(base_ + "/c")));
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(navigations_->failure);
    EXPECT_EQ(navigations_->failure->domain, wk::WebKitErrorDomain);
    EXPECT_EQ(navigations_->failure->code, wk::WebKitErrorFrameLoadInterruptedByPolicyChange);

    // A server whose chain does not verify against the system roots and KX_CA_FILE.
    testkit::StandInServer stranger(
        testkit::StandInServer::Options::https({"stranger.kx.example"}, &testkit::TestCA::untrusted()));
    stranger.get("/", [](const testkit::RecordedRequest&) { return testkit::Reply::text("no"); });
    const std::string strangerBase = stranger.publish("stranger.kx.example", 443);
    navigations_->refuseResponses = false;
    navigations_->failure.reset();
    web_->loadRequest(ns::URLRequest(ns::URL::URLWithString(strangerBase + "/")));
    ASSERT_TRUE(waitForEnd(2));
    ASSERT_TRUE(navigations_->failure);
    EXPECT_EQ(navigations_->failure->domain, ns::URLErrorDomain);
    EXPECT_EQ(navigations_->failure->code, ns::URLErrorServerCertificateUntrusted);
    EXPECT_EQ(navigations_->calls.back(),
              "fail provisional " + std::to_string(ns::URLErrorServerCertificateUntrusted));
}

TEST_F(WkWebViewServed, APageThatNeverFinishesIsStoppedWithACancelledNavigation) {
    ASSERT_TRUE(startLoadTheServerHolds());
    web_->stopLoading();
    EXPECT_FALSE(web_->isLoading());
    EXPECT_EQ(navigations_->calls.back(), "fail provisional " + std::to_string(ns::URLErrorCancelled));
    // The engine's own end of the stopped load is not reported a second time.
    web_->loadHTMLString("<title>after</title>", std::nullopt);
    EXPECT_TRUE(web_->isLoading());  // also while it waits for the engine to end the stopped load
    ASSERT_TRUE(waitForEnd(2));
    EXPECT_EQ(navigations_->calls.back(), "finish");
    EXPECT_EQ(web_->title(), "after");
    server_.clearFaults();
}

TEST_F(WkWebViewServed, AStopAlsoDropsALoadStillWaitingForTheEngineToEndTheLastStop) {
    // Over plain HTTP the engine meets no certificate to load the page again for, so the held page
    // is the engine's one load from its start to its end.
    testkit::StandInServer held;
    held.get("/held",
             [](const testkit::RecordedRequest&) { return testkit::Reply::html("<title>H</title>"); });
    held.setFaults(testkit::Faults::holding("/held"));
    // The wait for the engine's end of the stopped load runs on the clock: the test, not the
    // machine's speed, says when it is over.
    testkit::ManualClockScope manualClock;
    makeView();
    web_->loadRequest(ns::URLRequest(ns::URL::URLWithString(held.url("/held"))));
    ASSERT_TRUE(ns::RunLoop::runUntil(
        [&] { return !navigations_->calls.empty() && navigations_->calls.back() == "start"; }, kWait));
    auto shown = [&] { return web_->URL() ? web_->URL()->absoluteString() : std::string(); };
    web_->stopLoading();
    const std::string dropped = held.url("/dropped");
    web_->loadHTMLString("<title>dropped</title>", ns::URL::URLWithString(dropped));
    // The engine names a load's address the moment it is handed one: this one waits.
    ASSERT_NE(shown(), dropped);
    web_->stopLoading();
    EXPECT_FALSE(web_->isLoading());
    const std::size_t heard = navigations_->calls.size();
    // Past the longest wait for the engine's end of /held: a load still waiting would have gone to the
    // engine by now, at that end or at the wait's.
    ns::Clock::advance(60);
    ns::RunLoop::runUntilIdle();
    EXPECT_NE(shown(), dropped);
    EXPECT_NE(web_->title(), "dropped");
    EXPECT_EQ(navigations_->calls.size(), heard) << "heard after the stop: " << navigations_->calls.back();
    held.releaseHeld();
}

TEST_F(WkWebViewServed, ARequestsTimeOutEndsANavigationThatNeverCommits) {
    ns::Clock::useManualClock();
    server_.setFaults(testkit::Faults::delayed(60, "/c"));
    makeView();
    ns::URLRequest request(ns::URL::URLWithString(base_ + "/c"));
    request.setTimeoutInterval(5);
    web_->loadRequest(request);
    ASSERT_TRUE(ns::RunLoop::runUntil(
        [&] { return !navigations_->calls.empty() && navigations_->calls.back() == "start"; }, kWait));
    ns::Clock::advance(4.9);
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(web_->isLoading());
    ns::Clock::advance(0.2);
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(navigations_->failure);
    EXPECT_EQ(navigations_->failure->code, ns::URLErrorTimedOut);
    EXPECT_EQ(navigations_->calls.back(), "fail provisional " + std::to_string(ns::URLErrorTimedOut));
    EXPECT_EQ(navigations_->ended, 1) << "the engine's end of the stopped load is not reported again";
    server_.clearFaults();
    ns::Clock::useRealClock();
}

TEST_F(WkWebViewServed, RequestsAPageCannotSendFailBeforeAnythingLoads) {
    makeView();
    ns::URLRequest nowhere;
    ns::URLRequest getWithBody(ns::URL::URLWithString(base_ + "/c"));
    getWithBody.setHTTPBody(ns::dataFromString("a=1"));
    ns::URLRequest streamed(ns::URL::URLWithString(base_ + "/c"));
    streamed.setHTTPBodyStream(ns::InputStream::inputStreamWithData(ns::dataFromString("a=1")));
    ns::URLRequest put(ns::URL::URLWithString(base_ + "/c"));
    put.setHTTPMethod("PUT");
    const struct {
        const char* name;
        ns::URLRequest request;
        long code;
    } cases[] = {
        {"no address", nowhere, ns::URLErrorBadURL},
        {"GET with a body", getWithBody, ns::URLErrorUnsupportedURL},
        {"GET with a body stream", streamed, ns::URLErrorUnsupportedURL},
        {"PUT", put, ns::URLErrorUnsupportedURL},
    };
    int ended = 0;
    for (const auto& c : cases) {
        navigations_->calls.clear();
        web_->loadRequest(c.request);
        ASSERT_TRUE(waitForEnd(++ended)) << c.name;
        EXPECT_EQ(navigations_->calls, std::vector<std::string>{"fail provisional " + std::to_string(c.code)})
            << c.name;
    }
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(WkWebViewServed, APostReplacedOrDecidedTooLateSendsNothing) {
    server_.post("/form", [](const testkit::RecordedRequest&) {
        return testkit::Reply::html("<title>posted</title>");
    });
    auto post = [&] {
        ns::URLRequest request(ns::URL::URLWithString(base_ + "/form"));
        request.setHTTPMethod("POST");
        request.setHTTPBody(ns::dataFromString("a=1"));
        return request;
    };
    makeView();
    // Replaced in the same turn, before it was asked about.
    web_->loadRequest(post());
    web_->loadRequest(ns::URLRequest(ns::URL::URLWithString(base_ + "/c")));
    ASSERT_TRUE(waitForEnd(2));
    EXPECT_EQ(navigations_->askedFor, std::vector<std::string>{base_ + "/c"});
    EXPECT_EQ(web_->title(), "C");

    // Replaced while the delegate still decides: its late answer does nothing.
    navigations_->deferActions = true;
    web_->loadRequest(post());
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return navigations_->deferred.size() == 1; }, kWait));
    navigations_->deferActions = false;
    web_->loadRequest(ns::URLRequest(ns::URL::URLWithString(base_ + "/b")));
    ASSERT_TRUE(waitForEnd(4));
    navigations_->deferred[0](wk::NavigationActionPolicy::Allow);
    EXPECT_EQ(run("document.title").value, ns::Value("B"));
    ns::RunLoop::runUntilIdle();
    EXPECT_FALSE(web_->isLoading());
    EXPECT_EQ(web_->title(), "B");
    for (const testkit::RecordedRequest& request : server_.requests()) EXPECT_NE(request.method, "POST");
}

TEST_F(WkWebViewServed, StoppingACommittedPageFailsTheNavigationItself) {
    server_.get("/pictured", [](const testkit::RecordedRequest&) {
        return testkit::Reply::html("<title>P</title><img src='/held.png'>");
    });
    server_.setFaults(testkit::Faults::holding("/held.png"));
    makeView();
    web_->loadRequest(ns::URLRequest(ns::URL::URLWithString(base_ + "/pictured")));
    ASSERT_TRUE(ns::RunLoop::runUntil(
        [&] { return !navigations_->calls.empty() && navigations_->calls.back() == "commit"; }, kWait));
    EXPECT_TRUE(web_->isLoading());
    web_->stopLoading();
    EXPECT_FALSE(web_->isLoading());
    EXPECT_EQ(navigations_->calls.back(), "fail " + std::to_string(ns::URLErrorCancelled));
    // The engine's own end of the stopped page is not reported as a finish: the next page's is the
    // only one.
    const std::size_t stopped = navigations_->calls.size();
    web_->loadHTMLString("<title>after</title>", std::nullopt);
    ASSERT_TRUE(waitForEnd(2));
    EXPECT_EQ(web_->title(), "after");
    EXPECT_EQ(std::count(navigations_->calls.begin() + static_cast<std::ptrdiff_t>(stopped),
                         navigations_->calls.end(), "finish"),
              1);
    server_.clearFaults();
    server_.releaseHeld();
}

TEST_F(WkWebViewServed, ALoadReplacedAfterItStartedEndsCancelledAndItsEndLeavesTheNextOneAlone) {
    // The engine ends the replaced load with a cancellation of its own, after the view has already
    // reported it and begun the next one.
    server_.setFaults(testkit::Faults::holding("/c"));
    makeView();
    web_->loadRequest(ns::URLRequest(ns::URL::URLWithString(base_ + "/c")));
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return server_.requestCount() == 1; }, kWait));
    web_->loadRequest(ns::URLRequest(ns::URL::URLWithString(base_ + "/b")));
    ASSERT_TRUE(waitForEnd(2));
    const std::string cancelled = "fail provisional " + std::to_string(ns::URLErrorCancelled);
    EXPECT_EQ(navigations_->calls,
              (std::vector<std::string>{"action main", "start", cancelled, "action main", "start",
                                        "response 200 main", "commit", "finish"}));
    EXPECT_EQ(web_->title(), "B");
    server_.clearFaults();
    server_.releaseHeld();
}

TEST_F(WkWebViewServed, APageReplacedWhileItsTitleIsReadEndsCancelledNotFinished) {
    // The engine has finished the page, and the view is still reading its title (which here takes a
    // while) when the next page, on another site, replaces it.
    server_.get("/slow-title", [](const testkit::RecordedRequest&) {
        return testkit::Reply::html(
            "<script>Object.defineProperty(document, 'title', {get() {"
            "const end = Date.now() + 500; while (Date.now() < end) {} return 'Slow'; }});</script>");
    });
    testkit::StandInServer other(testkit::StandInServer::Options::https({"elsewhere.example"}));
    other.get("/",
              [](const testkit::RecordedRequest&) { return testkit::Reply::html("<title>Other</title>"); });
    const std::string otherBase = other.publish("elsewhere.example", 443);
    makeView();
    web_->loadRequest(ns::URLRequest(ns::URL::URLWithString(base_ + "/slow-title")));
    ASSERT_TRUE(ns::RunLoop::runUntil(
        [&] {
            return !navigations_->calls.empty() && navigations_->calls.back() == "commit" &&
                   web_->estimatedProgress() >= 1.0;
        },
        kWait));
    web_->loadRequest(ns::URLRequest(ns::URL::URLWithString(otherBase + "/")));
    ASSERT_TRUE(waitForEnd(2));
    EXPECT_EQ(navigations_->calls,
              (std::vector<std::string>{"action main", "start", "response 200 main", "commit",
                                        "fail " + std::to_string(ns::URLErrorCancelled), "action main",
                                        "start", "response 200 main", "commit", "finish"}));
    EXPECT_EQ(web_->title(), "Other");
}

TEST_F(WkWebViewServed, TheTitleIsThePagesAtItsFinishAndFollowsItAfter) {
    // The script names the page before its finish, and again once it has shown.
    server_.get("/titled", [](const testkit::RecordedRequest&) {
        return testkit::Reply::html(
            "<title>First</title><script>document.title = 'At the finish';"
            "addEventListener('load', () => setTimeout(() => { document.title = 'Later'; }, 50));</script>");
    });
    makeView();
    web_->loadRequest(ns::URLRequest(ns::URL::URLWithString(base_ + "/titled")));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(navigations_->calls.back(), "finish");
    EXPECT_TRUE(ns::RunLoop::runUntil([&] { return web_->title() == "Later"; }, kWait)) << web_->title();
}

TEST_F(WkWebViewServed, ANewWindowIsDecidedWithoutATargetFrameAndOpensNothing) {
    server_.get("/outward", [](const testkit::RecordedRequest&) {
        return testkit::Reply::html("<title>O</title><a id=out target=_blank href='/c'>out</a>");
    });
    makeView();
    web_->loadRequest(ns::URLRequest(ns::URL::URLWithString(base_ + "/outward")));
    ASSERT_TRUE(waitForEnd());
    navigations_->calls.clear();
    run("document.getElementById('out').click()");
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !navigations_->calls.empty(); }, kWait));
    EXPECT_EQ(navigations_->calls, std::vector<std::string>{"action none"});
    EXPECT_EQ(navigations_->askedFor.back(), base_ + "/c");
    EXPECT_EQ(run("document.title").value, ns::Value("O"));
    EXPECT_FALSE(web_->isLoading());
    EXPECT_EQ(web_->URL()->absoluteString(), base_ + "/outward");
    for (const testkit::RecordedRequest& request : server_.requests()) EXPECT_NE(request.path, "/c");
}

TEST_F(WkWebViewServed, UserScriptsRunInTheFramesAndAtTheMomentsAsked) {
    // Each script says what it is and in which frame it runs.
    auto script = [](const std::string& step) {
        return "window.webkit.messageHandlers.log.postMessage('" + step +
               " ' + (window === top ? 'main' : 'sub'))";
    };
    const std::string page = "<script>" + script("page") + "</script>";
    server_.get("/framed", [page](const testkit::RecordedRequest&) {
        return testkit::Reply::html("<title>F</title>" + page + "<iframe src='/inner'></iframe>");
    });
    server_.get("/inner", [page](const testkit::RecordedRequest&) { return testkit::Reply::html(page); });
    auto configuration = std::make_shared<wk::WebViewConfiguration>();
    auto messages = std::make_shared<Messages>();
    configuration->userContentController->addScriptMessageHandler(messages, "log");
    configuration->userContentController->addUserScript(
        {script("start"), wk::UserScriptInjectionTime::AtDocumentStart, false});
    configuration->userContentController->addUserScript(
        {script("end"), wk::UserScriptInjectionTime::AtDocumentEnd, true});
    makeView(configuration);
    web_->loadRequest(ns::URLRequest(ns::URL::URLWithString(base_ + "/framed")));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(run("1").value, ns::Value(1));  // a turn with the page after its last message
    std::vector<std::string> main, sub;
    for (const wk::ScriptMessage& message : messages->received) {
        const std::string text = message.body.isString() ? message.body.stringValue() : "?";
        (text.ends_with(" main") ? main : sub).push_back(text);
    }
    EXPECT_EQ(main, (std::vector<std::string>{"start main", "page main", "end main"}));
    EXPECT_EQ(sub, (std::vector<std::string>{"start sub", "page sub"}));
}

// Answers the page's panels and records them.
class Panels : public wk::UIDelegate {
public:
    std::vector<std::string> shown;
    void webView_runJavaScriptAlertPanelWithMessage_initiatedByFrame_completionHandler(
        wk::WebView&, const std::string& message, const wk::FrameInfo&, std::function<void()> done) override {
        shown.push_back("alert " + message);
        done();
    }
    void webView_runJavaScriptConfirmPanelWithMessage_initiatedByFrame_completionHandler(
        wk::WebView&, const std::string& message, const wk::FrameInfo&,
        std::function<void(bool)> done) override {
        shown.push_back("confirm " + message);
        done(message == "yes?");
    }
    void webView_runJavaScriptTextInputPanelWithPrompt_defaultText_initiatedByFrame_completionHandler(
        wk::WebView&, const std::string& prompt, const std::optional<std::string>& given,
        const wk::FrameInfo&, std::function<void(std::optional<std::string>)> done) override {
        shown.push_back("prompt " + prompt + " " + given.value_or("-"));
        done(prompt == "name?" ? std::optional<std::string>("勇者") : std::nullopt);
    }
};

TEST_F(WkWebView, PanelsGoToTheUIDelegateAndTheirAnswersBackToThePage) {
    makeView();
    web_->loadHTMLString("<p>panels</p>", std::nullopt);
    ASSERT_TRUE(waitForEnd());
    // Without a UI delegate an alert closes at once and a confirm answers no.
    EXPECT_EQ(run("alert('x'); confirm('yes?')").value, ns::Value(false));
    auto panels = std::make_shared<Panels>();
    web_->UIDelegate = panels;
    EXPECT_EQ(
        run("alert('hi'); [confirm('yes?'), confirm('no?'), prompt('name?', 'x'), prompt('age?')]").value,
        ns::Value::array({true, false, "勇者", ns::Value::null()}));
    EXPECT_EQ(panels->shown, (std::vector<std::string>{"alert hi", "confirm yes?", "confirm no?",
                                                       "prompt name? x", "prompt age? "}));
}

// Keeps each panel's answer to give it later, or drops it.
class LatePanels : public wk::UIDelegate {
public:
    std::vector<std::function<void()>> answers;
    bool drop = false;
    void webView_runJavaScriptConfirmPanelWithMessage_initiatedByFrame_completionHandler(
        wk::WebView&, const std::string&, const wk::FrameInfo&, std::function<void(bool)> done) override {
        if (!drop) answers.push_back([done] { done(true); });
    }
    void webView_runJavaScriptTextInputPanelWithPrompt_defaultText_initiatedByFrame_completionHandler(
        wk::WebView&, const std::string&, const std::optional<std::string>&, const wk::FrameInfo&,
        std::function<void(std::optional<std::string>)> done) override {
        if (!drop) answers.push_back([done] { done(std::string("later")); });
    }
};

TEST_F(WkWebView, PanelsAnsweredLaterOrNeverLetThePageGoOn) {
    makeView();
    web_->loadHTMLString("<p>panels</p>", std::nullopt);
    ASSERT_TRUE(waitForEnd());
    auto panels = std::make_shared<LatePanels>();
    web_->UIDelegate = panels;
    auto answer = std::make_shared<ScriptAnswer>();
    web_->evaluateJavaScript("[confirm('a?'), prompt('b?', 'x')]",
                             [answer](const ns::Value& value, const std::optional<ns::Error>& error) {
                                 answer->done = true;
                                 answer->value = value;
                                 answer->error = error;
                             });
    for (std::size_t k = 0; k < 2; ++k) {
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return panels->answers.size() > k; }, kWait)) << k;
        EXPECT_FALSE(answer->done);
        panels->answers[k]();
    }
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return answer->done; }, kWait));
    EXPECT_EQ(answer->value, ns::Value::array({true, "later"}));

    // A panel whose answer the delegate drops closes as unanswered.
    panels->drop = true;
    EXPECT_EQ(run("[confirm('dropped?'), prompt('dropped?', 'x')]").value,
              ns::Value::array({false, ns::Value::null()}));
}

TEST_F(WkWebView, HistoryStepsAndReloadWithoutAPageStartNothing) {
    makeView();
    EXPECT_EQ(web_->reload(), nullptr);
    EXPECT_EQ(web_->goBack(), nullptr);
    EXPECT_EQ(web_->goForward(), nullptr);
    EXPECT_FALSE(web_->isLoading());
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(navigations_->calls.empty());
}

TEST_F(WkWebView, AScriptRunWithoutACompletionStillRuns) {
    makeView();
    web_->loadHTMLString("<p>x</p>", std::nullopt);
    ASSERT_TRUE(waitForEnd());
    web_->evaluateJavaScript("window.ran = 41 + 1");
    EXPECT_EQ(run("window.ran").value, ns::Value(42));
}

// Counts the messages it gets and lets its name go with the first.
class Once : public wk::ScriptMessageHandler {
public:
    std::vector<std::string> received;
    void userContentController(wk::UserContentController& controller,
                               const wk::ScriptMessage& message) override {
        received.push_back(message.body.isString() ? message.body.stringValue() : "?");
        controller.removeScriptMessageHandlerForName(message.name);
    }
};

TEST_F(WkWebView, MessagesReachOnlyTheHandlersTheControllerHoldsAtTheTime) {
    auto configuration = std::make_shared<wk::WebViewConfiguration>();
    auto once = std::make_shared<Once>();
    auto log = std::make_shared<Messages>();
    configuration->userContentController->addScriptMessageHandler(once, "once");
    configuration->userContentController->addScriptMessageHandler(log, "log");
    makeView(configuration);
    web_->loadHTMLString(R"(<script>
        var h = window.webkit.messageHandlers;
        h.once.postMessage('one');
        h.once.postMessage('two');
        h.log.postMessage('done');
    </script>)",
                         ns::URL::URLWithString("https://game.kx.example:8443/"));
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !log->received.empty(); }, kWait));
    EXPECT_EQ(once->received, std::vector<std::string>{"one"}) << "the handler let its name go";
    EXPECT_EQ(log->received[0].frameInfo.securityOrigin,
              (wk::SecurityOrigin{"https", "game.kx.example", 8443}));

    // The next page sees the controller's handlers as they are now.
    auto late = std::make_shared<Messages>();
    configuration->userContentController->addScriptMessageHandler(late, "late");
    web_->loadHTMLString(R"(<script>
        var h = window.webkit.messageHandlers;
        h.log.postMessage([typeof h.once, typeof h.late]);
        h.late.postMessage('late');
    </script>)",
                         ns::URL::URLWithString("https://game.kx.example/"));
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !late->received.empty(); }, kWait));
    ASSERT_EQ(log->received.size(), 2u);
    EXPECT_EQ(log->received[1].body, ns::Value::array({"undefined", "object"}));
    EXPECT_EQ(late->received[0].frameInfo.securityOrigin,
              (wk::SecurityOrigin{"https", "game.kx.example", 0}));

    // Without a controller the page's messages go nowhere.
    configuration->userContentController = nullptr;
    EXPECT_EQ(run("window.webkit.messageHandlers.log.postMessage('orphan'); 1").value, ns::Value(1));
    EXPECT_EQ(run("2").value, ns::Value(2));
    EXPECT_EQ(log->received.size(), 2u);
}

TEST_F(WkWebView, AConfigurationWithoutAControllerOrWithANegativeFontFloorStillLoads) {
    auto configuration = std::make_shared<wk::WebViewConfiguration>();
    configuration->userContentController = nullptr;
    configuration->preferences.minimumFontSize = -5;
    makeView(configuration);
    web_->loadHTMLString("<title>bare</title><p id=t style='font-size:10px'>t</p>", std::nullopt);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(run("typeof window.webkit").value, ns::Value("undefined"));
    EXPECT_EQ(run("getComputedStyle(document.getElementById('t')).fontSize").value, ns::Value("10px"));
}

}  // namespace

// Views made while another lives run in its web process; each keeps its own handlers, and a view
// outliving the one it was made beside goes on loading, answering and making further views.
TEST_F(WkWebView, ViewsMadeBesideAnotherKeepTheirOwnHandlersAndOutliveIt) {
    auto handlersOf = [](const std::shared_ptr<Messages>& messages) {
        auto configuration = std::make_shared<wk::WebViewConfiguration>();
        configuration->userContentController->addScriptMessageHandler(messages, "ping");
        return configuration;
    };
    auto firstMessages = std::make_shared<Messages>();
    auto first = makeView(handlersOf(firstMessages));
    web_->loadHTMLString("<title>first</title>", std::nullopt);
    ASSERT_TRUE(waitForEnd());

    auto secondMessages = std::make_shared<Messages>();
    auto second = makeView(handlersOf(secondMessages));
    web_->loadHTMLString("<script>window.webkit.messageHandlers.ping.postMessage('second')</script>",
                         std::nullopt);
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !secondMessages->received.empty(); }, kWait));
    EXPECT_EQ(secondMessages->received[0].body, ns::Value("second"));
    EXPECT_EQ(secondMessages->received[0].webView.lock(), second);
    EXPECT_TRUE(firstMessages->received.empty());

    first.reset();
    navigations_->ended = 0;
    web_->loadHTMLString("<title>again</title>", std::nullopt);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(run("document.title").value, ns::Value("again"));

    auto third = makeView();
    navigations_->ended = 0;
    web_->loadHTMLString("<title>third</title>", std::nullopt);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(run("document.title").value, ns::Value("third"));
    second.reset();
    EXPECT_EQ(run("1 + 2").value, ns::Value(3));
}

namespace {

// The process's load observers hear the engine's loads too: the page and each resource it asks for,
// each as it starts and as it ends with its answer.
TEST_F(WkWebViewServed, LoadObserversHearThePageAndEachResourceItAsksFor) {
    server_.get("/pictured-page", [](const testkit::RecordedRequest&) {
        return testkit::Reply::html("<title>P</title><img src='/picture.png'>");
    });
    std::vector<ns::LoadEvent> heard;  // the engine's are told on the main thread
    const ns::ObserverToken token =
        ns::addLoadObserver([&heard](const ns::LoadEvent& event) { heard.push_back(event); });
    makeView();
    web_->loadRequest(ns::URLRequest(ns::URL::URLWithString(base_ + "/pictured-page")));
    ASSERT_TRUE(waitForEnd());
    // The last end of a load of the path (the engine may drop a load of its own and ask again).
    auto endOf = [&](const std::string& path) {
        auto found = heard.end();
        for (auto e = heard.begin(); e != heard.end(); ++e)
            if (e->web && e->kind == ns::LoadEvent::Kind::Ended && e->url == base_ + path) found = e;
        return found;
    };
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return endOf("/picture.png") != heard.end(); }, kWait));
    ns::removeLoadObserver(token);
    for (const std::string path : {"/pictured-page", "/picture.png"}) {
        SCOPED_TRACE(path);
        const auto ended = endOf(path);
        ASSERT_NE(ended, heard.end());
        std::string all;
        for (const auto& e : heard)
            all += "\n" + std::to_string(e.load) +
                   (e.kind == ns::LoadEvent::Kind::Ended ? " end " : " start ") + e.url + " " +
                   std::to_string(e.status) + (e.error ? " " + e.error->description() : "");
        EXPECT_EQ(ended->status, path == "/picture.png" ? 404 : 200) << all;
        const auto started = std::find_if(heard.begin(), ended, [&](const ns::LoadEvent& e) {
            return e.web && e.kind == ns::LoadEvent::Kind::Started && e.load == ended->load;
        });
        ASSERT_NE(started, ended);
        EXPECT_EQ(started->method, "GET");
        EXPECT_EQ(started->url, base_ + path);
    }
}

}  // namespace

// A web view that is a screen's first subview under a translucent navigation bar shows its page
// below the bar: the page's first line is readable, and the page is as tall as what the bar leaves.
TEST_F(WkWebView, APageUnderATranslucentBarStartsBelowTheBar) {
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 320, 480});
    window->setBackgroundColor(ui::Color::whiteColor());
    auto nav = ui::NavigationController::withRootViewController(std::make_shared<ui::ViewController>());
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    auto screen = std::make_shared<ui::ViewController>();
    makeView();
    web_->setFrame(screen->view()->bounds());
    screen->view()->addSubview(web_);
    nav->pushViewController(screen, false);
    ns::RunLoop::runUntilIdle();
    const ui::Float barBottom = nav->navigationBar()->frame().maxY();
    ASSERT_GT(barBottom, 44);
    EXPECT_EQ(web_->scrollView()->adjustedContentInset().top, barBottom);
    EXPECT_EQ(web_->scrollView()->contentOffset().y, -barBottom);

    web_->loadHTMLString(
        "<body style='margin:0;background:#fff'>"
        "<div style='height:20px;background:rgb(255,0,0)'></div></body>",
        std::nullopt);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(run("window.innerHeight").value.doubleValue(), web_->bounds().height() - barBottom);
    std::shared_ptr<cg::Image> picture;
    auto red = [](cg::RGBA8 p) { return p.r > 200 && p.g < 60 && p.b < 60; };
    const int firstLine = static_cast<int>(barBottom) + 10;
    EXPECT_TRUE(ns::RunLoop::runUntil(
        [&] {
            picture = window->picture(1);
            return red(picture->pixel(160, firstLine));
        },
        kWait))
        << "the page's first line, just below the bar";
    ASSERT_TRUE(picture);
    EXPECT_FALSE(red(picture->pixel(160, firstLine + 20))) << "below the first line";
    window->setHidden(true);
}
