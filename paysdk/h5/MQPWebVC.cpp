// The cashier page's open, load life cycle, back and refresh, and the bridge script.
#include "paysdk/h5/MQPWebVC.h"

#include <fstream>
#include <sstream>

#include "paysdk/h5/MQPWebService.h"
#include "paysdk/support/MMPTools.h"
#include "platform/runloop/RunLoop.h"
#include "platform/storage/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/Color.h"
#include "platform/ui/NavigationController.h"

// The first successful read is cached in a function-local static and returned from then on,
// whatever bundle name is passed later. Failures are not cached, so a later call tries again.
std::optional<std::string> ZorPayLoadBridgeScript(const std::string& bundleName) {
    static std::optional<std::string> cached;
    if (cached) return cached;
    const auto bundle = ns::Bundle::main();
    const auto path = bundle ? bundle->pathForResource("bridge", "js", bundleName) : std::nullopt;
    if (!path) return std::nullopt;
    // The whole file is read in binary mode, so its bytes are kept as they are.
    std::ifstream file(*path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    cached = text.str();
    return cached;
}

std::shared_ptr<MQPWebVC> MQPWebVC::initWithWebService(const std::shared_ptr<MQPWebService>& service) {
    std::shared_ptr<MQPWebVC> page(new MQPWebVC);
    page->service = service;
    // The observer is registered here and removed in the destructor.
    ns::NotificationCenter::defaultCenter().addObserver(
        page, &MQPWebVC::statusBarFrameOrOrientationChanged,
        ui::ApplicationDidChangeStatusBarOrientationNotification);
    return page;
}

MQPWebVC::~MQPWebVC() {
    ns::NotificationCenter::defaultCenter().removeObserver(this);
    // The delegates are detached and the load is stopped, so no web or scroll callback reaches
    // this page while it is being destroyed.
    if (webView_) {
        webView_->delegate.reset();
        webView_->scrollView()->setDelegate({});
        webView_->stopLoading();
    }
}

std::string MQPWebVC::bundleName() const {
    auto owner = service.lock();
    return owner ? owner->bundleName() : std::string();
}

bool MQPWebVC::openWithUrl(const std::string& url, const std::string& method, const std::string& title,
                           long) {
    // The chrome is built before the web view, including for an empty title; that label is filled
    // from document.title after the load.
    setupNaviBar4VC(*this, "back", title, "refresh");
    view()->setBackgroundColor(ui::Color::whiteColor());

    // The web view is built and added even for an empty URL. The false return then makes the
    // service drop the page and take the agent mark off.
    webView_ = std::make_shared<ui::WebView>(webViewFrameAtOpen());
    webView_->delegate = self();
    webView_->scrollView()->setDelegate(self());
    webView_->setBackgroundColor(ui::Color::whiteColor());
    webView_->setOpaque(false);
    webView_->setMaximumResponseLength(kPageAnswerBytes);
    view()->addSubview(webView_);

    if (url.empty()) return false;
    ns::URLRequest request(ns::URL::URLWithString(url));
    // The deadline and method are set on the request itself, so refresh reuses them with the saved
    // copy.
    request.setResourceTimeoutInterval(kPageDeadlineSeconds);
    if (!method.empty()) request.setHTTPMethod(method);
    // The request is kept so that refresh can load it again when the web view has no current URL.
    urlReqest_ = request;
    webView_->loadRequest(request);
    return true;
}

void MQPWebVC::webViewDidStartLoad(ui::WebView&) {
    auto navigation = navigationController();
    // A page outside a navigation controller counts as having a hidden bar, and it uses the
    // toolbar.
    const bool barHidden = !navigation || navigation->isNavigationBarHidden();
    if (barHidden) showToolbar();
    // The progress bar is created on the first load only. It goes into the visible navigation bar,
    // or otherwise into the toolbar. Later loads reuse it and only move it.
    if (!progress_) {
        progress_ = MQPWebProgress::create();
        if (!barHidden)
            navigation->navigationBar()->addSubview(progress_);
        else if (toolbar_)
            toolbar_->addSubview(progress_);
    }
    // The bar sits just below the navigation bar, or at the top of the toolbar. It is 2 points
    // tall and as wide as the screen.
    const double y = barHidden ? 0 : navigation->navigationBar()->frame().height();
    progress_->setFrame(ui::Rect{0, y, MMPTools::screenRect().width(), 2});
    progress_->startProgress();
    showRefreshButton(false);
}

void MQPWebVC::webViewDidFinishLoad(ui::WebView& webView) {
    auto title = std::dynamic_pointer_cast<ui::Label>(navigationItem().titleView);
    // The page's own title is used only when no title was given at open.
    if (title && title->text().empty())
        setTitle(webView.stringByEvaluatingJavaScriptFromString("document.title"));
    if (progress_) progress_->stopProgress();
    showRefreshButton(true);
    auto navigation = navigationController();
    // The toolbar shown for the load is hidden again once the load ends, but only while the
    // navigation bar is hidden.
    if (!navigation || navigation->isNavigationBarHidden()) hideToolbar();
    auto owner = service.lock();
    // When the service is gone or the bridge is turned off, no script runs.
    if (!owner || !owner->shouldLoadJSBridge) return;
    loadJSBridge();
    // The script's text answer is converted to a bool by ns::Value before the listener is called.
    if (ns::Value(webView.stringByEvaluatingJavaScriptFromString(
                      "window.ZorareJSBridge.hasListener('h5PageFinished');"))
            .boolValue())
        webView.stringByEvaluatingJavaScriptFromString(
            "window.ZorareJSBridge.callListener('h5PageFinished');");
}

void MQPWebVC::webView_didFailLoadWithError(ui::WebView&, const ns::Error& error) {
    if (progress_) progress_->stopProgress();
    showRefreshButton(true);
    const ns::Value failing = error.userInfo[ns::URLErrorFailingURLStringErrorKey];
    // The error code and failing URL are reported first, and then onH5PayWithError decides whether
    // the page ends.
    onWebErr("webloaderr(loadFail(" + std::to_string(error.code) + "))",
             failing.isString() ? failing.string() : std::string());
    onH5PayWithError(error);
}

void MQPWebVC::loadJSBridge() {
    if (!webView_) return;
    // When the script cannot be read, nothing is injected.
    if (auto script = ZorPayLoadBridgeScript(bundleName()))
        webView_->stringByEvaluatingJavaScriptFromString(*script);
}

void MQPWebVC::back() {
    // The web history is used first. Only at its start does back go to the service, which pops or
    // closes.
    if (webView_ && webView_->canGoBack()) {
        webView_->goBack();
        return;
    }
    if (auto owner = service.lock()) owner->onServiceBack();
}

void MQPWebVC::refresh() {
    if (!webView_) return;
    const auto current = webView_->request();
    // The page reloads when the web view has a non-empty current URL. Otherwise it loads the
    // request saved at open, and without one it does nothing.
    if (current && current->URL() && !current->URL()->absoluteString().empty())
        webView_->reload();
    else if (urlReqest_)
        webView_->loadRequest(*urlReqest_);
}

void MQPWebVC::setTitle(const std::string& title) {
    // An empty title is ignored, so a page with an empty document.title keeps the title given at
    // open.
    if (title.empty()) return;
    auto label = std::dynamic_pointer_cast<ui::Label>(navigationItem().titleView);
    if (!label) return;
    label->setText(title);
    label->sizeToFit();
    // The bar centres its title view when it lays out: one that grew from an empty title (the page's
    // own, read after its load) would otherwise hang from the bar's middle.
    if (auto bar = label->superview()) bar->setNeedsLayout();
}

void MQPWebVC::showBackButton(bool show) {
    // The item's custom view is hidden rather than the item being removed, so it can be shown
    // again.
    if (auto item = navigationItem().leftBarButtonItem(); item && item->customView)
        item->customView->setHidden(!show);
}

void MQPWebVC::showRefreshButton(bool show) {
    if (auto item = navigationItem().rightBarButtonItem(); item && item->customView)
        item->customView->setHidden(!show);
}

void MQPWebVC::doClickNaviLeftAction(ui::Button&) {
    // A tap during a fling waits for the fling to stop.
    if (isScrolling_) {
        // The tap is remembered and run when deceleration ends. Several taps during one fling lead
        // to a single run.
        isEnding_ = true;
        return;
    }
    runBackTap();
}

void MQPWebVC::runBackTap() {
    auto owner = service.lock();
    // Without the service, the bridge or a web view, this is a plain back.
    if (!owner || !owner->shouldLoadJSBridge || !webView_) {
        back();
        return;
    }
    // When the page has registered an h5BackAction listener, that listener replaces the native
    // back entirely.
    if (ns::Value(webView_->stringByEvaluatingJavaScriptFromString(
                      "window.ZorareJSBridge.hasListener('h5BackAction');"))
            .boolValue()) {
        webView_->stringByEvaluatingJavaScriptFromString(
            "window.ZorareJSBridge.callListener('h5BackAction');");
        return;
    }
    // Otherwise a page function may answer "true" to claim the back action. Any other answer,
    // including an empty one when the function is missing, falls through to back.
    if (webView_->stringByEvaluatingJavaScriptFromString("zorarejsbridgeH5BackAction();") != "true") back();
}

void MQPWebVC::doClickNaviRightAction(ui::Button&) {
    refresh();
}

void MQPWebVC::scrollViewWillBeginDecelerating(ui::ScrollView&) {
    isScrolling_ = true;
}

void MQPWebVC::scrollViewDidEndDecelerating(ui::ScrollView&) {
    isScrolling_ = false;
    if (!isEnding_) return;
    // The flag is cleared before the pending back runs, so the back runs only once.
    isEnding_ = false;
    runBackTap();
}
