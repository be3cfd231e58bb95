/*
 * Adapts an engine page to the older web view's delegate: it asks the delegate about navigations
 * and reports loads starting, finishing and failing. The page is made only when first needed,
 * sized to the page area and given the response bound. loading_ and request_ follow the engine's
 * load steps. loading_ decides whether a Finished step or a cancelled failure reaches the
 * delegate, so a load the view stopped ends quietly. Script evaluation spins the main run loop
 * until the page answers or kScriptSeconds pass.
 */
#include "platform/webkit/UIWebView.h"

#include <cmath>

#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/network/URLError.h"
#include "platform/runloop/MainThreadCheck.h"
#include "platform/runloop/RunLoop.h"
#include "platform/storage/UserDefaults.h"
#include "platform/webkit/EnginePage.h"
#include "platform/webkit/PageArea.h"
#include "platform/webkit/PageLimits.h"
#include "platform/webkit/WebView.h"

namespace ui {

WebView::WebView(const Rect& frame) : View(frame) {
    // The agent is read once, when the view is made, as the platform's web view does.
    auto registered = ns::UserDefaults::standardUserDefaults().stringForKey("UserAgent");
    // An absent or empty registered value falls back to wk::defaultUserAgent().
    userAgent_ = registered && !registered->empty() ? *registered : wk::defaultUserAgent();
}

WebView::~WebView() = default;

wk::detail::EnginePage& WebView::page() {
    KX_DCHECK_MAIN_THREAD();
    if (!page_) {
        wk::detail::EnginePage::Setup setup;
        const Size page = wk::detail::pageArea(bounds(), scrollView_.get()).size;
        // Sizes are rounded to whole pixels, half away from zero: a width of 320.5 gives 321.
        // answerBytes is fixed here for the page's life.
        setup.width = static_cast<int>(std::lround(page.width));
        setup.height = static_cast<int>(std::lround(page.height));
        setup.answerBytes = maximumResponseLength_;
        page_ = std::make_unique<wk::detail::EnginePage>(static_cast<wk::detail::PageClient&>(*this), setup);
        page_->setUserAgent(userAgent_);
    }
    return *page_;
}

void WebView::setMaximumResponseLength(std::optional<std::int64_t> bytes) {
    // Once the page exists, only a change of the bound is refused (and logged); setting the same
    // value again passes.
    if (page_ && bytes != maximumResponseLength_) {
        ns::Log("UIWebView: a page already made keeps its bound; set the bound before the first load");
        return;
    }
    maximumResponseLength_ = bytes;
}

void WebView::layoutSubviews() {
    View::layoutSubviews();
    // Without a page there is nothing to resize; a page made later takes the current size.
    if (!page_) return;
    const Size page = wk::detail::pageArea(bounds(), scrollView_.get()).size;
    page_->resize(static_cast<int>(std::lround(page.width)), static_cast<int>(std::lround(page.height)));
}

std::shared_ptr<ScrollView> WebView::scrollView() {
    if (!scrollView_) {
        scrollView_ = std::make_shared<ScrollView>(bounds());
        scrollView_->autoresizingMask = ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight;
        addSubview(scrollView_);
    }
    return scrollView_;
}

std::string WebView::displayedText() const {
    return request_ && request_->URL() ? request_->URL()->absoluteString() : "";
}

bool WebView::canGoBack() const {
    return page_ && page_->canGoBack();
}
bool WebView::canGoForward() const {
    return page_ && page_->canGoForward();
}

void WebView::stopLoading() {
    KX_DCHECK_MAIN_THREAD();
    // Cleared before the stop so that a Finished step or a cancelled failure the engine reports
    // afterwards is dropped.
    loading_ = false;
    if (page_) page_->stop();
}

void WebView::stopLoading(const std::string& why) {
    // Captured before stopLoading clears loading_, so only a load that was actually in flight
    // produces the failure.
    const bool inFlight = loading_;
    const std::string uri = page_ ? page_->uri() : std::string();
    stopLoading();
    if (!inFlight) return;
    // Keeps the view alive while the delegate runs, in case the delegate drops the last reference;
    // the view must be owned by a shared_ptr.
    auto self = shared_from_this();
    if (auto d = delegate.lock())
        d->webView_didFailLoadWithError(*this, wk::detail::pageLoadStopped(uri, why));
}

void WebView::loadRequest(const ns::URLRequest& request) {
    stopLoading();
    // page() makes the page on first use; the delegate is asked through decideNavigation before
    // anything loads.
    page().load(request);
}

void WebView::loadHTMLString(const std::string& html, const std::optional<ns::URL>& baseURL) {
    stopLoading();
    page().loadHTML(html, baseURL ? baseURL->absoluteString() : std::string());
}

void WebView::reload() {
    if (page_) page_->reload();
}
void WebView::goBack() {
    if (canGoBack()) page_->goBack();
}
void WebView::goForward() {
    if (canGoForward()) page_->goForward();
}

void WebView::decideNavigation(const wk::detail::NavigationRequest& request,
                               std::function<void(bool)> decide) {
    auto self = shared_from_this();
    auto d = delegate.lock();
    // Mapped by integer value, so both enums must list their types in the same order.
    const auto type = static_cast<WebViewNavigationType>(static_cast<int>(request.type));
    // With no delegate every navigation is allowed.
    decide(!d || d->webView_shouldStartLoadWithRequest_navigationType(*this, request.request, type));
}

void WebView::loadStep(wk::detail::LoadStep step) {
    auto self = shared_from_this();
    auto d = delegate.lock();
    switch (step) {
        case wk::detail::LoadStep::Started:
            // loading_ is set only here; request_ follows the page's address at each start,
            // redirect and commit.
            loading_ = true;
            request_ = ns::URLRequest(ns::URL::URLWithString(page_->uri()));
            if (d) d->webViewDidStartLoad(*this);
            return;
        case wk::detail::LoadStep::Redirected:
        case wk::detail::LoadStep::Committed:
            request_ = ns::URLRequest(ns::URL::URLWithString(page_->uri()));
            return;
        case wk::detail::LoadStep::Finished:
            if (!loading_) return;  // a load this view stopped
            loading_ = false;
            if (d) d->webViewDidFinishLoad(*this);
            return;
    }
}

void WebView::loadFailed(const ns::Error& error, bool) {
    auto self = shared_from_this();
    // A cancelled error is dropped only when the view stopped the load itself; any other failure
    // reaches the delegate even if loading_ was already false.
    const bool cancelled = error.domain == ns::URLErrorDomain && error.code == ns::URLErrorCancelled;
    if (!loading_ && cancelled) return;  // the end of a load this view stopped
    loading_ = false;
    if (auto d = delegate.lock()) d->webView_didFailLoadWithError(*this, error);
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    auto self = shared_from_this();
    // Shared with the callback, so an answer that arrives after the timeout writes into a live
    // object.
    auto answer = std::make_shared<std::optional<std::string>>();
    // The script runs at global scope; its value becomes text as the page's String() makes it.
    const std::string literal =
        ns::JSONSerialization::stringWithJSONObject(ns::Value(script), ns::JSONWritingFragmentsAllowed)
            .value_or("\"\"");
    // The JSON string literal carries the script through unchanged, and the indirect (0,eval) runs
    // it at global scope. For example, "1+2" gives r=3 and the text "3", while "null" gives "".
    const std::string wrapped =
        "(function(){var r=(0,eval)(" + literal + ");return r===undefined||r===null?\"\":String(r);})()";
    page().evaluate(wrapped, [answer](std::optional<ns::Value> result, std::optional<ns::Error>) {
        *answer = result && result->isString() ? result->stringValue() : std::string();
    });
    // On timeout `answer` is still empty, so the value returned is "".
    ns::RunLoop::runUntil([answer] { return answer->has_value(); }, kScriptSeconds);
    return answer->value_or("");
}

}  // namespace ui
