// The cashier: its pay-way table, the discount, subsidy and coupon arithmetic, and what the caller
// hears from each route.
#include <gtest/gtest.h>

#include <functional>

#include "channel/core/ShareVale.h"
#include "channel/screens/assistant/CXRHelperBtn.h"
#include "channel/screens/pay/QVPayCell.h"
#include "channel/screens/pay/QVPayNoticeView.h"
#include "channel/util/UIImage_QVColor.h"
#include "platform/ui/AttributedString.h"
#include "testkit/MainLoop.h"
#include "testkit/wallet/WalletApp.h"
#include "tests/channel/screens/pay/PayScreenFixture.h"

namespace {

// Adds to PayScreenFixture the steps these tests repeat: tapping pay and waiting for the reply,
// offering and using the single coupon "c9", and finding, reading and leaving the payment notice
// that some routes show.
class Cashier : public PayScreenFixture {
protected:
    // Taps the pay button and waits for the pay request's reply.
    void tapPay(QVPayVC& screen) {
        // The finished-reply count is read before the tap and handed to awaitReplies, so the wait
        // is measured from this tap and not met by replies that came in earlier.
        int before = finished_;
        auto button = screen.payBtn.lock();
        // A missing or disabled button fails the test here instead of sending a tap that would
        // start nothing and leave awaitReplies waiting.
        ASSERT_TRUE(button && button->isEnabled());
        button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        awaitReplies(before);
    }
    // The player holds one coupon "c9", usable from `payMoney` on, worth `couponMoney`.
    void offerCoupon(const char* couponMoney, const char* payMoney = "0", const char* name = "抵扣券") {
        // Replaces the player's coupons with a list of one. Its id "c9" is what later checks
        // expect in QVPayVC::order().cid and in the pay request's "cid" parameter. With the
        // default payMoney "0" the coupon button is titled "满0减" plus the amount.
        server.setCoupons(nlohmann::json::array({{{"cid", "c9"},
                                                  {"coupon_name", name},
                                                  {"pay_money", payMoney},
                                                  {"coupon_money", couponMoney},
                                                  {"av_time", "2030-01-01"},
                                                  {"av", "1"},
                                                  {"gid", "0"}}}));
    }
    // Opens the coupon chooser, waits for its list and uses the coupon offered.
    void pickCoupon(QVPayVC& screen) {
        int before = finished_;
        // Opening the chooser sends a request for the coupon list, so this waits for that reply
        // the same way tapPay does before it looks for the "coupon_use" button.
        screen.couponBtn.lock()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        ui::driver::settle(1);
        awaitReplies(before);
        // Fails the test if no view with the "coupon_use" identifier can be found or tapped once
        // the list has loaded.
        ASSERT_TRUE(ui::driver::tap(ui::driver::findViewWithAccessibilityIdentifier("coupon_use")));
        ui::driver::settle(1);
    }
    // Searches every window and returns the first QVPayNoticeView it finds, or nullptr when no
    // window holds one.
    std::shared_ptr<QVPayNoticeView> notice() {
        for (const auto& window : ui::Window::allWindows())
            if (auto found = ui::driver::findView<QVPayNoticeView>(window)) return found;
        return nullptr;
    }
    // Taps the notice's back button by default, or another button named by its accessibility
    // identifier, then settles so what follows the tap has run before the test checks it.
    void leaveNotice(const char* identifier = "pay_notice_back") {
        auto n = notice();
        ASSERT_TRUE(n);
        auto button = std::dynamic_pointer_cast<ui::Button>(
            ui::driver::findViewWithAccessibilityIdentifier(n, identifier));
        ASSERT_TRUE(button);
        button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        ui::driver::settle(1);
    }
    // Gives "(no notice)" when there is no notice or no status label, so a failed wait at the
    // route test prints something readable instead of crashing on a null view.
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
    // allPayWays gives eight rows, and the table's height constraint equals rows × 50. With none
    // the height is 0, as the empty-list test checks.
    ASSERT_EQ(table->numberOfRowsInSection(0), 8);
    EXPECT_EQ(screen->tableViewH->constant, 8 * 50);
    struct Row {
        const char* name;
        const char* icon;     // "" for none
        const char* balance;  // "" when hidden
    };
    // The seed account has 1000 coins, 20 yuan of vouchers and 50 of star coins.
    const Row rows[] = {{"Zorare支付", "tov_pay_zorareIcon.png", ""},
                        {"平台币", "tov_pay_ptbIcon.png", "（余额:1000平台币）"},
                        {"代金券", "tov_pay_djqIcon.png", "（余额:20元）"},
                        {"微信支付", "tov_pay_wxIcon.png", ""},
                        {"星币", "qv_tabbar_xin.png", "（余额:50元）"},
                        {"Zorare支付2", "tov_pay_zorareIcon.png", ""},
                        {"微信支付2", "tov_pay_wxIcon.png", ""},
                        {"其他支付", "", ""}};
    for (long i = 0; i < 8; ++i) {
        SCOPED_TRACE(rows[i].name);
        table->scrollToRowAtIndexPath(ui::IndexPath::forRow(i, 0), ui::TableViewScrollPosition::None, false);
        auto cell =
            std::dynamic_pointer_cast<QVPayCell>(table->cellForRowAtIndexPath(ui::IndexPath::forRow(i, 0)));
        ASSERT_TRUE(cell);
        EXPECT_EQ(text(cell->nameL), rows[i].name);
        auto image = cell->iconView.lock()->image();
        // An empty icon in the table means the cell must have no image at all. Otherwise the
        // image's source only has to contain the expected file name.
        if (std::string(rows[i].icon).empty()) {
            EXPECT_FALSE(image);
        } else {
            ASSERT_TRUE(image);
            EXPECT_NE(image->source().find(rows[i].icon), std::string::npos) << image->source();
        }
        auto balance = cell->moneyL.lock();
        // The balance label is hidden exactly when no balance is expected, and its text is
        // compared only when it is shown.
        EXPECT_EQ(balance->isHidden(), std::string(rows[i].balance).empty());
        if (!balance->isHidden()) EXPECT_EQ(balance->text(), rows[i].balance);
        // The separator is hidden only on the last (eighth) row. The selection mark is on only the
        // first row, because the first way starts out selected.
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
    // `ninety` alone gives a plain 10% discount. `billion` adds the subsidy at factor 0.8 and lets
    // coupons be used with it.
    const nlohmann::json ninety = {{"discount", "0.9"}};
    const nlohmann::json billion = {
        {"discount", "0.9"}, {"billion", true}, {"b_discount", "0.8"}, {"coupon", true}};
    // Worked prices for 6.00 yuan. Wallet: 6 × 0.9 = 5.4元. Coins: 60 × 0.9 = 54. Vouchers and
    // stars round 5.4 up to 6. A cent lists as 0 coins and charges 1. Subsidy: 6 × 0.8 = 4.8.
    // Coupon 1: (6 − 1) × 0.9 = 4.5, or 45 coins, or 5 vouchers. A coupon of 9 stops at 0. Coupon
    // with the subsidy: 5 × 0.8 = 4.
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
        // An empty coupon string (first character zero) means this case offers and picks no
        // coupon.
        if (*c.coupon) offerCoupon(c.coupon);
        auto screen = openCashier(c.amount);
        ASSERT_TRUE(screen);
        choose(*screen, c.style);
        if (*c.coupon) {
            pickCoupon(*screen);
            EXPECT_EQ(screen->couponBtn.lock()->currentTitle(), std::string("满0减") + c.coupon);
            // Picking the coupon records its id in the shared order that the next pay request
            // reads.
            EXPECT_EQ(QVPayVC::order().cid, std::optional<std::string>("c9"));
        }
        EXPECT_EQ(screen->moneyL.lock()->attributedText().string(), c.listPrice);
        EXPECT_EQ(text(screen->realMoneyL), c.price);
        EXPECT_EQ(text(screen->discountL), c.discount);
        // The list price is struck through over its whole length.
        auto struck = screen->moneyL.lock()->attributedText();
        // attributeAtIndex fills `range` with the run that carries the strikethrough from index 0.
        // A range as long as the whole string shows that the entire list price is struck.
        ns::Range range{};
        auto strike = struck.attributeAtIndex(ui::StrikethroughStyleAttributeName, 0, &range);
        ASSERT_TRUE(strike);
        EXPECT_EQ(std::get<ns::Value>(*strike).intValue(), 1);
        EXPECT_EQ(range.length, struck.length());
        // Each case closes its cashier and clears the server overrides, so the flags, ways and
        // coupon of one case do not carry into the next.
        screen->popAction();
        ui::driver::settle(1);
        server.clearOverrides();
    }
}

TEST_F(Cashier, EachRouteReportsItsOutcomeToTheGame) {
    struct Case {
        const char* name;
        unsigned long style;
        const char* path;             // the pay request
        const char* walletStatus;     // the wallet's answer for wallet routes
        nlohmann::json reply;         // the server's answer to the pay request (null: its own)
        std::function<void()> setup;  // server state
        const char* sentRealMoney;    // "b" of the request
        const char* noticeText;       // "" when no notice
        const char* toast;            // "" when none
        std::string kind;             // what the game heard
        const char* message;
        long code;
        bool cashierStays;
    };
    // Sets the seed account's three balances from one yuan amount: coins at ten per yuan, vouchers
    // and star coins one to one. `broke` empties all three for the "short" cases.
    auto balances = [this](long amount) {
        server.updateAccount(testkit::ChannelServer::kSeedUser, [amount](testkit::ChannelAccount& a) {
            a.ptb = amount * 10;
            a.djq = amount;
            a.starcoin = amount;
        });
    };
    auto broke = [balances] { balances(0); };
    // A null reply means the server answers the pay request by itself; only a non-null reply is
    // installed as an override.
    const nlohmann::json none;
    // Each case names the route, the wallet's status, an optional server reply and an optional
    // setup. It then gives what the game must hear and whether the cashier stays open. Routes that
    // fail before any money moves keep the cashier open and show a toast instead of a notice.
    const Case cases[] = {
        {"wallet paid", 5, "ZorareappBillion/apppay", "9000", none, nullptr, "6", "充值成功", "", "success",
         "充值成功", 0, false},
        {"wallet cancelled", 5, "ZorareappBillion/apppay", "6001", none, nullptr, "6", "取消充值", "",
         "failure", "取消充值", 1, false},
        {"wallet failed", 31, "ZorareappotherBillion/apppay", "4000", none, nullptr, "6", "充值失败", "",
         "failure", "充值失败", 1, false},
        {"wallet order refused",
         5,
         "ZorareappBillion/apppay",
         "9000",
         {{"z", "0"}, {"b", "下单失败"}},
         nullptr,
         "6",
         "",
         "下单失败",
         "failure",
         "无法通知服务器",
         3,
         true},
        {"wallet order paid by the coupon",
         5,
         "ZorareappBillion/apppay",
         "9000",
         {{"z", "11"}, {"b", "支付成功"}},
         nullptr,
         "6",
         "支付成功",
         "",
         "success",
         "支付成功",
         0,
         false},
        {"WeChat order refused",
         6,
         "Wxh5Billion/h5pay",
         "",
         {{"code", "0"}, {"msg", "下单失败"}},
         nullptr,
         "6",
         "",
         "下单失败",
         "failure",
         "无法通知服务器",
         3,
         true},
        {"WeChat order paid by the coupon",
         32,
         "Wxh5otherBillion/h5pay",
         "",
         {{"code", "11"}, {"msg", "11"}},
         nullptr,
         "6",
         "支付成功",
         "",
         "success",
         "支付成功",
         0,
         false},
        {"coins paid", 1, "TtbpayBillion/ttbnew", "", none, nullptr, "60", "", "", "success", "支付成功", 0,
         false},
        {"coins short", 1, "TtbpayBillion/ttbnew", "", none, broke, "60", "", "余额不足", "failure",
         "余额不足", 0, true},
        {"vouchers paid", 4, "TtbpayBillion/djqpay", "", none, nullptr, "6", "", "", "success", "支付成功", 0,
         false},
        {"vouchers short", 4, "TtbpayBillion/djqpay", "", none, broke, "6", "", "余额不足", "failure",
         "余额不足", 0, true},
        {"stars paid", 10, "TtbpayBillion/starcoinpay", "", none, nullptr, "6", "", "", "success", "支付成功",
         0, false},
        {"stars short", 10, "TtbpayBillion/starcoinpay", "", none, broke, "6", "", "余额不足", "failure",
         "余额不足", 0, true},
    };
    // One wallet app stands in for all the cases. Its answer is replaced before each order, and
    // routes that never reach the wallet leave that answer unused.
    testkit::WalletApp wallet;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case waits past the 2 s guard before it orders, so its order is not held back as
        // coming too soon after the last case's order.
        ui::driver::settle(2.1);  // past the provider's 2 s guard between orders
        heard = {};
        server.clearOverrides();
        server.setPayWays(allPayWays());
        // Balances are reset to 100 yuan each time (1000 coins), so a case that paid or emptied
        // them does not change the next case's outcome.
        balances(100);
        if (c.setup) c.setup();
        if (!c.reply.is_null()) server.setReply(c.path, c.reply);
        wallet.setAnswer(testkit::WalletApp::withCode(c.walletStatus, "钱包的话"));
        auto screen = openCashier("6.00");
        ASSERT_TRUE(screen);
        choose(*screen, c.style);
        tapPay(*screen);
        auto request = server.lastRequest(c.path);
        ASSERT_TRUE(request);
        // An empty refusal means the server accepted the request's parameters, including a price
        // that matches its own.
        EXPECT_EQ(request->refusal, "");
        EXPECT_EQ(request->param("b"), c.sentRealMoney);
        // "p" carries the list amount in the way's unit: 60 for coins, and "6.00" for every other
        // way.
        EXPECT_EQ(request->param("p"), c.style == 1 ? "60" : "6.00");
        if (*c.toast) EXPECT_TRUE(toastShown(c.toast));
        // Routes with a notice report to the game only after the player leaves the notice. The
        // status is waited for because it can appear only after the wallet has answered.
        if (*c.noticeText) {
            ASSERT_TRUE(ns::RunLoop::runUntil([&] { return noticeStatus(notice()) == c.noticeText; },
                                              testkit::kLongWait))
                << noticeStatus(notice());
            EXPECT_EQ(heard.calls, 0) << "the game hears when the player leaves the notice";
            leaveNotice();
        }
        ui::driver::settle(1);
        EXPECT_EQ(heard.kind, c.kind);
        EXPECT_EQ(heard.calls, 1);
        EXPECT_EQ(heard.message, c.message);
        // The code is compared only for failures, since success cases carry 0 and the check would
        // add nothing.
        if (c.kind == "failure") EXPECT_EQ(heard.code, c.code);
        EXPECT_EQ(heard.amount, "6.00");
        // A cashier that stays is closed here and given three seconds, so its toast is gone and it
        // is off the stack before the next case opens one.
        EXPECT_EQ(cashier() != nullptr, c.cashierStays);
        if (c.cashierStays) {
            EXPECT_TRUE(screen->payBtn.lock()->isEnabled()) << "the player may try again";
            screen->popAction();
            ui::driver::settle(3);
        }
        // Whether or not a notice was shown, none may still be in a window after this case.
        EXPECT_FALSE(notice() && notice()->window()) << "the notice left with the cashier";
    }
}

// The pay button is held off from the tap until the pay request's answer, so one tap makes one order.
TEST_F(Cashier, ThePayButtonIsOffWhileAPayRequestRuns) {
    const std::pair<unsigned long, const char*> routes[] = {{5, "ZorareappBillion/apppay"},
                                                            {1, "TtbpayBillion/ttbnew"}};
    for (const auto& [style, path] : routes) {
        SCOPED_TRACE(path);
        ui::driver::settle(2.1);  // past the provider's 2 s guard between orders
        server.clearOverrides();
        server.setPayWays(allPayWays());
        // The server refuses both orders, so nothing is paid and no wallet is needed. The cashier
        // may still be open afterwards and is closed at the end of the step.
        server.setReply(path, {{"z", "0"}, {"a", "0"}, {"b", "下单失败"}});
        auto screen = openCashier("6.00");
        ASSERT_TRUE(screen);
        choose(*screen, style);
        auto button = screen->payBtn.lock();
        ASSERT_TRUE(button && button->isEnabled());
        int before = finished_;
        button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        // Checked straight after the tap, before awaitReplies lets the reply arrive, so the button
        // is off while the request is still running.
        EXPECT_FALSE(button->isEnabled());
        awaitReplies(before);
        // The cashier is closed only if it is still open, since a refused order may have left it
        // showing.
        if (cashier()) {
            screen->popAction();
            ui::driver::settle(3);
        }
    }
}

// A balance payment with a coupon and a discount: the server takes the order at the price it computes
// itself, takes that from the balance, and the cashier opened next shows what is left.
TEST_F(Cashier, ABalancePaymentTakesTheServersPriceWithTheCoupon) {
    struct Case {
        unsigned long style;
        const char* path;
        // Coins: 4.05 × 10 = 40.5, rounded up to 41, which leaves 1000 − 41 = 959. Vouchers and
        // stars: 4.05 rounded up to 5, which leaves 20 − 5 = 15 and 50 − 5 = 45.
        const char* sent;  // (6.00 - 1.5) × 0.9 = 4.05, rounded up in the way's unit
        long balance;
        long left;
        const char* shown;
    };
    const Case cases[] = {
        {1, "TtbpayBillion/ttbnew", "41", 1000, 959, "（余额:959平台币）"},
        {4, "TtbpayBillion/djqpay", "5", 20, 15, "（余额:15元）"},
        {10, "TtbpayBillion/starcoinpay", "5", 50, 45, "（余额:45元）"},
    };
    server.setPayWays(allPayWays());
    server.setPayFlags({{"discount", "0.9"}});
    // The coupon can be used from 5 yuan up, so it applies to the 6.00 order. Its name also sets
    // the button's title.
    offerCoupon("1.5", "5", "满5减1.5");
    auto balance = [this](unsigned long style) {
        auto account = server.account(testkit::ChannelServer::kSeedUser);
        return style == 1 ? account->ptb : style == 4 ? account->djq : account->starcoin;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        heard = {};
        // Each case spends a different balance, so every one still starts from its seed value even
        // after the earlier cases have paid.
        EXPECT_EQ(balance(c.style), c.balance);
        auto screen = openCashier("6.00");
        ASSERT_TRUE(screen);
        choose(*screen, c.style);
        pickCoupon(*screen);
        tapPay(*screen);
        auto request = server.lastRequest(c.path);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->refusal, "");
        EXPECT_EQ(request->param("cid"), "c9");
        EXPECT_EQ(request->param("b"), c.sent);
        ui::driver::settle(1);
        EXPECT_EQ(heard.kind, "success");
        EXPECT_EQ(balance(c.style), c.left);

        // The next cashier reads the balance that is left.
        screen = openCashier("6.00");
        ASSERT_TRUE(screen);
        auto table = screen->tableView.lock();
        // Rows are matched by their "z" style, not by position, and only the row of the way just
        // used is checked.
        for (long row = 0; row < table->numberOfRowsInSection(0); ++row) {
            if (screen->dataSource[row]["z"].unsignedLongLongValue() != c.style) continue;
            table->scrollToRowAtIndexPath(ui::IndexPath::forRow(row, 0), ui::TableViewScrollPosition::None,
                                          false);
            auto cell = std::dynamic_pointer_cast<QVPayCell>(
                table->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0)));
            ASSERT_TRUE(cell);
            EXPECT_EQ(text(cell->moneyL), c.shown);
        }
        screen->popAction();
        ui::driver::settle(3);
    }
}

// A balance way the server lets take the subsidy sends the subsidy's switch with its factor, so the
// server prices the order as the cashier showed it.
TEST_F(Cashier, ABalancePaymentUnderTheSubsidySaysSo) {
    const struct {
        unsigned long style;
        const char* path;
    } cases[] = {{1, "TtbpayBillion/ttbnew"}, {4, "TtbpayBillion/djqpay"}, {10, "TtbpayBillion/starcoinpay"}};
    nlohmann::json ways = allPayWays();
    // Every row is given "c" = 1. This is the one change from allPayWays that lets the balance
    // ways take the subsidy here.
    for (auto& row : ways) row["c"] = 1;
    server.setPayWays(ways);
    server.setPayFlags({{"discount", "0.9"}, {"billion", true}, {"b_discount", "0.8"}, {"coupon", false}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        heard = {};
        auto screen = openCashier("6.00");
        ASSERT_TRUE(screen);
        choose(*screen, c.style);
        auto billion = screen->billionBtn.lock();
        // The button is a toggle, so it is tapped only when it is off. Tapping a subsidy that is
        // already on would turn it off.
        if (!billion->isSelected()) billion->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        ASSERT_TRUE(billion->isSelected());
        tapPay(*screen);
        auto request = server.lastRequest(c.path);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->param("sb"), "1");
        // The factor goes out with two decimals, "0.80", and is the subsidy's factor rather than
        // the plain 0.9 discount.
        EXPECT_EQ(request->param("xx"), "0.80");
        EXPECT_EQ(request->refusal, "");
        ui::driver::settle(1);
        EXPECT_EQ(heard.kind, "success");
        screen->popAction();
        ui::driver::settle(3);
    }
}

// Prices the cashier worked out from discounts the server has changed since are refused, and the
// balance stays.
TEST_F(Cashier, AnOrderAtAPriceTheServerNoLongerGivesIsRefused) {
    server.setPayWays(allPayWays());
    server.setPayFlags({{"discount", "0.9"}});
    auto screen = openCashier("6.00");
    ASSERT_TRUE(screen);
    choose(*screen, 1);
    EXPECT_EQ(text(screen->realMoneyL), "54平台币");
    // The discount changes after the cashier has shown 54 coins. The server now prices 60 × 0.8 =
    // 48, so the 54 in "b" does not match.
    server.setPayFlags({{"discount", "0.8"}});
    tapPay(*screen);
    auto request = server.lastRequest("TtbpayBillion/ttbnew");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->refusal, R"(key "b" is "54", not the price "48")");
    ASSERT_EQ(server.refusals().size(), 1u);
    EXPECT_EQ(server.refusals()[0].path, "TtbpayBillion/ttbnew");
    ui::driver::settle(1);
    EXPECT_TRUE(toastShown("金额错误"));
    EXPECT_EQ(heard.kind, "failure");
    EXPECT_EQ(heard.message, "金额错误");
    // The refused order leaves the seed balance of 1000 coins untouched.
    EXPECT_EQ(server.account(testkit::ChannelServer::kSeedUser)->ptb, 1000);
    EXPECT_TRUE(cashier()) << "the player may try again";
}

TEST_F(Cashier, AnInertPayWayStartsNothing) {
    // A single way with style 2, the "其他支付" row that has no icon in the full table.
    server.setPayWays(nlohmann::json::array({{{"z", 2}, {"c", 0}, {"b", "其他支付"}}}));
    auto screen = openCashier();
    ASSERT_TRUE(screen);
    // Requests made while opening the cashier are cleared, so the empty check counts only what the
    // pay tap sent.
    server.clearRequests();
    screen->payBtn.lock()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(server.requests().empty());
    // The tap sends no request and leaves the button enabled, and the game hears nothing.
    EXPECT_TRUE(screen->payBtn.lock()->isEnabled());
    EXPECT_EQ(heard.calls, 0);
}

// Leaving the cashier brings the floating button back, unless the game hid it.
TEST_F(Cashier, LeavingBringsTheFloatingButtonBackUnlessTheGameHidIt) {
    auto button = CXRHelperBtn::shared();
    // The button's starting visibility is saved and put back at the end, so later tests find it as
    // this one did.
    const bool wasHidden = button->isHidden();
    for (const bool hiddenByTheGame : {false, true}) {
        SCOPED_TRACE(hiddenByTheGame ? "hidden by the game" : "not hidden by the game");
        ShareVale::sharedInstance()->isHideSuspend = hiddenByTheGame;
        // The button is hidden before each open, so after leaving, its visibility shows only what
        // the cashier decided from isHideSuspend.
        CXRHelperBtn::hide();
        auto screen = openCashier();
        ASSERT_TRUE(screen);
        screen->popAction();
        ui::driver::settle(1);
        EXPECT_EQ(button->isHidden(), hiddenByTheGame);
    }
    ShareVale::sharedInstance()->isHideSuspend = false;
    button->setHidden(wasHidden);
}

TEST_F(Cashier, AnEmptyPayWayListSelectsNothingAndKeepsPaymentOff) {
    server.setPayWays(nlohmann::json::array());
    auto screen = openCashier();
    ASSERT_TRUE(screen);
    // With no rows, the selected index stays at -1 and the pay button is never enabled.
    EXPECT_EQ(screen->selectedIndex, -1);
    EXPECT_FALSE(screen->payBtn.lock()->isEnabled());
    EXPECT_TRUE(toastShown("暂无可用的支付方式"));
    EXPECT_EQ(screen->tableViewH->constant, 0);
    // With no way chosen the subsidy has nothing to apply to.
    ui::driver::settle(3);
    auto billion = screen->billionBtn.lock();
    billion->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_TRUE(toastShown("当前支付不支持百亿补贴"));
    EXPECT_FALSE(billion->isSelected());
}

TEST_F(Cashier, PayWayRepliesThatCannotBeUsed) {
    struct Case {
        const char* name;
        nlohmann::json reply;
        std::optional<testkit::ChannelFault> fault;
        const char* toast;
    };
    // Undecodable, empty and failed replies all end in the same server-error toast. A well-formed
    // refusal shows the server's own message. A "data" that is not an array shows the format
    // error.
    const Case cases[] = {
        // A body that does not decode is no answer, not a refusal without words.
        {"undecodable body", nullptr, testkit::ChannelFault::Garbage, "服务器错误"},
        {"refused", {{"code", "0"}, {"msg", "游戏不存在"}}, std::nullopt, "游戏不存在"},
        {"empty body", nullptr, testkit::ChannelFault::EmptyBody, "服务器错误"},
        {"data no array", {{"code", "1"}, {"msg", ""}, {"data", "x"}}, std::nullopt, "数据格式错误"},
        {"no answer", nullptr, testkit::ChannelFault::ServerError, "服务器错误"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearOverrides();
        if (c.fault)
            server.setFault("PayBillion/getPayWayios", *c.fault);
        else
            server.setReply("PayBillion/getPayWayios", c.reply);
        auto screen = openCashier();
        ASSERT_TRUE(screen);
        EXPECT_TRUE(toastShown(c.toast));
        // No usable reply selects nothing and tells the game nothing, because no payment was ever
        // tried.
        EXPECT_EQ(screen->selectedIndex, -1);
        EXPECT_EQ(heard.calls, 0);
        screen->popAction();
        ui::driver::settle(3);
    }
}

// A name that is missing or null shows as none, never as a placeholder.
TEST_F(Cashier, APayWayWithoutANameShowsNone) {
    // Row 0 has no "b" key and row 1 has "b" set to null; both must show an empty name.
    server.setPayWays(nlohmann::json::array(
        {{{"z", 5}, {"c", 1}}, {{"z", 5}, {"c", 1}, {"b", nullptr}}, {{"z", 1}, {"c", 0}, {"b", "平台币"}}}));
    auto screen = openCashier();
    ASSERT_TRUE(screen);
    auto table = screen->tableView.lock();
    ASSERT_EQ(table->numberOfRowsInSection(0), 3);
    const char* names[] = {"", "", "平台币"};
    for (long row : {0, 1, 2}) {
        auto cell =
            std::dynamic_pointer_cast<QVPayCell>(table->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0)));
        ASSERT_TRUE(cell);
        EXPECT_EQ(text(cell->nameL), names[row]);
    }
}

// The product starts under the bar (at the top without one, never above the view), and the pay
// button keeps to the bottom unless the list pushes it further down.
TEST_F(Cashier, ThePageRunsFromBelowTheBarToThePayButton) {
    nlohmann::json many = nlohmann::json::array();
    // Sixteen rows at 50 each make the list taller than the page, which pushes the pay button
    // below the bottom margin.
    for (int i = 0; i < 16; ++i) many.push_back({{"z", 5}, {"c", 1}, {"b", "Zorare支付"}});
    const struct {
        const char* name;
        bool barHidden;
        double viewY;  // where the page's view starts in the stack
        bool longList;
    } cases[] = {
        {"under the bar", false, 0, false},
        {"without the bar", true, 0, false},
        {"view starting below the bar", false, 200, false},
        {"a list longer than the page", false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setPayWays(c.longList ? many : allPayWays());
        auto screen = openCashier();
        ASSERT_TRUE(screen);
        auto nav = screen->navigationController();
        ASSERT_TRUE(nav);
        nav->setNavigationBarHidden(c.barHidden);
        auto root = screen->view();
        // Moves the view's origin down while keeping its size, for the case where the page starts
        // below the top of the stack.
        if (c.viewY > 0) root->setFrame({{0, c.viewY}, root->frame().size});
        root->setNeedsLayout();
        root->layoutIfNeeded();
        const double barBottom = nav->navigationBar()->frame().maxY();
        ASSERT_GT(barBottom, 0);
        // The bar hidden, or the view starting below the bar, gives 0. Otherwise the bar's bottom
        // is taken in the view's own coordinates: with viewY 0 the product starts at barBottom.
        const double expectedTop = c.barHidden || c.viewY > barBottom ? 0 : barBottom - c.viewY;
        EXPECT_EQ(screen->productNameL.lock()->superview()->frame().minY(), expectedTop);
        const ui::Rect list = screen->tableView.lock()->frame();
        const ui::Rect pay = screen->payBtn.lock()->frame();
        // The lowest the pay button may sit: the view's height less the bottom safe-area inset and
        // a 20-point margin.
        const double bottom = root->bounds().height() - root->safeAreaInsets().bottom - 20;
        if (c.longList) {
            // Guards the case itself: the list plus the 20-point gap plus the button must really
            // pass the bottom, or "under the list" would test nothing.
            ASSERT_GT(list.maxY() + 20 + pay.height(), bottom);
            EXPECT_EQ(pay.minY(), list.maxY() + 20) << "under the list";
        } else if (c.viewY == 0) {
            EXPECT_EQ(pay.maxY(), bottom) << "at the bottom";
        }
        screen->popAction();
        ui::driver::settle(3);
    }
}

TEST_F(Cashier, SubsidyFollowsThePayWay) {
    server.setPayWays(allPayWays());
    server.setPayFlags({{"discount", "0.9"}, {"billion", true}, {"b_discount", "0.8"}, {"coupon", false}});
    auto screen = openCashier();
    ASSERT_TRUE(screen);
    // With the subsidy flag on, its row opens to 42 points. The label shows the saving from
    // b_discount 0.8 as 20%.
    EXPECT_EQ(screen->billionViewH->constant, 42);
    EXPECT_EQ(text(screen->billionShowL), "优惠20%");
    auto billion = screen->billionBtn.lock();
    auto coupon = screen->couponBtn.lock();
    // The row opens to that height on the page, and the coupon row comes below it.
    screen->view()->setNeedsLayout();
    screen->view()->layoutIfNeeded();
    const ui::Rect row = billion->superview()->frame();
    EXPECT_EQ(row.size.height, 42);
    EXPECT_EQ(coupon->superview()->frame().origin.y, row.origin.y + row.size.height);
    EXPECT_TRUE(billion->isSelected()) << "the first way supports the subsidy, so it starts on";
    // The subsidy excludes coupons here (coupon false), so while it is on the coupon button reads
    // "不可使用" and a tap only shows a toast.
    EXPECT_EQ(coupon->currentTitle(), "不可使用");
    coupon->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_TRUE(toastShown("百亿补贴不支持抵扣券"));
    ui::driver::settle(3);

    // Choosing coins turns the subsidy off with a toast, brings the coupon button back, and
    // returns the discount label to the plain 9.0折.
    choose(*screen, 1);  // coins: no subsidy
    EXPECT_TRUE(toastShown("该支付不支持百亿补贴"));
    EXPECT_FALSE(billion->isSelected());
    EXPECT_EQ(coupon->currentTitle(), "选择抵扣券");
    EXPECT_EQ(text(screen->discountL), "（9.0折）");
    ui::driver::settle(3);
    // After the earlier toast has passed, tapping the subsidy on coins shows a toast and leaves it
    // off.
    billion->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_TRUE(toastShown("当前支付不支持百亿补贴"));
    EXPECT_FALSE(billion->isSelected());

    choose(*screen, 5);
    billion->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_TRUE(billion->isSelected());
    // Back on the wallet with the subsidy on: 6 × 0.8 = 4.8, which is also what goes out in "b".
    EXPECT_EQ(text(screen->realMoneyL), "4.8元");
    tapPay(*screen);
    auto request = server.lastRequest("ZorareappBillion/apppay");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->param("sb"), "1");
    EXPECT_EQ(request->param("b"), "4.8");
    EXPECT_EQ(request->param("xx"), "0.80") << "the subsidy's factor, not the plain discount";
}

// A coupon chosen before the subsidy is turned on is dropped when the subsidy excludes coupons: it is
// neither sent nor left lowering the price.
TEST_F(Cashier, ASubsidyWithoutCouponsDropsTheChosenCoupon) {
    server.setPayWays(allPayWays());
    server.setPayFlags({{"discount", "0.9"}, {"billion", true}, {"b_discount", "0.8"}, {"coupon", false}});
    offerCoupon("1");
    auto screen = openCashier("6.00");
    ASSERT_TRUE(screen);
    auto billion = screen->billionBtn.lock();
    auto coupon = screen->couponBtn.lock();
    ASSERT_TRUE(billion->isSelected()) << "the wallet supports the subsidy, so it starts on";
    // The subsidy is turned off first, because a coupon cannot be picked while a subsidy that
    // excludes coupons is on.
    billion->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ASSERT_FALSE(billion->isSelected());
    pickCoupon(*screen);
    ASSERT_EQ(QVPayVC::order().cid, std::optional<std::string>("c9"));
    EXPECT_EQ(text(screen->realMoneyL), "4.5元");  // (6 - 1) × 0.9

    // Turning the subsidy back on clears the order's coupon id and prices without it, so the
    // coupon is neither charged against nor sent.
    billion->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ASSERT_TRUE(billion->isSelected());
    EXPECT_EQ(coupon->currentTitle(), "不可使用");
    EXPECT_FALSE(QVPayVC::order().cid);
    EXPECT_EQ(text(screen->realMoneyL), "4.8元") << "6 × 0.8, without the coupon";
    tapPay(*screen);
    auto request = server.lastRequest("ZorareappBillion/apppay");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->refusal, "");
    // The request carries an empty "cid", and "b" is the price without the coupon.
    EXPECT_EQ(request->param("cid"), "");
    EXPECT_EQ(request->param("b"), "4.8");
    EXPECT_EQ(request->param("sb"), "1");
}

// A chosen coupon stays in the price through every change of pay way and subsidy: each price is worked
// out from the amount after the coupon, shown, and sent with the coupon, and the server (which prices
// the order itself) agrees. Each order is then declined (the wallet's by the server, the coins' for want
// of coins), so the cashier stays open.
TEST_F(Cashier, AChosenCouponStaysInThePriceAsTheWayAndTheSubsidyChange) {
    server.setPayWays(allPayWays());
    server.setPayFlags({{"discount", "0.9"}, {"billion", true}, {"b_discount", "0.8"}, {"coupon", true}});
    offerCoupon("1");
    const char* const wallet = "ZorareappBillion/apppay";
    const char* const coins = "TtbpayBillion/ttbnew";
    // Both routes are made to decline without paying: the wallet's order is refused by the server,
    // and the coins balance is set to 0. That keeps the cashier open for every step.
    server.setReply(wallet, {{"z", "0"}, {"b", "下单失败"}});
    server.updateAccount(testkit::ChannelServer::kSeedUser, [](testkit::ChannelAccount& a) { a.ptb = 0; });
    auto screen = openCashier("6.00");
    ASSERT_TRUE(screen);
    auto billion = screen->billionBtn.lock();
    ASSERT_TRUE(billion->isSelected()) << "the wallet supports the subsidy, so it starts on";
    // With the subsidy on from the start and no coupon yet: 6 × 0.8 = 4.8元.
    EXPECT_EQ(text(screen->realMoneyL), "4.8元");

    const auto toggleSubsidy = [&] { billion->sendActionsForControlEvents(ui::ControlEventTouchUpInside); };
    const struct {
        const char* what;
        std::function<void()> act;
        const char* shown;
        const char* path;
        // Subsidy on: 5 × 0.8 = 4. Off: 5 × 0.9 = 4.5, or 45 coins. The coupon id "c9" stays in
        // the order through every step.
        const char* sent;  // "b": the price after the coupon (6 - 1 = 5) at the factor in force
        const char* subsidy;
        const char* factor;
    } steps[] = {
        {"the coupon under the subsidy", [&] { pickCoupon(*screen); }, "4元", wallet, "4", "1", "0.80"},
        {"coins, which turn the subsidy off", [&] { choose(*screen, 1); }, "45平台币", coins, "45", "0",
         "0.90"},
        {"back to the wallet", [&] { choose(*screen, 5); }, "4.5元", wallet, "4.5", "0", "0.90"},
        {"the subsidy on again", toggleSubsidy, "4元", wallet, "4", "1", "0.80"},
        {"the subsidy off again", toggleSubsidy, "4.5元", wallet, "4.5", "0", "0.90"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // Three seconds lets the toasts from each change pass before the next tap and its checks.
        ui::driver::settle(3);  // the toasts of the changes are gone
        EXPECT_EQ(billion->isSelected(), std::string(step.subsidy) == "1");
        EXPECT_EQ(QVPayVC::order().cid, std::optional<std::string>("c9"));
        EXPECT_EQ(text(screen->realMoneyL), step.shown);
        tapPay(*screen);
        auto request = server.lastRequest(step.path);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->refusal, "") << "the server prices the order as the cashier did";
        EXPECT_EQ(request->param("b"), step.sent);
        EXPECT_EQ(request->param("cid"), "c9");
        EXPECT_EQ(request->param("sb"), step.subsidy);
        EXPECT_EQ(request->param("xx"), step.factor);
        ui::driver::settle(3);
        // A declined order keeps the cashier open. Without that, the next step would have no
        // screen to act on.
        ASSERT_TRUE(cashier()) << "a declined order keeps the cashier open";
    }
}

TEST_F(Cashier, AnAmountThatIsNoNumberOpensNothing) {
    // An empty string, a comma as the decimal mark, letters and a negative amount must each be
    // turned away before any cashier opens.
    for (const char* amount : {"", "6,00", "abc", "-6"}) {
        SCOPED_TRACE(amount);
        // Calls the entry point directly with nullptr for its last two arguments. Only the amount
        // is left malformed, so the amount alone explains the refusal.
        QVmsSDK::loadToPayVCWithroleid("r", amount, "s", "n", "d", "a", nullptr, nullptr);
        ui::driver::settle(0.1);
        EXPECT_FALSE(cashier());
        EXPECT_TRUE(toastShown("金额格式异常"));
        // Lets the format toast pass, so each amount's check sees its own toast.
        ui::driver::settle(3);
    }
}

}  // namespace
