// internal_DeviceInfoMXXTIY: the platform getters behind the security SDK's device facts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

// Its constructor is deleted, so no instance ever exists and every getter is reached through the
// class name, as in internal_DeviceInfoMXXTIY::osVersion().
class internal_DeviceInfoMXXTIY {
public:
    static std::string osVersion();
    static std::string osName();
    static std::string bundleId();
    static std::string screenSizeText();
    static std::uint16_t jailbreakLevel();
    static bool isSimulator();
    static std::string carrierName();
    static std::string deviceName();
    // Getters typed std::optional can come back empty, so callers must test for a value before
    // reading it; the std::string getters always hand back a string, which may be empty.
    static std::optional<std::string> vendorId();
    static std::optional<std::string> advertisingId();
    static std::string machineModel();
    static long long cpuFrequency();
    static long long cpuCount();
    // The two disk sizes and currentWiFiInfo come back as ns::Value rather than a number or
    // struct, so callers must check what the value holds before using it.
    static ns::Value diskTotalSize();
    static ns::Value diskFreeSize();
    static float batteryCharge();
    static long long batteryChargeState();
    static std::optional<std::string> wifiBSSID();
    static std::string kernelHostName();
    static std::string hardwareMachine();
    static std::string screenWidthText();
    static std::string screenHeightText();
    static std::uint64_t physicalMemorySize();
    static std::string appBundleId();
    static std::string appBuildVersion();
    static ns::Value currentWiFiInfo();
    static std::optional<std::string> preferredLanguage();
    static std::string timeZoneText();
    static std::optional<std::string> carrierNetworkCode();
    static std::optional<std::string> carrierCountryCode();
    static std::string bootTimeText();
    static std::string uptimeText();
    static std::string sensorList();
    // Answers raw bytes, not text, or nothing at all.
    static std::optional<ns::Data> biometricDomainState();

    // By run-time lookup: the advertising identifier's text, or nil when a piece is missing.
    static std::optional<std::string> internal_getAdvIdDisabled();

    internal_DeviceInfoMXXTIY() = delete;
};
