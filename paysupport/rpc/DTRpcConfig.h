// DTRpcConfig: the settings one RPC call is made against (gateway URL, compression, activity
// indicator, time-out), global, per operation type or for one call of a thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/network/URL.h"

class DTRpcConfig {
public:
    std::optional<ns::URL> gatewayURL;
    bool networkActivityIndicatorVisible = true;
    bool requestGZip = false;  // the request body may be gzip-compressed
    // When set and not empty, the configuration belongs to that operation type only.
    std::string operationType;
    double timeout = 10.0;  // seconds; used by the asynchronous call
    ns::Dictionary userInfo;

    static std::shared_ptr<DTRpcConfig> config() { return std::make_shared<DTRpcConfig>(); }
    // A new configuration with the same six values.
    std::shared_ptr<DTRpcConfig> copy() const { return std::make_shared<DTRpcConfig>(*this); }
};
