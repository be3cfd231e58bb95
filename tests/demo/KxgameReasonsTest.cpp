// kxgame's reasons for a road that a spoiled answer ended: each names the server's role, the request
// and the cause, and the one fault fails that one road (the roads after it are still played).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "aggregator/net/NetworkInterface.h"
#include "demo/DemoServers.h"
#include "testkit/OwnProcess.h"
#include "testkit/StandInServer.h"
#include "testkit/TestCA.h"
#include "testkit/h5pages/H5CashierPages.h"
#include "testkit/paygateway/PayGatewayServer.h"
#include "tests/demo/KxgamePlay.h"

namespace {

// One spoiled answer: the role's server answers so, the road it ends, and what its reason says.
struct SpoiledAnswer {
    const char* name;
    // Spoils the built-in stand-in's answers, or starts an outside server for the role (answered as
    // the role's URL, as kxgame --server ROLE=URL takes it; kept alive in `outside`).
    std::function<void(DemoServers&)> spoil;
    std::function<std::string(std::shared_ptr<void>& outside)> elsewhere;
    const char* role;  // the role `elsewhere` serves
    bool walletInstalled;
    const char* road;
    std::vector<std::string> reason;  // fragments of the road's reason
    // How the user centre's road after a failed payment ends: played, when the payment left the
    // game's screen, or not played, when it could not ("" when not looked at).
    std::string userCentre = "";
};

void PrintTo(const SpoiledAnswer& spoiled, std::ostream* os) {
    *os << spoiled.name;
}

std::size_t occurrences(const std::string& text, const std::string& fragment) {
    std::size_t n = 0;
    for (std::size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++n;
    return n;
}

const std::string kGateway = "the payment gateway (gateway, mobilegw.zorare.example)";

const SpoiledAnswer kSpoiled[] = {
    {"GatewayStatus500",
     [](DemoServers& servers) {
         servers.gateway->server().setFaults(testkit::Faults::answering(500, "/mgw.htm"));
     },
     nullptr,
     "",
     false,
     "payment",
     {kGateway + " answered POST /mgw.htm with HTTP 500"},
     "ended as expected"},
    {"GatewayStatus404",
     [](DemoServers& servers) {
         servers.gateway->server().setFaults(testkit::Faults::answering(404, "/mgw.htm"));
     },
     nullptr,
     "",
     false,
     "payment",
     {kGateway + " answered POST /mgw.htm with HTTP 404"}},
    // Answers of HTTP 200 that the payment SDK cannot read: random bytes, nothing at all.
    {"GatewayRandomBody",
     [](DemoServers& servers) { servers.gateway->server().setFaults(testkit::Faults::garbage("/mgw.htm")); },
     nullptr,
     "",
     false,
     "payment",
     {kGateway + " answered POST /mgw.htm with HTTP 200, but the payment SDK could not use the answer"}},
    {"GatewayEmptyBody",
     [](DemoServers& servers) {
         servers.gateway->server().setFaults(testkit::Faults::answering(200, "/mgw.htm"));
     },
     nullptr,
     "",
     false,
     "payment",
     {kGateway + " answered POST /mgw.htm with HTTP 200, but the payment SDK could not use the answer"}},
    // The aggregator's login check answered with bytes that are no JSON.
    {"AggregatorApiRandomBody",
     [](DemoServers& servers) {
         servers.api->host(0).setFaults(testkit::Faults::garbage("/v2/users/checklogin"));
     },
     nullptr,
     "",
     true,
     "login",
     {"the aggregator's API server (aggregator-api, api.rarar.example) answered /v2/users/checklogin with an "
      "unreadable answer (not a JSON object)"}},
    // The channel's sign-in answered with bytes that are no reply.
    {"ChannelLoginRandomBody",
     [](DemoServers& servers) {
         servers.channel->http().setFaults(
             testkit::Faults::garbage("/sdkapicoupon2/(Login/telregister|login/dologin)"));
     },
     nullptr,
     "",
     true,
     "login",
     {"the channel server (channel, api.tolvek.example) answered POST /sdkapicoupon2/",
      "with HTTP 200, but the channel SDK could not use the answer"}},
    // The risk-control gateway refuses the device-data report behind the security token.
    {"RpcGatewayStatus500",
     [](DemoServers& servers) { servers.rpc->server().setFaults(testkit::Faults::answering(500)); },
     nullptr,
     "",
     true,
     "security token",
     {"the risk-control RPC gateway (rpc, rpc.zorare.example) answered POST /", " with HTTP 500"}},
    // The web cashier's page answered with an HTTP error (an outside server: the built-in one holds
    // its page back for the player's picture).
    {"CashierPageStatus500",
     nullptr,
     [](std::shared_ptr<void>& outside) {
         auto pages = std::make_shared<testkit::H5CashierPages>();
         pages->server().setFaults(testkit::Faults::answering(500));
         outside = pages;
         return pages->server().baseURL();
     },
     "cashier",
     false,
     "payment",
     {"the H5 cashier pages' server (cashier, mclient.zorare.example) answered GET /", " with HTTP 500"},
     "was not played: the payment road failed and left its screens over the game's"},
    // A gateway whose certificate no trusted CA vouches for.
    {"GatewayRefusedCertificate",
     nullptr,
     [](std::shared_ptr<void>& outside) {
         auto gateway = std::make_shared<testkit::PayGatewayServer>(&testkit::TestCA::untrusted());
         outside = gateway;
         return gateway->server().baseURL();
     },
     "gateway",
     false,
     "payment",
     {kGateway + " did not answer POST /mgw.htm: TLS failure: the server's certificate was refused"}},
    // A rules file four times the bound of its client, which stops there; the reason names the bound.
    {"RulesFileOverItsClientsBound",
     [](DemoServers& servers) {
         servers.rules->server().setFaults(testkit::Faults::padded(4 * NetworkInterface::kMaxAnswerLength));
     },
     nullptr,
     "",
     true,
     "start-up",
     {"the aggregator's rules server (aggregator-rules, rules.rarar.example) answered GET /",
      ": answer over its client's bound: resource exceeds maximum size (the answer passed its bound of " +
          std::to_string(NetworkInterface::kMaxAnswerLength) + " bytes)"}},
};

class KxgameReasons : public ::testing::TestWithParam<SpoiledAnswer> {
protected:
    void SetUp() override { KX_TEST_IN_OWN_PROCESS(); }
};

TEST_P(KxgameReasons, NameTheRoleTheRequestAndTheCauseOfOneFailedRoad) {
    const SpoiledAnswer& spoiled = GetParam();
    std::shared_ptr<void> outside;
    std::map<std::string, std::string> external;
    if (spoiled.elsewhere) external[spoiled.role] = spoiled.elsewhere(outside);
    std::ostringstream out;
    DemoServers servers(external, out, spoiled.walletInstalled);
    if (spoiled.spoil) spoiled.spoil(servers);
    EXPECT_EQ(playOnce(out, servers, nullptr, {.walletInstalled = spoiled.walletInstalled}), 1) << out.str();
    const std::string text = out.str();
    const std::string failed = std::string("kxgame: the ") + spoiled.road + " road ended unexpectedly: ";
    const std::size_t at = text.find(failed);
    ASSERT_NE(at, std::string::npos) << text;
    const std::string reason = text.substr(at + failed.size(), text.find('\n', at) - at - failed.size());
    for (const std::string& fragment : spoiled.reason) EXPECT_TRUE(has(reason, fragment)) << reason;
    // One fault, one failed road: the roads after it were played and ended as expected.
    EXPECT_EQ(occurrences(text, "road ended unexpectedly"), 1u) << text;
    if (!spoiled.userCentre.empty())
        EXPECT_TRUE(has(text, "kxgame: the user centre road " + spoiled.userCentre)) << text;
}

INSTANTIATE_TEST_SUITE_P(SpoiledAnswers, KxgameReasons, ::testing::ValuesIn(kSpoiled),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
