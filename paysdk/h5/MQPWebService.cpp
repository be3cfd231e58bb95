/*
 * Runs the H5 cashier as one navigation stack laid over the key window. Opening marks the web user
 * agent and builds a page. The page is then either pushed onto the current stack or passed to
 * present, which adds a clear mask, wraps the page in a new navigation controller, slides it up
 * and switches the status-bar style. Closing runs closeWithResult, then a slide down, then
 * onServiceClosed, which stops loads, undoes present and the agent mark through cleanAndRecovery,
 * and then informs the delegate. The host controls act on the top page.
 */
#include "paysdk/h5/MQPWebService.h"

#include "paysdk/gateway/ZorPaySettings.h"
#include "paysdk/h5/MQPWebVC.h"
#include "paysdk/support/MMPTools.h"
#include "platform/ui/Color.h"
#include "platform/ui/Window.h"
#include "platform/webkit/UIWebView.h"

MQPWebService::MQPWebService(std::string bundleName, std::string sdkVersion)
    : bundleName_(std::move(bundleName)), sdkVersion_(std::move(sdkVersion)) {}

std::shared_ptr<MQPWebService> MQPWebService::initWithBundleName(const std::string& bundleName,
                                                                 const std::string& sdkVersion) {
    // The constructor is private, so a service is always held by a shared_ptr. The open and close
    // paths need this, because they call shared_from_this.
    return std::shared_ptr<MQPWebService>(new MQPWebService(bundleName, sdkVersion));
}

MQPWebService::~MQPWebService() {
    cleanAndRecovery();
}

std::vector<std::string> MQPWebService::allowedHosts() const {
    std::vector<std::string> hosts;
    // Non-string and empty entries are skipped: the list ["a.com", 3, ""] yields ["a.com"]. If
    // nothing is left, the cashier host is used, and when that is empty as well the result is
    // empty.
    if (whiteHostList.isArray())
        for (const ns::Value& host : whiteHostList.array())
            if (host.isString() && !host.string().empty()) hosts.push_back(host.string());
    // The list is required: without one, only the provider's own cashier pages may load.
    if (hosts.empty()) {
        const std::string cashier = ZorPaySettings::cashierHost();
        if (!cashier.empty()) hosts.push_back(cashier);
    }
    return hosts;
}

void MQPWebService::openWithUrl(const std::string& url, const std::optional<std::string>& method,
                                const std::optional<std::string>& title, bool h5mode) {
    // A missing method or title becomes an empty string. The page then keeps the request's default
    // method and starts with an empty title. The bool mode maps to 1 or 0.
    openWithUrl_method_title_h5mode(url, method.value_or(""), title.value_or(""), h5mode ? 1 : 0);
}

bool MQPWebService::openWithUrl_h5mode(const std::string& url, long h5mode) {
    return openWithUrl_method_title_h5mode(url, "", "", h5mode);
}

bool MQPWebService::openWithUrl_method_title_h5mode(const std::string& url, const std::string& method,
                                                    const std::string& title, long h5mode) {
    // The mark is added before the page builds its web view. When the page refuses the URL, the
    // mark is taken off again straight away.
    changeSDKUA();
    auto page = MQPWebVC::initWithWebService(shared_from_this());
    if (!page->openWithUrl(url, method, title, h5mode)) {
        resumeSDKUA();
        return false;
    }
    // When a stack is already up, the new page is pushed onto it, and the mask and saved
    // status-bar state from the first present stay as they are.
    if (naviVC_) {
        naviVC_->pushViewController(page, true);
        return true;
    }
    present(page, h5mode);
    return true;
}

void MQPWebService::present(const std::shared_ptr<MQPWebVC>& page, long h5mode) {
    const auto keyWindow = MMPTools::keyWindow();
    // The mask is created once per service and reused. It is added to the key window only when it
    // is not already in a view hierarchy.
    if (!maskView_) {
        maskView_ = std::make_shared<ui::View>(page->view()->frame());
        maskView_->setBackgroundColor(ui::Color::clearColor());
    }
    if (!maskView_->superview() && keyWindow) keyWindow->addSubview(maskView_);

    // Each present replaces naviVC_ with a new controller rooted at the page.
    naviVC_ = ui::NavigationController::withRootViewController(page);
    // The bar's background is a 1×1 image of almost opaque white.
    naviVC_->navigationBar()->backgroundImage =
        MMPTools::imageWithColor(ui::Color::colorWithWhite(1.0, 0.96), ui::Size{1, 1});

    if (keyWindow) {
        const ui::Rect window = keyWindow->frame();
        const auto stack = naviVC_->view();
        // The stack starts one window height down, fully off screen, and animates to the window
        // frame. For a 375×812 window it starts at y 812.
        stack->setFrame(ui::Rect{0, window.height(), window.width(), window.height()});
        keyWindow->addSubview(stack);
        ui::View::animateWithDuration(kSlideDuration, [stack, window] { stack->setFrame(window); });
    }

    auto& application = ui::Application::sharedApplication();
    // The style is saved only while the bar is visible. cleanAndRecovery restores it only in that
    // same case.
    statusBarHidden_ = application.isStatusBarHidden();
    if (!statusBarHidden_) {
        statusBarStyle_ = application.statusBarStyle();
        application.setStatusBarStyle(ui::StatusBarStyle::Default);
    }
    if (h5mode == 1) naviVC_->setNavigationBarHidden(true);
}

void MQPWebService::closeWithResult(const ns::Value& result) {
    // One close per cashier: a page may ask again while the stack slides out, or after it is gone.
    if (closing_ || !naviVC_) return;
    // closing_ stays set until onServiceClosed runs, so any request made during the slide is
    // dropped by the check above.
    closing_ = true;
    const auto stack = naviVC_->view();
    const ui::Rect frame = stack->frame();
    ui::View::animateWithDuration(
        kSlideDuration,
        [stack, frame] {
            // The stack slides down by its own height and keeps its x position and width.
            stack->setFrame(ui::Rect{frame.origin.x, frame.height(), frame.width(), frame.height()});
        },
        [self = shared_from_this(), result](bool) { self->onServiceClosed(result); });
}

void MQPWebService::onServiceBack() {
    // With no stack, or only the root page on it, back means closing with an empty value.
    if (!naviVC_ || naviVC_->viewControllers().size() < 2) {
        closeWithResult(ns::Value());
        return;
    }
    naviVC_->popViewControllerAnimated(true);
}

void MQPWebService::onServiceClosed(const ns::Value& result) {
    // A page still loading stops with the cashier rather than loading on unseen, and quietly: the
    // player closed it, so no page failed. (A service released without a close leaves its pages'
    // loads to end on their own.)
    if (naviVC_)
        for (const auto& controller : naviVC_->viewControllers())
            if (auto page = std::dynamic_pointer_cast<MQPWebVC>(controller); page && page->webView())
                page->webView()->stopLoading();
    cleanAndRecovery();
    // closing_ is cleared after cleanAndRecovery has dropped naviVC_ but before the delegate is
    // called. This lets the delegate open a new cashier from its own callback.
    closing_ = false;
    if (auto d = delegate.lock()) d->webService_closeWithParams(*this, result);
}

std::shared_ptr<MQPWebVC> MQPWebService::currentWebVC() const {
    if (!naviVC_) return nullptr;
    // Returns null when no stack is up or the top controller is not an MQPWebVC.
    return std::dynamic_pointer_cast<MQPWebVC>(naviVC_->topViewController());
}

void MQPWebService::back() {
    if (auto page = currentWebVC())
        page->back();
    else
        onServiceBack();
}

void MQPWebService::refresh() {
    if (auto page = currentWebVC()) page->refresh();
}

void MQPWebService::setTitle(const std::string& title) {
    if (auto page = currentWebVC()) page->setTitle(title);
}

void MQPWebService::setToolbarHidden(bool hidden) {
    auto page = currentWebVC();
    if (!page) return;
    if (hidden)
        page->hideToolbar();
    else
        page->showToolbar();
}

void MQPWebService::setBackButtonHidden(bool hidden) {
    if (auto page = currentWebVC()) page->showBackButton(!hidden);
}

void MQPWebService::setRefreshButtonHidden(bool hidden) {
    if (auto page = currentWebVC()) page->showRefreshButton(!hidden);
}

std::string MQPWebService::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    auto page = currentWebVC();
    std::shared_ptr<ui::WebView> webView = page ? page->webView() : nullptr;
    // With no page up, the script runs in a fresh web view with nothing loaded.
    if (!webView) webView = std::make_shared<ui::WebView>();
    return webView->stringByEvaluatingJavaScriptFromString(script);
}

void MQPWebService::cleanAndRecovery() {
    // This must come before naviVC_ is reset, because it checks naviVC_. It means a second call
    // does not touch the status bar again.
    if (!statusBarHidden_ && naviVC_) ui::Application::sharedApplication().setStatusBarStyle(statusBarStyle_);
    if (naviVC_) {
        // viewIfLoaded means a view that was never loaded is not created only to be removed.
        if (auto stack = naviVC_->viewIfLoaded()) stack->removeFromSuperview();
        naviVC_.reset();
    }
    if (maskView_) {
        maskView_->removeFromSuperview();
        maskView_.reset();
    }
    // The agent is restored last. This happens on every close and also from the destructor.
    resumeSDKUA();
}
