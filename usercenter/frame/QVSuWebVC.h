// QVSuWebVC: the user centre's in-SDK web page: a server page under a title, with a back button that
// walks the page's history before leaving.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"
#include "platform/webkit/UIWebView.h"

class QVSuWebVC : public ui::ViewController, public ui::WebViewDelegate {
public:
    // The scene "QVSuWebVC" of the user centre's storyboard.
    static std::shared_ptr<QVSuWebVC> instantiate();
    // What every opener does: a new page with the title and address, pushed (animated) on the
    // opener's navigation controller with isShowSuperVc set.
    static std::shared_ptr<QVSuWebVC> pushFrom(ui::ViewController& opener, const std::string& name,
                                               const std::string& url);

    std::weak_ptr<ui::WebView> webView;  // the scene's web view
    std::string name;                    // the navigation title
    std::string url;                     // loaded once, when the view loads
    // Pushed over other screens: at the first page of its history, back pops the page instead of
    // closing the whole user centre.
    bool isShowSuperVc = false;
    bool isShowMore = false;  // show the open-in-browser button

    std::shared_ptr<ui::Button> backBtn();
    std::shared_ptr<ui::Button> moreBtn();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    // Back one page in the history, else pop (pushed page), else close the user centre.
    void goBack();
    // Opens the page's starting address in the browser.
    void goToSafari();

    // The link rule: a link to the box ("tolvek://rw") opens the box web address outside and never
    // loads; only web pages load, and a known application's link goes to that application.
    bool webView_shouldStartLoadWithRequest_navigationType(ui::WebView& webView,
                                                           const ns::URLRequest& request,
                                                           ui::WebViewNavigationType type) override;
    void webViewDidStartLoad(ui::WebView&) override;
    void webView_didFailLoadWithError(ui::WebView&, const ns::Error&) override;

    std::string className() const override { return "QVSuWebVC"; }

private:
    void _initUI();

    std::shared_ptr<ui::Button> backBtn_;
    std::shared_ptr<ui::Button> moreBtn_;
};
