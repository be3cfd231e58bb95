#include "aggregator/core/AggregatorSettings.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/storage/Bundle.h"

namespace AggregatorSettings {

namespace {

// The setting, or "" with the reason in the log: the reader of an enciphered configuration then
// fails with a cause a deployer can act on.
std::string setting(const char* key) {
    std::optional<std::string> path = ns::Bundle::main()->pathForResource("KXSettings", "plist");
    if (!path) {
        ns::Log("QKLog:the bundle has no settings file KXSettings.plist");
        return "";
    }
    ns::Value settings = ns::readPlistFile(*path);
    if (!settings.isDictionary()) {
        ns::Log("QKLog:the settings file KXSettings.plist cannot be read");
        return "";
    }
    const ns::Value& value = settings[key];
    if (!value.isString() || value.string().empty()) {
        ns::Log(std::string("QKLog:KXSettings.plist lacks \"") + key + "\"");
        return "";
    }
    return value.string();
}

}  // namespace

std::string channelConfigKey() {
    return setting("RararChannelConfigKey");
}

}  // namespace AggregatorSettings
