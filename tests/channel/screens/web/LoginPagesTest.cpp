// The pages the login window opens (agreement, real-name detail, reward) in its web panel, on the
// real web engine: kept beside the web panel's tests, out of the screens suite that also runs under
// ThreadSanitizer, which cannot follow the engine's uninstrumented threads.
#include <functional>
#include <memory>
#include <string>

#include "channel/net/QVApiPath.h"
#include "channel/screens/login/QVLoginRzView.h"
#include "channel/screens/login/QVLoginWebView.h"
#include "tests/channel/screens/LoginScreenFixture.h"

namespace {

class LoginWindowPages : public LoginScreenFixture {};

}  // namespace

// Each page the window opens: its address, its title, the way out to the browser, and where it shows.
TEST_F(LoginWindowPages, ThePageOpenersShowTheirAddressAndTitle) {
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
        {"agreement", [&] { login->goToProtocalVcWithName("用户协议", base + "Agreement/xieyi"); },
         base + "Agreement/xieyi", "用户协议", true, login->loginView.lock()},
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
