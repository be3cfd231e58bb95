// dev::DeviceProfile: every fact the system reads about the device it runs on (model, system,
// screen, identifiers, radio, Wi-Fi, battery, memory, processors, disk, locale, languages, time
// zone, boot time, sensors, and the device's own file system for probes of absolute paths).
//
// The defaults describe an iPhone X on iOS 13.5. Tests and the demo change facts with
// `auto p = DeviceProfile::current(); p.x = ...; DeviceProfile::setCurrent(p);`. The identifiers are
// stable per device: the advertising identifier and one vendor identifier per vendor (the bundle
// identifier without its last part) are kept in the device folder, and a profile that was set belongs to
// the device folder it was set on. Languages and the locale live in
// the global preferences domain and the time zone in ns::TimeZone's default, so that the locale,
// bundles and date formatting agree with the profile; `current()` reads them back from there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

namespace dev {

enum class UserInterfaceIdiom { Phone = 0, Pad = 1 };
enum class BatteryState { Unknown = 0, Unplugged = 1, Charging = 2, Full = 3 };

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

struct Carrier {
    std::string carrierName;
    std::string mobileCountryCode;
    std::string mobileNetworkCode;
    std::string isoCountryCode;
    bool allowsVOIP = true;
};

struct WiFiNetwork {
    std::string ssid;
    std::string bssid;
};

// The radio access technology names.
inline constexpr const char* RadioAccessTechnologyGPRS = "CTRadioAccessTechnologyGPRS";
inline constexpr const char* RadioAccessTechnologyEdge = "CTRadioAccessTechnologyEdge";
inline constexpr const char* RadioAccessTechnologyWCDMA = "CTRadioAccessTechnologyWCDMA";
inline constexpr const char* RadioAccessTechnologyHSDPA = "CTRadioAccessTechnologyHSDPA";
inline constexpr const char* RadioAccessTechnologyHSUPA = "CTRadioAccessTechnologyHSUPA";
inline constexpr const char* RadioAccessTechnologyCDMA1x = "CTRadioAccessTechnologyCDMA1x";
inline constexpr const char* RadioAccessTechnologyCDMAEVDORev0 = "CTRadioAccessTechnologyCDMAEVDORev0";
inline constexpr const char* RadioAccessTechnologyCDMAEVDORevA = "CTRadioAccessTechnologyCDMAEVDORevA";
inline constexpr const char* RadioAccessTechnologyCDMAEVDORevB = "CTRadioAccessTechnologyCDMAEVDORevB";
inline constexpr const char* RadioAccessTechnologyeHRPD = "CTRadioAccessTechnologyeHRPD";
inline constexpr const char* RadioAccessTechnologyLTE = "CTRadioAccessTechnologyLTE";

// Keys of a Wi-Fi interface's current network information.
inline constexpr const char* NetworkInfoKeySSID = "SSID";
inline constexpr const char* NetworkInfoKeyBSSID = "BSSID";
inline constexpr const char* NetworkInfoKeySSIDData = "SSIDDATA";

struct DeviceProfile {
    // The device and its system.
    std::string machine = "iPhone10,3";  // hw.machine and uname's machine field
    std::string model = "iPhone";
    std::string localizedModel = "iPhone";
    std::string name = "iPhone";      // the user-visible device name
    std::string hostName = "iPhone";  // kern.hostname
    std::string systemName = "iOS";
    std::string systemVersion = "13.5";
    double foundationVersionNumber = 1677.104;
    double coreFoundationVersionNumber = 1677.104;
    UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone;

    // The main screen, in points, and the key window's safe area.
    double screenWidth = 375;
    double screenHeight = 812;
    double screenScale = 3;
    EdgeInsets safeAreaInsets{44, 0, 34, 0};

    // Identifiers. No vendor identifier (nullopt) stands for a system without the operation.
    std::optional<std::string> vendorIdentifier;
    std::string advertisingIdentifierValue;  // what advertisingIdentifier() answers while tracking is on
    bool advertisingTrackingEnabled = true;

    // Cellular radio (nullopt: no provider, a Wi-Fi-only device) and Wi-Fi (nullopt: not joined).
    std::optional<Carrier> carrier = Carrier{"Kx Wireless", "310", "410", "us", true};
    std::optional<std::string> radioAccessTechnology = std::string(RadioAccessTechnologyLTE);
    std::vector<std::string> wifiInterfaces{"en0"};
    std::optional<WiFiNetwork> wifi = WiFiNetwork{"kx-wlan", "a4:5e:60:c1:22:1"};
    std::optional<std::string> ipv4Address = std::string("192.168.1.23");  // en0's

    // Power, memory, processors.
    float batteryLevel = 0.8f;  // 0 to 1; -1 when unknown
    BatteryState batteryState = BatteryState::Unplugged;
    std::uint64_t physicalMemory = 3ULL << 30;
    std::uint64_t freeMemory = 1ULL << 30;
    std::uint32_t pageSize = 16384;
    int cpuCount = 6;
    long long cpuFrequency = 2390000000LL;
    double bootTime = 0;  // seconds since 1970; the host's boot time unless set

    // Disk of the file system holding the app's data; nullopt: the home's real file system.
    std::optional<std::uint64_t> diskTotalSize;
    std::optional<std::uint64_t> diskFreeSize;

    bool accelerometerAvailable = true;
    bool gyroAvailable = true;
    bool magnetometerAvailable = true;

    // Locale facts (see above for where they are kept).
    std::vector<std::string> preferredLanguages{"en-US"};
    std::string localeIdentifier = "en_US";
    std::string timeZone;  // a tz database name; empty: the process's local zone

    // The device's own file system: absolute device paths resolve below this folder (by default
    // "root" in the device folder, empty, so a clean device).
    std::string deviceRoot;

    static DeviceProfile current();
    static void setCurrent(const DeviceProfile& profile);

    // The advertising identifier's text, all zeros while tracking is off.
    std::string advertisingIdentifier() const;
    // The host path of an absolute device path ("/etc/apt" -> "<root>/etc/apt"); ".." never
    // climbs above the device root.
    std::string pathOnDevice(std::string_view devicePath) const;
    bool fileExistsOnDevice(std::string_view devicePath) const;
    std::uint64_t totalDiskSize() const;
    std::uint64_t freeDiskSize() const;
    double uptime() const;  // seconds since boot
    std::uint64_t screenPixelWidth() const;
    std::uint64_t screenPixelHeight() const;
    // The current network of a Wi-Fi interface: {"SSID", "BSSID", "SSIDDATA"}, nil when the interface
    // is unknown or not joined.
    ns::Value currentNetworkInfo(std::string_view interfaceName) const;
};

inline constexpr const char* kZeroUUID = "00000000-0000-0000-0000-000000000000";

}  // namespace dev
