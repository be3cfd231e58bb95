// The cashier with every pay way, with the subsidy row and a coupon, the coupon chooser over it, and
// the platform-coin recharge, compared with their reference pictures (data/reference/, see
// testkit/ReferencePicture.h).
#include "channel/screens/base/QVBaseNav.h"
#include "channel/screens/pay/QVCouponsCell.h"
#include "channel/screens/pay/QVSuPtbVC.h"
#include "platform/ui/Nib.h"
#include "testkit/ReferencePicture.h"
#include "tests/channel/screens/pay/PayScreenFixture.h"

namespace {

class CashierPicture : public PayScreenFixture {
protected:
    void expectPicture(const std::string& name) {
        ui::driver::settle(1);
        auto picture = window->picture(1);
        ASSERT_TRUE(picture);
        kxtest::expectMatchesReference(*picture, name);
    }
};

}  // namespace

TEST_F(CashierPicture, ThePayWaysLookAsTheirReference) {
    server.setPayWays(allPayWays());
    auto screen = openCashier();
    ASSERT_TRUE(screen);
    expectPicture("cashier");
}

TEST_F(CashierPicture, TheSubsidyRowTheCouponChooserAndTheCouponLookAsTheirReferences) {
    server.setPayWays(allPayWays());
    server.setPayFlags({{"billion", true}, {"b_discount", "0.9"}, {"coupon", true}});
    auto screen = openCashier();
    ASSERT_TRUE(screen);
    // The first way supports the subsidy, which is on from the start.
    ASSERT_TRUE(screen->billionBtn.lock()->isSelected());
    int before = finished_;
    screen->couponBtn.lock()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ui::driver::settle(1);
    awaitReplies(before);
    auto nav = screen->navigationController();
    auto chooser = nav ? nav->presentedViewController() : nullptr;
    ASSERT_TRUE(chooser);
    expectPicture("coupon-chooser");
    // The coupon's card keeps the same margin on both sides of the panel's list.
    auto cell = ui::driver::findView<QVCouponsCell>(chooser->view());
    ASSERT_TRUE(cell);
    auto card = cell->bgView.lock();
    EXPECT_EQ(cell->bounds().width() - card->frame().maxX(), card->frame().minX());
    EXPECT_LE(cell->btn.lock()->frame().maxX(), card->bounds().width());
    auto pick = ui::driver::findViewsWithText(chooser->view(), "使用");
    ASSERT_FALSE(pick.empty());
    auto button = std::dynamic_pointer_cast<ui::Button>(pick.front());
    if (!button) button = std::dynamic_pointer_cast<ui::Button>(pick.front()->superview());
    ASSERT_TRUE(button);
    button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    expectPicture("cashier-subsidy-and-coupon");
}

TEST_F(CashierPicture, ThePlatformCoinRechargeLooksAsItsReference) {
    auto screen = std::dynamic_pointer_cast<QVSuPtbVC>(
        ui::Storyboard::storyboardWithName("QVPayVC")->instantiateViewControllerWithIdentifier("QVSuPtbVC"));
    ASSERT_TRUE(screen);
    screen->dataDic = ns::Value::dictionary({{"avatar", ""}, {"money", "7"}});
    int before = finished_;
    host->presentViewController(QVBaseNav::withRootViewController(screen), false);
    ui::driver::settle(1);
    awaitReplies(before);
    expectPicture("platform-coin-recharge");
}
