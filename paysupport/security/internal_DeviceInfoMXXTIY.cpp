/*
 * Answers device, app and network facts as static getters. Most take a fresh copy of the current
 * device profile; others read the main bundle, the phone info holder, the local time zone or
 * runtime class lookups. Text getters format numbers with ns::format, and getters whose source may
 * be missing return nullopt or a fixed fallback. jailbreakLevel folds the RazUzoRSafeUtilsMXXTIY
 * probe's flags into a weighted level. The advertising identifier and the biometric state are
 * reached by name through the runtime and answer nullopt whenever a class or selector is absent.
 */
#include "paysupport/security/internal_DeviceInfoMXXTIY.h"

#include "paysupport/security/RazUzoRPhoneInfoHolderMXXTIY.h"
#include "paysupport/security/RazUzoRSafeUtilsMXXTIY.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Error.h"
#include "platform/runtime/Class.h"
#include "platform/storage/Bundle.h"
#include "platform/text/Format.h"
#include "platform/text/TimeZone.h"

namespace {

// Each call copies the whole profile, so getters that read several fields take one copy first.
dev::DeviceProfile profile() {
    return dev::DeviceProfile::current();
}

std::optional<std::string> textOf(const ns::Value& value) {
    if (!value.isString()) return std::nullopt;
    return value.string();
}

// The last supported interface's current network information (nil when it has none).
ns::Value lastInterfaceInfo(const dev::DeviceProfile& p) {
    ns::Value info;
    // Each interface overwrites the previous answer, so an empty answer from the final interface
    // hides the earlier ones.
    for (const auto& name : p.wifiInterfaces) info = p.currentNetworkInfo(name);
    return info;
}

}  // namespace

std::string internal_DeviceInfoMXXTIY::osVersion() {
    return profile().systemVersion;
}
std::string internal_DeviceInfoMXXTIY::osName() {
    return profile().systemName;
}

std::string internal_DeviceInfoMXXTIY::bundleId() {
    auto bundle = ns::Bundle::main();
    // A missing bundle and a missing identifier both give empty text.
    return bundle ? bundle->bundleIdentifier().value_or("") : "";
}

std::string internal_DeviceInfoMXXTIY::screenSizeText() {
    const auto p = profile();
    // Rounds each side to whole points; for example, 375.4 by 667 gives "375*667".
    return ns::format("%.0f*%.0f", p.screenWidth, p.screenHeight);
}

std::uint16_t internal_DeviceInfoMXXTIY::jailbreakLevel() {
    // Simulators answer 3 without running the probe.
    if (isSimulator()) return 3;
    const unsigned raw = RazUzoRSafeUtilsMXXTIY::sharedUtils().probe();
    if (raw == 0) return 0;
    std::uint16_t level = 0;
    // Each group of bits adds its weight once: any of 1, 2 or 4 adds 1, 8 adds 2, and 16 adds 4.
    // For example, raw 6 gives 1 and raw 10 gives 3.
    if (raw & (1u | 2u | 4u)) level += 1;
    if (raw & 8u) level += 2;
    if (raw & 16u) level += 4;
    return level;
}

bool internal_DeviceInfoMXXTIY::isSimulator() {
    const std::string model = machineModel();
    // Matches "x86_64" or any model ending in "86", such as "i386".
    return model == "x86_64" || (model.size() >= 2 && model.compare(model.size() - 2, 2, "86") == 0);
}

std::string internal_DeviceInfoMXXTIY::carrierName() {
    auto carrier = RazUzoRPhoneInfoHolderMXXTIY::sharedInstance().subscriberCellularProvider();
    // No cellular provider reads as "WiFi".
    return carrier ? carrier->carrierName : "WiFi";
}

std::string internal_DeviceInfoMXXTIY::deviceName() {
    return profile().name;
}
std::optional<std::string> internal_DeviceInfoMXXTIY::vendorId() {
    return profile().vendorIdentifier;
}
std::optional<std::string> internal_DeviceInfoMXXTIY::advertisingId() {
    return internal_getAdvIdDisabled();
}

std::optional<std::string> internal_DeviceInfoMXXTIY::internal_getAdvIdDisabled() {
    // The names are assembled at run time, as the lookup must not name the framework outright.
    const std::string className = std::string("ASIdentifier") + "Manager";
    const std::string shared = std::string("shared") + "Manager";
    const std::string identifier = std::string("advertising") + "Identifier";
    const rt::Class* manager = rt::Class::named(className);
    // Each step checks that the class or selector exists and answers nullopt instead of calling
    // something absent.
    if (!manager || !manager->respondsTo(shared)) return std::nullopt;
    auto instance = manager->perform(shared).objectAs<rt::Instance>();
    if (!instance || !instance->isa().instancesRespondTo(identifier)) return std::nullopt;
    // A result that is not a string also gives nullopt.
    return textOf(instance->perform(identifier));
}

std::string internal_DeviceInfoMXXTIY::machineModel() {
    return profile().machine;
}
long long internal_DeviceInfoMXXTIY::cpuFrequency() {
    return profile().cpuFrequency;
}
long long internal_DeviceInfoMXXTIY::cpuCount() {
    return profile().cpuCount;
}
ns::Value internal_DeviceInfoMXXTIY::diskTotalSize() {
    return ns::Value(profile().totalDiskSize());
}
ns::Value internal_DeviceInfoMXXTIY::diskFreeSize() {
    return ns::Value(profile().freeDiskSize());
}
float internal_DeviceInfoMXXTIY::batteryCharge() {
    return profile().batteryLevel;
}
long long internal_DeviceInfoMXXTIY::batteryChargeState() {
    return static_cast<long long>(profile().batteryState);
}

std::optional<std::string> internal_DeviceInfoMXXTIY::wifiBSSID() {
    const auto p = profile();
    std::optional<std::string> bssid;
    for (const auto& name : p.wifiInterfaces)
        if (auto found = textOf(p.currentNetworkInfo(name)[dev::NetworkInfoKeyBSSID])) bssid = found;
    return bssid;
}

std::string internal_DeviceInfoMXXTIY::kernelHostName() {
    return profile().hostName;
}
std::string internal_DeviceInfoMXXTIY::hardwareMachine() {
    return profile().machine;
}
std::string internal_DeviceInfoMXXTIY::screenWidthText() {
    return ns::format("%.0f", profile().screenWidth);
}
std::string internal_DeviceInfoMXXTIY::screenHeightText() {
    return ns::format("%.0f", profile().screenHeight);
}
std::uint64_t internal_DeviceInfoMXXTIY::physicalMemorySize() {
    return profile().physicalMemory;
}
std::string internal_DeviceInfoMXXTIY::appBundleId() {
    return bundleId();
}

std::string internal_DeviceInfoMXXTIY::appBuildVersion() {
    auto bundle = ns::Bundle::main();
    if (!bundle) return "";
    // A missing bundle, a missing key or a value that is not a string gives empty text.
    return textOf(bundle->objectForInfoDictionaryKey("CFBundleVersion")).value_or("");
}

ns::Value internal_DeviceInfoMXXTIY::currentWiFiInfo() {
    return lastInterfaceInfo(profile());
}

std::optional<std::string> internal_DeviceInfoMXXTIY::preferredLanguage() {
    const auto languages = profile().preferredLanguages;
    if (languages.empty()) return std::nullopt;
    // Only the first entry of the preferred-language list is returned.
    return languages.front();
}

std::string internal_DeviceInfoMXXTIY::timeZoneText() {
    return ns::TimeZone::local().description();  // the device's zone (the profile sets it)
}

std::optional<std::string> internal_DeviceInfoMXXTIY::carrierNetworkCode() {
    auto carrier = RazUzoRPhoneInfoHolderMXXTIY::sharedInstance().subscriberCellularProvider();
    if (!carrier) return std::nullopt;
    return carrier->mobileNetworkCode;
}

std::optional<std::string> internal_DeviceInfoMXXTIY::carrierCountryCode() {
    auto carrier = RazUzoRPhoneInfoHolderMXXTIY::sharedInstance().subscriberCellularProvider();
    if (!carrier) return std::nullopt;
    return carrier->mobileCountryCode;
}

std::string internal_DeviceInfoMXXTIY::bootTimeText() {
    // Seconds plus microseconds / 1,000,000 in integer arithmetic: whole seconds.
    const auto seconds = static_cast<long long>(profile().bootTime);
    // A zero boot time reads as -1; for example, 12345.7 seconds prints "12345.000000".
    return ns::format("%f", seconds == 0 ? -1.0 : static_cast<double>(seconds));
}

std::string internal_DeviceInfoMXXTIY::uptimeText() {
    return ns::format("%f", profile().uptime());
}

std::string internal_DeviceInfoMXXTIY::sensorList() {
    const auto p = profile();
    std::string list = "Sensors";
    if (p.accelerometerAvailable) list += "Accelerometer";
    if (p.gyroAvailable) list += "Gyro";
    if (p.magnetometerAvailable) list += "Magnetometer";
    // Names are appended without separators; for example, an accelerometer and a gyro give
    // "SensorsAccelerometerGyro".
    return list;
}

std::optional<ns::Data> internal_DeviceInfoMXXTIY::biometricDomainState() {
    const rt::Class* context = rt::Class::named("LAContext");
    // Every runtime step checks the class or selector first and answers nullopt when it is absent.
    if (!context || !context->canCreate()) return std::nullopt;
    auto instance = context->create();
    if (!instance || !instance->isa().instancesRespondTo("canEvaluatePolicy:error:") ||
        !instance->isa().instancesRespondTo("evaluatedPolicyDomainState"))
        return std::nullopt;
    // An exception from the policy check is caught and treated as no state, as is a false answer.
    try {
        if (!instance->perform("canEvaluatePolicy:error:", {1LL, ns::Value()}).boolValue())
            return std::nullopt;
    } catch (const ns::Exception&) {
        return std::nullopt;
    }
    ns::Value state = instance->perform("evaluatedPolicyDomainState");
    // Only a data result is returned; any other kind gives nullopt.
    if (!state.isData()) return std::nullopt;
    return state.data();
}
