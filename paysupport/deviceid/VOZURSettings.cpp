#include "paysupport/deviceid/VOZURSettings.h"

#include <map>
#include <mutex>

#include "platform/base/NoDestructor.h"
#include "platform/foundation/PropertyList.h"
#include "platform/storage/Bundle.h"

namespace VOZURSettings {

// Read once per bundle folder: the identifier layer asks on every lookup, and the file does not
// change while the program runs.
std::string setting(const char* key) {
    // Never destroyed: background work may still reach it while the process exits.
    static kx::NoDestructor<std::mutex> mutex;
    static kx::NoDestructor<std::map<std::string, ns::Value>> byBundle;
    auto bundle = ns::Bundle::main();
    const std::string folder = bundle ? bundle->bundlePath() : std::string();
    std::lock_guard lock(*mutex);
    auto found = byBundle->find(folder);
    if (found == byBundle->end()) {
        ns::Value value;
        if (bundle)
            if (auto path = bundle->pathForResource("KXSettings", "plist")) value = ns::readPlistFile(*path);
        found = byBundle->emplace(folder, std::move(value)).first;
    }
    const ns::Value& value = found->second[key];
    return value.isString() ? value.string() : std::string();
}

std::string identifierKey() {
    return setting("VOZURIdentifierKey");
}

std::string envelopeKeyMaterial() {
    return setting("VOZUREnvelopeKeyMaterial");
}

std::string aidBaseURL() {
    return setting("VOZURAidBaseURL");
}

}  // namespace VOZURSettings
