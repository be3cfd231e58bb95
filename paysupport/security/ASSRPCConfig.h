// Registers the security SDK's gateway configuration for one operation type on the default RPC client.
#pragma once

namespace ASSRPCConfig {

void registerForOperation(const char* operationType, bool activityIndicator, bool gzip);

}  // namespace ASSRPCConfig
