/*
 * Shows one image inside the view's bounds by content mode, swapping in the highlighted image or
 * the current animation frame when drawing. Animation keeps no timer per frame: startAnimating
 * records a start time, and currentAnimationFrame computes the frame from the clock. A generation
 * counter lets a stop or restart cancel a pending end.
 */
#include "platform/ui/ImageView.h"

#include <cmath>

#include "platform/graphics/Context.h"
#include "platform/runloop/Clock.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Schedule.h"

namespace ui {

ImageView::ImageView(const Rect& frame) : View(frame) {
    userInteractionEnabled = false;
}

// The frame is set to the image's point size at the origin (zero for a null image) before the
// image is stored.
ImageView::ImageView(std::shared_ptr<Image> image) : View(Rect{}) {
    userInteractionEnabled = false;
    Size s = image ? image->size() : Size{};
    setFrame(Rect{0, 0, s.width, s.height});
    image_ = std::move(image);
}

void ImageView::setImage(std::shared_ptr<Image> image) {
    image_ = std::move(image);
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

std::shared_ptr<Image> ImageView::displayedImage() const {
    if (highlighted && highlightedImage) return highlightedImage;
    return image_;
}

double ImageView::frameDuration() const {
    if (animationImages.empty()) return 0;
    // A duration of 2 over 4 images gives 0.5 each. With no duration, each image gets one
    // thirtieth of a second.
    return animationDuration > 0 ? animationDuration / static_cast<double>(animationImages.size()) : 1.0 / 30;
}

void ImageView::startAnimating() {
    if (animationImages.empty()) return;
    animating_ = true;
    started_ = ns::Clock::now();
    // Each start or stop bumps the generation, so an end scheduled by an earlier start finds a
    // mismatch and does nothing. For example, 4 frames of 0.5 s repeated 3 times end after 6 s.
    unsigned generation = ++generation_;
    if (animationRepeatCount > 0) {
        double total = frameDuration() * static_cast<double>(animationImages.size()) * animationRepeatCount;
        std::weak_ptr<ImageView> weak = std::static_pointer_cast<ImageView>(weak_from_this().lock());
        schedule::after(total, [weak, generation] {
            if (auto v = weak.lock(); v && v->generation_ == generation) v->animating_ = false;
        });
    }
}

void ImageView::stopAnimating() {
    animating_ = false;
    ++generation_;
}

bool ImageView::isAnimating() const {
    return animating_;
}

int ImageView::currentAnimationFrame() const {
    if (!animating_ || animationImages.empty()) return -1;
    double elapsed = ns::Clock::now() - started_;
    // At 1.3 s, with 0.5 s frames and 4 images, the floor is 2, so frame 2 shows. The modulo wraps
    // later cycles.
    long index = static_cast<long>(std::floor(elapsed / frameDuration()));
    return static_cast<int>(index % static_cast<long>(animationImages.size()));
}

Size ImageView::sizeThatFits(Size) const {
    auto shown = displayedImage();
    return shown ? shown->size() : Size{};
}

Size ImageView::intrinsicContentSize() const {
    auto shown = displayedImage();
    // No image means no intrinsic size on either axis.
    return shown ? shown->size() : Size{ViewNoIntrinsicMetric, ViewNoIntrinsicMetric};
}

void ImageView::drawRect(const Rect&) {
    auto shown = displayedImage();
    if (animating_) {
        int frame = currentAnimationFrame();
        if (frame >= 0) shown = animationImages[static_cast<std::size_t>(frame)];
    }
    if (!shown) return;
    Rect target = contentRect(contentMode, bounds(), shown->size());
    cg::Context* ctx = GraphicsGetCurrentContext();
    if (!ctx) return;
    ctx->saveGState();
    // Clipping to bounds cuts off what a filling content mode lets overflow.
    ctx->clipToRect(bounds());
    // A template image's alpha masks a fill in the tint colour, under the same y flip that
    // drawInRect uses.
    if (shown->renderingMode() == ImageRenderingMode::AlwaysTemplate && shown->CGImage()) {
        // A template shows its shape in the tint colour.
        ctx->translateCTM(target.minX(), target.maxY());
        ctx->scaleCTM(1, -1);
        ctx->clipToMask(Rect{0, 0, target.width(), target.height()}, *shown->CGImage());
        ctx->setFillColor(tintColor().CGColor());
        ctx->fillRect(Rect{0, 0, target.width(), target.height()});
    } else {
        shown->drawInRect(target);
    }
    ctx->restoreGState();
}

}  // namespace ui
