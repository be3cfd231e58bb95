/*
 * Reads the record key and the gateway hosts from the settings through VOZURSettings.
 */
#include "paysupport/security/ASSSecuritySettings.h"

#include "paysupport/deviceid/VOZURSettings.h"

namespace ASSSecuritySettings {

namespace {

bool printableAscii(char c) {
    // Space through tilde, 95 characters; each character of the key must pass.
    return c >= 0x20 && c <= 0x7e;
}

}  // namespace

std::optional<std::string> recordKeyString() {
    return VOZURSettings::keySetting("ASSRecordKeyString", {64, printableAscii});
}

std::string gatewayHost(const char* key) {
    return VOZURSettings::setting(key);
}

}  // namespace ASSSecuritySettings
