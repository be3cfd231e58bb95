#include "paysupport/security/ASSRPCConfig.h"

#include "paysupport/rpc/DTRpcClient.h"
#include "paysupport/security/ASSCommon.h"

namespace ASSRPCConfig {

void registerForOperation(const char* operationType, bool activityIndicator, bool gzip) {
    auto config = DTRpcConfig::config();
    config->gatewayURL = ns::URL::URLWithString(ASSCommon::getRPCURL());
    config->networkActivityIndicatorVisible = activityIndicator;
    config->requestGZip = gzip;
    config->operationType = operationType;
    // Scope 0 with an operation type: the configuration of that type.
    DTRpcClient::defaultClient().setConfig(config, 0);
}

}  // namespace ASSRPCConfig
