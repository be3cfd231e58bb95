// wk::WebView: a headless page host. Loads go through the network layer and drive the navigation
// delegate in the platform's order; the UI delegate answers alert and confirm panels; scripts the
// native side evaluates are recorded (and answered from a table); the page side (tests, the demo)
// posts script messages to the configuration's handlers. No script engine runs.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/network/URL.h"
#include "platform/network/URLRequest.h"
#include "platform/network/URLResponse.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/webkit/UserContentController.h"

namespace wk {

namespace detail {
class PageLoad;
}

inline constexpr const char* WebKitErrorDomain = "WebKitErrorDomain";
inline constexpr long WebKitErrorFrameLoadInterruptedByPolicyChange = 102;
inline constexpr const char* WKErrorDomain = "WKErrorDomain";
inline constexpr long WKErrorJavaScriptExceptionOccurred = 4;

// One navigation, by identity.
class Navigation {
public:
    explicit Navigation(std::optional<ns::URLRequest> request) : request(std::move(request)) {}
    std::optional<ns::URLRequest> request;
};

enum class NavigationType {
    LinkActivated = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = -1
};
enum class NavigationActionPolicy { Cancel = 0, Allow = 1 };
enum class NavigationResponsePolicy { Cancel = 0, Allow = 1 };

struct NavigationAction {
    ns::URLRequest request;
    NavigationType navigationType = NavigationType::Other;
    FrameInfo sourceFrame;
    std::optional<FrameInfo> targetFrame;
};

struct NavigationResponse {
    std::shared_ptr<ns::URLResponse> response;
    bool forMainFrame = true;
    bool canShowMIMEType = true;
};

class WebView;

// Every operation has the platform's default: allow, and nothing else.
class NavigationDelegate {
public:
    virtual ~NavigationDelegate() = default;
    virtual void webView_decidePolicyForNavigationAction_decisionHandler(
        WebView&, const NavigationAction&, std::function<void(NavigationActionPolicy)> decisionHandler) {
        decisionHandler(NavigationActionPolicy::Allow);
    }
    virtual void webView_decidePolicyForNavigationResponse_decisionHandler(
        WebView&, const NavigationResponse&, std::function<void(NavigationResponsePolicy)> decisionHandler) {
        decisionHandler(NavigationResponsePolicy::Allow);
    }
    virtual void webView_didStartProvisionalNavigation(WebView&, const std::shared_ptr<Navigation>&) {}
    virtual void webView_didReceiveServerRedirectForProvisionalNavigation(
        WebView&, const std::shared_ptr<Navigation>&) {}
    virtual void webView_didFailProvisionalNavigation_withError(WebView&, const std::shared_ptr<Navigation>&,
                                                                const ns::Error&) {}
    virtual void webView_didCommitNavigation(WebView&, const std::shared_ptr<Navigation>&) {}
    virtual void webView_didFinishNavigation(WebView&, const std::shared_ptr<Navigation>&) {}
    virtual void webView_didFailNavigation_withError(WebView&, const std::shared_ptr<Navigation>&,
                                                     const ns::Error&) {}
};

// Panels the page opens. Without a UI delegate an alert closes at once and a confirm answers no.
class UIDelegate {
public:
    virtual ~UIDelegate() = default;
    virtual void webView_runJavaScriptAlertPanelWithMessage_initiatedByFrame_completionHandler(
        WebView&, const std::string&, const FrameInfo&, std::function<void()> completionHandler) {
        completionHandler();
    }
    virtual void webView_runJavaScriptConfirmPanelWithMessage_initiatedByFrame_completionHandler(
        WebView&, const std::string&, const FrameInfo&, std::function<void(bool)> completionHandler) {
        completionHandler(false);
    }
    virtual void webView_runJavaScriptTextInputPanelWithPrompt_defaultText_initiatedByFrame_completionHandler(
        WebView&, const std::string&, const std::optional<std::string>&, const FrameInfo&,
        std::function<void(std::optional<std::string>)> completionHandler) {
        completionHandler(std::nullopt);
    }
    virtual void webViewDidClose(WebView&) {}
};

class WebView : public ui::View {
public:
    WebView(const ui::Rect& frame, std::shared_ptr<WebViewConfiguration> configuration = nullptr);
    ~WebView() override;

    const std::shared_ptr<WebViewConfiguration>& configuration() const { return configuration_; }
    std::weak_ptr<NavigationDelegate> navigationDelegate;
    std::weak_ptr<wk::UIDelegate> UIDelegate;
    std::optional<std::string> customUserAgent;
    bool allowsBackForwardNavigationGestures = false;
    std::shared_ptr<ui::ScrollView> scrollView();

    // Starts a navigation (the delegate is asked on the next turn of the main loop); a navigation
    // in flight ends with a cancelled error.
    std::shared_ptr<Navigation> loadRequest(const ns::URLRequest& request);
    std::shared_ptr<Navigation> loadHTMLString(const std::string& html,
                                               const std::optional<ns::URL>& baseURL);
    std::shared_ptr<Navigation> reload();
    std::shared_ptr<Navigation> goBack();
    std::shared_ptr<Navigation> goForward();
    void stopLoading();
    bool canGoBack() const { return index_ > 0; }
    bool canGoForward() const { return index_ + 1 < static_cast<long>(history_.size()); }
    bool isLoading() const { return loading_ != nullptr; }
    double estimatedProgress() const { return progress_; }
    std::optional<ns::URL> URL() const { return url_; }
    const std::string& title() const { return title_; }
    // The custom agent, else the device's browser agent with the configuration's application name.
    std::string userAgent() const;

    // Scripts the native side runs: recorded in order; the completion runs on the next turn with
    // the table's answer (nil when none), as a script without a value gives.
    void evaluateJavaScript(
        const std::string& script,
        std::function<void(const ns::Value& result, const std::optional<ns::Error>& error)>
            completionHandler = {});
    const std::vector<std::string>& evaluatedScripts() const { return scripts_; }
    void clearEvaluatedScripts() { scripts_.clear(); }
    // The page's answers to scripts: a fixed value per script, or a function consulted first.
    void setScriptAnswer(const std::string& script, ns::Value answer) {
        answers_[script] = std::move(answer);
    }
    void setScriptResponder(std::function<std::optional<ns::Value>(const std::string& script)> responder) {
        responder_ = std::move(responder);
    }

    // The page side. A message goes to the handler registered under its name (answers whether one
    // was); the frame defaults to the main frame of the current page.
    bool postScriptMessage(const std::string& name, const ns::Value& body,
                           std::optional<FrameInfo> frame = std::nullopt);
    // The page opens an alert or a confirm panel; `answered` gets what the UI delegate decided.
    void runJavaScriptAlertPanel(const std::string& message, std::function<void()> answered = {});
    void runJavaScriptConfirmPanel(const std::string& message, std::function<void(bool)> answered = {});
    // The main frame of the current page, as the page's messages carry it.
    FrameInfo mainFrameInfo() const;

    std::string className() const override { return "WKWebView"; }
    std::string displayedText() const override { return url_ ? url_->absoluteString() : ""; }

private:
    std::shared_ptr<Navigation> navigate(const ns::URLRequest& request, NavigationType type,
                                         long historyIndex);
    void startLoad(const std::shared_ptr<Navigation>& navigation, const ns::URLRequest& request,
                   long historyIndex);
    void finish(const std::shared_ptr<Navigation>& navigation, const std::string& title, long historyIndex);
    void fail(const std::shared_ptr<Navigation>& navigation, const ns::Error& error, bool committed);
    void cancelCurrent();

    std::shared_ptr<WebViewConfiguration> configuration_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<Navigation> loading_;
    std::shared_ptr<detail::PageLoad> load_;
    bool committed_ = false;
    std::optional<ns::URL> url_;
    std::string title_;
    double progress_ = 0;
    std::vector<ns::URLRequest> history_;
    long index_ = -1;
    std::vector<std::string> scripts_;
    std::map<std::string, ns::Value> answers_;
    std::function<std::optional<ns::Value>(const std::string&)> responder_;
};

// The browser agent of the device ("Mozilla/5.0 (iPhone; CPU iPhone OS 13_5 like Mac OS X) ...").
std::string defaultUserAgent();

}  // namespace wk
