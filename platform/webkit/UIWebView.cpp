#include "platform/webkit/UIWebView.h"

#include "platform/network/URLError.h"
#include "platform/storage/UserDefaults.h"
#include "platform/ui/Schedule.h"
#include "platform/webkit/PageLoad.h"
#include "platform/webkit/WebView.h"

namespace ui {

namespace {

std::map<std::string, std::string>& scriptAnswers() {
    static std::map<std::string, std::string> answers;
    return answers;
}

}  // namespace

WebView::WebView(const Rect& frame) : View(frame) {
    // The agent is read once, when the view is made, as the platform's web view does.
    auto registered = ns::UserDefaults::standardUserDefaults().stringForKey("UserAgent");
    userAgent_ = registered && !registered->empty() ? *registered : wk::defaultUserAgent();
}

WebView::~WebView() {
    if (load_) load_->cancel();
}

std::shared_ptr<ScrollView> WebView::scrollView() {
    if (!scrollView_) {
        scrollView_ = std::make_shared<ScrollView>(bounds());
        scrollView_->autoresizingMask = ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight;
        addSubview(scrollView_);
    }
    return scrollView_;
}

void WebView::setScriptAnswer(const std::string& script, std::string answer) {
    scriptAnswers()[script] = std::move(answer);
}

void WebView::clearScriptAnswers() {
    scriptAnswers().clear();
}

std::string WebView::displayedText() const {
    return request_ && request_->URL() ? request_->URL()->absoluteString() : "";
}

void WebView::stopLoading() {
    ++generation_;
    if (load_) load_->cancel();
    load_.reset();
    loading_ = false;
}

void WebView::loadRequest(const ns::URLRequest& request) {
    navigate(request, WebViewNavigationType::Other, -1);
}

void WebView::clickLink(const ns::URLRequest& request) {
    navigate(request, WebViewNavigationType::LinkClicked, -1);
}

void WebView::submitForm(const ns::URLRequest& request) {
    navigate(request, WebViewNavigationType::FormSubmitted, -1);
}

void WebView::reload() {
    if (index_ >= 0)
        navigate(history_[static_cast<std::size_t>(index_)], WebViewNavigationType::Reload, index_);
}

void WebView::goBack() {
    if (canGoBack())
        navigate(history_[static_cast<std::size_t>(index_ - 1)], WebViewNavigationType::BackForward,
                 index_ - 1);
}

void WebView::goForward() {
    if (canGoForward())
        navigate(history_[static_cast<std::size_t>(index_ + 1)], WebViewNavigationType::BackForward,
                 index_ + 1);
}

void WebView::navigate(const ns::URLRequest& request, WebViewNavigationType type, long historyIndex) {
    stopLoading();
    unsigned generation = generation_;
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
    schedule::soon([weak, request, type, historyIndex, generation] {
        auto view = weak.lock();
        if (!view || view->generation_ != generation) return;
        auto d = view->delegate.lock();
        if (d && !d->webView_shouldStartLoadWithRequest_navigationType(*view, request, type)) return;
        view->load(request, historyIndex);
    });
}

void WebView::load(const ns::URLRequest& request, long historyIndex) {
    auto self = std::static_pointer_cast<WebView>(shared_from_this());
    unsigned generation = generation_;
    request_ = request;
    loading_ = true;
    if (auto d = delegate.lock()) d->webViewDidStartLoad(*this);
    if (generation != generation_) return;
    std::weak_ptr<WebView> weak = self;
    wk::detail::PageLoad::Events events;
    events.redirect = [weak, generation](const ns::URLRequest& next, std::function<void(bool)> follow) {
        auto v = weak.lock();
        if (!v || v->generation_ != generation) return follow(false);
        auto d = v->delegate.lock();
        if (d &&
            !d->webView_shouldStartLoadWithRequest_navigationType(*v, next, WebViewNavigationType::Other)) {
            follow(false);
            ns::Dictionary info{{ns::LocalizedDescriptionKey, "Frame load interrupted"}};
            if (next.URL()) info.set(ns::URLErrorFailingURLStringErrorKey, next.URL()->absoluteString());
            v->failed(
                ns::Error(wk::WebKitErrorDomain, wk::WebKitErrorFrameLoadInterruptedByPolicyChange, info));
            return;
        }
        v->request_ = next;
        follow(true);
    };
    events.finished = [weak, generation, historyIndex](const ns::Data& body) {
        if (auto v = weak.lock(); v && v->generation_ == generation)
            v->finished(wk::detail::pageTitle(body), historyIndex);
    };
    events.failed = [weak, generation](const ns::Error& error) {
        if (auto v = weak.lock(); v && v->generation_ == generation) v->failed(error);
    };
    ns::URLRequest sent = request;
    if (!sent.valueForHTTPHeaderField("User-Agent")) sent.setValue(userAgent_, "User-Agent");
    load_ = wk::detail::PageLoad::start(sent, std::move(events));
}

void WebView::finished(const std::string& title, long historyIndex) {
    auto self = shared_from_this();
    loading_ = false;
    load_.reset();
    title_ = title;
    if (historyIndex >= 0) {
        index_ = historyIndex;
    } else if (request_) {
        history_.resize(static_cast<std::size_t>(index_ + 1));
        history_.push_back(*request_);
        index_ = static_cast<long>(history_.size()) - 1;
    }
    if (auto d = delegate.lock()) d->webViewDidFinishLoad(*this);
}

void WebView::failed(const ns::Error& error) {
    auto self = shared_from_this();
    loading_ = false;
    load_.reset();
    ++generation_;
    if (auto d = delegate.lock()) d->webView_didFailLoadWithError(*this, error);
}

void WebView::loadHTMLString(const std::string& html, const std::optional<ns::URL>& baseURL) {
    stopLoading();
    unsigned generation = generation_;
    ns::URLRequest request(baseURL ? baseURL : ns::URL::URLWithString("about:blank"));
    std::string title = wk::detail::pageTitle(ns::dataFromString(html));
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
    schedule::soon([weak, request, title, generation] {
        auto v = weak.lock();
        if (!v || v->generation_ != generation) return;
        auto d = v->delegate.lock();
        if (d &&
            !d->webView_shouldStartLoadWithRequest_navigationType(*v, request, WebViewNavigationType::Other))
            return;
        v->request_ = request;
        v->loading_ = true;
        if (d) d->webViewDidStartLoad(*v);
        if (v->generation_ == generation) v->finished(title, -1);
    });
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    scripts_.push_back(script);
    if (responder_)
        if (auto answer = responder_(script)) return *answer;
    if (auto it = scriptAnswers().find(script); it != scriptAnswers().end()) return it->second;
    if (script == "document.title") return title_;
    if (script == "navigator.userAgent") return userAgent_;
    return "";
}

}  // namespace ui
