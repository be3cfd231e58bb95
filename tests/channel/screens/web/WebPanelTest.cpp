// The web panel on the engine: it shows its page and title, follows the page's web links, hands the
// box application's links to that application, and runs nothing else a page links to.
#include <gtest/gtest.h>

#include "channel/screens/login/QVLoginWebView.h"
#include "platform/foundation/Log.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Window.h"
#include "testkit/StandInServer.h"

namespace {

class WebPanel : public ::testing::Test {
protected:
    void SetUp() override {
        // The route's capture becomes the page title, so "/agreement" is titled "agreement" and
        // "/other" "other", which is what shows() compares. Every page carries four links, each
        // with a different scheme, that click() reaches by their ids: web, box, bridge and file.
        server.get("/(agreement|other)", [](const testkit::RecordedRequest& r) {
            return testkit::Reply::html(
                "<title>" + r.captures.at(0) +
                "</title><a id=web href='/other'>web</a><a id=box href='tarnBox://rararLogin&1001'>box</a>"
                "<a id=bridge href='jsbridge://call?method=pay'>bridge</a><a id=file "
                "href='file:///etc/passwd'>f</a>");
        });
        window->makeKeyAndVisible();
        panel = QVLoginWebView::viewFromXib();
        // A failed assertion here ends the test, so the tests use panel without checking it.
        ASSERT_TRUE(panel);
        window->addSubview(panel);
    }
    std::string title() { return panel->webView->stringByEvaluatingJavaScriptFromString("document.title"); }
    // Polls the run loop until loading has stopped and the title equals `page`, giving up after
    // testkit::kLongWait; false on time-out.
    bool shows(const std::string& page) {
        return ns::RunLoop::runUntil([&] { return !panel->webView->isLoading() && title() == page; },
                                     testkit::kLongWait);
    }
    // The id goes inside a single-quoted script literal, so it must not contain a quote.
    void click(const std::string& id) {
        panel->webView->stringByEvaluatingJavaScriptFromString("document.getElementById('" + id +
                                                               "').click()");
    }

    testkit::StandInServer server;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    std::shared_ptr<QVLoginWebView> panel;
};

}  // namespace

TEST_F(WebPanel, LoadsItsPageAndOnlyWebLinks) {
    ns::LogCapture log(true);
    panel->setName("用户协议");
    panel->setUrl(server.url("/agreement"));
    ASSERT_TRUE(shows("agreement"));
    EXPECT_EQ(panel->titleL->text(), "用户协议");
    EXPECT_TRUE(log.contains("开始加载"));
    EXPECT_FALSE(panel->webView->isOpaque());

    click("web");
    ASSERT_TRUE(shows("other")) << "a web link loads in place";

    // Clearing the records first means the count below reflects only the three clicks that follow.
    ui::Application::sharedApplication().clearOpenURLRecords();
    // The refused links go first; the engine decides them before the last one.
    click("bridge");
    click("file");
    click("box");
    ASSERT_TRUE(
        ns::RunLoop::runUntil([] { return !ui::driver::openURLRecords().empty(); }, testkit::kLongWait));
    EXPECT_EQ(title(), "other") << "nothing replaced the page";
    ASSERT_EQ(ui::driver::openURLRecords().size(), 1u) << "only the box application's link leaves the page";
    EXPECT_EQ(ui::driver::openURLRecords().front().url, "tarnbox://rararLogin&1001")
        << "the engine lower-cases schemes";
}

TEST_F(WebPanel, MoreButtonOpensOnlyAddressesAndBackCloses) {
    EXPECT_TRUE(panel->moreBtn->isHidden());
    panel->setIsShowMore(true);
    EXPECT_FALSE(panel->moreBtn->isHidden());
    const struct {
        std::string url;
        bool opens;
    } cases[] = {
        {server.url("/agreement"), true},
        {"not a url", false},
        {"file:///etc/passwd", false},
        {"about:blank", false},  // a page the panel may show, but no address to leave for
    };
    // Keeps the panel's log from the cases below so the failure line can be checked after the
    // loop.
    ns::LogCapture quiet(true);
    for (const auto& c : cases) {
        // Cleared for each case, so the 1 or 0 expected belongs to that address alone.
        ui::Application::sharedApplication().clearOpenURLRecords();
        panel->setUrl(c.url);
        ASSERT_TRUE(ui::driver::tap(panel->moreBtn));
        EXPECT_EQ(ui::driver::openURLRecords().size(), c.opens ? 1u : 0u) << c.url;
    }
    EXPECT_TRUE(quiet.contains("加载失败")) << "text that is no URL loads nothing";
    // The first button the driver finds in the panel is taken as its back button.
    ASSERT_TRUE(ui::driver::tap(ui::driver::findViews<ui::Button>(panel).front()));
    EXPECT_EQ(panel->superview(), nullptr) << "back removes the panel";
}
