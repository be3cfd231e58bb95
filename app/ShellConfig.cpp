/*
 * Keeps the game server's base address behind a lock so it can be replaced at run time, and reads
 * the product and cache keys from the bundle's "KXSettings" plist. gameStartURL and the resource
 * cache build their addresses from gameServerBase, so an override set before start-up reaches
 * both.
 */
#include "app/ShellConfig.h"

#include "app/ToolUtil.h"
#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/text/Format.h"

namespace ShellConfig {

namespace {

struct Override {
    ns::Lock mutex;
    std::string base KX_GUARDED_BY(mutex);
};

Override& override() {
    static kx::NoDestructor<Override> o;  // read from any thread until the process ends
    return *o;
}

// The plist is read again on each call, and a key that is missing or holds a non-string value
// gives "".
std::string setting(const char* key) {
    const ns::Value value = ToolUtil::readLocalPlist("KXSettings")[key];
    return value.isString() ? value.string() : "";
}

}  // namespace

std::string gameServerBase() {
    ns::Locker lock(override().mutex);
    return override().base.empty() ? kGameServerBase : override().base;
}

void setGameServerBase(std::string base) {
    while (base.ends_with('/')) base.pop_back();
    ns::Locker lock(override().mutex);
    override().base = std::move(base);
}

std::string gameStartURL() {
    return ns::format("%@/game/%@/", gameServerBase(), kGameId);
}

std::string productKey() {
    return setting("KxProductKey");
}
std::string productCode() {
    return setting("KxProductCode");
}
std::string resourceCacheKey() {
    return setting("KxResourceCacheKey");
}

}  // namespace ShellConfig
