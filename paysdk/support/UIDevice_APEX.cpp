/*
 * Gathers device and SDK facts as strings. The SDK's own identifiers live in the shared keychain
 * bindings, and a legacy client key may sit in the standard user defaults. udid is made once and
 * reused, imei and imsi are slices of it, and the virtual pair are separate stored random values.
 * The client key and tid go through storedClientKey, which first moves a preference-held key into
 * the keychain. userAgent calls many of the others, so a single call may write to the keychain and
 * user defaults.
 */
#include "paysdk/support/UIDevice_APEX.h"

#include <algorithm>
#include <array>
#include <utility>

#include "paysdk/support/APKKeychainBindings.h"
#include "paysdk/support/NSString_APEX.h"
#include "paysupport/security/ASSSecureSdk.h"
#include "platform/device/DeviceProfile.h"
#include "platform/storage/Locale.h"
#include "platform/storage/UserDefaults.h"
#include "platform/text/Format.h"
#include "platform/ui/Screen.h"

namespace UIDevice_APEX {

namespace {

constexpr const char* kVersion = "15.5.7";
constexpr const char* kClientKey = "clientKey";
constexpr const char* kTid = "tid";
constexpr const char* kPaymentType = "zor_paymenttype";

APKKeychainBindings& keychain() {
    return *APKKeychainBindings::sharedKeychainBindings();
}

ns::UserDefaults& defaults() {
    return ns::UserDefaults::standardUserDefaults();
}

double systemVersion() {
    // The version is compared as a number against the thresholds in kernelName and networkType.
    return ns::Value(dev::DeviceProfile::current().systemVersion).doubleValue();
}

// The client key is a secret of the gateway: it lives in the keychain. A key that an earlier
// version left in the preferences is moved there once.
std::optional<std::string> storedClientKey() {
    // objectForKey is tested, so a legacy entry that is not a string is still removed, though
    // nothing is copied. A key already in the keychain is never overwritten.
    if (defaults().objectForKey(kClientKey)) {
        auto legacy = defaults().stringForKey(kClientKey);
        if (legacy && !keychain().stringForKey(kClientKey)) keychain().setString(*legacy, kClientKey);
        defaults().removeObjectForKey(kClientKey);
        defaults().synchronize();
    }
    return keychain().stringForKey(kClientKey);
}

// A stored identifier, or `count` new random characters that are stored for next time.
std::string madeUpOnce(const char* key, std::size_t count) {
    // A stored empty value counts as absent and is replaced.
    if (auto stored = keychain().stringForKey(key); stored && !stored->empty()) return *stored;
    std::string value = NSString_APEX::randomNumWithCount(count);
    keychain().setString(value, key);
    return value;
}

}  // namespace

std::string currentVersion() {
    return kVersion;
}

std::string osVersion() {
    const auto profile = dev::DeviceProfile::current();
    return ns::format("%@ %@", profile.idiom == dev::UserInterfaceIdiom::Pad ? "iPad" : "iOS",
                      profile.systemVersion);
}

std::string kernelName() {
    const double version = systemVersion();
    if (version < 6.0) return "Darwin 11.0.0";
    if (version < 7.0) return "Darwin 13.0.0";
    return "Darwin 14.0.0";
}

ns::Value wifiInterface() {
    const auto profile = dev::DeviceProfile::current();
    ns::Value info;
    for (const auto& name : profile.wifiInterfaces) {
        info = profile.currentNetworkInfo(name);
        // Interfaces with an empty or non-dictionary result are passed over. When none has info,
        // the last result, or nil with no interfaces, is returned.
        if (info.isDictionary() && info.count() > 0) return info;
    }
    return info;
}

std::string networkType() {
    ns::Value ssid = wifiInterface()["SSID"];
    return networkType(ssid.isString() && !ssid.string().empty());
}

std::string networkType(bool wifi) {
    if (wifi) return "wifi";
    // Before 7.0 the radio is not consulted at all.
    if (systemVersion() < 7.0) return "3g";
    static const std::array<std::pair<const char*, const char*>, 11> kRadios{{
        {dev::RadioAccessTechnologyGPRS, "gprs"},
        {dev::RadioAccessTechnologyEdge, "edge"},
        {dev::RadioAccessTechnologyWCDMA, "wcdma"},
        {dev::RadioAccessTechnologyHSDPA, "hsdpa"},
        {dev::RadioAccessTechnologyHSUPA, "hsupa"},
        {dev::RadioAccessTechnologyCDMA1x, "cdma1x"},
        {dev::RadioAccessTechnologyCDMAEVDORev0, "cdmaev0"},
        {dev::RadioAccessTechnologyCDMAEVDORevA, "cdmaeva"},
        {dev::RadioAccessTechnologyCDMAEVDORevB, "cdmaevb"},
        {dev::RadioAccessTechnologyeHRPD, "hrpd"},
        {dev::RadioAccessTechnologyLTE, "lte"},
    }};
    const auto radio = dev::DeviceProfile::current().radioAccessTechnology;
    if (!radio || radio->empty()) return "unknown";
    for (const auto& [technology, name] : kRadios)
        if (*radio == technology) return name;
    // A technology missing from the table is returned as the platform's raw string.
    return *radio;
}

std::string getSafeString(const ns::Value& object) {
    if (!object.isString() || object.string().empty()) return "";
    std::string out = object.string();
    // These characters are userAgent's field delimiters, so removing them keeps each value inside
    // its own field.
    std::erase_if(out, [](char c) { return c == ';' || c == '(' || c == ')'; });
    return out;
}

std::string getPlatform() {
    return getSafeString(dev::DeviceProfile::current().machine);
}

std::string isCutieSugar() {
    const auto profile = dev::DeviceProfile::current();
    const bool found = profile.fileExistsOnDevice("/Applications/Cydia.app") ||
                       profile.fileExistsOnDevice("/private/var/lib/apt/");
    return found ? "true" : "false";
}

std::string udid() {
    auto stored = keychain().stringForKey("udid");
    // A value shorter than 30 or containing "-" is replaced, so imei and imsi can always take 15
    // characters from either end; at exactly 30 characters the two do not overlap.
    if (stored && stored->size() >= 30 && stored->find('-') == std::string::npos) return *stored;
    std::string made = NSString_APEX::randomNumWithCount(30);
    keychain().setString(made, "udid");
    return made;
}

std::string imei() {
    const std::string id = udid();
    return id.substr(id.size() - 15);
}

std::string imsi() {
    return udid().substr(0, 15);
}

std::string virtualImei() {
    return madeUpOnce("vimei", 15);
}

std::string virtualImsi() {
    return madeUpOnce("vimsi", 15);
}

std::string clientKey() {
    if (auto stored = storedClientKey()) return *stored;
    // The fallback is not stored, so each call without a kept key returns a different value.
    return NSString_APEX::randomNumWithCount(10);
}

std::optional<std::string> tid() {
    // A missing key, or one of 9 characters or fewer, also wipes the stored key and tid, so with
    // no key saved this always returns nil.
    if (auto key = storedClientKey(); !key || key->size() <= 9) clearTid();
    return keychain().stringForKey(kTid);
}

void clearTid() {
    keychain().removeObjectForKey(kTid);
    keychain().removeObjectForKey(kClientKey);
    defaults().removeObjectForKey(kClientKey);
    defaults().synchronize();
}

void saveTid(const std::optional<std::string>& tid, const std::optional<std::string>& clientKey) {
    if (tid && !tid->empty()) keychain().setString(*tid, kTid);
    if (clientKey && !clientKey->empty()) {
        storedClientKey();  // an earlier version's key leaves the preferences first
        keychain().setString(*clientKey, kClientKey);
    }
}

std::string userAgent() {
    const std::string id = udid();
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    const std::string paymentType = defaults().stringForKey(kPaymentType).value_or("");
    const ns::Value wifi = wifiInterface();
    // The token request is started with the current tid just before its result is read. A missing
    // vkeyid becomes an empty last field through getSafeString.
    ASSSecureSdk::initToken(0, ns::Value::dictionary({{"tid", tid().value_or("")}, {"userid", ""}}), nullptr);
    const auto token = ASSSecureSdk::getTokenResult().vkeyid;
    const ns::Value deviceToken = token ? ns::Value(*token) : ns::Value();
    // The screen is written as whole points, for example "375*812". The udid's first 15 characters
    // come before its last 15, and the payment type is appended after "_" only when set.
    return ns::format(
        "Msp/%@ (%@;%@;%@;%@;%@;%@;%@;-1;-1;1;%@;%@;%@;APPLE;%@;%@;%@;-1;-1;%@;%@;%@;%@;%@;%@)", kVersion,
        osVersion(), kernelName(), ns::Locale::currentLocale().localeIdentifier(), "http",
        ns::format("%.0f*%.0f", screen.size.width, screen.size.height), "16.0", networkType(),
        id.substr(0, 15), id.substr(id.size() - 15), clientKey(), getPlatform(), isCutieSugar(),
        "00:00:00:00:00:00",
        paymentType.empty() ? std::string("sdk-ios-lite") : ns::format("sdk-ios-lite_%@", paymentType),
        virtualImsi(), virtualImei(), getSafeString(wifi["SSID"]), getSafeString(wifi["BSSID"]),
        getSafeString(deviceToken));
}

}  // namespace UIDevice_APEX
