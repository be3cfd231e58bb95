#include "aggregator/core/AggregatorSettings.h"

#include "platform/foundation/PropertyList.h"
#include "platform/storage/Bundle.h"

namespace AggregatorSettings {

namespace {

std::string setting(const char* key) {
    std::optional<std::string> path = ns::Bundle::main()->pathForResource("KXSettings", "plist");
    if (!path) return "";
    ns::Value settings = ns::readPlistFile(*path);
    const ns::Value& value = settings[key];
    return value.isString() ? value.string() : "";
}

}  // namespace

std::string channelConfigKey() {
    return setting("RararChannelConfigKey");
}

}  // namespace AggregatorSettings
