// The user centre's web page on the engine, against the channel stand-in's pages: the signed tasks
// page, the back rule (history, then pop or close) and the box link that never loads in the page.
#include "channel/screens/assistant/CXRHelperBtn.h"
#include "platform/foundation/Log.h"
#include "tests/usercenter/UserCentreFixture.h"
#include "usercenter/frame/QVSuWebVC.h"

namespace {

class WebPage : public UserCentreFixture {
protected:
    // Reads the page's title by running script in its web view. webView is weak, so lock() gives
    // the view only while the page still holds it, and every helper here depends on that.
    std::string title(QVSuWebVC& page) {
        return page.webView.lock()->stringByEvaluatingJavaScriptFromString("document.title");
    }
    // Waits up to kLongWait for loading to stop and the title to match, so a title still on screen
    // from the page before does not pass mid-load.
    bool showsPage(QVSuWebVC& page, const std::string& wanted) {
        return waitFor([&] { return !page.webView.lock()->isLoading() && title(page) == wanted; },
                       testkit::kLongWait);
    }
    // The id goes between single quotes in the script, so it must not contain a quote.
    void click(QVSuWebVC& page, const std::string& id) {
        page.webView.lock()->stringByEvaluatingJavaScriptFromString("document.getElementById('" + id +
                                                                    "').click()");
    }
    // The centre opened on the tab, its root page.
    std::shared_ptr<QVSuWebVC> tab(int index) {
        // Kept in the fixture so the tab bar stays alive and tests can compare it with what the
        // game presents.
        centre = openCentre();
        centre->tapTab(index);
        // Lets the tab switch finish before the stack is read.
        ui::driver::settle(1);
        // index chooses both the tab and its navigation controller, so it must be within
        // viewControllers(). The web page is the root, at front().
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(centre->viewControllers()[index]);
        return std::dynamic_pointer_cast<QVSuWebVC>(nav->viewControllers().front());
    }
    std::shared_ptr<QVSuTabBarVC> centre;
};

}  // namespace

TEST_F(WebPage, TasksPageOpensSignedWalksItsHistoryThenClosesTheCentre) {
    ns::LogCapture log(true);
    sv->setUserName(std::string("a&b=中"));
    testkit::ChannelAccount account;
    account.userName = "a&b=中";
    account.password = "pw1234";
    // The server holds the same name and password, so it can accept the signed request.
    server.addAccount(account);
    sv->isHideSuspend = false;
    // The button is hidden before opening, so the last check shows that closing the centre is what
    // shows it again.
    CXRHelperBtn::hide();
    auto page = tab(2);
    ASSERT_TRUE(page);
    ASSERT_TRUE(showsPage(*page, "任务中心")) << "the server took the sign";
    EXPECT_EQ(page->webView.lock()->stringByEvaluatingJavaScriptFromString(
                  "document.getElementById('user').textContent"),
              "a&b=中");
    // The navigation bar's title is set apart from document.title.
    EXPECT_EQ(page->navigationItem().title, "任务");
    EXPECT_TRUE(log.contains("开始加载"));

    click(*page, "detail");
    // The click loads a second page into the web view's history without pushing a controller.
    ASSERT_TRUE(showsPage(*page, "任务详情"));
    // With history present, back returns to the previous page in the web view, and the centre
    // stays presented.
    page->goBack();
    ASSERT_TRUE(showsPage(*page, "任务中心")) << "back walks the history first";
    EXPECT_EQ(game->presentedViewController(), centre);

    // No history is left, so this back closes the centre. The settle lets the dismissal finish.
    page->goBack();
    ui::driver::settle(1);
    EXPECT_FALSE(game->presentedViewController()) << "back on the first page closes the centre";
    EXPECT_FALSE(CXRHelperBtn::shared()->isHidden()) << "and the floating button comes back";
}

TEST_F(WebPage, TheBoxLinkOpensTheBoxAddressAndNeverLoads) {
    auto page = tab(2);
    ASSERT_TRUE(showsPage(*page, "任务中心"));
    // Cleared so that only this click's openings are counted.
    ui::Application::sharedApplication().clearOpenURLRecords();
    click(*page, "box");
    ASSERT_TRUE(waitFor([] { return !ui::driver::openURLRecords().empty(); }, testkit::kLongWait));
    EXPECT_EQ(ui::driver::openURLRecords().front().url, "https://box.tolvek.example/welcome");
    // The unchanged title shows that the web view itself did not navigate.
    EXPECT_EQ(title(*page), "任务中心");

    // Without a known box address the link still never loads.
    sv->iosWapBoxUrl.reset();
    ui::Application::sharedApplication().clearOpenURLRecords();
    ns::URLRequest box(ns::URL::URLWithString("tolvek://rw?from=test"));
    EXPECT_FALSE(page->webView_shouldStartLoadWithRequest_navigationType(
        *page->webView.lock(), box, ui::WebViewNavigationType::LinkClicked));
    EXPECT_TRUE(ui::driver::openURLRecords().empty());
}

TEST_F(WebPage, CustomerServiceTabShowsTheServicePage) {
    auto page = tab(4);
    ASSERT_TRUE(showsPage(*page, "客服中心"));
    // No account is added here, so the page shows the server's seed user.
    EXPECT_EQ(page->webView.lock()->stringByEvaluatingJavaScriptFromString(
                  "document.getElementById('user').textContent"),
              testkit::ChannelServer::kSeedUser);
}

TEST_F(WebPage, APushedPageGoesBackToItsOpener) {
    centre = openCentre();
    // The first tab's stack, whose root is kept as home to check the pop.
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(centre->viewControllers().front());
    auto home = nav->viewControllers().front();
    ASSERT_TRUE(tapId("qvsu.home.payPic"));
    ui::driver::settle(1);
    auto page = std::dynamic_pointer_cast<QVSuWebVC>(nav->topViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->name, "用户头衔等级说明");
    EXPECT_EQ(page->url, server.baseURL() + "Agreement/tx");
    // A pushed page is flagged isShowSuperVc, and its back pops it instead of closing the centre.
    EXPECT_TRUE(page->isShowSuperVc);
    ASSERT_TRUE(showsPage(*page, "用户头衔等级说明"));
    page->goBack();
    ui::driver::settle(1);
    EXPECT_EQ(nav->topViewController(), home) << "only the pushed page goes";
    EXPECT_EQ(game->presentedViewController(), centre);
}

TEST_F(WebPage, OnlyWebAddressesLoad) {
    ns::LogCapture log(true);
    // A page made on its own, with no stack or centre around it.
    auto page = QVSuWebVC::instantiate();
    page->url = "file:///etc/passwd";
    page->loadViewIfNeeded();
    ui::driver::settle(1);
    // A non-web address leaves the view without a request.
    EXPECT_FALSE(page->webView.lock()->request());
    EXPECT_TRUE(log.contains("QVSuWebVC: not a web page address, nothing loaded"));

    // So does every later navigation of the page.
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "data:text/html,x"}) {
        ns::URLRequest request(ns::URL::URLWithString(address));
        EXPECT_FALSE(page->webView_shouldStartLoadWithRequest_navigationType(
            *page->webView.lock(), request, ui::WebViewNavigationType::LinkClicked))
            << address;
    }
    // A web address on the server is accepted, so the refusals above are not a blanket refusal.
    ns::URLRequest web(ns::URL::URLWithString(server.baseURL() + "Agreement/tx"));
    EXPECT_TRUE(page->webView_shouldStartLoadWithRequest_navigationType(
        *page->webView.lock(), web, ui::WebViewNavigationType::LinkClicked));
}

TEST_F(WebPage, BarButtonsAreTheOnesShownAndMoreOnlyWhenAskedFor) {
    // Cleared once, before the loop. Only the pass with more opens anything, so one record is
    // expected.
    ui::Application::sharedApplication().clearOpenURLRecords();
    for (bool more : {false, true}) {
        SCOPED_TRACE(more);
        auto page = QVSuWebVC::instantiate();
        page->url = server.baseURL() + "Agreement/tx";
        page->isShowMore = more;
        page->loadViewIfNeeded();
        auto left = page->navigationItem().leftBarButtonItem();
        ASSERT_TRUE(left);
        // The left item is always the back button.
        EXPECT_EQ(left->customView, page->backBtn());
        auto right = page->navigationItem().rightBarButtonItem();
        // The right item exists exactly when isShowMore is set.
        ASSERT_EQ(right != nullptr, more);
        if (!more) continue;
        EXPECT_EQ(right->customView, page->moreBtn());
        page->moreBtn()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        ASSERT_EQ(ui::driver::openURLRecords().size(), 1u) << "the page opens in the browser";
        // The more button opens the page's own address outside the app.
        EXPECT_EQ(ui::driver::openURLRecords().front().url, page->url);
    }
}

TEST_F(WebPage, APageWithoutAUsableAddressOrStackDoesNothing) {
    ui::Application::sharedApplication().clearOpenURLRecords();
    ui::ViewController loose;  // an opener outside any stack
    // A loose opener and an empty address still give a page, marked as pushed but with no
    // navigation controller.
    auto page = QVSuWebVC::pushFrom(loose, "无", "");
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isShowSuperVc);
    EXPECT_FALSE(page->navigationController());
    page->loadViewIfNeeded();
    ui::driver::settle(1);
    EXPECT_FALSE(page->webView.lock()->request()) << "no address, no load";
    page->goToSafari();
    EXPECT_TRUE(ui::driver::openURLRecords().empty()) << "nor anything opened outside";
    // Must return without effect, since there is no web history to walk and no stack to pop.
    page->goBack();  // no history and no stack to pop
    // A request that carries no URL at all.
    ns::URLRequest none(std::nullopt);
    EXPECT_FALSE(page->webView_shouldStartLoadWithRequest_navigationType(*page->webView.lock(), none,
                                                                         ui::WebViewNavigationType::Other));
    EXPECT_TRUE(ui::driver::openURLRecords().empty());
}
