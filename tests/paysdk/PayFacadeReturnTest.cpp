// The wallet's return URL: which returns the facade takes, both query forms, the railway return page,
// the standby rule, the url-pay result shape, and what a return without any closure still does.
#include <gtest/gtest.h>

#include "paysdk/core/ZorPayKeys.h"
#include "paysdk/core/ZovodiZAD.h"
#include "paysdk/support/APKKeychainBindings.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/storage/UserDefaults.h"
#include "platform/text/PercentEncoding.h"
#include "testkit/wallet/WalletApp.h"
#include "tests/paysdk/PayFacadeFixture.h"

namespace {

using namespace paytest;
using testkit::WalletApp;

// Returns the parsed URL. When parsing fails, it records a non-fatal failure that names the text
// and falls back to about:blank, so the test keeps running instead of dereferencing an empty
// optional.
ns::URL url(const std::string& text) {
    auto parsed = ns::URL::URLWithString(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(*ns::URL::URLWithString("about:blank"));
}

// Percent-encodes every character except ASCII letters and digits. Braces, quotes, colons,
// semicolons, '=' and '&' all become %XX escapes; for example "{a}" turns into "%7Ba%7D".
// Non-ASCII memo text is encoded too. This way a JSON body, or a key={value} body, travels as one
// opaque query that the facade must decode itself.
std::string escaped(const std::string& text) {
    return ns::str::addingPercentEncoding(text, ns::CharacterSet::fromRange('a', 'z')
                                                    .unioned(ns::CharacterSet::fromRange('A', 'Z'))
                                                    .unioned(ns::CharacterSet::fromRange('0', '9')));
}

// Adds a fake wallet application on top of PayFacadeTest, so payments handed off by the facade
// land in wallet_.handOffs().
class PayFacadeReturn : public PayFacadeTest {
protected:
    void SetUp() override {
        PayFacadeTest::SetUp();
        // The wallet takes each order and never replies. A payment therefore stays running until
        // the test feeds a return URL into the facade itself.
        wallet_.setAnswer(WalletApp::silent());
    }
    // Starts a payment that the wallet takes and keeps.
    void handOff(const std::string& orderStr = order()) {
        passGuard();
        pay(orderStr);
        // An ASSERT inside a void helper aborts only the helper. The calling test goes on after a
        // failed hand-off, so later checks in that test also fail.
        ASSERT_FALSE(wallet_.handOffs().empty());
    }
    // Builds "<kScheme>://safepay?<query>". The host "safepay" is exactly seven characters, which
    // the host-swapping step in the scheme test relies on.
    static std::string returnURL(const std::string& query) {
        return std::string(kScheme) + "://safepay?" + query;
    }

    // Lives for one whole test, so each handOff within that test checks the same fake wallet.
    WalletApp wallet_;
};

// Two body forms are covered: a JSON object whose "memo" member holds the fields, and key={value}
// pairs joined by ';'. "ResultStatus" comes out as "resultStatus", and a number such as 6001 comes
// out as the text "6001". A value ends only at a '}' that is followed by ';' or the end, so
// "memo={a}b};" gives "a}b", and "result={a=b;c}" keeps its inner ';'. A non-object memo, an
// unparseable query or an empty query each still give exactly one empty dictionary.
TEST_F(PayFacadeReturn, BothQueryFormsBecomeTheResultDictionary) {
    const struct {
        std::string query;
        ns::Value expected;
    } cases[] = {
        {escaped(R"({"memo":{"resultStatus":"9000","memo":"ok","result":"x"}})"),
         ns::Value::dictionary({{"resultStatus", "9000"}, {"memo", "ok"}, {"result", "x"}})},
        {escaped(R"({"memo":{"ResultStatus":6001,"memo":"取消"}})"),
         ns::Value::dictionary({{"resultStatus", "6001"}, {"memo", "取消"}})},
        {escaped(R"({"memo":"not an object"})"), ns::Value(ns::Dictionary{})},
        {"resultStatus=%7B9000%7D;memo=%7Bok%7D;result=%7Bx%7D",
         ns::Value::dictionary({{"resultStatus", "9000"}, {"memo", "ok"}, {"result", "x"}})},
        {escaped("ResultStatus={4000};memo={余额不足};result={a=b;c}"),
         ns::Value::dictionary({{"resultStatus", "4000"}, {"memo", "余额不足"}, {"result", "a=b;c"}})},
        {escaped("resultStatus={9000};memo={a}b};result={r}"),
         ns::Value::dictionary({{"resultStatus", "9000"}, {"memo", "a}b"}, {"result", "r"}})},
        {"nothing-here", ns::Value(ns::Dictionary{})},
        {"", ns::Value(ns::Dictionary{})},
    };
    // Every case gets a fresh Recorder. processResultUrl answers even though no payment was
    // started, because it only parses and calls back once.
    for (const auto& c : cases) {
        Recorder recorder;
        facade().processResultUrl(url(returnURL(c.query)), recorder.block());
        ASSERT_EQ(recorder.results.size(), 1u) << c.query;
        EXPECT_EQ(recorder.results[0], c.expected) << c.query;
    }
}

TEST_F(PayFacadeReturn, AReturnIsTakenOnlyForARunningPaymentThroughItsOwnScheme) {
    const std::string paid = escaped(R"({"memo":{"resultStatus":"9000","memo":"ok"}})");
    // Collects the facade's log output, so the lines below can check which branch rejected a
    // return.
    ns::LogCapture log(true);

    // No payment has run: the return is logged and ignored.
    facade().processOrderWithPaymentResult(url(returnURL(paid)), standby_.block());
    // With no running payment, a return that is otherwise valid reaches no closure.
    EXPECT_TRUE(standby_.results.empty());
    EXPECT_TRUE(log.contains("no payment is running"));

    handOff();
    // Another application's scheme, or another host, changes nothing.
    facade().processOrderWithPaymentResult(url("OtherGameScheme://safepay?" + paid), standby_.block());
    facade().processOrderWithPaymentResult(
        url(returnURL(paid).replace(std::string(kScheme).size() + 3, 7, "paydone")), standby_.block());
    EXPECT_TRUE(standby_.results.empty());
    EXPECT_TRUE(log.contains("another scheme"));
    // Both mismatched returns left the payment running: its completion block is still set.
    EXPECT_TRUE(facade().completionBlock());

    // The payment's own scheme (schemes are case-insensitive) ends it; a second return finds none.
    std::string upper = kScheme;
    // std::toupper is given an unsigned char, because a negative char value would be undefined
    // behaviour.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    facade().processOrderWithPaymentResult(url(upper + "://safepay?" + paid), standby_.block());
    ASSERT_EQ(standby_.results.size(), 1u);
    EXPECT_EQ(standby_.results[0]["resultStatus"], "9000");
    // The first accepted return ended the payment, so this identical return finds nothing and the
    // count stays at one.
    facade().processOrderWithPaymentResult(url(returnURL(paid)), standby_.block());
    EXPECT_EQ(standby_.results.size(), 1u);
    // Nor is a return without any scheme taken once no payment runs.
    facade().processOrderWithPaymentResult(url("//safepay?" + paid), standby_.block());
    EXPECT_EQ(standby_.results.size(), 1u);
    // Only the one accepted return finished the payment.
    EXPECT_EQ(tracker_->finished, 1);
}

// An authorization keeps the return scheme too, yet a payment return through it is no answer to it.
TEST_F(PayFacadeReturn, APaymentReturnDuringAnAuthorizationIsIgnored) {
    const std::string paid = escaped(R"({"memo":{"resultStatus":"9000","memo":"ok"}})");
    Recorder auth;
    // Starts an authorization, not a payment, through the same return scheme. The wallet's silent
    // answer leaves it pending.
    facade().auth_V2WithInfo("apiname=\"com.zorare.auth\"&app_id=\"A\"", kScheme, auth.block());
    ASSERT_FALSE(wallet_.handOffs().empty());
    ns::LogCapture log(true);
    facade().processOrderWithPaymentResult(url(returnURL(paid)), standby_.block());
    EXPECT_TRUE(log.contains("no payment is running"));
    EXPECT_TRUE(standby_.results.empty());
    EXPECT_TRUE(auth.results.empty());
    // The authorization's closure is still held after the ignored return.
    EXPECT_TRUE(facade().completionBlock());
    // Nothing was reported finished: the return neither ended the authorization nor counted as a
    // payment.
    EXPECT_EQ(tracker_->finished, 0);
}

TEST_F(PayFacadeReturn, ARailwayOrderCarriesTheReturnPage) {
    // The createandpay service in the order is what makes the return page part of the result.
    handOff(order("rail", "&service=zorare.acquire.mr.ord.createandpay"));
    auto answer = WalletApp::paid();
    answer.form = WalletApp::Form::Pairs;
    // A page that contains '?' and '&' must come through whole, not be split as further query
    // pairs.
    answer.returnUrl = "https://shop.kx.example/back?id=7&x=1";
    // Drives the application-level URL entry rather than the facade method. The result still shows
    // up in standby_'s recorder.
    ui::Application::sharedApplication().openURLFromApplication(
        url(returnURL(WalletApp::returnQuery(answer))));
    ASSERT_EQ(standby_.results.size(), 1u);
    EXPECT_EQ(standby_.results[0],
              ns::Value::dictionary({{"resultStatus", "9000"},
                                     {"memo", "支付成功"},
                                     {"return_url", "https://shop.kx.example/back?id=7&x=1"}}));

    // The pair is found wherever it stands in the query.
    handOff(order("rail2", "&service=zorare.acquire.mr.ord.createandpay"));
    auto later = WalletApp::paid();
    later.form = WalletApp::Form::Pairs;
    ui::Application::sharedApplication().openURLFromApplication(url(returnURL(
        WalletApp::returnQuery(later) + "&return_url=" + escaped("https://shop.kx.example/back?id=8"))));
    ASSERT_EQ(standby_.results.size(), 2u);
    EXPECT_EQ(standby_.results[1]["return_url"], "https://shop.kx.example/back?id=8");

    // An ordinary order ignores the pair.
    handOff(order("plain"));
    ui::Application::sharedApplication().openURLFromApplication(
        url(returnURL(WalletApp::returnQuery(answer))));
    ASSERT_EQ(standby_.results.size(), 3u);
    // Indexing a missing key gives a Value that tests false.
    EXPECT_FALSE(standby_.results[2]["return_url"]);
}

// The closure passed with a return beats the pay closure for an ordinary payment. A url-pay
// closure still pending wins over it, and gets the {isProcessUrlPay, returnUrl, resultCode} shape
// instead of the wallet dictionary.
TEST_F(PayFacadeReturn, TheStandbyClosureReplacesThePayClosureButNotAPendingUrlPay) {
    const std::string paid = escaped(R"({"memo":{"resultStatus":"9000"}})");
    handOff();
    facade().processOrderWithPaymentResult(url(returnURL(paid)), standby_.block());
    EXPECT_TRUE(paid_.results.empty());
    EXPECT_EQ(standby_.results.size(), 1u);

    passGuard();
    Recorder urlPay;
    facade().payWithType("urlpay", order("u"), kScheme, false, urlPay.block());
    facade().processOrderWithPaymentResult(url(returnURL(paid)), standby_.block());
    // The standby recorder keeps its single earlier result, so this return did not reach it.
    EXPECT_EQ(standby_.results.size(), 1u);
    ASSERT_EQ(urlPay.results.size(), 1u);
    EXPECT_EQ(urlPay.results[0],
              ns::Value::dictionary({{"isProcessUrlPay", "1"}, {"returnUrl", ""}, {"resultCode", "9000"}}));

    // Without a pending closure the standby one takes the url-pay result.
    passGuard();
    // With a null url-pay closure, the url-pay-shaped result falls through to the standby closure.
    facade().payWithType("urlpay", order("u2"), kScheme, false, nullptr);
    facade().processOrderWithPaymentResult(url(returnURL(paid)), standby_.block());
    ASSERT_EQ(standby_.results.size(), 2u);
    EXPECT_EQ(standby_.results[1]["resultCode"], "9000");
}

TEST_F(PayFacadeReturn, AReturnWithoutAStandbyClosureReachesThePayClosure) {
    handOff();
    // A null standby closure sends the wallet's dictionary to the pay closure given when the
    // payment started.
    facade().processOrderWithPaymentResult(url(returnURL(escaped(R"({"memo":{"resultStatus":"9000"}})"))),
                                           nullptr);
    ASSERT_EQ(paid_.results.size(), 1u);
    EXPECT_EQ(paid_.results[0]["resultStatus"], "9000");
}

TEST_F(PayFacadeReturn, UrlPayResultsFindTheirReturnPage) {
    auto& defaults = ns::UserDefaults::standardUserDefaults();
    const struct {
        std::string memo;  // the wallet's result object
        std::string storedReturn, storedSuccess;
        ns::Value expected;
    } cases[] = {
        {R"({"resultStatus":"9000","result":"a=\"1\"&call_back_url=\"https://shop.kx.example/ok\"&b=\"2\""})",
         "", "",
         ns::Value::dictionary({{"isProcessUrlPay", "1"},
                                {"returnUrl", "https://shop.kx.example/ok"},
                                {"resultCode", "9000"}})},
        // A new-model page is taken as it stands, its escapes kept.
        {R"({"resultStatus":"9000","result":"call_back_url=\"https://shop.kx.example/ok?to=a%2Fb\""})", "",
         "",
         ns::Value::dictionary({{"isProcessUrlPay", "1"},
                                {"returnUrl", "https://shop.kx.example/ok?to=a%2Fb"},
                                {"resultCode", "9000"}})},
        {R"({"resultStatus":"9000","result":"a=1&call_back_url=https%3A%2F%2Fshop.kx.example%2Fold"})", "",
         "",
         ns::Value::dictionary({{"isProcessUrlPay", "1"},
                                {"returnUrl", "https://shop.kx.example/old"},
                                {"resultCode", "9000"}})},
        // The result's own call-back page wins over the stored return page.
        {R"({"resultStatus":"9000","result":"call_back_url=\"https://shop.kx.example/own\""})",
         "https%3A%2F%2Fshop.kx.example%2Fstored", "",
         ns::Value::dictionary({{"isProcessUrlPay", "1"},
                                {"returnUrl", "https://shop.kx.example/own"},
                                {"resultCode", "9000"}})},
        {R"({"memo":"none"})", "https%3A%2F%2Fshop.kx.example%2Fback", "",
         ns::Value::dictionary({{"isProcessUrlPay", "1"},
                                {"returnUrl", "https://shop.kx.example/back"},
                                {"resultCode", "6001"}})},
        // A stored page is decoded once; a second time only when it was encoded twice (an http text
        // that is not yet an address).
        {R"({"memo":"none"})", "http%3A%2F%2Fshop.kx.example%2Fa%2520b", "",
         ns::Value::dictionary({{"isProcessUrlPay", "1"},
                                {"returnUrl", "http://shop.kx.example/a%20b"},
                                {"resultCode", "6001"}})},
        {R"({"memo":"none"})", "https%253A%252F%252Fshop.kx.example%252Ftwice", "",
         ns::Value::dictionary({{"isProcessUrlPay", "1"},
                                {"returnUrl", "https://shop.kx.example/twice"},
                                {"resultCode", "6001"}})},
        {R"({"memo":"none"})", "kxapp%253A%252F%252Fback", "",
         ns::Value::dictionary(
             {{"isProcessUrlPay", "1"}, {"returnUrl", "kxapp%3A%2F%2Fback"}, {"resultCode", "6001"}})},
        {R"({"resultStatus":"9000"})", "", "https://h5.shop.kx.example/trade/paySuccess.html?bizOrderId=9&",
         ns::Value::dictionary(
             {{"isProcessUrlPay", "1"},
              {"returnUrl", "https://h5.shop.kx.example/trade/paySuccess.html?bizOrderId=9&"},
              {"resultCode", "9000"}})},
        {R"({"resultStatus":"6001"})", "", "https://h5.shop.kx.example/trade/paySuccess.html",
         ns::Value::dictionary({{"isProcessUrlPay", "1"}, {"returnUrl", ""}, {"resultCode", "6001"}})},
    };
    // Numbers the orders so each case starts a distinct url-pay payment.
    int n = 0;
    for (const auto& c : cases) {
        passGuard();
        Recorder urlPay;
        facade().payWithType("urlpay", order("url" + std::to_string(++n)), kScheme, false, urlPay.block());
        // Both keys are written between the pay call and the return. The values in effect when the
        // return is handled are the ones under test, and each case overwrites the previous case's
        // values.
        defaults.setObject(c.storedReturn, "zor_returl");
        defaults.setObject(c.storedSuccess, "zor_succreturl");
        // Wraps the case's object as {"memo": …} and escapes it, which is the JSON return form.
        facade().processOrderWithPaymentResult(url(returnURL(escaped("{\"memo\":" + c.memo + "}"))),
                                               standby_.block());
        ASSERT_EQ(urlPay.results.size(), 1u) << c.memo;
        EXPECT_EQ(urlPay.results[0], c.expected) << c.memo;
    }
}

// A trade_token in the result replaces the stored one only when it has a value. An empty quoted
// token and an empty unquoted token both leave "TT-kept".
TEST_F(PayFacadeReturn, OnlyATradeTokenWithAValueReplacesTheStoredOne) {
    // Reads the keychain afresh on each call, so every case sees what the previous return stored.
    const auto stored = [] {
        return APKKeychainBindings::sharedKeychainBindings()->stringForKey(ZorPayKeys::tradeToken);
    };
    APKKeychainBindings::sharedKeychainBindings()->setString("TT-kept", ZorPayKeys::tradeToken);
    const struct {
        std::string result;
        std::string token;  // stored afterwards
    } cases[] = {
        {R"(a=\"1\"&trade_token=\"\")", "TT-kept"},
        {"a=1&trade_token=", "TT-kept"},
        {R"(a=\"1\"&trade_token=\"TT-new\")", "TT-new"},
    };
    int n = 0;
    for (const auto& c : cases) {
        handOff(order("tt" + std::to_string(++n)));
        Recorder standby;
        facade().processOrderWithPaymentResult(
            url(returnURL(escaped(R"({"memo":{"resultStatus":"9000","result":")" + c.result + R"("}})"))),
            standby.block());
        ASSERT_EQ(standby.results.size(), 1u) << c.result;
        EXPECT_EQ(stored(), c.token) << c.result;
    }
}

TEST_F(PayFacadeReturn, AReturnWithoutAnyClosureStillEndsThePayment) {
    passGuard();
    // The payment starts with no closure at all.
    facade().payOrder(order(), kScheme, nullptr);
    ASSERT_EQ(wallet_.handOffs().size(), 1u);
    facade().processOrderWithPaymentResult(url(returnURL(escaped(R"({"memo":{"resultStatus":"9000"}})"))),
                                           nullptr);
    // Even with no closure to answer, the return clears the running order and reports the payment
    // finished once. It also removes zor_return_scheme and leaves zor_endcode as an empty string.
    EXPECT_FALSE(facade().executingOrderStr());
    EXPECT_EQ(tracker_->finished, 1);
    EXPECT_FALSE(ns::UserDefaults::standardUserDefaults().objectForKey("zor_return_scheme"));
    EXPECT_EQ(ns::UserDefaults::standardUserDefaults().stringForKey("zor_endcode"), "");
}

}  // namespace
