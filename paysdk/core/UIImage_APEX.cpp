/*
 * Loads an image from the SDK's resource bundle by prefixing the name with "ZovodiZAD.bundle/", so
 * "logo" becomes "ZovodiZAD.bundle/logo".
 */
#include "paysdk/core/UIImage_APEX.h"

#include "platform/text/Format.h"

namespace UIImage_APEX {

std::shared_ptr<ui::Image> apex_imageFromBundleWithName(const std::string& name) {
    return ui::Image::imageNamed(ns::format("%@/%@", "ZovodiZAD.bundle", name));
}

}  // namespace UIImage_APEX
