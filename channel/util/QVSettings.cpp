/*
 * Reads KXSettings.plist from the main bundle once per bundle folder and serves typed values from
 * it. text returns string entries, codecKeyTable and replyMaxBytes check their entries, and
 * problem repeats these reads to explain what is unusable.
 */
#include "channel/util/QVSettings.h"

#include <map>

#include "platform/base/Mutex.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/storage/Bundle.h"
#include "platform/text/Utf16.h"

namespace QVSettings {
namespace {

// The exact number of entries the codec key table must hold.
constexpr std::size_t kKeyTableSize = 64;

// The settings of the main bundle, read once per bundle folder: the codec asks for its table on
// every request, and the file does not change while the program runs.
ns::Value settings() {
    struct Read {
        ns::Lock mutex;
        std::map<std::string, ns::Value> byBundle KX_GUARDED_BY(mutex);
    };
    static Read read;
    auto bundle = ns::Bundle::main();
    std::string folder = bundle ? bundle->bundlePath() : std::string();
    ns::Locker lock(read.mutex);
    auto found = read.byBundle.find(folder);
    // A missing or unreadable file is cached as well, so the log line appears once per folder and
    // a file added later in the run is not seen.
    if (found != read.byBundle.end()) return found->second;
    ns::Value value;
    if (bundle) {
        if (auto path = bundle->pathForResource("KXSettings", "plist")) value = ns::readPlistFile(*path);
    }
    if (!value.isDictionary()) ns::Log("QVSettings: the bundle has no settings file KXSettings.plist");
    read.byBundle.emplace(folder, value);
    return value;
}

std::optional<std::string> text(const char* key) {
    ns::Value all = settings();
    const ns::Value& v = all[key];
    if (!v.isString()) return std::nullopt;
    return v.string();
}

}  // namespace

std::vector<std::u16string> codecKeyTable() {
    ns::Value all = settings();
    const ns::Value& table = all["QVCodecKeyTable"];
    std::vector<std::u16string> entries;
    // All or nothing: a wrong count, or any entry that is not a non-empty string, gives an empty
    // table rather than a partial one.
    if (table.count() != kKeyTableSize) return {};
    for (const ns::Value& entry : table.array()) {
        if (!entry.isString() || entry.string().empty()) return {};
        entries.push_back(ns::str::toUtf16(entry.string()));
    }
    return entries;
}

std::size_t replyMaxBytes() {
    constexpr long long kDefault = 8LL * 1024 * 1024;
    ns::Value all = settings();
    const ns::Value& v = all["QVReplyMaxBytes"];
    // Zero, negative or non-numeric values fall back to 8 × 1024 × 1024 = 8388608 bytes.
    return static_cast<std::size_t>(v.isNumber() && v.longLongValue() > 0 ? v.longLongValue() : kDefault);
}

std::optional<std::string> webSignKey() {
    return text("QVWebSignKey");
}

std::optional<std::string> taskSignKey() {
    return text("QVTaskSignKey");
}

std::optional<std::string> chatbotURL() {
    return text("QVChatbotURL");
}

// The checks run in order and the first one that fails is reported: the file is present, it parses
// into a dictionary, the key table is valid, then the two signing keys are present; the chatbot
// address is not required.
std::optional<std::string> problem() {
    auto bundle = ns::Bundle::main();
    if (!bundle || !bundle->pathForResource("KXSettings", "plist"))
        return "the bundle has no settings file KXSettings.plist";
    if (!settings().isDictionary()) return "the settings file KXSettings.plist cannot be read";
    if (codecKeyTable().empty())
        return "KXSettings.plist: \"QVCodecKeyTable\" must hold 64 texts of one character";
    for (const char* key : {"QVWebSignKey", "QVTaskSignKey"}) {
        std::optional<std::string> value = text(key);
        if (!value || value->empty()) return std::string("KXSettings.plist lacks \"") + key + "\"";
    }
    return std::nullopt;
}

}  // namespace QVSettings
