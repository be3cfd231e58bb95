/*
 * Reads screen geometry from the current device profile on each call, so a profile change shows at
 * once; the shared screen stores no geometry itself. screenSafeAreaInsets keeps only the part of
 * each profile inset that a window frame overlaps.
 */
#include "platform/ui/Screen.h"

#include <algorithm>

#include "platform/device/DeviceProfile.h"

namespace ui {

Screen& Screen::mainScreen() {
    static Screen screen;
    return screen;
}

Rect Screen::bounds() const {
    dev::DeviceProfile p = dev::DeviceProfile::current();
    return Rect{0, 0, p.screenWidth, p.screenHeight};
}

Float Screen::scale() const {
    return dev::DeviceProfile::current().screenScale;
}

Rect Screen::nativeBounds() const {
    dev::DeviceProfile p = dev::DeviceProfile::current();
    return Rect{0, 0, static_cast<Float>(p.screenPixelWidth()), static_cast<Float>(p.screenPixelHeight())};
}

EdgeInsets screenSafeAreaInsets(const Rect& frame) {
    dev::DeviceProfile p = dev::DeviceProfile::current();
    Rect screen{0, 0, p.screenWidth, p.screenHeight};
    const auto& i = p.safeAreaInsets;
    // The part of each inset band that the window covers.
    Rect f = frame.standardized();
    // Example: top inset 47 and a window top at y 20 give 47 - 20 = 27; at y 50 or lower, 0; above
    // the screen, the full 47.
    auto cover = [](Float band, Float distance) {
        return std::max<Float>(0, band - std::max<Float>(0, distance));
    };
    return {cover(i.top, f.minY() - screen.minY()), cover(i.left, f.minX() - screen.minX()),
            cover(i.bottom, screen.maxY() - f.maxY()), cover(i.right, screen.maxX() - f.maxX())};
}

}  // namespace ui
