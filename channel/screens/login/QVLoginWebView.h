// QVLoginWebView: a web page panel with a title, a back action and an optional open-in-browser
// button, laid over the real-name panel.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/webkit/UIWebView.h"

class QVLoginWebView : public ui::View, public ui::WebViewDelegate {
public:
    // A new panel from its nib.
    static std::shared_ptr<QVLoginWebView> viewFromXib();

    void awakeFromNib();
    void setName(const std::string& name);
    const std::string& name() const { return name_; }
    // Loads the address in the page (web addresses only).
    void setUrl(const std::string& url);
    const std::string& url() const { return url_; }
    void setIsShowMore(bool show);
    bool isShowMore() const { return isShowMore_; }
    void goBack();
    // Opens the page's address in the browser.
    void doMoreBtnClick();

    // Web pages load in place; a known application's link goes to that application; nothing else.
    bool webView_shouldStartLoadWithRequest_navigationType(ui::WebView&, const ns::URLRequest& request,
                                                           ui::WebViewNavigationType) override;
    void webViewDidStartLoad(ui::WebView&) override;
    void webView_didFailLoadWithError(ui::WebView&, const ns::Error&) override;

    std::shared_ptr<ui::WebView> webView;
    std::shared_ptr<ui::Button> moreBtn;
    std::shared_ptr<ui::Label> titleL;

    std::string className() const override { return "QVLoginWebView"; }
    using ui::View::View;

private:
    std::string url_;
    std::string name_;
    bool isShowMore_ = false;
};
