// The aggregator's start-up and its bridge from the channel adapter to the game, with the build's
// channel adapter and server client against the stand-ins.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>

#include "aggregator/core/AggregatorConstants.h"
#include "aggregator/core/AggregatorLoad.h"
#include "aggregator/core/DARIRedudERI.h"
#include "aggregator/core/DARIRedudERIGameRoleInfo.h"
#include "aggregator/core/DARIRedudERIPayOrderInfo.h"
#include "channel/core/QVSdkInitUtil.h"
#include "channel/screens/login/QVLoginVC.h"
#include "channel/screens/pay/QVPayVC.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/reachability/NetworkReachability.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"
#include "testkit/OwnProcess.h"
#include "testkit/channel/ChannelServer.h"
#include "tests/aggregator_servers/StandIns.h"

namespace {

// What the game hears from the aggregator, by notification name.
class GameEars {
public:
    GameEars() {
        for (const char* name : {kVoraQPInitDidFinishedNotification, kVoraQPLoginNotification,
                                 kVoraQPLogoutNotification, kVoraQPNotiRecharge})
            ns::NotificationCenter::defaultCenter().addObserver(
                this, [this, name](const ns::Notification& n) { heard[name].push_back(n.userInfo); }, name);
    }
    ~GameEars() { ns::NotificationCenter::defaultCenter().removeObserver(this); }
    std::size_t count(const char* name) { return heard[name].size(); }
    const ns::Dictionary& last(const char* name) { return heard[name].back(); }

    std::map<std::string, std::vector<ns::Dictionary>> heard;
};

// The start-up runs once per process, as in the app. The host race's step runs on the manual clock,
// which the tests never move: a host that answers slowly on a loaded machine is never joined by the
// next one.
class KxAggregatorStartUp : public AggregatorStandIns {
protected:
    void SetUp() override {
        KX_TEST_IN_OWN_PROCESS();
        ns::Clock::useManualClock();
        AggregatorStandIns::SetUp();
        window->setRootViewController(std::make_shared<ui::ViewController>());
        window->makeKeyAndVisible();
        rules.setRules(product.code, "977", nlohmann::json{{"realname", {{"checkPayTime", "0"}}}});
        list.setServerList(product.code, "977", {"https://api2.rarar.example"});
        sc::FakeNetwork::down();
        loadAggregator();
    }
    void TearDown() override {
        sc::FakeNetwork::reset();
        AggregatorStandIns::TearDown();
        ns::Clock::useRealClock();
    }
    // Starts the aggregator with the bundle's channel configuration and waits for its result.
    void start() {
        facade.initWithConfig(nullptr, nullptr, ns::Value());
        sc::FakeNetwork::upOverWiFi();
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return ears.count(kVoraQPInitDidFinishedNotification) > 0; },
                                          testkit::kLongWait));
    }
    // A channel login of a user the channel knows, verified by the server.
    void channelLogin(const std::string& uid = "u1001", const std::string& sign = "sign-1") {
        api.addChannelUser(uid, sign);
        const std::size_t before = ears.count(kVoraQPLoginNotification);
        VORARararChannel::defaultChannel()->channelLoginSucceeded("1700000000", uid, sign, "1");
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return ears.count(kVoraQPLoginNotification) > before; },
                                          testkit::kLongWait));
    }
    static std::shared_ptr<DARIRedudERIGameRoleInfo> role() {
        auto role = std::make_shared<DARIRedudERIGameRoleInfo>();
        role->setServerId(ns::Value("1"));
        role->setServerName(ns::Value("一区"));
        role->setGameRoleName(ns::Value("剑客"));
        role->setGameRoleID(ns::Value("r-9"));
        role->setGameUserLevel(ns::Value("30"));
        return role;
    }

    GameEars ears;
    DARIRedudERI& facade = DARIRedudERI::defaultInstance();
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
};

TEST_F(KxAggregatorStartUp, RunsOnceInOrderWhenTheNetworkComesUp) {
    facade.initWithConfig(nullptr, nullptr, ns::Value());
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(list.server().requestCount(), 0u) << "nothing is requested while offline";
    EXPECT_TRUE(api.calls().empty());

    sc::FakeNetwork::upOverWiFi();
    ns::UserDefaults& defaults = ns::UserDefaults::standardUserDefaults();
    ASSERT_TRUE(ns::RunLoop::runUntil(
        [&] {
            return api.registrations().size() == 1 && api.calls().size() == 1 &&
                   !defaults.objectForKey("KEY_AntiIndulge_KEY").isNil() &&
                   ears.count(kVoraQPInitDidFinishedNotification) == 1;
        },
        20));
    EXPECT_EQ(ears.last(kVoraQPInitDidFinishedNotification)["error"].intValue(), 0);
    EXPECT_EQ(ears.last(kVoraQPInitDidFinishedNotification)["msg"].description(), "init finish");
    // The registration went to the host the server list put first, so the list came before it.
    EXPECT_EQ(list.server().requestCount(), 1u);
    ASSERT_EQ(api.calls().size(), 1u);
    EXPECT_EQ(api.calls()[0].host, 1u);
    EXPECT_TRUE(api.calls()[0].signValid);
    EXPECT_EQ(defaults.objectForKey("KEY_AntiIndulge_KEY")["realname"]["checkPayTime"].description(), "0");
    EXPECT_EQ(VORARararChannelCooperater::defaultCooperater().channelCfgDic["channel_type"].description(),
              "977");
    EXPECT_TRUE(SDKCooperater::shareCooperater().isInitSuccess);

    // Once per process: a second start and a network change do nothing more.
    facade.initWithConfig(nullptr, nullptr, ns::Value());
    sc::FakeNetwork::down();
    sc::FakeNetwork::upOverMobile();
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(list.server().requestCount(), 1u);
    EXPECT_EQ(api.registrations().size(), 1u);
    EXPECT_EQ(ears.count(kVoraQPInitDidFinishedNotification), 1u);
}

TEST_F(KxAggregatorStartUp, AChannelThatFailsToStartGivesMinus21) {
    ns::NotificationCenter::defaultCenter().postNotificationName(
        kVoraQCInitDidFinishedNotification, nullptr,
        {{"error", ns::Value(-1)}, {"msg", ns::Value("channel init fail")}});
    ASSERT_EQ(ears.count(kVoraQPInitDidFinishedNotification), 1u);
    EXPECT_EQ(ears.last(kVoraQPInitDidFinishedNotification)["error"].intValue(), -21);
    EXPECT_FALSE(SDKCooperater::shareCooperater().isInitSuccess);
}

// The channel SDK refuses to start without its codec's key table; the game hears a failed start.
TEST_F(KxAggregatorStartUp, AChannelSdkWithoutItsSettingsGivesMinus21) {
    testkit::ChannelServer channel;
    const std::filesystem::path shipped = ns::Bundle::main()->bundlePath();
    const std::filesystem::path copy =
        std::filesystem::temp_directory_path() / ("kx-bridge-bundle-" + std::to_string(getpid()));
    std::filesystem::remove_all(copy);
    std::filesystem::copy(shipped, copy, std::filesystem::copy_options::recursive);
    ns::Value settings = ns::readPlistFile((copy / "KXSettings.plist").string());
    settings.mutableDictionary().remove("QVCodecKeyTable");
    ns::writePlistFile(settings, (copy / "KXSettings.plist").string(), ns::PropertyListXMLFormat_v1_0);
    ns::Bundle::setMainBundlePath(copy.string());
    ns::LogCapture log(true);

    start();
    ns::Bundle::setMainBundlePath(std::nullopt);
    std::filesystem::remove_all(copy);
    EXPECT_EQ(ears.last(kVoraQPInitDidFinishedNotification)["error"].intValue(), -21);
    EXPECT_TRUE(
        log.contains("QVmsSDK: the channel SDK cannot start: KXSettings.plist: \"QVCodecKeyTable\" must "
                     "hold 64 texts of one character"));
    EXPECT_EQ(channel.requestCount("Service/getkefu"), 0u);
}

TEST_F(KxAggregatorStartUp, ARegistrationAnswered30001DisablesLogin) {
    api.setLoginDisabled(true, "停服维护");
    start();
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return SDKCooperater::shareCooperater().isloginDisabled; },
                                      testkit::kLongWait));
    EXPECT_EQ(facade.login(), kRararResultLoginDisabled);
}

TEST_F(KxAggregatorStartUp, AVerifiedLoginCarriesTheServersTokenAndTheChannelsExtras) {
    start();
    ns::LogCapture log(true);
    channelLogin();
    const ns::Dictionary& login = ears.last(kVoraQPLoginNotification);
    EXPECT_EQ(login["error"].intValue(), 0);
    EXPECT_EQ(login["msg"].description(), "login success");
    EXPECT_EQ(login["uid"].description(), "u1001");
    ASSERT_EQ(api.logins().size(), 1u);
    const std::string token = api.logins()[0].userToken;
    EXPECT_EQ(login["user_token"].description(), token);
    EXPECT_EQ(facade.userToken(), token);
    EXPECT_EQ(api.logins()[0].channelToken, "sign-1");
    EXPECT_EQ(api.logins()[0].userName, "u1001") << "the check names the channel's nick";
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find(token), std::string::npos) << line;
        EXPECT_EQ(line.find("sign-1"), std::string::npos) << line;
    }

    // The channel's extra user facts reach the game beside the login.
    ns::NotificationCenter::defaultCenter().postNotificationName(
        kVoraQCLoginNotification, nullptr,
        {{"error", ns::Value(0)}, {"extInfo", ns::Value::dictionary({{"vip", ns::Value("3")}})}});
    ASSERT_TRUE(
        ns::RunLoop::runUntil([&] { return ears.count(kVoraQPLoginNotification) == 2; }, testkit::kLongWait));
    EXPECT_EQ(ears.last(kVoraQPLoginNotification)["vip"].description(), "3");
    EXPECT_FALSE(ears.last(kVoraQPLoginNotification)["user_token"].description().empty());
}

TEST_F(KxAggregatorStartUp, ALoginTheServerRefusesOrDoesNotAnswerFails) {
    start();
    // The channel does not know this user: the server refuses, and the channel session ends.
    VORARararChannel::defaultChannel()->channelLoginSucceeded("1700000000", "u404", "forged", "1");
    ASSERT_TRUE(
        ns::RunLoop::runUntil([&] { return ears.count(kVoraQPLoginNotification) == 1; }, testkit::kLongWait));
    EXPECT_EQ(ears.last(kVoraQPLoginNotification)["error"].intValue(), -3);
    EXPECT_EQ(ears.last(kVoraQPLoginNotification)["msg"].description(), "login fail");
    EXPECT_FALSE(ears.last(kVoraQPLoginNotification).contains("user_token"));
    EXPECT_EQ(ears.count(kVoraQPLogoutNotification), 1u);

    api.takeDown(0);
    api.takeDown(1);
    api.addChannelUser("u1001", "sign-1");
    VORARararChannel::defaultChannel()->channelLoginSucceeded("1700000000", "u1001", "sign-1", "1");
    ASSERT_TRUE(
        ns::RunLoop::runUntil([&] { return ears.count(kVoraQPLoginNotification) == 2; }, testkit::kSlowWait));
    EXPECT_EQ(ears.last(kVoraQPLoginNotification)["error"].intValue(), -3);
    EXPECT_FALSE(ears.last(kVoraQPLoginNotification).contains("user_token"));
    EXPECT_EQ(facade.userToken(), "");
}

// An accepted check that names no user or carries no user token is no login: the game hears the
// failed check, and no user is kept.
TEST_F(KxAggregatorStartUp, AnAcceptedLoginCheckWithoutAUserOrATokenFails) {
    start();
    const std::pair<const char*, nlohmann::json> cases[] = {
        {"empty uid", {{"uid", ""}}},
        {"null uid", {{"uid", nullptr}}},
        {"empty user token", {{"user_token", ""}}},
        {"null user token", {{"user_token", nullptr}}},
    };
    std::size_t logins = 0;
    for (const auto& [what, spoiled] : cases) {
        SCOPED_TRACE(what);
        api.setLoginData(spoiled);
        channelLogin();
        ASSERT_EQ(ears.count(kVoraQPLoginNotification), ++logins);
        EXPECT_EQ(ears.last(kVoraQPLoginNotification)["error"].intValue(), -3);
        EXPECT_EQ(ears.last(kVoraQPLoginNotification)["msg"].description(), "login fail");
        EXPECT_FALSE(ears.last(kVoraQPLoginNotification).contains("uid"));
        EXPECT_EQ(facade.userToken(), "");
    }
    api.setLoginData({});
    channelLogin();
    EXPECT_EQ(ears.last(kVoraQPLoginNotification)["error"].intValue(), 0);
    EXPECT_EQ(ears.last(kVoraQPLoginNotification)["uid"].description(), "u1001");
}

// A payment while nobody is logged in to the channel (never, or logged out again) is refused at once:
// no order is made for nobody.
TEST_F(KxAggregatorStartUp, APaymentWithNobodyLoggedInIsRefusedWithoutAnOrder) {
    start();
    auto order = DARIRedudERIPayOrderInfo::info();
    order->setCpOrderID(ns::Value("cp-1"));
    order->amount = 6;
    EXPECT_EQ(facade.payOrderInfo(order, role()), kRararResultChannelFailed);
    channelLogin();
    VORARararChannel::defaultChannel()->channelLoginFailed(-9, "logout");
    EXPECT_EQ(facade.payOrderInfo(order, role()), kRararResultChannelFailed);
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(api.orders().empty());
    EXPECT_EQ(ears.count(kVoraQPNotiRecharge), 0u) << "the refusal is the answer";
    EXPECT_TRUE(QVPayVC::order().cpExtend.empty());
}

// The channel's cashier is not opened for a channel that has nobody signed in; the game hears the
// payment failed at once rather than never.
TEST_F(KxAggregatorStartUp, TheAdapterEndsAPaymentAtOnceWhileTheChannelHasNobodySignedIn) {
    start();
    auto product = std::make_shared<VORARararProductInfo>();
    product->amount = 6;
    product->productOrderID = ns::Value("cp-2");
    auto channelRole = std::make_shared<VORARararRoleInfo>();
    EXPECT_EQ(VORARararChannel::defaultChannel()->buyOrderId("A-1", product, channelRole), 0);
    ASSERT_EQ(ears.count(kVoraQPNotiRecharge), 1u);
    EXPECT_EQ(ears.last(kVoraQPNotiRecharge)["error"].intValue(), -400);
    EXPECT_EQ(ears.last(kVoraQPNotiRecharge)["orderId"].description(), "A-1");
    EXPECT_EQ(ears.last(kVoraQPNotiRecharge)["cpOrderId"].description(), "cp-2");
    EXPECT_TRUE(QVPayVC::order().cpExtend.empty());
}

// A server that sends its error ids as texts ("20001") is read like one that sends numbers: the
// refused login ends the channel session too, so the page never hears a failure while the channel
// stays logged in; a text "30001" keeps it, as the numeric one does.
TEST_F(KxAggregatorStartUp, AnErrorIdSentAsTextLogsTheChannelOutLikeANumber) {
    api.setErrorIdsAsText(true);
    start();
    VORARararChannel::defaultChannel()->channelLoginSucceeded("1700000000", "u404", "forged", "1");
    ASSERT_TRUE(
        ns::RunLoop::runUntil([&] { return ears.count(kVoraQPLoginNotification) == 1; }, testkit::kLongWait));
    EXPECT_EQ(ears.last(kVoraQPLoginNotification)["error"].intValue(), -3);
    EXPECT_EQ(ears.count(kVoraQPLogoutNotification), 1u);

    api.setLoginDisabled(true);
    api.addChannelUser("u1001", "sign-1");
    VORARararChannel::defaultChannel()->channelLoginSucceeded("1700000000", "u1001", "sign-1", "1");
    ASSERT_TRUE(
        ns::RunLoop::runUntil([&] { return ears.count(kVoraQPLoginNotification) == 2; }, testkit::kLongWait));
    EXPECT_EQ(ears.last(kVoraQPLoginNotification)["error"].intValue(), -3);
    EXPECT_EQ(ears.count(kVoraQPLogoutNotification), 1u)
        << "30001 leaves the session to the login-disable prompt";
}

TEST_F(KxAggregatorStartUp, EveryChannelLoginFailureIsAnsweredAndALaterLoginRuns) {
    testkit::ChannelServer channel;
    // A sign-in on the channel's login window that its server refuses.
    auto refusedSignIn = [&] {
        ASSERT_TRUE(
            ns::RunLoop::runUntil([] { return QVLoginVC::shownScreen() != nullptr; }, testkit::kWait));
        QVLoginVC::shownScreen()->pwdLoginWithName(testkit::ChannelServer::kSeedUser, "wrong-password");
    };
    // Asked before the start: carried out once the channel has started.
    EXPECT_EQ(facade.login(), 0);
    start();
    refusedSignIn();
    ASSERT_TRUE(
        ns::RunLoop::runUntil([&] { return ears.count(kVoraQPLoginNotification) == 1; }, testkit::kWait));
    // The channel server refused with status 0: still a failure, and no logout.
    EXPECT_NE(ears.last(kVoraQPLoginNotification)["error"].intValue(), 0);
    EXPECT_EQ(ears.count(kVoraQPLogoutNotification), 0u);
    EXPECT_EQ(ears.last(kVoraQPLoginNotification)["msg"].description(), "login fail");
    EXPECT_FALSE(RararChannelHelper::sharedInstance().hasShowLogin);

    // The window stayed up; the next login request is answered through it.
    EXPECT_EQ(facade.login(), 0);
    refusedSignIn();
    ASSERT_TRUE(
        ns::RunLoop::runUntil([&] { return ears.count(kVoraQPLoginNotification) == 2; }, testkit::kWait));

    // -9: the player left through the channel's own button; the game hears a logout.
    channelLogin();
    VORARararChannel::defaultChannel()->channelLoginFailed(-9, "logout");
    EXPECT_EQ(ears.count(kVoraQPLogoutNotification), 1u);
    EXPECT_EQ(ears.count(kVoraQPLoginNotification), 3u);
    EXPECT_EQ(RararChannelHelper::sharedInstance().rzStatus, "0");
}

TEST_F(KxAggregatorStartUp, TheChannelSdkStartsAgainstItsServerAndEachUpdateRefusalIsAnswered) {
    testkit::ChannelServer channel;
    channel.setReplyVariation(true);
    channel.setUpdateURL("https://www.tolvek.example/update");
    start();
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !QVSdkInitUtil::sharedInstance().updateUrl().empty(); },
                                      testkit::kLongWait));
    EXPECT_FALSE(channel.requests().empty());
    EXPECT_TRUE(channel.refusals().empty()) << channel.refusals().front().refusal;

    for (std::size_t asked = 1; asked <= 2; ++asked) {
        EXPECT_EQ(facade.login(), 0);
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return ears.count(kVoraQPLoginNotification) == asked; },
                                          testkit::kWait));
        EXPECT_EQ(ears.last(kVoraQPLoginNotification)["error"].intValue(), -1);
        EXPECT_EQ(ears.last(kVoraQPLoginNotification)["msg"].description(), "login fail");
    }
}

TEST_F(KxAggregatorStartUp, AnOrderGoesToTheCashierWithItsAmountAndTheServersOrderId) {
    start();
    channelLogin();
    auto order = DARIRedudERIPayOrderInfo::info();
    order->setGoodsID(ns::Value("kx.gold.60"));
    order->setProductName(ns::Value("60元宝"));
    order->setCpOrderID(ns::Value("cp-1"));
    order->amount = 6;
    ns::LogCapture log(true);
    EXPECT_EQ(facade.payOrderInfo(order, role()), 0);
    // The channel's cashier takes the order: the amount and the aggregator's order id.
    ASSERT_TRUE(
        ns::RunLoop::runUntil([&] { return !QVPayVC::order().cpExtend.empty(); }, testkit::kLongWait));
    ASSERT_EQ(api.orders().size(), 1u);
    const std::string orderId = api.orders()[0].orderId;
    EXPECT_TRUE(log.contains("money=6.00 attach=" + orderId));
    EXPECT_EQ(VORARararChannelCooperater::defaultCooperater().orderId, orderId);
    EXPECT_EQ(QVPayVC::order().cpExtend, orderId);
    EXPECT_EQ(QVPayVC::order().zorAreMoney, "6.00");
    EXPECT_EQ(QVPayVC::order().productName, "60元宝");
    EXPECT_EQ(ears.count(kVoraQPNotiRecharge), 0u) << "the game hears when the player ends the payment";

    VORARararChannel::defaultChannel()->channelPayEnded(orderId, "cp-1", true);
    EXPECT_EQ(ears.last(kVoraQPNotiRecharge)["orderId"].description(), orderId);
    EXPECT_EQ(ears.last(kVoraQPNotiRecharge)["cpOrderId"].description(), "cp-1");
    EXPECT_EQ(ears.last(kVoraQPNotiRecharge)["error"].intValue(), 0);
    EXPECT_EQ(ears.last(kVoraQPNotiRecharge)["msg"].description(), "Pay success");
}

TEST_F(KxAggregatorStartUp, TheChannelsPayResultsBecomeTheGamesCodes) {
    struct Case {
        int channel;
        int game;
        const char* msg;
    };
    for (const Case& c : {Case{0, 0, "Pay success"}, Case{-30, -400, "Pay params error"},
                          Case{-32, -401, "Pay cancel"}, Case{-31, -400, "Pay failed"}}) {
        ns::NotificationCenter::defaultCenter().postNotificationName(kVoraQCRechargeResultNotification,
                                                                     nullptr,
                                                                     {{"error", ns::Value(c.channel)},
                                                                      {"orderId", ns::Value("o-1")},
                                                                      {"cpOrderId", ns::Value("cp-1")},
                                                                      {"sdkOrderId", ns::Value("sdk-1")},
                                                                      {"extraParams", ns::Value("x=1")}});
        EXPECT_EQ(ears.last(kVoraQPNotiRecharge)["error"].intValue(), c.game) << c.channel;
        EXPECT_EQ(ears.last(kVoraQPNotiRecharge)["msg"].description(), c.msg) << c.channel;
        for (const auto& [key, value] : {std::pair{"orderId", "o-1"}, std::pair{"cpOrderId", "cp-1"},
                                         std::pair{"sdkOrderId", "sdk-1"}, std::pair{"extraParams", "x=1"}})
            EXPECT_EQ(ears.last(kVoraQPNotiRecharge)[key], ns::Value(value)) << c.channel << " " << key;
    }
}

}  // namespace

// The game page's start-up asks for the login; a page loaded again (a part of it met a certificate the
// engine had lost) runs its start-up again and asks a second time while the login window is up. The
// repeat opens nothing more, and one sign-in answers it as it would have answered the first.
TEST_F(KxAggregatorStartUp, ALoginAskedAgainWhileTheWindowIsUpIsAnsweredOnceThroughThatWindow) {
    testkit::ChannelServer channel;
    // The login screens shown, each in a window of its own over the game.
    const auto loginScreens = [] {
        std::size_t screens = 0;
        for (const auto& shown : ui::Window::windowsBackToFront())
            if (auto navigation =
                    std::dynamic_pointer_cast<ui::NavigationController>(shown->rootViewController()))
                screens += std::dynamic_pointer_cast<QVLoginVC>(navigation->topViewController()) != nullptr;
        return screens;
    };
    start();
    EXPECT_EQ(facade.login(), 0);
    ASSERT_TRUE(ns::RunLoop::runUntil([] { return QVLoginVC::shownScreen() != nullptr; }, testkit::kWait));
    const std::shared_ptr<QVLoginVC> first = QVLoginVC::shownScreen();
    EXPECT_EQ(facade.login(), 0);
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(QVLoginVC::shownScreen(), first);
    EXPECT_EQ(loginScreens(), 1u);
    EXPECT_EQ(ears.count(kVoraQPLoginNotification), 0u);

    first->pwdLoginWithName(testkit::ChannelServer::kSeedUser, "wrong-password");
    ASSERT_TRUE(
        ns::RunLoop::runUntil([&] { return ears.count(kVoraQPLoginNotification) == 1; }, testkit::kWait));
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(ears.count(kVoraQPLoginNotification), 1u);
    EXPECT_EQ(ears.last(kVoraQPLoginNotification)["msg"].description(), "login fail");
}
