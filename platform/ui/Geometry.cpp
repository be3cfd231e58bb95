/*
 * Places content of a given size inside bounds under a content mode. The scaling modes resize the
 * content; the other modes keep its size and pin it to an edge, a corner or the center.
 */
#include "platform/ui/Geometry.h"

#include <algorithm>

namespace ui {

Rect contentRect(ContentMode mode, const Rect& b, Size c) {
    // Empty or negative content has no aspect to keep, so the bounds come back unchanged; this
    // also avoids dividing by zero.
    if (c.width <= 0 || c.height <= 0) return b;
    switch (mode) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw:
            return b;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            Float sx = b.size.width / c.width, sy = b.size.height / c.height;
            // Bounds 100x50 with content 200x200 give sx 0.5 and sy 0.25. Fit takes 0.25, a 50x50
            // rect at x 25; fill takes 0.5, a 100x100 rect at y -25.
            Float s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            Size d{c.width * s, c.height * s};
            return Rect{b.midX() - d.width / 2, b.midY() - d.height / 2, d.width, d.height};
        }
        default:
            break;
    }
    // The content starts centered on both axes, and each remaining mode overrides one axis or
    // both; Center keeps both.
    Float x = b.midX() - c.width / 2, y = b.midY() - c.height / 2;
    switch (mode) {
        case ContentMode::Top:
            y = b.minY();
            break;
        case ContentMode::Bottom:
            y = b.maxY() - c.height;
            break;
        case ContentMode::Left:
            x = b.minX();
            break;
        case ContentMode::Right:
            x = b.maxX() - c.width;
            break;
        case ContentMode::TopLeft:
            x = b.minX(), y = b.minY();
            break;
        case ContentMode::TopRight:
            x = b.maxX() - c.width, y = b.minY();
            break;
        case ContentMode::BottomLeft:
            x = b.minX(), y = b.maxY() - c.height;
            break;
        case ContentMode::BottomRight:
            x = b.maxX() - c.width, y = b.maxY() - c.height;
            break;
        default:
            break;
    }
    return Rect{x, y, c.width, c.height};
}

}  // namespace ui
