// Geometry carried in values (what the platform wraps in NSValue): points, sizes, rectangles and
// insets as dictionaries, for notifications' user info and observed properties.
#pragma once

#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"

namespace ui {

ns::Value valueWithPoint(Point p);                   // {"x", "y"}
ns::Value valueWithSize(Size s);                     // {"width", "height"}
ns::Value valueWithRect(const Rect& r);              // {"x", "y", "width", "height"}
ns::Value valueWithEdgeInsets(const EdgeInsets& i);  // {"top", "left", "bottom", "right"}

// Missing keys read as 0.
Point pointValue(const ns::Value& v);
Size sizeValue(const ns::Value& v);
Rect rectValue(const ns::Value& v);
EdgeInsets edgeInsetsValue(const ns::Value& v);

}  // namespace ui
