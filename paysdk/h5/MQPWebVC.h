// MQPWebVC: one page of the H5 cashier: a web view on a provider page whose every navigation is
// decided here (host white list, payment results, script-bridge messages, wallet hand-offs), with
// back and refresh controls, a load bar, and a bottom toolbar when the navigation bar is hidden.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "paysdk/h5/MQPWebProgress.h"
#include "paysdk/h5/ZorPayH5WapViewToolbar.h"
#include "platform/network/URLRequest.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "platform/webkit/UIWebView.h"

class MQPWebService;

class MQPWebVC : public ui::ViewController, public ui::WebViewDelegate, public ui::ScrollViewDelegate {
public:
    // Observes the status bar's orientation for the relayout.
    static std::shared_ptr<MQPWebVC> initWithWebService(const std::shared_ptr<MQPWebService>& service);
    ~MQPWebVC() override;

    std::weak_ptr<MQPWebService> service;
    const std::shared_ptr<ui::WebView>& webView() const { return webView_; }
    const std::shared_ptr<MQPWebProgress>& progress() const { return progress_; }
    const std::shared_ptr<ZorPayH5WapViewToolbar>& toolbar() const { return toolbar_; }
    const std::optional<ns::URLRequest>& urlReqest() const { return urlReqest_; }
    bool isScrolling() const { return isScrolling_; }
    bool isEnding() const { return isEnding_; }

    // Builds the page and loads the URL; NO for an empty URL. The mode is the service's concern.
    bool openWithUrl(const std::string& url, const std::string& method, const std::string& title,
                     long h5mode);

    // The navigation decision and the load's life cycle.
    bool webView_shouldStartLoadWithRequest_navigationType(ui::WebView& webView,
                                                           const ns::URLRequest& request,
                                                           ui::WebViewNavigationType type) override;
    void webViewDidStartLoad(ui::WebView& webView) override;
    void webViewDidFinishLoad(ui::WebView& webView) override;
    void webView_didFailLoadWithError(ui::WebView& webView, const ns::Error& error) override;

    // Payment results in a URL; YES when they ended the page.
    bool onH5PayHandler(const ns::URL& url);
    // Ends the page with "6002" when a cashier page (not the return URL) failed to load.
    void onH5PayWithError(const ns::Error& error);
    // "zorarejsbridge" messages; YES for every such URL, known or not.
    bool onJSBridgeHandler(const std::optional<ns::URL>& url);
    void onCallNativeFunc(const std::string& query);
    void loadJSBridge();
    void onAction(const ns::Value& data);
    void pushWnd(const ns::Value& data);
    // Reports to transaction tracking when both texts are non-empty.
    void onWebErr(const std::string& error, const std::string& log);
    // Asks the service to close with the result (nil: none).
    void onExitWithResult(const ns::Value& result);

    void back();
    void refresh();
    void setTitle(const std::string& title);
    void doClickNaviLeftAction(ui::Button& sender);
    void doClickNaviRightAction(ui::Button& sender);
    void showBackButton(bool show);
    void showRefreshButton(bool show);
    void scrollViewWillBeginDecelerating(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;

    // The chrome: bar items, title, toolbar and layout.
    using Action = void (MQPWebVC::*)(ui::Button&);
    void setupNaviBar4VC(ui::ViewController& vc, const std::optional<std::string>& left,
                         const std::optional<std::string>& title, const std::optional<std::string>& right);
    std::shared_ptr<ui::BarButtonItem> leftItem(bool isLeft, const std::string& text,
                                                const std::shared_ptr<MQPWebVC>& target, Action action);
    static std::shared_ptr<ui::Label> labelWithFrame(const ui::Rect& frame, bool isbold, double size,
                                                     const std::string& text);
    // An image of the service's resource folder in a view of its size; none when the image is missing.
    std::shared_ptr<ui::ImageView> imageViewWithImageName(const std::string& name) const;
    // The key window's bottom safe-area inset (0 without a key window).
    static double safeAreaHeight();
    void showToolbar();
    void hideToolbar();
    void statusBarFrameOrOrientationChanged(const ns::Notification& notification);
    void rotateAccordingToStatusBarOrientationAndSupportedOrientations();

    // How long after an orientation change the page lays itself out again.
    static constexpr double kRelayoutDelay = 0.2;
    // How long a cashier page's load may take, its parts included, however steadily its server
    // sends (as long as the SDK waits for its gateway): the load fails then.
    static constexpr double kPageDeadlineSeconds = 30;
    // The most bytes one answer to a cashier page may bring, from any server, for as long as the page
    // is shown: a cashier page is small, and the engine holds what it is sent.
    static constexpr std::int64_t kPageAnswerBytes = 32 << 20;

    std::string className() const override { return "MQPWebVC"; }

private:
    MQPWebVC() = default;
    std::shared_ptr<MQPWebVC> self() { return ViewController::self<MQPWebVC>(); }
    std::string bundleName() const;
    // The web view's frame at open, from the status bar's orientation and height.
    ui::Rect webViewFrameAtOpen();
    // Whether the page shown is https on a host the page may act on: only then do result and bridge
    // URLs act.
    bool currentPageIsTrusted() const;
    // Result and bridge URLs, which act for a trusted page only.
    bool isResultOrBridgeURL(const ns::URL& url) const;
    bool hostIsAllowed(const std::string& host) const;
    // The service's return-URL prefix when it has a non-empty one, and whether a text starts with it
    // in any letter case.
    std::optional<std::string> returnPrefix() const;
    bool startsWithReturnPrefix(const std::string& text) const;
    void runBackTap();
    void exitWithBase64Result(const std::string& base64);

    bool isScrolling_ = false;
    bool isEnding_ = false;
    std::shared_ptr<MQPWebProgress> progress_;
    std::optional<ns::URLRequest> urlReqest_;
    std::shared_ptr<ZorPayH5WapViewToolbar> toolbar_;
    std::shared_ptr<ui::WebView> webView_;
};

// The bridge script "bridge.js" of the resource folder, as UTF-8; nil while it cannot be read. The
// first text read is kept for the rest of the process. Main thread only.
std::optional<std::string> ZorPayLoadBridgeScript(const std::string& bundleName);
