// QVWebPayVC: a pay page (the WeChat H5 cashier) in a web view; it tells its owner once when the
// player leaves it, by the back item or by coming back to the application from another one.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "channel/screens/base/QVBaseVC.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/webkit/UIWebView.h"

class QVWebPayVC : public QVBaseVC, public ui::WebViewDelegate {
public:
    QVWebPayVC() = default;
    ~QVWebPayVC() override;

    bool isGFWXH5 = false;  // the page is the WeChat H5 cashier
    std::string url;
    std::function<void(QVWebPayVC&)> webViewCallBack;

    // Made on first use.
    std::shared_ptr<ui::WebView> webView();
    std::shared_ptr<ui::ActivityIndicatorView> avi();

    void viewDidLoad() override;
    void loadUrl();
    // Hands the screen to webViewCallBack, the first time only; the did-become-active observer goes.
    void cancelBtnClick();
    void popAction() override;

    // The request loadUrl makes: for the WeChat page the address escaped as UTF-8, a 60 s time-out
    // and the channel's Referer; otherwise the address as given.
    std::optional<ns::URLRequest> payRequest() const;

    bool webView_shouldStartLoadWithRequest_navigationType(ui::WebView&, const ns::URLRequest&,
                                                           ui::WebViewNavigationType) override;
    void webViewDidStartLoad(ui::WebView&) override;
    void webViewDidFinishLoad(ui::WebView&) override;
    void webView_didFailLoadWithError(ui::WebView&, const ns::Error&) override;

    bool shouldAutorotate() const override { return false; }
    ui::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
        return ui::InterfaceOrientation::Portrait;
    }
    std::string className() const override { return "QVWebPayVC"; }

private:
    void stopObserving();

    std::shared_ptr<ui::WebView> webView_;
    std::shared_ptr<ui::ActivityIndicatorView> avi_;
    ns::ObserverToken activeObserver_{};
    bool observing_ = false;
    bool left_ = false;
};
