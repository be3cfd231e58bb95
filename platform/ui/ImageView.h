// ui::ImageView: shows an image (or its highlighted one) by its content mode, and plays frame
// animations on the clock. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace ui {

class ImageView : public View {
public:
    explicit ImageView(const Rect& frame = {});
    explicit ImageView(std::shared_ptr<Image> image);  // sized to the image

    std::shared_ptr<Image> image() const { return image_; }
    void setImage(std::shared_ptr<Image> image);
    std::shared_ptr<Image> highlightedImage;
    bool highlighted = false;
    // The image shown now: the highlighted one when highlighted and set.
    std::shared_ptr<Image> displayedImage() const;

    std::vector<std::shared_ptr<Image>> animationImages;
    std::vector<std::shared_ptr<Image>> highlightedAnimationImages;
    double animationDuration = 0;  // 0: one thirtieth of a second per image
    int animationRepeatCount = 0;  // 0: for ever
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;
    // The frame an animation shows now, read on the clock (-1 when not animating).
    int currentAnimationFrame() const;

    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    void drawRect(const Rect& rect) override;
    std::string className() const override { return "UIImageView"; }

private:
    double frameDuration() const;
    std::shared_ptr<Image> image_;
    bool animating_ = false;
    double started_ = 0;
    unsigned generation_ = 0;
};

}  // namespace ui
