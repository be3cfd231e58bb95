// The coupon chooser: the request for the order's amount, the coupon rows, picking one back into
// the cashier, and the result notice's way on to the rebate application.
#include <gtest/gtest.h>

#include "channel/screens/pay/QVCouponsCell.h"
#include "channel/screens/pay/QVCouponsVC.h"
#include "channel/screens/pay/QVPayNoticeView.h"
#include "channel/util/UIColor_XTExtention.h"
#include "platform/ui/Nib.h"
#include "testkit/wallet/WalletApp.h"
#include "tests/channel/screens/pay/PayScreenFixture.h"

namespace {

class Coupons : public PayScreenFixture {
protected:
    void SetUp() override {
        PayScreenFixture::SetUp();
        server.setPayWays(allPayWays());
        // Each test starts with every pay way offered and three coupons: cid 71 (minimum 6, off 2,
        // av "1", gid 0), c2 (minimum 1, off 0.5, av "0", gid "265") and c3 (minimum 100, off 50,
        // av "1"). The same fields come as numbers in one row and as text in the others, so the
        // list has to read both.
        server.setCoupons(nlohmann::json::array({{{"gamename", "测试游戏"},
                                                  {"cid", 71},
                                                  {"coupon_name", "满6减2"},
                                                  {"pay_money", 6},
                                                  {"coupon_money", 2},
                                                  {"av_time", "2030-01-01"},
                                                  {"av", "1"},
                                                  {"gid", 0}},
                                                 {{"gamename", "测试游戏"},
                                                  {"cid", "c2"},
                                                  {"coupon_name", "专属券"},
                                                  {"pay_money", "1"},
                                                  {"coupon_money", "0.5"},
                                                  {"av_time", "2030-02-01"},
                                                  {"av", "0"},
                                                  {"gid", "265"}},
                                                 {{"gamename", "测试游戏"},
                                                  {"cid", "c3"},
                                                  {"coupon_name", "大额券"},
                                                  {"pay_money", "100"},
                                                  {"coupon_money", "50"},
                                                  {"av_time", "2030-03-01"},
                                                  {"av", "1"},
                                                  {"gid", "0"}}}));
    }
    // Taps the coupon button and waits for the list.
    std::shared_ptr<QVCouponsVC> openChooser(QVPayVC& screen) {
        // The count of finished replies is taken before the tap, so awaitReplies waits for the
        // reply this tap causes rather than returning on one that already arrived.
        int before = finished_;
        screen.couponBtn.lock()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        ui::driver::settle(1);
        awaitReplies(before);
        // The cast yields null when nothing or something other than the chooser is presented,
        // which the tests catch with ASSERT_TRUE(chooser).
        return std::dynamic_pointer_cast<QVCouponsVC>(presented(screen));
    }
    // What the cashier's stack presents.
    static std::shared_ptr<ui::ViewController> presented(QVPayVC& screen) {
        // When the cashier sits in a navigation controller the presentation belongs to that
        // controller, so asking the screen alone would miss the chooser.
        auto nav = screen.navigationController();
        return nav ? nav->presentedViewController() : screen.presentedViewController();
    }
    // Rows are looked up in section 0; the result is null when the table gives no coupon cell for
    // that row.
    std::shared_ptr<QVCouponsCell> cell(QVCouponsVC& chooser, long row) {
        return std::dynamic_pointer_cast<QVCouponsCell>(
            chooser.tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0)));
    }
};

TEST_F(Coupons, ChooserListsTheUsableCouponsAndReturnsThePickedOne) {
    auto screen = openCashier("6.00");
    ASSERT_TRUE(screen);
    auto chooser = openChooser(*screen);
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->modalPresentationStyle, ui::ModalPresentationStyle::Custom);
    EXPECT_EQ(chooser->modalTransitionStyle, ui::ModalTransitionStyle::CrossDissolve);
    auto request = server.lastRequest("payxiao/getcoupons");
    ASSERT_TRUE(request);
    // An empty refusal means the server took the request as it was sent.
    EXPECT_EQ(request->refusal, "");
    // The amount goes out exactly as the cashier received it, "6.00", together with the seeded
    // user.
    EXPECT_EQ(request->param("mm"), "6.00");
    EXPECT_EQ(request->param("z"), testkit::ChannelServer::kSeedUser);
    // The stand-in lists the coupons whose minimum the amount reaches, in its order.
    ASSERT_EQ(chooser->dataSource.size(), 2u);
    struct Row {
        const char* cid;
        const char* amount;
        const char* minimum;
        const char* kind;
        const char* time;
        bool usable;
    };
    // The amounts get a 元 suffix whether sent as the number 2 or the text "0.5"; the row with gid
    // 0 and the row with gid "265" expect different kind labels; av "1" enables the pick button
    // and av "0" disables it.
    const Row rows[] = {{"71", "2元", "满6元可用", "通用券", "有效期:2030-01-01", true},
                        {"c2", "0.5元", "满1元可用", "专用券", "有效期:2030-02-01", false}};
    for (long i = 0; i < 2; ++i) {
        SCOPED_TRACE(rows[i].cid);
        auto c = cell(*chooser, i);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->model.cid, rows[i].cid);
        EXPECT_EQ(text(c->couponsL), rows[i].amount);
        EXPECT_EQ(text(c->moneyL), rows[i].minimum);
        EXPECT_EQ(text(c->showL), rows[i].kind);
        EXPECT_EQ(text(c->timeL), rows[i].time);
        EXPECT_EQ(c->btn.lock()->isEnabled(), rows[i].usable);
    }
    // A coupon that cannot be used on this order cannot be picked.
    EXPECT_FALSE(ui::driver::tap(cell(*chooser, 1)->btn.lock()));
    EXPECT_EQ(presented(*screen), chooser);

    // Picking 71 hands it back to the cashier: the button takes the coupon's name, the order keeps
    // cid "71", and the price becomes 6 − 2 = 4, written "4" without decimals although the amount
    // was "6.00".
    ui::driver::tap(cell(*chooser, 0)->btn.lock());
    ui::driver::settle(1);
    EXPECT_FALSE(presented(*screen)) << "the chooser closed itself";
    EXPECT_EQ(screen->couponBtn.lock()->currentTitle(), "满6减2");
    EXPECT_EQ(QVPayVC::order().cid, std::optional<std::string>("71"));
    EXPECT_EQ(QVPayVC::order().afterCouponMoney, "4");
    EXPECT_EQ(text(screen->realMoneyL), "4元");

    // The coupon goes with the order.
    testkit::WalletApp wallet;
    // The wallet never answers, so the payment stays open and only the order request sent to the
    // server is checked.
    wallet.setAnswer(testkit::WalletApp::silent());
    // Counted before the tap so the wait covers the order request this tap sends.
    int before = finished_;
    screen->payBtn.lock()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    awaitReplies(before);
    auto order = server.lastRequest("ZorareappBillion/apppay");
    ASSERT_TRUE(order);
    // The order carries the coupon's cid, the price after the coupon in b (4) and the original
    // amount in p (6.00).
    EXPECT_EQ(order->param("cid"), "71");
    EXPECT_EQ(order->param("b"), "4");
    EXPECT_EQ(order->param("p"), "6.00");

    // Closing the cashier forgets the coupon and the price it made.
    screen->popAction();
    ui::driver::settle(1);
    EXPECT_FALSE(QVPayVC::order().cid);
    EXPECT_EQ(QVPayVC::order().afterCouponMoney, "");
    EXPECT_EQ(QVPayVC::order().realMoney, "");
}

TEST_F(Coupons, ACouponAboveThePriceLeavesNothingToPay) {
    // One usable coupon worth 10 with a minimum of 1, on an order of 6.00.
    server.setCoupons(nlohmann::json::array({{{"gamename", "测试游戏"},
                                              {"cid", "c9"},
                                              {"coupon_name", "满1减10"},
                                              {"pay_money", "1"},
                                              {"coupon_money", "10"},
                                              {"av_time", "2030-01-01"},
                                              {"av", "1"},
                                              {"gid", "0"}}}));
    auto screen = openCashier("6.00");
    ASSERT_TRUE(screen);
    auto chooser = openChooser(*screen);
    ASSERT_TRUE(chooser);
    ASSERT_EQ(chooser->dataSource.size(), 1u);
    ui::driver::tap(cell(*chooser, 0)->btn.lock());
    ui::driver::settle(1);
    // 6 − 10 would be −4; the price stops at 0 instead, both in the order's fields and in the
    // label.
    EXPECT_EQ(QVPayVC::order().afterCouponMoney, "0");
    EXPECT_EQ(QVPayVC::order().realMoney, "0");
    EXPECT_EQ(text(screen->realMoneyL), "0元");
}

TEST_F(Coupons, ClosingWithoutPickingKeepsThePrice) {
    auto screen = openCashier("6.00");
    ASSERT_TRUE(screen);
    auto chooser = openChooser(*screen);
    ASSERT_TRUE(chooser);
    // The close control is found by its accessibility identifier, not by position in the view
    // tree.
    auto close = std::dynamic_pointer_cast<ui::Button>(
        ui::driver::findViewWithAccessibilityIdentifier(chooser->view(), "coupons_close"));
    ASSERT_TRUE(close);
    close->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ui::driver::settle(1);
    EXPECT_FALSE(presented(*screen));
    // Without a pick the button keeps its placeholder title, no cid is set and the price stays the
    // full 6元.
    EXPECT_EQ(screen->couponBtn.lock()->currentTitle(), "选择抵扣券");
    EXPECT_FALSE(QVPayVC::order().cid);
    EXPECT_EQ(text(screen->realMoneyL), "6元");
}

TEST_F(Coupons, WithoutAClosureAPickChangesNothing) {
    auto screen = openCashier("6.00");
    ASSERT_TRUE(screen);
    auto chooser = openChooser(*screen);
    ASSERT_TRUE(chooser);
    // With couponsBlock cleared the pick reaches no closure; the chooser dismisses itself only as
    // part of handing a coupon back, so it stays presented.
    chooser->couponsBlock = nullptr;
    ui::driver::tap(cell(*chooser, 0)->btn.lock());
    ui::driver::settle(1);
    EXPECT_EQ(presented(*screen), chooser) << "the chooser stays open";
}

TEST_F(Coupons, RefusedListShowsNothing) {
    // A refusal with code "0" leaves the list empty, and its message is not shown to the player as
    // a toast.
    server.setReply("payxiao/getcoupons", {{"code", "0"}, {"msg", "没有抵扣券"}});
    auto screen = openCashier("6.00");
    ASSERT_TRUE(screen);
    auto chooser = openChooser(*screen);
    ASSERT_TRUE(chooser);
    EXPECT_TRUE(chooser->dataSource.empty());
    EXPECT_FALSE(toastShown("没有抵扣券"));
}

// Only an accepted reply lists its rows: a refusal that carries rows anyway lists none of them.
TEST_F(Coupons, OnlyAnAcceptedListIsListed) {
    // One usable row with a minimum of 1, so every accepted case lists exactly one row and every
    // other case lists none.
    const nlohmann::json row = {{"cid", "c9"},         {"coupon_name", "满1减1"}, {"pay_money", "1"},
                                {"coupon_money", "1"}, {"av_time", "2030-01-01"}, {"av", "1"},
                                {"gid", "0"}};
    const nlohmann::json rows = nlohmann::json::array({row});
    // The status counts as accepted whether sent as the text "1" or the number 1; code "0", code
    // 2, a missing code, or data that is one object instead of an array all list nothing.
    const struct {
        const char* name;
        nlohmann::json reply;
        std::size_t listed;
    } cases[] = {
        {"accepted as text", {{"code", "1"}, {"data", rows}}, 1},
        {"accepted as a number", {{"code", 1}, {"data", rows}}, 1},
        {"refused with rows", {{"code", "0"}, {"msg", "没有抵扣券"}, {"data", rows}}, 0},
        {"other status with rows", {{"code", 2}, {"data", rows}}, 0},
        {"no status with rows", {{"data", rows}}, 0},
        {"accepted, data no list", {{"code", "1"}, {"data", row}}, 0},
    };
    // One cashier serves all the cases, each opening and closing its own chooser.
    auto screen = openCashier("6.00");
    ASSERT_TRUE(screen);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setReply("payxiao/getcoupons", c.reply);
        auto chooser = openChooser(*screen);
        ASSERT_TRUE(chooser);
        EXPECT_EQ(chooser->dataSource.size(), c.listed);
        auto close = std::dynamic_pointer_cast<ui::Button>(
            ui::driver::findViewWithAccessibilityIdentifier(chooser->view(), "coupons_close"));
        ASSERT_TRUE(close);
        close->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        ui::driver::settle(1);
        // Asserted so that a chooser left open cannot be taken for the next case's chooser.
        ASSERT_FALSE(presented(*screen));
    }
}

TEST_F(Coupons, ModelTakesNumbersAsTheirText) {
    // Numbers and text are mixed on purpose; gamename is left out.
    auto model = QVCouponsModel::initWithDictionary(ns::Value::dictionary({{"cid", 12},
                                                                           {"pay_money", 6.5},
                                                                           {"coupon_money", 1},
                                                                           {"gid", 0},
                                                                           {"av", "1"},
                                                                           {"coupon_name", "券"}}));
    // Each number is kept as its text: 12 becomes "12", 6.5 becomes "6.5", 1 becomes "1"; the
    // missing gamename becomes an empty string.
    EXPECT_EQ(model.cid, "12");
    EXPECT_EQ(model.pay_money, "6.5");
    EXPECT_EQ(model.coupon_money, "1");
    EXPECT_EQ(model.av, "1");
    EXPECT_EQ(model.gamename, "");
}

// The box address comes from the server: it opens only when it is a web page or a known
// application's link, as on the other panels; the chooser closes either way.
TEST_F(Coupons, TheBoxAddressOpensOnlyWhenTheLinkPolicyAllowsIt) {
    const struct {
        const char* box;
        bool opens;
    } boxes[] = {{"https://box.tolvek.example/h5", true},
                 {"tarnBox://coupons", true},
                 {"jsbridge://call?method=pay", false},
                 {"file:///etc/passwd", false},
                 {"", false}};
    auto screen = openCashier("6.00");
    ASSERT_TRUE(screen);
    auto& app = ui::Application::sharedApplication();
    for (const auto& c : boxes) {
        SCOPED_TRACE(c.box);
        auto chooser = openChooser(*screen);
        ASSERT_TRUE(chooser);
        // The address is set after the chooser opens, so the test relies on it being read when the
        // box button is tapped.
        ShareVale::sharedInstance()->iosWapBoxUrl = c.box;
        // The records are cleared for each case, so a count of 0 or 1 refers to this tap alone.
        app.clearOpenURLRecords();
        auto box = std::dynamic_pointer_cast<ui::Button>(
            ui::driver::findViewWithAccessibilityIdentifier(chooser->view(), "coupons_box"));
        ASSERT_TRUE(ui::driver::tap(box));
        ui::driver::settle(1);
        ASSERT_EQ(app.openURLRecords().size(), c.opens ? 1u : 0u);
        // A permitted address is opened exactly as given, with nothing appended.
        if (c.opens) EXPECT_EQ(app.openURLRecords().back().url, c.box);
        // The chooser closes whether the address was opened or refused.
        EXPECT_FALSE(presented(*screen)) << "the chooser closed itself";
    }
}

TEST_F(Coupons, NoticeApplyOpensTheBoxAppOrElseItsPage) {
    struct Case {
        const char* name;
        bool boxInstalled;
        const char* button;
        const char* opened;  // "" when nothing opens
    };
    const Case cases[] = {
        {"box app installed", true, "pay_notice_apply", "tarnBox://fanliURL"},
        {"no box app", false, "pay_notice_apply", "http://www.tolvek.example/reduded/welcome/box?ag="},
        {"back to the game", true, "pay_notice_back", ""},
    };
    auto& app = ui::Application::sharedApplication();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The application is shared across cases, so the heard result and the box scheme's
        // registration are reset every time.
        heard = {};
        if (c.boxInstalled)
            app.registerInstalledScheme("tarnBox",
                                        [](const ns::URL&, const ns::Dictionary&) { return true; });
        else
            app.unregisterInstalledScheme("tarnBox");
        app.clearOpenURLRecords();
        // A coupon that covers the whole order: paid at once, the notice says so.
        server.setReply("ZorareappBillion/apppay", {{"z", "11"}, {"b", "支付成功"}});
        auto screen = openCashier("6.00");
        ASSERT_TRUE(screen);
        int before = finished_;
        screen->payBtn.lock()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        awaitReplies(before);
        QVPayNoticeView* notice = nullptr;
        // The notice can sit in any window, so every window is searched and the last match kept.
        for (const auto& window : ui::Window::allWindows())
            if (auto found = ui::driver::findView<QVPayNoticeView>(window)) notice = found.get();
        ASSERT_TRUE(notice);
        auto apply = std::dynamic_pointer_cast<ui::Button>(ui::driver::findViewWithAccessibilityIdentifier(
            std::static_pointer_cast<ui::View>(notice->shared_from_this()), c.button));
        ASSERT_TRUE(apply);
        apply->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        ui::driver::settle(1);
        // Either button reports the payment's outcome, kind "success" with the server's text, and
        // leaves no cashier behind.
        EXPECT_EQ(heard.kind, "success");
        EXPECT_EQ(heard.message, "支付成功");
        EXPECT_FALSE(cashier());
        if (!*c.opened) {
            EXPECT_TRUE(app.openURLRecords().empty()) << "back to the game opens nothing";
            continue;
        }
        ASSERT_FALSE(app.openURLRecords().empty());
        const std::string opened = app.openURLRecords().back().url;
        // Only the start is compared because the page address gets a suffix appended.
        EXPECT_EQ(opened.substr(0, std::string(c.opened).size()), c.opened);
        if (!c.boxInstalled) {
            // The suffix is the channel id, or nothing when no channel id is set.
            EXPECT_EQ(opened, std::string(c.opened) + ShareVale::sharedInstance()->chanelid().value_or(""));
        }
    }
}

}  // namespace

// A notice that nobody gave its closures: its buttons leave it where it is.
TEST(PayNotice, ANoticeNobodyWaitsForStaysWhereItIs) {
    // A plain 375×667 host gives the notice a superview, so its removal can be observed.
    auto host = std::make_shared<ui::View>(ui::Rect{{0, 0}, {375, 667}});
    auto notice = QVPayNoticeView::viewFromXib();
    ASSERT_TRUE(notice);
    host->addSubview(notice);
    for (const char* identifier : {"pay_notice_back", "pay_notice_apply"}) {
        auto button = std::dynamic_pointer_cast<ui::Button>(ui::driver::findViewWithAccessibilityIdentifier(
            std::static_pointer_cast<ui::View>(notice), identifier));
        ASSERT_TRUE(button) << identifier;
        button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        // With no closures set, neither button takes the notice out of its host.
        EXPECT_EQ(notice->superview(), host) << identifier;
    }
}

TEST(PayNotice, BackToTheGameTakesTheNoticeAwayAndTellsTheCaller) {
    auto host = std::make_shared<ui::View>(ui::Rect{{0, 0}, {375, 667}});
    auto notice = QVPayNoticeView::viewFromXib();
    ASSERT_TRUE(notice);
    host->addSubview(notice);
    // payStatus is the text each closure receives as its status argument.
    notice->payStatus = "支付成功";
    std::vector<std::string> heard;
    notice->goToGameBlock = [&](const std::optional<ns::Error>&, const std::string& status) {
        heard.push_back("game " + status);
    };
    notice->goToApplyBlock = [&](const std::optional<ns::Error>&, const std::string& status) {
        heard.push_back("apply " + status);
    };
    auto button = [&](const char* identifier) {
        return std::dynamic_pointer_cast<ui::Button>(ui::driver::findViewWithAccessibilityIdentifier(
            std::static_pointer_cast<ui::View>(notice), identifier));
    };
    auto back = button("pay_notice_back");
    auto apply = button("pay_notice_apply");
    ASSERT_TRUE(back && apply);
    // Only the way on to the rebate is filled; the way back is a purple title on the white card.
    const ui::Color purple = UIColor_XTExtention::colorWithHexString("#6137E7");
    EXPECT_EQ(apply->backgroundColor(), std::optional<ui::Color>(purple));
    EXPECT_EQ(back->backgroundColor(), std::nullopt);
    EXPECT_EQ(back->titleColorForState(ui::ControlStateNormal), purple);

    apply->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    // Apply reports through goToApplyBlock but leaves removing the notice to whoever receives the
    // call.
    EXPECT_EQ(notice->superview(), host) << "the application leaves the notice to its caller";
    back->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    // Back to the game removes the notice itself before or after reporting through goToGameBlock.
    EXPECT_EQ(notice->superview(), nullptr);
    // Each tap reached only its own closure, in tap order, and both passed payStatus along.
    EXPECT_EQ(heard, (std::vector<std::string>{"apply 支付成功", "game 支付成功"}));
}

// A cell taken from its nib outside the chooser has no closure: its button does nothing.
TEST(CouponCell, APickWithoutAClosureDoesNothing) {
    // The cell is built from its nib with no owner, and the last top-level view is taken as the
    // cell.
    auto nib = ui::Nib::nibWithNibName("QVCouponsCell");
    ASSERT_TRUE(nib);
    auto views = nib->instantiateWithOwner(nullptr);
    ASSERT_FALSE(views.empty());
    auto cell = std::dynamic_pointer_cast<QVCouponsCell>(views.back());
    ASSERT_TRUE(cell);
    QVCouponsModel coupon;
    // av "1" with gid 0 is the usable, general case, so the button is enabled as checked below.
    coupon.av = "1";
    coupon.gid = ns::Value(0);
    cell->setModel(coupon);
    auto use = cell->btn.lock();
    ASSERT_TRUE(use && use->isEnabled());
    // With no closure the tap must neither throw nor change the model.
    EXPECT_NO_THROW(use->sendActionsForControlEvents(ui::ControlEventTouchUpInside));
    EXPECT_EQ(cell->model.av, "1");
}
