#include "paysupport/deviceid/VOZURSettings.h"

#include <map>

#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/PropertyList.h"
#include "platform/storage/Bundle.h"

namespace VOZURSettings {

// Read once per bundle folder: the identifier layer asks on every lookup, and the file does not
// change while the program runs.
std::string setting(const char* key) {
    // Never destroyed: background work may still reach it while the process exits.
    struct Read {
        ns::Lock mutex;
        std::map<std::string, ns::Value> byBundle KX_GUARDED_BY(mutex);
    };
    static kx::NoDestructor<Read> read;
    auto bundle = ns::Bundle::main();
    const std::string folder = bundle ? bundle->bundlePath() : std::string();
    ns::Locker lock(read->mutex);
    auto found = read->byBundle.find(folder);
    if (found == read->byBundle.end()) {
        ns::Value value;
        if (bundle)
            if (auto path = bundle->pathForResource("KXSettings", "plist")) value = ns::readPlistFile(*path);
        found = read->byBundle.emplace(folder, std::move(value)).first;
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
