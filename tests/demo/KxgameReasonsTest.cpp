// kxgame's reasons for a road that a spoiled answer ended: each names the server's role, the request
// and the cause, and the one fault fails that one road (the roads after it are still played).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "aggregator/net/NetworkInterface.h"
#include "demo/DemoServers.h"
#include "testkit/OwnProcess.h"
#include "testkit/StandInServer.h"
#include "testkit/TestCA.h"
#include "testkit/channel/ChannelServer.h"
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

// Spoils the built-in gateway's answers so.
std::function<void(DemoServers&)> gatewayAnswering(testkit::Faults faults) {
    return [faults](DemoServers& servers) { servers.gateway->server().setFaults(faults); };
}

// The channel's sign-in (by phone, and by password) answers with this reply.
std::function<void(DemoServers&)> channelSignInReplying(nlohmann::json reply) {
    return [reply](DemoServers& servers) {
        for (const char* path : {"Login/telregister", "login/dologin"})
            servers.channel->setReply(path, reply);
    };
}

// The sign-in's answer gave the channel SDK no words: it reports its own.
const std::vector<std::string> kChannelNoWords = {
    "the channel server (channel, api.tolvek.example) answered POST /sdkapicoupon2/",
    "with HTTP 200, but the channel SDK ended the login on it with code 501 \"服务器错误\""};

const SpoiledAnswer kSpoiled[] = {
    {"GatewayStatus500",
     gatewayAnswering(testkit::Faults::answering(500, "/mgw.htm")),
     nullptr,
     "",
     false,
     "payment",
     {kGateway + " answered POST /mgw.htm with HTTP 500"},
     "ended as expected"},
    {"GatewayStatus404",
     gatewayAnswering(testkit::Faults::answering(404, "/mgw.htm")),
     nullptr,
     "",
     false,
     "payment",
     {kGateway + " answered POST /mgw.htm with HTTP 404"}},
    // Answers of HTTP 200 that the payment SDK cannot read: random bytes, nothing at all.
    {"GatewayRandomBody",
     gatewayAnswering(testkit::Faults::garbage("/mgw.htm")),
     nullptr,
     "",
     false,
     "payment",
     {kGateway + " answered POST /mgw.htm with HTTP 200, but the payment SDK could not use the answer"}},
    {"GatewayEmptyBody",
     gatewayAnswering(testkit::Faults::answering(200, "/mgw.htm")),
     nullptr,
     "",
     false,
     "payment",
     {kGateway + " answered POST /mgw.htm with HTTP 200, but the payment SDK could not use the answer"}},
    // An answer cut short: the announced length, part of the body, then the connection closed.
    {"GatewayTruncated",
     gatewayAnswering(testkit::Faults::truncated(40, "/mgw.htm")),
     nullptr,
     "",
     false,
     "payment",
     {kGateway + " did not answer POST /mgw.htm: connection failure"}},
    // A gateway whose answers carry the framing header but an envelope whose length fields do not
    // hold (an outside server: the built-in one always seals its answers well).
    {"GatewayBadEnvelope",
     nullptr,
     [](std::shared_ptr<void>& outside) {
         auto gateway = std::make_shared<testkit::StandInServer>(testkit::StandInServer::Options::https(
             {testkit::PayGatewayServer::kHost, "localhost", "127.0.0.1"}));
         gateway->route("POST", ".*", [](const testkit::RecordedRequest&) {
             return testkit::Reply::text("00002{}0001").header("Msp-Gzip", "true");
         });
         outside = gateway;
         return gateway->baseURL();
     },
     "gateway",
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
     nullptr, "", true, "login", kChannelNoWords},
    // The channel's sign-in answered with a well-formed reply that refuses it: the channel SDK's code
    // and words for it (its own "服务器错误" when the reply has none) are the reason.
    {"ChannelLoginRefusedWithAStatus",
     channelSignInReplying({{"z", 3}, {"x", "系统维护中"}}),
     nullptr,
     "",
     true,
     "login",
     {"the channel server (channel, api.tolvek.example) answered POST /sdkapicoupon2/",
      "with HTTP 200, but the channel SDK ended the login on it with code 3 \"系统维护中\""}},
    {"ChannelLoginReplyWithoutStatusOrWords", channelSignInReplying(nlohmann::json::object()), nullptr, "",
     true, "login", kChannelNoWords},
    // The game server refused the shell's login check.
    {"GameLoginCheckStatus500",
     [](DemoServers& servers) {
         servers.game->server().setFaults(testkit::Faults::answering(500, "/fulllogin/"));
     },
     nullptr,
     "",
     true,
     "login",
     {"the game server (game, h5.kxgame.example) answered GET /fulllogin/", "with HTTP 500"}},
    // The report server's gateway lookup, asked when the role is reported, refused.
    {"ReportStatus500",
     [](DemoServers& servers) { servers.report->server().setFaults(testkit::Faults::answering(500)); },
     nullptr,
     "",
     true,
     "role report",
     {"the aggregator's report server (aggregator-report, report.rarar.example) answered GET /api/gateway "
      "with HTTP 500"}},
    // The server list, fetched at the start, refused.
    {"ServerListStatus500",
     [](DemoServers& servers) { servers.list->server().setFaults(testkit::Faults::answering(500)); },
     nullptr,
     "",
     true,
     "start-up",
     {"the aggregator's server-list server (aggregator-list, list.rarar.example) answered GET /",
      ".html with HTTP 500"}},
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
