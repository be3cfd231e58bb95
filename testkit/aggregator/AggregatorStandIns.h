// testkit::AggregatorStandIns: the aggregator's four servers under the addresses the aggregator is
// built with (its API server over HTTPS, the report, rules and server-list servers), knowing the
// product the bundle ships, with the rules and an empty server list for one channel. Tests and the
// demo start one, then run the real aggregator against it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "testkit/aggregator/AggregatorApiServer.h"
#include "testkit/aggregator/AggregatorContentServers.h"
#include "testkit/aggregator/AggregatorReportServer.h"

namespace testkit {

class AggregatorStandIns {
public:
    // The channel code the bundle's channel configuration ships.
    static constexpr const char* kShippedChannelCode = "977";

    explicit AggregatorStandIns(std::string channelCode = kShippedChannelCode);

    // The host name of one of the aggregator's built-in base addresses.
    static std::string hostOf(const std::string& baseURL);

    // The shipped product (empty code and key when the bundle's settings lack it).
    const AggregatorApiServer::Product& product() const { return product_; }
    const std::string& channelCode() const { return channelCode_; }

    // Logins are checked against the channel's users; hand in the channel stand-in's check:
    //   aggregator.api.setChannelLoginCheck(
    //       [&](const std::string& uid, const std::string& token) { return channel.verifyLogin(uid, token);
    //       });
    AggregatorApiServer api;
    AggregatorReportServer report;
    AggregatorRulesServer rules;
    AggregatorServerListServer list;

private:
    AggregatorApiServer::Product product_;
    std::string channelCode_;
};

}  // namespace testkit
