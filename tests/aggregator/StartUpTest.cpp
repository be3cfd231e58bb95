// The start-up sequence: it waits for the network watch, then runs once: server list, device
// registration, plug-ins, anti-addiction rules and the channel adapter's start.
#include <gtest/gtest.h>

#include "aggregator/core/AggregatorConstants.h"
#include "aggregator/core/AggregatorLoad.h"
#include "aggregator/core/DARIRedudERI.h"
#include "aggregator/core/SDKCooperater.h"
#include "aggregator/net/AggregatorServerClient.h"
#include "aggregator/net/NetworkManager.h"
#include "aggregator/net/QMNetWorkUtil.h"
#include "platform/reachability/NetworkReachability.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/storage/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"
#include "testkit/OwnProcess.h"
#include "tests/aggregator/AggregatorDoubles.h"
#include "tests/aggregator/TestPlugin.h"

namespace {

// The start-up runs once per process, as in the app.
class AggregatorStartUp : public ::testing::Test {
protected:
    // The start-up runs once per process, hence the own process. The doubles are installed before
    // loadAggregator so the load keeps them, and the network is down so nothing starts during
    // SetUp.
    void SetUp() override {
        KX_TEST_IN_OWN_PROCESS();
        // Alerts settle on the manual clock: settle() then costs no wall time.
        ns::Clock::useManualClock();
        setChannelAdapter(channel);
        setAggregatorServerClient(server);
        window->setRootViewController(std::make_shared<ui::ViewController>());
        window->makeKeyAndVisible();
        // The plug-in file lists RecordingPlugin under the name recorder; the channel file feeds
        // channelCfg and platformCfg.
        useBundleWith({{"rararPlugins.cfg", ns::Value::array({pluginEntry("recorder", "RecordingPlugin")})},
                       {"rararChannel.cfg", ns::Value::dictionary({{"product_code", ns::Value("pc-1")},
                                                                   {"product_key", ns::Value("12345678")},
                                                                   {"channel_type", ns::Value("977")}})}});
        sc::FakeNetwork::down();
        loadAggregator();
    }
    void TearDown() override {
        setChannelAdapter(nullptr);
        setAggregatorServerClient(nullptr);
        sc::FakeNetwork::reset();
        ns::Clock::useRealClock();
    }
    // Reports whether the server double has received a request of that name.
    bool called(const std::string& call) const {
        return std::find(server->calls.begin(), server->calls.end(), call) != server->calls.end();
    }

    std::shared_ptr<TestChannel> channel = std::make_shared<TestChannel>();
    std::shared_ptr<TestServer> server = std::make_shared<TestServer>();
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    DARIRedudERI& facade = DARIRedudERI::defaultInstance();
};

}  // namespace

TEST_F(AggregatorStartUp, RunsOnceWhenTheNetworkComesUp) {
    // The rules carry a null note and a null inside bands. The stored copy checked below keeps
    // only the 8 in bands.
    server->replies["rules"] = ns::Value::dictionary(
        {{"realname",
          ns::Value::dictionary({{"checkPayTime", ns::Value("1")},
                                 {"note", ns::Value::null()},
                                 {"bands", ns::Value::array({ns::Value(8), ns::Value::null()})}})}});
    facade.initWithConfig(nullptr, nullptr, ns::Value());
    ns::RunLoop::runUntilIdle();
    // Offline, the game's init call alone requests nothing and notifies no plug-in.
    EXPECT_TRUE(server->calls.empty()) << "nothing is requested while offline";
    EXPECT_EQ(RecordingPlugin::sharedInstance().count("willInit:"), 0u);

    sc::FakeNetwork::upOverWiFi();
    ASSERT_TRUE(
        ns::RunLoop::runUntil([&] { return called("init") && called("rules"); }, testkit::kShortWait));
    ns::RunLoop::runUntilIdle();
    // Once online, the server list comes first, then the rules, then the device registration.
    EXPECT_EQ(server->calls, (std::vector<std::string>{"serverlist", "rules", "init"}));
    EXPECT_EQ(std::count(channel->calls.begin(), channel->calls.end(),
                         "initWithDictionary:application:didFinishLaunchingWithOptions:"),
              1);

    SDKCooperater& state = SDKCooperater::shareCooperater();
    EXPECT_EQ(state.channelCfg["channel_type"], ns::Value("977"));
    EXPECT_EQ(state.platformCfg->productCode, "pc-1");
    RecordingPlugin& plugin = RecordingPlugin::sharedInstance();
    ASSERT_EQ(plugin.count("willInit:"), 1u);
    const ns::Array& args = plugin.heard.back().second;
    // The four arguments are the configuration, the start-up configuration, the application and
    // the launch options.
    ASSERT_EQ(args.size(), 4u) << "configuration, start-up configuration, application, launch options";
    EXPECT_EQ(args[0]["product_key"], ns::Value("12345678"));
    EXPECT_FALSE(args[1].isNull()) << "the start-up configuration made for the game";
    // The launch options are null because initWithConfig was given an empty value.
    EXPECT_TRUE(args[3].isNull());
    const ns::Value stored = ns::UserDefaults::standardUserDefaults().objectForKey("KEY_AntiIndulge_KEY");
    EXPECT_EQ(stored["realname"]["checkPayTime"], ns::Value("1"));
    EXPECT_EQ(stored["realname"]["bands"], ns::Value::array({ns::Value(8)}));

    // Neither a fresh down-up cycle nor a direct call to beginRararSDKInit may repeat the server
    // list or the registration.
    sc::FakeNetwork::down();
    sc::FakeNetwork::upOverMobile();
    ns::RunLoop::runUntilIdle();
    state.beginRararSDKInit();
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(std::count(server->calls.begin(), server->calls.end(), "serverlist"), 1);
    EXPECT_EQ(std::count(server->calls.begin(), server->calls.end(), "init"), 1);
}

// The network alone starts nothing: the start waits for the game's init call, then takes its file.
TEST_F(AggregatorStartUp, WaitsForTheGamesInitCallThoughTheNetworkIsUp) {
    // The network is up, but the game has not called init yet, so nothing may be requested.
    sc::FakeNetwork::upOverWiFi();
    ASSERT_TRUE(ns::RunLoop::runUntil([] { return QMNetWorkUtil::sharedInstance().networkAvialable(); },
                                      testkit::kShortWait));
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(server->calls.empty());
    EXPECT_EQ(RecordingPlugin::sharedInstance().count("willInit:"), 0u);

    // The shared application is passed so the plug-ins can be shown to receive it as their third
    // argument.
    facade.initWithConfig(nullptr, &ui::Application::sharedApplication(), ns::Value());
    ASSERT_TRUE(
        ns::RunLoop::runUntil([&] { return called("init") && called("rules"); }, testkit::kShortWait));
    EXPECT_EQ(SDKCooperater::shareCooperater().channelCfg["product_code"], ns::Value("pc-1"));
    RecordingPlugin& plugin = RecordingPlugin::sharedInstance();
    ASSERT_EQ(plugin.count("willInit:"), 1u);
    EXPECT_FALSE(plugin.heard.back().second.at(2).isNull()) << "the plug-ins hear the game's application";
}

// Without a channel adapter the start still registers the device and fetches the rules.
TEST_F(AggregatorStartUp, WithoutAChannelAdapterTheStartStillReachesTheServers) {
    // Removing the adapter before init shows that the server requests do not depend on it; the
    // double's empty call list proves it was never reached.
    setChannelAdapter(nullptr);
    facade.initWithConfig(nullptr, nullptr, ns::Value());
    sc::FakeNetwork::upOverWiFi();
    ASSERT_TRUE(
        ns::RunLoop::runUntil([&] { return called("init") && called("rules"); }, testkit::kShortWait));
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(channel->calls.empty());
}

TEST_F(AggregatorStartUp, RefusedDeviceDisablesLoginAndShowsTheServersMessage) {
    sc::FakeNetwork::upOverWiFi();
    // A failed registration with the string id "30001" must set isloginDisabled and show the
    // server's message under the title checked below.
    server->replies["init"] = ns::Value::dictionary(
        {{"result", ns::Value(false)},
         {"error",
          ns::Value::dictionary({{"id", ns::Value("30001")}, {"message", ns::Value("设备已被禁用")}})}});
    facade.initWithConfig(nullptr, nullptr, ns::Value());
    ASSERT_TRUE(ns::RunLoop::runUntil([] { return SDKCooperater::shareCooperater().isloginDisabled; },
                                      testkit::kShortWait));
    ui::driver::settle(1);
    auto alert = ui::driver::presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), std::optional<std::string>("提示"));
    EXPECT_EQ(alert->message, std::optional<std::string>("设备已被禁用"));
    ASSERT_TRUE(ui::driver::answerAlert("确定"));

    // Cleared so that the check below sees only what login itself sends to the channel.
    channel->calls.clear();
    // While login is disabled, login returns kRararResultLoginDisabled, shows its own text, and
    // never calls the channel's login.
    EXPECT_EQ(facade.login(), kRararResultLoginDisabled);
    ui::driver::settle(1);
    alert = ui::driver::presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message, std::optional<std::string>("渠道禁止登录"));
    EXPECT_TRUE(std::find(channel->calls.begin(), channel->calls.end(), "login") == channel->calls.end());
}

// A rules request that goes unanswered leaves the rules stored by an earlier start in place.
TEST_F(AggregatorStartUp, UnansweredRulesKeepTheStoredOnes) {
    ns::UserDefaults& defaults = ns::UserDefaults::standardUserDefaults();
    // Stored rules from an earlier start. The server double is given no rules reply here, so that
    // request goes unanswered.
    defaults.setObject(
        ns::Value::dictionary({{"realname", ns::Value::dictionary({{"checkPayTime", ns::Value("1")}})}}),
        "KEY_AntiIndulge_KEY");
    facade.initWithConfig(nullptr, nullptr, ns::Value());
    sc::FakeNetwork::upOverWiFi();
    ASSERT_TRUE(
        ns::RunLoop::runUntil([&] { return called("init") && called("rules"); }, testkit::kShortWait));
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(defaults.objectForKey("KEY_AntiIndulge_KEY")["realname"]["checkPayTime"], ns::Value("1"));
}

// A game that installs no server client of its own gets the aggregator's.
TEST(AggregatorLoad, InstallsItsOwnServerClientWhenTheGameGaveNone) {
    // This test has no fixture, so it runs in its own process and cleans up the adapter, server
    // client and fake network itself at the end.
    KX_TEST_IN_OWN_PROCESS();
    sc::FakeNetwork::down();  // the start-up waits: nothing reaches a server
    ASSERT_FALSE(hasAggregatorServerClient());
    loadAggregator();
    EXPECT_TRUE(hasAggregatorServerClient());
    // The installed client is the shared NetworkManager.
    EXPECT_EQ(aggregatorServerClient(), NetworkManager::sharedPointer());
    setChannelAdapter(nullptr);
    setAggregatorServerClient(nullptr);
    sc::FakeNetwork::reset();
}

// A game that installed its own adapter and server client before the load keeps both.
TEST(AggregatorLoad, KeepsTheAdapterAndServerClientTheGameInstalledFirst) {
    KX_TEST_IN_OWN_PROCESS();
    sc::FakeNetwork::down();  // the start-up waits: nothing reaches a server
    auto channel = std::make_shared<TestChannel>();
    auto server = std::make_shared<TestServer>();
    // Both doubles are installed before the load, so the load must leave them in place.
    setChannelAdapter(channel);
    setAggregatorServerClient(server);
    loadAggregator();
    EXPECT_EQ(channelAdapter(), channel);
    EXPECT_EQ(aggregatorServerClient(), server);
    setChannelAdapter(nullptr);
    setAggregatorServerClient(nullptr);
    sc::FakeNetwork::reset();
}
