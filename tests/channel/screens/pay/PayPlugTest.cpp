// The wallet pay plug: the hand-off through the payment provider's SDK and the result mapping, with
// the wallet application's stand-in answering through the game's return URL.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "channel/core/QVmsSDK.h"
#include "channel/core/ShareVale.h"
#include "channel/screens/pay/QVPayPlug.h"
#include "channel/screens/pay/QVZorPayService.h"
#include "channel/screens/pay/WalletPayService.h"
#include "paysdk/core/ZovodiZAD.h"
#include "paysdk/track/MQPTrackManager.h"
#include "paysdk/track/MQPTrackUtil.h"
#include "platform/foundation/Log.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/storage/FileManager.h"
#include "platform/ui/Application.h"
#include "testkit/MainLoop.h"
#include "testkit/paygateway/PayGatewayServer.h"
#include "testkit/wallet/WalletApp.h"
#include "tests/channel/screens/pay/EndPayment.h"

namespace {

using testkit::WalletApp;

// payWay starts at 99, not 0, so a completion that reports the wallet's way 0 shows up as a
// change.
struct Heard {
    int calls = 0;
    unsigned long payWay = 99;
    std::string status;
    std::optional<ns::Error> error;
};

// Sends the wallet's return URLs to the channel entry, as the game's application delegate does.
class ForwardingDelegate : public ui::ApplicationDelegate {
public:
    // Every URL is passed to the channel entry and reported as handled, whatever the entry made of
    // it.
    std::optional<bool> application_openURL_options(ui::Application& app, const ns::URL& url,
                                                    const ns::Dictionary& options) override {
        QVmsSDK::application_openURL_options(app, url, options);
        return true;
    }
};

class PayPlugTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With a manual clock the tests step past the provider's 2 s guard between orders with
        // Clock::advance instead of waiting.
        ns::Clock::useManualClock();
        // The game ID 265 becomes the tail of the return scheme that the wallet hands back and
        // that returnWith uses.
        ShareVale::sharedInstance()->setGameID(std::string("265"));
        WalletPayService::setDefaultService(std::make_shared<QVZorPayService>());
        ui::Application::sharedApplication().delegate = std::make_shared<ForwardingDelegate>();
        // Pay way 0 is the wallet; the sign string is the order that gets handed off.
        plug().payWay = 0;
        ZorareInfo info;
        info.signStr = "app_id=2021000&out_trade_no=O1&sign=ab";
        plug().zorareInfo = info;
    }
    void TearDown() override {
        // A running payment is ended first, while its service and delegate still exist, so nothing
        // carries over into the next test.
        endRunningPayment();
        WalletPayService::setDefaultService(nullptr);
        ui::Application::sharedApplication().delegate = nullptr;
        testkit::endManualClock();
    }
    // The plug is a process-wide singleton; its fields survive from test to test, hence the resets
    // in SetUp.
    static QVPayPlug& plug() { return QVPayPlug::sharedInstance(); }

    void startPayment() {
        plug().doPay(
            [this](unsigned long way, const std::string& status, const std::optional<ns::Error>& error) {
                ++heard.calls;
                heard.payWay = way;
                heard.status = status;
                heard.error = error;
            });
    }
    static void returnWith(const std::string& query) {
        // Builds a safepay return on the game's scheme and delivers it as though it came from the
        // wallet's bundle.
        auto url = ns::URL::URLWithString("TolvekZorAreScheme265://safepay?" + query);
        ASSERT_TRUE(url);
        ui::Application::sharedApplication().openURLFromApplication(*url, "com.zorare.wallet");
    }

    Heard heard;
};

TEST_F(PayPlugTest, MapsTheWalletsResultStatusToTheCompletion) {
    struct Case {
        const char* status;  // nullptr: no "resultStatus" at all
        const char* memo;
        const char* text;
        std::optional<std::string> domain;
        long code;
    };
    // 9000 settles as paid with no error; 6001 as cancelled with its own domain; 4000, 8000 and a
    // missing status as failed, a missing status with code 0; every error carries the memo under
    // kErrorInfoKey.
    const Case cases[] = {
        {"9000", "支付成功", QVPayPlug::kPaidText, std::nullopt, 0},
        {"6001", "用户中途取消", QVPayPlug::kCancelledText, std::string("支付失败,用户取消支付"), 6001},
        {"4000", "系统繁忙", QVPayPlug::kFailedText, std::string("支付失败"), 4000},
        {"8000", "正在处理中", QVPayPlug::kFailedText, std::string("支付失败"), 8000},
        {nullptr, "", QVPayPlug::kFailedText, std::string("支付失败"), 0},
    };
    WalletApp wallet;
    wallet.setAnswer(WalletApp::silent());
    int order = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status ? c.status : "(none)");
        ns::Clock::advance(2.1);  // past the provider's 2 s guard between orders
        heard = {};
        ZorareInfo info;
        info.signStr = "out_trade_no=T" + std::to_string(++order);  // a new order each time
        plug().zorareInfo = info;
        startPayment();
        EXPECT_EQ(heard.calls, 0) << "the provider refused the order";
        ns::Dictionary result{{"memo", c.memo}};
        if (c.status) result.set("resultStatus", c.status);
        // Writing the result dictionary into the plug settles the running payment at once, and the
        // dictionary is kept as given.
        plug().setZorareResultDic(result);
        ASSERT_EQ(heard.calls, 1);
        EXPECT_EQ(heard.payWay, 0u);
        EXPECT_EQ(heard.status, c.text);
        EXPECT_EQ(plug().zorareResultDic(), result);
        ASSERT_EQ(heard.error.has_value(), c.domain.has_value());
        if (heard.error) {
            EXPECT_EQ(heard.error->domain, *c.domain);
            EXPECT_EQ(heard.error->code, c.code);
            EXPECT_EQ(heard.error->userInfo[QVPayPlug::kErrorInfoKey], ns::Value(c.memo));
        }
    }
}

TEST_F(PayPlugTest, WalletAnswerThroughTheReturnURLSettlesThePaymentOnce) {
    WalletApp wallet;
    wallet.setAnswer(WalletApp::cancelled());
    // The log is captured to check both the ignored second return and that the provider's message
    // stays out of it.
    ns::LogCapture log(true);
    startPayment();
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return heard.calls > 0; }, testkit::kLongWait));
    ASSERT_EQ(wallet.handOffs().size(), 1u);
    EXPECT_TRUE(wallet.refusals().empty());
    // The hand-off starts with the signed order followed by "&" and further parameters added on
    // the way.
    EXPECT_TRUE(wallet.handOffs()[0].dataString.starts_with("app_id=2021000&out_trade_no=O1&sign=ab&"))
        << wallet.handOffs()[0].dataString;
    // The wallet is told to answer on the game's scheme ending in 265.
    EXPECT_EQ(wallet.handOffs()[0].fromAppUrlScheme, "TolvekZorAreScheme265");
    EXPECT_EQ(heard.status, QVPayPlug::kCancelledText);
    ASSERT_TRUE(heard.error);
    EXPECT_EQ(heard.error->code, 6001);
    EXPECT_EQ(heard.error->userInfo[QVPayPlug::kErrorInfoKey], ns::Value("用户中途取消"));

    // The same answer again (a late or repeated return) reaches nobody and says so in the log.
    ASSERT_FALSE(wallet.returnURLs().empty());
    // The last return URL the wallet sent is replayed after the payment has already settled.
    auto again = ns::URL::URLWithString(wallet.returnURLs().back());
    ui::Application::sharedApplication().openURLFromApplication(*again, "com.zorare.wallet");
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(heard.calls, 1);
    EXPECT_TRUE(log.contains("while no payment is running; ignored"));
    // The log carries the result code only, never the provider's message.
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("用户中途取消"), std::string::npos) << line;
}

TEST_F(PayPlugTest, SafepayBeforeAnyPaymentChangesNothing) {
    ns::LogCapture log(true);
    // The provider ignores a result it did not start; a result forced into the plug finds no
    // completion either.
    returnWith("%7B%22memo%22%3A%7B%22resultStatus%22%3A%229000%22%7D%7D");
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(log.contains("while no payment is running; ignored"));
    EXPECT_EQ(heard.calls, 0);
    // Writing a result directly into the plug with no payment running calls nothing either.
    plug().setZorareResultDic(ns::Dictionary{{"resultStatus", "9000"}});
    EXPECT_EQ(heard.calls, 0);
}

TEST_F(PayPlugTest, ReturnURLOfAnotherSchemeOrHostIsNotHandedToTheProvider) {
    WalletApp wallet;
    wallet.setAnswer(WalletApp::silent());
    startPayment();
    ns::LogCapture log(true);
    // Scheme 266 does not match game ID 265, and host "other" is not safepay, so neither return
    // reaches the provider.
    for (const char* url : {"TolvekZorAreScheme266://safepay?a=1", "TolvekZorAreScheme265://other?a=1"}) {
        ui::Application::sharedApplication().openURLFromApplication(*ns::URL::URLWithString(url), "x");
    }
    ns::RunLoop::runUntilIdle();
    EXPECT_FALSE(log.contains("ZovodiZAD:")) << "the provider heard of it";
    EXPECT_EQ(heard.calls, 0);
    // The payment stays open, waiting for a return that matches.
    EXPECT_TRUE(plug().isPaying());
}

TEST_F(PayPlugTest, AnOrderTheProviderRefusesAtOnceEndsThePayment) {
    struct Case {
        const char* name;
        std::string signStr;
        std::string status;
    };
    WalletApp wallet;
    wallet.setAnswer(WalletApp::silent());
    startPayment();  // hands the order over once
    // An empty order fails at once with 4000; the order string already handed over fails at once
    // with 5000; each case settles immediately as failed.
    const Case cases[] = {{"missing order", "", "4000"},
                          {"order handed in again", "app_id=2021000&out_trade_no=O1&sign=ab", "5000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        heard = {};
        ZorareInfo info;
        info.signStr = c.signStr;
        plug().zorareInfo = info;
        startPayment();
        ASSERT_EQ(heard.calls, 1);
        EXPECT_EQ(heard.status, QVPayPlug::kFailedText);
        ASSERT_TRUE(heard.error);
        // The error code is the case's status read as a number.
        EXPECT_EQ(heard.error->code, std::stol(c.status));
    }
}

TEST_F(PayPlugTest, AMissingOrderAfterAFinishedPaymentFailsWithItsCode) {
    WalletApp wallet;
    wallet.setAnswer(WalletApp::paid());
    startPayment();
    // The first payment has to finish paid before the empty order is tried.
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return heard.calls > 0; }, testkit::kLongWait));
    ASSERT_EQ(heard.status, QVPayPlug::kPaidText);

    ns::Clock::advance(2.1);  // past the provider's 2 s guard
    heard = {};
    ZorareInfo info;
    info.signStr = "";
    plug().zorareInfo = info;
    startPayment();
    ASSERT_EQ(heard.calls, 1);
    EXPECT_EQ(heard.status, QVPayPlug::kFailedText);
    ASSERT_TRUE(heard.error);
    EXPECT_EQ(heard.error->code, 4000);
    // The failure carries the provider's message for the missing order under kErrorInfoKey.
    EXPECT_EQ(heard.error->userInfo[QVPayPlug::kErrorInfoKey], ns::Value("订单缺失"));
}

TEST_F(PayPlugTest, WithoutAProviderThePaymentFailsInsteadOfWaiting) {
    ns::LogCapture log(true);
    WalletPayService::setDefaultService(nullptr);
    // With no service the payment fails straight away and calls back instead of waiting for an
    // answer that cannot come.
    startPayment();
    ASSERT_EQ(heard.calls, 1);
    EXPECT_EQ(heard.status, QVPayPlug::kFailedText);
    EXPECT_FALSE(plug().isPaying());
}

TEST_F(PayPlugTest, APayWayOtherThanTheWalletStartsNothing) {
    WalletApp wallet;
    // Way 1 is not the wallet, so nothing is handed off, no order is executing and no completion
    // comes.
    plug().payWay = 1;
    startPayment();
    EXPECT_TRUE(wallet.handOffs().empty());
    EXPECT_FALSE(ZovodiZAD::defaultService().executingOrderStr());
    EXPECT_EQ(heard.calls, 0);
}

}  // namespace

TEST(PayProviderInstall, TheSDKsFacadeIsInstalledOnceAndAnInstalledServiceIsKept) {
    WalletPayService::setDefaultService(nullptr);
    // Installing a second time keeps the service already installed, so the pointer stays the same.
    QVZorPayService::installAsDefault();
    std::shared_ptr<WalletPayService> first = WalletPayService::defaultService();
    ASSERT_TRUE(std::dynamic_pointer_cast<QVZorPayService>(first));
    QVZorPayService::installAsDefault();
    EXPECT_EQ(WalletPayService::defaultService(), first);
    // Cleared so the next test does not find this service installed.
    WalletPayService::setDefaultService(nullptr);
}

TEST(PayProviderInstall, PaymentsAreTrackedAndARecordWithErrorsGoesUpToTheGatewaysLog) {
    testkit::PayGatewayServer gateway;
    // Gateway requests whose path matches mgw.htm are answered with status 500.
    gateway.server().setFaults(testkit::Faults::answering(500, "/mgw\\.htm"));
    WalletPayService::setDefaultService(nullptr);
    QVZorPayService::installAsDefault();
    // The payment's tracking and the track manager are the same shared object, so records written
    // during the payment go to the manager's uploads.
    ASSERT_EQ(ZorPayTracking::shared(), MQPTrackManager::shared());

    // No wallet is installed, so the payment goes to the gateway, which fails it.
    std::optional<ns::Dictionary> result;
    // A quoted order string with partner and out_trade_no T-31, answering on the game's scheme.
    WalletPayService::defaultService()->payOrder(
        "partner=\"2088101568358171\"&out_trade_no=\"T-31\"&subject=\"钻石\"&total_fee=\"0.01\"",
        "TolvekZorAreScheme265", [&](const ns::Dictionary& answer) { result = answer; });
    ASSERT_TRUE(testkit::spinUntil([&] { return result.has_value(); }, testkit::kSlowWait));
    // The gateway's 500 means the result is anything but the paid status 9000.
    EXPECT_NE((*result)["resultStatus"].stringValue(), "9000");

    auto logs = [&] {
        std::vector<testkit::GatewayRequest> found;
        for (const auto& request : gateway.decodedRequests())
            if (request.isLog()) found.push_back(request);
        return found;
    };
    auto files = [] {
        return ns::FileManager::defaultManager().contentsOfDirectoryAtPath(*MQPTrackUtil::trackCachePath());
    };
    // The record is written, sent, and its file deleted once the gateway took it.
    ASSERT_TRUE(testkit::spinUntil(
        [&] {
            // The wait ends only when a log request reached the gateway, the cache directory
            // exists and is empty, and no upload task is left.
            return !logs().empty() && files() && files()->empty() &&
                   MQPTrackManager::shared()->uploadTasks().empty();
        },
        testkit::kSlowWait));
    ASSERT_EQ(logs().size(), 1u);
    const std::string text = logs()[0].paramText;
    // The record starts with an empty first group and carries the order number and partner in the
    // second.
    EXPECT_TRUE(text.starts_with("[(-,")) << text;
    EXPECT_NE(text.find(",(-,T-31,-,2088101568358171,-,"), std::string::npos) << text;
    // The gateway's failure, as the transport reported it.
    EXPECT_NE(text.find(",(ne,net（http err（-1011））,Expected status code in （200-299）， got 500,-),"),
              std::string::npos)
        << text;
    // The gateway took every request it received, the log upload included.
    EXPECT_TRUE(gateway.refusals().empty());
    // The provider refuses any order for 2 s after this one (on the real clock here): the guard ends
    // with the test, not in the next test's first payment.
    ns::Clock::advance(2.1);
    // The service is cleared so later tests install their own.
    WalletPayService::setDefaultService(nullptr);
}
