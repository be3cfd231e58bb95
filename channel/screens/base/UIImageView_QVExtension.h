// UIImageView(QVExtension): a game icon from an address, with an SDK placeholder image.
#pragma once

#include <string>

#include "platform/ui/ImageView.h"

namespace UIImageView_QVExtension {

// An address shows the placeholder (when named) until the icon loads; any other text shows the
// placeholder when one is named, else leaves the view as it is.
void setGameIconWithUrlStr(ui::ImageView& self, const std::string& urlStr, const std::string& placeIcon);

}  // namespace UIImageView_QVExtension
