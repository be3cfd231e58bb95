// kxgame's command line, and its page player on the real shell, the real aggregator and the real
// channel SDK against their stand-ins (or external servers for some roles), over loopback.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "aggregator/core/AggregatorConstants.h"
#include "app/AppMain.h"
#include "app/ShellConfig.h"
#include "channel/net/QVApiPath.h"
#include "demo/DemoOptions.h"
#include "demo/DemoServers.h"
#include "demo/PagePlayer.h"
#include "demo/PayScreens.h"
#include "platform/dispatch/Queue.h"
#include "platform/network/URLHostMap.h"
#include "platform/reachability/NetworkReachability.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Application.h"
#include "testkit/TestCA.h"
#include "testkit/aggregator/AggregatorStandIns.h"

namespace {

TEST(KxgameOptions, ParsesServersAndRefusesWhatItCannotUse) {
    std::string error;
    auto options =
        DemoOptions::parse({"--server", "game=http://127.0.0.1:9000", "--server",
                            "aggregator-list=http://127.0.0.1:9001", "--server=channel=https://ch.example"},
                           error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->servers.at("game"), "http://127.0.0.1:9000");
    EXPECT_EQ(options->servers.at("aggregator-list"), "http://127.0.0.1:9001");
    EXPECT_EQ(options->servers.at("channel"), "https://ch.example");
    EXPECT_TRUE(DemoOptions::parse({"--help"}, error)->help);
    EXPECT_TRUE(DemoOptions::parse({"--timing"}, error)->timing);
    EXPECT_FALSE(DemoOptions::parse({}, error)->timing);
    EXPECT_TRUE(DemoOptions::parse({"--logout"}, error)->logout);
    EXPECT_FALSE(DemoOptions::parse({}, error)->logout);
    EXPECT_TRUE(DemoOptions::parse({}, error)->walletInstalled);
    EXPECT_FALSE(DemoOptions::parse({"--wallet", "none"}, error)->walletInstalled);
    EXPECT_FALSE(DemoOptions::parse({"--wallet=none"}, error)->walletInstalled);
    EXPECT_TRUE(DemoOptions::parse({"--wallet", "installed"}, error)->walletInstalled);
    EXPECT_TRUE(DemoOptions::parse({"--server=game=https://h5.example"}, error));

    const std::vector<std::vector<std::string>> refused = {
        {"--server"},
        {"--server", "game"},
        {"--server", "game=ftp://x"},
        {"--server", "nope=http://x"},
        {"--server", "gateway=http://x"},              // no use in this build
        {"--server", "aggregator-api=http://x:8080"},  // the host map moves the host, not the scheme
        {"--server", "aggregator-rules=https://x"},
        {"--bogus"},
        {"--wallet"},
        {"--wallet", "some"},
        {"--server", "game=http://a", "--server", "game=http://b"},
    };
    for (const auto& args : refused) {
        error.clear();
        EXPECT_FALSE(DemoOptions::parse(args, error)) << args.back();
        EXPECT_FALSE(error.empty());
    }
    const std::string usage = DemoOptions::usage();
    EXPECT_NE(usage.find("--wallet none"), std::string::npos) << usage;
    for (const char* role :
         {"aggregator-api", "aggregator-report", "aggregator-rules", "aggregator-list", "channel"})
        EXPECT_NE(usage.find(std::string("  ") + role + " "), std::string::npos) << role;
    EXPECT_NE(usage.find("gateway  (not used by this build yet)"), std::string::npos) << usage;
}

// Runs the application through its entry function with the player, as kxgame does; `told` collects
// the functions the player reports to its call observer. The player pays in the wallet application on
// the device, or without one (kxgame --wallet none) in the gateway's web cashier.
int playOnce(std::ostringstream& out, const DemoServers& servers, std::vector<std::string>* told = nullptr,
             bool walletInstalled = true) {
    sc::FakeNetwork::upOverWiFi();
    PayScreens payScreens(false, walletInstalled);
    PagePlayer player(out, &servers);
    if (told) player.setCallObserver([told](const std::string& function) { told->push_back(function); });
    dispatch::Queue::main()->async(
        [&player] { ui::Application::sharedApplication().stopMainLoop(player.play()); });
    char name[] = "kxgame";
    char* argv[] = {name, nullptr};
    return AppMain(1, argv);
}

bool has(const std::string& text, const std::string& fragment) {
    return text.find(fragment) != std::string::npos;
}

// Each line is in the text, after the one before it.
void expectInOrder(const std::string& text, std::initializer_list<const char*> lines) {
    std::size_t at = 0;
    for (const char* line : lines) {
        const std::size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << text;
        if (found != std::string::npos) at = found;
    }
}

TEST(KxgamePlayer, PlaysEveryRoadThroughTheAggregatorAndTheChannelSdk) {
    std::ostringstream out;
    DemoServers servers({}, out);
    std::vector<std::string> told;
    EXPECT_EQ(playOnce(out, servers, &told), 0) << out.str();
    const std::string text = out.str();
    // The call observer (kxgame --timing) hears each call the page is told, as it is printed.
    EXPECT_NE(std::find(told.begin(), told.end(), "onPaySuccess"), told.end());
    EXPECT_NE(std::find(told.begin(), told.end(), "onLoginSuccess"), told.end());
    // The login road passes each of the login window's screens, in order.
    expectInOrder(
        text,
        {
            "[start-up] page loaded: https://h5.kxgame.example/game/184/",
            "[start-up] the aggregator reported its start: error 0",
            "[start-up] the channel SDK asked its server for the SDK information (Service/getkefu): yes",
            "[start-up] splash hidden",
            "page -> login (button \"login\")",
            "[login] screen: the channel's login window, on its phone form",
            "[login] phone form: 13800000001, SMS code ",
            "[login] real-name form: not asked for",
            "[login] notice: none to show",
            "[login] screen: sub-account picker: chose \"小号1\" (tolvek001_1)",
            "[login] screen: the login window closed",
            "page <- onLoginSuccess(",
            "[login] the aggregator told the shell: error 0 \"login success\"",
            "[login] ended: the game server accepted the login",
            "[role] the channel server took role \"",
            "[overlay] shown while paying",
            "[pay] screen: the channel's cashier, ",
            "[pay] wallet application: took order ",
            "[pay] screen: result notice \"充值成功\"",
            "page <- onPaySuccess(",
            "[overlay] hidden after the answer",
            "[pay] the aggregator asked its server for an order of user \"tolvek001_1\": made",
            "[pay] orders the aggregator's server made: 1",
            "[pay] ended: paid",
            "[user centre] tapping the floating button",
            "[user centre] closed; the floating button is back",
            "kxgame: every road ended as expected",
        });
    // The page hears the aggregator's user, the sub-account the player chose.
    EXPECT_TRUE(has(text, "\"uid\":\"tolvek001_1\"")) << text;
    // The order the aggregator sent carried the game server's order and the logged-in user.
    const auto calls = servers.api->calls();
    auto order = std::find_if(calls.begin(), calls.end(),
                              [](const auto& c) { return c.path == "/v1/order/orderpay"; });
    ASSERT_NE(order, calls.end());
    EXPECT_TRUE(order->signValid);
    EXPECT_EQ(order->payload.value("uid", std::string("?")), "tolvek001_1");
    EXPECT_FALSE(order->payload.value("cp_order_id", std::string()).empty());
    EXPECT_TRUE(servers.channel->refusals().empty());
}

TEST(KxgamePlayer, WithoutAWalletThePlayerPaysInTheGatewaysWebCashier) {
    std::ostringstream out;
    DemoServers servers({}, out);
    std::vector<std::string> told;
    EXPECT_EQ(playOnce(out, servers, &told, false), 0) << out.str();
    EXPECT_NE(std::find(told.begin(), told.end(), "onPaySuccess"), told.end()) << out.str();
    const std::string text = out.str();
    expectInOrder(
        text,
        {
            "[pay] screen: the channel's cashier, ",
            "[pay] screen: the web cashier, page \"收银台\" from mclient.zorare.example",
            "[pay] web cashier: the player paid, the page went to sdklite://h5quit",
            "[pay] screen: the web cashier closed",
            "[pay] payment gateway: answered \"main\"",
            "[pay] screen: result notice \"充值成功\"",
            "[pay] payment gateway: took the payment's track record, errors (wr,calledH5pay,-,-)",
            "page <- onPaySuccess(",
            "[pay] ended: no wallet is installed, the payment gateway sent the payment to its web cashier, "
            "the player paid there, and the page hears the payment succeeded",
            "kxgame: every road ended as expected",
        });
    EXPECT_FALSE(has(text, "wallet application: took order")) << text;
}

// The start-up road alone: the network watch starts the real aggregator, which starts the real
// channel SDK; the game hears the start with error 0 and the channel's server was asked for the SDK
// information.
TEST(KxgameEndToEnd, TheStartUpReachesTheGameWithErrorZeroAndAsksTheChannelServer) {
    std::ostringstream out;
    DemoServers servers({}, out);
    std::vector<ns::Dictionary> heard;
    ns::ObserverToken token = ns::NotificationCenter::defaultCenter().addObserverForName(
        kVoraQPInitDidFinishedNotification, {},
        [&](const ns::Notification& n) { heard.push_back(n.userInfo); });
    const std::string sdkInfo = kQVApiTable[QVApiSdkInfo];
    sc::FakeNetwork::upOverWiFi();
    dispatch::Queue::main()->async([&] {
        ns::RunLoop::runUntil(
            [&] {
                return !heard.empty() && servers.channel->requestCount(sdkInfo) > 0 &&
                       !servers.api->registrations().empty();
            },
            30);
        ui::Application::sharedApplication().stopMainLoop(0);
    });
    char name[] = "kxgame";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(AppMain(1, argv), 0);
    ns::NotificationCenter::defaultCenter().removeObserver(token);

    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0]["error"].intValue(), 0);
    EXPECT_EQ(heard[0]["msg"].description(), "init finish");
    // The aggregator read its server list and registered the device with its server.
    EXPECT_EQ(servers.list->server().requestCount(), 1u);
    ASSERT_FALSE(servers.api->registrations().empty());
    const std::optional<testkit::ChannelRequest> asked = servers.channel->lastRequest(sdkInfo);
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->transport == 'B' || asked->decoded) << asked->transport;
}

TEST(KxgamePlayer, SendsRolesToExternalServers) {
    testkit::GameWebServer game(testkit::StandInServer::Options{});  // plain HTTP, not in the host map
    testkit::AggregatorServerListServer list;                        // plain HTTP, not in the host map
    const auto product = testkit::AggregatorApiServer::shippedProduct();
    ASSERT_TRUE(product);
    list.setServerList(product->code, testkit::AggregatorStandIns::kShippedChannelCode, {});
    std::ostringstream out;
    DemoServers servers({{"game", game.server().baseURL()}, {"aggregator-list", list.server().baseURL()}},
                        out);
    EXPECT_FALSE(servers.game);
    EXPECT_FALSE(servers.list);
    EXPECT_EQ(playOnce(out, servers), 0) << out.str();
    EXPECT_TRUE(has(out.str(), "aggregator-list server " + list.server().baseURL() + " (external)"))
        << out.str();
    EXPECT_TRUE(has(out.str(), "[start-up] page loaded: " + game.server().baseURL() + "/game/184/"))
        << out.str();
    EXPECT_FALSE(game.requestsTo("/fullpay/").empty());
    EXPECT_EQ(list.server().requestCount(), 1u);
}

// A caller's KX_CA_FILE stays trusted beside the game stand-in's test CA: an external channel server
// whose certificate only that file vouches for is reached; without it, the start-up road fails and
// names the TLS failure. (One run per process: the aggregator starts once per process.)
void playAgainstAnExternalChannel(bool trusted) {
    testkit::TestCA callersCA("kxgame caller's CA");
    const std::string caFile = (std::filesystem::path(std::getenv("KX_HOME")) / "callers-ca.pem").string();
    std::ofstream(caFile) << callersCA.identity().certificatePEM();
    testkit::ChannelServer external(&callersCA);
    if (trusted) {
        setenv("KX_CA_FILE", caFile.c_str(), 1);
    } else {
        unsetenv("KX_CA_FILE");
    }
    EXPECT_EQ(DemoServers::callersCAProblem(), "");
    std::ostringstream out;
    {
        DemoServers servers({{"channel", external.http().baseURL()}}, out);
        ASSERT_TRUE(servers.game) << "the game stand-in is built in";
        if (!trusted) {
            EXPECT_EQ(playOnce(out, servers), 1) << out.str();
            EXPECT_TRUE(has(out.str(),
                            "kxgame: the start-up road ended unexpectedly: TLS failure on "
                            "api.tolvek.example"))
                << out.str();
            EXPECT_EQ(external.requestCount("Service/getkefu"), 0u);
            return;
        }
        EXPECT_TRUE(has(out.str(), "kxgame: trusting the CA file " + caFile)) << out.str();
        EXPECT_EQ(playOnce(out, servers), 0) << out.str();
        // The player signs in on the external server with the password form.
        EXPECT_TRUE(has(out.str(), "[login] password form: account tolvek001")) << out.str();
        EXPECT_TRUE(has(out.str(), "[login] ends here: the aggregator's stand-in cannot check a login"))
            << out.str();
    }
    EXPECT_EQ(external.requestCount("Service/getkefu"), 1u);
    EXPECT_TRUE(external.refusals().empty());
}

TEST(KxgamePlayer, TrustsTheCallersCaFileBesideTheStandIns) {
    playAgainstAnExternalChannel(true);
}

TEST(KxgamePlayer, NamesTheTlsFailureOfAnUntrustedExternalServer) {
    playAgainstAnExternalChannel(false);
}

TEST(KxgameOptions, RefusesACaFileItCannotUse) {
    const std::string notPem = (std::filesystem::path(std::getenv("KX_HOME")) / "not.pem").string();
    std::ofstream(notPem) << "hello";
    const std::pair<std::string, std::string> cases[] = {
        {"/nonexistent/ca.pem", "KX_CA_FILE names /nonexistent/ca.pem, which cannot be read"},
        {notPem, "KX_CA_FILE names " + notPem + ", which holds no PEM certificate"},
    };
    for (const auto& [file, problem] : cases) {
        setenv("KX_CA_FILE", file.c_str(), 1);
        EXPECT_EQ(DemoServers::callersCAProblem(), problem);
    }
}

// A refused request on a road (an HTTP error from the game server) ends it unexpectedly, named.
TEST(KxgamePlayer, ARefusedRequestIsNamedWithItsRoad) {
    std::ostringstream out;
    DemoServers servers({}, out);
    servers.game->server().setFaults(testkit::Faults::answering(500, "/fullpay/"));
    EXPECT_EQ(playOnce(out, servers), 1) << out.str();
    EXPECT_TRUE(has(out.str(), "kxgame: the payment road ended unexpectedly: "));
    EXPECT_TRUE(has(out.str(), "HTTP 500 from h5.kxgame.example")) << out.str();
    EXPECT_FALSE(has(out.str(), "the login road ended unexpectedly")) << out.str();
    EXPECT_FALSE(has(out.str(), "every road ended as expected"));
}

TEST(KxgamePlayer, AGameServerThatIsDownFailsTheStartUpRoad) {
    std::ostringstream out;
    DemoServers servers({}, out);
    const int port = servers.game->server().port();
    servers.game->server().stop();
    // The game's name leads to the closed port: connections are refused.
    ns::URLHostMap::shared().map(testkit::GameWebServer::kHost, 443, {"127.0.0.1", port});
    EXPECT_EQ(playOnce(out, servers), 1) << out.str();
    EXPECT_TRUE(
        has(out.str(), "kxgame: the start-up road ended unexpectedly: the game page did not load from "))
        << out.str();
}

}  // namespace
