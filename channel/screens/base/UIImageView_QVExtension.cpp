#include "channel/screens/base/UIImageView_QVExtension.h"

#include "channel/util/NSString_URLEncode.h"
#include "channel/util/UIImage_QVColor.h"

namespace UIImageView_QVExtension {

void setGameIconWithUrlStr(ui::ImageView& self, const std::string& urlStr, const std::string& placeIcon) {
    auto placeholder = placeIcon.empty() ? nullptr : UIImage_QVColor::sdkImageNamed(placeIcon);
    if (NSString_URLEncode::isURL(urlStr)) {
        // The web-image loader takes the address from here; until then the placeholder shows.
        self.setImage(placeholder);
        return;
    }
    if (!placeIcon.empty()) self.setImage(placeholder);
}

}  // namespace UIImageView_QVExtension
