// The platform-coin recharge screen: the balance, preset and typed amounts, the wallet and WeChat
// purchases, and the balance read again after a payment that may have gone through.
#include <gtest/gtest.h>

#include "channel/screens/base/QVBaseNav.h"
#include "channel/screens/pay/QVPayPlug.h"
#include "channel/screens/pay/QVSuPtbVC.h"
#include "channel/screens/pay/QVWebPayVC.h"
#include "platform/ui/Nib.h"
#include "testkit/MainLoop.h"
#include "testkit/StandInServer.h"
#include "testkit/wallet/WalletApp.h"
#include "tests/channel/screens/pay/PayScreenFixture.h"

namespace {

// This is the path of the balance read. Opening the screen sends it, and so does a paid purchase
// or a return to the app.
constexpr const char* kBalance = "Ttbpay/getTTB";

class Recharge : public PayScreenFixture {
protected:
    // Opens the screen in a navigation stack, as an opener would, and waits for the balance.
    std::shared_ptr<QVSuPtbVC> open() {
        // This returns null when the storyboard holds no QVSuPtbVC under that identifier, and the
        // caller's ASSERT_TRUE catches it.
        auto screen = std::dynamic_pointer_cast<QVSuPtbVC>(
            ui::Storyboard::storyboardWithName("QVPayVC")->instantiateViewControllerWithIdentifier(
                "QVSuPtbVC"));
        if (!screen) return nullptr;
        // "7" is the opener's balance. The label keeps showing it until an accepted balance reply
        // replaces it.
        screen->dataDic = ns::Value::dictionary({{"avatar", ""}, {"money", "7"}});
        // This records every balance handed on to the opener. It keeps collecting across opens
        // until a test clears it.
        screen->doRefreshBlock = [this](const ns::Value& balance) {
            refreshed.push_back(balance.stringValue());
        };
        // The count is taken before presenting because presenting sends the balance read, and
        // settle may already finish it. A count taken afterwards would wait for a reply that never
        // comes.
        int before = finished_;
        host->presentViewController(QVBaseNav::withRootViewController(screen), false);
        ui::driver::settle(1);
        awaitReplies(before);
        return screen;
    }
    // Presets are found by tag, kFirstPriceTag plus an index from 0 to 5. The result is null if no
    // button carries that tag.
    std::shared_ptr<ui::Button> preset(QVSuPtbVC& screen, int index) {
        return std::dynamic_pointer_cast<ui::Button>(
            screen.priceView.lock()->viewWithTag(QVSuPtbVC::kFirstPriceTag + index));
    }
    // Pass requestDue as false when the screen refuses the amount locally. No task finishes in
    // that case, so waiting would time out.
    void tapPay(QVSuPtbVC& screen, bool requestDue = true) {
        int before = finished_;
        ui::driver::tap(ui::driver::findViewWithAccessibilityIdentifier(screen.view(), "ptb_pay"));
        if (requestDue) awaitReplies(before);
    }
    std::vector<std::string> refreshed;
};

// The balance shown, "1000", is the server's seeded balance and replaces the opener's "7". The
// amount starts at the first preset, "10", and the wallet is the chosen way.
TEST_F(Recharge, ShowsTheAccountAndReadsTheBalance) {
    auto screen = open();
    ASSERT_TRUE(screen);
    EXPECT_EQ(std::dynamic_pointer_cast<ui::Label>(screen->navigationItem().titleView) ? "" : screen->title(),
              "平台币充值");
    EXPECT_EQ(text(screen->nameL), testkit::ChannelServer::kSeedUser);
    auto request = server.lastRequest(kBalance);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->refusal, "");
    EXPECT_EQ(request->param("b"), testkit::ChannelServer::kSeedUser);
    EXPECT_EQ(text(screen->ptbL), "1000");
    EXPECT_EQ(refreshed, std::vector<std::string>{"1000"});
    EXPECT_EQ(screen->money, "10");
    EXPECT_EQ(screen->priceBtn.lock(), preset(*screen, 0));
    EXPECT_EQ(screen->nowBtn.lock(), screen->zorareBtn.lock());
}

// A typed amount is sent with one decimal, so 8 goes out as 8.0 and 12.34 as 12.3. Letters or
// blank input only raise a toast.
TEST_F(Recharge, BuysWithAPresetOrATypedAmount) {
    struct Case {
        const char* name;
        int preset;         // a preset to tap first (-1: none)
        const char* typed;  // typed afterwards ("" for none)
        const char* sent;   // the amount the purchase sends ("" for none)
        const char* toast;
    };
    const Case cases[] = {
        {"first preset", -1, "", "10", "充值成功"},        {"fourth preset", 3, "", "100", "充值成功"},
        {"last preset", 5, "", "1000", "充值成功"},        {"typed amount", -1, "12.34", "12.3", "充值成功"},
        {"typed whole amount", 2, "8", "8.0", "充值成功"}, {"typed letters", -1, "12a", "", "请输入有效金额"},
        {"typed nothing", -1, " ", "", "请输入有效金额"},
    };
    testkit::WalletApp wallet;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::driver::settle(2.1);  // past the provider's 2 s guard between orders
        auto screen = open();
        ASSERT_TRUE(screen);
        // Clearing here drops the balance handed on by open(), so only a read caused by the
        // purchase can fill refreshed.
        refreshed.clear();
        if (c.preset >= 0) ui::driver::tap(preset(*screen, c.preset));
        // A typed amount comes after any preset tap. That order is what shows that typing clears
        // the preset choice.
        if (*c.typed) {
            auto field = screen->priceF.lock();
            ASSERT_TRUE(ui::driver::typeText(field, c.typed));
            EXPECT_FALSE(screen->priceBtn.lock()) << "typing leaves no preset chosen";
        }
        // This forgets the balance read sent by open(). After this, the single balance read
        // counted below and the empty check both concern only what the pay tap caused.
        server.clearRequests();
        tapPay(*screen, *c.sent != '\0');
        if (*c.sent) {
            auto request = server.lastRequest("Zorare/zorare");
            ASSERT_TRUE(request);
            EXPECT_EQ(request->refusal, "");
            EXPECT_EQ(request->param("b"), c.sent);
            // The wallet answers; the screen says so and reads the balance again.
            ASSERT_TRUE(ns::RunLoop::runUntil([&] { return toastShown(c.toast); }, testkit::kLongWait));
            ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !refreshed.empty(); }, testkit::kLongWait));
            // Exactly one new read follows a payment, not one per reply or toast.
            EXPECT_EQ(server.requestCount(kBalance), 1u);
        } else {
            EXPECT_TRUE(toastShown(c.toast));
            EXPECT_TRUE(server.requests().empty());
        }
        // Each case dismisses its screen and then opens a fresh one on the same host.
        host->dismissViewControllerAnimated(false);
        ui::driver::settle(3);
    }
}

// Preset 1 is 30. A preset tap empties the typed field. Tapping the chosen preset again keeps its
// amount and its border colour instead of releasing it.
TEST_F(Recharge, PresetTapsClearTheTypedAmountAndTheSameOneChangesNothing) {
    auto screen = open();
    ASSERT_TRUE(screen);
    auto field = screen->priceF.lock();
    ui::driver::typeText(field, "66");
    ui::driver::tap(preset(*screen, 1));
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(screen->money, "30");
    EXPECT_EQ(screen->priceBtn.lock(), preset(*screen, 1));
    // Only the border colour marks the chosen preset.
    auto chosen = preset(*screen, 1)->layer().borderColor;
    EXPECT_NE(chosen, preset(*screen, 0)->layer().borderColor);
    ui::driver::tap(preset(*screen, 1));
    EXPECT_EQ(screen->money, "30");
    EXPECT_EQ(preset(*screen, 1)->layer().borderColor, chosen);
}

// Tapping the way already chosen keeps it chosen.
TEST_F(Recharge, TappingTheChosenWayAgainKeepsItChosen) {
    auto screen = open();
    ASSERT_TRUE(screen);
    // The wallet goes first because it is chosen when the screen opens. Once WeChat is chosen, the
    // wallet no longer is.
    for (const char* identifier : {"ptb_way_zorare", "ptb_way_wx"}) {
        SCOPED_TRACE(identifier);
        auto way = std::dynamic_pointer_cast<ui::Button>(
            ui::driver::findViewWithAccessibilityIdentifier(screen->view(), identifier));
        ASSERT_TRUE(way);
        ui::driver::tap(way);  // the wallet is chosen already; WeChat becomes chosen
        ui::driver::tap(way);
        EXPECT_TRUE(way->isSelected());
        EXPECT_EQ(screen->nowBtn.lock(), way);
    }
}

TEST_F(Recharge, WeChatPurchaseReadsTheBalanceAfterThePageIsLeft) {
    // This gives the web pay screen a page to load on that host. It is served over TLS on port 443
    // once published.
    testkit::StandInServer page{testkit::StandInServer::Options::https({"pay.tolvek.example"})};
    page.get("/wxh5", [](const testkit::RecordedRequest&) {
        return testkit::Reply::html("<html><body>微信支付</body></html>");
    });
    page.publish("pay.tolvek.example", 443);
    auto screen = open();
    ASSERT_TRUE(screen);
    // The ways as the player sees them: the wallet chosen at first, then the WeChat button tapped.
    auto way = [&](const char* identifier) {
        return std::dynamic_pointer_cast<ui::Button>(
            ui::driver::findViewWithAccessibilityIdentifier(screen->view(), identifier));
    };
    EXPECT_TRUE(way("ptb_way_zorare")->isSelected());
    EXPECT_FALSE(way("ptb_way_wx")->isSelected());
    // Choosing a way sets nowBtn and selects only that button.
    ui::driver::tap(way("ptb_way_wx"));
    EXPECT_EQ(screen->nowBtn.lock(), screen->wxBtn.lock());
    EXPECT_TRUE(way("ptb_way_wx")->isSelected());
    EXPECT_FALSE(way("ptb_way_zorare")->isSelected());
    tapPay(*screen);
    ASSERT_TRUE(server.lastRequest("Wxh5ptb/wxpay"));
    // Here "10" is the default first preset's amount.
    EXPECT_EQ(server.lastRequest("Wxh5ptb/wxpay")->param("b"), "10");
    ui::driver::settle(1);
    auto nav = screen->navigationController();
    // A successful WeChat order pushes the web pay screen onto the same navigation stack.
    auto web = std::dynamic_pointer_cast<QVWebPayVC>(nav->topViewController());
    ASSERT_TRUE(web);
    // Titled before it was pushed, the page shows its title once it is up.
    auto title = std::dynamic_pointer_cast<ui::Label>(web->navigationItem().titleView);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "微信支付");
    // The test waits for the page request, so the web screen is fully up before the app comes
    // back.
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return page.requestCount() > 0; }, testkit::kLongWait));

    // Both logs are cleared, so the count and the handed-on balance below come only from the
    // return to the app.
    refreshed.clear();
    server.clearRequests();
    int before = finished_;
    ui::Application::sharedApplication().postDidBecomeActive();  // back without paying
    // The return sends one balance read. That read is the reply being waited for.
    awaitReplies(before);
    ui::driver::settle(1);
    // Coming back pops the web pay screen, leaving the recharge screen on top.
    EXPECT_EQ(nav->topViewController(), screen);
    EXPECT_EQ(server.requestCount(kBalance), 1u);
    EXPECT_EQ(refreshed, std::vector<std::string>{"1000"});
}

// The balance shown and handed on is read again only from an accepted reply.
TEST_F(Recharge, OnlyAnAcceptedBalanceReplyIsShown) {
    // A status of 1 is accepted whether it comes as text or as a number. A 0, another value or no
    // status leaves "7" on the label, hands nothing on and ignores the balance in the reply.
    const struct {
        const char* name;
        nlohmann::json reply;
        const char* shown;  // the balance label afterwards ("7" came with the screen)
        std::vector<std::string> handedOn;
    } cases[] = {
        {"accepted as text", {{"z", "1"}, {"b", "55"}}, "55", {"55"}},
        {"accepted as a number", {{"z", 1}, {"b", "56"}}, "56", {"56"}},
        {"refused", {{"z", "0"}, {"b", "99"}}, "7", {}},
        {"other status", {{"z", 2}, {"b", "99"}}, "7", {}},
        {"no status", {{"b", "99"}}, "7", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The canned balance reply is set before each open, because open() is what sends the read.
        server.setReply(kBalance, c.reply);
        refreshed.clear();
        auto screen = open();
        ASSERT_TRUE(screen);
        EXPECT_EQ(text(screen->ptbL), c.shown);
        EXPECT_EQ(refreshed, c.handedOn);
        // Dismissing between cases means each case opens a new screen that reads its own reply.
        host->dismissViewControllerAnimated(false);
        ui::driver::settle(1);
    }
}

// A wallet purchase that did not go through changes no balance: only a paid one reads it again.
TEST_F(Recharge, OnlyAPaidWalletPurchaseReadsTheBalanceAgain) {
    const struct {
        const char* name;
        testkit::WalletApp::Answer answer;
        const char* toast;
        std::size_t balanceReads;
    } cases[] = {
        {"paid", testkit::WalletApp::paid(), "充值成功", 1},
        {"cancelled", testkit::WalletApp::cancelled(), "取消充值", 0},
        {"refused", testkit::WalletApp::refused(), "充值失败", 0},
    };
    testkit::WalletApp wallet;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::driver::settle(2.1);  // past the provider's 2 s guard between orders
        // The answer is set before the screen opens, so the coming purchase gets it.
        wallet.setAnswer(c.answer);
        auto screen = open();
        ASSERT_TRUE(screen);
        refreshed.clear();
        server.clearRequests();
        tapPay(*screen);
        ASSERT_TRUE(server.lastRequest("Zorare/zorare"));
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return toastShown(c.toast); }, testkit::kLongWait));
        ui::driver::settle(1);
        // This waits until every started client task has finished, so a late balance read would be
        // counted before the check.
        ASSERT_TRUE(ns::RunLoop::runUntil([this] { return started_ == finished_; }, testkit::kLongWait));
        EXPECT_EQ(server.requestCount(kBalance), c.balanceReads);
        // Nothing is handed on to the opener without a new balance.
        if (c.balanceReads == 0) EXPECT_TRUE(refreshed.empty());
        host->dismissViewControllerAnimated(false);
        ui::driver::settle(3);
    }
}

TEST_F(Recharge, RefusedPurchaseShowsTheServersText) {
    // A refused purchase shows the text the server sends back as its toast.
    server.setReply("Zorare/zorare", {{"z", "0"}, {"b", "金额超出限制"}});
    auto screen = open();
    ASSERT_TRUE(screen);
    tapPay(*screen);
    EXPECT_TRUE(toastShown("金额超出限制"));
}

TEST_F(Recharge, EveryPresetBuysItsOwnAmountWhicheverWasChosenBefore) {
    auto screen = open();
    ASSERT_TRUE(screen);
    // Preset 0 is chosen on opening, so its border colour is taken as the chosen colour.
    const cg::Color chosen = preset(*screen, 0)->layer().borderColor;
    // Back to the first after others, and the last: each tap alone decides the amount.
    const struct {
        int preset;
        const char* money;
    } taps[] = {{5, "1000"}, {0, "10"}, {3, "100"}, {0, "10"}, {2, "50"}};
    for (const auto& t : taps) {
        SCOPED_TRACE(t.money);
        ui::driver::tap(preset(*screen, t.preset));
        EXPECT_EQ(preset(*screen, t.preset)->currentTitle(), std::string(t.money) + "元")
            << "buys what it shows";
        EXPECT_EQ(screen->money, t.money);
        EXPECT_EQ(screen->priceBtn.lock(), preset(*screen, t.preset));
        // All six presets keep a border width of 1. Only the tapped one wears the chosen colour,
        // whatever was chosen before.
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(preset(*screen, i)->layer().borderWidth, 1) << i;
            EXPECT_EQ(preset(*screen, i)->layer().borderColor == chosen, i == t.preset) << i;
        }
    }
}

TEST_F(Recharge, ARefusedBalanceReadChangesNothing) {
    // The refusal's text is not taken as a balance and is not handed on.
    server.setReply(kBalance, {{"z", "0"}, {"b", "请先登录"}});
    auto screen = open();
    ASSERT_TRUE(screen);
    ASSERT_EQ(server.requestCount(kBalance), 1u);
    EXPECT_EQ(text(screen->ptbL), "7") << "the opener's balance stays";
    EXPECT_TRUE(refreshed.empty());
}

}  // namespace
