// The cashier: its pay-way table, the discount, subsidy and coupon arithmetic, and what the caller
// hears from each route.
#include <gtest/gtest.h>

#include "channel/screens/pay/QVPayCell.h"
#include "channel/screens/pay/QVPayNoticeView.h"
#include "channel/util/UIImage_QVColor.h"
#include "platform/ui/AttributedString.h"
#include "testkit/walletpay/WalletAppStandIn.h"
#include "tests/channel/screens/pay/PayScreenFixture.h"

namespace {

class Cashier : public PayScreenFixture {
protected:
    // Taps the pay button and waits for the pay request's reply.
    void tapPay(QVPayVC& screen) {
        int before = finished_;
        auto button = screen.payBtn.lock();
        ASSERT_TRUE(button && button->isEnabled());
        button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        awaitReplies(before);
    }
    std::shared_ptr<QVPayNoticeView> notice() {
        for (const auto& window : ui::Window::allWindows())
            if (auto found = ui::driver::findView<QVPayNoticeView>(window)) return found;
        return nullptr;
    }
    void leaveNotice(const char* identifier = "pay_notice_back") {
        auto n = notice();
        ASSERT_TRUE(n);
        auto button = std::dynamic_pointer_cast<ui::Button>(
            ui::driver::findViewWithAccessibilityIdentifier(n, identifier));
        ASSERT_TRUE(button);
        button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        ui::driver::settle(1);
    }
    static std::string noticeStatus(const std::shared_ptr<QVPayNoticeView>& n) {
        auto label = n ? n->statusL.lock() : nullptr;
        return label ? label->text() : std::string("(no notice)");
    }
};

TEST_F(Cashier, PayWayTableShowsEveryStyleWithItsIconAndBalance) {
    server.setPayWays(allPayWays());
    auto screen = openCashier();
    ASSERT_TRUE(screen);
    auto table = screen->tableView.lock();
    ASSERT_EQ(table->numberOfRowsInSection(0), 8);
    EXPECT_EQ(screen->tableViewH->constant, 8 * 50);
    struct Row {
        const char* name;
        const char* icon;     // "" for none
        const char* balance;  // "" when hidden
    };
    // The seed account has 1000 coins, 20 yuan of vouchers and 50 of star coins.
    const Row rows[] = {{"支付宝", "tov_pay_zorareIcon.png", ""},
                        {"平台币", "tov_pay_ptbIcon.png", "（余额:1000平台币）"},
                        {"代金券", "tov_pay_djqIcon.png", "（余额:20元）"},
                        {"微信支付", "tov_pay_wxIcon.png", ""},
                        {"星币", "qv_tabbar_xin.png", "（余额:50元）"},
                        {"支付宝2", "tov_pay_zorareIcon.png", ""},
                        {"微信支付2", "tov_pay_wxIcon.png", ""},
                        {"银联", "", ""}};
    for (long i = 0; i < 8; ++i) {
        SCOPED_TRACE(rows[i].name);
        table->scrollToRowAtIndexPath(ui::IndexPath::forRow(i, 0), ui::TableViewScrollPosition::None, false);
        auto cell =
            std::dynamic_pointer_cast<QVPayCell>(table->cellForRowAtIndexPath(ui::IndexPath::forRow(i, 0)));
        ASSERT_TRUE(cell);
        EXPECT_EQ(text(cell->nameL), rows[i].name);
        auto image = cell->iconView.lock()->image();
        if (std::string(rows[i].icon).empty()) {
            EXPECT_FALSE(image);
        } else {
            ASSERT_TRUE(image);
            EXPECT_NE(image->source().find(rows[i].icon), std::string::npos) << image->source();
        }
        auto balance = cell->moneyL.lock();
        EXPECT_EQ(balance->isHidden(), std::string(rows[i].balance).empty());
        if (!balance->isHidden()) EXPECT_EQ(balance->text(), rows[i].balance);
        EXPECT_EQ(cell->line.lock()->isHidden(), i == 7) << "only the last row has no separator";
        EXPECT_EQ(cell->statusBtn.lock()->isSelected(), i == 0) << "the first row starts selected";
    }
}

TEST_F(Cashier, PricesFollowTheDiscountTheSubsidyAndTheCoupon) {
    struct Case {
        const char* name;
        const char* amount;
        nlohmann::json flags;
        unsigned long style;
        bool subsidy;        // tap the subsidy toggle after choosing the way
        const char* coupon;  // a coupon's amount to pick, "" for none
        const char* listPrice;
        const char* price;
        const char* discount;
    };
    const nlohmann::json ninety = {{"discount", "0.9"}};
    const nlohmann::json billion = {
        {"discount", "0.9"}, {"billion", true}, {"b_discount", "0.8"}, {"coupon", true}};
    const Case cases[] = {
        {"wallet, 10% off", "6.00", ninety, 5, false, "", "6.00元", "5.4元", "（9.0折）"},
        {"coins, 10% off", "6.00", ninety, 1, false, "", "60平台币", "54平台币", "（9.0折）"},
        {"vouchers round up", "6.00", ninety, 4, false, "", "6.00元", "6元", "（9.0折）"},
        {"stars round up", "6.00", ninety, 10, false, "", "6.00元", "6元", "（9.0折）"},
        {"no discount", "6", {{"discount", "1"}}, 5, false, "", "6元", "6元", "（10.0折）"},
        {"coins of a cent", "0.01", {{"discount", "1"}}, 1, false, "", "0平台币", "1平台币", "（10.0折）"},
        {"subsidy on the wallet", "6.00", billion, 5, false, "", "6.00元", "4.8元", "（8.0折）"},
        {"coupon, wallet", "6.00", ninety, 5, false, "1", "6.00元", "4.5元", "（9.0折）"},
        {"coupon, vouchers shown as charged", "6.00", ninety, 4, false, "1", "6.00元", "5元", "（9.0折）"},
        {"coupon, coins", "6.00", ninety, 1, false, "1", "60平台币", "45平台币", "（9.0折）"},
        {"coupon above the amount", "6.00", ninety, 5, false, "9", "6.00元", "0元", "（9.0折）"},
        {"coupon with the subsidy", "6.00", billion, 5, false, "1", "6.00元", "4元", "（8.0折）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setPayWays(allPayWays());
        server.setPayFlags(c.flags);
        if (*c.coupon) {
            server.setCoupons(nlohmann::json::array({{{"cid", "c9"},
                                                      {"coupon_name", "抵扣券"},
                                                      {"pay_money", "0"},
                                                      {"coupon_money", c.coupon},
                                                      {"av_time", "2030-01-01"},
                                                      {"av", "1"},
                                                      {"gid", "0"}}}));
        }
        auto screen = openCashier(c.amount);
        ASSERT_TRUE(screen);
        choose(*screen, c.style);
        if (*c.coupon) {
            int before = finished_;
            screen->couponBtn.lock()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
            ui::driver::settle(1);
            awaitReplies(before);
            auto use = ui::driver::findViewWithAccessibilityIdentifier("coupon_use");
            ASSERT_TRUE(use);
            ui::driver::tap(use);
            ui::driver::settle(1);
            EXPECT_EQ(screen->couponBtn.lock()->currentTitle(), std::string("满0减") + c.coupon);
            EXPECT_EQ(QVPayVC::order().cid, std::optional<std::string>("c9"));
        }
        EXPECT_EQ(screen->moneyL.lock()->attributedText().string(), c.listPrice);
        EXPECT_EQ(text(screen->realMoneyL), c.price);
        EXPECT_EQ(text(screen->discountL), c.discount);
        // The list price is struck through over its whole length.
        auto struck = screen->moneyL.lock()->attributedText();
        ns::Range range{};
        auto strike = struck.attributeAtIndex(ui::StrikethroughStyleAttributeName, 0, &range);
        ASSERT_TRUE(strike);
        EXPECT_EQ(std::get<ns::Value>(*strike).intValue(), 1);
        EXPECT_EQ(range.length, struck.length());
        screen->popAction();
        ui::driver::settle(1);
        server.clearOverrides();
    }
}

}  // namespace
