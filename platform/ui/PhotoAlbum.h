// UIImageWriteToSavedPhotosAlbum: saves a picture to the device's photo album (img::AssetsLibrary)
// as PNG and tells the caller on the main queue how it went.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/Error.h"

namespace ui {

class Image;

// (the image handed in, none or the reason it was not saved)
using SavedPhotosAlbumCompletion =
    std::function<void(const std::shared_ptr<Image>& image, const std::optional<ns::Error>& error)>;

// A missing image or one without pixels fails with the album's encoding error.
void ImageWriteToSavedPhotosAlbum(const std::shared_ptr<Image>& image, SavedPhotosAlbumCompletion completion);

}  // namespace ui
