/*
 * Answers the string settings of the main bundle's KXSettings.plist, which is read once on first
 * use and kept for the rest of the process. Each accessor gives the value of its own key, or ""
 * when the file, the key or a string value is absent.
 */
#include "paysdk/gateway/ZorPaySettings.h"

#include "platform/foundation/PropertyList.h"
#include "platform/storage/Bundle.h"

namespace ZorPaySettings {

namespace {

// Read once: the bundle does not change while the application runs, and envelopes are made often.
const ns::Value& settings() {
    static const ns::Value loaded = [] {
        std::optional<std::string> path = ns::Bundle::main()->pathForResource("KXSettings", "plist");
        // Without the file, the settings stay a nil value for the whole run.
        return path ? ns::readPlistFile(*path) : ns::Value();
    }();
    return loaded;
}

std::string setting(const char* key) {
    const ns::Value& value = settings()[key];
    return value.isString() ? value.string() : "";
}

}  // namespace

std::string appKey() {
    return setting("ZorPayAppKey");
}

std::string gatewayPublicKey() {
    return setting("ZorPayGatewayPublicKey");
}

std::string authPortalParameters() {
    return setting("ZorPayAuthPortalParameters");
}

std::string storeHost() {
    return setting("ZorPayStoreHost");
}

std::string cashierHost() {
    return setting("ZorPayCashierHost");
}

}  // namespace ZorPaySettings
