/*
 * Keeps one cached DeviceProfile per device folder, behind a mutex. The first read for a folder,
 * or any read after the folder changes, builds fresh defaults plus identifiers from identity.plist
 * and the host's boot time. current() copies the cached profile and fills the locale facts from
 * the global preferences and the time-zone default. setCurrent() replaces the cached profile,
 * keeps the device root when the new profile leaves it empty, and writes languages, locale and
 * time zone back to those shared stores. The other methods derive values: paths under the device
 * root, disk sizes from overrides or the home file system, uptime, pixel sizes and Wi-Fi
 * information.
 */
#include "platform/device/DeviceProfile.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UUID.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/Locale.h"
#include "platform/storage/Sandbox.h"
#include "platform/storage/SharedPropertyListFile.h"
#include "platform/storage/UserDefaults.h"
#include "platform/text/TimeZone.h"

namespace dev {

namespace {

using ns::Value;

struct State {
    ns::Lock mutex;
    std::optional<DeviceProfile> profile KX_GUARDED_BY(mutex);
    std::string device KX_GUARDED_BY(mutex);  // the device folder the profile belongs to
};

State& state() {
    static kx::NoDestructor<State> s;
    return *s;
}

// The host's boot time from the kernel's "btime" line, else now minus nothing (unknown).
double hostBootTime() {
    std::ifstream stat("/proc/stat");
    std::string line;
    while (std::getline(stat, line)) {
        // rfind with position 0 is a prefix test: for "btime 1700000000", substr(6) parses the
        // seconds.
        if (line.rfind("btime ", 0) == 0) return std::stod(line.substr(6));
    }
    // Falling back to now makes uptime() start near zero.
    return ns::Date::now().secondsSince1970;
}

// Apps of one vendor share a vendor identifier: "com.example.game" and "com.example.pay" are both
// "com.example".
std::string vendorKey() {
    std::string identifier = ns::Bundle::main()->bundleIdentifier().value_or("");
    auto dot = identifier.rfind('.');
    // Without a bundle identifier the key is "kx"; an identifier with no dot is its own key.
    if (identifier.empty()) return "kx";
    return dot == std::string::npos ? identifier : identifier.substr(0, dot);
}

// The device's identifiers, made once and kept in the device folder.
void loadIdentifiers(DeviceProfile& profile) {
    // The identity file is created with mode 0600.
    ns::SharedPropertyListFile file(ns::DeviceDirectory() + "/identity.plist", 0600);
    const std::string key = vendorKey();
    std::string advertising, vendor;
    ns::Error error;
    // The callback reports whether it added anything, and both identifiers are read back inside
    // it, so existing values are kept.
    bool ok = file.update(
        [&](Value& contents) {
            bool changed = false;
            ns::Dictionary& identity = contents.mutableDictionary();
            if (!identity["advertisingIdentifier"].isString()) {
                identity.set("advertisingIdentifier", ns::UUID().UUIDString());
                changed = true;
            }
            // A copy of the vendors dictionary is edited and set back only when a new vendor key
            // is added; other vendors' identifiers stay as they are.
            ns::Dictionary vendors = identity["vendorIdentifiers"].dictionary();
            if (!vendors[key].isString()) {
                vendors.set(key, ns::UUID().UUIDString());
                identity.set("vendorIdentifiers", Value(vendors));
                changed = true;
            }
            advertising = identity["advertisingIdentifier"].string();
            vendor = vendors[key].string();
            return changed;
        },
        &error);
    if (!ok) {
        // Unstable but usable: the process still gets identifiers.
        ns::Log("Device identity store unusable: " + error.localizedDescription());
        // These fresh UUIDs change every time the profile is rebuilt.
        advertising = ns::UUID().UUIDString();
        vendor = ns::UUID().UUIDString();
    }
    profile.advertisingIdentifierValue = advertising;
    profile.vendorIdentifier = vendor;
}

// The profile of the device the process is on now: a process pointed at another device folder (a
// test's next device) starts from that device's defaults and identifiers.
DeviceProfile& installed(State& s) KX_REQUIRES(s.mutex) {
    std::string device = ns::DeviceDirectory();
    // The profile is rebuilt when none is cached yet or the device folder now differs from the one
    // it was built for.
    if (!s.profile || s.device != device) {
        DeviceProfile profile;
        loadIdentifiers(profile);
        profile.bootTime = hostBootTime();
        profile.deviceRoot = ns::DeviceDirectory() + "/root";
        s.profile = std::move(profile);
        s.device = std::move(device);
    }
    return *s.profile;
}

}  // namespace

DeviceProfile DeviceProfile::current() {
    DeviceProfile copy;
    {
        State& s = state();
        ns::Locker lock(s.mutex);
        // Only the copy is made under the lock; the locale reads below run after it is released.
        copy = installed(s);
    }
    // These three fields always come from the shared stores, so values held for them in the cached
    // profile never reach callers.
    copy.preferredLanguages = ns::Locale::preferredLanguages();
    copy.localeIdentifier = ns::Locale::currentLocale().localeIdentifier();
    copy.timeZone = ns::TimeZone::local().name();
    return copy;
}

void DeviceProfile::setCurrent(const DeviceProfile& profile) {
    {
        State& s = state();
        ns::Locker lock(s.mutex);
        // Calling installed first means the cache exists for this device folder, and its device
        // root can be kept.
        DeviceProfile& target = installed(s);  // the identifiers' defaults, for a profile that keeps them
        std::string root = target.deviceRoot;
        target = profile;
        if (target.deviceRoot.empty()) target.deviceRoot = root;
    }
    ns::Array languages;
    for (const auto& language : profile.preferredLanguages) languages.emplace_back(language);
    // The locale settings are written after the lock is released.
    ns::setGlobalDomainValue("AppleLanguages", Value(std::move(languages)));
    ns::setGlobalDomainValue("AppleLocale", profile.localeIdentifier);
    // An empty name restores the local zone; an unknown name is logged and the previous default
    // stays.
    if (profile.timeZone.empty()) {
        ns::TimeZone::setDefault(std::nullopt);
    } else if (auto zone = ns::TimeZone::named(profile.timeZone)) {
        ns::TimeZone::setDefault(*zone);
    } else {
        ns::Log("Device profile: unknown time zone " + profile.timeZone);
    }
}

std::string DeviceProfile::advertisingIdentifier() const {
    return advertisingTrackingEnabled ? advertisingIdentifierValue : kZeroUUID;
}

std::string DeviceProfile::pathOnDevice(std::string_view devicePath) const {
    std::string root = deviceRoot.empty() ? ns::DeviceDirectory() + "/root" : deviceRoot;
    // Rooted first, so that ".." stops at the device's "/".
    std::string inside = std::filesystem::path("/" + std::string(devicePath)).lexically_normal().string();
    while (inside.size() > 1 && inside.back() == '/') inside.pop_back();
    // "a/../../etc/" becomes "/a/../../etc/", normalizes to "/etc/", and the trailing slash is
    // stripped, giving root + "/etc"; an empty path maps to the root itself.
    return inside == "/" ? root : root + inside;
}

bool DeviceProfile::fileExistsOnDevice(std::string_view devicePath) const {
    struct stat st {};
    // lstat does not follow symlinks, so a link counts as present even when its target is missing.
    return ::lstat(pathOnDevice(devicePath).c_str(), &st) == 0;
}

namespace {

std::uint64_t homeFileSystem(const char* key) {
    auto attributes = ns::FileManager::defaultManager().attributesOfFileSystemForPath(ns::HomeDirectory());
    // When the attributes cannot be read, the size is 0.
    return attributes ? static_cast<std::uint64_t>((*attributes)[key].unsignedLongLongValue()) : 0;
}

}  // namespace

std::uint64_t DeviceProfile::totalDiskSize() const {
    return diskTotalSize ? *diskTotalSize : homeFileSystem(ns::FileSystemSize);
}

std::uint64_t DeviceProfile::freeDiskSize() const {
    return diskFreeSize ? *diskFreeSize : homeFileSystem(ns::FileSystemFreeSize);
}

double DeviceProfile::uptime() const {
    return std::max(0.0, ns::Date::now().secondsSince1970 - bootTime);
}

std::uint64_t DeviceProfile::screenPixelWidth() const {
    // Adds 0.5 before truncating to round: 375 points at scale 3 gives 1125 pixels.
    return static_cast<std::uint64_t>(screenWidth * screenScale + 0.5);
}

std::uint64_t DeviceProfile::screenPixelHeight() const {
    return static_cast<std::uint64_t>(screenHeight * screenScale + 0.5);
}

Value DeviceProfile::currentNetworkInfo(std::string_view interfaceName) const {
    // Both a joined network and a listed interface are needed; otherwise an empty Value is
    // returned.
    if (!wifi ||
        std::find(wifiInterfaces.begin(), wifiInterfaces.end(), interfaceName) == wifiInterfaces.end())
        return {};
    return Value::dictionary({{NetworkInfoKeySSID, wifi->ssid},
                              {NetworkInfoKeyBSSID, wifi->bssid},
                              {NetworkInfoKeySSIDData, ns::dataFromString(wifi->ssid)}});
}

}  // namespace dev
