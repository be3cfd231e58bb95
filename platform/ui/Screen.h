// ui::Screen: the device's screen (bounds in points, scale), read from the device profile.
#pragma once

#include "platform/ui/Geometry.h"

namespace ui {

class Screen {
public:
    static Screen& mainScreen();

    Rect bounds() const;        // points, portrait
    Float scale() const;        // pixels per point
    Rect nativeBounds() const;  // pixels
    Float brightness = 0.5;

private:
    Screen() = default;
};

// The device's safe-area insets for a window with that frame: the full insets for a window that
// covers the screen, the overlapping part otherwise.
EdgeInsets screenSafeAreaInsets(const Rect& windowFrame);

}  // namespace ui
