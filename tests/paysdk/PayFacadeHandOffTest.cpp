// The facade's road to a result: the hand-off over the scheme list to the first installed wallet,
// the wallet's answer through the return URL, and the gateway when no wallet opens, against the
// wallet application's and the gateway's stand-ins.
#include <gtest/gtest.h>

#include "paysdk/core/ZovodiZAD.h"
#include "paysdk/views/ZorPayAlertView.h"
#include "platform/storage/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Driver.h"
#include "testkit/wallet/WalletApp.h"
#include "tests/paysdk/PayFacadeFixture.h"

namespace {

using namespace paytest;
using testkit::WalletApp;

class PayFacadeHandOff : public PayFacadeTest {
protected:
    // The methods of the gateway requests, in order ("main", "obtain", ...).
    std::vector<std::string> gatewayMethods() const {
        std::vector<std::string> methods;
        for (const auto& request : gateway_.decodedRequests()) methods.push_back(request.method());
        return methods;
    }
    bool awaitGatewayRequests(std::size_t count) const {
        return ns::RunLoop::runUntil([&] { return gateway_.decodedCount() >= count; }, 30);
    }
    // The SDK's alert: presented by a clear controller whose view lies on the key window.
    std::shared_ptr<ui::AlertController> sdkAlert() const {
        for (const auto& view : window_->subviews())
            if (auto controller = view->viewController())
                if (auto alert =
                        std::dynamic_pointer_cast<ui::AlertController>(controller->presentedViewController()))
                    return alert;
        return nullptr;
    }
};

TEST_F(PayFacadeHandOff, TheOrderGoesToTheFirstInstalledWalletScheme) {
    const struct {
        std::vector<std::string> installed;
        std::string order;
        std::vector<std::string> tried;
    } cases[] = {
        {WalletApp::walletSchemes(), order("1"), {"zorarematrixbwf0cml3"}},
        {{"zorminipayauth"}, order("2"), {"zorarematrixbwf0cml3", "zorminipayauth"}},
        {{"zorarehk"}, order("3", "&payment_inst=\"ZORAREHK\""), {"zorarehkmatrixbwf0cml3", "zorarehk"}},
    };
    for (const auto& c : cases) {
        WalletApp wallet(c.installed);
        wallet.setAnswer(WalletApp::silent());
        ui::Application::sharedApplication().clearOpenURLRecords();
        passGuard();
        pay(c.order);

        std::vector<std::string> tried;
        for (const std::string& url : triedURLs()) tried.push_back(url.substr(0, url.find("://")));
        EXPECT_EQ(tried, c.tried) << c.order;
        ASSERT_EQ(wallet.handOffs().size(), 1u) << c.order;
        const testkit::WalletHandOff handOff = wallet.handOffs()[0];
        EXPECT_EQ(handOff.scheme, c.tried.back());
        EXPECT_EQ(handOff.url.substr(handOff.scheme.size(), 17), "://zorareclient/?");
        EXPECT_TRUE(wallet.refusals().empty()) << wallet.refusals().front();
        // The order carries the SDK's business context; the caller's scheme is the way back.
        EXPECT_TRUE(handOff.dataString.starts_with(c.order + "&bizcontext=")) << handOff.dataString;
        EXPECT_EQ(handOff.fromAppUrlScheme, kScheme);
        EXPECT_EQ(handOff.requestType, "SafePay");
        ASSERT_FALSE(tracker_->started.empty());
        EXPECT_EQ(tracker_->started.back(), handOff.dataString);
        EXPECT_EQ(facade().executingOrderStr(), c.order);
    }
    EXPECT_EQ(gateway_.decodedCount(), 0u);
    EXPECT_TRUE(paid_.results.empty());
}

TEST_F(PayFacadeHandOff, TheWalletsAnswerReachesTheStandbyClosureInEitherForm) {
    WalletApp wallet;
    const std::string result =
        "partner=\"2088101568358171\"&out_trade_no=\"x\"&success=\"true\"&trade_token=\"TT-20231114\"&sign="
        "\"s\"";
    const struct {
        WalletApp::Answer answer;
        ns::Value expected;
    } cases[] = {
        {[&] {
             auto a = WalletApp::paid();
             a.result = result;
             return a;
         }(),
         ns::Value::dictionary({{"resultStatus", "9000"}, {"memo", "支付成功"}, {"result", result}})},
        {[&] {
             auto a = WalletApp::paid();
             a.form = WalletApp::Form::Pairs;
             a.result = "done";
             return a;
         }(),
         ns::Value::dictionary({{"resultStatus", "9000"}, {"memo", "支付成功"}, {"result", "done"}})},
        {WalletApp::cancelled(),
         ns::Value::dictionary({{"resultStatus", "6001"}, {"memo", "用户中途取消"}, {"result", ""}})},
        {[] {
             auto a = WalletApp::refused();
             a.form = WalletApp::Form::Pairs;
             a.capitalizedStatusKey = true;
             return a;
         }(),
         ns::Value::dictionary({{"resultStatus", "4000"}, {"memo", "订单支付失败"}})},
        {WalletApp::withCode("6004", "处理中"),
         ns::Value::dictionary({{"resultStatus", "6004"}, {"memo", "处理中"}, {"result", ""}})},
    };
    std::size_t delivered = 0;
    int n = 0;
    for (const auto& c : cases) {
        wallet.setAnswer(c.answer);
        passGuard();
        pay(order(std::to_string(++n)));
        ASSERT_TRUE(awaitResults(standby_, ++delivered)) << c.expected.description();
        EXPECT_EQ(standby_.results.back(), c.expected);
        // The transaction is over: nothing of it is kept but its type, which shapes the next refusal.
        EXPECT_FALSE(facade().executingOrderStr());
        EXPECT_FALSE(facade().completionBlock());
        EXPECT_EQ(ns::UserDefaults::standardUserDefaults().stringForKey("zor_type"), "pay");
    }
    // A return that comes again finds no payment.
    ASSERT_FALSE(wallet.returnURLs().empty());
    ui::Application::sharedApplication().openURLFromApplication(
        *ns::URL::URLWithString(wallet.returnURLs().back()), "com.zorare.wallet");
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(standby_.results.size(), delivered);
    EXPECT_TRUE(standby_.allOnMainThread);
    EXPECT_TRUE(paid_.results.empty()) << "the standby closure takes the pay closure's place";
    EXPECT_EQ(tracker_->finished, n);
    EXPECT_TRUE(wallet.refusals().empty());

    // The trade token of the paid result is kept in the keychain, not in the preferences.
    EXPECT_EQ(facade().fetchTradeToken(), "TT-20231114");
    EXPECT_FALSE(ns::UserDefaults::standardUserDefaults().objectForKey("com.zorare.zovodiZAD.tradeToken"));
    // Every result refreshes the SDK configuration from the gateway.
    ASSERT_TRUE(awaitGatewayRequests(n));
    EXPECT_EQ(gatewayMethods(), std::vector<std::string>(n, "obtain"));
}

TEST_F(PayFacadeHandOff, AWalletAnswersAfterItsDelayOrNotAtAll) {
    WalletApp wallet;
    auto late = WalletApp::paid();
    late.delaySeconds = 30;
    wallet.setAnswer(late);
    pay(order("late"));
    ns::Clock::advance(29);
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(standby_.results.empty());
    ns::Clock::advance(1);
    ASSERT_TRUE(awaitResults(standby_));
    EXPECT_EQ(standby_.results[0]["resultStatus"], "9000");

    // A wallet that never answers leaves the payment waiting. Coming back to the application drops
    // the order, but the closure stays for a late return.
    wallet.setAnswer(WalletApp::silent());
    passGuard();
    pay(order("silent"));
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(ui::Application::sharedApplication().applicationState(), ui::ApplicationState::Background);
    ui::Application::sharedApplication().returnToForeground();
    ns::RunLoop::runUntilIdle();
    EXPECT_FALSE(facade().executingOrderStr());
    EXPECT_FALSE(facade().schemeStr());
    EXPECT_TRUE(facade().completionBlock());
    EXPECT_EQ(standby_.results.size(), 1u);
    // The same order may be paid again: it is no longer the running one.
    passGuard();
    Recorder again;
    facade().payOrder(order("silent"), kScheme, again.block());
    EXPECT_TRUE(again.results.empty());
    EXPECT_EQ(wallet.handOffs().size(), 3u);
}

TEST_F(PayFacadeHandOff, AnExpressGatewayOrderGoesStraightToTheGateway) {
    WalletApp wallet;
    gateway_.setCommand("loc:openweb('https://cashier.zorare.example/h5/pay?id=7','收银台')");
    const std::string express = order("express", "&paymethod=\"expressGateway\"");
    pay(express);
    ASSERT_TRUE(awaitResults(paid_));
    EXPECT_TRUE(wallet.handOffs().empty());
    EXPECT_TRUE(triedURLs().empty());
    ASSERT_TRUE(awaitGatewayRequests(1));
    const testkit::GatewayRequest request = gateway_.decodedRequests()[0];
    EXPECT_EQ(request.method(), "main");
    EXPECT_TRUE(request.params["external_info"].get<std::string>().starts_with(express + "&bizcontext="));
}

TEST_F(PayFacadeHandOff, WithoutAWalletTheGatewayDecides) {
    const struct {
        std::function<void(testkit::PayGatewayServer&)> arrange;
        ns::Value expected;
    } cases[] = {
        {[](auto& g) {
             g.setCommand("js://wappay('https://wap.zorare.example/pay','https://shop.example/return')");
         },
         payShape("网页收银台不可用", "4000")},
        {[](auto& g) { g.setCommand("loc:openweb('https://cashier.zorare.example/h5/pay?id=7','收银台')"); },
         payShape("网页收银台不可用", "4000")},
        {[](auto& g) { g.setCommand("js://exit()"); },
         payShape(ZorPayProcessor::gatewayError().localizedDescription(), "4000")},
        // A page answer without its page cannot be carried out.
        {[](auto& g) { g.setCommand("loc:openweb('')"); },
         payShape(ZorPayProcessor::gatewayError().localizedDescription(), "4000")},
        {[](auto& g) { g.server().setFaults(testkit::Faults::garbage("/mgw.htm")); },
         payShape(ZorPayProcessor::gatewayError().localizedDescription(), "4000")},
    };
    int n = 0;
    for (const auto& c : cases) {
        gateway_.server().clearFaults();
        c.arrange(gateway_);
        passGuard();
        const std::string theOrder = order("gw" + std::to_string(++n));
        pay(theOrder);
        ASSERT_TRUE(awaitResults(paid_, n)) << c.expected.description();
        EXPECT_EQ(paid_.results.back(), c.expected);
        EXPECT_FALSE(facade().completionBlock());
    }
    gateway_.server().clearFaults();
    EXPECT_TRUE(paid_.allOnMainThread);
    EXPECT_EQ(tracker_->finished, n);
    // The wallet schemes were tried first, and the gateway heard every order with its context.
    EXPECT_EQ(openedURLs().size(), 0u);
    EXPECT_EQ(triedURLs().size(), 2u * n);
    ASSERT_TRUE(awaitGatewayRequests(2 * n));
    std::size_t mains = 0;
    for (const auto& request : gateway_.decodedRequests())
        if (request.method() == "main") {
            ++mains;
            EXPECT_NE(request.params["external_info"].get<std::string>().find("&bizcontext="),
                      std::string::npos);
        }
    EXPECT_EQ(mains, static_cast<std::size_t>(n));
}

TEST_F(PayFacadeHandOff, ATransportFailureIsANetworkFailure) {
    gateway_.server().setFaults(testkit::Faults::answering(502, "/mgw.htm"));
    pay(order());
    ASSERT_TRUE(awaitResults(paid_));
    EXPECT_EQ(paid_.results[0]["resultStatus"], "6002");
    EXPECT_EQ(paid_.results[0]["result"], "");
    EXPECT_FALSE(paid_.results[0]["memo"].string().empty());
}

TEST_F(PayFacadeHandOff, TheGatewaysConfirmationRefusesAtOnceAndItsOkOpensTheStorePage) {
    const std::string store = "https://apps.store.example/cn/app/zorare-wallet/id100000001?mt=8";
    gateway_.setCommand("js://confirm('提示','请先安装钱包','去下载','取消','js://download(" + store +
                        ")','js://exit()')");
    pay(order());
    ASSERT_TRUE(awaitResults(paid_));
    EXPECT_EQ(paid_.results[0], payShape("需要下载钱包", "4000"));
    EXPECT_FALSE(facade().alertOkAction()) << "the transaction ended";

    // The alert stays up until the player answers it.
    ui::driver::settle(1);
    auto alert = sdkAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "提示");
    EXPECT_EQ(alert->message, "请先安装钱包");
    ui::Application::sharedApplication().clearOpenURLRecords();
    ASSERT_TRUE(alert->tapActionWithTitle("去下载"));
    ui::driver::settle(1);
    EXPECT_EQ(openedURLs(), std::vector<std::string>{store});
    EXPECT_FALSE(sdkAlert());
    EXPECT_EQ(paid_.results.size(), 1u);
}

// Only the confirmation's own alert acts on the facade.
TEST_F(PayFacadeHandOff, AnotherAlertsTapDoesNotActForTheConfirmation) {
    const std::string store = "https://apps.store.example/cn/app/zorare-wallet/id100000001?mt=8";
    gateway_.setCommand("js://confirm('提示','请先安装钱包','去下载','取消','js://download(" + store +
                        ")','js://exit()')");
    pay(order());
    ASSERT_TRUE(awaitResults(paid_));
    ui::driver::settle(1);
    ui::Application::sharedApplication().clearOpenURLRecords();
    // An alert of its own that names the facade as its delegate.
    auto stranger = ZorPayAlertView::initWithTitle("T", "M", facade().weak_from_this(), "Cancel", {"OK"});
    facade().alertView_clickedButtonAtIndex(*stranger, 1);
    EXPECT_TRUE(triedURLs().empty());
    // The confirmation still answers its own ok.
    auto alert = sdkAlert();
    ASSERT_TRUE(alert);
    ASSERT_TRUE(alert->tapActionWithTitle("去下载"));
    ui::driver::settle(1);
    EXPECT_EQ(triedURLs(), std::vector<std::string>{store});
}

// An answer handed to the facade directly is acted on as one from the gateway: without a closure its
// refusal reaches no one, and a confirmation's ok opens a page only when its action is a download.
TEST_F(PayFacadeHandOff, AnAnswerHandedInDirectlyNeedsNoClosureAndDownloadsOnlyByItsAction) {
    facade().handleRouteConfig(ns::Value::dictionary({{"error", "down"}}), {});
    const ns::Value confirm = ns::Value::dictionary(
        {{"title", "提示"},
         {"message", "请先安装钱包"},
         {"ok", "去下载"},
         {"cancel", "取消"},
         {"ok_action",
          ns::Value::dictionary({{"command", "exit"}, {"url", "https://apps.store.example/x"}})}});
    facade().handleRouteConfig(ns::Value::dictionary({{"command", "confirm"}, {"confirm_param", confirm}}),
                               {});
    ui::driver::settle(1);
    ui::Application::sharedApplication().clearOpenURLRecords();
    auto alert = sdkAlert();
    ASSERT_TRUE(alert);
    ASSERT_TRUE(alert->tapActionWithTitle("去下载"));
    ui::driver::settle(1);
    EXPECT_TRUE(triedURLs().empty());
    EXPECT_FALSE(sdkAlert());
}

// A page answer without parameters still hands the cashier a return prefix, an empty one: with it a
// page that fails to load ends the cashier.
TEST_F(PayFacadeHandOff, APageAnswerWithoutParametersGivesTheCashierAnEmptyReturnPrefix) {
    auto cashier = std::make_shared<RecordingCashier>();
    facade().route()->setWebService(cashier);
    facade().handleRouteConfig(
        ns::Value::dictionary({{"command", "wappay"}, {"url", "https://cashier.zorare.example/h5"}}), {});
    EXPECT_EQ(cashier->prefixes, std::vector<std::string>{""});
    EXPECT_EQ(cashier->pages, std::vector<std::string>{"https://cashier.zorare.example/h5"});
    facade().route()->setWebService(nullptr);
}

TEST_F(PayFacadeHandOff, TheConfirmationsCancelOpensNothing) {
    gateway_.setCommand(
        "js://confirm('提示','请先安装钱包','去下载','取消','js://download(https://apps.store.example/"
        "x)','js://exit()')");
    pay(order());
    ASSERT_TRUE(awaitResults(paid_));
    ui::driver::settle(1);
    ui::Application::sharedApplication().clearOpenURLRecords();
    auto alert = sdkAlert();
    ASSERT_TRUE(alert);
    ASSERT_TRUE(alert->tapActionWithTitle("取消"));
    ui::driver::settle(1);
    EXPECT_TRUE(triedURLs().empty());
    EXPECT_FALSE(sdkAlert());
}

TEST_F(PayFacadeHandOff, ADynamicLaunchTriesTheConfiguredSchemes) {
    WalletApp wallet({"zorarehk"});
    wallet.setAnswer(WalletApp::silent());
    ns::UserDefaults::standardUserDefaults().setObject(ns::Value::array({"zorarehk"}), "zor_launch_scheme");
    facade().payOrder(order("dyn"), true, kScheme, paid_.block());
    std::vector<std::string> tried = triedURLs();
    ASSERT_EQ(tried.size(), 1u);
    EXPECT_TRUE(tried[0].starts_with("zorarehk://zorareclient/?"));

    // An empty configured list goes to the gateway at once.
    ns::UserDefaults::standardUserDefaults().setObject(ns::Value::array({}), "zor_launch_scheme");
    gateway_.setCommand("js://exit()");
    passGuard();
    ui::Application::sharedApplication().clearOpenURLRecords();
    facade().payOrder(order("dyn2"), true, kScheme, paid_.block());
    ASSERT_TRUE(awaitResults(paid_));
    EXPECT_TRUE(triedURLs().empty());
    EXPECT_EQ(wallet.handOffs().size(), 1u);

    // An express-gateway order goes to the gateway, also past configured schemes.
    ns::UserDefaults::standardUserDefaults().setObject(ns::Value::array({"zorarehk"}), "zor_launch_scheme");
    passGuard();
    ui::Application::sharedApplication().clearOpenURLRecords();
    facade().payOrder(order("dyn3", "&paymethod=\"expressGateway\""), true, kScheme, paid_.block());
    ASSERT_TRUE(awaitResults(paid_, 2));
    EXPECT_TRUE(triedURLs().empty());
    EXPECT_EQ(wallet.handOffs().size(), 1u);
}

// An order in the external-info form already holds what the gateway needs: it goes out unchanged.
TEST_F(PayFacadeHandOff, AnExternalInfoOrderGoesOutAsItCame) {
    WalletApp wallet(WalletApp::walletSchemes());
    wallet.setAnswer(WalletApp::silent());
    pay("new_external_info==abc");
    ASSERT_EQ(wallet.handOffs().size(), 1u);
    EXPECT_EQ(wallet.handOffs()[0].dataString, "new_external_info==abc");
}

}  // namespace
