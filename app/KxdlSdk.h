// KxdlSdk: the game's screen inside the root view controller's view: the web view with the page, the
// splash above it and the keep-out overlay with its spinner. It waits for the network, lets the
// facade start the aggregator, points the web view at the game's start address (and each address
// the server redirects it to), and answers the page's alert and confirm panels natively.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/JsInterface.h"
#include "platform/network/URLConnection.h"
#include "platform/runloop/Timer.h"
#include "platform/ui/ViewController.h"
#include "platform/webkit/WebView.h"

class KxdlSdk : public wk::UIDelegate,
                public wk::NavigationDelegate,
                public ns::URLConnectionDataDelegate,
                public std::enable_shared_from_this<KxdlSdk> {
public:
    // The one instance, made on first use.
    static std::shared_ptr<KxdlSdk> getKxdlSdk();

    std::shared_ptr<ui::View> view;
    std::shared_ptr<ui::ViewController> uivc;
    std::shared_ptr<wk::WebView> wkWebView;
    std::shared_ptr<ui::ImageView> splash;
    std::shared_ptr<ui::Button> keepout;
    std::shared_ptr<ui::ActivityIndicatorView> indicator;
    std::shared_ptr<JsInterface> jsInterface;
    // The network-wait timer, while the network is down.
    std::shared_ptr<ns::Timer> timer;
    // The last network state seen: 0 none, 1 mobile network, 2 Wi-Fi.
    std::int32_t mNetState = 0;

    static constexpr double kNetworkRetrySeconds = 1.0;
    // How long the game page's load may take in all, redirects and the page's parts included: only a
    // page that keeps coming for ever meets it. A game's page brings hundreds of MB, maybe over a slow
    // mobile link; its requests keep the platform's default time-out (an idle limit) beside it.
    static constexpr double kGamePageDeadlineSeconds = 900;

    // Builds the screen in the view, hands the bridge to the facade, starts the game configuration
    // request and the network wait.
    void initKx(const std::shared_ptr<ui::View>& view, const std::shared_ptr<ui::ViewController>& controller);
    void checkNetToGame();
    // Requests the game once the network is reachable; until then checks again every second.
    void delayCheckNet();
    // Whether the game's web server can be reached now (a fresh check of its host).
    bool checkNet();
    // Lets the facade start the aggregator, then loads the start address through a connection
    // whose every request (the first and each redirect) is also loaded in the web view; both end by
    // kGamePageDeadlineSeconds, the connection at its last answer's head.
    void requestGameUrl();
    void hideKeepout(bool hidden);

    // URLConnectionDataDelegate
    std::optional<ns::URLRequest> connection_willSendRequest_redirectResponse(
        const std::shared_ptr<ns::URLConnection>& connection, const ns::URLRequest& request,
        const std::shared_ptr<ns::URLResponse>& redirectResponse) override;
    // The last answer's head: the redirects are all followed, and the body is the web view's to load.
    void connection_didReceiveResponse(const std::shared_ptr<ns::URLConnection>& connection,
                                       const std::shared_ptr<ns::URLResponse>& response) override;

    // NavigationDelegate: the overlay while a page loads. Nothing makes KxdlSdk the web view's
    // navigation delegate, so the game page never sees these.
    void webView_didStartProvisionalNavigation(wk::WebView& webView,
                                               const std::shared_ptr<wk::Navigation>&) override;
    void webView_didCommitNavigation(wk::WebView& webView, const std::shared_ptr<wk::Navigation>&) override;
    void webView_didFinishNavigation(wk::WebView& webView, const std::shared_ptr<wk::Navigation>&) override;
    void webView_didFailProvisionalNavigation_withError(wk::WebView& webView,
                                                        const std::shared_ptr<wk::Navigation>&,
                                                        const ns::Error&) override;

    // UIDelegate: "提示" alerts on the root view controller. The alert returns to the page as soon
    // as it is shown; the confirm answers NO for "取消" and YES for "确定".
    void webView_runJavaScriptAlertPanelWithMessage_initiatedByFrame_completionHandler(
        wk::WebView& webView, const std::string& message, const wk::FrameInfo& frame,
        std::function<void()> completionHandler) override;
    void webView_runJavaScriptConfirmPanelWithMessage_initiatedByFrame_completionHandler(
        wk::WebView& webView, const std::string& message, const wk::FrameInfo& frame,
        std::function<void(bool)> completionHandler) override;

    // An alert without a title: "取消" first when a cancel action is given, "确定" when a sure action is.
    void showAlert(const std::string& message, std::function<void()> sure);
    void showAlert(const std::string& message, std::function<void()> sure, std::function<void()> cancel);
    void showNetLowTips();

private:
    KxdlSdk() = default;
};
