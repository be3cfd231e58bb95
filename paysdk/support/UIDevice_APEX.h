// UIDevice(APEX): the device facts the payment SDK sends to its provider: the "Msp" user agent, its
// own device identifiers (made up once and kept in the keychain), the gateway's terminal id and
// client key, the network type, the hardware platform and the jailbreak flag.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace UIDevice_APEX {

std::string userAgent();
std::string currentVersion();  // "15.5.7"
std::string osVersion();       // "iOS 13.5", or "iPad 13.5" on a pad
std::string kernelName();      // by the system version: "Darwin 11.0.0", "Darwin 13.0.0" or "Darwin 14.0.0"
// "wifi" while joined to a named Wi-Fi network, else the radio's name.
std::string networkType();
std::string networkType(bool wifi);
// The current network of the first Wi-Fi interface that has one ({"SSID", "BSSID", ...}); nil when none.
ns::Value wifiInterface();
std::string getPlatform();  // the hardware model, cleaned by getSafeString
// A non-empty string without ";", "(" and ")"; the empty string for anything else.
std::string getSafeString(const ns::Value& object);
// "true" when the device's own file system shows a package manager, else "false".
std::string isCutieSugar();

std::string udid();  // 30 or more characters without "-"
std::string imei();  // the last 15 characters of udid
std::string imsi();  // the first 15 characters of udid
std::string virtualImei();
std::string virtualImsi();
// The gateway's client key (kept in the keychain), or 10 new random characters (not kept).
std::string clientKey();
// The gateway's terminal id; cleared first when no valid client key (longer than 9) is kept.
std::optional<std::string> tid();
void clearTid();
void saveTid(const std::optional<std::string>& tid, const std::optional<std::string>& clientKey);

}  // namespace UIDevice_APEX
