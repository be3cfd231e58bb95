// Plays kxgame's roads in this process, as kxgame does, for the suites that run it end to end.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppMain.h"
#include "demo/DemoServers.h"
#include "demo/PagePlayer.h"
#include "demo/PayScreens.h"
#include "platform/dispatch/Queue.h"
#include "platform/reachability/NetworkReachability.h"
#include "platform/ui/Application.h"

namespace {

// Runs the application through its entry function with the player, as kxgame does; `told` collects
// the functions the player reports to its call observer. The player pays in the wallet application on
// the device, or without one (kxgame --wallet none) in the gateway's web cashier.
struct Play {
    bool walletInstalled = true;
    bool logout = false;
    double gamePageSeconds = PagePlayer::kGamePageSeconds;  // the start-up road's wait for the game page
    UserCentreTour::Extent tour = UserCentreTour::Extent::EveryScreen;
};

int playOnce(std::ostringstream& out, const DemoServers& servers, std::vector<std::string>* told = nullptr,
             Play how = {}) {
    sc::FakeNetwork::upOverWiFi();
    PayScreens payScreens(false, how.walletInstalled, servers.gateway.get(), servers.cashier.get());
    PagePlayer player(out, &servers);
    player.setUserCentreLogout(how.logout);
    player.setUserCentreTour(how.tour);
    player.setGamePageLimit(how.gamePageSeconds);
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
void expectInOrder(const std::string& text, std::initializer_list<std::string> lines) {
    std::size_t at = 0;
    for (const std::string& line : lines) {
        const std::size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << text;
        if (found != std::string::npos) at = found;
    }
}

}  // namespace
