/*
 * Tests the report server and the two content servers directly, over plain HTTP on port 80. Each
 * test makes and publishes its own server. The report server takes role reports as GET queries and
 * answers a signed payment-limit query sent as a POST. The content servers serve JSON for each
 * product and channel at fixed paths and answer 404 for anything unset or removed.
 */
#include <gtest/gtest.h>

#include "aggregator/core/NSString_Extend.h"
#include "testkit/aggregator/AggregatorContentServers.h"
#include "testkit/aggregator/AggregatorReportServer.h"
#include "tests/testkit_aggregator/Clients.h"

namespace {

using namespace testkit;

using kxtest::kCode;

kxtest::Answer get(const std::string& host, const std::string& target) {
    return kxtest::send("GET", false, host, 80, target);
}

// The eleven payment-limit fields in their signed order, with a value for each.
std::vector<std::pair<std::string, std::string>> payDataFields() {
    return {{"uid", "u1"},
            {"productCode", kCode},
            {"realStatus", "1"},
            {"action", "checkRealnamePay"},
            {"gameVersion", "1.0.0"},
            {"sdkVersion", "2.5.3"},
            {"channelVersion", "3.2"},
            {"time", "1700000000000"},
            {"deviceId", "dev-1"},
            {"age", "16"},
            {"channelCode", "977"}};
}

std::string join(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    // Joins without escaping or a leading '&', e.g. {{"a","1"},{"b","2"}} gives "a=1&b=2".
    for (const auto& [k, v] : fields) out += (out.empty() ? "" : "&") + k + "=" + v;
    return out;
}

TEST(KxAggregatorReportServer, TakesRoleReports) {
    AggregatorReportServer report;
    // publish returns the base URL, here with the "/api" path.
    EXPECT_EQ(report.publish("report.rarar.example"), "http://report.rarar.example/api");

    // This text starts with '&'. Its first 12 characters are "&action=role", which substr(12)
    // drops so the "dance" case can supply its own action.
    const std::string fixedFields = "&action=role&productCode=" + std::string(kCode) +
                                    "&channelCode=977&time=1700000000123&sdkVersion=2.5.3&gameVersion=1.0.0"
                                    "&deviceId=dev-1&channelVersion=4";
    kxtest::Answer answer =
        get("report.rarar.example",
            "/api/gateway?uid=u1&username=%E7%8E%A9%E5%AE%B6&gameRoleName=a%20b" + fixedFields);
    EXPECT_EQ(answer.json(), AggregatorWire::success());
    // Each rule refuses, with why.
    const std::pair<std::string, std::string> refused[] = {
        {"/api/gateway?uid=u1&username=x" + fixedFields + "&", "the query ends with \"&\""},
        {"/api/gateway?uid=u1&username=x&action=dance" + fixedFields.substr(12),
         "\"action\" is \"dance\", not \"role\""},
        {"/api/gateway?username=x" + fixedFields, "missing key \"uid\""},
        {"/api/gateway?uid=u1&username=x&level=3" + fixedFields, "unknown key \"level\""},
        {"/api/gateway?uid=u1&username=x" + fixedFields + "&sdkVersion=2.5.3",
         "field \"sdkVersion\" given twice"},
    };
    // Each refused query still gets a bad-request envelope, and its reason is recorded on the last
    // report.
    for (const auto& [target, why] : refused) {
        EXPECT_EQ(get("report.rarar.example", target).json()["error"]["id"], AggregatorErrors::kBadRequest)
            << target;
        EXPECT_EQ(report.reports().back().refusal, why) << target;
    }

    // roleReports holds only accepted role reports, while reports() also keeps the five refused
    // ones: 1 + 5 = 6.
    std::vector<AggregatorReportServer::Report> roles = report.roleReports();
    ASSERT_EQ(roles.size(), 1u);
    EXPECT_EQ(roles[0].field("username"), "玩家");
    EXPECT_EQ(roles[0].field("gameRoleName"), "a b");
    // Fields keep the query's order, so uid comes first.
    EXPECT_EQ(roles[0].fields.front(), (std::pair<std::string, std::string>{"uid", "u1"}));
    EXPECT_EQ(report.reports().size(), 1u + std::size(refused));
}

TEST(KxAggregatorReportServer, AnswersTheSignedPaymentLimitQuery) {
    AggregatorReportServer report;
    report.publish("report.rarar.example");
    // Only u1 has a monthly amount, so any other uid should get 0.
    report.setMonthlyPaid(kCode, "u1", 120);
    auto post = [](const std::string& body) {
        return kxtest::send("POST", false, "report.rarar.example", 80, "/api/getData", body).json();
    };

    // Made outside this code base: md5sum of the eleven pairs joined by "&".
    EXPECT_EQ(NSString_Extend::md5Stringg(join(payDataFields())), "2ae3ca452f39c41aec6d2ec76ef6a4bf");
    // Sends the eleven pairs with the sign that was just checked.
    const std::string body = join(payDataFields()) + "&sign=2ae3ca452f39c41aec6d2ec76ef6a4bf";
    nlohmann::json answer = post(body);
    EXPECT_EQ(answer["result"], true) << answer;
    EXPECT_EQ(answer["data"]["amount"], 120);

    auto other = payDataFields();
    other[0].second = "u2";
    // Re-signed over the changed values, so the query is accepted and reports 0 for u2.
    const std::string otherBody = join(other) + "&sign=" + NSString_Extend::md5Stringg(join(other));
    EXPECT_EQ(post(otherBody)["data"]["amount"], 0);

    auto missing = payDataFields();
    // Drops channelCode, the last pair, and re-signs, so only the missing field causes the
    // refusal.
    missing.pop_back();
    const struct {
        const char* what;
        std::string body;
        int errorId;
    } refused[] = {
        {"sign of other values", join(other) + "&sign=2ae3ca452f39c41aec6d2ec76ef6a4bf",
         AggregatorErrors::kBadSign},
        {"no sign", join(payDataFields()), AggregatorErrors::kBadRequest},
        {"a field missing", join(missing) + "&sign=" + NSString_Extend::md5Stringg(join(missing)),
         AggregatorErrors::kBadRequest},
    };
    for (const auto& c : refused) EXPECT_EQ(post(c.body)["error"]["id"], c.errorId) << c.what;
    // Five = two accepted queries + three refused ones. None of them is a role report.
    EXPECT_EQ(report.reports().size(), 5u);
    EXPECT_TRUE(report.roleReports().empty());
}

TEST(KxAggregatorContentServers, ServeRulesPerProductAndChannel) {
    AggregatorRulesServer rules;
    EXPECT_EQ(rules.publish("rules.rarar.example"), "http://rules.rarar.example");
    const nlohmann::json content = {{"realname", {{"checkPayTime", "1"}}}};
    rules.setRules(kCode, "977", content);

    // The bare path and the "/static/" path serve the same content.
    for (const std::string& target :
         {"/" + std::string(kCode) + "/977.html", "/static/" + std::string(kCode) + "/977.html"}) {
        kxtest::Answer answer = get("rules.rarar.example", target);
        EXPECT_EQ(answer.status, 200) << target;
        EXPECT_EQ(answer.json(), content) << target;
    }
    kxtest::Answer missing = get("rules.rarar.example", "/" + std::string(kCode) + "/978.html");
    EXPECT_EQ(missing.status, 404);
    // An unknown channel gets a 404 HTML page, not JSON.
    EXPECT_TRUE(missing.json().is_discarded());  // an HTML page

    // std::nullopt removes the rules, after which the path answers 404.
    rules.setRules(kCode, "977", std::nullopt);
    EXPECT_EQ(get("rules.rarar.example", "/" + std::string(kCode) + "/977.html").status, 404);
    // Four requests: the two served, the unknown channel and the removed one. 404 answers count
    // too.
    EXPECT_EQ(rules.server().requestCount(), 4u);
}

TEST(KxAggregatorContentServers, ServeServerLists) {
    AggregatorServerListServer list;
    EXPECT_EQ(list.publish("list.rarar.example"), "http://list.rarar.example");
    list.setServerList(kCode, "977", {"https://api2.rarar.example", "https://api3.rarar.example"});

    kxtest::Answer answer = get("list.rarar.example", "/" + std::string(kCode) + "-977.html");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json(), nlohmann::json({"https://api2.rarar.example", "https://api3.rarar.example"}));
    // The list is kept per channel, so channel 1 of the same product answers 404.
    EXPECT_EQ(get("list.rarar.example", "/" + std::string(kCode) + "-1.html").status, 404);

    // Removing the list makes its path answer 404.
    list.removeServerList(kCode, "977");
    EXPECT_EQ(get("list.rarar.example", "/" + std::string(kCode) + "-977.html").status, 404);
}

}  // namespace
