#include "channel/util/UIImage_QVColor.h"

#include "channel/util/NSString_URLEncode.h"

namespace UIImage_QVColor {

std::shared_ptr<ui::Image> sdkImageNamed(const std::string& name) {
    return ui::Image::imageNamed(NSString_URLEncode::getImagePath(name));
}

}  // namespace UIImage_QVColor
