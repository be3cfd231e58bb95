// The security SDK's record key string and its gateway hosts, read from the bundle's settings file
// "KXSettings.plist" so that none is built into the program.
#pragma once

#include <optional>
#include <string>

namespace ASSSecuritySettings {

// The key string of the sealed records ("ASSRecordKeyString": 64 printable ASCII characters); absent,
// and logged once, when the settings lack it or it is malformed: records then neither seal nor open.
std::optional<std::string> recordKeyString();
// The risk-control gateway hosts: production, test and pre-release ("ASSGatewayHostProduction",
// "ASSGatewayHostTest", "ASSGatewayHostStable").
std::string gatewayHost(const char* key);

}  // namespace ASSSecuritySettings
