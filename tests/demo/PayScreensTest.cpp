// kxgame's player of the channel's cashier: it picks the wallet, the payment SDK hands the order to
// the wallet application on the device, which pays or cancels through the game's return URL, or with
// no wallet installed asks the payment gateway's stand-in, which sends it to the H5 cashier where the
// player pays or leaves; the game hears the outcome.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "channel/core/QVmsSDK.h"
#include "channel/core/ShareVale.h"
#include "channel/screens/pay/QVZorPayService.h"
#include "demo/PayScreens.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"
#include "testkit/OwnProcess.h"
#include "testkit/channel/ChannelServer.h"
#include "testkit/h5pages/H5CashierPages.h"
#include "testkit/paygateway/PayGatewayServer.h"

namespace {

class ReturnURLs : public ui::ApplicationDelegate {
public:
    std::optional<bool> application_openURL_options(ui::Application& app, const ns::URL& url,
                                                    const ns::Dictionary& options) override {
        QVmsSDK::application_openURL_options(app, url, options);
        return true;
    }
};

struct PayCase {
    bool cancel;
    bool walletInstalled;
    const char* notice;
    std::string heard;
    const char* step;  // what the player saw of the order's way
};

// One payment per process: the payment SDK refuses a second order within 2 s of the first, and the
// channel SDK's cashier service is installed once.
class KxgamePayScreensRoad : public ::testing::TestWithParam<PayCase> {
protected:
    void SetUp() override { KX_TEST_IN_OWN_PROCESS(); }
};

INSTANTIATE_TEST_SUITE_P(Roads, KxgamePayScreensRoad,
                         ::testing::Values(PayCase{false, true, "充值成功", "success 充值成功",
                                                   "[pay] wallet application: took order app_id=2021000"},
                                           PayCase{true, true, "取消充值", "failure 取消充值 1",
                                                   "[pay] wallet application: took order app_id=2021000"},
                                           PayCase{false, false, "充值成功", "success 充值成功",
                                                   "[pay] web cashier: the player paid, the page went to "
                                                   "sdklite://h5quit"},
                                           PayCase{
                                               true, false, "取消充值", "failure 取消充值 1",
                                               "[pay] web cashier: the player left without paying, the page "
                                               "went to sdklite://h5quit"}),
                         [](const ::testing::TestParamInfo<PayCase>& info) {
                             return std::string(info.param.walletInstalled ? "" : "NoWallet") +
                                    (info.param.cancel ? "Cancelled" : "Paid");
                         });

TEST_P(KxgamePayScreensRoad, PaysOrCancelsInTheWalletAndTheGameHearsIt) {
    const PayCase& c = GetParam();
    QVZorPayService::installAsDefault();  // as the channel SDK's start does
    testkit::ChannelServer channel;
    ShareVale::sharedInstance()->setUserName(std::string(testkit::ChannelServer::kSeedUser));
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(std::make_shared<ui::ViewController>());
    window->makeKeyAndVisible();
    ui::Application::sharedApplication().delegate = std::make_shared<ReturnURLs>();
    {
        // Without a wallet, the payment goes to the gateway's and the cashier pages' stand-ins.
        std::unique_ptr<testkit::PayGatewayServer> gateway;
        std::unique_ptr<testkit::H5CashierPages> pages;
        if (!c.walletInstalled) {
            gateway = std::make_unique<testkit::PayGatewayServer>();
            pages = std::make_unique<testkit::H5CashierPages>();
        }
        PayScreens screens(c.cancel, c.walletInstalled, gateway.get(), pages.get());
        std::string heard;
        QVmsSDK::loadToPayVCWithroleid(
            "role1", "6.00", "s1", "元宝", "60元宝", "order-1",
            [&](const ns::Value& status, const ns::Value&) { heard = "success " + status.stringValue(); },
            [&](const std::string& message, long code, const std::string&) {
                heard = "failure " + message + " " + std::to_string(code);
            });
        std::ostringstream out;
        bool opened = false;
        // Each step is a whole flow: without a wallet, the gateway's exchanges and then the engine's
        // load of the cashier page, which a loaded machine stretches well beyond a single page load.
        EXPECT_TRUE(screens.play(
            out, [] { return false; }, testkit::kSlowWait, opened))
            << out.str();
        EXPECT_TRUE(opened);
        EXPECT_EQ(heard, c.heard) << out.str();
        std::vector<std::string> lines = {
            "[pay] screen: the channel's cashier, 6.00 yuan for \"元宝\"",
            "[pay] cashier: chose \"Zorare支付\", price 6元",
            c.step,
            std::string("[pay] screen: result notice \"") + c.notice + "\" (back to the game)",
            "[pay] screen: the cashier closed",
        };
        if (!c.walletInstalled) {
            lines.insert(
                lines.end(),
                {"[pay] cashier: coupon \"满6减1\", price 5元",
                 "[pay] screen: the web cashier, loading its page",
                 // The page shows the order at the cashier's price (the coupon taken); the player taps
                 // its button.
                 std::string("[pay] screen: the web cashier, page \"收银台\" from mclient.zorare.example: "
                             "元宝, ¥5.00, tapping \"") +
                     (c.cancel ? "放弃付款" : "确认付款") + "\"",
                 "[pay] screen: the web cashier closed", "[pay] payment gateway: answered \"main\"",
                 // The record the payment SDK sent to the gateway's log; its errors only for a
                 // payment that did not go through.
                 c.cancel ? "[pay] payment gateway: took the payment's track record, errors ("
                          : "[pay] payment gateway: took the payment's track record\n",
                 // Then two short orders past the channel: the web cashier with its navigation bar,
                 // left by going back, and the gateway's confirmation alert, cancelled.
                 "[pay] screen: the web cashier with its navigation bar (返回, \"收银台\", 刷新), page: "
                 "月卡, ¥30.00",
                 "[pay] web cashier: the player went back; the cashier closed, the order ended unpaid: 6001",
                 "[pay] screen: the payment SDK's confirmation alert \"提示\": \"需要安装钱包才能付款\" "
                 "(取消, 去下载)",
                 "[pay] confirmation alert: the player cancelled it; the order had ended at once: 4000 "
                 "\"需要下载钱包\""});
        }
        for (const std::string& line : lines)
            EXPECT_NE(out.str().find(line), std::string::npos) << line << "\n" << out.str();
    }
    ui::Application::sharedApplication().delegate = nullptr;
}

TEST(KxgamePayScreens, NothingToPlayWhenThePaymentEndsBeforeTheCashier) {
    PayScreens screens(false, true, nullptr);
    std::ostringstream out;
    bool opened = true;
    EXPECT_TRUE(screens.play(
        out, [] { return true; }, 20, opened));
    EXPECT_FALSE(opened);
    EXPECT_EQ(out.str(), "");
}

}  // namespace
