#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/runloop/RunLoop.h"
#include "platform/storage/UserDefaults.h"
#include "platform/webkit/UIWebView.h"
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

TEST(UiWebView, LoadsWithHeadersGoesBackAndAsksForEachNavigation) {
    testkit::StandInServer server;
    server.get("/h5/(a|b)", [](const testkit::RecordedRequest& r) {
        testkit::Reply reply = testkit::Reply::text("<title>page " + r.captures.at(0) + "</title>");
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
    first.setCachePolicy(ns::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
    first.setTimeoutInterval(15);
    web->loadRequest(first);
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return pages->calls.size() == 3; }, 10));
    EXPECT_EQ(server.lastRequest()->header("Referer"), "https://pay.example/");
    EXPECT_EQ(server.lastRequest()->header("User-Agent"), "KxAgent/1.0 ZovodiZAD(x/1/2)")
        << "read when the view was made";
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "page a");

    web->clickLink(ns::URLRequest(ns::URL::URLWithString(server.url("/h5/b"))));
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return pages->calls.size() == 6; }, 10));
    EXPECT_TRUE(web->canGoBack());
    web->clickLink(ns::URLRequest(ns::URL::URLWithString("tolvek://rw/box")));  // refused: nothing loads
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return pages->calls.size() == 7; }, 10));
    web->goBack();
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return pages->calls.size() == 10; }, 10));
    EXPECT_EQ(web->request()->URL()->path(), "/h5/a");
    EXPECT_FALSE(web->canGoBack());
    EXPECT_TRUE(web->canGoForward());
    EXPECT_EQ(pages->calls,
              (std::vector<std::string>{"should /h5/a 5", "start", "finish", "should /h5/b 0", "start",
                                        "finish", "should /box 0", "should /h5/a 2", "start", "finish"}));

    ui::WebView::setScriptAnswer("JSBridge.ready()", "true");
    web->setScriptResponder([](const std::string& s) -> std::optional<std::string> {
        if (s == "h5PageFinished") return std::string("1");
        return std::nullopt;
    });
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("JSBridge.ready()"), "true");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("h5PageFinished"), "1");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("navigator.userAgent"),
              "KxAgent/1.0 ZovodiZAD(x/1/2)");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("unknown()"), "");
    EXPECT_EQ(web->evaluatedScripts().size(), 5u);
    ui::WebView::clearScriptAnswers();

    pages->calls.clear();
    std::string gone = server.url("/h5/a");
    server.stop();
    web->loadRequest(ns::URLRequest(ns::URL::URLWithString(gone)));
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return pages->calls.size() == 3; }, 10));
    EXPECT_EQ(pages->calls[2].rfind("fail -", 0), 0u) << pages->calls[2];
    EXPECT_FALSE(web->isLoading());
}
