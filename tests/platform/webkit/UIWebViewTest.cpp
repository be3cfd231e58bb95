// ui::WebView on the engine: the delegate decides each navigation (the page's links included) and
// hears start, finish and failure; scripts run in the page and answer synchronously.
#include "platform/webkit/UIWebView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/runloop/RunLoop.h"
#include "platform/storage/UserDefaults.h"
#include "testkit/MainLoop.h"
#include "testkit/StandInServer.h"

namespace {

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

TEST(UiWebView, LoadsWithHeadersFollowsThePagesLinksAndGoesBack) {
    testkit::StandInServer server;
    server.get("/h5/(a|b)", [](const testkit::RecordedRequest& r) {
        testkit::Reply reply = testkit::Reply::text("<title>page " + r.captures.at(0) +
                                                    "</title><a id=b href='/h5/b'>b</a>"
                                                    "<a id=box href='tolvek://rw/box'>box</a>");
        reply.contentType = "text/html";
        return reply;
    });
    ns::UserDefaults::standardUserDefaults().registerDefaults(
        {{"UserAgent", "KxAgent/1.0 ZovodiZAD(x/1/2)"}});
    auto web = std::make_shared<ui::WebView>(ui::Rect{0, 0, 375, 600});
    auto pages = std::make_shared<Pages>();
    web->delegate = pages;
    ns::UserDefaults::standardUserDefaults().registerDefaults({{"UserAgent", "changed later"}});

    ns::URLRequest first(ns::URL::URLWithString(server.url("/h5/a")));
    first.setValue("https://pay.example/", "Referer");
    web->loadRequest(first);
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return pages->calls.size() == 3; }, testkit::kSlowWait));
    EXPECT_EQ(server.lastRequest()->header("Referer"), "https://pay.example/");
    EXPECT_EQ(server.lastRequest()->header("User-Agent"), "KxAgent/1.0 ZovodiZAD(x/1/2)")
        << "read when the view was made";
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "page a");
    EXPECT_EQ(web->request()->URL()->path(), "/h5/a");

    web->stringByEvaluatingJavaScriptFromString("document.getElementById('b').click()");
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return pages->calls.size() == 6; }, testkit::kSlowWait));
    EXPECT_TRUE(web->canGoBack());
    web->stringByEvaluatingJavaScriptFromString("document.getElementById('box').click()");  // refused
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return pages->calls.size() == 7; }, testkit::kSlowWait));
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
        testkit::Reply reply =
            testkit::Reply::text("<script>var ready = true; function add(a, b) { return a + b; }</script>");
        reply.contentType = "text/html";
        return reply;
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
    for (const Case& c :
         {Case{"ready", "true"}, Case{"add(1, 2)", "3"}, Case{"var later = 'kept'; later", "kept"},
          Case{"later", "kept"}, Case{"({a: 1})", "[object Object]"}, Case{"undefined", ""}, Case{"null", ""},
          Case{"unknown()", ""}})
        EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString(c.script), c.text) << c.script;

    pages->calls.clear();
    std::string gone = server.url("/again");
    server.stop();
    web->loadRequest(ns::URLRequest(ns::URL::URLWithString(gone)));
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return pages->calls.size() == 3; }, testkit::kSlowWait));
    EXPECT_EQ(pages->calls[2].rfind("fail -", 0), 0u) << pages->calls[2];
    EXPECT_FALSE(web->isLoading());
}
