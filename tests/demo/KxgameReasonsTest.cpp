// kxgame's reasons for a road that a spoiled answer ended: each names the server's role, the request
// and the cause, and the one fault fails that one road (the roads after it are still played).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "aggregator/net/NetworkInterface.h"
#include "app/KxdlSdk.h"
#include "demo/DemoServers.h"
#include "demo/TransferWatch.h"
#include "paysdk/h5/MQPWebVC.h"
#include "platform/network/LoadObserver.h"
#include "platform/network/URLError.h"
#include "platform/webkit/PageLimits.h"
#include "testkit/MainLoop.h"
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
    // The road it fails; "" when it fails none (every road ends as expected, and the run notes it).
    const char* road;
    std::vector<std::string> reason;  // fragments of the road's reason (or of the run's note)
    // How the user centre's road after a failed payment ends: played, when the payment left the
    // game's screen, or not played, when it could not ("" when not looked at).
    std::string userCentre = "";
    std::vector<std::string> notInReason = {};  // blames that would be wrong
    std::vector<std::string> oneOf = {};        // fragments of which the reason holds at least one
    std::string onlyServer = "";                // when set, the one server the reason names, once
    double gamePageSeconds = PagePlayer::kGamePageSeconds;  // the start-up road's wait for the game page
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

const std::string kGame = "the game server (game, h5.kxgame.example)";
const std::string kChannel = "the channel server (channel, api.tolvek.example)";
const std::string kCashier = "the H5 cashier pages' server (cashier, mclient.zorare.example)";
const std::string kImages = "the image host (images, img.tolvek.example)";
const std::string kUnusedGatewayAnswer = kGateway + " answered POST /mgw.htm with HTTP 200, but";

// Why the page at `url` on `server` failed, at one of its load's limits: the reason names the
// page's request and the limit.
std::string endedBy(const std::string& server, const std::string& url, const ns::Error& error) {
    const bool bound = error.code == ns::URLErrorDataLengthExceedsMaximum;
    return server + (bound ? " answered GET " : " did not answer GET ") + TransferWatch::pathOf(url) +
           (bound ? ": answer over its client's bound: " : ": time-out: ") + error.localizedDescription() +
           " (" + error.localizedFailureReason() + ")";
}

// A cashier page that never ends comes steadily, at this pace: below its bound until its deadline,
// which is shorter than its idle limit.
constexpr double kEndlessPageBytesPerSecond = 256 << 10;
static_assert(MQPWebVC::kPageDeadlineSeconds * kEndlessPageBytesPerSecond <
              wk::detail::forwardedAnswerBytes(MQPWebVC::kPageAnswerBytes));
static_assert(MQPWebVC::kPageDeadlineSeconds < ns::URLRequestDefaultTimeoutInterval);

testkit::Faults endlessAtAPace() {
    testkit::Faults endless = testkit::Faults::endlessBody();
    endless.bytesPerSecond = kEndlessPageBytesPerSecond;
    return endless;
}

const std::string kGamePage = std::string("https://h5.kxgame.example") + testkit::GameWebServer::kStartPath;
const std::string kCashierPage = "https://mclient.zorare.example/cashier/quit";

// The outside H5 cashier pages' server that `spoil` spoils (the built-in one holds its page back for
// the player's picture).
std::function<std::string(std::shared_ptr<void>&)> cashierPages(
    std::function<void(testkit::H5CashierPages&)> spoil, const testkit::TestCA* ca = nullptr) {
    return [spoil, ca](std::shared_ptr<void>& outside) {
        auto pages = std::make_shared<testkit::H5CashierPages>(ca);
        if (spoil) spoil(*pages);
        outside = pages;
        return pages->server().baseURL();
    };
}

// A game page that never ends, at full speed, fails the start-up road at one of the page load's own
// limits: the page forwarder's bound on one answer, or the idle limit once the engine stops telling
// that more of the page arrived (it does, for a page this long, before its bound on a loaded machine).
// The shell's deadline is far off, and the demo's own give-up waits past it here: neither can end it.
SpoiledAnswer gamePageEndless() {
    SpoiledAnswer spoiled{
        "GamePageEndless",
        [](DemoServers& servers) {
            servers.game->server().setFaults(
                testkit::Faults::endlessBody(testkit::GameWebServer::kStartPath));
        },
        nullptr,
        "",
        true,
        "start-up",
        {},
        "",
        {},
        {endedBy(kGame, kGamePage,
                 wk::detail::pageAnswerTooLarge(kGamePage, wk::detail::kMaxForwardedAnswerBytes)),
         endedBy(kGame, kGamePage,
                 wk::detail::pageIdleLimitPassed(kGamePage, ns::URLRequestDefaultTimeoutInterval))},
        kGame};
    spoiled.gamePageSeconds = KxdlSdk::kGamePageDeadlineSeconds + testkit::kSlowWait;
    return spoiled;
}

// The H5 cashier's page (kxgame --wallet none), spoiled so, fails the payment road at the limit
// named by `limit`; the gateway, which answered well, is not blamed.
SpoiledAnswer cashierPageEndedBy(const char* name, testkit::Faults faults, std::string limit) {
    return {name,
            nullptr,
            cashierPages([faults](testkit::H5CashierPages& pages) { pages.server().setFaults(faults); }),
            "cashier",
            false,
            "payment",
            {"the web cashier's page did not load", std::move(limit)},
            "",
            {kUnusedGatewayAnswer, kGateway + " did not answer"},
            {},
            kCashier};
}

const SpoiledAnswer kSpoiled[] = {
    // The game server made the order but its answer names none: the shell refuses it, naming the
    // request, and never hands the aggregator an empty order.
    {"GameOrderWithoutIdsOrAmount",
     [](DemoServers& servers) {
         servers.game->setAcceptedOrderSpoiler([](nlohmann::json& answer) {
             answer = {{"result", true}, {"msg", ""}, {"data", nlohmann::json::object()}};
         });
     },
     nullptr,
     "",
     true,
     "payment",
     {"onPayFailed(\"sdkPay fail: the answer's data lacks order_id, goods_id, an amount above 0 "
      "(GET https://h5.kxgame.example/fullpay/)",
      kGame + " answered GET /fullpay/ with HTTP 200, but the shell could not use the answer"}},
    {"GameLoginCheckRandomBody",
     [](DemoServers& servers) { servers.game->server().setFaults(testkit::Faults::garbage("/fulllogin/")); },
     nullptr,
     "",
     true,
     "login",
     {"checkLogin error: msg = (null)",
      kGame + " answered GET /fulllogin/ with HTTP 200, but the shell could not use the answer"}},
    // The game server's login answer comes a byte a second: the login road's reason names the request
    // still waiting, and the shell's late failure is no other road's.
    {"GameLoginCheckDribbled",
     [](DemoServers& servers) {
         servers.game->server().setFaults(testkit::Faults::dribbled(1, "/fulllogin/"));
     },
     nullptr,
     "",
     true,
     "login",
     {"the page had no answer within 20 s", kGame + " has not finished answering GET /fulllogin/ (asked "}},
    // A header block of 1 MiB: refused at the client's bound on header blocks, which the reason gives.
    {"GameLoginCheckHeaderBlock",
     [](DemoServers& servers) {
         servers.game->server().setFaults(testkit::Faults::headerBlockOf(1 << 20, "/fulllogin/"));
     },
     nullptr,
     "",
     true,
     "login",
     {kGame + " answered GET /fulllogin/: answer over its client's bound: ",
      "header block passed its bound of 262144 bytes"}},
    // The aggregator's server refuses the channel's login.
    {"AggregatorRefusesTheChannelLogin",
     [](DemoServers& servers) {
         servers.api->setChannelLoginCheck([](const std::string&, const std::string&) { return false; });
     },
     nullptr,
     "",
     true,
     "login",
     {"the aggregator's API server (aggregator-api, api.rarar.example) answered POST /v2/users/checklogin "
      "with "
      "HTTP 200, but the aggregator could not use the answer"}},
    {"RpcGatewayRandomBody",
     [](DemoServers& servers) { servers.rpc->server().setFaults(testkit::Faults::garbage()); },
     nullptr,
     "",
     true,
     "security token",
     {"obtained no device token", "the risk-control RPC gateway (rpc, rpc.zorare.example) answered POST /",
      "with HTTP 200, but the security SDK could not use the answer"}},
    // POSTs answered with a redirect: the sign-in and the wallet order.
    {"ChannelSignInRedirected",
     [](DemoServers& servers) {
         servers.channel->http().setFaults(testkit::Faults::redirecting(
             "https://api.tolvek.example/moved", "/sdkapicoupon2/(Login/telregister|login/dologin)"));
     },
     nullptr,
     "",
     true,
     "login",
     {kChannel + " answered POST /sdkapicoupon2/", " with a redirect to https://api.tolvek.example/moved; " +
                                                       kChannel + " answered GET /moved with HTTP 404"}},
    {"ChannelWalletOrderRedirected",
     [](DemoServers& servers) {
         servers.channel->http().setFaults(testkit::Faults::redirecting(
             "https://api.tolvek.example/moved", "/sdkapicoupon2/(ZorareappBillion/apppay|Zorare/zorare)"));
     },
     nullptr,
     "",
     true,
     "payment",
     {kChannel + " answered POST /sdkapicoupon2/", " with a redirect to https://api.tolvek.example/moved; " +
                                                       kChannel + " answered GET /moved with HTTP 404"}},
    // The payment SDK's log upload fails after the payment: the payment's road, not the next.
    {"GatewayLogUploadStatus500",
     gatewayAnswering(testkit::Faults::answering(500, "/sdklog.do")),
     nullptr,
     "",
     false,
     "payment",
     {kGateway + " answered POST /sdklog.do with HTTP 500"}},
    // The role report fails after its road ended: the role road's failure, not the payment's.
    {"ReportStatus500AfterItsRoad",
     [](DemoServers& servers) {
         testkit::Faults late = testkit::Faults::answering(500);
         late.delaySeconds = 3;
         servers.report->server().setFaults(late);
     },
     nullptr,
     "",
     true,
     "role report",
     {"the aggregator's report server (aggregator-report, report.rarar.example) answered GET /api/gateway "
      "with HTTP 500"}},
    // The web cashier's page fails on its own server's account: the reason names that server and the
    // engine's cause, not the gateway that answered well.
    {"CashierPageRefusedCertificate",
     nullptr,
     cashierPages(nullptr, &testkit::TestCA::untrusted()),
     "cashier",
     false,
     "payment",
     {kCashier + " did not answer GET /cashier/", ": TLS failure: "},
     "",
     {kUnusedGatewayAnswer}},
    {"CashierPageGzipBomb",
     nullptr,
     cashierPages([](testkit::H5CashierPages& pages) {
         pages.server().setFaults(testkit::Faults::gzipBombOf(std::size_t(256) << 20));
     }),
     "cashier",
     false,
     "payment",
     {kCashier + " "},
     "",
     {kUnusedGatewayAnswer}},
    // A picture that cannot be fetched fails no road, whatever the image host did: its placeholder
    // shows and the run notes the host and the cause.
    {"ImageHostTruncated",
     [](DemoServers& servers) { servers.images->server().setFaults(testkit::Faults::truncated(40)); },
     nullptr,
     "",
     true,
     "",
     {kImages + " did not answer GET /", ": connection failure: ", "its placeholder shows"}},
    {"ImageHostStatus500",
     [](DemoServers& servers) { servers.images->server().setFaults(testkit::Faults::answering(500)); },
     nullptr,
     "",
     true,
     "",
     {kImages + " answered GET /", " with HTTP 500; its placeholder shows"}},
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
    // A page that never ends: its own limits end its road, and the reason names the page's server and
    // request, never another server; a cashier page bigger than the cashier's bound on its answers
    // ends at that bound. (A game page of a few hundred MB is a real game's, and loads.)
    gamePageEndless(),
    cashierPageEndedBy("CashierPageEndless", endlessAtAPace(),
                       endedBy(kCashier, kCashierPage,
                               wk::detail::pageDeadlinePassed(kCashierPage, MQPWebVC::kPageDeadlineSeconds))),
    cashierPageEndedBy("CashierPageHuge", testkit::Faults::padded(std::size_t(200) << 20),
                       endedBy(kCashier, kCashierPage,
                               wk::detail::pageAnswerTooLarge(
                                   kCashierPage, wk::detail::forwardedAnswerBytes(MQPWebVC::kPageAnswerBytes)))),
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
    // A fault that fails a road is looked at in that road: the user centre's road after it is played
    // to its home and back, not toured. One that fails none shows in the pictures of every screen.
    const bool failsARoad = !std::string(spoiled.road).empty();
    const int code =
        playOnce(out, servers, nullptr,
                 {.walletInstalled = spoiled.walletInstalled,
                  .gamePageSeconds = spoiled.gamePageSeconds,
                  .tour = failsARoad && spoiled.userCentre.empty() ? UserCentreTour::Extent::HomeOnly
                                                                   : UserCentreTour::Extent::EveryScreen});
    const std::string text = out.str();
    for (const std::string& blame : spoiled.notInReason) EXPECT_FALSE(has(text, blame)) << text;
    if (!failsARoad) {
        EXPECT_EQ(code, 0) << text;
        const std::size_t note = text.find("kxgame: note: ");
        ASSERT_NE(note, std::string::npos) << text;
        const std::string line = text.substr(note, text.find('\n', note) - note);
        RecordProperty("note", line);
        for (const std::string& fragment : spoiled.reason) EXPECT_TRUE(has(line, fragment)) << line;
        return;
    }
    EXPECT_EQ(code, 1) << text;
    const std::string failed = std::string("kxgame: the ") + spoiled.road + " road ended unexpectedly: ";
    const std::size_t at = text.find(failed);
    ASSERT_NE(at, std::string::npos) << text;
    const std::string reason = text.substr(at + failed.size(), text.find('\n', at) - at - failed.size());
    RecordProperty("reason", reason);
    for (const std::string& fragment : spoiled.reason) EXPECT_TRUE(has(reason, fragment)) << reason;
    if (!spoiled.oneOf.empty())
        EXPECT_TRUE(std::ranges::any_of(spoiled.oneOf, [&](const std::string& f) { return has(reason, f); }))
            << reason;
    // Each server is named by its role and host, "(role, host.example)": this one, once, with one cause.
    if (!spoiled.onlyServer.empty()) {
        EXPECT_EQ(occurrences(reason, ".example)"), 1u) << reason;
        EXPECT_EQ(occurrences(reason, spoiled.onlyServer), 1u) << reason;
    }
    // One fault, one failed road: the roads after it were played and ended as expected.
    EXPECT_EQ(occurrences(text, "road ended unexpectedly"), 1u) << text;
    if (!spoiled.userCentre.empty())
        EXPECT_TRUE(has(text, "kxgame: the user centre road " + spoiled.userCentre)) << text;
}

// A transfer its client cancelled itself (its deadline passed, its screen closed) blames no server;
// one cancelled at its TLS challenge, as a client refuses a certificate, says so in its error.
TEST(TransferReasons, ACancelIsACertificateRefusalOnlyWhenItsErrorSaysSo) {
    ns::LoadEvent ended;
    ended.kind = ns::LoadEvent::Kind::Ended;
    ended.method = "GET";
    ended.url = "https://img.tolvek.example/avatars/1.png";
    ended.error = ns::URLError(ns::URLErrorCancelled, nullptr);
    EXPECT_EQ(TransferWatch::problemOf(ended), "");
    for (long code : {ns::URLErrorCancelled, ns::URLErrorUserCancelledAuthentication}) {
        ended.error = ns::URLError(
            code, nullptr, {{ns::LocalizedFailureReasonErrorKey, ns::URLErrorRefusedAtChallengeReason}});
        EXPECT_EQ(TransferWatch::problemOf(ended),
                  kImages +
                      " did not answer GET /avatars/1.png: TLS failure: the server's certificate was "
                      "refused (the transfer was cancelled at its TLS challenge)")
            << code;
    }
    // A time-out is the server's slowness, not its certificate.
    ended.error = ns::URLError(ns::URLErrorTimedOut, nullptr);
    EXPECT_EQ(TransferWatch::problemOf(ended).find("certificate"), std::string::npos);
}

// A failure a reason names already, seen by another client of the same request (the engine, the
// shell's own connection), is the same failure; another request's or another server's is not.
TEST(TransferReasons, AFailureIsNamedOnceWhicheverClientSawIt) {
    const std::string named = "the game page did not load; " + kGame +
                              " did not answer GET /game/184/: time-out: The request timed out. (the page "
                              "did not finish loading within its deadline of 30 s)";
    const struct {
        std::string problem;
        bool same;
    } cases[] = {
        {kGame + " did not answer GET /game/184/: TLS failure: Error reading data from TLS socket", true},
        {kGame + " answered GET /game/184/: answer over its client's bound: resource exceeds maximum size",
         true},
        {kGame + " did not answer GET /game/185/: time-out: The request timed out.", false},
        {kGame + " did not answer POST /game/184/: time-out: The request timed out.", false},
        {kChannel + " did not answer GET /game/184/: time-out: The request timed out.", false},
        {kGame + " answered GET /game/184/ with HTTP 500", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TransferWatch::namesFailureOf(named, c.problem), c.same) << c.problem;
}

INSTANTIATE_TEST_SUITE_P(SpoiledAnswers, KxgameReasons, ::testing::ValuesIn(kSpoiled),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
