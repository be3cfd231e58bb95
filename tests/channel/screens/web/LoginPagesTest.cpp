// The pages the login window opens, on the real web engine: the agreements as the user centre's web
// page pushed on the window's stack, the real-name detail and reward in its web panel. Kept beside the
// web panel's tests, out of the screens suite that also runs under ThreadSanitizer, which cannot
// follow the engine's uninstrumented threads.
#include <functional>
#include <memory>
#include <string>

#include "channel/net/QVApiPath.h"
#include "channel/screens/login/QVLoginRzView.h"
#include "channel/screens/login/QVLoginWebView.h"
#include "channel/screens/login/QVRandomLoginView.h"
#include "platform/ui/NavigationController.h"
#include "tests/channel/screens/LoginScreenFixture.h"
#include "usercenter/frame/QVSuWebVC.h"

namespace {

class LoginWindowPages : public LoginScreenFixture {};

}  // namespace

// Each page the real-name form opens: its address, its title, the way out to the browser, and where
// it shows.
TEST_F(LoginWindowPages, TheRealNamePagesShowInThePanel) {
    open();
    auto login = screen();
    ASSERT_TRUE(login);
    const std::string base = QVApi(QVApiBaseURL);
    const struct {
        const char* name;
        std::function<void()> openPage;
        std::string url, title;
        bool showMore;
        std::shared_ptr<ui::View> parent;
    } cases[] = {
        {"real-name detail", [&] { login->goToDetailWebVc(); }, base + "Agreement/Information2",
         "防沉迷系统详情", false, login->rzView()},
        {"reward", [&] { login->goToReceiveWebVcWithUrl("https://reward.example/r?id=3"); },
         "https://reward.example/r?id=3", "实名奖励领取", true, login->rzView()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.openPage();
        auto page = login->webView();
        EXPECT_EQ(page->url(), c.url);
        EXPECT_EQ(page->name(), c.title);
        EXPECT_EQ(page->isShowMore(), c.showMore);
        EXPECT_EQ(page->superview(), c.parent);
    }
}

// The agreement link of a form pushes the user centre's web page over the forms, with the navigation
// bar the forms hide; its back button pops it and the forms show again, as they were.
TEST_F(LoginWindowPages, TheAgreementIsAPushedWebPageAndBackReturnsToTheForms) {
    open();
    auto login = screen();
    ASSERT_TRUE(login);
    auto nav = login->navigationController();
    ASSERT_TRUE(nav);
    auto form = login->randomView();
    tap(form, "agreement");
    ui::driver::settle(1);

    auto page = std::dynamic_pointer_cast<QVSuWebVC>(nav->topViewController());
    ASSERT_TRUE(page) << "the agreement is pushed on the login window's stack";
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_EQ(page->name, "用户协议");
    EXPECT_EQ(page->url, std::string(QVApi(QVApiBaseURL)) + "Agreement/xieyi");
    EXPECT_TRUE(page->isShowSuperVc);
    EXPECT_FALSE(page->isShowMore);
    EXPECT_EQ(page->navigationItem().title, "用户协议");
    EXPECT_FALSE(nav->isNavigationBarHidden()) << "the page has its title and back button";
    EXPECT_FALSE(login->webView()->superview()) << "the panel's web page stays unused";
    EXPECT_FALSE(form->window()) << "the forms are under the page, off the window";
    ASSERT_TRUE(waitFor([&] {  // the channel server's page
        auto web = page->webView.lock();
        return !web->isLoading() &&
               web->stringByEvaluatingJavaScriptFromString("document.title") == "用户协议";
    }));

    ASSERT_TRUE(ui::driver::tap(page->backBtn()));
    ui::driver::settle(1);
    EXPECT_EQ(nav->topViewController(), login);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_TRUE(nav->isNavigationBarHidden()) << "the forms hide the bar again";
    EXPECT_TRUE(form->window()) << "the forms show again";
    EXPECT_FALSE(page->view()->window());
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(successes.empty());
}
