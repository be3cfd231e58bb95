// ui::WebView: the older web view. Loads (with the request's headers, cache policy and time-out)
// go through the network layer; the delegate decides each navigation (redirects included) and
// hears start, finish and failure; history goes back and reloads; scripts are recorded and answered
// from a table that tests fill, "navigator.userAgent" from the agent registered in the defaults
// ("UserAgent") when the view was made.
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
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace wk::detail {
class PageLoad;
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

class WebView : public View {
public:
    explicit WebView(const Rect& frame = {});
    ~WebView() override;

    std::weak_ptr<WebViewDelegate> delegate;
    bool scalesPageToFit = false;
    bool mediaPlaybackRequiresUserAction = true;
    bool allowsInlineMediaPlayback = false;
    bool keyboardDisplayRequiresUserAction = true;
    std::shared_ptr<ScrollView> scrollView();

    // The delegate is asked on the next turn of the main loop; a load in flight stops first.
    void loadRequest(const ns::URLRequest& request);
    void loadHTMLString(const std::string& html, const std::optional<ns::URL>& baseURL);
    void reload();
    void goBack();
    void goForward();
    void stopLoading();
    bool canGoBack() const { return index_ > 0; }
    bool canGoForward() const { return index_ + 1 < static_cast<long>(history_.size()); }
    bool isLoading() const { return loading_; }
    // The page's request (the one loading, else the one shown).
    std::optional<ns::URLRequest> request() const { return request_; }
    const std::string& userAgent() const { return userAgent_; }

    // The page follows a link or submits a form: the delegate decides, then it loads.
    void clickLink(const ns::URLRequest& request);
    void submitForm(const ns::URLRequest& request);

    // Scripts: recorded in order; the answer comes from this view's responder, then the process
    // table, then the page's own facts ("document.title", "navigator.userAgent"), else "".
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
    const std::vector<std::string>& evaluatedScripts() const { return scripts_; }
    void setScriptResponder(std::function<std::optional<std::string>(const std::string&)> responder) {
        responder_ = std::move(responder);
    }
    static void setScriptAnswer(const std::string& script, std::string answer);
    static void clearScriptAnswers();

    std::string className() const override { return "UIWebView"; }
    std::string displayedText() const override;

private:
    void navigate(const ns::URLRequest& request, WebViewNavigationType type, long historyIndex);
    void load(const ns::URLRequest& request, long historyIndex);
    void finished(const std::string& title, long historyIndex);
    void failed(const ns::Error& error);

    std::shared_ptr<ScrollView> scrollView_;
    std::shared_ptr<wk::detail::PageLoad> load_;
    unsigned generation_ = 0;
    bool loading_ = false;
    std::optional<ns::URLRequest> request_;
    std::vector<ns::URLRequest> history_;
    long index_ = -1;
    std::string title_;
    std::string userAgent_;
    std::vector<std::string> scripts_;
    std::function<std::optional<std::string>(const std::string&)> responder_;
};

}  // namespace ui
