/*
 * Setting an image resizes the view to that image's size at its current origin; a null image
 * leaves the frame as it was.
 */
#include "platform/mapkit/AnnotationView.h"

namespace mk {

void AnnotationView::setImage(std::shared_ptr<ui::Image> image) {
    image_ = std::move(image);
    if (image_) {
        const ui::Rect f = frame();
        setFrame({f.origin, image_->size()});
    }
}

}  // namespace mk
