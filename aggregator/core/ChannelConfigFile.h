// The channel configuration file "rararChannel.cfg" of the bundle: either a plain property-list
// dictionary, or the DES encipherment of a keyed archive of the dictionary.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace ChannelConfigFile {

// When a plain property list is taken as the configuration.
enum class PlainForm {
    AnyEntries,  // a dictionary with entries
    MarkerKeys,  // a dictionary with a "bundleID" or "version" key
};

// The file's path in the main bundle, if it is there.
std::optional<std::string> path();

// The configuration of the file at `path`: the plain form when it qualifies, else the deciphered
// archive. An undecodable file answers nothing and logs "QKLog:参数配置文件读取失败".
std::optional<ns::Dictionary> read(const std::string& path, PlainForm plain);

// The deciphered archive in `data`, or nothing.
std::optional<ns::Dictionary> decipher(const ns::Data& data);

}  // namespace ChannelConfigFile
