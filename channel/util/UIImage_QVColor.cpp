/*
 * Image helpers: sdkImageNamed resolves names through the SDK bundle path, and the colour helpers
 * draw into a temporary image context, take its image, then end the context. They keep that order
 * because the image must be read while the context is still current.
 */
#include "channel/util/UIImage_QVColor.h"

#include "channel/util/NSString_URLEncode.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Graphics.h"

namespace UIImage_QVColor {

std::shared_ptr<ui::Image> sdkImageNamed(const std::string& name) {
    return ui::Image::imageNamed(NSString_URLEncode::getImagePath(name));
}

std::shared_ptr<ui::Image> imageWithColor(const ui::Color& color) {
    ui::Rect rect{{0, 0}, {1, 1}};
    ui::GraphicsBeginImageContext(rect.size);
    ui::RectFill(rect, color);
    auto image = ui::GraphicsGetImageFromCurrentImageContext();
    ui::GraphicsEndImageContext();
    return image;
}

std::shared_ptr<ui::Image> gradientColorImageFromColors(const std::vector<ui::Color>& colors,
                                                        int gradientType, ui::Size imgSize) {
    if (colors.empty() || imgSize.width <= 0 || imgSize.height <= 0) return nullptr;
    cg::Gradient gradient;
    // Stops are spread evenly from 0 to 1: three colours give 0, 0.5 and 1. A single colour gets
    // one stop at 0, with 1 as the divisor so nothing is divided by zero.
    const double last = colors.size() > 1 ? static_cast<double>(colors.size() - 1) : 1;
    for (std::size_t i = 0; i < colors.size(); ++i)
        gradient.stops.push_back({static_cast<double>(i) / last, colors[i].CGColor()});
    cg::Point start{0, 0};
    // The default end point runs the gradient from top to bottom; the cases below move the points
    // for types 1 to 3.
    cg::Point end{0, imgSize.height};
    switch (gradientType) {
        case 1:
            end = {imgSize.width, 0};
            break;
        case 2:
            end = {imgSize.width, imgSize.height};
            break;
        case 3:
            start = {imgSize.width, 0};
            end = {0, imgSize.height};
            break;
        default:
            break;
    }
    ui::GraphicsBeginImageContextWithOptions(imgSize, true, 1);
    if (auto* context = ui::GraphicsGetCurrentContext())
        context->drawLinearGradient(gradient, start, end,
                                    cg::GradientDrawsBeforeStartLocation | cg::GradientDrawsAfterEndLocation);
    auto image = ui::GraphicsGetImageFromCurrentImageContext();
    ui::GraphicsEndImageContext();
    return image;
}

}  // namespace UIImage_QVColor
