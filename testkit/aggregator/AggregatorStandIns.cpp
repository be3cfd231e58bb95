/*
 * Builds the aggregator's test servers for one channel code. The shipped product is registered on
 * the API server, with an empty code and key when the settings lack it. Each server is published
 * under the host of its built-in base URL, with default rules and an empty server list.
 */
#include "testkit/aggregator/AggregatorStandIns.h"

#include "aggregator/net/AggregatorServers.h"
#include "platform/network/URL.h"

namespace testkit {

std::string AggregatorStandIns::hostOf(const std::string& baseURL) {
    std::optional<ns::URL> url = ns::URL::URLWithString(baseURL);
    // An unparsable base URL yields an empty host name.
    return url ? url->host() : "";
}

AggregatorStandIns::AggregatorStandIns(std::string channelCode)
    : product_(AggregatorApiServer::shippedProduct().value_or(AggregatorApiServer::Product{})),
      channelCode_(std::move(channelCode)) {
    api.addProduct(product_.code, product_.key);
    api.addHost(hostOf(kAggregatorApiBaseURL));
    report.publish(hostOf(kAggregatorReportBaseURL));
    rules.publish(hostOf(kAggregatorRulesBaseURL));
    list.publish(hostOf(kAggregatorServerListBaseURL));
    rules.setRules(product_.code, channelCode_,
                   nlohmann::json{{"realname", {{"checkPayTime", "0"}, {"checkLoginTime", "0"}}}});
    list.setServerList(product_.code, channelCode_, {});
}

}  // namespace testkit
