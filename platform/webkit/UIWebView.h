// ui::WebView: the older web view, on the web engine like wk::WebView. The delegate decides each
// navigation (redirects and the page's own links included) and hears start, finish and failure;
// history goes back and reloads; scripts run in the page, synchronously for the caller; the agent
// is the one registered in the defaults ("UserAgent") when the view was made. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/network/URL.h"
#include "platform/network/URLRequest.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/webkit/PageClient.h"
#include "platform/webkit/PageTouches.h"

namespace wk::detail {
class EnginePage;
}

namespace ui {

class WebView;

enum class WebViewNavigationType {
    LinkClicked = 0,
    FormSubmitted,
    BackForward,
    Reload,
    FormResubmitted,
    Other
};

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual bool webView_shouldStartLoadWithRequest_navigationType(WebView&, const ns::URLRequest&,
                                                                   WebViewNavigationType) {
        return true;
    }
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    virtual void webView_didFailLoadWithError(WebView&, const ns::Error&) {}
};

class WebView : public View, private wk::detail::PageClient {
public:
    explicit WebView(const Rect& frame = {});
    ~WebView() override;

    std::weak_ptr<WebViewDelegate> delegate;
    bool scalesPageToFit = false;
    bool mediaPlaybackRequiresUserAction = true;
    bool allowsInlineMediaPlayback = false;
    bool keyboardDisplayRequiresUserAction = true;
    std::shared_ptr<ScrollView> scrollView();
    // The most bytes one answer to the view's page may bring, as its server sends it: every answer its
    // loads and their parts receive, from any server, for as long as the view lives (a page bounded so
    // keeps its cookies and storage only as long, in a web session of its own). Set before the first
    // load: the page is made with it.
    void setMaximumResponseLength(std::optional<std::int64_t> bytes);
    const std::optional<std::int64_t>& maximumResponseLength() const { return maximumResponseLength_; }

    // The delegate is asked before anything loads; a load in flight stops first.
    void loadRequest(const ns::URLRequest& request);
    void loadHTMLString(const std::string& html, const std::optional<ns::URL>& baseURL);
    void reload();
    void goBack();
    void goForward();
    // The delegate hears nothing of a load stopped this way, as on the platform; with a reason (such
    // as "its screen closed") a load in flight fails with a cancelled error naming its address and
    // the reason.
    void stopLoading();
    void stopLoading(const std::string& why);
    bool canGoBack() const;
    bool canGoForward() const;
    bool isLoading() const { return loading_; }
    // The page's request (the one loading, else the one shown).
    std::optional<ns::URLRequest> request() const { return request_; }
    const std::string& userAgent() const { return userAgent_; }

    // Runs the script in the page and waits (spinning the main loop) for its value as text: "" for
    // undefined, null, a script that throws, or a page that does not answer within kScriptSeconds.
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
    static constexpr double kScriptSeconds = 10;

    std::string className() const override { return "UIWebView"; }
    std::string displayedText() const override;
    std::shared_ptr<ScrollView> contentScrollView() override { return scrollView(); }
    void layoutSubviews() override;
    // Pictures show the page: the engine's snapshot of the visible part, taken before each picture.
    void prepareForPicture() override;
    void drawRect(const ui::Rect& rect) override;
    // A finger on the page reaches it as a phone's browser gets it (PageTouches.h).
    void touchesBegan(const std::vector<Touch>& touches) override;
    void touchesMoved(const std::vector<Touch>& touches) override;
    void touchesEnded(const std::vector<Touch>& touches) override;
    void touchesCancelled(const std::vector<Touch>& touches) override;

private:
    wk::detail::EnginePage& page();
    void decideNavigation(const wk::detail::NavigationRequest& request,
                          std::function<void(bool)> decide) override;
    void decideResponse(const std::shared_ptr<ns::URLResponse>&, bool, bool,
                        std::function<void(bool)> decide) override {
        decide(true);
    }
    void loadStep(wk::detail::LoadStep step) override;
    void loadFailed(const ns::Error& error, bool committed) override;

    std::shared_ptr<ScrollView> scrollView_;
    std::unique_ptr<wk::detail::EnginePage> page_;
    bool loading_ = false;
    std::optional<ns::URLRequest> request_;
    std::string userAgent_;
    std::optional<std::int64_t> maximumResponseLength_;
    std::shared_ptr<cg::Image> pageSnapshot_;
    wk::detail::PageTouches touches_;
};

}  // namespace ui
