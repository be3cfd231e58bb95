/*
 * Runs the centre's embedded web page. loadView builds a root view holding a web view whose
 * delegate is this controller. viewDidLoad sets up the bar and loads the address. The delegate
 * methods filter each navigation. Back walks the web history first, then pops the page or closes
 * the centre, depending on how the page was opened.
 */
#include "usercenter/frame/QVSuWebVC.h"

#include <algorithm>

#include "channel/screens/base/QVWebLinkPolicy.h"
#include "channel/util/UIImage_QVColor.h"
#include "platform/foundation/Log.h"
#include "platform/network/URL.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "usercenter/frame/QVSuStoryboard.h"
#include "usercenter/frame/QVSuTabBarVC.h"
#include "usercenter/frame/QVSuWebLinks.h"

std::shared_ptr<QVSuWebVC> QVSuWebVC::instantiate() {
    return QVSuStoryboard::instantiate<QVSuWebVC>("QVSuWebVC");
}

std::shared_ptr<QVSuWebVC> QVSuWebVC::pushFrom(ui::ViewController& opener, const std::string& name,
                                               const std::string& url) {
    auto page = instantiate();
    page->name = name;
    page->url = url;
    page->isShowSuperVc = true;
    if (auto nav = opener.navigationController()) nav->pushViewController(page, true);
    return page;
}

void QVSuWebVC::loadView() {
    // The fixed size only seeds the layout: the web view resizes with the root, and
    // viewWillLayoutSubviews places it.
    auto root = std::make_shared<ui::View>(ui::Rect{{0, 0}, {375, 667}});
    root->setBackgroundColor(ui::Color::whiteColor());
    auto web = std::make_shared<ui::WebView>(root->bounds());
    web->autoresizingMask = ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight;
    web->delegate = self<QVSuWebVC>();
    root->addSubview(web);
    webView = web;
    setView(root);
}

// The page starts below the navigation bar, which is translucent: under it, its heading would lie
// beneath the back button and the title.
void QVSuWebVC::viewWillLayoutSubviews() {
    auto web = webView.lock();
    if (!web) return;
    const ui::Rect b = view()->bounds();
    // Clamped to the height so the frame never turns negative. With bounds 40 high and a 64-point
    // bar, top becomes 40 and the web view 0 high.
    const ui::Float top = std::min(topLayoutGuideLength(), b.height());
    web->setFrame({{0, top}, {b.width(), b.height() - top}});
}

void QVSuWebVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    _initUI();
}

namespace {

// A 25 x 25 bar button with the SDK image, running the action on touch-up-inside.
std::shared_ptr<ui::Button> barButton(const std::string& image, const std::shared_ptr<QVSuWebVC>& page,
                                      void (QVSuWebVC::*action)()) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setFrame({{0, 0}, {25, 25}});
    button->setImage(UIImage_QVColor::sdkImageNamed(image), ui::ControlStateNormal);
    button->addTarget(page, action, ui::ControlEventTouchUpInside);
    return button;
}

}  // namespace

std::shared_ptr<ui::Button> QVSuWebVC::backBtn() {
    // Made on first use and kept, so every call returns the same button.
    if (!backBtn_) backBtn_ = barButton("QV_nav_back.png", self<QVSuWebVC>(), &QVSuWebVC::goBack);
    return backBtn_;
}

std::shared_ptr<ui::Button> QVSuWebVC::moreBtn() {
    if (!moreBtn_) moreBtn_ = barButton("qv_tab_webMore.png", self<QVSuWebVC>(), &QVSuWebVC::goToSafari);
    return moreBtn_;
}

void QVSuWebVC::_initUI() {
    navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(backBtn()));
    navigationItem().title = name;
    auto web = webView.lock();
    auto address = ns::URL::URLWithString(url);
    // An address that does not parse, or that the policy does not mark as loadable, is only
    // logged, leaving a blank page under the title.
    if (web && address && QVWebLinkPolicy::decide(*address) == QVWebLinkPolicy::Decision::Load) {
        web->loadRequest(ns::URLRequest::requestWithURL(*address));
    } else {
        ns::Log("QVSuWebVC: not a web page address, nothing loaded");
    }
    // isShowMore is read only here, so it has to be set before the view loads.
    if (isShowMore) navigationItem().setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(moreBtn()));
}

void QVSuWebVC::goBack() {
    auto web = webView.lock();
    if (web && web->canGoBack()) {
        web->goBack();
    } else if (isShowSuperVc) {
        if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
    } else {
        QVSuTabBarVC::closeCentre(*this);
    }
}

void QVSuWebVC::goToSafari() {
    if (auto address = ns::URL::URLWithString(url)) QVSuWebLinks::openOutside(*address);
}

bool QVSuWebVC::webView_shouldStartLoadWithRequest_navigationType(ui::WebView&, const ns::URLRequest& request,
                                                                  ui::WebViewNavigationType) {
    if (!request.URL()) return false;
    const ns::URL& target = *request.URL();
    // Matched as a substring of the whole address, so the marker anywhere in it, the query
    // included, counts as the box link.
    if (target.absoluteString().find("tolvek://rw") != std::string::npos) {
        QVSuWebLinks::openBox();
        return false;
    }
    // Every other navigation, including links followed inside the page, goes through the same
    // shared policy.
    return QVWebLinkPolicy::shouldLoad(target);
}

void QVSuWebVC::webViewDidStartLoad(ui::WebView&) {
    ns::Log("开始加载");
}

void QVSuWebVC::webView_didFailLoadWithError(ui::WebView&, const ns::Error&) {
    ns::Log("加载失败");
}
