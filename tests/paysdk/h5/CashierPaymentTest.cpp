// A payment without a wallet application, end to end: the gateway's stand-in answers with a command
// that opens the provider's page in the facade's own H5 cashier, the page ends the cashier, and the
// pay closure gets the payment result.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "paysdk/core/ZovodiZAD.h"
#include "platform/crypto/Base64.h"
#include "platform/ui/Application.h"
#include "testkit/paygateway/PayGatewayServer.h"
#include "tests/paysdk/PayFacadeFixture.h"
#include "tests/paysdk/h5/CashierFixture.h"

namespace cashiertest {
namespace {

using paytest::payShape;
using paytest::Recorder;

class CashierPayment : public ::testing::Test {
protected:
    // The facade and the cashier on its route are the process's, with no way back to how they were
    // before a payment (the facade refuses a second order within 2 s of the first, on the clock of
    // that moment), as in the paying suite: each payment test runs in a process of its own.
    void SetUp() override {
        KX_TEST_IN_OWN_PROCESS();
        ns::Clock::useManualClock(1700000000);
        window_->makeKeyAndVisible();
    }
    void TearDown() override { ns::Clock::useRealClock(); }

    static ZovodiZAD& facade() { return ZovodiZAD::defaultService(); }
    static std::shared_ptr<MQPWebService> cashier() {
        return std::dynamic_pointer_cast<MQPWebService>(facade().route()->webService());
    }
    // Pays an order and plays the cashier until the pay closure has its result.
    ns::Value pay(const std::string& tradeNo) {
        ns::Clock::advance(2.1);  // past the facade's guard against a repeated request
        Recorder paid;
        facade().payOrder(paytest::order(tradeNo), paytest::kScheme, paid.block());
        const bool closing = testkit::spinUntil(
            [&] { return cashier()->isClosing() || !paid.results.empty(); }, testkit::kSlowWait);
        EXPECT_TRUE(closing) << tradeNo;
        ns::Clock::advance(MQPWebService::kSlideDuration);
        EXPECT_TRUE(testkit::spinUntil([&] { return !paid.results.empty(); })) << tradeNo;
        return paid.results.empty() ? ns::Value() : paid.results[0];
    }

    H5CashierPages pages_;
    testkit::PayGatewayServer gateway_;
    std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>();
};

TEST_F(CashierPayment, TheGatewaysPageEndsThePaymentThroughTheFacadesCashier) {
    ASSERT_TRUE(cashier()) << "the facade's route has its cashier";
    const std::string options =
        cc::base64Encode(nlohmann::json{{"method", "GET"}, {"hosts", {H5CashierPages::kOutsideHost}}}.dump());
    const struct {
        std::string command;
        ns::Value expected;
    } cases[] = {
        {"loc:openweb('" + H5CashierPages::pageURL("quit", {{"memo", "ok"}, {"result", "trade_no=1"}}) + "')",
         ns::Value::dictionary({{"result", "trade_no=1"}, {"resultStatus", "9000"}, {"memo", "ok"}})},
        {"loc:openweb('" + H5CashierPages::pageURL("onexit", {{"memo", "付了"}, {"result", "r"}}) +
             "','收银台')",
         ns::Value::dictionary({{"result", "r"}, {"resultStatus", "9000"}, {"memo", "付了"}})},
        {"js://wappay('" + H5CashierPages::pageURL("return", {{"to", H5CashierPages::returnURL()}}) + "','" +
             H5CashierPages::returnURL() + "')",
         ns::Value::dictionary({{"result", ""}, {"resultStatus", "9000"}, {"memo", "ok"}})},
        {"loc:openweb('" + H5CashierPages::pageURL("quitaddress") + "')",
         payShape("session超时或者界面加载异常，用户点击退出", "6001")},
        // The gateway's own white list: the cashier host is not on it.
        {"loc:openweb('" + H5CashierPages::pageURL("quit") + "','T','" + options + "')",
         payShape("", "6001")},
        {"loc:openweb('" + H5CashierPages::outsidePageURL("quit", {{"memo", "ok"}}) + "','T','" + options +
             "')",
         ns::Value::dictionary({{"result", ""}, {"resultStatus", "9000"}, {"memo", "ok"}})},
    };
    int n = 0;
    for (const auto& c : cases) {
        gateway_.setCommand(c.command);
        const ns::Value result = pay("h5-" + std::to_string(++n));
        EXPECT_EQ(result, c.expected) << c.command << "\n" << result.description();
        EXPECT_FALSE(cashier()->naviVC()) << c.command;
        EXPECT_TRUE(window_->subviews().empty()) << c.command;
    }
    EXPECT_TRUE(ui::Application::sharedApplication().openURLRecords().size() >= 2u)
        << "wallets were tried first";
}

TEST_F(CashierPayment, AGatewayPageOpenedWithPostIsPaidThroughThePost) {
    const std::string options = cc::base64Encode(nlohmann::json{{"method", "POST"}}.dump());
    gateway_.setCommand("loc:openweb('" + H5CashierPages::pageURL("posted") + "','收银台','" + options +
                        "')");
    // The page's quit pairs, taken as they stand ("支付成功" percent-encoded).
    EXPECT_EQ(pay("h5-post"), ns::Value::dictionary({{"result", ""},
                                                     {"resultStatus", "9000"},
                                                     {"memo", "%E6%94%AF%E4%BB%98%E6%88%90%E5%8A%9F"}}));
    std::vector<testkit::RecordedRequest> posted;
    for (const auto& request : pages_.requests())
        if (request.path == "/cashier/posted") posted.push_back(request);
    ASSERT_EQ(posted.size(), 1u) << "one POST, and nothing the page refused";
    EXPECT_EQ(posted[0].method, "POST");
    EXPECT_EQ(posted[0].header("Content-Type").value_or("").rfind("application/x-www-form-urlencoded", 0),
              0u);
    EXPECT_EQ(posted[0].body, "") << "the cashier's request has no body";
}

TEST_F(CashierPayment, ClosingTheCashierFromItsToolbarCancelsThePayment) {
    gateway_.setCommand("loc:openweb('" + H5CashierPages::pageURL("plain") + "')");
    ns::Clock::advance(2.1);
    Recorder paid;
    facade().payOrder(paytest::order("toolbar"), paytest::kScheme, paid.block());
    ASSERT_TRUE(
        testkit::spinUntil([&] { return cashier()->currentWebVC() && cashier()->currentWebVC()->toolbar(); },
                           testkit::kSlowWait))
        << paid.results.size() << " " << (paid.results.empty() ? "" : paid.results[0].description()) << " "
        << static_cast<bool>(cashier()->naviVC());
    auto page = cashier()->currentWebVC();
    EXPECT_TRUE(cashier()->naviVC()->isNavigationBarHidden()) << "no stored payment type: mode 1";
    page->toolbar()->shutDownButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    page->toolbar()->shutDownButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ns::Clock::advance(MQPWebService::kSlideDuration);
    ASSERT_TRUE(testkit::spinUntil([&] { return !paid.results.empty(); }));
    ns::RunLoop::runUntilIdle();
    ASSERT_EQ(paid.results.size(), 1u);
    EXPECT_EQ(paid.results[0], payShape("", "6001"));
    EXPECT_FALSE(facade().route()->resultBlock) << "spent by its one call";
}

}  // namespace
}  // namespace cashiertest
