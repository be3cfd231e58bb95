/*
 * Stores appearance colours in one process-wide map keyed by view class, container class and
 * property, with every access under a lock. Lookups match the exact key only, so a
 * container-specific entry and the general entry with container "" are separate, and neither falls
 * back to the other.
 */
#include "platform/ui/Appearance.h"

#include <map>
#include <tuple>

#include "platform/base/Mutex.h"

namespace ui {

namespace {

using Key = std::tuple<std::string, std::string, std::string>;  // class, container, property

struct Proxies {
    ns::Lock mutex;
    std::map<Key, Color> colors KX_GUARDED_BY(mutex);
};

Proxies& proxies() {
    static Proxies p;
    return p;
}

}  // namespace

void Appearance::setColor(const std::string& viewClass, const std::string& container,
                          const std::string& property, std::optional<Color> color) {
    auto& p = proxies();
    ns::Locker lock(p.mutex);
    Key key{viewClass, container, property};
    // Passing no colour removes the entry, so later lookups answer none.
    if (color)
        p.colors[key] = *color;
    else
        p.colors.erase(key);
}

std::optional<Color> Appearance::color(const std::string& viewClass, const std::string& container,
                                       const std::string& property) {
    auto& p = proxies();
    ns::Locker lock(p.mutex);
    auto it = p.colors.find(Key{viewClass, container, property});
    if (it == p.colors.end()) return std::nullopt;
    return it->second;
}

void Appearance::reset() {
    auto& p = proxies();
    ns::Locker lock(p.mutex);
    p.colors.clear();
}

}  // namespace ui
