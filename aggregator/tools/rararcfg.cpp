// rararcfg: makes the shipped channel configuration "rararChannel.cfg" from its readable source, and
// shows what a shipped file holds.
//
//   rararcfg encode <settings.plist> <source.plist> <out.cfg>
//   rararcfg decode <settings.plist> <in.cfg>
//
// The file is the DES encipherment of a keyed archive of the source's dictionary, under the key
// string "RararChannelConfigKey" of the bundle settings.
#include <cstdio>
#include <string>

#include "aggregator/core/NSData_Extend.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"
#include "platform/storage/FileManager.h"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "rararcfg: %s\n", message.c_str());
    return 1;
}

std::optional<std::string> keyFrom(const std::string& settingsPath) {
    ns::Value settings = ns::readPlistFile(settingsPath);
    const ns::Value& key = settings["RararChannelConfigKey"];
    if (!key.isString()) return std::nullopt;
    return key.string();
}

int encode(const std::string& key, const std::string& sourcePath, const std::string& outPath) {
    ns::Error error;
    ns::Value source = ns::readPlistFile(sourcePath, &error);
    if (!source.isDictionary())
        return fail(sourcePath + " is not a dictionary: " + error.localizedDescription());
    std::optional<ns::Data> archive = ns::KeyedArchiver::archivedDataWithRootObject(source, &error);
    if (!archive) return fail("cannot archive " + sourcePath + ": " + error.localizedDescription());
    std::optional<ns::Data> sealed = NSData_Extend::des128Encryptt(*archive, key);
    if (!sealed) return fail("cannot encipher " + sourcePath);
    if (!ns::writeToFile(*sealed, outPath, true, &error)) return fail("cannot write " + outPath);
    return 0;
}

int decode(const std::string& key, const std::string& inPath) {
    std::optional<ns::Data> sealed = ns::dataWithContentsOfFile(inPath);
    if (!sealed) return fail("cannot read " + inPath);
    std::optional<ns::Data> archive = NSData_Extend::des128Decryptt(*sealed, key);
    if (!archive) return fail(inPath + " does not decipher with the configured key");
    ns::Value root = ns::KeyedUnarchiver::unarchiveObjectWithData(*archive);
    if (!root.isDictionary()) return fail(inPath + " does not hold an archived dictionary");
    std::optional<ns::Data> xml =
        ns::PropertyListSerialization::dataWithPropertyList(root, ns::PropertyListXMLFormat_v1_0);
    if (!xml) return fail("cannot write the dictionary as a property list");
    std::fwrite(xml->data(), 1, xml->size(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if ((mode != "encode" || argc != 5) && (mode != "decode" || argc != 4))
        return fail(
            "usage: rararcfg encode <settings.plist> <source.plist> <out.cfg> | decode <settings.plist> "
            "<in.cfg>");
    std::optional<std::string> key = keyFrom(argv[2]);
    if (!key) return fail(std::string(argv[2]) + " has no RararChannelConfigKey");
    return mode == "encode" ? encode(*key, argv[3], argv[4]) : decode(*key, argv[3]);
}
