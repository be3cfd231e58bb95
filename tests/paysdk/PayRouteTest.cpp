// The wallet route on its own: route types 1, 2 and 4 (and an unknown one), the store page when a
// native application is missing, how an H5 page would be opened, and the result of a closed cashier.
#include <gtest/gtest.h>

#include "paysdk/core/ZorPayAuthInfo.h"
#include "paysdk/core/ZorPayRoute.h"
#include "paysdk/core/ZorPayTracking.h"
#include "platform/storage/UserDefaults.h"
#include "platform/ui/Application.h"
#include "testkit/wallet/WalletApp.h"
#include "tests/channel/ValuePrinter.h"
#include "tests/paysdk/PayFacadeFixture.h"

namespace {

using testkit::WalletApp;

constexpr const char* kWalletStore = "https://apps.store.example/cn/app/zorare-wallet/id100000001?mt=8";
constexpr const char* kSafePayStore = "https://apps.store.example/cn/app/zorare-safepay/id100000002?mt=8";

class PayRoute : public ::testing::Test {
protected:
    // Clears the application's URL log, so opened() sees only what this test asked to open.
    void SetUp() override { ui::Application::sharedApplication().clearOpenURLRecords(); }

    // Dispatches and answers what the route delivered at once.
    std::vector<ns::Value> call(long type, const ns::Value& externInfo = {}) {
        std::vector<ns::Value> results;
        route_->callWithInfo("partner=\"2088\"&total_fee=\"0.01\"", "TolvekZorAreScheme1001", type,
                             externInfo, [&](const ns::Value& result) { results.push_back(result); });
        return results;
    }
    // Keeps only records marked as actually opened. Attempts the application refused are dropped.
    static std::vector<std::string> opened() {
        std::vector<std::string> urls;
        for (const auto& record : ui::Application::sharedApplication().openURLRecords())
            if (record.opened) urls.push_back(record.url);
        return urls;
    }

    // Each test gets its own route, so no hand-off or web-service setting carries between tests.
    std::shared_ptr<ZorPayRoute> route_ = ZorPayRoute::create();
};

TEST_F(PayRoute, NativeRoutesHandTheOrderToTheirApplication) {
    const struct {
        long type;
        std::vector<std::string> installed;
        std::string scheme;
    } cases[] = {
        {ZorPayRoute::RouteTypeWallet, WalletApp::walletSchemes(), "zorminipayauth"},
        {ZorPayRoute::RouteTypeSafePay, WalletApp::safePaySchemes(), "safepay"},
    };
    for (const auto& c : cases) {
        // The fake application with these schemes exists only for this iteration. The next case
        // starts with only its own application installed.
        WalletApp app(c.installed);
        app.setAnswer(WalletApp::silent());
        // A successful hand-off answers nothing synchronously; the caller's closure waits for the
        // application's return.
        EXPECT_TRUE(call(c.type).empty()) << c.scheme;
        ASSERT_EQ(app.handOffs().size(), 1u) << c.scheme;
        EXPECT_EQ(app.handOffs()[0].scheme, c.scheme);
        EXPECT_TRUE(app.refusals().empty());
        // The route sends the caller's order as it is, without the business context.
        EXPECT_EQ(app.handOffs()[0].dataString, "partner=\"2088\"&total_fee=\"0.01\"");
        EXPECT_EQ(app.handOffs()[0].fromAppUrlScheme, "TolvekZorAreScheme1001");
    }
}

// No fake application is created here, so neither native scheme can be opened.
TEST_F(PayRoute, AMissingApplicationOpensItsStorePage) {
    const struct {
        long type;
        std::string page;
    } cases[] = {
        {ZorPayRoute::RouteTypeWallet, kWalletStore},
        {ZorPayRoute::RouteTypeSafePay, kSafePayStore},
    };
    for (const auto& c : cases) {
        // SetUp cleared the log only once, so each case clears it again before comparing the
        // opened pages.
        ui::Application::sharedApplication().clearOpenURLRecords();
        EXPECT_EQ(call(c.type), std::vector<ns::Value>{ns::Value::dictionary(
                                    {{"memo", "未装钱包客户端"}, {"result", "4000"}, {"status", ""}})});
        EXPECT_EQ(opened(), std::vector<std::string>{c.page});
    }
}

TEST_F(PayRoute, AnUnknownRouteTypeFailsWithoutOpeningAnything) {
    // Types 0, 3 and 5 are none of the route constants. Each one answers 4000 at once and opens no
    // URL.
    for (long type : {0L, 3L, 5L}) {
        EXPECT_EQ(call(type), std::vector<ns::Value>{ns::Value::dictionary(
                                  {{"memo", "未知支付错误"}, {"result", "4000"}, {"status", ""}})})
            << type;
    }
    EXPECT_TRUE(ui::Application::sharedApplication().openURLRecords().empty());
}

TEST_F(PayRoute, AnH5RouteWithoutACashierIsRefusedAndTracked) {
    // Replaces the shared tracker, so the route's warning is recorded here. The tracker is reset
    // at the end, because EXPECT failures do not stop the test.
    auto tracker = std::make_shared<paytest::TrackRecorder>();
    ZorPayTracking::setShared(tracker);
    const ns::Value externInfo =
        ns::Value::dictionary({{"url", "https://cashier.zorare.example/h5/pay?id=7"}, {"params", ""}});
    EXPECT_EQ(call(ZorPayRoute::RouteTypeH5, externInfo),
              std::vector<ns::Value>{paytest::payShape("网页收银台不可用", "4000")});
    EXPECT_EQ(tracker->warnings, std::vector<std::string>{"calledH5pay"});
    EXPECT_TRUE(ui::Application::sharedApplication().openURLRecords().empty());
    ZorPayTracking::setShared(nullptr);
}

// With dictionary params, the title comes from the params, and method and hosts come from
// "ap_h5_options" when it is present. A text params value becomes paramsStr. Any other value fills
// only the URL. h5mode is false only for payment type "hk".
TEST_F(PayRoute, TheCashierIsOpenedWithTheGatewaysParameters) {
    const ns::Value options = ns::Value::dictionary(
        {{"method", "POST"}, {"hosts", ns::Value::array({"cashier.zorare.example", "zorare.example"})}});
    const struct {
        ns::Value params;
        std::string paymentType;
        std::optional<std::string> method, title, paramsStr;
        ns::Value hosts;
        bool h5mode;
    } cases[] = {
        {ns::Value::dictionary({{"title", "收银台"}, {"ap_h5_options", options}}), "", "POST", "收银台",
         std::nullopt, options["hosts"], true},
        {ns::Value::dictionary({{"title", "收银台"}}), "hk", std::nullopt, "收银台", std::nullopt,
         ns::Value(), false},
        {ns::Value("biz_no=7&x=1"), "", std::nullopt, std::nullopt, "biz_no=7&x=1", ns::Value(), true},
        {ns::Value(12), "", std::nullopt, std::nullopt, std::nullopt, ns::Value(), true},
    };
    for (const auto& c : cases) {
        // The payment type is read from defaults when the request is built. Each case writes it,
        // so no value leaks from the case before.
        ns::UserDefaults::standardUserDefaults().setObject(c.paymentType, "zor_paymenttype");
        const auto request = ZorPayRoute::cashierRequest("https://cashier.zorare.example/h5", c.params);
        EXPECT_EQ(request.url, "https://cashier.zorare.example/h5");
        EXPECT_EQ(request.method, c.method) << c.params.description();
        EXPECT_EQ(request.title, c.title) << c.params.description();
        EXPECT_EQ(request.paramsStr, c.paramsStr) << c.params.description();
        EXPECT_EQ(request.whiteHostList, c.hosts) << c.params.description();
        EXPECT_EQ(request.h5mode, c.h5mode) << c.params.description();
    }
}

// The status comes from end_code in params, else resultStatus in params, else stored zor_endcode,
// else "6001". In case four, params 6002 beats the stored 4000. The result is percent-decoded
// unless decoding fails ("100%", or "%FF", which is not UTF-8). Numbers become text. A railway
// order also lifts return_url out of the decoded result.
TEST_F(PayRoute, AClosedCashierGivesItsResult) {
    auto& defaults = ns::UserDefaults::standardUserDefaults();
    const struct {
        ns::Value params;
        std::string endCode;
        bool railway;
        ns::Value expected;
    } cases[] = {
        {ns::Value(), "", false,
         ns::Value::dictionary({{"result", ""}, {"memo", ""}, {"resultStatus", "6001"}})},
        {ns::Value(), "4000", false,
         ns::Value::dictionary({{"result", ""}, {"memo", ""}, {"resultStatus", "4000"}})},
        {ns::Value::dictionary({{"end_code", "9000"}, {"resultStatus", "6001"}, {"memo", "ok"}}), "", false,
         ns::Value::dictionary({{"result", ""}, {"memo", "ok"}, {"resultStatus", "9000"}})},
        {ns::Value::dictionary({{"resultStatus", "6002"}, {"result", "a%3D1%26b%3D2"}}), "4000", false,
         ns::Value::dictionary({{"result", "a=1&b=2"}, {"memo", ""}, {"resultStatus", "6002"}})},
        // A result that does not decode is kept as it came.
        {ns::Value::dictionary({{"result", "100%"}, {"resultStatus", "9000"}}), "", false,
         ns::Value::dictionary({{"result", "100%"}, {"memo", ""}, {"resultStatus", "9000"}})},
        // Only a railway order's result gives its return page.
        {ns::Value::dictionary({{"result", "return_url=https%3A%2F%2Fshop.example%2Fr"}}), "", false,
         ns::Value::dictionary(
             {{"result", "return_url=https://shop.example/r"}, {"memo", ""}, {"resultStatus", "6001"}})},
        {ns::Value::dictionary({{"result", "x=1&return_url=https%3A%2F%2Fshop.example%2Fr&y=2"}}), "6004",
         true,
         ns::Value::dictionary({{"result", "x=1&return_url=https://shop.example/r&y=2"},
                                {"return_url", "https://shop.example/r"},
                                {"memo", ""},
                                {"resultStatus", "6004"}})},
        // Numbers count as their text; escapes that are no UTF-8 leave the result as it came.
        {ns::Value::dictionary({{"resultStatus", 4000}, {"memo", 5}, {"result", "a%FF%3D"}}), "", false,
         ns::Value::dictionary({{"result", "a%FF%3D"}, {"memo", "5"}, {"resultStatus", "4000"}})},
    };
    for (const auto& c : cases) {
        // Both defaults are written on every case, so the railway flag and the end code of one
        // case never reach the next.
        defaults.setObject(c.endCode, "zor_endcode");
        defaults.setBool(c.railway, "zor_israilway");
        EXPECT_EQ(ZorPayRoute::resultOfClosedCashier(c.params), c.expected) << c.params.description();
    }
}

// The cashier may report its close more than once; the payment has one result.
TEST_F(PayRoute, ACashierThatReportsTwoClosesGivesOneResult) {
    // A cashier that ignores every call. The test drives the close reports by hand instead.
    struct Cashier : ZorPayWebCashier {
        void setDelegate(std::weak_ptr<ZorPayWebCashierDelegate>) override {}
        void setWhiteHostList(const ns::Value&) override {}
        void setParamsStr(const std::string&) override {}
        void openWithUrl(const std::string&, const std::optional<std::string>&,
                         const std::optional<std::string>&, bool) override {}
    };
    auto cashier = std::make_shared<Cashier>();
    route_->setWebService(cashier);
    const auto results = std::make_shared<std::vector<ns::Value>>();
    route_->callWithInfo(
        "partner=\"2088\"", "TolvekZorAreScheme1001", ZorPayRoute::RouteTypeH5,
        ns::Value::dictionary({{"url", "https://cashier.zorare.example/h5"}, {"params", ""}}),
        [results](const ns::Value& result) { results->push_back(result); });
    route_->webService_closeWithParams(*cashier, ns::Value::dictionary({{"resultStatus", "9000"}}));
    // A second close report, with empty params, must not produce a second result.
    route_->webService_closeWithParams(*cashier, ns::Value());
    ASSERT_EQ(results->size(), 1u);
    EXPECT_EQ((*results)[0]["resultStatus"], ns::Value("9000"));
}

// What the route tells the cashier it opens: itself as the delegate, the page's white list only when
// the gateway gave options, and a text of parameters as the return prefix.
TEST_F(PayRoute, TheCashierHearsTheGatewaysListAndReturnPrefix) {
    auto cashier = std::make_shared<paytest::RecordingCashier>();
    route_->setWebService(cashier);
    // Setting the web service makes the route the cashier's delegate. The weak pointer locks to
    // the very same route.
    EXPECT_EQ(cashier->delegate.lock(), route_);

    const ns::Value hosts = ns::Value::array({"cashier.zorare.example"});
    const struct {
        ns::Value params;
        std::vector<ns::Value> lists;
        std::vector<std::string> prefixes;
    } cases[] = {
        {ns::Value::dictionary({{"ap_h5_options", ns::Value::dictionary({{"hosts", hosts}})}}), {hosts}, {}},
        {ns::Value("https://shop.example/return"), {}, {"https://shop.example/return"}},
    };
    for (const auto& c : cases) {
        // The recording cashier keeps its lists across calls, so they are emptied before each
        // case.
        cashier->lists.clear();
        cashier->prefixes.clear();
        cashier->pages.clear();
        call(ZorPayRoute::RouteTypeH5,
             ns::Value::dictionary({{"url", "https://cashier.zorare.example/h5"}, {"params", c.params}}));
        EXPECT_EQ(cashier->lists, c.lists) << c.params.description();
        EXPECT_EQ(cashier->prefixes, c.prefixes) << c.params.description();
        EXPECT_EQ(cashier->pages, std::vector<std::string>{"https://cashier.zorare.example/h5"});
    }
}

// An authorization by route type: the wallet's opens the authorization portal, the H5 one without a
// cashier answers 4000 at once, and any other type does nothing.
TEST_F(PayRoute, AnAuthorizationOpensThePortalOnlyForTheWallet) {
    const ZorPayAuthInfo info = ZorPayAuthInfo::initWithAppID("A", "P", "R");
    // The portal URL carries the info's three values: thirdpartyId A, redirectUri R and pid P.
    const std::string portal =
        "zorareauth://platformapi/startapp?appId=20000122&approveType=005&scope=kuaijie&"
        "prodcutId=WAP_FAST_LOGIN&thirdpartyId=A&redirectUri=R&pid=P";
    const struct {
        long type;
        std::vector<std::string> tried;
        std::vector<ns::Value> results;
    } cases[] = {
        {ZorPayRoute::RouteTypeWallet, {portal}, {}},
        {ZorPayRoute::RouteTypeSafePay, {}, {}},
        {ZorPayRoute::RouteTypeH5, {}, {paytest::payShape("网页收银台不可用", "4000")}},
    };
    for (const auto& c : cases) {
        // Tags every failure in this iteration with the route type.
        SCOPED_TRACE(c.type);
        ui::Application::sharedApplication().clearOpenURLRecords();
        std::vector<ns::Value> results;
        route_->authWithInfo(info, c.type,
                             ns::Value::dictionary({{"url", "https://mclient.zorare.example/auth?x=1"}}),
                             [&](const ns::Value& result) { results.push_back(result); });
        std::vector<std::string> tried;
        // Counts every attempted URL, opened or not. No wallet is installed, so the portal appears
        // only as an attempt.
        for (const auto& record : ui::Application::sharedApplication().openURLRecords())
            tried.push_back(record.url);
        EXPECT_EQ(tried, c.tried);
        EXPECT_EQ(results, c.results);
    }
}

TEST_F(PayRoute, AnAuthorizationGoesToTheWallet) {
    WalletApp app(WalletApp::walletSchemes());
    app.setAnswer(WalletApp::silent());
    // callAuth_v2 takes no arguments. It reads the order text and the caller's scheme from these
    // two route fields, which must be set first.
    route_->infoStr = "apiname=\"auth\"&app_id=\"2088\"";
    route_->schemeStr = "TolvekZorAreScheme1001";
    route_->callAuth_v2();
    ASSERT_EQ(app.handOffs().size(), 1u);
    EXPECT_EQ(app.handOffs()[0].scheme, "zorminipayauth");
    // The authorization text reaches the wallet unchanged, through the same "zorminipayauth"
    // scheme that payments of route type 1 use.
    EXPECT_EQ(app.handOffs()[0].dataString, "apiname=\"auth\"&app_id=\"2088\"");
}

}  // namespace
