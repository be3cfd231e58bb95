// The user home against the channel stand-in: the summary card, its failures and reloads, the
// shortcuts, the two switches, copying the account, and the rows that open overlays.
#include "channel/screens/login/QVLoginRzView.h"
#include "channel/screens/login/QVLoginWebView.h"
#include "channel/screens/login/QVSuForgetView.h"
#include "channel/util/QVSettings.h"
#include "platform/device/DeviceProfile.h"
#include "platform/storage/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Pasteboard.h"
#include "testkit/SavedDeviceProfile.h"
#include "tests/usercenter/UserCentreFixture.h"
#include "usercenter/accounts/QVSuBangView.h"
#include "usercenter/accounts/QVSuJieView.h"
#include "usercenter/accounts/QVSuSubNameVC.h"
#include "usercenter/frame/QVSuStoryboard.h"
#include "usercenter/frame/QVSuWebVC.h"
#include "usercenter/home/QVSuUserVC.h"
#include "usercenter/records/QVSuBillVC.h"
#include "usercenter/records/QVSuRecordScreens.h"
#include "widgets/refresh/QVRefreshViewController.h"

namespace {

// Each test starts with a balance of 120, 30 and 7 in the three currencies, no bound phone, and
// two unclaimed coupons worth 10 each. SummaryFillsTheCard reads exactly these values.
class Home : public UserCentreFixture {
protected:
    void SetUp() override {
        UserCentreFixture::SetUp();
        server.updateAccount(testkit::ChannelServer::kSeedUser, [](testkit::ChannelAccount& a) {
            a.ptb = 120;
            a.djq = 30;
            a.starcoin = 7;
            a.phone.clear();
        });
        server.setCoupons(nlohmann::json::array({coupon("11"), coupon("12")}));
    }
    static nlohmann::json coupon(const std::string& cid) {
        // is_get "0" marks a coupon as not yet claimed. coupon_money is the value that the card
        // sums.
        return {{"gamename", "纸鸢远航"},  {"time", "2026-12-31前有效"}, {"cid", cid},
                {"coupon_money", "10"},    {"pay_money", "100"},         {"is_get", "0"},
                {"end_time", "1798646400"}};
    }
    // A summary reply of the test's making.
    static nlohmann::json summary(nlohmann::json info) {
        nlohmann::json base = {
            {"avatar", "qv_noPic.png"},  {"vippic", ""}, {"paypic", ""},   {"nicename", "龙哥"},
            {"user_login", "tolvek001"}, {"money", "5"}, {"djq", "6"},     {"starcoin", "7"},
            {"ismobile", "0"},           {"mobile", ""}, {"id_card", "0"}, {"weidu", "0"}};
        // json update replaces top-level keys with the test's own values. {"weidu", nullptr}
        // therefore leaves weidu present as null instead of removing it.
        base.update(info);
        // A success reply, with a set to "1". It carries a coupon summary of 25 over 3 coupons,
        // which the card shows in place of a total computed from the coupon list.
        return {
            {"a", "1"}, {"b", ""}, {"c", {{"uinfo", base}, {"coupon", {{"money", "25"}, {"count", "3"}}}}}};
    }
    std::shared_ptr<QVSuUserVC> openHome() {
        centre = openCentre();
        // The centre's first tab is a navigation controller with the home at its root. A failed
        // cast makes the result null.
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(centre->viewControllers().front());
        return std::dynamic_pointer_cast<QVSuUserVC>(nav->viewControllers().front());
    }
    // Closes the centre as its own close button does, and lets the dismissal finish.
    void closeCentre() {
        centre->isShouldDismiss = true;
        centre->dismissViewControllerAnimated(false);
        ui::driver::settle(1);
    }
    std::shared_ptr<ui::NavigationController> homeStack() const {
        return std::dynamic_pointer_cast<ui::NavigationController>(centre->viewControllers().front());
    }
    std::shared_ptr<QVSuTabBarVC> centre;
};

// Screens a test registers in place of the centre's own, for as long as it lives: the factories
// capture the test's locals, so the centre's own screens come back when it ends.
class ScreenOverrides {
public:
    ScreenOverrides() = default;
    ScreenOverrides(const ScreenOverrides&) = delete;
    ScreenOverrides& operator=(const ScreenOverrides&) = delete;
    // Registers all the record screens again when the object is destroyed, which replaces whatever
    // add registered, even when an ASSERT has returned early from the test.
    ~ScreenOverrides() { QVSuRecordScreens::registerAll(); }
    // Registration is by class name, so a later registration replaces the screen that name opens.
    void add(const std::string& className, QVSuStoryboard::ScreenFactory factory) {
        QVSuStoryboard::registerScreen(className, std::move(factory));
    }
};

}  // namespace

TEST_F(Home, SummaryFillsTheCard) {
    auto home = openHome();
    ASSERT_TRUE(home);
    EXPECT_EQ(lastKeys("sdkhomexiao/index"),
              (std::vector<std::string>{"appid", "cpsId", "gid", "username", "xiaohao_id"}));
    // The summary request names the sub-account it is for in xiaohao_id.
    EXPECT_EQ(server.lastRequest("sdkhomexiao/index")->param("xiaohao_id"), "1001");
    EXPECT_EQ(home->nickL->text(), "tolvek001");
    EXPECT_EQ(home->nameL->text(), "账号：tolvek001");
    EXPECT_EQ(home->ptbL->text(), "120");
    EXPECT_EQ(home->djqL->text(), "30");
    EXPECT_EQ(home->xinL->text(), "7");
    EXPECT_EQ(home->xiaohao_nickL->text(), "小号名：小号1");
    // Two unclaimed coupons of 10 make 20 and a count of 2.
    EXPECT_EQ(home->couponMoneyL->attributedText().string(), "￥20") << "two claimable coupons of 10";
    EXPECT_EQ(home->couponNumL->text(), "共2张");
    EXPECT_EQ(home->mobileTitleL->text(), "手机绑定");
    EXPECT_EQ(home->mobileL->text(), "去绑定");
    EXPECT_EQ(home->rzL->text(), "未认证");
    EXPECT_FALSE(home->msgNumL->isHidden());
    EXPECT_EQ(home->msgNumL->text(), "3") << "the stand-in's three unread messages";
    EXPECT_TRUE(home->vipPic->isHidden());
    // Without a vip picture the pay badge sits 5 from the title. The first table case shows 60
    // with one.
    EXPECT_DOUBLE_EQ(home->payPicLeft->constant, 5);
    EXPECT_EQ(home->versionL->text(), "4");
    EXPECT_TRUE(home->autoLoginBtn->isSelected());
    EXPECT_TRUE(home->suspendStatusBtn->isSelected());
}

TEST_F(Home, SummaryVariantsByTable) {
    struct Case {
        const char* name;
        nlohmann::json info;
        std::function<void(QVSuUserVC&)> check;
    };
    const Case cases[] = {
        {"VIP badge moves the title badge",
         {{"vippic", "https://img.tolvek.example/vip.png"}},
         [](QVSuUserVC& h) {
             EXPECT_FALSE(h.vipPic->isHidden());
             EXPECT_DOUBLE_EQ(h.payPicLeft->constant, 60);
             // The pay badge's x equals the nickname label's x plus the 60 constant.
             EXPECT_DOUBLE_EQ(h.payPic->frame().origin.x, h.nickL->frame().origin.x + 60);
         }},
        {"empty nickname", {{"nicename", ""}}, [](QVSuUserVC& h) { EXPECT_EQ(h.nickL->text(), "昵称"); }},
        {"unread messages",
         {{"weidu", "3"}},
         [](QVSuUserVC& h) {
             EXPECT_FALSE(h.msgNumL->isHidden());
             EXPECT_EQ(h.msgNumL->text(), "3");
         }},
        {"one unread message",
         {{"weidu", "1"}},
         [](QVSuUserVC& h) {
             EXPECT_FALSE(h.msgNumL->isHidden());
             EXPECT_EQ(h.msgNumL->text(), "1");
         }},
        {"no unread count at all",
         {{"weidu", nullptr}},
         [](QVSuUserVC& h) { EXPECT_TRUE(h.msgNumL->isHidden()); }},
        {"bound phone and verified",
         {{"ismobile", "1"}, {"mobile", "138****0001"}, {"id_card", "1"}},
         [](QVSuUserVC& h) {
             EXPECT_EQ(h.mobileTitleL->text(), "更换手机号");
             EXPECT_EQ(h.mobileL->text(), "138****0001");
             EXPECT_EQ(h.rzL->text(), "已认证");
         }},
        {"coupon summary", nlohmann::json::object(),
         [](QVSuUserVC& h) {
             EXPECT_EQ(h.couponMoneyL->attributedText().string(), "￥25");
             EXPECT_EQ(h.couponNumL->text(), "共3张");
         }},
    };
    // Each case sets its reply, opens a fresh home and closes the centre before the next, so no
    // home carries over state.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setReply("sdkhomexiao/index", summary(c.info));
        auto home = openHome();
        c.check(*home);
        closeCentre();
    }
}

TEST_F(Home, RefusalsAndFailuresKeepTheCardAndSaySo) {
    auto home = openHome();
    server.setReply("sdkhomexiao/index", {{"a", "0"}, {"b", "登录已过期"}});
    afterReply([&] { home->loadData(); });
    EXPECT_TRUE(shows("登录已过期"));
    // A refusal shows its message and keeps the values already on the card.
    EXPECT_EQ(home->ptbL->text(), "120") << "kept";
    // The refusal reply is cleared so that the fault set next decides how the request answers.
    server.clearOverrides();
    server.setFault("sdkhomexiao/index", testkit::ChannelFault::ServerError);
    afterReply([&] { home->loadData(); });
    EXPECT_TRUE(shows("服务器错误"));
    EXPECT_EQ(home->nameL->text(), "账号：tolvek001");
}

TEST_F(Home, ComingBackFromAPushedScreenReloadsTheSummary) {
    auto home = openHome();
    // Opening the home makes one summary request.
    EXPECT_EQ(server.requestCount("sdkhomexiao/index"), 1u);
    afterReply([&] { ASSERT_TRUE(tapId("qvsu.home.coupons")); });
    EXPECT_EQ(homeStack()->topViewController()->className(), "QVSuCouponVC");
    server.updateAccount(testkit::ChannelServer::kSeedUser, [](testkit::ChannelAccount& a) { a.ptb = 99; });
    // Popping back to the home sends a second request, and the balance of 99 set on the server in
    // between is shown.
    afterReply([&] { homeStack()->popViewControllerAnimated(true); });
    EXPECT_EQ(server.requestCount("sdkhomexiao/index"), 2u);
    EXPECT_EQ(home->ptbL->text(), "99");
}

TEST_F(Home, EachBalanceOpensItsOwnLedger) {
    openHome();
    const std::pair<const char*, const char*> balances[] = {{"qvsu.home.balance0", "平台币明细"},
                                                            {"qvsu.home.balance1", "代金券明细"},
                                                            {"qvsu.home.balance2", "星币明细"}};
    // Each balance area pushes a ledger screen whose title names that currency. It is popped
    // before the next one is tapped.
    for (const auto& [area, title] : balances) {
        SCOPED_TRACE(title);
        afterReply([&] { ASSERT_TRUE(tapId(area)); });
        ui::driver::settle(1);
        auto ledger = std::dynamic_pointer_cast<QVSuBillVC>(homeStack()->topViewController());
        ASSERT_TRUE(ledger);
        EXPECT_EQ(ledger->navTitleL->text(), title);
        afterReply([&] { homeStack()->popViewControllerAnimated(true); });
    }
}

TEST_F(Home, ShortcutsOpenTheBoxTheMessagesTheChatbotAndTheBookings) {
    std::function<void()> refresh;
    ScreenOverrides overrides;
    // The message screen is replaced, keeping the refresh callback the home hands it so the test
    // can call it directly.
    overrides.add("QVUserMsgVC", [&](const QVSuStoryboard::ScreenOptions& options) {
        refresh = options.refreshBlock;
        return std::make_shared<ui::ViewController>();
    });
    overrides.add("QVSuOrderVC", [](const QVSuStoryboard::ScreenOptions&) {
        auto screen = std::make_shared<ui::ViewController>();
        screen->setTitle("预约");
        return screen;
    });
    // The home opens with two unread messages.
    server.setReply("sdkhomexiao/index", summary({{"weidu", "2"}}));
    auto home = openHome();
    ui::Application::sharedApplication().clearOpenURLRecords();

    ASSERT_TRUE(tapId("qvsu.home.shortcut10"));
    // The first shortcut opens an outside address once, recorded by the driver instead of pushing
    // a screen.
    ASSERT_EQ(ui::driver::openURLRecords().size(), 1u);
    EXPECT_EQ(ui::driver::openURLRecords().back().url, "https://box.tolvek.example/welcome");

    ASSERT_TRUE(tapId("qvsu.home.shortcut11"));
    ui::driver::settle(1);
    ASSERT_TRUE(refresh);
    // Each refresh lowers the badge by one: 2 becomes 1, and the second call hides it at 0.
    refresh();
    EXPECT_EQ(home->msgNumL->text(), "1");
    EXPECT_FALSE(home->msgNumL->isHidden());
    refresh();
    EXPECT_TRUE(home->msgNumL->isHidden()) << "the last unread message was read";
    homeStack()->popViewControllerAnimated(false);
    ui::driver::settle(1);

    ASSERT_TRUE(tapId("qvsu.home.shortcut12"));
    ui::driver::settle(1);
    auto chatbot = std::dynamic_pointer_cast<QVSuWebVC>(homeStack()->topViewController());
    ASSERT_TRUE(chatbot);
    EXPECT_EQ(chatbot->name, "智能客服");
    // The helper page's address comes from the settings, and the value_or fallback makes an unset
    // address fail the comparison.
    EXPECT_EQ(chatbot->url, QVSettings::chatbotURL().value_or("?"));
    EXPECT_NE(chatbot->url.find("webchatbot/h5chat.html?sysNum="), std::string::npos);
    EXPECT_TRUE(chatbot->isShowSuperVc);
    homeStack()->popViewControllerAnimated(false);
    ui::driver::settle(1);

    ASSERT_TRUE(tapId("qvsu.home.shortcut13"));
    ui::driver::settle(1);
    // The bookings shortcut opens whatever is registered under QVSuOrderVC, here the replacement
    // titled for the check.
    EXPECT_EQ(homeStack()->topViewController()->title(), "预约");
}

// The badge and the coupon card agree with what the stand-in serves: a message read in the list and a
// coupon claimed in the coupon centre count no more when the home loads again.
TEST_F(Home, TheBadgeAndTheCouponCardFollowWhatThePlayerReadAndClaimed) {
    auto home = openHome();
    ASSERT_EQ(home->msgNumL->text(), "3");
    afterReply([&] { ASSERT_TRUE(tapId("qvsu.home.shortcut11")); });
    ui::driver::settle(1);
    auto list = std::dynamic_pointer_cast<QVRefreshViewController>(homeStack()->topViewController());
    ASSERT_TRUE(list);
    // Opening the first message lowers the badge from 3 to 2 at once. The reload on returning to
    // the root keeps it at 2, because the server counted the read.
    afterReply([&] { list->tableView()->tapRow(ui::IndexPath::forRow(0, 0)); });
    EXPECT_EQ(home->msgNumL->text(), "2");
    afterReply([&] { homeStack()->popToRootViewControllerAnimated(false); });
    EXPECT_EQ(home->msgNumL->text(), "2") << "the server counts the read message";

    afterReply([&] { ASSERT_TRUE(tapId("qvsu.home.coupons")); });
    ui::driver::settle(1);
    auto coupons = std::dynamic_pointer_cast<QVRefreshViewController>(homeStack()->topViewController());
    ASSERT_TRUE(coupons);
    // Claiming the first coupon leaves one of 10: the card reads 10 and a count of 1.
    afterReply([&] { coupons->tableView()->tapRow(ui::IndexPath::forRow(0, 0)); });
    afterReply([&] { homeStack()->popToRootViewControllerAnimated(false); });
    EXPECT_EQ(home->couponMoneyL->attributedText().string(), "￥10");
    EXPECT_EQ(home->couponNumL->text(), "共1张");
}

TEST_F(Home, AutoLoginSwitchIsKeptInThePreferences) {
    auto home = openHome();
    ASSERT_TRUE(home->autoLoginBtn->isSelected());
    ASSERT_TRUE(tapId("qvsu.home.autoLogin"));
    EXPECT_FALSE(home->autoLoginBtn->isSelected());
    // Switching auto login off stores true under IsNotAutoLogin in the standard defaults. The
    // second tap turns it back on.
    EXPECT_TRUE(ns::UserDefaults::standardUserDefaults().boolForKey(ShareValeKeys::IsNotAutoLogin))
        << "kept in the preferences";
    ASSERT_TRUE(tapId("qvsu.home.autoLogin"));
    EXPECT_FALSE(ShareVale::sharedInstance()->isNotAutoLogin());
}

TEST_F(Home, SwitchingTheFloatingButtonOffNeedsConfirmationOnAgainDoesNot) {
    auto home = openHome();
    ASSERT_TRUE(tapId("qvsu.home.suspend"));
    ui::driver::settle(1);
    auto alert = ui::driver::presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "温馨提示");
    EXPECT_EQ(alert->message, "确定关闭悬浮窗？关闭后需要重新启动游戏才能显示悬浮窗");
    // Cancelling the alert leaves the switch on and the floating button shown.
    ASSERT_TRUE(ui::driver::answerAlert("取消"));
    EXPECT_TRUE(home->suspendStatusBtn->isSelected());
    EXPECT_FALSE(ShareVale::sharedInstance()->isHideSuspend);

    ASSERT_TRUE(tapId("qvsu.home.suspend"));
    ui::driver::settle(1);
    ASSERT_TRUE(ui::driver::answerAlert("确定"));
    EXPECT_FALSE(home->suspendStatusBtn->isSelected());
    EXPECT_TRUE(ShareVale::sharedInstance()->isHideSuspend);

    // Switching back on asks nothing and selects the button, yet isHideSuspend stays true.
    ASSERT_TRUE(tapId("qvsu.home.suspend"));
    ui::driver::settle(1);
    EXPECT_FALSE(ui::driver::presentedAlert());
    EXPECT_TRUE(home->suspendStatusBtn->isSelected());
    EXPECT_TRUE(ShareVale::sharedInstance()->isHideSuspend) << "on again only after a restart";
}

TEST_F(Home, CopyPutsTheShownAccountOnThePasteboard) {
    openHome();
    ASSERT_TRUE(tapId("qvsu.home.copy"));
    // The pasteboard gets the account line and the sub-account name, separated by a newline.
    EXPECT_EQ(ui::Pasteboard::generalPasteboard()->string(), "账号：tolvek001\n小号1");
    EXPECT_FALSE(shows("账号复制成功")) << "said a tenth of a second later";
    // The success message only shows after about a tenth of a second, so 0.2 of settling is waited
    // for.
    ui::driver::settle(0.2);
    EXPECT_TRUE(shows("账号复制成功"));
}

TEST_F(Home, CopyWithoutAnAccountLeavesThePasteboardAlone) {
    server.setReply("sdkhomexiao/index", summary({{"user_login", ""}}));
    openHome();
    // changeCount only moves when something is written, so an unchanged count shows that nothing
    // was copied.
    const long before = ui::Pasteboard::generalPasteboard()->changeCount();
    ASSERT_TRUE(tapId("qvsu.home.copy"));
    ui::driver::settle(0.2);
    EXPECT_EQ(ui::Pasteboard::generalPasteboard()->changeCount(), before);
    EXPECT_FALSE(shows("账号复制成功"));
}

TEST_F(Home, RowsOpenTheirOverlaysOrSayWhy) {
    auto home = openHome();
    ASSERT_TRUE(tapId("qvsu.home.password"));
    // The seed account has its phone cleared, so the password row only shows a message and opens
    // no form.
    EXPECT_TRUE(shows("请先绑定手机号"));
    EXPECT_FALSE(home->coverView()->superview()) << "no password form before a phone is bound";

    ASSERT_TRUE(tapId("qvsu.home.realName"));
    auto rz = ui::driver::findView<QVLoginRzView>(home->view());
    ASSERT_TRUE(rz);
    EXPECT_TRUE(rz->isShowCover);
    EXPECT_EQ(rz->superview(), home->coverView());
    EXPECT_EQ(home->coverView()->superview(), home->view());
    // Calling the real-name view's callback marks the card as verified and shows the success
    // message. doClose then takes the cover away.
    rz->rzBlock();
    EXPECT_EQ(home->rzL->text(), "已认证");
    EXPECT_TRUE(shows("认证成功"));
    rz->doClose();
    EXPECT_FALSE(home->coverView()->superview());

    ASSERT_TRUE(tapId("qvsu.home.realName"));
    EXPECT_FALSE(home->coverView()->superview()) << "already verified: nothing opens";

    ASSERT_TRUE(tapId("qvsu.home.subAccounts"));
    ui::driver::settle(1);
    EXPECT_EQ(homeStack()->topViewController()->className(), "QVSuSubNameVC");
}

TEST_F(Home, EveryOverlayIsMadeOnceOnTheOneCover) {
    auto home = openHome();
    const std::vector<std::pair<const char*, std::function<std::shared_ptr<ui::View>()>>> overlays = {
        {"cover", [&] { return home->coverView(); }},
        {"real name", [&] { return std::static_pointer_cast<ui::View>(home->rzView()); }},
        {"password", [&] { return std::static_pointer_cast<ui::View>(home->forgetView()); }},
        {"binding", [&] { return std::static_pointer_cast<ui::View>(home->bangView()); }},
        {"unbinding", [&] { return std::static_pointer_cast<ui::View>(home->jieView()); }},
        {"detail page", [&] { return std::static_pointer_cast<ui::View>(home->webView()); }},
    };
    for (const auto& [name, make] : overlays) {
        auto first = make();
        ASSERT_TRUE(first) << name;
        // A second call to each accessor returns the same object, so an overlay is made once and
        // keeps what was typed into it.
        EXPECT_EQ(make(), first) << name << " is kept, with what the player typed into it";
    }
}

// The overlays and pushed screens may outlive the home that made them: what they call back then
// reaches nobody.
TEST_F(Home, OverlaysThatOutliveTheHomeCallNothing) {
    std::shared_ptr<QVLoginRzView> rz;
    std::shared_ptr<QVSuBangView> bang;
    std::shared_ptr<QVSuJieView> jie;
    // Only a weak pointer is kept, so the expired check can prove that nothing else holds the
    // home.
    std::weak_ptr<QVSuUserVC> gone;
    {
        auto home = openHome();
        rz = home->rzView();
        bang = home->bangView();
        jie = home->jieView();
        gone = home;
        closeCentre();
        // The centre is both closed and released, so the home's last owner is gone by the end of
        // the block.
        centre.reset();
    }
    ASSERT_TRUE(gone.expired());
    // Every callback is called after the home is gone: none shows its message, and the real-name
    // view stays detached.
    rz->rzBlock();
    rz->goToDetail();
    rz->goToReceive("https://box.tolvek.example/h5");
    bang->backBlock("138****0001");
    jie->backBlock();
    EXPECT_FALSE(rz->superview());
    EXPECT_FALSE(shows("认证成功"));
    EXPECT_FALSE(shows("绑定成功"));
    EXPECT_FALSE(shows("解绑成功"));
}

TEST_F(Home, ASwitchOffConfirmedAfterTheHomeLeftChangesNothing) {
    std::shared_ptr<ui::AlertAction> confirm;
    std::weak_ptr<QVSuUserVC> gone;
    {
        auto home = openHome();
        ASSERT_TRUE(tapId("qvsu.home.suspend"));
        ui::driver::settle(1);
        auto alert = ui::driver::presentedAlert();
        ASSERT_TRUE(alert);
        for (const auto& action : alert->actions())
            if (action->title() == "确定") confirm = action;
        ASSERT_TRUE(confirm && confirm->handler());
        ASSERT_TRUE(ui::driver::answerAlert("取消"));
        gone = home;
        closeCentre();
        centre.reset();
    }
    ASSERT_TRUE(gone.expired());
    // The kept confirm handler is run by hand once the home is gone. It leaves the floating button
    // shown.
    confirm->handler()(*confirm);
    EXPECT_FALSE(ShareVale::sharedInstance()->isHideSuspend);
}

TEST_F(Home, ASummaryThatArrivesAfterTheHomeLeftChangesNothing) {
    std::weak_ptr<QVSuUserVC> gone;
    std::shared_ptr<ui::View> kept;  // its view may outlive it, in a window or an animation
    {
        // Made from the storyboard with no centre around it, so loading its view is the only thing
        // that asks for the summary.
        auto home = QVSuStoryboard::instantiate<QVSuUserVC>("QVSuUserVC");
        ASSERT_TRUE(home);
        home->loadViewIfNeeded();  // asks for the summary
        kept = home->view();
        gone = home;
    }
    EXPECT_TRUE(gone.expired());
    waitUntilIdle();
    // The reply is handled while only the view is alive, and the count shows that just the one
    // request was made.
    EXPECT_EQ(server.requestCount("sdkhomexiao/index"), 1u);
}

// A home shown by itself, outside the centre: no stack to push on or hide a bar of, no listener.
TEST_F(Home, AHomeOutsideTheCentreNeedsNoStackAndNoListener) {
    auto home = QVSuStoryboard::instantiate<QVSuUserVC>("QVSuUserVC");
    ASSERT_TRUE(home);
    afterReply([&] { game->presentViewController(home, false); });
    ui::driver::settle(1);
    ASSERT_EQ(game->presentedViewController(), home);
    // Without a navigation stack, the coupon and sub-account actions present nothing.
    home->goToCouponVc();
    home->goToSubNameVC();
    EXPECT_FALSE(home->presentedViewController());
    // With no listener set, logging out does not reach the game's logout count.
    home->doLogout();
    EXPECT_EQ(logouts, 0);
    home->dismissViewControllerAnimated(false);
    ui::driver::settle(1);
    EXPECT_FALSE(game->presentedViewController());
}

TEST_F(Home, ASubAccountLogoutReachesTheCentreOnlyWhileThereIsOne) {
    std::shared_ptr<QVSuSubNameVC> subAccounts;
    auto home = openHome();
    // Cleared so that the sub-account screen's logout callback finds no listener on the home.
    home->logoutBlock = nullptr;  // a home without a listener
    ASSERT_TRUE(tapId("qvsu.home.subAccounts"));
    ui::driver::settle(1);
    subAccounts = std::dynamic_pointer_cast<QVSuSubNameVC>(homeStack()->topViewController());
    ASSERT_TRUE(subAccounts);
    ASSERT_TRUE(subAccounts->logoutBlock);
    EXPECT_NO_THROW(subAccounts->logoutBlock());
    EXPECT_EQ(logouts, 0);
    // The centre stays presented: the callback neither threw nor logged out.
    EXPECT_EQ(game->presentedViewController(), centre);

    // Gone with the centre, the home hears nothing either.
    std::weak_ptr<QVSuUserVC> gone = home;
    home.reset();
    closeCentre();
    centre.reset();
    ASSERT_TRUE(gone.expired());
    subAccounts->logoutBlock();
    EXPECT_EQ(logouts, 0);
}

TEST_F(Home, TheScrollViewKeepsItsOwnInsetsFromSystem11) {
    // Declared before the loop so it outlives every profile change made inside it.
    kxtest::SavedDeviceProfile savedProfile;
    for (const char* system : {"10.3", "11.0", "13.5"}) {
        SCOPED_TRACE(system);
        auto profile = dev::DeviceProfile::current();
        profile.systemVersion = system;
        dev::DeviceProfile::setCurrent(profile);
        auto home = QVSuStoryboard::instantiate<QVSuUserVC>("QVSuUserVC");
        afterReply([&] { home->loadViewIfNeeded(); });
        const bool modern = std::string(system) != "10.3";
        // From system 11 on, the scroll view never adjusts its own insets and
        // automaticallyAdjustsScrollViewInsets is true. On 10.3 neither holds.
        EXPECT_EQ(home->scrollView->contentInsetAdjustmentBehavior ==
                      ui::ScrollViewContentInsetAdjustmentBehavior::Never,
                  modern);
        EXPECT_EQ(home->automaticallyAdjustsScrollViewInsets, modern);
    }
}
