#include "paysupport/security/ASSSecuritySettings.h"

#include "paysupport/deviceid/VOZURSettings.h"

namespace ASSSecuritySettings {

std::string recordKeyString() {
    return VOZURSettings::setting("ASSRecordKeyString");
}

std::string gatewayHost(const char* key) {
    return VOZURSettings::setting(key);
}

}  // namespace ASSSecuritySettings
