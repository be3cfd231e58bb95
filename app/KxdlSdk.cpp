/*
 * Builds the game screen once: the web view at the bottom, the keep-out overlay with its spinner
 * inside the web view, and the splash above both in the container, each also handed to the
 * JavaScript bridge. After the facade receives the bridge, a network check runs at once and then
 * on a repeating main-loop timer until the game host is reachable. A URL connection then fetches
 * the start address only to learn its redirects, each loaded in the web view, and is cancelled at
 * its response head. The page's alert and confirm panels become native alerts on the stored
 * controller.
 */
#include "app/KxdlSdk.h"

#include "app/KxReachability.h"
#include "app/SdkInterface.h"
#include "app/ShellConfig.h"
#include "platform/base/NoDestructor.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Image.h"

// Made with new because the constructor is private, where make_shared could not reach it; holding
// it in a shared_ptr lets shared_from_this work in initKx, the timer and the delegates.
std::shared_ptr<KxdlSdk> KxdlSdk::getKxdlSdk() {
    // Lives until the process ends, with the screen it built.
    static const kx::NoDestructor<std::shared_ptr<KxdlSdk>> instance(new KxdlSdk());
    return *instance;
}

void KxdlSdk::initKx(const std::shared_ptr<ui::View>& containerView,
                     const std::shared_ptr<ui::ViewController>& controller) {
    view = containerView;
    uivc = controller;
    jsInterface = std::make_shared<JsInterface>();
    const ui::Rect frame = containerView->bounds();

    // The web view is built with what jsInterface->intiJs() returns, so the bridge must exist
    // before it.
    wkWebView = std::make_shared<wk::WebView>(frame, jsInterface->intiJs());
    wkWebView->setOpaque(false);
    wkWebView->setBackgroundColor(ui::Color::blackColor());
    // The UI delegate is the instance itself through shared_from_this, so initKx must be called on
    // the object from getKxdlSdk.
    wkWebView->UIDelegate = std::static_pointer_cast<wk::UIDelegate>(shared_from_this());
    containerView->addSubview(wkWebView);
    jsInterface->wkWebView = wkWebView;

    splash = std::make_shared<ui::ImageView>(frame);
    splash->setImage(ui::Image::imageNamed("load_bg"));
    splash->contentMode = ui::ContentMode::ScaleAspectFill;
    splash->setClipsToBounds(true);
    containerView->addSubview(splash);
    jsInterface->splash = splash;

    // Over the page but under the splash.
    keepout = std::make_shared<ui::Button>(frame);
    keepout->setBackgroundColor(ui::Color::colorWithRed(0, 0, 0, 0.5));
    wkWebView->addSubview(keepout);
    jsInterface->keepout = keepout;

    indicator = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    // The centre is given in the overlay's own coordinates, whose origin is zero, so half the
    // width and height is the overlay's middle.
    indicator->setCenter({frame.size.width / 2, frame.size.height / 2});
    keepout->addSubview(indicator);
    jsInterface->indicator = indicator;

    // The overlay starts hidden with the spinner stopped; only the navigation callbacks show it.
    hideKeepout(true);

    // The bridge reaches the facade before initKxSdk, and the network wait starts last, once the
    // views exist for the web view to load into.
    SdkInterface::setJsInterface(jsInterface);
    SdkInterface::initKxSdk(controller);
    checkNetToGame();
}

void KxdlSdk::checkNetToGame() {
    delayCheckNet();
}

// Example: with no network at launch the timer is made once and fires every second. Each firing
// re-enters here, sees the timer and returns. Once the host is reachable, the game is requested
// and the timer is invalidated and cleared, so the request is made only once.
void KxdlSdk::delayCheckNet() {
    if (checkNet()) {
        requestGameUrl();
        if (timer) {
            timer->invalidate();
            timer.reset();
        }
        return;
    }
    if (timer) return;  // the next firing checks again
    timer = ns::Timer::timerWithTimeInterval(kNetworkRetrySeconds, shared_from_this(),
                                             &KxdlSdk::delayCheckNet, {}, true);
    // Added in the common modes so it also fires while the run loop is in other common modes.
    ns::RunLoop::mainLoop().addTimer(timer, ns::RunLoopCommonModes);
}

bool KxdlSdk::checkNet() {
    // The game server's host is what must be reachable.
    const std::optional<ns::URL> start = ns::URL::URLWithString(ShellConfig::gameStartURL());
    // A new reachability object is made for each check; a start address with no host passes an
    // empty name, and a null object counts as not reachable.
    std::shared_ptr<KxReachability> reachability =
        KxReachability::reachabilityWithHostName(start ? start->host() : std::string());
    const int status =
        reachability ? reachability->currentReachabilityStatus() : KxReachability::NotReachable;
    // mNetState has its own numbering: WWAN (status 2) becomes 1, WiFi (status 1) becomes 2, and
    // anything else 0.
    mNetState = status == KxReachability::ReachableViaWWAN   ? 1
                : status == KxReachability::ReachableViaWiFi ? 2
                                                             : 0;
    return status == KxReachability::ReachableViaWiFi || status == KxReachability::ReachableViaWWAN;
}

void KxdlSdk::requestGameUrl() {
    // canInitSdk runs before the page is requested, on the first check that finds the host
    // reachable.
    SdkInterface::canInitSdk();
    ns::URLRequest request(ns::URL::URLWithString(ShellConfig::gameStartURL()));
    request.setResourceTimeoutInterval(kGamePageDeadlineSeconds);
    // The singleton is the connection's delegate; the returned connection is not kept.
    ns::URLConnection::connectionWithRequest(request, shared_from_this());
}

std::optional<ns::URLRequest> KxdlSdk::connection_willSendRequest_redirectResponse(
    const std::shared_ptr<ns::URLConnection>&, const ns::URLRequest& request,
    const std::shared_ptr<ns::URLResponse>&) {
    // The web view loads the start address and then each address the server sends it on to; the
    // connection's own data is not used.
    if (wkWebView && request.URL()) {
        // A new request for the web view carries only the URL and the overall deadline, not the
        // other fields of the connection's request.
        ns::URLRequest page(request.URL());
        page.setResourceTimeoutInterval(kGamePageDeadlineSeconds);
        wkWebView->loadRequest(page);
    }
    // Returning the request unchanged lets the connection follow the redirect, which calls this
    // again for the next address.
    return request;
}

void KxdlSdk::connection_didReceiveResponse(const std::shared_ptr<ns::URLConnection>& connection,
                                            const std::shared_ptr<ns::URLResponse>&) {
    // Read on, the connection would fetch a game page of hundreds of MB a second time, for nothing.
    connection->cancel();
}

// Hiding stops the spinner and showing starts it, so it turns only while the overlay is visible;
// missing views are skipped.
void KxdlSdk::hideKeepout(bool hidden) {
    if (keepout) keepout->setHidden(hidden);
    if (!indicator) return;
    if (hidden) {
        indicator->stopAnimating();
    } else {
        indicator->startAnimating();
    }
}

void KxdlSdk::webView_didStartProvisionalNavigation(wk::WebView&, const std::shared_ptr<wk::Navigation>&) {
    hideKeepout(false);
}

void KxdlSdk::webView_didCommitNavigation(wk::WebView&, const std::shared_ptr<wk::Navigation>&) {
    hideKeepout(true);
}

void KxdlSdk::webView_didFinishNavigation(wk::WebView&, const std::shared_ptr<wk::Navigation>&) {
    hideKeepout(true);
}

void KxdlSdk::webView_didFailProvisionalNavigation_withError(wk::WebView&,
                                                             const std::shared_ptr<wk::Navigation>&,
                                                             const ns::Error&) {
    // A failed load hides the overlay just as a finished one does, so it does not stay up after an
    // error.
    hideKeepout(true);
}

void KxdlSdk::webView_runJavaScriptAlertPanelWithMessage_initiatedByFrame_completionHandler(
    wk::WebView&, const std::string& message, const wk::FrameInfo&, std::function<void()> completionHandler) {
    auto alert =
        ui::AlertController::alertControllerWithTitle("提示", message, ui::AlertControllerStyle::Alert);
    alert->addAction(ui::AlertAction::actionWithTitle("知道了", ui::AlertActionStyle::Default));
    // Without a controller the completion runs at once, so the page's alert call is not left
    // waiting; the alert built above is then unused.
    if (!uivc) {
        completionHandler();
        return;
    }
    uivc->presentViewController(alert, true, [completionHandler] { completionHandler(); });
}

void KxdlSdk::webView_runJavaScriptConfirmPanelWithMessage_initiatedByFrame_completionHandler(
    wk::WebView&, const std::string& message, const wk::FrameInfo&,
    std::function<void(bool)> completionHandler) {
    // With no controller to show the panel, the confirm answers false.
    if (!uivc) {
        completionHandler(false);
        return;
    }
    auto alert =
        ui::AlertController::alertControllerWithTitle("提示", message, ui::AlertControllerStyle::Alert);
    alert->addAction(ui::AlertAction::actionWithTitle(
        "取消", ui::AlertActionStyle::Default,
        [completionHandler](ui::AlertAction&) { completionHandler(false); }));
    alert->addAction(
        ui::AlertAction::actionWithTitle("确定", ui::AlertActionStyle::Default,
                                         [completionHandler](ui::AlertAction&) { completionHandler(true); }));
    uivc->presentViewController(alert, true);
}

void KxdlSdk::showAlert(const std::string& message, std::function<void()> sure) {
    showAlert(message, std::move(sure), {});
}

void KxdlSdk::showAlert(const std::string& message, std::function<void()> sure,
                        std::function<void()> cancel) {
    // With no controller nothing is shown and neither action ever runs; with neither action given,
    // the alert has no button.
    if (!uivc) return;
    auto alert =
        ui::AlertController::alertControllerWithTitle(std::nullopt, message, ui::AlertControllerStyle::Alert);
    if (cancel)
        alert->addAction(ui::AlertAction::actionWithTitle("取消", ui::AlertActionStyle::Default,
                                                          [cancel](ui::AlertAction&) { cancel(); }));
    if (sure)
        alert->addAction(ui::AlertAction::actionWithTitle("确定", ui::AlertActionStyle::Default,
                                                          [sure](ui::AlertAction&) { sure(); }));
    uivc->presentViewController(alert, true);
}

void KxdlSdk::showNetLowTips() {
    // The empty sure action gives the alert its single "确定" button, which only dismisses it.
    showAlert("网络不佳，请重启游戏。", [] {});
}
