// RazUzoRDeviceInfoMXXTIY: the device facts of the security SDK, each answering its default when the
// platform raises.
#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Value.h"

// Every member is static and the wrappers keep no state, so each call reads the platform afresh.
// Failures show up only as the fallback values.
class RazUzoRDeviceInfoMXXTIY {
public:
    // 0-5 (status codes of RazUzoRReachabilityMXXTIY); 0 when no reachability object can be made.
    static long networkStatusForHost(const std::string& hostName);
    static std::string osVersion();
    static std::string osName();
    static std::string bundleId();
    static std::string screenSizeText();
    // 0 is both a possible level and the fallback, so a 0 does not show whether the read
    // succeeded.
    static std::uint16_t jailbreakLevel();
    static bool isSimulator();
    static std::string carrierName();
    static std::string deviceName();
    // vendorId, advertisingId, wifiBSSID, preferredLanguage and the two carrier codes give "" for
    // a missing value and for a raised exception alike.
    static std::string vendorId();
    static std::string advertisingId();
    static std::string machineModel();
    static long long cpuFrequency();
    static long long cpuCount();
    static ns::Value diskTotalSize();
    static ns::Value diskFreeSize();
    // 0.0 when the platform raises.
    static float batteryCharge();
    static long long batteryChargeState();
    static std::string wifiBSSID();
    static std::string kernelHostName();
    static std::string hardwareMachine();
    static std::string screenWidthText();
    static std::string screenHeightText();
    static std::uint64_t physicalMemorySize();
    static std::string appBundleId();
    static std::string appBuildVersion();
    static ns::Value currentWiFiInfo();
    static std::string preferredLanguage();
    static std::string timeZoneText();
    static std::string carrierNetworkCode();
    static std::string carrierCountryCode();
    static std::string bootTimeText();
    static std::string uptimeText();
    static std::string sensorList();
    static ns::Value biometricDomainState();
    // Both answer 0 without reading the platform.
    static std::uint16_t reservedFactA() { return 0; }
    static std::uint16_t reservedFactB() { return 0; }

    RazUzoRDeviceInfoMXXTIY() = delete;
};
