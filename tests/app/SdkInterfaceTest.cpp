// The facade on the real web view, notification centre, aggregator and game server's stand-in:
// the start-up gate, logins, logouts, payments, role reports and the texts the page receives.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "aggregator/core/DARIRedudERIGameRoleInfo.h"
#include "aggregator/core/SDKCooperater.h"
#include "app/KxLog.h"
#include "app/SdkInterface.h"
#include "platform/foundation/Json.h"
#include "platform/network/URLSession.h"
#include "platform/runloop/Clock.h"
#include "testkit/MainLoop.h"
#include "testkit/OwnProcess.h"
#include "tests/app/ShellFixture.h"
#include "tests/app/ShellTestSupport.h"

namespace {

using shelltest::fault;
// The facade starts the aggregator once per process, as in the app: each test is a launch of its own.
class Shell : public shelltest::ShellFixture {
protected:
    void SetUp() override {
        if (kxtest::ranInOwnProcess()) {
            ranElsewhere_ = true;
            GTEST_SKIP() << "ran in a process of its own";
        }
        ShellFixture::SetUp();
    }
    void TearDown() override {
        if (!ranElsewhere_) ShellFixture::TearDown();
    }

private:
    bool ranElsewhere_ = false;
};
using Strings = std::vector<std::string>;

const std::string kLoginAnswer = R"({"result":1,"data":{"platform":"3","exparam":"kx","uid":"u100"}})";

TEST_F(Shell, StartUpGateStartsTheAggregatorOnceWithTheShippedKeys) {
    launch();
    ASSERT_TRUE(pageLoaded());
    EXPECT_EQ(web().URL()->absoluteString(), ShellConfig::gameStartURL());
    SdkInterface::canInitSdk();
    SdkInterface::canInitSdk();
    ns::RunLoop::runUntilIdle();
    // The aggregator's start-up call, made once ("QKLog:开始初始化" opens every call of it).
    EXPECT_EQ(logCount("QKLog:开始初始化"), 1u);
    const auto config = SDKCooperater::shareCooperater().platformCfg;
    ASSERT_TRUE(config);
    EXPECT_EQ(config->productKey, "41852967");
    EXPECT_EQ(config->productCode, "71835204967318250496183720459361");
    // The observers were added once: one login notification makes one login check.
    postInit(0);
    postLogin("u100", "tok-1");
    EXPECT_EQ(waitForTold(1), Strings{"onLoginSuccess:" + kLoginAnswer});
    EXPECT_EQ(game_.requestsTo("/fulllogin/").size(), 1u);
}

TEST_F(Shell, LaunchArgumentsWaitUntilTheNetworkIsReachable) {
    sc::FakeNetwork::down();
    launch();
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(logCount("QKLog:开始初始化"), 0u);
    sc::FakeNetwork::upOverWiFi();
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return logCount("QKLog:开始初始化") > 0; }, testkit::kWait));
    ASSERT_TRUE(pageLoaded());
    EXPECT_EQ(logCount("QKLog:开始初始化"), 1u);
}

TEST_F(Shell, GameConfigurationIsFetchedAndKeptWithoutTellingThePage) {
    game_.setConfigText(R"({"notice":"维护公告"})");
    launch();
    ASSERT_TRUE(
        ns::RunLoop::runUntil([] { return SdkInterface::configText().has_value(); }, testkit::kLongWait));
    EXPECT_EQ(SdkInterface::configText(), R"({"notice":"维护公告"})");
    const auto requests = game_.requestsTo("/login/");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].param("module"), "Notice");
    EXPECT_EQ(requests[0].param("func"), "minigameparameter");
    EXPECT_EQ(requests[0].param("gid"), "184");
    EXPECT_TRUE(requests[0].param("v"));
    ASSERT_TRUE(pageLoaded());
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(told().empty());
}

TEST_F(Shell, LoginAskedBeforeStartWaitsAndRunsOnceAfterASuccessfulStart) {
    launch();
    ASSERT_TRUE(pageLoaded());
    post("login");
    post("login");
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(logCount("QKLog:call login"), 0u);
    postInit(0);
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(logCount("QKLog:call login"), 1u);
    EXPECT_TRUE(told().empty());
}

TEST_F(Shell, LoginAskedBeforeAFailedStartIsAnsweredAndWaitsAgainAfterwards) {
    launch();
    ASSERT_TRUE(pageLoaded());
    post("login");
    ns::RunLoop::runUntilIdle();
    postInit(-21);
    EXPECT_EQ(waitForTold(1), Strings{"onLoginFailed:渠道初始化失败"});
    // No aggregator login happened; a later login waits for a later start-up result.
    post("login");
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(told().size(), 1u);
    postInit(0);
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(logCount("QKLog:call login"), 1u);
}

TEST_F(Shell, FirstLoginSucceedsSecondSwitchesAccount) {
    ASSERT_NO_FATAL_FAILURE(launchAndStart());
    post("login");
    postLogin("u100", "tok-1");
    waitForTold(1);
    postLogin("u200", "tok-2");
    const Strings page = waitForTold(2);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0], "onLoginSuccess:" + kLoginAnswer);
    EXPECT_EQ(page[1],
              R"(onSwitchAccountSuccess:{"result":1,"data":{"platform":"3","exparam":"kx","uid":"u200"}})");
    const auto checks = game_.requestsTo("/fulllogin/");
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].param("gid"), "184");
    EXPECT_EQ(checks[0].param("uid"), "u100");
    EXPECT_EQ(checks[0].param("token"), "tok-1");
    EXPECT_EQ(checks[0].param("channelid"), "3");
    EXPECT_TRUE(checks[0].param("v"));
    // The token never reaches the log in clear.
    EXPECT_EQ(logCount("tok-1"), 0u);
}

TEST_F(Shell, AnswerWithPlatformGoesToThePageUnchanged) {
    game_.setLoginAnswerWithPlatform(true);
    ASSERT_NO_FATAL_FAILURE(launchAndStart());
    postLogin("u100", "tok-1");
    const Strings page = waitForTold(1);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(
        ns::JSONSerialization::JSONObjectWithString(page[0].substr(page[0].find(':') + 1)),
        ns::Value::dictionary(
            {{"result", true},
             {"data", ns::Value::dictionary(
                          {{"channelid", "3"}, {"plat", "kx"}, {"uid", "u100"}, {"platform", "kx"}})}}));
}

TEST_F(Shell, RefusedFailedOrUnreadableLoginChecksReachThePageAsFailures) {
    ASSERT_NO_FATAL_FAILURE(launchAndStart());
    postLogin("u100", "not-issued");
    EXPECT_EQ(waitForLastTold(1), "onLoginFailed:checkLogin error: msg = login token invalid");
    game_.server().setFaults(fault("/fulllogin/", [](testkit::Faults& f) { f.dropConnection = true; }));
    postLogin("u100", "tok-1");
    EXPECT_EQ(waitForLastTold(2), "onLoginFailed:checkLogin error: msg = to dict error!");
    game_.server().setFaults(fault("/fulllogin/", [](testkit::Faults& f) { f.garbageBody = true; }));
    postLogin("u100", "tok-1");
    EXPECT_EQ(waitForLastTold(3), "onLoginFailed:checkLogin error: msg = (null)");
}

// An accepted login check whose answer names no user ends as a login failure that says what is missing.
TEST_F(Shell, AnAcceptedLoginCheckThatNamesNoUserIsAFailure) {
    using nlohmann::json;
    const struct {
        const char* what;
        std::function<void(json&)> spoil;
        const char* page;
    } cases[] = {
        {"empty data", [](json& a) { a["data"] = json::object(); },
         "onLoginFailed:checkLogin error: the answer's data has no uid"},
        {"no data", [](json& a) { a.erase("data"); },
         "onLoginFailed:checkLogin error: the answer has no data"},
        {"data not an object", [](json& a) { a["data"] = "u100"; },
         "onLoginFailed:checkLogin error: the answer has no data"},
        {"null uid", [](json& a) { a["data"]["uid"] = nullptr; },
         "onLoginFailed:checkLogin error: the answer's data has no uid"},
        {"empty uid", [](json& a) { a["data"]["uid"] = ""; },
         "onLoginFailed:checkLogin error: the answer's uid is empty"},
        {"numeric uid", [](json& a) { a["data"]["uid"] = 100; },
         "onLoginFailed:checkLogin error: the answer's uid is not a string"},
        {"platform answer without uid",
         [](json& a) {
             a["data"]["platform"] = "kx";
             a["data"].erase("uid");
         },
         "onLoginFailed:checkLogin error: the answer's data has no uid"},
    };
    ASSERT_NO_FATAL_FAILURE(launchAndStart());
    std::size_t told = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        game_.setAcceptedLoginSpoiler(c.spoil);
        postLogin("u100", "tok-1");
        EXPECT_EQ(waitForLastTold(++told), c.page);
    }
    // Not logged in after all of them: the next good login is a first login, not a switch.
    game_.setAcceptedLoginSpoiler(nullptr);
    postLogin("u100", "tok-1");
    EXPECT_EQ(waitForLastTold(++told), "onLoginSuccess:" + kLoginAnswer);
}

TEST_F(Shell, AnAggregatorLoginFailureReachesThePageAsAFailureAndALaterLoginRuns) {
    ASSERT_NO_FATAL_FAILURE(launchAndStart());
    postLogin("u100", "tok-1", -3);
    EXPECT_EQ(waitForTold(1), Strings{"onLoginFailed:login fail"});
    EXPECT_TRUE(game_.requestsTo("/fulllogin/").empty());

    postLogin("u100", "tok-1");
    EXPECT_EQ(waitForLastTold(2).substr(0, 15), "onLoginSuccess:");
}

TEST_F(Shell, LogoutWhileLoggedOutAnswersAtOnceAndAfterLoginGoesToTheAggregator) {
    ASSERT_NO_FATAL_FAILURE(launchAndStart());
    post("logout");
    EXPECT_EQ(waitForTold(1), Strings{"onLogout:"});
    EXPECT_EQ(adapter_->count("logout"), 0);

    postLogin("u100", "tok-1");
    waitForTold(2);
    post("logout");
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(adapter_->count("logout"), 1);
    EXPECT_EQ(told().size(), 2u);  // the answer comes with the aggregator's logout notification
    // A logout the aggregator reports as failed leaves the player logged in and the page untold.
    postNotification(kVoraQPLogoutNotification, {{"error", -1}, {"msg", "logout fail"}});
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(told().size(), 2u);
    postNotification(kVoraQPLogoutNotification, {{"error", 0}, {"msg", "logout"}});
    EXPECT_EQ(waitForLastTold(3), "onLogout:");
    // Logged out: the next login is a first login again.
    postLogin("u100", "tok-1");
    EXPECT_EQ(waitForLastTold(4), "onLoginSuccess:" + kLoginAnswer);
}

TEST_F(Shell, PayBeforeStartIsRefusedAndTheOverlayComesDownAgain) {
    launch();
    ASSERT_TRUE(pageLoaded());
    post("pay", payObject());
    EXPECT_EQ(waitForTold(1), Strings{"onPayFailed:pay sdk is not init!"});
    EXPECT_FALSE(keepoutShown());
    // No order was asked for: checked once every request the shell made has ended.
    auto open = std::make_shared<std::atomic<long>>(-1);
    ASSERT_TRUE(ns::RunLoop::runUntil(
        [open] {
            if (open->load() == 0) return true;
            ns::URLSession::sharedSession()->getAllTasksWithCompletionHandler(
                [open](const std::vector<std::shared_ptr<ns::URLSessionTask>>& tasks) {
                    open->store(static_cast<long>(tasks.size()));
                });
            return false;
        },
        testkit::kWait));
    EXPECT_TRUE(game_.requestsTo("/fullpay/").empty());
    EXPECT_EQ(told().size(), 1u);
}

// Before the player has logged in to the channel the aggregator cannot place an order: the pay ends
// there as a failed payment, and once the player has logged in the next pay goes ahead.
TEST_F(Shell, APayBeforeLoginFailsAndAPayAfterLoginGoesAhead) {
    adapter_->user.clear();
    ASSERT_NO_FATAL_FAILURE(launchAndStart());
    post("pay", payObject("1"));
    EXPECT_EQ(waitForTold(1), Strings{"onPayFailed:"});
    EXPECT_FALSE(keepoutShown());
    EXPECT_EQ(logCount("QKLog:下单失败，未登录"), 1u);

    postLogin("u100", "tok-1");
    waitForTold(2);
    post("pay", payObject("1"));
    // Without an aggregator server the order is not created, and the aggregator ends the payment.
    EXPECT_EQ(waitForLastTold(3), "onPayFailed:");
    EXPECT_EQ(game_.requestsTo("/fullpay/").size(), 2u);
    EXPECT_EQ(logCount("QKLog:开始充值"), 2u);
    EXPECT_EQ(logCount("QKLog:下单失败，未登录"), 1u);
}

// The page's script posts bodies of the wrong type: a pay "object" that is a text carries no keys, so
// the game server refuses the order and the page hears the payment failed; a number as a role
// report changes nothing.
TEST_F(Shell, BodiesOfTheWrongTypeAreReadAsEmpty) {
    ASSERT_NO_FATAL_FAILURE(launchAndStart());
    post("reportRoleData", ns::Value(42));
    post("pay", ns::Value("not an object"));
    EXPECT_EQ(waitForTold(1), Strings{"onPayFailed:sdkPay fail: msg = not logged in"});
    const auto orders = game_.requestsTo("/fullpay/");
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].param("uid"), "");
    EXPECT_EQ(orders[0].param("rechargeid"), "");
    EXPECT_FALSE(keepoutShown());
}

TEST_F(Shell, PayAsksTheGameServerForTheOrderAndEndsWithOneAnswer) {
    ASSERT_NO_FATAL_FAILURE(launchAndStart());
    postLogin("u100", "tok-1");
    waitForTold(1);
    // The game server keeps the first order's answer until the second "pay" has arrived, which is
    // only logged while the first runs.
    KxLog::setLog(true);
    game_.server().setFaults(testkit::Faults::holding("/fullpay/"));
    const std::string pay = "kx.post('pay', " + literal(payObject("4")) + ")";
    EXPECT_EQ(page("[" + pay + ", " + pay + "]"), ns::Value::array({true, true}));
    ASSERT_TRUE(
        ns::RunLoop::runUntil([&] { return logCount("SdkInterface: paying...") == 1; }, testkit::kWait));
    KxLog::setLog(false);
    game_.server().clearFaults();
    game_.server().releaseHeld();
    // Without an aggregator server the order is not created, and the aggregator ends the payment.
    const Strings page = waitForTold(2);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[1], "onPayFailed:");
    EXPECT_FALSE(keepoutShown());
    const auto orders = game_.requestsTo("/fullpay/");
    ASSERT_EQ(orders.size(), 1u);
    const testkit::RecordedRequest& order = orders[0];
    EXPECT_EQ(order.param("gid"), "184");
    EXPECT_EQ(order.param("uid"), "u100");
    EXPECT_EQ(order.param("roleid"), "7001");
    EXPECT_EQ(order.param("roleName"), "勇者 & co");
    EXPECT_EQ(order.param("serverid"), "s1");
    EXPECT_EQ(order.param("serverName"), "一区");
    EXPECT_EQ(order.param("platform"), "kx");
    EXPECT_EQ(order.param("rechargeid"), "4");
    EXPECT_EQ(order.param("args"), "a=1");
    EXPECT_TRUE(order.param("v"));
    EXPECT_NE(order.target.find("roleName=%E5%8B%87%E8%80%85%20%26%20co"), std::string::npos) << order.target;
    // The aggregator got the order as the game server wrote it.
    EXPECT_EQ(logCount("QKLog:开始充值"), 1u);
    // Paying is over: the next "pay" asks again.
    post("pay", payObject("1"));
    waitForTold(3);
    EXPECT_EQ(game_.requestsTo("/fullpay/").size(), 2u);
}

// An order the game server accepted but that no order can be made from is refused where it is
// read: the page hears the payment failed, with what was missing and the request, and the aggregator
// is never asked. Without a count (or with 0) the aggregator orders one item.
TEST_F(Shell, AnAcceptedOrderIsRefusedOnlyWhenNoOrderCanBeMadeFromIt) {
    using nlohmann::json;
    const std::string request = " (GET " + ShellConfig::gameServerBase() + "/fullpay/)";
    const std::string lacks = "onPayFailed:sdkPay fail: the answer's data lacks ";
    const struct {
        const char* what;
        std::function<void(json&)> spoil;
        std::string page;  // empty: the order reaches the aggregator
    } cases[] = {
        {"empty data",
         [](json& a) {
             a = {{"result", true}, {"msg", ""}, {"data", json::object()}};
         },
         lacks + "order_id, goods_id, an amount above 0" + request},
        {"no data", [](json& a) { a.erase("data"); },
         "onPayFailed:sdkPay fail: the answer has no data" + request},
        {"empty order id", [](json& a) { a["data"]["order_id"] = ""; }, lacks + "order_id" + request},
        {"null goods id", [](json& a) { a["data"]["goods_id"] = nullptr; }, lacks + "goods_id" + request},
        {"zero amount", [](json& a) { a["data"]["amount"] = "0.00"; }, lacks + "an amount above 0" + request},
        {"negative amount", [](json& a) { a["data"]["amount"] = -6; }, lacks + "an amount above 0" + request},
        {"negative count", [](json& a) { a["data"]["count"] = -1; },
         lacks + "a count of 0 or more" + request},
        {"negative count text", [](json& a) { a["data"]["count"] = "-2"; },
         lacks + "a count of 0 or more" + request},
        {"count text no number", [](json& a) { a["data"]["count"] = "two"; },
         lacks + "a count of 0 or more" + request},
        {"count text half a number", [](json& a) { a["data"]["count"] = "2x"; },
         lacks + "a count of 0 or more" + request},
        {"count a flag", [](json& a) { a["data"]["count"] = true; },
         lacks + "a count of 0 or more" + request},
        {"count a list", [](json& a) { a["data"]["count"] = json::array({1}); },
         lacks + "a count of 0 or more" + request},
        // What the aggregator makes a one-item order of.
        {"no count", [](json& a) { a["data"].erase("count"); }, ""},
        {"null count", [](json& a) { a["data"]["count"] = nullptr; }, ""},
        {"empty count text", [](json& a) { a["data"]["count"] = ""; }, ""},
        {"zero count", [](json& a) { a["data"]["count"] = 0; }, ""},
        {"count text", [](json& a) { a["data"]["count"] = "2"; }, ""},
        // Numbers where the game server usually writes texts still name an order.
        {"numeric ids and amount",
         [](json& a) {
             a["data"]["order_id"] = 1840001;
             a["data"]["amount"] = 6;
         },
         ""},
    };
    ASSERT_NO_FATAL_FAILURE(launchAndStart());
    postLogin("u100", "tok-1");
    waitForTold(1);
    std::size_t told = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t ordered = logCount("QKLog:开始充值");
        game_.setAcceptedOrderSpoiler(c.spoil);
        post("pay", payObject("1"));
        const std::string heard = waitForLastTold(++told);
        if (c.page.empty()) {
            EXPECT_EQ(logCount("QKLog:开始充值"), ordered + 1) << heard;
        } else {
            EXPECT_EQ(heard, c.page);
            EXPECT_EQ(logCount("QKLog:开始充值"), ordered);
        }
        EXPECT_FALSE(keepoutShown());
    }
    EXPECT_EQ(game_.requestsTo("/fullpay/").size(), std::size(cases));
}

TEST_F(Shell, MissingPayKeysAreSentEmpty) {
    ASSERT_NO_FATAL_FAILURE(launchAndStart());
    post("pay", ns::Value::dictionary({{"uid", "u100"}, {"rechargeid", "1"}}));
    waitForTold(1);
    const auto orders = game_.requestsTo("/fullpay/");
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].param("roleName"), "");
    EXPECT_EQ(orders[0].param("args"), "");
    EXPECT_EQ(orders[0].target.find("(null)"), std::string::npos);
}

TEST_F(Shell, RefusedOrUnreachableOrdersReachThePageAsFailures) {
    ASSERT_NO_FATAL_FAILURE(launchAndStart());
    post("pay", payObject("99"));
    EXPECT_EQ(waitForLastTold(1), "onPayFailed:sdkPay fail: msg = unknown rechargeid");
    EXPECT_FALSE(keepoutShown());
    game_.server().setFaults(fault("/fullpay/", [](testkit::Faults& f) { f.dropConnection = true; }));
    post("pay", payObject("1"));
    EXPECT_EQ(waitForLastTold(2), "onPayFailed:sdkPay fail: msg = to string error!");
}

TEST_F(Shell, RechargeNotificationsEndThePayment) {
    ASSERT_NO_FATAL_FAILURE(launchAndStart());
    const std::pair<int, std::string> cases[] = {
        {0, "onPaySuccess:"}, {-400, "onPayFailed:"}, {-401, "onPayFailed:"}, {1, "onPayFailed:"}};
    std::size_t n = 0;
    for (const auto& [error, answer] : cases) {
        postNotification(kVoraQPNotiRecharge, {{"error", error}, {"msg", "x"}});
        EXPECT_EQ(waitForLastTold(++n), answer) << error;
    }
}

TEST_F(Shell, OverlayHidesByItselfAfterTenSecondsOfTheClock) {
    ns::Clock::useManualClock();
    game_.server().setFaults(fault("/fullpay/", [](testkit::Faults& f) { f.delaySeconds = 60; }));
    ASSERT_NO_FATAL_FAILURE(launchAndStart());
    post("pay", payObject());
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(keepoutShown());
    EXPECT_TRUE(host()->indicator->isAnimating());
    ns::Clock::advance(9.9);
    EXPECT_TRUE(keepoutShown());
    ns::Clock::advance(0.1);
    ns::RunLoop::runUntilIdle();
    EXPECT_FALSE(keepoutShown());
    EXPECT_FALSE(host()->indicator->isAnimating());
    EXPECT_FALSE(host()->jsInterface->timer);
    ns::Clock::useRealClock();
}

TEST_F(Shell, RoleReportsFollowTheDataTypeOnlyWhenLoggedIn) {
    ASSERT_NO_FATAL_FAILURE(launchAndStart());
    ns::Value role = payObject();
    role.mutableDictionary().set("datatype", 2);
    post("reportRoleData", role);
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(adapter_->count("role create"), 0);  // not logged in yet

    postLogin("u100", "tok-1");
    waitForTold(1);
    const std::pair<int, const char*> cases[] = {{2, "role create"}, {4, "role update"}, {3, nullptr}};
    for (const auto& [type, call] : cases) {
        const std::vector<std::string> before = adapter_->calls();
        role.mutableDictionary().set("datatype", type);
        post("reportRoleData", role);
        ns::RunLoop::runUntilIdle();
        const std::vector<std::string> after = adapter_->calls();
        if (call) {
            ASSERT_EQ(after.size(), before.size() + 1) << type;
            EXPECT_EQ(after.back(), call);
        } else {
            EXPECT_EQ(after.size(), before.size()) << type;
        }
    }
    ASSERT_TRUE(adapter_->lastRole());
    EXPECT_EQ(adapter_->lastRole()->gameRoleID, ns::Value("7001"));
    EXPECT_EQ(adapter_->lastRole()->gameRoleName, ns::Value("勇者 & co"));
}

TEST(SdkInterfaceRoles, PageKeysFillTheRoleAndCreationTimeFallsBackToRoleData) {
    ns::Value object =
        ns::Value::dictionary({{"serverid", 3},
                               {"servername", "S3"},
                               {"vip", 5},
                               {"power", 1200},
                               {"level", 30},
                               {"money", 88},
                               {"roleid", "r9"},
                               {"rolename", "hero"},
                               {"partyname", "guild"},
                               {"createtime", 0},
                               {"roledata", ns::Value::dictionary({{"createtime", 1700000123}})}});
    std::shared_ptr<DARIRedudERIGameRoleInfo> role = SdkInterface::getSdkRoleInfo(object);
    EXPECT_EQ(role->serverId(), ns::Value("3"));
    EXPECT_EQ(role->serverName(), ns::Value("S3"));
    EXPECT_EQ(role->vipLevel().stringValue(), "5");
    EXPECT_EQ(role->fightPower().stringValue(), "1200");
    EXPECT_EQ(role->gameUserLevel().stringValue(), "30");
    EXPECT_EQ(role->gameUserBalance().stringValue(), "88");
    EXPECT_EQ(role->gameRoleID(), ns::Value("r9"));
    EXPECT_EQ(role->gameRoleName(), ns::Value("hero"));
    EXPECT_EQ(role->partyName(), ns::Value("guild"));
    EXPECT_EQ(role->creatTime().stringValue(), "1700000123");

    object.mutableDictionary().set("createtime", "1600000000");
    EXPECT_EQ(SdkInterface::getSdkRoleInfo(object)->creatTime().stringValue(), "1600000000");
}

}  // namespace
