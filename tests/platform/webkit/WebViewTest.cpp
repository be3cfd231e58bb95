// wk::WebView on the engine: pages run their scripts, post script messages, answer scripts and open
// panels; navigations go through the delegate in the platform's order; loads honour the host map and
// the extra CA file.
#include "platform/webkit/WebView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/network/URLError.h"
#include "platform/runloop/RunLoop.h"
#include "testkit/StandInServer.h"
#include "testkit/TestCA.h"

namespace {

constexpr double kWait = 30;

// Records each navigation callback as a line, and answers decisions as told.
class Navigations : public wk::NavigationDelegate {
public:
    std::vector<std::string> calls;
    std::string refuseActionsTo;  // a URL fragment whose navigations are cancelled
    bool refuseResponses = false;
    std::optional<ns::Error> failure;
    int ended = 0;

    void webView_decidePolicyForNavigationAction_decisionHandler(
        wk::WebView&, const wk::NavigationAction& action,
        std::function<void(wk::NavigationActionPolicy)> decide) override {
        const std::string url = action.request.URL() ? action.request.URL()->absoluteString() : "";
        calls.push_back("action " + std::string(action.targetFrame ? "main" : "none"));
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
    bool waitForEnd(int count = 1) {
        return ns::RunLoop::runUntil([&] { return navigations_->ended >= count && !web_->isLoading(); },
                                     kWait);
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

}  // namespace
