// ui geometry: the cg types under their UIKit names, edge insets and the shared enums of views.
#pragma once

#include "platform/graphics/Geometry.h"

namespace ui {

using cg::AffineTransform;
using cg::Float;
using cg::Point;
using cg::Rect;
using cg::Size;

struct EdgeInsets {
    Float top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

// UIEdgeInsetsInsetRect: the rectangle shrunk by the insets (it may come out with a negative size).
inline Rect insetRect(const Rect& r, const EdgeInsets& i) {
    return Rect{r.origin.x + i.left, r.origin.y + i.top, r.size.width - i.left - i.right,
                r.size.height - i.top - i.bottom};
}

// "No intrinsic size along this axis".
inline constexpr Float ViewNoIntrinsicMetric = -1;

enum class ContentMode {
    ScaleToFill = 0,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

// Autoresizing mask bits.
enum : unsigned {
    ViewAutoresizingNone = 0,
    ViewAutoresizingFlexibleLeftMargin = 1 << 0,
    ViewAutoresizingFlexibleWidth = 1 << 1,
    ViewAutoresizingFlexibleRightMargin = 1 << 2,
    ViewAutoresizingFlexibleTopMargin = 1 << 3,
    ViewAutoresizingFlexibleHeight = 1 << 4,
    ViewAutoresizingFlexibleBottomMargin = 1 << 5,
};

// The rectangle that content of a size takes inside bounds under a content mode (what image
// views and layers' contents do).
Rect contentRect(ContentMode mode, const Rect& bounds, Size content);

}  // namespace ui
