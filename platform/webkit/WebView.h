// wk::WebView: a page host on the web engine (an offscreen WebKitWebView, made on first use). The
// page's scripts run; its script messages reach the configuration's handlers; the navigation
// delegate decides each navigation and response and hears start, redirect, commit, finish and
// failure; the UI delegate answers alert, confirm and prompt panels. Loads honour the host map and
// the extra CA file. Main thread only.
#pragma once

#include <functional>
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
#include "platform/webkit/PageClient.h"
#include "platform/webkit/PageTouches.h"
#include "platform/webkit/UserContentController.h"

namespace wk {

namespace detail {
class EnginePage;
}

inline constexpr const char* WebKitErrorDomain = "WebKitErrorDomain";
inline constexpr long WebKitErrorFrameLoadInterruptedByPolicyChange = 102;
inline constexpr const char* WKErrorDomain = "WKErrorDomain";
inline constexpr long WKErrorUnknown = 1;
inline constexpr long WKErrorWebContentProcessTerminated = 2;
inline constexpr long WKErrorJavaScriptExceptionOccurred = 4;
inline constexpr long WKErrorJavaScriptResultTypeIsUnsupported = 5;
inline constexpr const char* WKJavaScriptExceptionMessageErrorKey = "WKJavaScriptExceptionMessage";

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

class WebView : public ui::View, private detail::PageClient {
public:
    WebView(const ui::Rect& frame, std::shared_ptr<WebViewConfiguration> configuration = nullptr);
    ~WebView() override;

    const std::shared_ptr<WebViewConfiguration>& configuration() const { return configuration_; }
    std::weak_ptr<NavigationDelegate> navigationDelegate;
    std::weak_ptr<wk::UIDelegate> UIDelegate;
    std::optional<std::string> customUserAgent;
    bool allowsBackForwardNavigationGestures = false;
    std::shared_ptr<ui::ScrollView> scrollView();

    // Starts a navigation (the delegate is asked before anything loads); a navigation in flight
    // ends with a cancelled error.
    std::shared_ptr<Navigation> loadRequest(const ns::URLRequest& request);
    std::shared_ptr<Navigation> loadHTMLString(const std::string& html,
                                               const std::optional<ns::URL>& baseURL);
    std::shared_ptr<Navigation> reload();
    std::shared_ptr<Navigation> goBack();
    std::shared_ptr<Navigation> goForward();
    // A navigation in flight fails with a cancelled error naming its address, and `why` (such as "its
    // screen closed") as its failure reason when given.
    void stopLoading(const std::string& why = {});
    bool canGoBack() const;
    bool canGoForward() const;
    bool isLoading() const { return pending_ != nullptr || current_ != nullptr; }
    double estimatedProgress() const;
    std::optional<ns::URL> URL() const;
    std::string title() const;
    // The custom agent, else the device's browser agent with the configuration's application name.
    std::string userAgent() const;

    // Runs the script in the page; the completion gets its value (nil for undefined) or an error in
    // WKErrorDomain (WKErrorJavaScriptExceptionOccurred when it throws), on the main thread.
    void evaluateJavaScript(
        const std::string& script,
        std::function<void(const ns::Value& result, const std::optional<ns::Error>& error)>
            completionHandler = {});

    std::string className() const override { return "WKWebView"; }
    std::string displayedText() const override;
    std::shared_ptr<ui::ScrollView> contentScrollView() override { return scrollView(); }
    void layoutSubviews() override;
    // Pictures show the page: the engine's snapshot of the visible part, taken before each picture.
    void prepareForPicture() override;
    void drawRect(const ui::Rect& rect) override;
    // A finger on the page reaches it as a phone's browser gets it (PageTouches.h).
    void touchesBegan(const std::vector<ui::Touch>& touches) override;
    void touchesMoved(const std::vector<ui::Touch>& touches) override;
    void touchesEnded(const std::vector<ui::Touch>& touches) override;
    void touchesCancelled(const std::vector<ui::Touch>& touches) override;

private:
    detail::EnginePage& page();
    std::shared_ptr<Navigation> begin(std::optional<ns::URLRequest> request);
    void cancelCurrent(const std::string& why = {});
    FrameInfo mainFrameInfo() const;

    void decideNavigation(const detail::NavigationRequest& request,
                          std::function<void(bool)> decide) override;
    void decideResponse(const std::shared_ptr<ns::URLResponse>& response, bool mainFrame,
                        bool canShowMIMEType, std::function<void(bool)> decide) override;
    void loadStep(detail::LoadStep step) override;
    void loadFailed(const ns::Error& error, bool committed) override;
    void scriptMessage(const std::string& name, const ns::Value& body) override;
    void alertPanel(const std::string& message, std::function<void()> done) override;
    void confirmPanel(const std::string& message, std::function<void(bool)> done) override;
    void promptPanel(const std::string& prompt, const std::string& defaultText,
                     std::function<void(std::optional<std::string>)> done) override;
    void pageClosed() override;

    std::shared_ptr<WebViewConfiguration> configuration_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::unique_ptr<detail::EnginePage> page_;
    std::shared_ptr<Navigation> pending_;  // asked for, not started yet
    std::shared_ptr<Navigation> current_;  // started, not ended yet
    bool committed_ = false;
    std::shared_ptr<cg::Image> pageSnapshot_;
    detail::PageTouches touches_;
};

// The browser agent of the device ("KXBrowser/5.0 (iPhone; CPU iPhone OS 13_5 like KXOS) ...").
std::string defaultUserAgent();

}  // namespace wk
