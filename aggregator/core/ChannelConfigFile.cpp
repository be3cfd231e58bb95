/*
 * Finds and decodes the bundle's channel configuration. `read` first tries the file as a plain
 * property-list dictionary. When that fails or the dictionary does not qualify, it falls back to
 * `decipher`, which decrypts the bytes with the settings key and unarchives a dictionary.
 */
#include "aggregator/core/ChannelConfigFile.h"

#include "aggregator/core/AggregatorSettings.h"
#include "aggregator/core/NSData_Extend.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/FileManager.h"

namespace ChannelConfigFile {

std::optional<std::string> path() {
    return ns::Bundle::main()->pathForResource("rararChannel", "cfg");
}

std::optional<ns::Dictionary> decipher(const ns::Data& data) {
    std::optional<ns::Data> archive =
        NSData_Extend::des128Decryptt(data, AggregatorSettings::channelConfigKey());
    if (!archive) return std::nullopt;
    ns::Value root = ns::KeyedUnarchiver::unarchiveObjectWithData(*archive);
    if (!root.isDictionary()) return std::nullopt;
    return root.dictionary();
}

std::optional<ns::Dictionary> read(const std::string& path, PlainForm plain) {
    std::optional<ns::Data> data = ns::dataWithContentsOfFile(path);
    if (data) {
        ns::Value plist = ns::PropertyListSerialization::propertyListWithData(*data);
        if (plist.isDictionary()) {
            const ns::Dictionary& entries = plist.dictionary();
            // AnyEntries takes any non-empty dictionary. MarkerKeys needs a bundleID or version
            // key, so a plain list without either still goes on to the decipher attempt.
            bool qualifies = plain == PlainForm::AnyEntries
                                 ? !entries.empty()
                                 : entries.contains("bundleID") || entries.contains("version");
            if (qualifies) return entries;
        }
        if (std::optional<ns::Dictionary> config = decipher(*data)) return config;
    }
    // Reached both when the file cannot be loaded and when neither the plain nor the enciphered
    // form yields a dictionary.
    ns::Log("QKLog:参数配置文件读取失败");
    return std::nullopt;
}

}  // namespace ChannelConfigFile
