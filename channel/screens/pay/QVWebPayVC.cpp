/*
 * Shows a pay page in a web view and tells the owner once when the player leaves it. Loading the
 * view registers for the application becoming active, adds the web view and loads the request
 * payRequest builds. Coming back to the application and the back item both reach cancelBtnClick,
 * which lets only the first call through, removes the observer and runs webViewCallBack. The
 * observer is removed at most once, there or in the destructor.
 */
#include "channel/screens/pay/QVWebPayVC.h"

#include "channel/net/QVApiPath.h"
#include "platform/foundation/Log.h"
#include "platform/text/PercentEncoding.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"

QVWebPayVC::~QVWebPayVC() {
    stopObserving();
    ns::Log("web销毁了");
}

// Made on first use, sized to the view's bounds at that moment, with the page as its delegate.
std::shared_ptr<ui::WebView> QVWebPayVC::webView() {
    if (!webView_) {
        webView_ = std::make_shared<ui::WebView>(view()->bounds());
        webView_->setBackgroundColor(ui::Color::whiteColor());
        webView_->delegate = std::dynamic_pointer_cast<QVWebPayVC>(shared_from_this());
    }
    return webView_;
}

std::shared_ptr<ui::ActivityIndicatorView> QVWebPayVC::avi() {
    if (!avi_) {
        const ui::Size screen = ui::Screen::mainScreen().bounds().size;
        avi_ = std::make_shared<ui::ActivityIndicatorView>();
        // A 100-point square whose centre is 30 points above the screen's; on 375 by 812 its
        // origin is 137.5, 326.
        avi_->setFrame({{screen.width / 2 - 50, screen.height / 2 - 80}, {100, 100}});
        avi_->color = ui::Color::redColor();
    }
    return avi_;
}

void QVWebPayVC::viewDidLoad() {
    QVBaseVC::viewDidLoad();
    // Coming back from the wallet or WeChat ends the page.
    std::weak_ptr<QVWebPayVC> weak = std::dynamic_pointer_cast<QVWebPayVC>(shared_from_this());
    // The block holds the page weakly, so the registration does not keep the page alive.
    activeObserver_ = ns::NotificationCenter::defaultCenter().addObserverForName(
        ui::ApplicationDidBecomeActiveNotification, {}, [weak](const ns::Notification&) {
            if (auto self = weak.lock()) self->cancelBtnClick();
        });
    observing_ = true;
    view()->setBackgroundColor(ui::Color::whiteColor());
    view()->addSubview(webView());
    loadUrl();
}

std::optional<ns::URLRequest> QVWebPayVC::payRequest() const {
    if (!isGFWXH5) {
        auto address = ns::URL::URLWithString(url);
        if (!address) return std::nullopt;
        return ns::URLRequest(*address);
    }
    auto escaped = ns::str::addingPercentEscapes(url, ns::StringEncoding::UTF8);
    auto address = escaped ? ns::URL::URLWithString(*escaped) : std::nullopt;
    if (!address) return std::nullopt;
    // The WeChat page gets a 60-second time-out and a Referer header; it yields no request if the
    // address cannot be escaped or parsed.
    ns::URLRequest request(*address, ns::URLRequestCachePolicy::UseProtocolCachePolicy, 60);
    request.setHTTPMethod("GET");
    request.setValue(std::string(QVApi(QVApiWxRefererScheme)), "Referer");
    return request;
}

void QVWebPayVC::loadUrl() {
    view()->addSubview(avi());
    avi()->startAnimating();
    if (auto request = payRequest()) {
        webView()->loadRequest(*request);
    } else {
        ns::Log("加载失败");  // an address that is no URL: the player leaves with the back item
        avi()->stopAnimating();
    }
}

void QVWebPayVC::cancelBtnClick() {
    // The back item and coming back to the application can both arrive; left_ lets only the first
    // call through.
    if (left_) return;
    left_ = true;
    stopObserving();
    if (webViewCallBack) webViewCallBack(*this);
}

// The back item does not pop the page itself; webViewCallBack decides, and QVSuPtbVC's callback
// pops it.
void QVWebPayVC::popAction() {
    cancelBtnClick();
}

void QVWebPayVC::stopObserving() {
    if (!observing_) return;
    observing_ = false;
    ns::NotificationCenter::defaultCenter().removeObserver(activeObserver_);
}

// Every navigation inside the page is allowed.
bool QVWebPayVC::webView_shouldStartLoadWithRequest_navigationType(ui::WebView&, const ns::URLRequest&,
                                                                   ui::WebViewNavigationType) {
    return true;
}

void QVWebPayVC::webViewDidStartLoad(ui::WebView&) {
    ns::Log("开始加载");
}

void QVWebPayVC::webViewDidFinishLoad(ui::WebView&) {
    avi()->stopAnimating();
}

void QVWebPayVC::webView_didFailLoadWithError(ui::WebView&, const ns::Error&) {
    ns::Log("加载失败");
}
