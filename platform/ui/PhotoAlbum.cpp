/*
 * Encodes an image as PNG and hands it to an assets library for the photo album, reporting the
 * outcome to the caller's completion on the main queue.
 */
#include "platform/ui/PhotoAlbum.h"

#include "platform/dispatch/Queue.h"
#include "platform/imageio/AssetsLibrary.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/ui/Image.h"

namespace ui {

void ImageWriteToSavedPhotosAlbum(const std::shared_ptr<Image>& image,
                                  SavedPhotosAlbumCompletion completion) {
    // Every outcome, even an encoding failure found right here, reaches the completion
    // asynchronously on the main queue; the image is captured so it stays alive until then.
    auto answer = [image, completion](std::optional<ns::Error> error) {
        dispatch::Queue::main()->async([image, completion, error] {
            if (completion) completion(image, error);
        });
    };
    std::optional<ns::Data> png;
    if (image && image->CGImage()) png = img::codec::encodePNG(*image->CGImage());
    if (!png) {
        answer(ns::Error(img::AssetsLibraryErrorDomain, img::AssetsLibraryWriteDataEncodingError));
        return;
    }
    auto library = std::make_shared<img::AssetsLibrary>();
    library->writeImageDataToSavedPhotosAlbum(
        *png, {},
        [library, answer](std::optional<std::string>, std::optional<ns::Error> error) { answer(error); });
}

}  // namespace ui
