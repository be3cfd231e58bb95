// UIImage(QVColor): images of the SDK resource bundle.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Image.h"

namespace UIImage_QVColor {

// The named image inside "QVSDK.bundle" (or in the main bundle when there is no SDK bundle); none
// when there is no such image.
std::shared_ptr<ui::Image> sdkImageNamed(const std::string& name);

}  // namespace UIImage_QVColor
