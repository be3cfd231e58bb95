/*
 * Reads string settings from the main bundle's KXSettings.plist. Each bundle path's file is loaded
 * at most once, and the parsed value is cached in a never-destroyed map under a lock, even when
 * the read fails. Key settings are checked against a fixed length and character set. A value that
 * does not fit gives callers nothing, and the problem is logged only the first time for each
 * bundle and key.
 */
#include "paysupport/deviceid/VOZURSettings.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/storage/Bundle.h"

namespace VOZURSettings {

namespace {

// Never destroyed: background work may still reach it while the process exits.
struct Read {
    ns::Lock mutex;
    std::map<std::string, ns::Value> byBundle KX_GUARDED_BY(mutex);
    std::set<std::string> reported KX_GUARDED_BY(mutex);  // bundle folder + "\n" + key
};

Read& cache() {
    static kx::NoDestructor<Read> instance;
    return *instance;
}

std::string bundleFolder() {
    auto bundle = ns::Bundle::main();
    return bundle ? bundle->bundlePath() : std::string();
}

// Only lower-case ASCII letters and digits pass; upper-case letters are added separately by
// alphanumeric.
bool lowerAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool alphanumeric(char c) {
    return lowerAlphanumeric(c) || (c >= 'A' && c <= 'Z');
}

}  // namespace

// Read once per bundle folder: the identifier layer asks on every lookup, and the file does not
// change while the program runs.
std::string setting(const char* key) {
    Read& read = cache();
    auto bundle = ns::Bundle::main();
    // An empty folder string stands for no main bundle; its cache entry stays nil, so every lookup
    // then returns empty text.
    const std::string folder = bundle ? bundle->bundlePath() : std::string();
    ns::Locker lock(read.mutex);
    auto found = read.byBundle.find(folder);
    if (found == read.byBundle.end()) {
        ns::Value value;
        if (bundle)
            if (auto path = bundle->pathForResource("KXSettings", "plist")) value = ns::readPlistFile(*path);
        // Storing the nil result of a missing or unreadable file as well keeps later lookups from
        // reading the bundle again.
        found = read.byBundle.emplace(folder, std::move(value)).first;
    }
    const ns::Value& value = found->second[key];
    // Values that are not text, such as numbers, read as empty, and the key checks then report
    // them as missing.
    return value.isString() ? value.string() : std::string();
}

std::optional<std::string> keySetting(const char* key, KeyRule rule) {
    std::string value = setting(key);
    // Both the length and every character must fit: for identifierKey, 44 characters with one
    // upper-case letter fail, and so do 43 lower-case ones.
    if (value.size() == rule.length && std::all_of(value.begin(), value.end(), rule.allowed)) return value;
    Read& read = cache();
    bool first = false;
    {
        ns::Locker lock(read.mutex);
        // The insert's second member is true only the first time, so the log line appears once per
        // bundle and key.
        first = read.reported.insert(bundleFolder() + "\n" + key).second;
    }
    if (first)
        ns::Log(std::string("VOZURSettings: the key setting ") + key +
                (value.empty() ? " is missing" : " is malformed") + "; what needs it fails");
    return std::nullopt;
}

std::optional<std::string> identifierKey() {
    return keySetting("VOZURIdentifierKey", {44, lowerAlphanumeric});
}

std::optional<std::string> envelopeKeyMaterial() {
    return keySetting("VOZUREnvelopeKeyMaterial", {256, alphanumeric});
}

std::string aidBaseURL() {
    return setting("VOZURAidBaseURL");
}

}  // namespace VOZURSettings
