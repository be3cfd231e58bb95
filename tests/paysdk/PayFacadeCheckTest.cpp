// The facade's order check: missing orders, repeated orders (also when only the assign-sign value
// differs), the 2 s guard, the shape of a refusal, and the area read from "payment_inst".
#include <gtest/gtest.h>

#include "paysdk/core/ZovodiZAD.h"
#include "platform/storage/UserDefaults.h"
#include "testkit/wallet/WalletApp.h"
#include "tests/paysdk/PayFacadeFixture.h"

namespace {

using namespace paytest;

class PayFacadeCheck : public PayFacadeTest {
protected:
    // The answer a pay call gets at once: a refusal, or nil when the order was accepted.
    ns::Value attempt(const std::optional<std::string>& orderStr) {
        Recorder own;
        facade().payOrder(orderStr, kScheme, own.block());
        return own.results.empty() ? ns::Value() : own.results.front();
    }

    testkit::WalletApp wallet_;  // installed, never answers: the accepted payment stays handed off
    void SetUp() override {
        PayFacadeTest::SetUp();
        wallet_.setAnswer(testkit::WalletApp::silent());
    }
};

TEST_F(PayFacadeCheck, ARefusalTakesTheShapeOfTheLatestTransactionType) {
    // Before any payment there is no type: the memo alone.
    EXPECT_EQ(attempt(std::nullopt), ns::Value::dictionary({{"memo", "订单缺失"}}));
    EXPECT_EQ(attempt(""), ns::Value::dictionary({{"memo", "订单缺失"}}));

    ASSERT_TRUE(attempt(order()).isNil());
    ASSERT_EQ(wallet_.handOffs().size(), 1u);
    passGuard();
    EXPECT_EQ(attempt(""), payShape("订单缺失", "4000"));

    // The refusal reached only its own closure; the running payment is untouched.
    EXPECT_EQ(facade().executingOrderStr(), order());
    EXPECT_EQ(facade().schemeStr(), kScheme);
    EXPECT_TRUE(facade().completionBlock());
    EXPECT_EQ(tracker_->started.size(), 1u);
    EXPECT_TRUE(paid_.results.empty());
}

TEST_F(PayFacadeCheck, ARefusalDuringAUrlPayTakesTheUrlPayShape) {
    facade().payWithType("urlpay", order("u"), kScheme, false, paid_.block());
    ASSERT_EQ(wallet_.handOffs().size(), 1u);
    passGuard();
    EXPECT_EQ(
        attempt(""),
        ns::Value::dictionary(
            {{"memo", "订单缺失"}, {"isProcessUrlPay", "1"}, {"returnUrl", ""}, {"resultCode", "4000"}}));
    EXPECT_TRUE(paid_.results.empty());
}

TEST_F(PayFacadeCheck, ARefusalWithoutAClosureIsDropped) {
    facade().payOrder(std::nullopt, kScheme, nullptr);
    facade().payOrder("", kScheme, nullptr);
    // Nothing ran: the next order is taken.
    EXPECT_TRUE(attempt(order()).isNil());
    EXPECT_EQ(wallet_.handOffs().size(), 1u);
}

TEST_F(PayFacadeCheck, AfterAFinishedPaymentARefusalStillCarriesItsCode) {
    wallet_.setAnswer(testkit::WalletApp::paid());
    ASSERT_TRUE(attempt(order()).isNil());
    ASSERT_TRUE(awaitResults(standby_));
    ASSERT_FALSE(facade().completionBlock()) << "the payment is over";
    passGuard();
    EXPECT_EQ(attempt(""), payShape("订单缺失", "4000"));
    EXPECT_EQ(attempt(std::nullopt), payShape("订单缺失", "4000"));
}

TEST_F(PayFacadeCheck, RepeatedOrdersAndOrdersWithinTwoSecondsAreRefused) {
    ASSERT_TRUE(attempt(order("A")).isNil());
    EXPECT_EQ(attempt(order("A")), payShape("订单重复", "5000"));
    ns::Clock::advance(1.0);
    EXPECT_EQ(attempt(order("B")), payShape("重复请求(2S)", "4000"));
    ns::Clock::advance(0.9);
    EXPECT_EQ(attempt(order("B")), payShape("重复请求(2S)", "4000"));
    ns::Clock::advance(0.2);  // 2.1 s after the accepted order
    EXPECT_TRUE(attempt(order("B")).isNil());
    EXPECT_EQ(facade().executingOrderStr(), order("B"));
    // The order accepted last is the running one now; the first is no longer a repeat.
    passGuard();
    EXPECT_EQ(attempt(order("B")), payShape("订单重复", "5000"));
    EXPECT_TRUE(attempt(order("A")).isNil());
    EXPECT_EQ(wallet_.handOffs().size(), 3u);
}

TEST_F(PayFacadeCheck, OrdersThatDifferOnlyInTheAssignSignValueAreRepeats) {
    const struct {
        std::string running, next;
        bool repeat;
    } cases[] = {
        {"a=\"1\"&zorare_exterface_invoke_assign_sign=X1&b=\"2\"",
         "a=\"1\"&zorare_exterface_invoke_assign_sign=Y22&b=\"2\"", true},
        {"a=\"1\"&zorare_exterface_invoke_assign_sign=X1", "a=\"1\"&zorare_exterface_invoke_assign_sign=Y22",
         true},
        {"a=\"1\"&zorare_exterface_invoke_assign_sign=X1&b=\"2\"",
         "a=\"9\"&zorare_exterface_invoke_assign_sign=Y22&b=\"2\"", false},
        {"a=\"1\"&zorare_exterface_invoke_assign_sign=X1&b=\"2\"",
         "a=\"1\"&zorare_exterface_invoke_assign_sign=X1&b=\"3\"", false},
        // The sign's value ends at the first ampersand after it: later fields still count.
        {"a=\"1\"&zorare_exterface_invoke_assign_sign=X1&b=\"2\"&c=\"3\"",
         "a=\"1\"&zorare_exterface_invoke_assign_sign=Y22&b=\"9\"&c=\"3\"", false},
        {"a=\"1\"", "a=\"1\"&zorare_exterface_invoke_assign_sign=Y22", false},
        // An unsigned running order is compared whole, also when it is the signed one less its sign.
        {"a=\"1\"&", "a=\"1\"&zorare_exterface_invoke_assign_sign=Y22", false},
    };
    for (const auto& c : cases) {
        passGuard();
        ASSERT_TRUE(attempt(c.running).isNil()) << c.running;
        passGuard();
        const ns::Value answer = attempt(c.next);
        if (c.repeat)
            EXPECT_EQ(answer, payShape("订单重复", "5000")) << c.next;
        else
            EXPECT_TRUE(answer.isNil()) << c.next;
    }
}

TEST_F(PayFacadeCheck, TheAreaComesFromThePaymentInstitution) {
    const struct {
        std::string order;
        std::uint64_t area;
        std::string paymentType;
    } cases[] = {
        {"a=1&payment_inst=\"ZORAREHK\"&b=2", 1, "hk"},
        {"a=1&payment_inst=HK", 1, "hk"},
        {"payment_inst=\"zorarecn\"&b=2", 0, "cn"},
        {"payment_inst=&b=2", 0, ""},
        {"a=1&b=2", 0, ""},
        // An order without one clears what the order before it stored.
        {"payment_inst=zorarehk", 1, "hk"},
        {"b=2", 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(facade().area4OrderStr(c.order), c.area) << c.order;
        EXPECT_EQ(ns::UserDefaults::standardUserDefaults().stringForKey("zor_paymenttype"), c.paymentType)
            << c.order;
    }
}

}  // namespace
