// DemoServers: the servers kxgame plays against. Each role (DemoOptions::roles) gets its stand-in on
// loopback, unless the command line sends it to an external server: then no stand-in starts for it
// and its built-in host is led to the external one (the game's address is replaced whole). Every
// stand-in the run uses starts here, so that the trust set up last holds for the whole run: a CA
// file the caller names in KX_CA_FILE stays trusted beside the stand-ins' test CA (or alone, when
// no HTTPS stand-in runs), for the native code and the web views alike.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "testkit/aggregator/AggregatorApiServer.h"
#include "testkit/aggregator/AggregatorContentServers.h"
#include "testkit/aggregator/AggregatorReportServer.h"
#include "testkit/aid/AidServer.h"
#include "testkit/channel/ChannelServer.h"
#include "testkit/game/GameWebServer.h"
#include "testkit/h5pages/H5CashierPages.h"
#include "testkit/images/ImageHost.h"
#include "testkit/paygateway/PayGatewayServer.h"
#include "testkit/rpc/RpcGateway.h"
#include "testkit/security/SecurityGateway.h"

class DemoServers {
public:
    // The image host the channel server's replies name for avatars and pictures.
    static constexpr const char* kImageBase = "https://img.tolvek.example";
    // Where on it the player's badges are (the VIP's and the title grade's).
    static constexpr const char* kVipBadgePath = "/badge/vip.png";
    static constexpr const char* kTitleBadgePath = "/badge/title.png";

    // `external`: role -> base URL, as DemoOptions parsed it. Says on `out` where each role is. With
    // the wallet application installed the payment never reaches the payment gateway or its H5
    // cashier pages: their stand-ins do not start.
    DemoServers(const std::map<std::string, std::string>& external, std::ostream& out,
                bool walletInstalled = true);
    ~DemoServers();
    DemoServers(const DemoServers&) = delete;
    DemoServers& operator=(const DemoServers&) = delete;

    // The stand-ins, null for a role sent elsewhere. The API server checks logins against the
    // channel's stand-in when both run here.
    std::unique_ptr<testkit::GameWebServer> game;
    std::unique_ptr<testkit::ChannelServer> channel;
    std::unique_ptr<testkit::AggregatorApiServer> api;
    std::unique_ptr<testkit::AggregatorReportServer> report;
    std::unique_ptr<testkit::AggregatorRulesServer> rules;
    std::unique_ptr<testkit::AggregatorServerListServer> list;
    std::unique_ptr<testkit::PayGatewayServer> gateway;
    std::unique_ptr<testkit::H5CashierPages> cashier;
    std::unique_ptr<testkit::RpcGateway> rpc;
    std::unique_ptr<testkit::SecurityGateway> security;  // on `rpc`
    std::unique_ptr<testkit::AidServer> aid;
    std::unique_ptr<testkit::ImageHost> images;

    // What the channel's and the image host's stand-ins (here, or outside ones in tests) are seeded
    // with: a player who still has to verify a real name and a notice to show; the avatars and
    // pictures the channel's replies name.
    static void seedChannel(testkit::ChannelServer& channel);
    static void serveImages(testkit::ImageHost& images);

    // Why the caller's CA file cannot be used ("" when there is none or it is fine); checked before
    // any stand-in starts.
    static std::string callersCAProblem();

private:
    // Leads the built-in host of `role` to the external URL.
    static void sendElsewhere(const std::string& role, const std::string& url);
    // Trusts the caller's CA file beside the test CA the HTTPS stand-ins installed (through one
    // file in the home folder named in KX_CA_FILE), or alone when none did.
    static void trustCallersCA(const std::string& callersFile, std::ostream& out);
};
