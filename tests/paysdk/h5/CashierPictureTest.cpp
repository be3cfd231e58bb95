// What the H5 cashier looks like, compared with its reference pictures (data/reference/, see
// testkit/ReferencePicture.h): the bottom toolbar with the load bar while a page loads with the
// navigation bar hidden, the loaded cashier page with the order and its pay button, without and with
// its navigation bar, and the payment SDK's loading badge and alert over it.
#include <functional>
#include <string>

#include "paysdk/views/ZorPayAlertView.h"
#include "paysdk/views/ZorPayLoadView.h"
#include "platform/ui/Driver.h"
#include "testkit/ReferencePicture.h"
#include "tests/paysdk/h5/CashierFixture.h"

namespace cashiertest {
namespace {

class CashierPicture : public CashierTest {
protected:
    void SetUp() override {
        ns::Clock::useManualClock(1700000000);
        CashierTest::SetUp();
    }
    static std::string orderPage(const std::string& name) {
        return H5CashierPages::pageURL(name, {{"when", "manual"}, {"subject", "60元宝"}, {"amount", "6.00"}});
    }
};

TEST_F(CashierPicture, ALoadingPageShowsTheToolbarAndTheLoadBar) {
    pages_.server().setFaults(testkit::Faults::holding("/cashier/quit"));
    ASSERT_TRUE(service_->openWithUrl_h5mode(orderPage("quit"), 1));
    auto page = service_->currentWebVC();
    ASSERT_TRUE(page);
    ASSERT_TRUE(testkit::spinUntil([&] { return page->progress() && page->toolbar(); }));
    // The stack has slid in; the load bar has run its curve for two seconds.
    for (int step = 0; step < 100; ++step) ui::driver::settle(0.02);
    auto picture = window_->picture(1);
    pages_.releaseSlow();
    ASSERT_TRUE(picture);
    kxtest::expectMatchesReference(*picture, "h5-cashier-loading");
}

TEST_F(CashierPicture, ALoadedPageShowsTheOrderAndThePayButton) {
    auto page = openAndLoad(orderPage("quit"), 1);
    ASSERT_TRUE(page);
    ui::driver::settle(1);
    EXPECT_TRUE(page->toolbar()->isHidden());
    auto picture = window_->picture(1);
    ASSERT_TRUE(picture);
    kxtest::expectMatchesReference(*picture, "h5-cashier");
}

TEST_F(CashierPicture, WithItsNavigationBarTheBadgeAndTheAlertTheCashierLooksAsItsReferences) {
    auto page = openAndLoad(orderPage("quit"), 0);
    ASSERT_TRUE(page);
    ui::driver::settle(1);
    // The alert the gateway's confirmation shows, kept while it is up.
    std::shared_ptr<ZorPayAlertView> alert;
    const struct {
        const char* reference;
        std::function<void()> show;
    } steps[] = {
        {"h5-cashier-with-navigation-bar", [] {}},
        {"h5-cashier-loading-badge", [] { ZorPayLoadView::showLoading(); }},
        {"h5-cashier-alert",
         [&] {
             ZorPayLoadView::dismissLoading();
             alert = ZorPayAlertView::initWithTitle("提示", "需要安装钱包才能付款", {}, "取消", {"去下载"});
             alert->show();
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.reference);
        step.show();
        ui::driver::settle(1);
        auto picture = window_->picture(1);
        ASSERT_TRUE(picture);
        kxtest::expectMatchesReference(*picture, step.reference);
    }
    ASSERT_TRUE(alert);
    alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
}

}  // namespace
}  // namespace cashiertest
