/*
 * Gathers the device facts once, when the process-wide instance is built, and keeps the device
 * identifier in the keychain. setData fills each field by calling its own gatherer in turn, so the
 * values are snapshots taken at that moment. Every keychain helper builds its query with
 * itemQuery, so saving, reading and removing all address the same generic-password item. Values
 * are wrapped under kQMDeviceDataKey and stored as a keyed archive.
 */
#include "aggregator/device/QMDevice.h"

#include "aggregator/core/AggregatorSystem.h"
#include "aggregator/net/QMNetWorkUtil.h"
#include "platform/base/NoDestructor.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/security/SecItem.h"
#include "platform/storage/Locale.h"
#include "platform/storage/UserDefaults.h"
#include "platform/text/Format.h"
#include "platform/text/Strings.h"

namespace {

// The query that names one item.
ns::Dictionary itemQuery(const std::string& identifier) {
    // Service and account both carry the identifier; the after-first-unlock class lets the item be
    // read in the background once the device has been unlocked after boot.
    return {{sec::kSecClass, ns::Value(sec::kSecClassGenericPassword)},
            {sec::kSecAttrService, ns::Value(identifier)},
            {sec::kSecAttrAccount, ns::Value(identifier)},
            {sec::kSecAttrAccessible, ns::Value(sec::kSecAttrAccessibleAfterFirstUnlock)}};
}

bool isUsableIdentifier(const std::string& id) {
    // Rejects both the empty string and the zero UUID, so neither is returned or stored as the
    // device identifier.
    return !id.empty() && id != dev::kZeroUUID;
}

float gibibytes(std::uint64_t bytes) {
    // Divides in double before narrowing, e.g. 68719476736 bytes gives 64.0.
    return static_cast<float>(static_cast<double>(bytes) / 1024 / 1024 / 1024);
}

}  // namespace

QMDevice& QMDevice::sharedInstance() {
    // The first call constructs the instance and so gathers every fact; it is never destroyed.
    static kx::NoDestructor<QMDevice> instance;  // lives until the process ends
    return *instance;
}

QMDevice::QMDevice() {
    setData();
}

void QMDevice::setData() {
    platform = 2;
    deviceImei = deviceImsi = bluetoothMac = osDefaultbrowser = osFlashversion = "";
    deviceDpi = deviceLongitude = deviceLatitude = 0.0;
    osJavasupport = 0;
    // Reads the keychain and may write it.
    deviceID = updateDeviceID();
    idfa = updateIDFA();
    deviceName = updateDeviceName();
    // Reads deviceName, so it must run after updateDeviceName.
    deviceIsMobile = updateDeviceIsMobile();
    deviceWifiMac = updateDeviceWifiMac();
    netType = localNetworkType();
    screen_Height = updateDeviceScreenHeight();
    screen_Width = updateDeviceScreenWidth();
    device_pushToken = updateDevicePushToken();
    osName = updateOsName();
    os_version = updateOsVersion();
    osJailbroken = updateOsJailbroken();
    osLanguage = updateOsLanguage();
    osCountryCode = updateOsCountryCode();
    deviceCustomeName = dev::DeviceProfile::current().name;
    mobileProviderCode = mobileNetProvider();
    wifiName = getWifiName();
    wifiIP = getDeviceIPAddress();
    capacityAll = getTotalDiskSize();
    capacityLast = getAvailableDiskSize();
    powerLast = getBatteryQuantity();
}

// ---- Keychain ----

void QMDevice::saveMessageWithData(const ns::Value& object, const std::string& identifier) {
    ns::Dictionary query = itemQuery(identifier);
    // Deleting first keeps SecItemAdd from failing on a duplicate item; if archiving then fails,
    // the old item is gone and nothing replaces it.
    sec::SecItemDelete(query);
    ns::Dictionary wrapped{{kQMDeviceDataKey, object}};
    std::optional<ns::Data> archive =
        ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(wrapped), nullptr);
    if (!archive) return;
    query.set(sec::kSecValueData, ns::Value(*archive));
    sec::SecItemAdd(query, nullptr);
}

ns::Value QMDevice::getDataWithIdentifier(const std::string& identifier) {
    ns::Dictionary query = itemQuery(identifier);
    query.set(sec::kSecReturnData, ns::Value(true));
    query.set(sec::kSecMatchLimit, ns::Value(sec::kSecMatchLimitOne));
    ns::Value data;
    // Any failure, including no such item, answers nil.
    if (sec::SecItemCopyMatching(query, &data) != sec::errSecSuccess) return {};
    if (!data.isData()) {
        ns::Log(ns::format("%@在keychain中,没有获取到数据", identifier));
        return {};
    }
    ns::Error error;
    ns::Value root = ns::KeyedUnarchiver::unarchiveObjectWithData(data.data(), &error);
    if (root.isNil()) {
        ns::Log(ns::format("Unarchive of %@ failed: %@", identifier, error.description()));
        return {};
    }
    return root[kQMDeviceDataKey];
}

void QMDevice::removeDataWithIdentifier(const std::string& identifier) {
    ns::Dictionary query = itemQuery(identifier);
    sec::SecItemDelete(query);
    sec::SecItemAdd(query, nullptr);
}

void QMDevice::savePushToken(const std::string& token) {
    if (token.empty()) return;
    device_pushToken = token;
    ns::UserDefaults& defaults = ns::UserDefaults::standardUserDefaults();
    // Persisted under "KEY_PUSH_TOKEN_KEY"; synchronize writes the preferences out at once.
    defaults.setObject(ns::Value(token), "KEY_PUSH_TOKEN_KEY");
    defaults.synchronize();
}

// ---- Facts ----

std::string QMDevice::updateDeviceID() {
    ns::Value stored = getDataWithIdentifier(kQMDeviceIDIdentifier);
    // A stored identifier wins, so every later call returns the same value.
    if (stored.isString() && isUsableIdentifier(stored.string())) return stored.string();

    dev::DeviceProfile profile = dev::DeviceProfile::current();
    // The advertising identifier only while the player allows tracking; else the vendor's.
    std::string id = profile.advertisingTrackingEnabled ? profile.advertisingIdentifier() : "";
    // Falls back to "IDFV" plus the vendor identifier; with no vendor identifier the result is
    // just "IDFV", which is still saved.
    if (!isUsableIdentifier(id)) id = ns::format("IDFV%@", profile.vendorIdentifier.value_or(""));
    saveMessageWithData(ns::Value(id), kQMDeviceIDIdentifier);
    return id;
}

std::string QMDevice::updateIDFA() {
    dev::DeviceProfile profile = dev::DeviceProfile::current();
    // Empty whenever the player disallows tracking.
    return profile.advertisingTrackingEnabled ? profile.advertisingIdentifier() : "";
}

std::string QMDevice::updateDeviceName() {
    return dev::DeviceProfile::current().machine;
}

int QMDevice::updateDeviceIsMobile() {
    // A substring test on the machine name, e.g. "iPhone12,1" gives 1 and any name without
    // "iPhone" gives 0.
    return ns::str::contains(deviceName, "iPhone") ? 1 : 0;
}

std::string QMDevice::updateDeviceWifiMac() {
    // On 6.0 and later the address is never read.
    if (AggregatorSystem::versionAtLeast(6.0)) return "";
    // Older systems read en0's link-level address through the routing interface list, which this
    // device does not offer; a failure leaves the address empty rather than sending the error text.
    ns::Log(ns::format("Error: %@", "if_nametoindex failure"));
    return "";
}

std::string QMDevice::localNetworkType() {
    // Network type 1 becomes "2" and every other type becomes "0".
    return ns::format("%d", QMNetWorkUtil::sharedInstance().networkType() == 1 ? 2 : 0);
}

double QMDevice::updateDeviceScreenHeight() {
    return static_cast<double>(dev::DeviceProfile::current().screenPixelHeight());
}

double QMDevice::updateDeviceScreenWidth() {
    return static_cast<double>(dev::DeviceProfile::current().screenPixelWidth());
}

std::string QMDevice::updateDevicePushToken() {
    // Always the fixed string "v2"; only savePushToken replaces it in device_pushToken.
    return "v2";
}

std::string QMDevice::updateOsName() {
    return dev::DeviceProfile::current().systemName;
}

std::string QMDevice::updateOsVersion() {
    return dev::DeviceProfile::current().systemVersion;
}

int QMDevice::updateOsJailbroken() {
    static const char* const paths[] = {
        "/Applications/Cydia.app",     "/Applications/limera1n.app",  "/Applications/greenpois0n.app",
        "/Applications/blackra1n.app", "/Applications/blacksn0w.app", "/Applications/redsn0w.app",
    };
    dev::DeviceProfile profile = dev::DeviceProfile::current();
    // Any one listed path existing is enough to report 1.
    for (const char* path : paths)
        if (profile.fileExistsOnDevice(path)) return 1;
    return 0;
}

std::string QMDevice::updateOsLanguage() {
    return ns::Locale::currentLocale().languageCode();
}

std::string QMDevice::updateOsCountryCode() {
    return ns::Locale::currentLocale().countryCode().value_or("");
}

std::string QMDevice::mobileNetProvider() {
    dev::DeviceProfile profile = dev::DeviceProfile::current();
    // No carrier, e.g. no SIM, answers "".
    if (!profile.carrier) return "";
    ns::Log(ns::format("运营商:%@", profile.carrier->carrierName));
    return profile.carrier->mobileNetworkCode;
}

std::string QMDevice::getWifiName() {
    dev::DeviceProfile profile = dev::DeviceProfile::current();
    std::string ssid;
    for (const std::string& interface : profile.wifiInterfaces) {
        ns::Value info = profile.currentNetworkInfo(interface);
        // With several interfaces, the last one that reports an SSID wins.
        if (info[dev::NetworkInfoKeySSID].isString()) ssid = info[dev::NetworkInfoKeySSID].string();
    }
    return ssid;
}

std::string QMDevice::getDeviceIPAddress() {
    return dev::DeviceProfile::current().ipv4Address.value_or("");
}

// The disk holding the app's data, in GiB; 16.0 when its statistics cannot be read (no file system
// has a size of 0).
float QMDevice::getTotalDiskSize() {
    std::uint64_t total = dev::DeviceProfile::current().totalDiskSize();
    return total == 0 ? 16.0f : gibibytes(total);
}

float QMDevice::getAvailableDiskSize() {
    dev::DeviceProfile profile = dev::DeviceProfile::current();
    // Failure is judged by the total size, so a readable disk with no free space still reports
    // 0.0.
    return profile.totalDiskSize() == 0 ? 16.0f : gibibytes(profile.freeDiskSize());
}

float QMDevice::getBatteryQuantity() {
    float level = dev::DeviceProfile::current().batteryLevel;
    // An unknown level of -1 becomes 1.0 and so reports 100.
    if (level < 0) level = 1.0f;  // unknown
    // Levels under 1% report 1; e.g. 0.5 reports 50 and 0.005 reports 1.
    return level < 0.01f ? 1.0f : level * 100;
}
