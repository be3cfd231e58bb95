#include "platform/webkit/WebView.h"

#include <algorithm>

#include "platform/device/DeviceProfile.h"
#include "platform/network/URLError.h"
#include "platform/ui/Schedule.h"
#include "platform/webkit/PageLoad.h"

namespace wk {

namespace {

ns::Error interrupted(const ns::URLRequest& request) {
    ns::Dictionary info{{ns::LocalizedDescriptionKey, "Frame load interrupted"}};
    if (request.URL()) {
        info.set(ns::URLErrorFailingURLStringErrorKey, request.URL()->absoluteString());
        info.set(ns::URLErrorFailingURLErrorKey, ns::Value(std::make_shared<ns::URL>(*request.URL())));
    }
    return ns::Error(WebKitErrorDomain, WebKitErrorFrameLoadInterruptedByPolicyChange, info);
}

SecurityOrigin originOf(const std::optional<ns::URL>& url) {
    if (!url) return {};
    return {url->scheme(), url->host(), url->port() ? static_cast<int>(*url->port()) : 0};
}

}  // namespace

std::string defaultUserAgent() {
    dev::DeviceProfile p = dev::DeviceProfile::current();
    std::string version = p.systemVersion;
    std::replace(version.begin(), version.end(), '.', '_');
    return "Mozilla/5.0 (iPhone; CPU iPhone OS " + version +
           " like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148";
}

WebView::WebView(const ui::Rect& frame, std::shared_ptr<WebViewConfiguration> configuration)
    : ui::View(frame),
      configuration_(configuration ? std::move(configuration) : std::make_shared<WebViewConfiguration>()) {}

WebView::~WebView() {
    if (load_) load_->cancel();
}

std::shared_ptr<ui::ScrollView> WebView::scrollView() {
    if (!scrollView_) {
        scrollView_ = std::make_shared<ui::ScrollView>(bounds());
        scrollView_->autoresizingMask =
            ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight;
        addSubview(scrollView_);
    }
    return scrollView_;
}

std::string WebView::userAgent() const {
    if (customUserAgent && !customUserAgent->empty()) return *customUserAgent;
    std::string agent = defaultUserAgent();
    if (!configuration_->applicationNameForUserAgent.empty())
        agent += " " + configuration_->applicationNameForUserAgent;
    return agent;
}

FrameInfo WebView::mainFrameInfo() const {
    FrameInfo info;
    if (index_ >= 0) info.request = history_[static_cast<std::size_t>(index_)];
    info.securityOrigin = originOf(url_);
    return info;
}

void WebView::cancelCurrent() {
    auto navigation = std::move(loading_);
    loading_.reset();
    if (load_) load_->cancel();
    load_.reset();
    if (!navigation) return;
    ns::Error cancelled(ns::URLErrorDomain, ns::URLErrorCancelled,
                        {{ns::LocalizedDescriptionKey, "cancelled"}});
    fail(navigation, cancelled, committed_);
}

std::shared_ptr<Navigation> WebView::loadRequest(const ns::URLRequest& request) {
    return navigate(request, NavigationType::Other, -1);
}

std::shared_ptr<Navigation> WebView::reload() {
    if (index_ < 0) return nullptr;
    return navigate(history_[static_cast<std::size_t>(index_)], NavigationType::Reload, index_);
}

std::shared_ptr<Navigation> WebView::goBack() {
    if (!canGoBack()) return nullptr;
    return navigate(history_[static_cast<std::size_t>(index_ - 1)], NavigationType::BackForward, index_ - 1);
}

std::shared_ptr<Navigation> WebView::goForward() {
    if (!canGoForward()) return nullptr;
    return navigate(history_[static_cast<std::size_t>(index_ + 1)], NavigationType::BackForward, index_ + 1);
}

void WebView::stopLoading() {
    cancelCurrent();
}

std::shared_ptr<Navigation> WebView::navigate(const ns::URLRequest& request, NavigationType type,
                                              long historyIndex) {
    cancelCurrent();
    auto navigation = std::make_shared<Navigation>(request);
    loading_ = navigation;
    committed_ = false;
    progress_ = 0.1;
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
    ui::schedule::soon([weak, navigation, request, type, historyIndex] {
        auto view = weak.lock();
        if (!view || view->loading_ != navigation) return;
        NavigationAction action{request, type, view->mainFrameInfo(), view->mainFrameInfo()};
        auto decide = [weak, navigation, request, historyIndex](NavigationActionPolicy policy) {
            auto v = weak.lock();
            if (!v || v->loading_ != navigation) return;
            if (policy == NavigationActionPolicy::Cancel) {
                // A refused navigation simply does not happen.
                v->loading_.reset();
                v->progress_ = 0;
                return;
            }
            v->startLoad(navigation, request, historyIndex);
        };
        if (auto d = view->navigationDelegate.lock())
            d->webView_decidePolicyForNavigationAction_decisionHandler(*view, action, decide);
        else
            decide(NavigationActionPolicy::Allow);
    });
    return navigation;
}

void WebView::startLoad(const std::shared_ptr<Navigation>& navigation, const ns::URLRequest& request,
                        long historyIndex) {
    auto self = std::static_pointer_cast<WebView>(shared_from_this());
    if (auto d = navigationDelegate.lock()) d->webView_didStartProvisionalNavigation(*this, navigation);
    if (loading_ != navigation) return;
    std::weak_ptr<WebView> weak = self;
    ns::URLRequest sent = request;
    if (!sent.valueForHTTPHeaderField("User-Agent")) sent.setValue(userAgent(), "User-Agent");
    // A page given as text has no network load.
    if (request.URL() && request.URL()->scheme() == "about") {
        committed_ = true;
        if (auto d = navigationDelegate.lock()) d->webView_didCommitNavigation(*this, navigation);
        if (loading_ == navigation) finish(navigation, "", historyIndex);
        return;
    }
    detail::PageLoad::Events events;
    events.redirect = [weak, navigation](const ns::URLRequest& next, std::function<void(bool)> follow) {
        auto v = weak.lock();
        if (!v || v->loading_ != navigation) return follow(false);
        NavigationAction action{next, NavigationType::Other, v->mainFrameInfo(), v->mainFrameInfo()};
        auto decide = [weak, navigation, next, follow](NavigationActionPolicy policy) {
            auto view = weak.lock();
            if (!view || view->loading_ != navigation) return follow(false);
            if (policy == NavigationActionPolicy::Cancel) {
                follow(false);
                view->fail(navigation, interrupted(next), false);
                return;
            }
            view->url_ = next.URL();
            navigation->request = next;
            if (auto d = view->navigationDelegate.lock())
                d->webView_didReceiveServerRedirectForProvisionalNavigation(*view, navigation);
            follow(view->loading_ == navigation);
        };
        if (auto d = v->navigationDelegate.lock())
            d->webView_decidePolicyForNavigationAction_decisionHandler(*v, action, decide);
        else
            decide(NavigationActionPolicy::Allow);
    };
    events.response = [weak, navigation](const std::shared_ptr<ns::URLResponse>& response,
                                         std::function<void(bool)> allow) {
        auto v = weak.lock();
        if (!v || v->loading_ != navigation) return allow(false);
        auto decide = [weak, navigation, allow, response](NavigationResponsePolicy policy) {
            auto view = weak.lock();
            if (!view || view->loading_ != navigation) return allow(false);
            if (policy == NavigationResponsePolicy::Cancel) {
                allow(false);
                view->fail(navigation, interrupted(navigation->request.value_or(ns::URLRequest{})), false);
                return;
            }
            view->committed_ = true;
            view->progress_ = 0.5;
            if (response->URL()) view->url_ = response->URL();
            if (auto d = view->navigationDelegate.lock()) d->webView_didCommitNavigation(*view, navigation);
            allow(view->loading_ == navigation);
        };
        if (auto d = v->navigationDelegate.lock())
            d->webView_decidePolicyForNavigationResponse_decisionHandler(*v, NavigationResponse{response},
                                                                         decide);
        else
            decide(NavigationResponsePolicy::Allow);
    };
    events.finished = [weak, navigation, historyIndex](const ns::Data& body) {
        if (auto v = weak.lock(); v && v->loading_ == navigation)
            v->finish(navigation, detail::pageTitle(body), historyIndex);
    };
    events.failed = [weak, navigation](const ns::Error& error) {
        if (auto v = weak.lock(); v && v->loading_ == navigation) v->fail(navigation, error, v->committed_);
    };
    url_ = request.URL();
    load_ = detail::PageLoad::start(sent, std::move(events));
}

void WebView::finish(const std::shared_ptr<Navigation>& navigation, const std::string& title,
                     long historyIndex) {
    auto self = shared_from_this();
    loading_.reset();
    load_.reset();
    progress_ = 1;
    title_ = title;
    ns::URLRequest shown = navigation->request.value_or(ns::URLRequest{});
    if (historyIndex >= 0) {
        index_ = historyIndex;
    } else {
        history_.resize(static_cast<std::size_t>(index_ + 1));
        history_.push_back(shown);
        index_ = static_cast<long>(history_.size()) - 1;
    }
    if (auto d = navigationDelegate.lock()) d->webView_didFinishNavigation(*this, navigation);
}

void WebView::fail(const std::shared_ptr<Navigation>& navigation, const ns::Error& error, bool committed) {
    auto self = shared_from_this();
    if (loading_ == navigation) {
        loading_.reset();
        load_.reset();
    }
    progress_ = 0;
    if (auto d = navigationDelegate.lock()) {
        if (committed)
            d->webView_didFailNavigation_withError(*this, navigation, error);
        else
            d->webView_didFailProvisionalNavigation_withError(*this, navigation, error);
    }
}

std::shared_ptr<Navigation> WebView::loadHTMLString(const std::string& html,
                                                    const std::optional<ns::URL>& baseURL) {
    cancelCurrent();
    ns::URLRequest request(baseURL ? baseURL : ns::URL::URLWithString("about:blank"));
    auto navigation = std::make_shared<Navigation>(request);
    loading_ = navigation;
    committed_ = false;
    std::string title = detail::pageTitle(ns::dataFromString(html));
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
    ui::schedule::soon([weak, navigation, request, title] {
        auto v = weak.lock();
        if (!v || v->loading_ != navigation) return;
        if (auto d = v->navigationDelegate.lock()) d->webView_didStartProvisionalNavigation(*v, navigation);
        if (v->loading_ != navigation) return;
        v->url_ = request.URL();
        v->committed_ = true;
        if (auto d = v->navigationDelegate.lock()) d->webView_didCommitNavigation(*v, navigation);
        if (v->loading_ == navigation) v->finish(navigation, title, -1);
    });
    return navigation;
}

void WebView::evaluateJavaScript(
    const std::string& script,
    std::function<void(const ns::Value&, const std::optional<ns::Error>&)> completion) {
    scripts_.push_back(script);
    ns::Value answer;
    std::optional<ns::Value> given = responder_ ? responder_(script) : std::nullopt;
    if (given)
        answer = *given;
    else if (auto it = answers_.find(script); it != answers_.end())
        answer = it->second;
    else if (script == "document.title")
        answer = title_;
    else if (script == "navigator.userAgent")
        answer = userAgent();
    if (!completion) return;
    ui::schedule::soon([completion, answer] { completion(answer, std::nullopt); });
}

bool WebView::postScriptMessage(const std::string& name, const ns::Value& body,
                                std::optional<FrameInfo> frame) {
    auto controller = configuration_->userContentController;
    auto handler = controller ? controller->handlerForName(name) : nullptr;
    if (!handler) return false;
    auto self = std::static_pointer_cast<WebView>(shared_from_this());
    ScriptMessage message{name, body, frame ? *frame : mainFrameInfo(), self};
    handler->userContentController(*controller, message);
    return true;
}

void WebView::runJavaScriptAlertPanel(const std::string& message, std::function<void()> answered) {
    auto self = shared_from_this();
    auto done = [answered] {
        if (answered) answered();
    };
    if (auto d = UIDelegate.lock())
        d->webView_runJavaScriptAlertPanelWithMessage_initiatedByFrame_completionHandler(
            *this, message, mainFrameInfo(), done);
    else
        done();
}

void WebView::runJavaScriptConfirmPanel(const std::string& message, std::function<void(bool)> answered) {
    auto self = shared_from_this();
    auto done = [answered](bool ok) {
        if (answered) answered(ok);
    };
    if (auto d = UIDelegate.lock())
        d->webView_runJavaScriptConfirmPanelWithMessage_initiatedByFrame_completionHandler(
            *this, message, mainFrameInfo(), done);
    else
        done(false);
}

}  // namespace wk
