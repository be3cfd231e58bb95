// The facade's pay-URL interception: which H5 pay pages become which order strings, and the return
// pages it stores for them.
#include <gtest/gtest.h>

#include "paysdk/core/ZorPayKeys.h"
#include "paysdk/core/ZovodiZAD.h"
#include "platform/foundation/Json.h"
#include "platform/storage/UserDefaults.h"
#include "testkit/wallet/WalletApp.h"
#include "tests/paysdk/PayFacadeFixture.h"

namespace {

using namespace paytest;

std::string pref(const char* key) {
    return ns::UserDefaults::standardUserDefaults().stringForKey(key).value_or("<none>");
}

const std::string kTradeOrder =
    "trade_no=\"T1\"&pay_phase_id=\"P1\"&biz_type=\"trade\"&biz_sub_type=\"TRADE\"";

TEST_F(PayFacadeTest, InterceptionRulesTurnPayPagesIntoOrders) {
    const struct {
        std::string url;
        std::optional<std::string> order;  // "new_external_info==" stands for the direct-pay answer
        std::string returnUrl;             // "zor_returl" afterwards
        std::string successUrl;            // "zor_succreturl" afterwards
    } cases[] = {
        {"", std::nullopt, "<none>", "<none>"},
        {"https://www.example.com/pay?x=1", std::nullopt, "<none>", "<none>"},
        // Direct pay: either service, nothing else.
        {"https://mclient.zorare.example/home/"
         "exterfaceAssign.htm?service=zorare.wap.create.direct.pay.by.user",
         "new_external_info==", "", "<none>"},
        {"https://mclient.zorare.example/home/exterfaceAssign.htm?service=create_forex_trade_wap",
         "new_external_info==", "", "<none>"},
        {"https://mclient.zorare.example/home/exterfaceAssign.htm?service=other", std::nullopt, "<none>",
         "<none>"},
        {"https://www.example.com/home/exterfaceAssign.htm?service=zorare.wap.create.direct.pay.by.user",
         std::nullopt, "<none>", "<none>"},
        // Token page, on either host; a req_data without the element falls through.
        {"https://wappaygw.zorare.example/service/"
         "rest.htm?a=b&req_data=%3Cdirect%3E%3Crequest_token%3ETK9%3C%2F"
         "request_token%3E%3C%2Fdirect%3E",
         "_input_charset=\"utf-8\"&ordertoken=\"TK9\"&pay_channel_id=\"zorare_sdk\"", "", "<none>"},
        {"https://mclient.zorare.example/service/"
         "rest.htm?req_data=%3Crequest_token%3EAB%3C%2Frequest_token%3E",
         "_input_charset=\"utf-8\"&ordertoken=\"AB\"&pay_channel_id=\"zorare_sdk\"", "", "<none>"},
        {"https://wappaygw.zorare.example/service/rest.htm?req_data=request_token_none", std::nullopt,
         "<none>", "<none>"},
        // The address itself must name the token: one spelled with an escaped letter is no token page.
        {"https://wappaygw.zorare.example/service/"
         "rest.htm?req_data=%3C%72equest_token%3ETK9%3C%2F%72equest_token%3E",
         std::nullopt, "<none>", "<none>"},
        // An empty token is none.
        {"https://wappaygw.zorare.example/service/"
         "rest.htm?req_data=%3Crequest_token%3E%3C%2Frequest_token%3E",
         std::nullopt, "<none>", "<none>"},
        // Trade page: cid names the b2b app; sid the mk app; a missing field yields nothing.
        {"https://h5.m.shop.example/w/trade_pay.do?trade_no=T1&pay_phase_id=P1&cid=C7&return_url=http://"
         "r.example/"
         "http/x",
         kTradeOrder + "&app_name=\"zorb2b\"&extern_token=\"C7\"&appenv=\"\"&pay_channel_id=\"zorare_sdk\"",
         "https://r.example/https/x", "<none>"},
        {"https://m.trade.shop.example/w/"
         "trade_pay.do?trade_no=\"T1\"&payPhaseId=\"P1\"&sid=\"S2\"&appenv=\"e\"",
         kTradeOrder + "&app_name=\"mk\"&extern_token=\"S2\"&appenv=\"e\"&pay_channel_id=\"zorare_sdk\"", "",
         "https://h5.m.shop.example/trade/paySuccess.html?bizOrderId=T1&"},
        {"https://h5.m.shop.example/w/trade_pay.do?trade_no=T1&out_relation_id=P1&s_id=S3",
         kTradeOrder + "&app_name=\"mk\"&extern_token=\"S3\"&appenv=\"\"&pay_channel_id=\"zorare_sdk\"", "",
         "https://h5.m.shop.example/trade/paySuccess.html?bizOrderId=T1&"},
        // The same page as a web view hands it over, its quotes percent-encoded.
        {"https://m.trade.shop.example/w/"
         "trade_pay.do?trade_no=%22T1%22&payPhaseId=%22P1%22&sid=%22S2%22&appenv=%22e%22",
         kTradeOrder + "&app_name=\"mk\"&extern_token=\"S2\"&appenv=\"e\"&pay_channel_id=\"zorare_sdk\"", "",
         "https://h5.m.shop.example/trade/paySuccess.html?bizOrderId=T1&"},
        // A field without a value is passed over: the next name in line gives the value.
        {"https://h5.m.shop.example/w/trade_pay.do?trade_no=&zorare_trade_no=T1&cid=C7",
         "trade_no=\"T1\"&pay_phase_id=\"\"&biz_type=\"trade\"&biz_sub_type=\"TRADE\"&app_name=\"zorb2b\""
         "&extern_token=\"C7\"&appenv=\"\"&pay_channel_id=\"zorare_sdk\"",
         "", "https://h5.m.shop.example/trade/paySuccess.html?bizOrderId=T1&"},
        // Two quoted fields are split at their quotes only: an ampersand inside a value stays in it.
        {"https://m.trade.shop.example/w/trade_pay.do?trade_no=%22T1%22&cid=%22C&D%22",
         "trade_no=\"T1\"&pay_phase_id=\"\"&biz_type=\"trade\"&biz_sub_type=\"TRADE\"&app_name=\"zorb2b\""
         "&extern_token=\"C&D\"&appenv=\"\"&pay_channel_id=\"zorare_sdk\"",
         "", "https://h5.m.shop.example/trade/paySuccess.html?bizOrderId=T1&"},
        {"https://mclient.zorare.example/w/"
         "trade_pay.do?trade_no=T1&pay_phase_id=P1&app_name=a&extern_token=e&"
         "pay_order_id=O5&return_url=https://keep.example/http",
         kTradeOrder + "&app_name=\"a\"&extern_token=\"e\"&appenv=\"\"&pay_channel_id=\"zorare_sdk\"",
         "https://keep.example/http", "<none>"},
        {"https://h5.m.shop.example/w/trade_pay.do?pay_phase_id=P1&cid=C7", std::nullopt, "<none>", "<none>"},
        {"https://h5.m.shop.example/w/trade_pay.do?trade_no=T1&app_name=a", std::nullopt, "<none>", "<none>"},
        {"https://h5.m.shop.example/w/trade_pay.do?trade_no=T1&extern_token=E", std::nullopt, "<none>",
         "<none>"},
        // Mobile pay.
        {"https://mclient.zorare.example/cashier/mobilepay.htm?x=1", "new_external_info==", "", "<none>"},
        // A page address that ends with its path has no query to read.
        {"https://mclient.zorare.example/cashier/mobilepay.htm", "new_external_info==", "", "<none>"},
    };
    for (const auto& c : cases) {
        auto& defaults = ns::UserDefaults::standardUserDefaults();
        defaults.removeObjectForKey(ZorPayKeys::returnUrl);
        defaults.removeObjectForKey(ZorPayKeys::successReturnUrl);
        const std::optional<std::string> order = facade().fetchOrderInfoFromH5PayUrl(c.url);
        if (!c.order) {
            EXPECT_FALSE(order) << c.url;
        } else if (*c.order == "new_external_info==") {
            ASSERT_TRUE(order && order->starts_with(*c.order)) << c.url;
            const ns::Value json =
                ns::JSONSerialization::JSONObjectWithString(order->substr(c.order->size()));
            EXPECT_EQ(json["url"], ns::Value(c.url));
            EXPECT_TRUE(json["bizcontext"].isString()) << c.url;
        } else {
            EXPECT_EQ(order, c.order) << c.url;
        }
        EXPECT_EQ(pref(ZorPayKeys::returnUrl), c.returnUrl) << c.url;
        EXPECT_EQ(pref(ZorPayKeys::successReturnUrl), c.successUrl) << c.url;
    }
}

TEST_F(PayFacadeTest, StoredSuccessTemplateTakesThePayOrderId) {
    ns::UserDefaults::standardUserDefaults().setObject("https://s.example/ok?o=$OrderId$", "zor_tbreturl");
    EXPECT_TRUE(
        facade().fetchOrderInfoFromH5PayUrl("https://h5.m.shop.example/w/trade_pay.do?trade_no=T1&cid=C&"
                                            "pay_order_id=O5"));
    EXPECT_EQ(pref(ZorPayKeys::successReturnUrl), "https://s.example/ok?o=O5");
}

TEST_F(PayFacadeTest, InterceptorTakesOverOnlyPayPages) {
    testkit::WalletApp wallet;
    wallet.setAnswer(testkit::WalletApp::silent());
    EXPECT_FALSE(facade().payInterceptorWithUrl("https://www.example.com/", kScheme, paid_.block()));
    EXPECT_TRUE(facade().payInterceptorWithUrl(
        "https://mclient.zorare.example/w/trade_pay.do?trade_no=T1&cid=C", kScheme, paid_.block()));
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !wallet.handOffs().empty(); }, 30));
    EXPECT_EQ(wallet.handOffs().size(), 1u);
    EXPECT_EQ(pref(ZorPayKeys::type), "urlpay");
}

}  // namespace

namespace {

TEST_F(PayFacadeTest, AnInterceptedPaymentRunsOnTheMainQueueBesideTheCallersOwnCalls) {
    testkit::WalletApp wallet;
    wallet.setAnswer(testkit::WalletApp::silent());
    Recorder intercepted;
    ASSERT_TRUE(facade().payInterceptorWithUrl(
        "https://mclient.zorare.example/w/trade_pay.do?trade_no=%22T9%22&cid=%22C9%22", kScheme,
        intercepted.block()));
    // The caller goes on using the facade on the main thread meanwhile: this order comes first, and
    // the intercepted one then meets its 2 s guard.
    pay(order("main"));
    ASSERT_TRUE(awaitResults(intercepted));
    EXPECT_EQ(intercepted.results[0], payShape("重复请求(2S)", "4000"));
    EXPECT_TRUE(intercepted.allOnMainThread);
    EXPECT_EQ(facade().executingOrderStr(), order("main"));

    passGuard();
    ASSERT_TRUE(facade().payInterceptorWithUrl(
        "https://mclient.zorare.example/w/trade_pay.do?trade_no=%22T9%22&cid=%22C9%22", kScheme,
        intercepted.block()));
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return wallet.handOffs().size() == 2; }, 30));
    EXPECT_NE(wallet.handOffs()[1].dataString.find("trade_no=\"T9\""), std::string::npos)
        << wallet.handOffs()[1].dataString;
    EXPECT_EQ(pref(ZorPayKeys::type), "urlpay");
}

}  // namespace
