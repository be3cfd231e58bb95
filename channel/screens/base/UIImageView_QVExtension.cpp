#include "channel/screens/base/UIImageView_QVExtension.h"

#include "channel/util/NSString_URLEncode.h"
#include "channel/util/UIImage_QVColor.h"
#include "imaging/web/UIImageView_QVWebImage.h"

namespace UIImageView_QVExtension {

void setGameIconWithUrlStr(ui::ImageView& self, const std::string& urlStr, const std::string& placeIcon) {
    auto placeholder = placeIcon.empty() ? nullptr : UIImage_QVColor::sdkImageNamed(placeIcon);
    if (NSString_URLEncode::isURL(urlStr)) {
        auto view = std::static_pointer_cast<ui::ImageView>(self.shared_from_this());
        UIImageView_QVWebImage::QV_setImageWithURL_placeholder(view, urlStr, placeholder);
        return;
    }
    if (!placeIcon.empty()) self.setImage(placeholder);
}

}  // namespace UIImageView_QVExtension
