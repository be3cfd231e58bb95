// The aggregator's keys, read from the bundle's settings file "KXSettings.plist" so that none is
// built into the program.
#pragma once

#include <string>

namespace AggregatorSettings {

// The key string of the enciphered channel configuration file ("" when the settings lack it).
std::string channelConfigKey();

}  // namespace AggregatorSettings
