/*
 * Wraps each device fact of internal_DeviceInfoMXXTIY so that a platform exception becomes a fixed
 * default: empty text, zero, false or an empty Value. Plain getters go through guarded.
 * Optional-text getters go through text, which also turns a missing value into "". Only
 * ns::Exception is caught, so any other exception reaches the caller. networkStatusForHost and
 * biometricDomainState convert their results inside the guard.
 */
#include "paysupport/security/RazUzoRDeviceInfoMXXTIY.h"

#include "paysupport/security/RazUzoRReachabilityMXXTIY.h"
#include "paysupport/security/internal_DeviceInfoMXXTIY.h"
#include "platform/foundation/Error.h"

namespace {

// A platform exception gives the default; any other passes through.
template <class T, class Get>
T guarded(T fallback, Get get) {
    // get must return something convertible to T; the fallback is returned only when get throws.
    try {
        return get();
    } catch (const ns::Exception&) {
        return fallback;
    }
}

template <class Get>
std::string text(Get get) {
    // Example: a getter answering nullopt and a getter that throws both give "".
    return guarded<std::string>("", [&] { return std::string(get().value_or("")); });
}

using Info = internal_DeviceInfoMXXTIY;

}  // namespace

long RazUzoRDeviceInfoMXXTIY::networkStatusForHost(const std::string& hostName) {
    return guarded<long>(0, [&] {
        auto reachability = RazUzoRReachabilityMXXTIY::reachabilityWithHostName(hostName);
        // Writing 0L keeps the lambda's return type long on both branches.
        if (!reachability) return 0L;
        const long status = reachability->currentReachabilityStatus();
        // Values of 6 or more become 0; for example 7 gives 0, while 4 passes unchanged.
        return status >= 6 ? 0L : status;
    });
}

std::string RazUzoRDeviceInfoMXXTIY::osVersion() {
    // Platform functions are passed as they are; guarded calls each with no arguments.
    return guarded<std::string>("", Info::osVersion);
}
std::string RazUzoRDeviceInfoMXXTIY::osName() {
    return guarded<std::string>("", Info::osName);
}
std::string RazUzoRDeviceInfoMXXTIY::bundleId() {
    return guarded<std::string>("", Info::bundleId);
}
std::string RazUzoRDeviceInfoMXXTIY::screenSizeText() {
    return guarded<std::string>("", Info::screenSizeText);
}
std::uint16_t RazUzoRDeviceInfoMXXTIY::jailbreakLevel() {
    return guarded<std::uint16_t>(0, Info::jailbreakLevel);
}
bool RazUzoRDeviceInfoMXXTIY::isSimulator() {
    return guarded(false, Info::isSimulator);
}
std::string RazUzoRDeviceInfoMXXTIY::carrierName() {
    return guarded<std::string>("", Info::carrierName);
}
std::string RazUzoRDeviceInfoMXXTIY::deviceName() {
    return guarded<std::string>("", Info::deviceName);
}
std::string RazUzoRDeviceInfoMXXTIY::vendorId() {
    return text(Info::vendorId);
}
std::string RazUzoRDeviceInfoMXXTIY::advertisingId() {
    return text(Info::advertisingId);
}
std::string RazUzoRDeviceInfoMXXTIY::machineModel() {
    return guarded<std::string>("", Info::machineModel);
}
long long RazUzoRDeviceInfoMXXTIY::cpuFrequency() {
    return guarded(0LL, Info::cpuFrequency);
}
long long RazUzoRDeviceInfoMXXTIY::cpuCount() {
    return guarded(0LL, Info::cpuCount);
}
// Disk sizes stay as Values, so the fallback is a Value holding 0 rather than a plain integer.
ns::Value RazUzoRDeviceInfoMXXTIY::diskTotalSize() {
    return guarded(ns::Value(0), Info::diskTotalSize);
}
ns::Value RazUzoRDeviceInfoMXXTIY::diskFreeSize() {
    return guarded(ns::Value(0), Info::diskFreeSize);
}
float RazUzoRDeviceInfoMXXTIY::batteryCharge() {
    return guarded(0.0f, Info::batteryCharge);
}
long long RazUzoRDeviceInfoMXXTIY::batteryChargeState() {
    return guarded(0LL, Info::batteryChargeState);
}
std::string RazUzoRDeviceInfoMXXTIY::wifiBSSID() {
    // A missing BSSID and a raised exception both give "".
    return text(Info::wifiBSSID);
}
std::string RazUzoRDeviceInfoMXXTIY::kernelHostName() {
    return guarded<std::string>("", Info::kernelHostName);
}
std::string RazUzoRDeviceInfoMXXTIY::hardwareMachine() {
    return guarded<std::string>("", Info::hardwareMachine);
}
std::string RazUzoRDeviceInfoMXXTIY::screenWidthText() {
    return guarded<std::string>("", Info::screenWidthText);
}
std::string RazUzoRDeviceInfoMXXTIY::screenHeightText() {
    return guarded<std::string>("", Info::screenHeightText);
}
std::uint64_t RazUzoRDeviceInfoMXXTIY::physicalMemorySize() {
    return guarded<std::uint64_t>(0, Info::physicalMemorySize);
}
std::string RazUzoRDeviceInfoMXXTIY::appBundleId() {
    return guarded<std::string>("", Info::appBundleId);
}
std::string RazUzoRDeviceInfoMXXTIY::appBuildVersion() {
    return guarded<std::string>("", Info::appBuildVersion);
}
ns::Value RazUzoRDeviceInfoMXXTIY::currentWiFiInfo() {
    // The fallback is an empty Value, not 0, the same as for biometricDomainState.
    return guarded(ns::Value(), Info::currentWiFiInfo);
}
std::string RazUzoRDeviceInfoMXXTIY::preferredLanguage() {
    return text(Info::preferredLanguage);
}
std::string RazUzoRDeviceInfoMXXTIY::timeZoneText() {
    return guarded<std::string>("", Info::timeZoneText);
}
std::string RazUzoRDeviceInfoMXXTIY::carrierNetworkCode() {
    return text(Info::carrierNetworkCode);
}
std::string RazUzoRDeviceInfoMXXTIY::carrierCountryCode() {
    return text(Info::carrierCountryCode);
}
std::string RazUzoRDeviceInfoMXXTIY::bootTimeText() {
    return guarded<std::string>("", Info::bootTimeText);
}
std::string RazUzoRDeviceInfoMXXTIY::uptimeText() {
    return guarded<std::string>("", Info::uptimeText);
}
std::string RazUzoRDeviceInfoMXXTIY::sensorList() {
    return guarded<std::string>("", Info::sensorList);
}

ns::Value RazUzoRDeviceInfoMXXTIY::biometricDomainState() {
    return guarded(ns::Value(), [] {
        // An absent state becomes an empty Value, the same as when the platform raises.
        auto state = Info::biometricDomainState();
        return state ? ns::Value(*state) : ns::Value();
    });
}
