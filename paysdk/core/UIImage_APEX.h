// UIImage(APEX): images of the payment SDK's resource bundle "ZovodiZAD.bundle".
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Image.h"

namespace UIImage_APEX {

// The image "ZovodiZAD.bundle/<name>" of the main bundle; empty when there is none.
std::shared_ptr<ui::Image> apex_imageFromBundleWithName(const std::string& name);

}  // namespace UIImage_APEX
