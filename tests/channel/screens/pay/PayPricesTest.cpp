// The cashier's price rules: single-precision rounding, label texts and the pay-way table.
#include <gtest/gtest.h>

#include "channel/screens/pay/QVPayPrices.h"

namespace {

using namespace QVPayPrices;

// A coin is a tenth of a yuan here, and both helpers read the same decimal text. For example,
// "1.15" is 11.5 coins, which rounds up to 12, while 1.15 yuan rounds up to 2 whole yuan.
TEST(PayPrices, CoinsAndYuanRoundUpInSinglePrecision) {
    struct Case {
        const char* yuan;
        int coins;
        const char* wholeYuan;
    };
    const Case cases[] = {
        {"5.4", 54, "6"},                        // 5.4f × 10 is exactly 54 in float (55 in double)
        {"6", 60, "6"},                          // whole amounts stay
        {"6.00", 60, "6"},    {"0.01", 1, "1"},  // the smallest amount still costs a coin
        {"0", 0, "0"},                           // paid in full by a coupon
        {"5.41", 55, "6"},                       // just above a coin rounds up
        {"0.3", 3, "1"},                         // 0.3f × 10 is exactly 3
        {"12.34", 124, "13"},                    // 123.4 coins
        {"6.1", 61, "7"},                        // 6.1f × 10 is exactly 61
        {"1.15", 12, "2"},                       // 11.5 coins
    };
    for (const auto& c : cases) {
        // All cases run in one test body, so the input text labels each failure.
        SCOPED_TRACE(c.yuan);
        EXPECT_EQ(coinsRoundedUp(c.yuan), c.coins);
        EXPECT_EQ(yuanRoundedUp(c.yuan), c.wholeYuan);
    }
}

// kPtb turns both amounts into coins, so 6.00 becomes 60 and 5.4 becomes 54. kDjq and kXin keep
// the list price's decimals but round the real money up to whole yuan. Every other style,
// including 2, which has no constant, shows both amounts as given, followed by 元.
TEST(PayPrices, PriceLabelsPerPayStyle) {
    struct Case {
        unsigned long style;
        const char* listPrice;
        const char* realMoney;
    };
    const Case cases[] = {
        {kPtb, "60平台币", "54平台币"}, {kDjq, "6.00元", "6元"},  {kXin, "6.00元", "6元"},
        {kZorare, "6.00元", "5.4元"},   {kWx, "6.00元", "5.4元"}, {kZorareOther, "6.00元", "5.4元"},
        {kWxOther, "6.00元", "5.4元"},  {2, "6.00元", "5.4元"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        EXPECT_EQ(listPriceText(c.style, "6.00"), c.listPrice);
        EXPECT_EQ(realMoneyText(c.style, "5.4"), c.realMoney);
    }
}

TEST(PayPrices, DiscountText) {
    const std::pair<double, const char*> cases[] = {
        {1.0, "（10.0折）"}, {0.9, "（9.0折）"}, {0.85, "（8.5折）"}};
    // The factor goes into the failure message because this loop has no scoped trace.
    for (const auto& [factor, text] : cases) EXPECT_EQ(discountText(factor), text) << factor;
}

// Styles 31 and 32 reuse the icons of 5 and 6. Styles 2, 3 and 7 get an empty icon name and no
// balance. Among these cases, only 1, 4 and 10 show a balance.
TEST(PayPrices, IconsAndBalancesOfThePayWayTable) {
    struct Case {
        unsigned long style;
        const char* icon;
        bool balance;
    };
    const Case cases[] = {
        {1, "tov_pay_ptbIcon.png", true},
        {4, "tov_pay_djqIcon.png", true},
        {5, "tov_pay_zorareIcon.png", false},
        {31, "tov_pay_zorareIcon.png", false},
        {6, "tov_pay_wxIcon.png", false},
        {32, "tov_pay_wxIcon.png", false},
        {10, "qv_tabbar_xin.png", true},
        {2, "", false},
        {3, "", false},
        {7, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        EXPECT_EQ(iconName(c.style), c.icon);
        EXPECT_EQ(showsBalance(c.style), c.balance);
    }
}

}  // namespace
