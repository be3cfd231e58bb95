// The UIKit drawing functions: image contexts (top-left origin, screen scale by default) and the
// stack of current contexts that drawRect and image drawing use.
#pragma once

#include <memory>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace cg {
class Context;
}

namespace ui {

class Image;

// scale 0 means the main screen's scale.
void GraphicsBeginImageContextWithOptions(Size size, bool opaque, Float scale);
inline void GraphicsBeginImageContext(Size size) {
    GraphicsBeginImageContextWithOptions(size, false, 1);
}
cg::Context* GraphicsGetCurrentContext();
// The current image context's picture (at its scale), or none when no image context is open.
std::shared_ptr<Image> GraphicsGetImageFromCurrentImageContext();
void GraphicsEndImageContext();
void GraphicsPushContext(cg::Context* context);
void GraphicsPopContext();

// Fills a rectangle of the current context with a colour.
void RectFill(const Rect& rect, const Color& color);

}  // namespace ui
