// kxgame's command line, and its page player on the real shell against the game server's stand-in,
// published under the shell's own address or reached as an external server.
#include <gtest/gtest.h>

#include <sstream>

#include "app/AppMain.h"
#include "app/ShellConfig.h"
#include "demo/DemoOptions.h"
#include "demo/PagePlayer.h"
#include "platform/dispatch/Queue.h"
#include "platform/network/URLHostMap.h"
#include "platform/reachability/NetworkReachability.h"
#include "platform/ui/Application.h"
#include "testkit/game/GameWebServer.h"

namespace {

TEST(KxgameOptions, ParsesServersAndRefusesWhatItCannotUse) {
    std::string error;
    auto options = DemoOptions::parse({"--server", "game=http://127.0.0.1:9000"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->servers.at("game"), "http://127.0.0.1:9000");
    EXPECT_TRUE(DemoOptions::parse({"--help"}, error)->help);
    EXPECT_TRUE(DemoOptions::parse({"--server=game=https://h5.example"}, error));

    const std::vector<std::vector<std::string>> refused = {
        {"--server"},
        {"--server", "game"},
        {"--server", "game=ftp://x"},
        {"--server", "nope=http://x"},
        {"--bogus"},
        {"--server", "game=http://a", "--server", "game=http://b"},
    };
    for (const auto& args : refused) {
        error.clear();
        EXPECT_FALSE(DemoOptions::parse(args, error)) << args.back();
        EXPECT_FALSE(error.empty());
    }
    EXPECT_NE(DemoOptions::usage().find("aggregator-api"), std::string::npos);
}

// Runs the application through its entry function with the player, as kxgame does.
int playOnce(std::ostringstream& out) {
    sc::FakeNetwork::upOverWiFi();
    PagePlayer player(out);
    dispatch::Queue::main()->async(
        [&player] { ui::Application::sharedApplication().stopMainLoop(player.play()); });
    char name[] = "kxgame";
    char* argv[] = {name, nullptr};
    return AppMain(1, argv);
}

TEST(KxgamePlayer, PlaysEveryRoadAgainstTheStandIn) {
    testkit::GameWebServer game;
    game.publish();
    std::ostringstream out;
    EXPECT_EQ(playOnce(out), 0) << out.str();
    const std::string text = out.str();
    EXPECT_NE(text.find("[start-up] page loaded: https://h5.kxgame.example/game/184/"), std::string::npos)
        << text;
    EXPECT_NE(text.find("[start-up] splash hidden"), std::string::npos) << text;
    EXPECT_NE(text.find("[overlay] shown while paying"), std::string::npos) << text;
    EXPECT_NE(text.find("page <- onPay"), std::string::npos) << text;
    EXPECT_NE(text.find("[overlay] hidden after the answer"), std::string::npos) << text;
    EXPECT_NE(text.find("every road ended as expected"), std::string::npos) << text;
}

TEST(KxgamePlayer, SendsTheGameRoleToAnExternalServer) {
    testkit::GameWebServer external(testkit::StandInServer::Options{});  // plain HTTP, not in the host map
    ShellConfig::setGameServerBase(external.server().baseURL());
    std::ostringstream out;
    EXPECT_EQ(playOnce(out), 0) << out.str();
    EXPECT_NE(out.str().find("[start-up] page loaded: " + external.server().baseURL() + "/game/184/"),
              std::string::npos)
        << out.str();
    EXPECT_FALSE(external.requestsTo("/login/").empty());
}

TEST(KxgamePlayer, AGameServerThatIsDownFailsTheStartUpRoad) {
    testkit::GameWebServer game;
    const int port = game.server().port();
    game.server().stop();
    // The game's name leads to the closed port: connections are refused.
    ns::URLHostMap::shared().map(testkit::GameWebServer::kHost, 443, {"127.0.0.1", port});
    std::ostringstream out;
    EXPECT_EQ(playOnce(out), 1) << out.str();
    EXPECT_NE(out.str().find("did not load"), std::string::npos) << out.str();
}

}  // namespace
