// APConfig: keeps the SDK configuration that the gateway returns for the "info" request in the
// preferences, where the payment facade reads it.
#pragma once

#include "platform/foundation/Value.h"

class APConfig {
public:
    // Writes "zor_tbreturl", "zor_stop_fetch_config_time" and "zor_launch_scheme" from the
    // configuration. A failed fetch ({"error": ...}) leaves the stored configuration as it was.
    static void updateConfig(const ns::Value& config);

    APConfig() = delete;
};
