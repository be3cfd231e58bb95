// Authorization requests: the info's two query forms, the wallet hand-off with its 2 s guard and
// return, the portal's return, and the web fallback through the gateway up to the H5 cashier.
#include <gtest/gtest.h>

#include "paysdk/core/ZorPayAuthInfo.h"
#include "paysdk/core/ZovodiZAD.h"
#include "platform/foundation/Error.h"
#include "platform/storage/UserDefaults.h"
#include "testkit/wallet/WalletApp.h"
#include "tests/paysdk/FreshPayKeychain.h"
#include "tests/paysdk/PayFacadeFixture.h"

namespace {

using namespace paytest;
using testkit::WalletApp;

// Each case pairs one set of parts with both query forms: a missing part drops its whole key, a
// missing app ID leaves a leading ampersand, a percent-escaped value such as "r%20s" passes
// through as it is, and an empty info gives two empty strings.
TEST(PayAuthInfo, FormsHoldOnlyTheSetParts) {
    const struct {
        ZorPayAuthInfo info;
        std::string description, wapDescription;
    } cases[] = {
        {ZorPayAuthInfo::initWithAppID("A", "P", "R"), "thirdpartyId=A&redirectUri=R&pid=P",
         "app_id=A&redirect_url=R&partner=P"},
        {ZorPayAuthInfo::initWithAppID("A", "P", std::nullopt), "thirdpartyId=A&pid=P", "app_id=A&partner=P"},
        {ZorPayAuthInfo::initWithAppID(std::nullopt, "P", "r%20s"), "&redirectUri=r%20s&pid=P",
         "&redirect_url=r%20s&partner=P"},
        {ZorPayAuthInfo{}, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.info.description(), c.description);
        EXPECT_EQ(c.info.wapDescription(), c.wapDescription);
    }
}

// Hands every "safepay" URL to the authorization return, with the standby closure.
struct AuthReturnForwarder : ui::ApplicationDelegate {
    // Holds a reference to the fixture's standby recorder, so that recorder must outlive this
    // delegate while it is installed on the shared application.
    explicit AuthReturnForwarder(Recorder& standby) : standby(standby) {}
    std::optional<bool> application_openURL_options(ui::Application&, const ns::URL& url,
                                                    const ns::Dictionary&) override {
        // No host is checked here, so every URL the application is asked to open reaches the V2
        // authorization return.
        ZovodiZAD::defaultService().processAuth_V2Result(url, standby.block());
        // Reports the URL as handled whatever the facade did with it.
        return true;
    }
    Recorder& standby;
};

// Stands where the H5 cashier plugs into the route, keeping what it was asked to open.
struct CashierSeam : ZorPayWebCashier {
    // Held weakly, so a test must lock it and check the result before calling back into the route.
    std::weak_ptr<ZorPayWebCashierDelegate> delegate;
    std::vector<std::string> opened;
    // Keeps the mode flag of the last page opened; the fallback test expects it set.
    bool h5mode = false;
    void setDelegate(std::weak_ptr<ZorPayWebCashierDelegate> d) override { delegate = std::move(d); }
    // Host lists and parameter strings are not needed by these tests and are dropped.
    void setWhiteHostList(const ns::Value&) override {}
    void setParamsStr(const std::string&) override {}
    void openWithUrl(const std::string& url, const std::optional<std::string>&,
                     const std::optional<std::string>&, bool mode) override {
        opened.push_back(url);
        h5mode = mode;
    }
};

// Inherits the fixture's own process, manual clock, key window and pay-return delegate; tests that
// need the authorization return install AuthReturnForwarder in its place.
class PayAuth : public PayFacadeTest {};

TEST_F(PayAuth, WalletAuthorizationReturnsItsResultAndIsGuardedFor2s) {
    ui::Application::sharedApplication().delegate = std::make_shared<AuthReturnForwarder>(standby_);
    WalletApp wallet;
    wallet.setAnswer(WalletApp::paid());
    Recorder first, second;
    // Both calls come at the same manual-clock instant, so the second falls inside the 2 s guard:
    // it is refused at once with "4000" and never reaches the wallet.
    facade().auth_V2WithInfo("apiname=\"com.zorare.auth\"&app_id=\"A\"", kScheme, first.block());
    facade().auth_V2WithInfo("apiname=\"com.zorare.auth\"&app_id=\"B\"", kScheme, second.block());
    ASSERT_TRUE(awaitResults(first));
    ASSERT_EQ(second.results.size(), 1u);
    EXPECT_EQ(second.results[0], payShape("重复唤起", "4000"));
    ASSERT_EQ(wallet.handOffs().size(), 1u);
    // The wallet's return goes through the authorization entry to the first call's own closure,
    // not to the standby one.
    EXPECT_EQ(first.results[0]["resultStatus"], ns::Value("9000"));
    EXPECT_TRUE(standby_.results.empty());

    // The authorization is over: the same return again reaches nobody, though the type stays.
    ASSERT_FALSE(wallet.returnURLs().empty());
    // Replays the first return after the authorization ended: "zor_type" still reads "auth", but
    // no closure hears anything and the tracker still counts one finish.
    ui::Application::sharedApplication().openURLFromApplication(
        *ns::URL::URLWithString(wallet.returnURLs()[0]), "com.zorare.wallet");
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(ns::UserDefaults::standardUserDefaults().stringForKey("zor_type"), "auth");
    EXPECT_TRUE(standby_.results.empty());
    EXPECT_EQ(first.results.size(), 1u);
    EXPECT_EQ(tracker_->finished, 1);
}

// A payment's return that reaches the authorization's entry is no authorization result: that entry
// acts only while an authorization runs.
TEST_F(PayAuth, APaymentsReturnIsNoAuthorizationResult) {
    ui::Application::sharedApplication().delegate = std::make_shared<AuthReturnForwarder>(standby_);
    WalletApp wallet;
    wallet.setAnswer(WalletApp::paid());
    passGuard();
    pay(order());
    ASSERT_EQ(wallet.handOffs().size(), 1u);
    // Waits for the wallet's return URL. The delegate sends it to the authorization entry, which
    // answers neither closure because only a payment runs.
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !wallet.returnURLs().empty(); }, 30));
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(paid_.results.empty());
    EXPECT_TRUE(standby_.results.empty());
}

TEST_F(PayAuth, PortalReturnQueryBecomesTheResult) {
    const struct {
        std::string url;
        ns::Value result;
    } cases[] = {
        {"app://x?a=1&b&c=d=e&code=%41B", ns::Value::dictionary({{"a", "1"}, {"code", "%41B"}})},
        {"app://other", ns::Value(ns::Dictionary())},
    };
    // Only pairs with one key and one value are kept: "b", with no equals sign, and "c=d=e", with
    // two, are dropped, and "%41B" stays escaped. A URL without a query gives an empty dictionary.
    for (const auto& c : cases) {
        Recorder standby;
        facade().processAuthResult(*ns::URL::URLWithString(c.url), standby.block());
        // The closure may be called later, so the main loop is spun before reading it.
        ASSERT_TRUE(awaitResults(standby)) << c.url;
        EXPECT_EQ(standby.results[0], c.result) << c.url;
    }
}

// While the portal's authorization runs, its return goes to the authorization's own closure.
TEST_F(PayAuth, ThePortalsReturnReachesTheRunningAuthorization) {
    auto& application = ui::Application::sharedApplication();
    // Registering "zorareauth" makes the portal appear installed, so authWithInfo hands off
    // instead of falling back to the gateway.
    application.registerInstalledScheme("zorareauth",
                                        [](const ns::URL&, const ns::Dictionary&) { return true; });
    facade().authWithInfo(ZorPayAuthInfo::initWithAppID("A", "P", "R"), paid_.block());
    Recorder standby;
    // A fresh standby closure is passed, yet the result goes to paid_, the closure of the running
    // authorization.
    facade().processAuthResult(*ns::URL::URLWithString("app://x?auth_code=1"), standby.block());
    application.unregisterInstalledScheme("zorareauth");
    ASSERT_TRUE(awaitResults(paid_));
    EXPECT_EQ(paid_.results[0], ns::Value::dictionary({{"auth_code", "1"}}));
    EXPECT_TRUE(standby.results.empty());
}

TEST_F(PayAuth, WithoutThePortalTheGatewaysPageOpensInTheCashier) {
    // Puts the seam on the route in place of the fixture's null web service; the test resets it to
    // null at the end.
    auto cashier = std::make_shared<CashierSeam>();
    facade().route()->setWebService(cashier);
    gateway_.setCommand("loc:openweb('https://mclient.zorare.example/auth?x=1')");
    facade().authWithInfo(ZorPayAuthInfo::initWithAppID("A", "P", "R"), paid_.block());
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !cashier->opened.empty(); }, 30));
    EXPECT_EQ(cashier->opened[0], "https://mclient.zorare.example/auth?x=1");
    EXPECT_TRUE(cashier->h5mode);
    // The portal URL was tried before the gateway was asked; its tail is the info's description
    // form.
    const auto tried = triedURLs();
    ASSERT_FALSE(tried.empty());
    EXPECT_EQ(tried[0],
              "zorareauth://platformapi/startapp?appId=20000122&approveType=005&scope=kuaijie&"
              "prodcutId=WAP_FAST_LOGIN&thirdpartyId=A&redirectUri=R&pid=P");
    auto delegate = cashier->delegate.lock();
    ASSERT_TRUE(delegate);
    // Closing the cashier with empty params ends the authorization as a cancellation: empty memo,
    // status "6001".
    delegate->webService_closeWithParams(*cashier, ns::Value());
    ASSERT_TRUE(awaitResults(paid_));
    EXPECT_EQ(paid_.results[0], payShape("", "6001"));
    facade().route()->setWebService(nullptr);
}

TEST_F(PayAuth, WithoutThePortalAGatewayFailureReachesTheCaller) {
    // Every gateway request gets HTTP 500; the caller's result is a dictionary holding only an
    // "error" entry with an error object.
    gateway_.server().setFaults(testkit::Faults::answering(500));
    facade().authWithInfo(ZorPayAuthInfo::initWithAppID("A", "P", "R"), paid_.block());
    ASSERT_TRUE(awaitResults(paid_));
    const ns::Value& result = paid_.results[0];
    EXPECT_TRUE(result["error"].objectAs<ns::ErrorObject>()) << result.description();
    EXPECT_EQ(result.dictionary().size(), 1u) << result.description();
}

TEST_F(PayAuth, AGatewayErrorEndsThePortalFallbackWithIt) {
    auto cashier = std::make_shared<CashierSeam>();
    facade().route()->setWebService(cashier);
    gateway_.setForm(testkit::PayGatewayServer::Form::Plain);
    gateway_.setResponder([](const testkit::GatewayRequest&) {
        return nlohmann::json{{"public_key", "bm90IGEga2V5"}};  // no key: the answer is refused
    });
    // The authorization ends with an "error" entry before any page reaches the cashier.
    facade().authWithInfo(ZorPayAuthInfo::initWithAppID("A", "P", "R"), paid_.block());
    ASSERT_TRUE(awaitResults(paid_));
    EXPECT_FALSE(paid_.results[0]["error"].isNil()) << paid_.results[0].description();
    EXPECT_TRUE(cashier->opened.empty());
    facade().route()->setWebService(nullptr);
}

}  // namespace
