/*
 * Runs the same failure switches across four servers (API, report, rules and server list) through
 * one Service record for each. The record holds how to reach the server, a request it answers
 * normally, and callbacks to its server object, its take-down and its error page. SetUp publishes
 * all four and seeds the rules and server list, so each normal request gets a 200 JSON answer. The
 * tests loop over the services and set one switch at a time, resetting it before the next.
 */
#include <gtest/gtest.h>

#include <functional>

#include "testkit/aggregator/AggregatorApiServer.h"
#include "testkit/aggregator/AggregatorContentServers.h"
#include "testkit/aggregator/AggregatorReportServer.h"
#include "tests/testkit_aggregator/Clients.h"

namespace {

using namespace testkit;

using kxtest::kCode;
using kxtest::kKey;

// One stand-in seen through what every one of them offers, with a request it answers normally.
struct Service {
    const char* name;
    std::string host;
    bool https;
    std::string method, target, body;
    // Gives access to the server object the faults are set on.
    std::function<StandInServer&()> server;
    std::function<void()> takeDown;
    // std::nullopt turns the error page off; a status number turns it on with that status.
    std::function<void(std::optional<int>)> setErrorPage;

    kxtest::Answer ask(double readTimeout = 5) const {
        // The port follows the scheme: 443 for HTTPS, 80 for plain HTTP.
        return kxtest::send(method, https, host, https ? 443 : 80, target, body, readTimeout);
    }
};

class KxAggregatorFailureSwitches : public ::testing::Test {
protected:
    void SetUp() override {
        api.addProduct(kCode, kKey);
        api.addHost("api.rarar.example");
        report.publish("report.rarar.example");
        rules.publish("rules.rarar.example");
        // Without these rules and the server list below, their normal requests would get 404
        // instead of 200 JSON.
        rules.setRules(kCode, "977", nlohmann::json{{"realname", {{"checkPayTime", "0"}}}});
        list.publish("list.rarar.example");
        list.setServerList(kCode, "977", {"https://api.rarar.example"});
        // The API request carries only device_id. The tests need only a 200 answer with parsable
        // JSON, which a refusal envelope also gives.
        services = {
            {"api", "api.rarar.example", true, "POST", "/v1/api/init",
             AggregatorWire::makeSignedBody({{"device_id", "dev-1"}}, kCode, kKey),
             [this]() -> StandInServer& { return api.host(0); }, [this] { api.takeDown(0); },
             [this](std::optional<int> s) { api.setErrorPage(0, s); }},
            {"report", "report.rarar.example", false, "GET",
             "/api/gateway?uid=u1&username=u&action=role&productCode=" + std::string(kCode) +
                 "&channelCode=977&time=1700000000123&sdkVersion=2.5.3&gameVersion=1.0.0&deviceId=dev-1",
             "", [this]() -> StandInServer& { return report.server(); }, [this] { report.takeDown(); },
             [this](std::optional<int> s) { report.setErrorPage(s); }},
            {"rules", "rules.rarar.example", false, "GET", "/" + std::string(kCode) + "/977.html", "",
             [this]() -> StandInServer& { return rules.server(); }, [this] { rules.takeDown(); },
             [this](std::optional<int> s) { rules.setErrorPage(s); }},
            {"server list", "list.rarar.example", false, "GET", "/" + std::string(kCode) + "-977.html", "",
             [this]() -> StandInServer& { return list.server(); }, [this] { list.takeDown(); },
             [this](std::optional<int> s) { list.setErrorPage(s); }},
        };
    }

    AggregatorApiServer api;
    AggregatorReportServer report;
    AggregatorRulesServer rules;
    AggregatorServerListServer list;
    std::vector<Service> services;
};

TEST_F(KxAggregatorFailureSwitches, ErrorPagesAndServerFaults) {
    for (const Service& s : services) {
        kxtest::Answer normal = s.ask();
        EXPECT_EQ(normal.status, 200) << s.name;
        EXPECT_FALSE(normal.json().is_discarded()) << s.name;

        // The error page answers with the given status and an HTML body. It is cleared before the
        // faults are tried, so the checks do not overlap.
        s.setErrorPage(500);
        kxtest::Answer page = s.ask();
        EXPECT_EQ(page.status, 500) << s.name;
        EXPECT_EQ(page.contentType, "text/html") << s.name;
        EXPECT_NE(page.body.find("<html>"), std::string::npos) << s.name;
        s.setErrorPage(std::nullopt);

        // Answers 500 with an empty body, unlike the error page's HTML.
        s.server().setFaults(Faults::answering(500));
        kxtest::Answer failed = s.ask();
        EXPECT_EQ(failed.status, 500) << s.name;
        EXPECT_TRUE(failed.body.empty()) << s.name;

        // Answers 200 with a body that does not parse as JSON.
        s.server().setFaults(Faults::garbage());
        kxtest::Answer junk = s.ask();
        EXPECT_EQ(junk.status, 200) << s.name;
        EXPECT_TRUE(junk.json().is_discarded()) << s.name;

        s.server().setFaults(Faults::delayed(60));  // cut short when the server stops
        // The 0.3-second read timeout expires long before the 60-second delay, so the answer
        // counts as not connected.
        EXPECT_FALSE(s.ask(0.3).connected) << s.name;

        // After clearing the faults, the normal 200 answer must come back, so the next service
        // starts clean.
        s.server().clearFaults();
        EXPECT_EQ(s.ask().status, 200) << s.name;
    }
}

TEST_F(KxAggregatorFailureSwitches, TakenDownHostsRefuseConnections) {
    for (const Service& s : services) {
        // The port is read before the take-down, so it can be compared with where the host map
        // still points afterwards.
        const int port = s.server().port();
        s.takeDown();
        EXPECT_FALSE(s.ask().connected) << s.name;
        // The name still leads to the closed port, as a dead host's address would.
        std::optional<ns::URLHostMap::Target> target =
            ns::URLHostMap::shared().lookup(s.host, s.https ? 443 : 80);
        ASSERT_TRUE(target) << s.name;
        EXPECT_EQ(target->port, port) << s.name;
    }
}

}  // namespace
