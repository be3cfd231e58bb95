/*
 * Hosts one engine page, created lazily by page() from the configuration's size, user scripts,
 * message names, preferences and user agent, and turns the engine's PageClient callbacks into
 * navigation and UI delegate calls. Navigations move through two slots: begin() puts a new one in
 * pending_, loadStep(Started) moves it to current_, Committed sets committed_, and Finished or
 * loadFailed clears it. cancelCurrent() ends whichever slot is filled with a stopped-load error.
 * Delegates are held weakly and locked for each call, and callbacks first take shared_from_this(),
 * so the view must be owned by a shared_ptr.
 */
#include "platform/webkit/WebView.h"

#include <algorithm>
#include <cmath>

#include "platform/device/DeviceProfile.h"
#include "platform/network/URLError.h"
#include "platform/runloop/MainThreadCheck.h"
#include "platform/webkit/EnginePage.h"
#include "platform/webkit/PageArea.h"
#include "platform/webkit/PageLimits.h"

namespace wk {

namespace {

// No URL gives an empty origin; a URL without an explicit port gets port 0.
SecurityOrigin originOf(const std::optional<ns::URL>& url) {
    if (!url) return {};
    return {url->scheme(), url->host(), url->port() ? static_cast<int>(*url->port()) : 0};
}

// Each listed engine kind maps to its public counterpart; Other, and any value outside the listed
// cases, reach the final return of NavigationType::Other.
NavigationType navigationTypeOf(detail::PageNavigationType type) {
    switch (type) {
        case detail::PageNavigationType::LinkClicked:
            return NavigationType::LinkActivated;
        case detail::PageNavigationType::FormSubmitted:
            return NavigationType::FormSubmitted;
        case detail::PageNavigationType::BackForward:
            return NavigationType::BackForward;
        case detail::PageNavigationType::Reload:
            return NavigationType::Reload;
        case detail::PageNavigationType::FormResubmitted:
            return NavigationType::FormResubmitted;
        case detail::PageNavigationType::Other:
            break;
    }
    return NavigationType::Other;
}

}  // namespace

// The device's system version has its dots turned to underscores before it goes into the fixed
// template, e.g. "13.5" becomes "13_5".
std::string defaultUserAgent() {
    dev::DeviceProfile p = dev::DeviceProfile::current();
    std::string version = p.systemVersion;
    std::replace(version.begin(), version.end(), '.', '_');
    return "KXBrowser/5.0 (iPhone; CPU iPhone OS " + version +
           " like KXOS) KXWebView/605.1.15 (like a desktop browser) Mobile/15E148";
}

// A null configuration is replaced with a default one, so configuration_ is never null and the
// code below dereferences it without checks.
WebView::WebView(const ui::Rect& frame, std::shared_ptr<WebViewConfiguration> configuration)
    : ui::View(frame),
      configuration_(configuration ? std::move(configuration) : std::make_shared<WebViewConfiguration>()) {}

WebView::~WebView() = default;

// Creates the engine page on the first call, sized to the page area of the current bounds rounded
// to whole pixels (320.6 x 480.4 becomes 321 x 480). Later calls only refresh the message names.
// The user agent is pushed on every call, so a changed customUserAgent or application name takes
// effect at the next load or script run.
detail::EnginePage& WebView::page() {
    KX_DCHECK_MAIN_THREAD();
    if (!page_) {
        detail::EnginePage::Setup setup;
        const ui::Size page = detail::pageArea(bounds(), scrollView_.get()).size;
        setup.width = static_cast<int>(std::lround(page.width));
        setup.height = static_cast<int>(std::lround(page.height));
        if (configuration_->userContentController) {
            setup.messageNames = configuration_->userContentController->scriptMessageHandlerNames();
            // Each script passes its source, whether it runs at document start (any other
            // injection time gives false), and its main-frame-only flag.
            for (const UserScript& script : configuration_->userContentController->userScripts())
                setup.userScripts.push_back({script.source,
                                             script.injectionTime == UserScriptInjectionTime::AtDocumentStart,
                                             script.forMainFrameOnly});
        }
        setup.javaScriptEnabled = configuration_->preferences.javaScriptEnabled;
        setup.javaScriptCanOpenWindowsAutomatically =
            configuration_->preferences.javaScriptCanOpenWindowsAutomatically;
        setup.minimumFontSize = configuration_->preferences.minimumFontSize;
        setup.answerBytes = configuration_->maximumResponseLength;
        // The view is the page's client, so the engine's callbacks land in the PageClient
        // overrides below.
        page_ = std::make_unique<detail::EnginePage>(static_cast<detail::PageClient&>(*this), setup);
    } else if (configuration_->userContentController) {
        // Handlers added to the controller after the view was made reach later pages too.
        page_->setMessageNames(configuration_->userContentController->scriptMessageHandlerNames());
    }
    page_->setUserAgent(userAgent());
    return *page_;
}

// Keeps the engine page's size in step with the page area after each layout; before the page
// exists there is nothing to resize, and page() takes the size at creation.
void WebView::layoutSubviews() {
    ui::View::layoutSubviews();
    if (!page_) return;
    const ui::Size page = detail::pageArea(bounds(), scrollView_.get()).size;
    page_->resize(static_cast<int>(std::lround(page.width)), static_cast<int>(std::lround(page.height)));
}

// Created on first request, filling the bounds and resizing with the view, and added as a subview
// only that once.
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
    // An empty custom agent counts as unset and falls back to the default agent.
    if (customUserAgent && !customUserAgent->empty()) return *customUserAgent;
    std::string agent = defaultUserAgent();
    if (!configuration_->applicationNameForUserAgent.empty())
        agent += " " + configuration_->applicationNameForUserAgent;
    return agent;
}

bool WebView::canGoBack() const {
    return page_ && page_->canGoBack();
}
bool WebView::canGoForward() const {
    return page_ && page_->canGoForward();
}
double WebView::estimatedProgress() const {
    return page_ ? page_->progress() : 0;
}
std::optional<ns::URL> WebView::URL() const {
    // No URL until a page exists and reports a non-empty address.
    const std::string uri = page_ ? page_->uri() : "";
    if (uri.empty()) return std::nullopt;
    return ns::URL::URLWithString(uri);
}
std::string WebView::title() const {
    return page_ ? page_->title() : "";
}
std::string WebView::displayedText() const {
    // Reports the page's address, not its title.
    return page_ ? page_->uri() : "";
}

// The request and origin both come from the current URL; with no URL the request stays unset and
// the origin empty.
FrameInfo WebView::mainFrameInfo() const {
    FrameInfo info;
    std::optional<ns::URL> url = URL();
    if (url) info.request = ns::URLRequest(url);
    info.securityOrigin = originOf(url);
    return info;
}

// Takes the started navigation if there is one, else the pending one, and clears both slots before
// stopping the page, so later engine callbacks for the stopped load find them empty. The error
// names the navigation's own request URL when it has one, else the page's address; the delegate
// hears a failed navigation once committed, otherwise a failed provisional one.
void WebView::cancelCurrent(const std::string& why) {
    KX_DCHECK_MAIN_THREAD();
    std::shared_ptr<Navigation> navigation = current_ ? std::move(current_) : std::move(pending_);
    current_.reset();
    pending_.reset();
    const std::string uri = page_ ? page_->uri() : std::string();
    if (page_) page_->stop();
    if (!navigation) return;
    // Keeps the view alive while the delegate runs, even if the delegate drops it.
    auto self = shared_from_this();
    const bool asked = navigation->request && navigation->request->URL();
    const ns::Error cancelled =
        detail::pageLoadStopped(asked ? navigation->request->URL()->absoluteString() : uri, why);
    if (auto d = navigationDelegate.lock()) {
        if (committed_)
            d->webView_didFailNavigation_withError(*this, navigation, cancelled);
        else
            d->webView_didFailProvisionalNavigation_withError(*this, navigation, cancelled);
    }
}

// Every new navigation first cancels the one in flight, so the delegate hears that failure before
// the new navigation is returned; the new one waits in pending_ until the engine reports it
// started.
std::shared_ptr<Navigation> WebView::begin(std::optional<ns::URLRequest> request) {
    KX_DCHECK_MAIN_THREAD();
    cancelCurrent();
    pending_ = std::make_shared<Navigation>(std::move(request));
    committed_ = false;
    return pending_;
}

std::shared_ptr<Navigation> WebView::loadRequest(const ns::URLRequest& request) {
    // begin() runs before page() so the old navigation is cancelled before the new load is handed
    // to the engine.
    auto navigation = begin(request);
    page().load(request);
    return navigation;
}

std::shared_ptr<Navigation> WebView::loadHTMLString(const std::string& html,
                                                    const std::optional<ns::URL>& baseURL) {
    // Without a base URL the navigation's request shows about:blank while the engine gets an empty
    // base string.
    auto navigation = begin(ns::URLRequest(baseURL ? baseURL : ns::URL::URLWithString("about:blank")));
    page().loadHTML(html, baseURL ? baseURL->absoluteString() : std::string());
    return navigation;
}

std::shared_ptr<Navigation> WebView::reload() {
    // Without a current URL this returns null and leaves any navigation in flight untouched.
    if (!URL()) return nullptr;
    auto navigation = begin(ns::URLRequest(URL()));
    page().reload();
    return navigation;
}

std::shared_ptr<Navigation> WebView::goBack() {
    // Returns null without cancelling anything when there is no entry; history navigations start
    // without a request, which loadStep(Started) fills from the URL at that moment.
    if (!canGoBack()) return nullptr;
    auto navigation = begin(std::nullopt);
    page().goBack();
    return navigation;
}

std::shared_ptr<Navigation> WebView::goForward() {
    if (!canGoForward()) return nullptr;
    auto navigation = begin(std::nullopt);
    page().goForward();
    return navigation;
}

void WebView::stopLoading(const std::string& why) {
    cancelCurrent(why);
}

void WebView::evaluateJavaScript(
    const std::string& script,
    std::function<void(const ns::Value&, const std::optional<ns::Error>&)> completion) {
    // The completion is optional; a missing result reaches it as an empty ns::Value next to the
    // error.
    page().evaluate(script, [completion](std::optional<ns::Value> result, std::optional<ns::Error> error) {
        if (completion) completion(result.value_or(ns::Value()), error);
    });
}

// The source frame is the current main frame; the target frame is that frame carrying the new
// request, left empty for a request opening a new window. Without a navigation delegate every
// navigation is allowed. The weak pointer keeps a pending decision from prolonging the view's
// life.
void WebView::decideNavigation(const detail::NavigationRequest& request, std::function<void(bool)> decide) {
    FrameInfo frame = mainFrameInfo();
    NavigationAction action{request.request, navigationTypeOf(request.type), frame, std::nullopt};
    if (!request.newWindow) {
        action.targetFrame = frame;
        action.targetFrame->request = request.request;
    }
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
    // Only a top-level request that is neither a redirect nor a new window was begun through
    // pending_, so only its refusal clears that slot.
    const bool first = !request.redirect && !request.newWindow;
    auto answer = [weak, decide, first](NavigationActionPolicy policy) {
        const bool allow = policy == NavigationActionPolicy::Allow;
        if (auto view = weak.lock(); view && first && !allow) view->pending_.reset();  // it never happens
        // The engine's callback runs in every case, also after the view is gone.
        decide(allow);
    };
    if (auto d = navigationDelegate.lock())
        d->webView_decidePolicyForNavigationAction_decisionHandler(*this, action, answer);
    else
        answer(NavigationActionPolicy::Allow);
}

// Response decisions pass straight through: Allow gives true, anything else false, and a missing
// delegate allows.
void WebView::decideResponse(const std::shared_ptr<ns::URLResponse>& response, bool mainFrame,
                             bool canShowMIMEType, std::function<void(bool)> decide) {
    auto answer = [decide](NavigationResponsePolicy policy) {
        decide(policy == NavigationResponsePolicy::Allow);
    };
    if (auto d = navigationDelegate.lock())
        d->webView_decidePolicyForNavigationResponse_decisionHandler(
            *this, NavigationResponse{response, mainFrame, canShowMIMEType}, answer);
    else
        answer(NavigationResponsePolicy::Allow);
}

// Started promotes pending_ to current_, or makes a request-less navigation for a load not begun
// through this view, then fills a missing request from the page's URL. Redirected replaces the
// request with the new URL; Committed records committed_ for cancelCurrent's choice of callback.
// Every step but Started is ignored when no navigation is current.
void WebView::loadStep(detail::LoadStep step) {
    auto self = shared_from_this();
    auto d = navigationDelegate.lock();
    switch (step) {
        case detail::LoadStep::Started:
            current_ = pending_ ? std::move(pending_) : std::make_shared<Navigation>(std::nullopt);
            pending_.reset();
            committed_ = false;
            if (!current_->request) current_->request = ns::URLRequest(URL());
            if (d) d->webView_didStartProvisionalNavigation(*this, current_);
            return;
        case detail::LoadStep::Redirected:
            if (!current_) return;
            current_->request = ns::URLRequest(URL());
            if (d) d->webView_didReceiveServerRedirectForProvisionalNavigation(*this, current_);
            return;
        case detail::LoadStep::Committed:
            if (!current_) return;
            committed_ = true;
            if (d) d->webView_didCommitNavigation(*this, current_);
            return;
        case detail::LoadStep::Finished: {
            if (!current_) return;  // a load this view stopped
            // The slot is cleared before the delegate call, so a load the delegate starts from
            // didFinish does not cancel and report this finished one.
            auto navigation = std::move(current_);
            current_.reset();
            if (d) d->webView_didFinishNavigation(*this, navigation);
            return;
        }
    }
}

// The failing navigation is the current one if any. With none current, a web-content process
// termination makes a fresh navigation for the error's failing URL (empty when that entry is not a
// string) and leaves pending_ in place. Otherwise a pending navigation takes the failure unless it
// is a URL cancellation, which nobody hears. The engine's committed flag, not committed_, picks
// the delegate callback.
void WebView::loadFailed(const ns::Error& error, bool committed) {
    auto self = shared_from_this();
    std::shared_ptr<Navigation> navigation;
    const bool processEnded =
        error.domain == WKErrorDomain && error.code == WKErrorWebContentProcessTerminated;
    if (current_) {
        navigation = std::move(current_);
        current_.reset();
    } else if (processEnded) {
        // The page shown was lost with the engine's process; a load asked for meanwhile goes on.
        const ns::Value failing = error.userInfo[ns::URLErrorFailingURLStringErrorKey];
        navigation = std::make_shared<Navigation>(
            ns::URLRequest(ns::URL::URLWithString(failing.isString() ? failing.string() : std::string())));
    } else if (pending_ && !(error.domain == ns::URLErrorDomain && error.code == ns::URLErrorCancelled)) {
        // A navigation that failed before it started (no engine, a request it cannot send).
        navigation = std::move(pending_);
        pending_.reset();
    }
    if (!navigation) return;  // the end of a load this view stopped
    if (auto d = navigationDelegate.lock()) {
        if (committed)
            d->webView_didFailNavigation_withError(*this, navigation, error);
        else
            d->webView_didFailProvisionalNavigation_withError(*this, navigation, error);
    }
}

// Messages with no controller or no handler for their name are dropped; the handler gets the main
// frame's info and a shared reference to this view.
void WebView::scriptMessage(const std::string& name, const ns::Value& body) {
    auto controller = configuration_->userContentController;
    auto handler = controller ? controller->handlerForName(name) : nullptr;
    if (!handler) return;
    auto self = std::static_pointer_cast<WebView>(shared_from_this());
    handler->userContentController(*controller, ScriptMessage{name, body, mainFrameInfo(), self});
}

// Without a UI delegate the panel completes at once, so the page never waits on a missing
// delegate.
void WebView::alertPanel(const std::string& message, std::function<void()> done) {
    auto self = shared_from_this();
    if (auto d = UIDelegate.lock())
        d->webView_runJavaScriptAlertPanelWithMessage_initiatedByFrame_completionHandler(
            *this, message, mainFrameInfo(), done);
    else
        done();
}

void WebView::confirmPanel(const std::string& message, std::function<void(bool)> done) {
    auto self = shared_from_this();
    if (auto d = UIDelegate.lock())
        d->webView_runJavaScriptConfirmPanelWithMessage_initiatedByFrame_completionHandler(
            *this, message, mainFrameInfo(), done);
    else
        done(false);
}

// Without a UI delegate the prompt answers with no text rather than the default text.
void WebView::promptPanel(const std::string& prompt, const std::string& defaultText,
                          std::function<void(std::optional<std::string>)> done) {
    auto self = shared_from_this();
    if (auto d = UIDelegate.lock())
        d->webView_runJavaScriptTextInputPanelWithPrompt_defaultText_initiatedByFrame_completionHandler(
            *this, prompt, defaultText, mainFrameInfo(), done);
    else
        done(std::nullopt);
}

// Only the UI delegate hears that the page asked to close; the engine page itself is kept.
void WebView::pageClosed() {
    auto self = shared_from_this();
    if (auto d = UIDelegate.lock()) d->webViewDidClose(*this);
}

}  // namespace wk
