#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/network/URLError.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Window.h"
#include "platform/webkit/ScriptCall.h"
#include "platform/webkit/WebView.h"
#include "testkit/StandInServer.h"

namespace {

class Bridge : public wk::ScriptMessageHandler {
public:
    std::vector<std::string> received;
    void userContentController(wk::UserContentController&, const wk::ScriptMessage& m) override {
        received.push_back(m.name + " " + m.body["money"].stringValue() + " " +
                           m.frameInfo.securityOrigin.host + (m.frameInfo.mainFrame ? " main" : " sub"));
    }
};

// Records the navigation callbacks in order; may refuse navigations to a path.
class Recorder : public wk::NavigationDelegate {
public:
    std::vector<std::string> calls;
    std::string refusePath;
    std::optional<ns::Error> error;
    void webView_decidePolicyForNavigationAction_decisionHandler(
        wk::WebView&, const wk::NavigationAction& action,
        std::function<void(wk::NavigationActionPolicy)> decide) override {
        std::string path = action.request.URL()->percentEncodedPath();
        calls.push_back("decideAction " + path);
        decide(path == refusePath ? wk::NavigationActionPolicy::Cancel : wk::NavigationActionPolicy::Allow);
    }
    void webView_decidePolicyForNavigationResponse_decisionHandler(
        wk::WebView&, const wk::NavigationResponse& response,
        std::function<void(wk::NavigationResponsePolicy)> decide) override {
        calls.push_back(
            "decideResponse " +
            std::to_string(std::dynamic_pointer_cast<ns::HTTPURLResponse>(response.response)->statusCode()));
        decide(wk::NavigationResponsePolicy::Allow);
    }
    void webView_didStartProvisionalNavigation(wk::WebView&,
                                               const std::shared_ptr<wk::Navigation>&) override {
        calls.push_back("start");
    }
    void webView_didReceiveServerRedirectForProvisionalNavigation(
        wk::WebView&, const std::shared_ptr<wk::Navigation>&) override {
        calls.push_back("redirect");
    }
    void webView_didFailProvisionalNavigation_withError(wk::WebView&, const std::shared_ptr<wk::Navigation>&,
                                                        const ns::Error& e) override {
        calls.push_back("failProvisional " + std::to_string(e.code));
        error = e;
    }
    void webView_didCommitNavigation(wk::WebView&, const std::shared_ptr<wk::Navigation>&) override {
        calls.push_back("commit");
    }
    void webView_didFinishNavigation(wk::WebView&, const std::shared_ptr<wk::Navigation>&) override {
        calls.push_back("finish");
    }
};

ns::URLRequest requestFor(const std::string& url) {
    return ns::URLRequest(ns::URL::URLWithString(url));
}

}  // namespace

TEST(WkWebView, DeliversPostedScriptMessagesToTheirHandlers) {
    auto config = std::make_shared<wk::WebViewConfiguration>();
    auto bridge = std::make_shared<Bridge>();
    for (const char* name : {"login", "pay", "exit"})
        config->userContentController->addScriptMessageHandler(bridge, name);
    EXPECT_THROW(config->userContentController->addScriptMessageHandler(bridge, "pay"), ns::Exception);
    EXPECT_EQ(config->userContentController->scriptMessageHandlerNames(),
              (std::vector<std::string>{"login", "pay", "exit"}));
    auto web = std::make_shared<wk::WebView>(ui::Rect{0, 0, 375, 812}, config);
    wk::FrameInfo frame;
    frame.securityOrigin = {"https", "game.kx.example", 0};
    EXPECT_TRUE(web->postScriptMessage("pay", ns::Value::dictionary({{"money", "6.00"}}), frame));
    frame.mainFrame = false;
    EXPECT_TRUE(web->postScriptMessage("pay", ns::Value::dictionary({{"money", 1}}), frame));
    EXPECT_FALSE(web->postScriptMessage("share", ns::Value("x")));
    EXPECT_EQ(bridge->received,
              (std::vector<std::string>{"pay 6.00 game.kx.example main", "pay 1 game.kx.example sub"}));
    config->userContentController
        ->removeAllScriptMessageHandlers();  // the controller holds handlers strongly
}

TEST(WkWebView, RunsTheConfirmPanelBothWaysAndRecordsScripts) {
    ns::Clock::useManualClock();
    auto window = std::make_shared<ui::Window>();
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // The host answers the page's confirm with a native alert, "取消" then "确定".
    struct Host : wk::UIDelegate {
        std::shared_ptr<ui::ViewController> root;
        void webView_runJavaScriptConfirmPanelWithMessage_initiatedByFrame_completionHandler(
            wk::WebView&, const std::string& message, const wk::FrameInfo&,
            std::function<void(bool)> done) override {
            auto alert = ui::AlertController::alertControllerWithTitle("提示", message,
                                                                       ui::AlertControllerStyle::Alert);
            alert->addAction(ui::AlertAction::actionWithTitle("取消", ui::AlertActionStyle::Default,
                                                              [done](ui::AlertAction&) { done(false); }));
            alert->addAction(ui::AlertAction::actionWithTitle("确定", ui::AlertActionStyle::Default,
                                                              [done](ui::AlertAction&) { done(true); }));
            root->presentViewController(alert, true);
        }
    };
    auto host = std::make_shared<Host>();
    host->root = root;
    auto web = std::make_shared<wk::WebView>(window->bounds());
    web->UIDelegate = host;
    std::vector<bool> answers;
    for (const char* choice : {"取消", "确定"}) {
        web->runJavaScriptConfirmPanel("离开游戏?", [&](bool ok) { answers.push_back(ok); });
        ui::driver::settle(ui::TransitionDuration);
        EXPECT_EQ(ui::driver::presentedAlert()->message, "离开游戏?");
        EXPECT_TRUE(ui::driver::answerAlert(choice));
    }
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));

    web->UIDelegate.reset();
    bool closed = false;
    web->runJavaScriptAlertPanel("hi", [&] { closed = true; });
    EXPECT_TRUE(closed) << "without a UI delegate an alert closes at once";

    std::vector<std::string> results;
    web->setScriptAnswer("getToken()", "abc");
    web->evaluateJavaScript("onLoginSuccess(\"{\\\"uid\\\":\\\"7\\\"}\")",
                            [&](const ns::Value& v, const auto& e) {
                                results.push_back("1:" + v.description() + (e ? "!" : ""));
                            });
    web->evaluateJavaScript(
        "getToken()", [&](const ns::Value& v, const auto&) { results.push_back("2:" + v.stringValue()); });
    web->evaluateJavaScript("onPayFailed('x')");
    EXPECT_EQ(web->evaluatedScripts().size(), 3u);
    EXPECT_EQ(web->evaluatedScripts()[2], "onPayFailed('x')");
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(results, (std::vector<std::string>{"1:(null)", "2:abc"}));
    auto call = wk::parseScriptCall(web->evaluatedScripts()[0]);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->function, "onLoginSuccess");
    EXPECT_EQ(call->arguments.at(0).string(), "{\"uid\":\"7\"}");
}

TEST(WkScriptCall, ReadsCallsWithLiteralArguments) {
    struct Case {
        std::string script;
        bool ok;
        std::string function;
        std::vector<ns::Value> arguments;
    } cases[] = {
        {"onLoginFailed('渠道初始化失败')", true, "onLoginFailed", {ns::Value("渠道初始化失败")}},
        {"fn(\"a\\\"b\\u4e2d\\n\")", true, "fn", {ns::Value("a\"b中\n")}},
        {" window.app.cb( 'x' , 12, -1.5, true, null ); ",
         true,
         "window.app.cb",
         {ns::Value("x"), ns::Value(12), ns::Value(-1.5), ns::Value(true), ns::Value::null()}},
        {"ready()", true, "ready", {}},
        {"fn('it's')", false, "", {}},
        {"fn('a'); other()", false, "", {}},
        {"1 + 2", false, "", {}},
        {"fn('unterminated)", false, "", {}},
    };
    for (const Case& c : cases) {
        auto call = wk::parseScriptCall(c.script);
        ASSERT_EQ(call.has_value(), c.ok) << c.script;
        if (!call) continue;
        EXPECT_EQ(call->function, c.function) << c.script;
        EXPECT_EQ(call->arguments, c.arguments) << c.script;
    }
}

TEST(WkWebView, LoadsThroughTheNetworkWithTheCallbacksInOrder) {
    testkit::StandInServer server;
    server.get("/game/184/", [](const testkit::RecordedRequest&) {
        return testkit::Reply::redirect("/game/184/index.html");
    });
    server.get("/game/184/index.html", [](const testkit::RecordedRequest& r) {
        testkit::Reply reply = testkit::Reply::text("<html><head><title>Game</title></head></html>");
        reply.contentType = "text/html";
        EXPECT_NE(r.header("User-Agent").value_or("").find("iPhone"), std::string::npos);
        return reply;
    });
    auto web = std::make_shared<wk::WebView>(ui::Rect{0, 0, 375, 812});
    auto recorder = std::make_shared<Recorder>();
    web->navigationDelegate = recorder;
    web->loadRequest(requestFor(server.url("/game/184/")));
    EXPECT_TRUE(web->isLoading());
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !web->isLoading(); }, 10));
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"decideAction /game/184/", "start",
                                                         "decideAction /game/184/index.html", "redirect",
                                                         "decideResponse 200", "commit", "finish"}));
    EXPECT_EQ(web->title(), "Game");
    EXPECT_EQ(web->URL()->path(), "/game/184/index.html");
    EXPECT_EQ(web->mainFrameInfo().securityOrigin.host, "127.0.0.1");

    // A refused redirect ends the provisional navigation.
    recorder->calls.clear();
    recorder->refusePath = "/game/184/index.html";
    web->loadRequest(requestFor(server.url("/game/184/")));
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !web->isLoading(); }, 10));
    EXPECT_EQ(recorder->calls,
              (std::vector<std::string>{"decideAction /game/184/", "start",
                                        "decideAction /game/184/index.html", "failProvisional 102"}));

    // A server that is gone: the provisional navigation fails with the network's error.
    recorder->calls.clear();
    std::string gone = server.url("/game/184/");
    server.stop();
    web->loadRequest(requestFor(gone));
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !web->isLoading(); }, 10));
    ASSERT_EQ(recorder->calls.size(), 3u);
    EXPECT_EQ(recorder->calls[2].rfind("failProvisional -", 0), 0u) << recorder->calls[2];
    EXPECT_EQ(recorder->error->domain, ns::URLErrorDomain);
}
