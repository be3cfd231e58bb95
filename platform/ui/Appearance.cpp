#include "platform/ui/Appearance.h"

#include <map>
#include <mutex>
#include <tuple>

namespace ui {

namespace {

using Key = std::tuple<std::string, std::string, std::string>;  // class, container, property

struct Proxies {
    std::mutex mutex;
    std::map<Key, Color> colors;
};

Proxies& proxies() {
    static Proxies p;
    return p;
}

}  // namespace

void Appearance::setColor(const std::string& viewClass, const std::string& container,
                          const std::string& property, std::optional<Color> color) {
    auto& p = proxies();
    std::lock_guard lock(p.mutex);
    Key key{viewClass, container, property};
    if (color)
        p.colors[key] = *color;
    else
        p.colors.erase(key);
}

std::optional<Color> Appearance::color(const std::string& viewClass, const std::string& container,
                                       const std::string& property) {
    auto& p = proxies();
    std::lock_guard lock(p.mutex);
    auto it = p.colors.find(Key{viewClass, container, property});
    if (it == p.colors.end()) return std::nullopt;
    return it->second;
}

void Appearance::reset() {
    auto& p = proxies();
    std::lock_guard lock(p.mutex);
    p.colors.clear();
}

}  // namespace ui
