// ui::Appearance: the appearance proxies' colours: a value that every instance of a view class
// takes, or only those inside a view of a container class. Classes are named by their className();
// code that applies a default first asks whether the proxy it honours supplies the value. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/Color.h"

namespace ui {

class View;

class Appearance {
public:
    // container "" means anywhere.
    static void setColor(const std::string& viewClass, const std::string& container,
                         const std::string& property, std::optional<Color> color);
    // The colour that one proxy (general for container "", else the one contained in that class)
    // holds for the property; none when it holds none.
    static std::optional<Color> color(const std::string& viewClass, const std::string& container,
                                      const std::string& property);
    static void reset();
    Appearance() = delete;
};

}  // namespace ui
