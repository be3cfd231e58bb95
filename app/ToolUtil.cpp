/*
 * Static helpers over the platform's bundle, file manager, JSON and plist APIs. The read helpers
 * chain: readJson goes through readString and then jsonToDict, and readLocalPlist finds the bundle
 * resource and hands it to readPlist. Each failure becomes an empty value, "" or false rather than
 * an error, so callers test the result and not an error object.
 */
#include "app/ToolUtil.h"

#include <vector>

#include "app/ErrorBlock.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/PropertyList.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/Sandbox.h"
#include "platform/text/Encodings.h"
#include "platform/text/Format.h"
#include "platform/text/NumberFormatter.h"

namespace {

// Empty parts are kept: "1..2" splits into "1", "" and "2", and an empty text gives one empty
// part.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

std::string jsonText(const ns::Value& object) {
    return ns::JSONSerialization::stringWithJSONObject(object).value_or("");
}

}  // namespace

std::string ToolUtil::getCurTimestamp() {
    // With zero decimals the "%0.f" format rounds the fractional seconds to a whole number.
    return ns::format("%0.f", ns::Date::now().secondsSince1970);
}

std::string ToolUtil::dictToString(const ns::Value& dict) {
    return jsonText(dict);
}

std::string ToolUtil::arrToString(const ns::Value& array) {
    return jsonText(array);
}

ns::Value ToolUtil::jsonToDict(const std::optional<std::string>& text) {
    // A missing text, such as from a file that could not be read in readJson, gives an empty value
    // without parsing.
    if (!text) return {};
    return ns::JSONSerialization::JSONObjectWithString(*text, ns::JSONReadingMutableContainers);
}

ns::Value ToolUtil::toMutableDict(const ns::Value& dict) {
    return dict;
}  // values copy on write

std::string ToolUtil::doubleToString(double value) {
    ns::NumberFormatter formatter;
    formatter.setPositiveFormat("0.00");
    // The narrowing to float loses precision above 2^24: 16777217.0 becomes 16777216 and is
    // written "16777216.00".
    return formatter.stringFromDouble(static_cast<float>(value));
}

int ToolUtil::compareVersion(const std::string& a, const std::string& b) {
    std::vector<std::string> left = split(a, '.');
    std::vector<std::string> right = split(b, '.');
    while (left.size() < right.size()) left.push_back("0");
    while (right.size() < left.size()) right.push_back("0");
    for (std::size_t i = 0; i < left.size(); ++i) {
        const int x = ns::number::intFromString(left[i]);
        const int y = ns::number::intFromString(right[i]);
        if (x != y) return x > y ? 1 : -1;
    }
    return 0;
}

std::string ToolUtil::getVersionName() {
    return ns::Bundle::main()->objectForInfoDictionaryKey("CFBundleShortVersionString").stringValue();
}

std::string ToolUtil::getLocalPath() {
    return ns::Bundle::main()->resourcePath();
}

std::string ToolUtil::getLocalPath(const std::string& name) {
    return ns::format("%@/%@", getLocalPath(), name);
}

std::string ToolUtil::getCachePath() {
    return ns::HomeDirectory() + "/Documents";
}

std::string ToolUtil::getCachePath(const std::string& name) {
    return ns::format("%@/%@", getCachePath(), name);
}

bool ToolUtil::isFileExists(const std::string& path) {
    return ns::FileManager::defaultManager().fileExistsAtPath(path);
}

bool ToolUtil::createDirectory(const std::string& path) {
    return ns::FileManager::defaultManager().createDirectoryAtPath(path, true);
}

bool ToolUtil::removeFile(const std::string& path) {
    return ns::FileManager::defaultManager().removeItemAtPath(path);
}

bool ToolUtil::removeDirectory(const std::string& path) {
    // This is the same call as removeFile; the file manager decides how a directory is removed.
    return removeFile(path);
}

bool ToolUtil::saveData(const ns::Data& data, const std::string& parh) {
    return ns::writeToFile(data, parh, true);
}

bool ToolUtil::saveString(const std::string& text, const std::string& parh) {
    return saveData(ns::dataFromString(text), parh);
}

bool ToolUtil::saveDictionary(const ns::Value& dict, const std::string& parh) {
    std::optional<ns::Data> json = ns::JSONSerialization::dataWithJSONObject(dict);
    // Nothing is written when the value cannot be turned into JSON data.
    return json && saveData(*json, parh);
}

std::optional<std::string> ToolUtil::readString(const std::string& path) {
    std::optional<ns::Data> data = ns::dataWithContentsOfFile(path);
    if (!data) return std::nullopt;
    // A file that cannot be read gives none before any decoding is tried.
    return ns::str::decode(*data, ns::StringEncoding::UTF8);
}

ns::Value ToolUtil::readJson(const std::string& path) {
    return jsonToDict(readString(path));
}

ns::Value ToolUtil::readPlist(const std::string& path) {
    ns::Value plist = ns::readPlistFile(path);
    // Any root other than a dictionary, and an unreadable file, becomes an empty value.
    return plist.isDictionary() ? plist : ns::Value();
}

ns::Value ToolUtil::readLocalPlist(const std::string& name) {
    std::optional<std::string> path = ns::Bundle::main()->pathForResource(name, "plist");
    // When the bundle has no such plist, an empty value is returned, so ShellConfig's settings
    // read "".
    return path ? readPlist(*path) : ns::Value();
}

std::shared_ptr<dispatch::Queue> ToolUtil::getConcurrentQueue() {
    // Each call creates a new queue. A bundle without an identifier gives an empty label.
    return dispatch::Queue::create(ns::Bundle::main()->bundleIdentifier().value_or(""),
                                   dispatch::Queue::Attribute::Concurrent);
}

void ToolUtil::logError(const std::optional<ns::Error>& error, const std::string& tag,
                        const std::optional<std::string>& str) {
    // The block is written even when `error` is none. The tag is passed both in the heading and as
    // its own argument.
    ErrorBlock::write(ns::format("%@ error: %@", tag, ErrorBlock::kRule), tag, str, error);
}
