// UIImage(QVColor): images of the SDK resource bundle and plain or gradient colour images.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Image.h"

namespace UIImage_QVColor {

// The named image inside "QVSDK.bundle" (or in the main bundle when there is no SDK bundle); none
// when there is no such image.
std::shared_ptr<ui::Image> sdkImageNamed(const std::string& name);

// A 1 × 1 image filled with the colour.
std::shared_ptr<ui::Image> imageWithColor(const ui::Color& color);

// An opaque image of the size at scale 1 with a linear gradient through the colours, spaced evenly
// and extended past both ends. Type 1 runs left to right, 2 top-left to bottom-right, 3 top-right to
// bottom-left; 0 and any other value top to bottom. No colours give none.
std::shared_ptr<ui::Image> gradientColorImageFromColors(const std::vector<ui::Color>& colors,
                                                        int gradientType, ui::Size imgSize);

}  // namespace UIImage_QVColor
