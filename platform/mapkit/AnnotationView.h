// mk::AnnotationView: the view that marks an annotation on a map: an image and a highlighted flag
// (no map draws it here; it is a plain view that shows its image).
#pragma once

#include <memory>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace mk {

class AnnotationView : public ui::View {
public:
    explicit AnnotationView(const ui::Rect& frame = {}) : ui::View(frame) {}

    std::shared_ptr<ui::Image> image() const { return image_; }
    // Takes the image's size, as a map's annotation does.
    void setImage(std::shared_ptr<ui::Image> image);
    bool highlighted = false;

    std::string className() const override { return "MKAnnotationView"; }

private:
    std::shared_ptr<ui::Image> image_;
};

}  // namespace mk
