/*
 * Holds the environment mode in an atomic and turns it into the gateway host and RPC address on
 * every call, so a mode change applies to the next URL built.
 */
#include "paysupport/security/ASSCommon.h"

#include <atomic>

#include "paysupport/security/ASSSecuritySettings.h"
#include "paysupport/security/RazUzoRDeviceInfoMXXTIY.h"
#include "platform/text/Strings.h"

namespace {

std::atomic<int> gMode{0};

const char* hostKey(int mode) {
    switch (mode) {
        case 2:
            return "ASSGatewayHostTest";
        case 3:
            return "ASSGatewayHostStable";
        default:
            return "ASSGatewayHostProduction";
    }
}

}  // namespace

void ASSCommon::setupEnvironmentMode(int mode) {
    gMode = mode;
}

int ASSCommon::environmentMode() {
    return gMode;
}

std::string ASSCommon::getRPCURL() {
    return "https://" + getServerHost() + "/mgw.htm";
}

std::string ASSCommon::getServerHost() {
    return ASSSecuritySettings::gatewayHost(hostKey(gMode));
}

bool ASSCommon::useURLWhitelist() {
    // The comparison is numeric, so "10.0" is greater than "8.4.1" and gives true. "8.4.1" itself
    // compares equal and gives false.
    return ns::str::compare(RazUzoRDeviceInfoMXXTIY::osVersion(), "8.4.1", ns::str::NumericSearch) ==
           ns::ComparisonResult::Descending;
}
