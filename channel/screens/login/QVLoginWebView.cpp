/*
 * Builds the web panel in code and registers that builder under the nib name "QVLoginWebView", so
 * viewFromXib loads it like any other nib. setUrl loads the address into the embedded web view.
 * While a page loads, this panel acts as the web view's delegate and passes each navigation
 * through QVWebLinkPolicy. The link button sends the same stored address to the system, but only
 * if it passes the URL check and the policy. goBack simply removes the panel from whatever it was
 * laid over.
 */
#include "channel/screens/login/QVLoginWebView.h"

#include "channel/screens/base/QVWebLinkPolicy.h"
#include "channel/screens/login/QVPanelParts.h"
#include "channel/util/NSString_URLEncode.h"
#include "channel/util/UIImage_QVColor.h"
#include "platform/foundation/Log.h"
#include "platform/network/URLRequest.h"
#include "platform/ui/Application.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"

namespace {

constexpr double kBarHeight = 44;

// Lays out a 315 by 420 card: a back button at the top left, the title, the hidden browser link at
// the right, and the page filling the area under a 44-point bar.
std::vector<std::shared_ptr<ui::View>> buildWebView(const std::shared_ptr<ui::Responder>&) {
    const ui::Rect frame{{0, 0}, {315, 420}};
    auto view = std::make_shared<QVLoginWebView>(frame);
    QVPanelParts::dressPanel(*view);
    // The link button's closure holds only a weak pointer. A strong capture would make the panel
    // own itself through its own subview.
    std::weak_ptr<QVLoginWebView> weak = view;

    auto back = std::make_shared<ui::Button>(ui::Rect{{10, 10}, {25, 25}});
    back->setImage(UIImage_QVColor::sdkImageNamed("QV_nav_back.png"), ui::ControlStateNormal);
    back->addTarget(view, &QVLoginWebView::goBack, ui::ControlEventTouchUpInside);
    view->addSubview(back);

    view->titleL = QVPanelParts::titleLabel("", frame.width());
    // The title starts at x 45 and is 225 points wide (315 minus 90), which clears the back button
    // on its left.
    view->titleL->setFrame({{45, 8}, {frame.width() - 90, 28}});
    // Owners lay the panel over cards of other sizes: the title and the page follow its size, the
    // browser link stays at the right.
    view->titleL->autoresizingMask = ui::ViewAutoresizingFlexibleWidth;
    view->addSubview(view->titleL);

    // Sits at x 235 to 305 on a 315-wide card and stays hidden until setIsShowMore(true).
    view->moreBtn = QVPanelParts::linkButton("浏览器打开", {frame.width() - 80, 10, 70, 25}, [weak] {
        if (auto v = weak.lock()) v->doMoreBtnClick();
    });
    view->moreBtn->setHidden(true);
    view->moreBtn->autoresizingMask = ui::ViewAutoresizingFlexibleLeftMargin;
    view->addSubview(view->moreBtn);

    // On the 315 by 420 card the page is 315 by 376, starting just below the bar.
    view->webView = std::make_shared<ui::WebView>(
        ui::Rect{{0, kBarHeight}, {frame.width(), frame.height() - kBarHeight}});
    view->webView->delegate = view;
    view->webView->autoresizingMask = ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight;
    view->addSubview(view->webView);
    // The builder creates the view in code, so it calls awakeFromNib itself; that makes the web
    // view non-opaque.
    view->awakeFromNib();
    return {view};
}

KX_REGISTER_NIB("QVLoginWebView", buildWebView);

}  // namespace

// Returns null if the nib cannot be found or its first view is not a QVLoginWebView.
std::shared_ptr<QVLoginWebView> QVLoginWebView::viewFromXib() {
    return QVPanelParts::loadNib<QVLoginWebView>("QVLoginWebView");
}

void QVLoginWebView::awakeFromNib() {
    webView->setOpaque(false);
}

void QVLoginWebView::setName(const std::string& name) {
    name_ = name;
    titleL->setText(name);
}

// The address is stored even when it does not parse, so url() and the browser button still see it.
// An unparseable address only logs, and the page keeps whatever it showed before.
void QVLoginWebView::setUrl(const std::string& url) {
    url_ = url;
    auto address = ns::URL::URLWithString(url);
    if (!address) {
        ns::Log("加载失败");
        return;
    }
    webView->loadRequest(ns::URLRequest(*address));
}

void QVLoginWebView::setIsShowMore(bool show) {
    isShowMore_ = show;
    moreBtn->setHidden(!show);
}

void QVLoginWebView::goBack() {
    removeFromSuperview();
}

// Three gates apply in order: the URL check, parsing, and then the policy. Only a Refuse decision
// stops the address from opening.
void QVLoginWebView::doMoreBtnClick() {
    if (!NSString_URLEncode::isURL(url_)) return;
    auto address = ns::URL::URLWithString(url_);
    // A scheme other than the web's or a known application's would start whatever claims it.
    if (address && QVWebLinkPolicy::decide(*address) != QVWebLinkPolicy::Decision::Refuse)
        ui::Application::sharedApplication().openURL(*address);
}

// A request with no URL is refused outright; for any other request, the policy's shouldLoad
// decides.
bool QVLoginWebView::webView_shouldStartLoadWithRequest_navigationType(ui::WebView&,
                                                                       const ns::URLRequest& request,
                                                                       ui::WebViewNavigationType) {
    return request.URL() && QVWebLinkPolicy::shouldLoad(*request.URL());
}

void QVLoginWebView::webViewDidStartLoad(ui::WebView&) {
    ns::Log("开始加载");
}

void QVLoginWebView::webView_didFailLoadWithError(ui::WebView&, const ns::Error&) {
    ns::Log("加载失败");
}
