// DemoServers: the servers kxgame plays against. Each role gets its stand-in on loopback (the game
// server, the channel server and the aggregator's API, report, rules and server-list servers), unless
// the command line sends it to an external server: then no stand-in starts for it and its host is
// led to the external one (the game's address is replaced whole). A CA file the caller names in
// KX_CA_FILE stays trusted beside the stand-ins' test CA, so external HTTPS servers verify.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "testkit/aggregator/AggregatorApiServer.h"
#include "testkit/aggregator/AggregatorContentServers.h"
#include "testkit/aggregator/AggregatorReportServer.h"
#include "testkit/channel/ChannelServer.h"
#include "testkit/game/GameWebServer.h"

class DemoServers {
public:
    // `external`: role -> base URL, as DemoOptions parsed it. Says on `out` where each role is.
    DemoServers(const std::map<std::string, std::string>& external, std::ostream& out);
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

    // Why the caller's CA file cannot be used ("" when there is none or it is fine); checked before
    // any stand-in starts.
    static std::string callersCAProblem();

private:
    // Leads the built-in host of `role` to the external URL.
    static void sendElsewhere(const std::string& role, const std::string& url);
    // Trusts the caller's CA file beside the test CA the stand-ins installed, through one file in
    // the home folder named in KX_CA_FILE.
    static void trustBoth(const std::string& callersFile, std::ostream& out);
};
